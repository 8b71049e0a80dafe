#pragma once
// Host service: the local (ANSI) code page that narrow label strings are written in.
// The host application sets it once at start-up; the narrow text engine asks
// whether it has two-byte characters and which bytes lead them.
//
// Until the application selects one, the page is the code set of the user's
// locale (read once, on first use; the process locale is left untouched).
// Every operation here may be called from any thread; a page change is seen
// whole by each later call, never half-made.

#include <string>

#include "qvgraphics_export.h"

namespace host {

// Selects the local code page by converter name, e.g. "windows-1252",
// "windows-932" (Shift-JIS) or "windows-936" (GBK). Returns false and keeps
// the previous page when the name is not a known converter.
QVGRAPHICS_EXPORT bool setLocalCodePage(const std::string& converterName);
// Selects the local code page by its Windows code page number, e.g. 1252,
// 932, 936, 949, 950 or 65001 (UTF-8), trying the aliases "windows-<n>",
// "cp<n>" and "ibm-<n>" in turn. Returns false and keeps the previous page
// when none of them is a known converter.
QVGRAPHICS_EXPORT bool setLocalCodePage(int windowsCodePage);
// The name the current page was selected by; for a page selected by number,
// the alias that resolved it (usually "windows-<number>"); for the default
// page, the locale's code set name.
QVGRAPHICS_EXPORT std::string localCodePage();

// True when the local code page has two-byte characters: every character is
// one byte, or a lead byte and one trail byte. UTF-8 and other pages with
// longer sequences are not double-byte pages.
QVGRAPHICS_EXPORT bool codePageIsMultiByte();
// True when the byte starts a two-byte character of the local code page;
// false for every byte of a page that is not double-byte. A table look-up.
QVGRAPHICS_EXPORT bool isLeadByte(unsigned char byte);

}  // namespace host
