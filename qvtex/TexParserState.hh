#pragma once
// The engine state that one parser owns: one object per stage of the
// pipeline, each owning the part of the state it writes and reaching the
// stages it uses through references it is built with. What a stage only
// reads it holds as const.

#include "qvtex/TexArguments.hh"
#include "qvtex/TexCharTraits.hh"
#include "qvtex/TexGeometry.hh"
#include "qvtex/TexGroups.hh"
#include "qvtex/TexLayout.hh"
#include "qvtex/TexLines.hh"
#include "qvtex/TexPackage.hh"
#include "qvtex/TexPassSettings.hh"
#include "qvtex/TexRuns.hh"
#include "qvtex/TexScanner.hh"
#include "qvtex/TexTypes.h"
#include "qvtex/TexValidation.hh"

namespace qvtex {

template <class C, class S>
class TexParserState {
  public:
    TexParserState(TexStrUtilTemplate<C, S>* strUtil, WarnerTemplate<C>* warner, bool useTexFonts)
        : settings{warner, strUtil, TexCharTraits<C>::kUnicodeSymbolsWithoutTexFonts && !useTexFonts, useTexFonts} {}
    TexParserState(const TexParserState&) = delete;
    TexParserState& operator=(const TexParserState&) = delete;

    // Returns the state to its between-operations shape after a caller's object
    // threw out of a pass: no group open, nothing pending, no package under way.
    void abandonPass() {
        groups.clear();
        runs.abandon();
        pass.validating = false;
        package.discard();
    }

    // Written by the parser's constructor and setters.
    TexSettings<C, S> settings;
    // Written by the operations that start a pass.
    TexPassMode pass;

    TexGroupStack<C, S> groups{pass};
    TexLines<C, S> lines;
    TexPackageBuilder<C, S> package;
    TexRuns<C, S> runs{settings, pass, groups, lines, package};
    TexArguments<C, S> arguments{settings};
    TexScanner<C, S> scanner{settings, pass, groups, runs, lines, arguments};
    TexLayout<C, S> layout{settings, pass, groups, runs, lines, package, scanner};
    TexValidation<C, S> validation{pass, groups, scanner};
    TexGeometry<C, S> geometry{pass, lines, runs, package, layout};
};

}  // namespace qvtex
