#pragma once
// The label engine's warner for a command-line tool: each warning becomes one
// line on a stream, prefixed by the program name.

#include <ostream>
#include <string>

#include "qvtex/TexTypes.h"

namespace qvlabel {

template <class C>
class StreamWarner : public qvtex::WarnerTemplate<C> {
  public:
    // out must outlive the warner. Wide texts are written as UTF-8, narrow
    // ones converted from the local code page.
    StreamWarner(std::ostream& out, std::string prefix);

    void warnWithDetail(const char* format, const char* message, const C* text) override;
    void warnWithText(const char* format, const C* text) override;
    void warnMessage(const char* message) override;

    // Number of warnings written so far.
    int count() const { return count_; }

  private:
    void write(const std::string& line);

    std::ostream& out_;
    std::string prefix_;
    int count_ = 0;
};

// Fills each "%s" of format with the next argument in turn and "%%" with "%";
// the engine's formats hold nothing else. Missing arguments are left empty.
std::string fillFormat(const char* format, const std::string* args, size_t argCount);

extern template class StreamWarner<char>;
extern template class StreamWarner<char16_t>;

}  // namespace qvlabel
