#pragma once
// Text runs: collecting characters, lazy font selection, measuring, script
// placement and sizes, and drawing symbols in the three symbol-drawing modes.

namespace qvtex {

// A character arriving while the pending buffer holds more than this many
// units flushes it first, so that even a four-byte character always fits the
// 128-unit buffer: single-byte text gives runs of 125.
constexpr int kTexRunFlushAbove = 124;

// TeX-glyph depth in device units: ceil(depth * kTexDepthUnit * ascent /
// kTexAscentShare), where depths are in 1/2048 em and the ascent of the TeX
// fonts is 1638/2048 em.
constexpr double kTexDepthUnit = 0.00048828125;
constexpr double kTexAscentShare = 0.7998046875;

// Scripts shrink by 4/5 on each of the first three levels only.
constexpr int kTexShrinkingScriptLevels = 3;

}  // namespace qvtex
