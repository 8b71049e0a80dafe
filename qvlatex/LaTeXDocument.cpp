#include "qvlatex/LaTeXDocument.h"

namespace qvlatex {

namespace {

// The template typesets the body into box 0 behind a strut, ships a copy of it
// with no top skip, and records the box's size in a special for getExtents.
constexpr char kHead[] = "%&latex \\nofiles \\documentclass{qvarticle} \\begin{document}\\setbox0=\\hbox{\\strut ";
constexpr char kTail[] = "}\\topskip 0pt \\copy0\\special{bounds: \\the\\wd0 \\the\\ht0 \\the\\dp0} \\end{document}";

constexpr char kDisplayStyle[] = "\\displaystyle ";

struct AlignmentWrappers {
    const char* prefix;
    const char* linePrefix;
    const char* lineSuffix;
    const char* suffix;
};

constexpr AlignmentWrappers kSingleLine = {"", "", "", ""};
constexpr AlignmentWrappers kLeftStack = {"\\vbox{", "\\hbox{", "}", "}"};
constexpr AlignmentWrappers kRightStack = {"\\vbox{\\halign{\\hfil#\\cr", "\\hbox{", "}\\cr", "}}"};
constexpr AlignmentWrappers kCenterStack = {"\\vbox{\\halign{\\hfil#\\hfil\\cr", "\\hbox{", "}\\cr", "}}"};

const AlignmentWrappers& wrappersFor(int count, HAlign align) {
    if (count <= 1) return kSingleLine;
    switch (align) {
        case HAlignLeft:
            return kLeftStack;
        case HAlignRight:
            return kRightStack;
        default:
            return kCenterStack;
    }
}

// Every "$$" pair becomes "$", with display style switched on after the ones
// that open display math. Pairs are taken greedily and TeX escapes are not
// looked at. Any byte above 126 refuses the whole text.
std::string convertDisplayMath(const std::string& text) {
    std::string result;
    result.reserve(text.size() + sizeof kDisplayStyle);
    bool opening = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c > 126) return std::string();
        if (c == '$' && i + 1 < text.size() && text[i + 1] == '$') {
            ++i;
            result += '$';
            if (opening) result += kDisplayStyle;
            opening = !opening;
            continue;
        }
        result += static_cast<char>(c);
    }
    return result;
}

}  // namespace

std::string buildLaTeXBody(const unsigned char** strings, int count, HAlign align) {
    const AlignmentWrappers& wrap = wrappersFor(count, align);
    std::string text = " ";
    text += wrap.prefix;
    for (int i = 0; i < count; ++i) {
        text += wrap.linePrefix;
        if (strings != nullptr && strings[i] != nullptr) text += reinterpret_cast<const char*>(strings[i]);
        text += wrap.lineSuffix;
    }
    text += wrap.suffix;
    return convertDisplayMath(text);
}

std::string buildLaTeXDocument(const std::string& body) {
    std::string document;
    document.reserve(body.size() + documentOverhead());
    document += kHead;
    document += body;
    document += kTail;
    return document;
}

size_t documentOverhead() { return sizeof kHead - 1 + sizeof kTail - 1; }

}  // namespace qvlatex
