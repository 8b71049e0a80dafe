/*
 * Writes a label's geometry and baseline figures as JSON, field by field into one string stream.
 * The line number and the TeX box appear only when they apply; the other fields are written each
 * time, in a fixed order.
 */
#include "tools/ExtentJson.hh"

#include <cmath>
#include <sstream>

namespace qvlabel {
namespace {

void rect(std::ostringstream& out, long top, long left, long bottom, long right) {
    out << "{\"top\":" << top << ",\"left\":" << left << ",\"bottom\":" << bottom << ",\"right\":" << right << "}";
}

// JSON has no NaN or infinity, and -0 reads oddly.
void number(std::ostringstream& out, double v) {
    if (!std::isfinite(v)) v = 0.0;
    // Negative zero compares equal to 0.0, so this assignment replaces it with plain zero.
    if (v == 0.0) v = 0.0;
    out << v;
}

}  // namespace

std::string extentJson(const qvrender::LabelGeometry& g, const BaselineMetrics& baseline, size_t line) {
    std::ostringstream out;
    // Seventeen significant digits are enough to read a double back exactly; the integer fields
    // are not affected.
    out.precision(17);
    out << "{";
    if (line != 0) out << "\"line\":" << line << ",";
    out << "\"extent\":";
    rect(out, g.extent.top, g.extent.left, g.extent.bottom, g.extent.right);
    out << ",\"corners\":[";
    for (int i = 0; i < 4; ++i) {
        out << (i ? "," : "") << "{\"x\":";
        number(out, g.xCorners[i]);
        out << ",\"y\":";
        number(out, g.yCorners[i]);
        out << "}";
    }
    out << "],\"baseline\":" << baseline.offset << ",\"height\":" << baseline.height << ",\"depth\":" << baseline.depth;
    out << ",\"fallback\":" << (g.fallback ? "true" : "false") << ",\"empty\":" << (g.empty ? "true" : "false");
    // Only a label set by TeX has a box in DVI units to report.
    if (g.typesetByTex) {
        const qvlatex::TexRect& d = g.dviBox;
        out << ",\"dvi\":";
        rect(out, d.top, d.left, d.bottom, d.right);
    }
    out << "}";
    return out.str();
}

}  // namespace qvlabel
