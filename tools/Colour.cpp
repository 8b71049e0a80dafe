#include "tools/Colour.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace qvlabel {
namespace {

struct NamedColour {
    const char* name;
    Rgba colour;
};

const NamedColour kNamedColours[] = {
    {"black", {0, 0, 0, 1}},      {"white", {1, 1, 1, 1}},    {"red", {1, 0, 0, 1}},     {"green", {0, 0.5, 0, 1}},
    {"blue", {0, 0, 1, 1}},       {"cyan", {0, 1, 1, 1}},     {"magenta", {1, 0, 1, 1}}, {"yellow", {1, 1, 0, 1}},
    {"gray", {0.5, 0.5, 0.5, 1}}, {"orange", {1, 0.5, 0, 1}}, {"none", {0, 0, 0, 0}},    {"transparent", {0, 0, 0, 0}},
};

bool hexByte(const std::string& s, size_t at, double& out) {
    if (!std::isxdigit(static_cast<unsigned char>(s[at])) || !std::isxdigit(static_cast<unsigned char>(s[at + 1])))
        return false;
    out = std::strtol(s.substr(at, 2).c_str(), nullptr, 16) / 255.0;
    return true;
}

}  // namespace

bool parseColour(const std::string& text, Rgba& colour) {
    for (const NamedColour& n : kNamedColours)
        if (text == n.name) {
            colour = n.colour;
            return true;
        }
    if (!text.empty() && text[0] == '#' && (text.size() == 7 || text.size() == 9)) {
        Rgba c;
        if (!hexByte(text, 1, c.red) || !hexByte(text, 3, c.green) || !hexByte(text, 5, c.blue)) return false;
        if (text.size() == 9 && !hexByte(text, 7, c.alpha)) return false;
        colour = c;
        return true;
    }
    std::istringstream in(text);
    Rgba c;
    char comma1 = 0, comma2 = 0;
    if (in >> c.red >> comma1 >> c.green >> comma2 >> c.blue && comma1 == ',' && comma2 == ',' &&
        (in >> std::ws).eof()) {
        for (double v : {c.red, c.green, c.blue})
            if (!(v >= 0.0 && v <= 1.0)) return false;
        colour = c;
        return true;
    }
    return false;
}

}  // namespace qvlabel
