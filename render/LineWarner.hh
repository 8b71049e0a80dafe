#pragma once
// The label engine's warner: each warning becomes one line of text for a
// sink the caller chooses.

#include <functional>
#include <string>

#include "qvtex/TexTypes.h"

namespace qvrender {

template <class C>
class LineWarner : public qvtex::WarnerTemplate<C> {
  public:
    // Wide texts are given as UTF-8, narrow ones converted from the local
    // code page. An empty sink drops the warnings (they are still counted).
    explicit LineWarner(std::function<void(const std::string&)> sink);

    void warnWithDetail(const char* format, const char* message, const C* text) override;
    void warnWithText(const char* format, const C* text) override;
    void warnMessage(const char* message) override;

    // Number of warnings written so far.
    int count() const { return count_; }

  private:
    void write(const std::string& line);

    std::function<void(const std::string&)> sink_;
    int count_ = 0;
};

// Fills each "%s" of format with the next argument in turn and "%%" with "%";
// the engine's formats hold nothing else. Missing arguments are left empty.
std::string fillFormat(const char* format, const std::string* args, size_t argCount);

extern template class LineWarner<char>;
extern template class LineWarner<char16_t>;

}  // namespace qvrender
