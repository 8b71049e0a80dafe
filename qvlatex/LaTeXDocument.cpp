#include "qvlatex/LaTeXDocument.h"

namespace qvlatex {

namespace {

// The template typesets the body into box 0 behind a strut, ships a copy of it
// with no top skip, and records the box's size in a special for getExtents.
// It is the start of the document, the box around the body and the end.
#define QVLATEX_FORMAT_LINE "%&latex"
#define QVLATEX_CLASS " \\nofiles \\documentclass{qvarticle} "
#define QVLATEX_DOCUMENT_CLASS QVLATEX_FORMAT_LINE QVLATEX_CLASS
#define QVLATEX_DOCUMENT_BEGIN "\\begin{document}"
#define QVLATEX_DOCUMENT_START QVLATEX_DOCUMENT_CLASS QVLATEX_DOCUMENT_BEGIN
#define QVLATEX_BOX_OPEN "\\setbox0=\\hbox{\\strut "
#define QVLATEX_BOX_CLOSE "}\\topskip 0pt \\copy0\\special{bounds: \\the\\wd0 \\the\\ht0 \\the\\dp0}"
#define QVLATEX_DOCUMENT_END " \\end{document}"
constexpr char kHead[] = QVLATEX_DOCUMENT_START QVLATEX_BOX_OPEN;
constexpr char kTail[] = QVLATEX_BOX_CLOSE QVLATEX_DOCUMENT_END;
// A setting's packages and preamble go between the class and the document's
// beginning.
constexpr char kClassHead[] = QVLATEX_DOCUMENT_CLASS;
constexpr char kBeginBox[] = QVLATEX_DOCUMENT_BEGIN QVLATEX_BOX_OPEN;
constexpr char kClass[] = QVLATEX_CLASS;
constexpr char kBegin[] = QVLATEX_DOCUMENT_BEGIN;

// A batch document gives every label the body's box on a page of its own, in
// a group of its own, with the page number a single document's page has and
// the label's number (from 1) in \count1, which the page's DVI records.
constexpr char kBatchLabelCount[] = "\\global\\count1=";
constexpr char kBatchLabelOpen[] = " \\setcounter{page}{1}\\qvarticleformula\\begingroup" QVLATEX_BOX_OPEN;
// A label that leaves a group or a conditional open would have the labels
// after it typeset inside: the run stops in it instead. (The test's own \ifnum
// is the one conditional open when it reads \currentiflevel.)
constexpr char kBatchLabelClose[] = QVLATEX_BOX_CLOSE
    "\\endgroup\\ifnum\\numexpr\\currentgrouplevel+\\currentiflevel\\relax=1 "
    "\\else\\errmessage{The formula leaves a group or a conditional open}\\fi\\clearpage";
constexpr char kBatchStart[] = QVLATEX_DOCUMENT_START;
constexpr char kBatchEnd[] = QVLATEX_DOCUMENT_END;
#undef QVLATEX_FORMAT_LINE
#undef QVLATEX_CLASS
#undef QVLATEX_DOCUMENT_CLASS
#undef QVLATEX_DOCUMENT_BEGIN
#undef QVLATEX_DOCUMENT_START
#undef QVLATEX_BOX_OPEN
#undef QVLATEX_BOX_CLOSE
#undef QVLATEX_DOCUMENT_END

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
// that open display math (opening says whether the next pair does, across
// lines). Pairs are taken greedily and TeX escapes are not looked at. One byte
// that isLaTeXByte turns down refuses the whole text: false.
bool convertDisplayMath(const char* text, bool& opening, std::string& result) {
    for (size_t i = 0; text[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!isLaTeXByte(c)) return false;
        if (c == '$' && text[i + 1] == '$') {
            ++i;
            result += '$';
            if (opening) result += kDisplayStyle;
            opening = !opening;
            continue;
        }
        result += static_cast<char>(c);
    }
    return true;
}

}  // namespace

bool buildLaTeXLines(const unsigned char** strings, int count, std::vector<std::string>& lines) {
    lines.clear();
    bool opening = true;
    for (int i = 0; i < count; ++i) {
        lines.emplace_back();
        const char* text = strings != nullptr && strings[i] != nullptr ? reinterpret_cast<const char*>(strings[i]) : "";
        if (!convertDisplayMath(text, opening, lines.back())) {
            lines.clear();
            return false;
        }
    }
    return true;
}

std::string buildLaTeXBody(const unsigned char** strings, int count, HAlign align) {
    std::vector<std::string> lines;
    if (!buildLaTeXLines(strings, count, lines)) return std::string();
    const AlignmentWrappers& wrap = wrappersFor(count, align);
    std::string text = " ";
    text += wrap.prefix;
    for (const std::string& line : lines) {
        text += wrap.linePrefix;
        text += line;
        text += wrap.lineSuffix;
    }
    text += wrap.suffix;
    return text;
}

std::string buildLaTeXDocument(const std::string& body) {
    std::string document;
    document.reserve(body.size() + documentOverhead());
    document += kHead;
    document += body;
    document += kTail;
    return document;
}

std::string buildLaTeXDocument(const std::string& body, const std::string& settingText) {
    if (settingText.empty()) return buildLaTeXDocument(body);
    std::string document;
    document.reserve(settingText.size() + body.size() + documentOverhead());
    document += kClassHead;
    document += settingText;
    document += kBeginBox;
    document += body;
    document += kTail;
    return document;
}

std::string latexSettingHead(const std::string& settingText) { return kClass + settingText + kBegin; }

size_t documentOverhead() { return sizeof kHead - 1 + sizeof kTail - 1; }

std::string buildLaTeXBatchDocument(const std::vector<std::string>& bodies) {
    std::string document = kBatchStart;
    for (size_t i = 0; i < bodies.size(); ++i) {
        document += kBatchLabelCount;
        document += std::to_string(i + 1);
        document += kBatchLabelOpen;
        document += bodies[i];
        document += kBatchLabelClose;
    }
    document += kBatchEnd;
    return document;
}

size_t batchLabelOverhead(size_t index) {
    return sizeof kBatchLabelCount - 1 + std::to_string(index + 1).size() + sizeof kBatchLabelOpen - 1 +
           sizeof kBatchLabelClose - 1;
}

}  // namespace qvlatex
