// The UTF-16 engine: settings bytes, then the label as little-endian code
// units split into lines at U+000A. Unpaired surrogates are left as they come.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/TexEngineDriver.hh"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::EngineSettings settings = fuzz::readSettings(data, size);
    const size_t skip = size < fuzz::kSettingsBytes ? size : fuzz::kSettingsBytes;
    std::vector<std::u16string> lines(1);
    for (size_t i = skip; i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == u'\n')
            lines.emplace_back();
        else
            lines.back() += unit;
    }
    std::vector<const char16_t*> strings;
    for (const std::u16string& line : lines) strings.push_back(line.c_str());
    fuzz::runEngine<char16_t, std::u16string>(settings, strings);
    return 0;
}
