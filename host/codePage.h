#pragma once
// Host service: the local (ANSI) code page that narrow label strings are written in.
// The host application sets it once at start-up; the narrow text engine asks
// whether it has two-byte characters and which bytes lead them.

#include <string>

#include "qvgraphics_export.h"

namespace host {

// Selects the local code page by converter name, e.g. "windows-1252" (the
// default), "windows-932" (Shift-JIS) or "windows-936" (GBK). Returns false and
// keeps the previous page when the name is not a known converter.
QVGRAPHICS_EXPORT bool setLocalCodePage(const std::string& converterName);
QVGRAPHICS_EXPORT std::string localCodePage();

// True when the local code page has two-byte characters.
bool codePageIsMultiByte();
// True when the byte starts a two-byte character of the local code page.
bool isLeadByte(unsigned char byte);

}  // namespace host
