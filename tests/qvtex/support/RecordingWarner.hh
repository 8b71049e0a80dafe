#pragma once
// A warner that keeps every call's arguments as strings, so tests compare the
// exact formats, messages and texts the engine hands over.

#include <string>
#include <vector>

#include "qvtex/TexTypes.h"

namespace qvtex::test {

enum class WarnKind { Detail, Text, Message };

template <class C>
struct Warning {
    WarnKind kind;
    std::string format;         // Detail and Text
    std::string message;        // Detail and Message
    std::basic_string<C> text;  // Detail and Text
    bool textWasNull = false;

    bool operator==(const Warning& o) const {
        return kind == o.kind && format == o.format && message == o.message && text == o.text &&
               textWasNull == o.textWasNull;
    }
};

template <class C>
class RecordingWarner : public WarnerTemplate<C> {
  public:
    std::vector<Warning<C>> warnings;

    void warnWithDetail(const char* format, const char* message, const C* text) override {
        warnings.push_back({WarnKind::Detail, str(format), str(message), textOf(text), text == nullptr});
    }
    void warnWithText(const char* format, const C* text) override {
        warnings.push_back({WarnKind::Text, str(format), std::string(), textOf(text), text == nullptr});
    }
    void warnMessage(const char* message) override {
        warnings.push_back({WarnKind::Message, std::string(), str(message), std::basic_string<C>(), false});
    }

  private:
    static std::string str(const char* s) { return s ? std::string(s) : std::string("<null>"); }
    static std::basic_string<C> textOf(const C* s) { return s ? std::basic_string<C>(s) : std::basic_string<C>(); }
};

// The three warnings of the engine as a test expects them.
inline constexpr const char* kDetailFormat = "%s in TeX text string: \n'%s'";
inline constexpr const char* kTextFormat = "Unable to interpret TeX string \"%s\"";
inline constexpr const char* kUnableMessage = "Unable to interpret TeX string";

template <class C>
Warning<C> detailWarning(const char* message, const std::basic_string<C>& text) {
    return {WarnKind::Detail, kDetailFormat, message, text, false};
}
template <class C>
Warning<C> textWarning(const std::basic_string<C>& text) {
    return {WarnKind::Text, kTextFormat, std::string(), text, false};
}

}  // namespace qvtex::test
