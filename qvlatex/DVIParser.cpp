#include "qvlatex/DVIParser.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "qvlatex/DVIFormat.hh"

namespace qvlatex {

DVICallbacks::DVICallbacks() = default;
DVICallbacks::DVICallbacks(const DVICallbacks&) = default;
DVICallbacks& DVICallbacks::operator=(const DVICallbacks&) = default;
DVICallbacks::~DVICallbacks() = default;

NullDVICallbacks::NullDVICallbacks() = default;
NullDVICallbacks::NullDVICallbacks(const NullDVICallbacks&) = default;
NullDVICallbacks& NullDVICallbacks::operator=(const NullDVICallbacks&) = default;
NullDVICallbacks::~NullDVICallbacks() = default;

void NullDVICallbacks::drawChar(int, int, unsigned char) {}
void NullDVICallbacks::drawWideChar(int, int, unsigned int) {}
void NullDVICallbacks::setFont(int) {}
void NullDVICallbacks::drawRule(int, int, int, int) {}
void NullDVICallbacks::beginPage(int&, int&) {}
void NullDVICallbacks::makeFont(const char*, int, int, int) {}
void NullDVICallbacks::doSpecial(const unsigned char*, int) {}

namespace {

constexpr int kStackCells = 1024;
constexpr int kCellsPerLevel = 6;  // h, v, w, x, y, z
constexpr size_t kFontNameBuffer = 256;

using dvi::asSigned;
using dvi::readSigned;
using dvi::readUnsigned;

// Positions wrap around like the 32-bit registers of the format; doing the sum
// unsigned keeps it free of signed overflow.
inline int32_t add(int32_t a, int32_t b) { return asSigned(uint32_t(a) + uint32_t(b)); }

// Every opcode's instantiation is inlined into the one dispatch loop, so that
// the registers stay in machine registers across commands.
// The loop's speed also moves by a fifth with where its branches fall in
// cache lines: starting process on a line keeps that the same whatever else
// is linked beside it.
#define QVLATEX_ALWAYS_INLINE inline __attribute__((always_inline))
#define QVLATEX_CACHE_LINE_ALIGNED __attribute__((aligned(64)))

// The interpreter's registers during one process call, and one command's
// work. run<Op> is instantiated once per opcode: its row of the table is a
// constant there, so operand widths and offsets fold away and the dispatch
// below is as tight as a switch written out by hand.
class Machine {
  public:
    // h and v are the caller's cells, whose references beginPage hands out;
    // every read of them after a callback sees what the sink wrote.
    Machine(DVICallbacks& sink, const unsigned char* begin, const unsigned char* end, int& h, int& v)
        : callbacks_(sink), p_(begin), end_(end), h_(h), v_(v) {}

    // Runs commands until post, post_post, the end of the bytes, or a command
    // that cannot be carried out in full.
    QVLATEX_ALWAYS_INLINE void runAll();

  private:
    bool has(size_t n) const { return size_t(end_ - p_) >= n; }

    template <unsigned Op>
    QVLATEX_ALWAYS_INLINE bool run();

    DVICallbacks& callbacks_;
    const unsigned char* p_;
    const unsigned char* const end_;
    int& h_;
    int& v_;
    int32_t w_ = 0, x_ = 0, y_ = 0, z_ = 0;
    int32_t stack_[kStackCells];
    int depth_ = 0;
    char fontName_[kFontNameBuffer];
};

template <unsigned Op>
bool Machine::run() {
    using dvi::Command;
    constexpr dvi::Layout command = dvi::kLayouts[Op];
    constexpr Command kind = command.command;
    constexpr unsigned n = command.valueBytes;
    if (!has(command.fixedBytes)) return false;
    const unsigned char* const opcode = p_ - 1;
    const unsigned char* const operands = p_;
    p_ += command.fixedBytes;
    // The leading operand's bits (sign-extended for the signed ones), or the
    // value the opcode implies; spelled out here rather than through
    // dvi::valueOf so that the width stays a constant of this instantiation.
    auto operand = [&]() -> uint32_t {
        if (n == 0) return command.implied;
        return command.signedValue ? uint32_t(readSigned(operands, n)) : readUnsigned(operands, n);
    };

    if constexpr (kind == Command::SetChar || (kind == Command::Put && n == 1)) {
        callbacks_.drawChar(h_, v_, static_cast<unsigned char>(operand()));
    } else if constexpr (kind == Command::Set || kind == Command::Put) {
        callbacks_.drawWideChar(h_, v_, operand());
    } else if constexpr (kind == Command::SetRule || kind == Command::PutRule) {
        const int32_t a = readSigned(operands, 4), b = readSigned(operands + 4, 4);
        if (a > 0 && b > 0) callbacks_.drawRule(h_, v_, a, b);
        if (kind == Command::SetRule) h_ = add(h_, b);
    } else if constexpr (kind == Command::Bop) {
        h_ = v_ = w_ = x_ = y_ = z_ = 0;
        depth_ = 0;
        callbacks_.beginPage(h_, v_);
    } else if constexpr (kind == Command::Push) {
        if (depth_ + kCellsPerLevel > kStackCells) return false;
        stack_[depth_] = h_;
        stack_[depth_ + 1] = v_;
        stack_[depth_ + 2] = w_;
        stack_[depth_ + 3] = x_;
        stack_[depth_ + 4] = y_;
        stack_[depth_ + 5] = z_;
        depth_ += kCellsPerLevel;
    } else if constexpr (kind == Command::Pop) {
        if (depth_ < kCellsPerLevel) return false;
        depth_ -= kCellsPerLevel;
        z_ = stack_[depth_ + 5];
        y_ = stack_[depth_ + 4];
        x_ = stack_[depth_ + 3];
        w_ = stack_[depth_ + 2];
        v_ = stack_[depth_ + 1];
        h_ = stack_[depth_];
    } else if constexpr (kind == Command::Right) {
        h_ = add(h_, asSigned(operand()));
    } else if constexpr (kind == Command::W) {
        if (n != 0) w_ = asSigned(operand());
        h_ = add(h_, w_);
    } else if constexpr (kind == Command::X) {
        if (n != 0) x_ = asSigned(operand());
        h_ = add(h_, x_);
    } else if constexpr (kind == Command::Down) {
        v_ = add(v_, asSigned(operand()));
    } else if constexpr (kind == Command::Y) {
        if (n != 0) y_ = asSigned(operand());
        v_ = add(v_, y_);
    } else if constexpr (kind == Command::Z) {
        if (n != 0) z_ = asSigned(operand());
        v_ = add(v_, z_);
    } else if constexpr (kind == Command::FntNum || kind == Command::Fnt) {
        callbacks_.setFont(asSigned(operand()));
    } else if constexpr (kind == Command::Xxx) {
        // The length travels as an int, so a text longer than INT_MAX cannot
        // be reported faithfully either.
        const size_t length = dvi::tailLength(command, opcode);
        if (!has(length) || length > size_t(INT_MAX)) return false;
        callbacks_.doSpecial(p_, static_cast<int>(length));
        p_ += length;
    } else if constexpr (kind == Command::FntDef) {
        // The checksum after k is not used.
        const unsigned char* fields = operands + n;
        const int32_t s = readSigned(fields + dvi::fontDef::kScale, 4);
        const int32_t d = readSigned(fields + dvi::fontDef::kDesignSize, 4);
        const size_t nameLength = dvi::tailLength(command, opcode);
        if (nameLength >= kFontNameBuffer || !has(nameLength)) return false;
        std::memcpy(fontName_, p_, nameLength);
        fontName_[nameLength] = '\0';
        p_ += nameLength;
        callbacks_.makeFont(fontName_, asSigned(operand()), s, d);
    } else if constexpr (kind == Command::Pre) {
        const size_t comment = dvi::tailLength(command, opcode);
        if (!has(comment)) return false;
        p_ += comment;
    } else if constexpr (kind == Command::Post || kind == Command::PostPost) {
        return false;
    }
    // nop, eop and the opcodes the format leaves undefined do nothing.
    return true;
}

// One case per opcode, each running that opcode's instantiation.
#define QVLATEX_DVI_CASE(op)      \
    case (op):                    \
        if (!run<(op)>()) return; \
        break;
#define QVLATEX_DVI_CASE4(op) \
    QVLATEX_DVI_CASE(op) QVLATEX_DVI_CASE((op) + 1) QVLATEX_DVI_CASE((op) + 2) QVLATEX_DVI_CASE((op) + 3)
#define QVLATEX_DVI_CASE16(op) \
    QVLATEX_DVI_CASE4(op) QVLATEX_DVI_CASE4((op) + 4) QVLATEX_DVI_CASE4((op) + 8) QVLATEX_DVI_CASE4((op) + 12)
#define QVLATEX_DVI_CASE64(op) \
    QVLATEX_DVI_CASE16(op) QVLATEX_DVI_CASE16((op) + 16) QVLATEX_DVI_CASE16((op) + 32) QVLATEX_DVI_CASE16((op) + 48)

void Machine::runAll() {
    while (p_ < end_) {
        const unsigned op = *p_++;
        // Characters are most of a page and each is an opcode of its own: one
        // branch for all of them keeps the dispatch below predictable.
        if (op < dvi::kSet1) {
            callbacks_.drawChar(h_, v_, static_cast<unsigned char>(op));
            continue;
        }
        switch (op) {
            QVLATEX_DVI_CASE64(128)
            QVLATEX_DVI_CASE64(192)
        }
    }
}

#undef QVLATEX_DVI_CASE64
#undef QVLATEX_DVI_CASE16
#undef QVLATEX_DVI_CASE4
#undef QVLATEX_DVI_CASE

}  // namespace

DVIParser::DVIParser(DVICallbacks& sink) : callbacks(sink) {}

QVLATEX_CACHE_LINE_ALIGNED void DVIParser::process(const DVI& dvi) {
    const unsigned char* data = dvi.getData();
    if (data == nullptr) return;
    // Kept apart from the machine: only these two cells are ever handed out,
    // so the other registers can live in machine registers.
    int h = 0, v = 0;
    Machine machine(callbacks, data, data + dvi.getLength(), h, v);
    machine.runAll();
}

}  // namespace qvlatex
