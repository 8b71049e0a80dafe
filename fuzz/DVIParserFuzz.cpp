// The DVI interpreter over arbitrary bytes, twice: with a sink that only
// checks what it is handed, and with one that also moves h through the page
// references as a sink with character widths does.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzTexCallers.hh"
#include "qvlatex/DVI.h"
#include "qvlatex/DVIParser.h"

namespace {

using fuzz::check;

class CheckingSink : public qvlatex::DVICallbacks {
  public:
    CheckingSink(const qvlatex::DVI& dvi, int advance)
        : begin(dvi.getData()), end(dvi.getData() + dvi.getLength()), advance(advance) {}

    void drawChar(int, int, unsigned char) override { move(); }
    void drawWideChar(int, int, unsigned int) override { move(); }
    void setFont(int) override {}
    void drawRule(int, int, int a, int b) override { check(a > 0 && b > 0, "rule of no size drawn"); }
    void beginPage(int& h, int& v) override {
        check(h == 0 && v == 0, "page does not start at the origin");
        this->h = &h;
        ++pages;
    }
    void makeFont(const char* name, int, int, int) override {
        check(name != nullptr, "font without a name");
        check(std::memchr(name, 0, 256) != nullptr, "font name longer than its buffer");
    }
    void doSpecial(const unsigned char* bytes, int length) override {
        check(length >= 0, "special of negative length");
        check(bytes >= begin && bytes + length <= end, "special outside the DVI bytes");
        // Reading every byte lets the address sanitizer see the whole range.
        for (int i = 0; i < length; ++i) specialSum += bytes[i];
    }

    int pages = 0;
    unsigned specialSum = 0;

  private:
    void move() {
        if (h != nullptr) *h = static_cast<int>(static_cast<unsigned>(*h) + static_cast<unsigned>(advance));
    }
    const unsigned char* begin;
    const unsigned char* end;
    int advance;
    int* h = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvlatex::DVI dvi(const_cast<unsigned char*>(data), size);
    for (int advance : {0, 0x7fff0000}) {
        CheckingSink sink(dvi, advance);
        qvlatex::DVIParser(sink).process(dvi);
    }
    return 0;
}
