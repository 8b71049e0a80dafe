#pragma once
// What the code page service knows about one page, shared with the converters
// of the UTF-16 string library. Internal to the host layer.

#include <string>

namespace host {

// Built once per page and never changed or freed afterwards, so a pointer to
// it stays valid and identifies the page for the life of the process.
struct CodePageTable {
    std::string name;        // a converter name ICU knows; reported by localCodePage()
    bool multiByte = false;  // lead byte plus one trail byte
    bool lead[256] = {};     // all false unless multiByte
};

// The current page; the default page is made on first use.
const CodePageTable& currentCodePageTable();

}  // namespace host
