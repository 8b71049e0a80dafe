#pragma once
// Making a label of either engine from a request.

#include <memory>
#include <string>

#include "render/FontSystem.hh"
#include "render/LabelRequest.h"
#include "render/Renderer.h"

namespace qvrender {

// Lays out the label the request describes. Warnings (markup fallback,
// substituted fonts) go to warnings, one line each. Returns null with a
// message in error when the label cannot be laid out; throws nothing but
// allocation failure.
std::unique_ptr<Label> makeLabel(const LabelRequest& request, FontSystem& fonts, const WarningSink& warnings,
                                 std::string& error);

}  // namespace qvrender
