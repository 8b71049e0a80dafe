#include "qvlatex/DVIParser.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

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

// Opcodes of the DVI format where a run of related commands starts.
enum : unsigned {
    kSetChar0 = 0,
    kSet1 = 128,
    kSetRule = 132,
    kPut1 = 133,
    kPut2 = 134,
    kPutRule = 137,
    kBop = 139,
    kPush = 141,
    kPop = 142,
    kRight1 = 143,
    kW0 = 147,
    kX0 = 152,
    kDown1 = 157,
    kY0 = 161,
    kZ0 = 166,
    kFntNum0 = 171,
    kFnt1 = 235,
    kXxx1 = 239,
    kFntDef1 = 243,
    kPre = 247,
    kPost = 248,
    kPostPost = 249,
};

constexpr int kStackCells = 1024;
constexpr int kCellsPerLevel = 6;  // h, v, w, x, y, z
constexpr size_t kFontNameBuffer = 256;
constexpr uint8_t kRuleOperandBytes = 8;    // a and b
constexpr uint8_t kBopOperandBytes = 44;    // ten counts and the previous-page pointer
constexpr uint8_t kPreFixedBytes = 14;      // i, num, den, mag, k
constexpr uint8_t kFontDefFixedBytes = 14;  // checksum, s, d, a, l
constexpr uint8_t kFontDefChecksumBytes = 4;

// What a command does once its operands are there.
enum class Action : uint8_t {
    Skip,      // nop, eop, and the opcodes without a meaning
    DrawChar,  // set_char_c, put1
    DrawWideChar,
    SetRule,
    PutRule,
    BeginPage,
    Push,
    Pop,
    Right,  // h += value
    MoveW,  // w = value when the command carries one; h += w
    MoveX,  // the same with x
    Down,   // v += value
    MoveY,  // y = value when the command carries one; v += y
    MoveZ,  // the same with z
    SetFont,
    Special,
    DefineFont,
    Preamble,
    Stop,  // post, post_post
};

// One row per opcode. The command's leading operand of valueBytes bytes is
// read into the handler's value (sign-extended when signedValue); a command
// without one gets `implied` (the character of set_char_c, the k of
// fnt_num_k). fixedBytes, at least valueBytes, must all be present before
// the handler runs; handlers that read a variable tail check it themselves.
struct Opcode {
    Action action = Action::Skip;
    uint8_t valueBytes = 0;
    uint8_t fixedBytes = 0;
    bool signedValue = false;
    uint8_t implied = 0;
};

using OpcodeTable = std::array<Opcode, 256>;

// Rows first..first+3 for the one- to four-byte forms of a command.
constexpr void setForms(OpcodeTable& table, unsigned first, Action action, bool signedValue, uint8_t extraBytes = 0) {
    for (uint8_t n = 1; n <= 4; ++n) {
        table[first + n - 1] = Opcode{action, n, uint8_t(n + extraBytes), signedValue, 0};
    }
}

constexpr OpcodeTable makeOpcodeTable() {
    OpcodeTable table{};
    for (unsigned c = kSetChar0; c < kSet1; ++c) table[c] = Opcode{Action::DrawChar, 0, 0, false, uint8_t(c)};
    setForms(table, kSet1, Action::DrawWideChar, false);
    table[kSetRule] = Opcode{Action::SetRule, 0, kRuleOperandBytes, false, 0};
    table[kPut1] = Opcode{Action::DrawChar, 1, 1, false, 0};
    for (uint8_t n = 2; n <= 4; ++n) table[kPut2 + n - 2] = Opcode{Action::DrawWideChar, n, n, false, 0};
    table[kPutRule] = Opcode{Action::PutRule, 0, kRuleOperandBytes, false, 0};
    table[kBop] = Opcode{Action::BeginPage, 0, kBopOperandBytes, false, 0};
    table[kPush] = Opcode{Action::Push};
    table[kPop] = Opcode{Action::Pop};
    setForms(table, kRight1, Action::Right, true);
    table[kW0] = Opcode{Action::MoveW};
    setForms(table, kW0 + 1, Action::MoveW, true);
    table[kX0] = Opcode{Action::MoveX};
    setForms(table, kX0 + 1, Action::MoveX, true);
    setForms(table, kDown1, Action::Down, true);
    table[kY0] = Opcode{Action::MoveY};
    setForms(table, kY0 + 1, Action::MoveY, true);
    table[kZ0] = Opcode{Action::MoveZ};
    setForms(table, kZ0 + 1, Action::MoveZ, true);
    for (unsigned k = kFntNum0; k < kFnt1; ++k) table[k] = Opcode{Action::SetFont, 0, 0, false, uint8_t(k - kFntNum0)};
    setForms(table, kFnt1, Action::SetFont, false);
    setForms(table, kXxx1, Action::Special, false);
    // fnt_def4's k is signed and the shorter forms' unsigned; as 32-bit
    // values both read the same.
    setForms(table, kFntDef1, Action::DefineFont, false, kFontDefFixedBytes);
    table[kPre] = Opcode{Action::Preamble, 0, kPreFixedBytes, false, 0};
    table[kPost] = Opcode{Action::Stop};
    table[kPostPost] = Opcode{Action::Stop};
    return table;
}

constexpr OpcodeTable kOpcodes = makeOpcodeTable();

inline uint32_t readUnsigned(const unsigned char* p, unsigned n) {
    uint32_t value = 0;
    for (unsigned i = 0; i < n; ++i) value = (value << 8) | p[i];
    return value;
}

// Conversion of an out-of-range uint32_t is modular on every compiler this
// library is built with (and defined so from C++20 on).
inline int32_t asSigned(uint32_t value) { return static_cast<int32_t>(value); }

// The n-byte value (n from 1 to 4) as a signed one: sign-extended from its
// top bit.
inline int32_t signExtend(uint32_t value, unsigned n) {
    if (n < 4) {
        const uint32_t sign = uint32_t(1) << (8 * n - 1);
        value = (value ^ sign) - sign;
    }
    return asSigned(value);
}

inline int32_t readSigned(const unsigned char* p, unsigned n) { return signExtend(readUnsigned(p, n), n); }

// Positions wrap around like the 32-bit registers of the format; doing the sum
// unsigned keeps it free of signed overflow.
inline int32_t add(int32_t a, int32_t b) { return asSigned(uint32_t(a) + uint32_t(b)); }

// Every opcode's instantiation is inlined into the one dispatch loop, so that
// the registers stay in machine registers across commands.
#if defined(_MSC_VER)
#define QVLATEX_ALWAYS_INLINE __forceinline
#else
#define QVLATEX_ALWAYS_INLINE inline __attribute__((always_inline))
#endif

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
    constexpr Opcode command = kOpcodes[Op];
    constexpr unsigned n = command.valueBytes;
    if (!has(command.fixedBytes)) return false;
    const unsigned char* const operands = p_;
    p_ += command.fixedBytes;
    // The leading operand's bits (sign-extended for the signed ones), or the
    // value the opcode implies.
    auto operand = [&]() -> uint32_t {
        if (n == 0) return command.implied;
        return command.signedValue ? uint32_t(readSigned(operands, n)) : readUnsigned(operands, n);
    };

    if constexpr (command.action == Action::DrawChar) {
        callbacks_.drawChar(h_, v_, static_cast<unsigned char>(operand()));
    } else if constexpr (command.action == Action::DrawWideChar) {
        callbacks_.drawWideChar(h_, v_, operand());
    } else if constexpr (command.action == Action::SetRule || command.action == Action::PutRule) {
        const int32_t a = readSigned(operands, 4), b = readSigned(operands + 4, 4);
        if (a > 0 && b > 0) callbacks_.drawRule(h_, v_, a, b);
        if (command.action == Action::SetRule) h_ = add(h_, b);
    } else if constexpr (command.action == Action::BeginPage) {
        h_ = v_ = w_ = x_ = y_ = z_ = 0;
        depth_ = 0;
        callbacks_.beginPage(h_, v_);
    } else if constexpr (command.action == Action::Push) {
        if (depth_ + kCellsPerLevel > kStackCells) return false;
        stack_[depth_] = h_;
        stack_[depth_ + 1] = v_;
        stack_[depth_ + 2] = w_;
        stack_[depth_ + 3] = x_;
        stack_[depth_ + 4] = y_;
        stack_[depth_ + 5] = z_;
        depth_ += kCellsPerLevel;
    } else if constexpr (command.action == Action::Pop) {
        if (depth_ < kCellsPerLevel) return false;
        depth_ -= kCellsPerLevel;
        z_ = stack_[depth_ + 5];
        y_ = stack_[depth_ + 4];
        x_ = stack_[depth_ + 3];
        w_ = stack_[depth_ + 2];
        v_ = stack_[depth_ + 1];
        h_ = stack_[depth_];
    } else if constexpr (command.action == Action::Right) {
        h_ = add(h_, asSigned(operand()));
    } else if constexpr (command.action == Action::MoveW) {
        if (n != 0) w_ = asSigned(operand());
        h_ = add(h_, w_);
    } else if constexpr (command.action == Action::MoveX) {
        if (n != 0) x_ = asSigned(operand());
        h_ = add(h_, x_);
    } else if constexpr (command.action == Action::Down) {
        v_ = add(v_, asSigned(operand()));
    } else if constexpr (command.action == Action::MoveY) {
        if (n != 0) y_ = asSigned(operand());
        v_ = add(v_, y_);
    } else if constexpr (command.action == Action::MoveZ) {
        if (n != 0) z_ = asSigned(operand());
        v_ = add(v_, z_);
    } else if constexpr (command.action == Action::SetFont) {
        callbacks_.setFont(asSigned(operand()));
    } else if constexpr (command.action == Action::Special) {
        // The length travels as an int, so a text longer than INT_MAX cannot
        // be reported faithfully either.
        const uint32_t length = operand();
        if (!has(length) || length > uint32_t(INT_MAX)) return false;
        callbacks_.doSpecial(p_, static_cast<int>(length));
        p_ += length;
    } else if constexpr (command.action == Action::DefineFont) {
        // The checksum after k is not used.
        const unsigned char* sizes = operands + n + kFontDefChecksumBytes;
        const int32_t s = readSigned(sizes, 4), d = readSigned(sizes + 4, 4);
        const size_t nameLength = size_t(sizes[8]) + sizes[9];
        if (nameLength >= kFontNameBuffer || !has(nameLength)) return false;
        std::memcpy(fontName_, p_, nameLength);
        fontName_[nameLength] = '\0';
        p_ += nameLength;
        callbacks_.makeFont(fontName_, asSigned(operand()), s, d);
    } else if constexpr (command.action == Action::Preamble) {
        const size_t comment = operands[kPreFixedBytes - 1];
        if (!has(comment)) return false;
        p_ += comment;
    } else if constexpr (command.action == Action::Stop) {
        return false;
    }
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
        if (op < kSet1) {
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

void DVIParser::process(const DVI& dvi) {
    const unsigned char* data = dvi.getData();
    if (data == nullptr) return;
    // Kept apart from the machine: only these two cells are ever handed out,
    // so the other registers can live in machine registers.
    int h = 0, v = 0;
    Machine machine(callbacks, data, data + dvi.getLength(), h, v);
    machine.runAll();
}

}  // namespace qvlatex
