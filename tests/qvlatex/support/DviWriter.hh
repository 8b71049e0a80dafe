#pragma once
// Builds DVI byte streams for tests, one command per call, so that a case
// reads as its opcodes. Operands are written big-endian in the width asked for.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvlatex/DVI.h"
#include "qvlatex/DVIFormat.hh"

namespace qvlatex::test {

class DviWriter {
  public:
    DviWriter& byte(unsigned value) {
        bytes_.push_back(static_cast<unsigned char>(value));
        return *this;
    }
    // The low n bytes of value, most significant first.
    DviWriter& operand(uint32_t value, unsigned n) {
        for (unsigned i = n; i-- > 0;) byte((value >> (8 * i)) & 0xFF);
        return *this;
    }
    DviWriter& text(const std::string& s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }

    // The preamble TeX writes: DVI id 2, num/den for scaled points, mag 1000.
    DviWriter& pre(const std::string& comment = " TeX output") {
        byte(dvi::kPre).byte(dvi::kId).operand(25400000, 4).operand(473628672, 4).operand(1000, 4);
        return byte(comment.size()).text(comment);
    }
    DviWriter& bop() {
        byte(dvi::kBop);
        for (size_t i = 0; i <= dvi::kCounts; ++i) operand(i == dvi::kCounts ? 0xFFFFFFFF : 0, 4);
        return *this;
    }
    DviWriter& eop() { return byte(dvi::kEop); }
    DviWriter& post() { return byte(dvi::kPost); }
    DviWriter& postPost() { return byte(dvi::kPostPost); }
    DviWriter& nop() { return byte(dvi::kNop); }
    DviWriter& push() { return byte(dvi::kPush); }
    DviWriter& pop() { return byte(dvi::kPop); }

    DviWriter& setChar(unsigned c) { return byte(c); }
    DviWriter& set(unsigned n, uint32_t c) { return byte(dvi::kSet1 + n - 1).operand(c, n); }
    DviWriter& put(unsigned n, uint32_t c) { return byte(dvi::kPut1 + n - 1).operand(c, n); }
    DviWriter& setRule(int32_t a, int32_t b) { return byte(dvi::kSetRule).operand(a, 4).operand(b, 4); }
    DviWriter& putRule(int32_t a, int32_t b) { return byte(dvi::kPutRule).operand(a, 4).operand(b, 4); }

    // n = 1..4 takes an operand; n = 0 is the register-only form (w0, x0, ...).
    DviWriter& right(unsigned n, int32_t b) { return byte(dvi::kRight1 + n - 1).operand(b, n); }
    DviWriter& w(unsigned n, int32_t b = 0) { return byte(dvi::kW0 + n).operand(b, n); }
    DviWriter& x(unsigned n, int32_t b = 0) { return byte(dvi::kX0 + n).operand(b, n); }
    DviWriter& down(unsigned n, int32_t a) { return byte(dvi::kDown1 + n - 1).operand(a, n); }
    DviWriter& y(unsigned n, int32_t a = 0) { return byte(dvi::kY0 + n).operand(a, n); }
    DviWriter& z(unsigned n, int32_t a = 0) { return byte(dvi::kZ0 + n).operand(a, n); }

    DviWriter& fntNum(unsigned k) { return byte(dvi::kFntNum0 + k); }
    DviWriter& fnt(unsigned n, uint32_t k) { return byte(dvi::kFnt1 + n - 1).operand(k, n); }
    DviWriter& xxx(unsigned n, const std::string& s) { return byte(dvi::kXxx1 + n - 1).operand(s.size(), n).text(s); }
    DviWriter& fntDef(unsigned n, uint32_t k, int32_t s, int32_t d, const std::string& area, const std::string& name) {
        byte(dvi::kFntDef1 + n - 1).operand(k, n).operand(0x12345678, 4).operand(s, 4).operand(d, 4);
        return byte(area.size()).byte(name.size()).text(area).text(name);
    }

    const std::vector<unsigned char>& bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }
    // A DVI holding a copy of the bytes, or of the first `length` of them.
    std::unique_ptr<DVI> dvi() const { return dvi(bytes_.size()); }
    std::unique_ptr<DVI> dvi(size_t length) const {
        std::vector<unsigned char> copy(bytes_.begin(), bytes_.begin() + length);
        return std::make_unique<DVI>(copy.data(), copy.size());
    }

  private:
    std::vector<unsigned char> bytes_;
};

}  // namespace qvlatex::test
