#pragma once
// Why a label could not be laid out: the reasons of both engines as one
// LayoutError, and the sentence each reason gives.

#include <exception>
#include <string>

#include "qvlatex/LaTeXParser.h"
#include "render/Renderer.h"

namespace qvrender {

LayoutError layoutError(LayoutErrorKind kind, std::string message);

// A TeX run that gave no DVI, as LaTeXParser::lastFailure() tells it: the
// kind, a sentence, and TeX's own account as texMessage.
LayoutError texRunFailure(const qvlatex::LaTeXFailure& failure);

// The engine threw: it could not run.
LayoutError texEngineException(const std::exception& e);

// Sentences of the reasons found outside a TeX run.
extern const char kMarkupNotLaidOut[];
extern const char kNoFormulaBox[];

}  // namespace qvrender
