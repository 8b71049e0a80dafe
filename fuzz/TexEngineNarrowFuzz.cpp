// The byte-string engine: settings bytes, then the label split into lines at
// line feeds. Bit 7 of byte 2 selects a double-byte code page, where a lead
// byte at the end of a line is the classic way to read past it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/TexEngineDriver.hh"
#include "host/codePage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::EngineSettings settings = fuzz::readSettings(data, size);
    const bool doubleByte = size > 2 && (data[2] & 0x80);
    settings.hintMultiplier = static_cast<int8_t>(size > 2 ? data[2] << 1 : 2) / 2;
    host::setLocalCodePage(doubleByte ? "windows-932" : "windows-1252");

    const size_t skip = size < fuzz::kSettingsBytes ? size : fuzz::kSettingsBytes;
    std::vector<std::string> lines(1);
    for (size_t i = skip; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += static_cast<char>(data[i]);
    }
    std::vector<const char*> strings;
    for (const std::string& line : lines) strings.push_back(line.c_str());
    fuzz::runEngine<char, std::string>(settings, strings);
    return 0;
}
