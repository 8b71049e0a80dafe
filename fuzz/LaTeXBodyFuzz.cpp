// Assembling the LaTeX body and document from arbitrary lines. Byte 0 is the
// alignment (any value; unknown ones stack centred), bit 0 of byte 1 turns
// empty lines into null pointers; the rest is split into lines at line feeds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzTexCallers.hh"
#include "qvlatex/LaTeXDocument.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const auto align = static_cast<qvlatex::HAlign>(static_cast<int8_t>(data[0]));
    const bool nullForEmpty = data[1] & 1;
    std::vector<std::string> lines(1);
    for (size_t i = 2; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += static_cast<char>(data[i]);
    }
    std::vector<const unsigned char*> strings;
    bool highByte = false;
    for (const std::string& line : lines) {
        const bool isNull = nullForEmpty && line.empty();
        strings.push_back(isNull ? nullptr : reinterpret_cast<const unsigned char*>(line.c_str()));
        // A zero byte ends a line for the renderer, so only what precedes it counts.
        for (const char* c = line.c_str(); *c != 0; ++c) highByte = highByte || static_cast<unsigned char>(*c) > 126;
    }

    const std::string body = qvlatex::buildLaTeXBody(strings.data(), static_cast<int>(strings.size()), align);
    check(body.empty() == highByte, "body empty exactly when a byte above 126 is present");
    for (char c : body) check(static_cast<unsigned char>(c) <= 126, "byte above 126 in the body");
    check(body.empty() || body[0] == ' ', "body does not start with a space");
    const std::string document = qvlatex::buildLaTeXDocument(body);
    check(document.size() == body.size() + qvlatex::documentOverhead(), "document length");
    return 0;
}
