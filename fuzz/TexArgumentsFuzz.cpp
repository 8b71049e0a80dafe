// The argument parsers of \fontsize, \fontname and \color, reached through
// the public operations of both engines. Byte 0 picks the command (bits 0-2)
// and the engine (bit 3), byte 1 the hint multiplier; the rest follows the
// command name on one line, widened unit by byte for the UTF-16 engine.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/TexEngineDriver.hh"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kCommands[] = {
        "\\fontsize",   "\\fontname", "\\color",      "\\color[rgb]{",
        "a\\fontsize{", "{\\color{",  "x^\\fontsize", "\\fontname{",
    };
    if (size < 2) return 0;
    fuzz::EngineSettings settings;
    settings.hintMultiplier = static_cast<int8_t>(data[1]);
    std::string label = kCommands[data[0] & 7];
    label.append(reinterpret_cast<const char*>(data + 2), size - 2);

    if (data[0] & 8) {
        std::u16string wide;
        for (char c : label) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
        fuzz::runEngine<char16_t, std::u16string>(settings, {wide.c_str()});
    } else {
        fuzz::runEngine<char, std::string>(settings, {label.c_str()});
    }
    return 0;
}
