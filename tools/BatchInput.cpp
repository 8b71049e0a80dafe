/*
 * Turns batch input into argument lists like those of the command line. BatchReader::next() hands
 * out one line at a time; batchLineArguments() then refuses unfit text and reads the rest as a
 * JSON object, when it begins with a brace, or else as quoted words. A JSON object is rewritten as
 * long options, so both forms end as the same kind of list. Failures come back as false with the
 * reason in error; the line number is not in it but stays in the BatchLine.
 */
#include "tools/BatchInput.hh"

#include <cctype>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <nlohmann/json.hpp>

namespace qvlabel {
namespace {

const char kLinesKey[] = "lines";
const char kNotJson[] = "not valid JSON";
const char kNotJsonObject[] = "not a JSON object";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Keys name long options: a letter, then letters, digits and dashes.
bool optionName(const std::string& key) {
    // The cast matters because islower() is undefined for negative char values. As = is refused as
    // well, a key cannot carry a value into the option's name.
    if (key.empty() || !std::islower(static_cast<unsigned char>(key[0]))) return false;
    for (char c : key)
        if (!std::islower(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != '-')
            return false;
    return true;
}

// A JSON scalar as an option's value; false for null, objects and arrays.
bool scalar(const nlohmann::json& value, std::string& text) {
    if (value.is_string()) return text = value.get<std::string>(), true;
    if (value.is_number()) return text = value.dump(), true;
    return false;
}

// The column, counted in characters from 1, of the byte at offset in the
// UTF-8 text; the offset may be the text's end.
size_t columnOf(const std::string& text, size_t offset) {
    // UTF-8 continuation bytes (10xxxxxx) are not counted. When two blanks precede {"lines": "é",
    // } the last brace is at offset 18; one of the 18 bytes before it belongs to the é, so the
    // column is 17 + 1 = 18.
    size_t column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    return column;
}

// For example, {"size": 20, "lines": "x"} becomes --size=20, --, x. On failure args may hold a
// part of the list.
bool jsonArguments(const std::string& text, std::vector<std::string>& args, std::string& error) {
    nlohmann::json object;
    try {
        object = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // e.byte counts from 1 and names the byte where reading stopped; the
        // library's own reason follows its "column N: " (which counts bytes).
        error = std::string(kNotJson) + " at column " + std::to_string(columnOf(text, e.byte ? e.byte - 1 : 0));
        const std::string what = e.what();
        const size_t column = what.find("column ");
        const size_t reason = column == std::string::npos ? column : what.find(": ", column);
        if (reason != std::string::npos) error += what.substr(reason);
        return false;
    } catch (const nlohmann::json::exception& e) {
        // A number too large for a double: the library names it, after its
        // own "[json.exception...] " tag.
        const std::string what = e.what();
        const size_t tag = what.find("] ");
        error = std::string(kNotJson) + ": " + (tag == std::string::npos ? what : what.substr(tag + 2));
        return false;
    }
    if (!object.is_object()) {
        error = kNotJsonObject;
        return false;
    }
    // Kept apart until all options are in, because the lines must follow "--" wherever their key
    // stands in the object.
    std::vector<std::string> lines;
    for (const auto& [key, value] : object.items()) {
        if (key == kLinesKey) {
            for (const auto& line : value.is_array() ? value : nlohmann::json::array({value})) {
                if (!line.is_string()) return error = "\"lines\" must hold strings", false;
                // One string stands for all the lines, split at its line breaks.
                const std::string all = line.get<std::string>();
                for (size_t start = 0;;) {
                    const size_t end = all.find('\n', start);
                    // For the last piece end is npos, and substr() cuts the oversized count to
                    // what is left. A text of "a" and a line break gives "a" and an empty line.
                    lines.push_back(all.substr(start, end - start));
                    if (end == std::string::npos) break;
                    start = end + 1;
                }
            }
            continue;
        }
        if (!optionName(key)) return error = "\"" + key + "\" is no option", false;
        const std::string option = "--" + key;
        if (value.is_boolean()) {
            args.push_back(value.get<bool>() ? option : "--no-" + key);
            continue;
        }
        std::string v;
        for (const auto& item : value.is_array() ? value : nlohmann::json::array({value})) {
            if (!scalar(item, v))
                return error = "bad value for \"" + key + "\" (a string, number or true/false)", false;
            // Joined by = so that a value such as -30 stays with its option; an array repeats the
            // option for each item.
            args.push_back(option + "=" + v);
        }
    }
    args.push_back("--");
    args.insert(args.end(), lines.begin(), lines.end());
    // Escapes can spell what the raw line may not hold.
    for (const std::string& a : args)
        if (!plainText(a, error)) return false;
    return true;
}

}  // namespace

bool plainText(const std::string& text, std::string& error) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // With no room to write, this only measures. Well-formed text then ends in
    // U_BUFFER_OVERFLOW_ERROR, so that code does not count as a failure.
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return error = "not UTF-8 text", false;
    // C0, DEL and C1 by ICU's category, so that U+0085 fails as U+001B does.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto size = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < size;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, size, c);
        // A line feed is refused too, which is why jsonArguments() splits its lines before it
        // checks them.
        if (c != '\t' && u_charType(c) == U_CONTROL_CHAR) return error = "control character in the text", false;
    }
    return true;
}

BatchReader::BatchReader(std::istream& in) : in_(in) {}

bool readBoundedLine(std::istream& in, std::string& text, bool& tooLong) {
    std::streambuf* buf = in.rdbuf();
    text.clear();
    tooLong = false;
    int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) return false;
    // An overlong line is still read to its end, so that the next call starts on a new line while
    // text stays within the limit.
    for (; c != std::char_traits<char>::eof() && c != '\n'; c = buf->sbumpc()) {
        if (text.size() < kMaxBatchLineBytes)
            text.push_back(static_cast<char>(c));
        else
            tooLong = true;
    }
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return true;
}

bool BatchReader::next(BatchLine& line) {
    while (readBoundedLine(in_, line.text, line.tooLong)) {
        line.number = ++number_;
        const size_t first = line.text.find_first_not_of(" \t");
        // An overlong line is returned even if it is a comment, so that batchLineArguments() can
        // report it.
        if (line.tooLong || (first != std::string::npos && line.text[first] != '#')) return true;
    }
    return false;
}

bool splitWords(const std::string& text, std::vector<std::string>& words, std::string& error) {
    words.clear();
    size_t i = 0;
    while (i < text.size()) {
        if (isBlank(text[i])) {
            ++i;
            continue;
        }
        std::string word;
        while (i < text.size() && !isBlank(text[i])) {
            const char quote = text[i];
            if (quote != '\'' && quote != '"') {
                word.push_back(text[i++]);
                continue;
            }
            const size_t close = text.find(quote, i + 1);
            if (close == std::string::npos) {
                error = std::string("unclosed ") + quote;
                return false;
            }
            // Quoted parts join what touches them, and a backslash has no special meaning. In a'b
            // c'd, i is 1 and close is 5, so the 3 characters "b c" are added and the word becomes
            // "ab cd".
            word.append(text, i + 1, close - i - 1);
            i = close + 1;
        }
        words.push_back(std::move(word));
    }
    return true;
}

bool batchLineArguments(const BatchLine& line, std::vector<std::string>& args, std::string& error) {
    args.clear();
    // This comes first because the text of such a line is cut off, perhaps within a character, and
    // would be reported as bad UTF-8.
    if (line.tooLong) {
        error = "line longer than " + std::to_string(kMaxBatchLineBytes) + " bytes";
        return false;
    }
    if (!plainText(line.text, error)) return false;
    const size_t first = line.text.find_first_not_of(" \t");
    // The index is valid only for a line that is not blank, which next() ensures.
    if (line.text[first] == '{') return jsonArguments(line.text, args, error);
    return splitWords(line.text, args, error);
}

}  // namespace qvlabel
