#pragma once
// The DVI format described once, for every reader and writer of its bytes:
// each opcode's command and operand layout in one table, the fields of the
// preamble, the page header, the postamble and a font definition by name, and
// the big-endian operand readers and writer. Nothing here checks more than the
// bounds its callers give it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvlatex::dvi {

// Opcodes in the format's own numbering; a command with one- to four-byte
// forms is named by its first.
enum Opcode : unsigned {
    kSetChar0 = 0,
    kSet1 = 128,
    kSetRule = 132,
    kPut1 = 133,
    kPutRule = 137,
    kNop = 138,
    kBop = 139,
    kEop = 140,
    kPush = 141,
    kPop = 142,
    kRight1 = 143,
    kW0 = 147,
    kX0 = 152,
    kDown1 = 157,
    kY0 = 161,
    kZ0 = 166,
    kFntNum0 = 171,
    kFntNum63 = 234,
    kFnt1 = 235,
    kXxx1 = 239,
    kFntDef1 = 243,
    kPre = 247,
    kPost = 248,
    kPostPost = 249,
};

constexpr unsigned char kId = 2;  // the identification byte TeX writes
constexpr unsigned char kTrailerByte = 223;
constexpr size_t kMinTrailer = 4;   // four to seven, to a multiple of four
constexpr size_t kCounts = 10;      // \count0 to \count9 in every page header
constexpr size_t kUnitsBytes = 12;  // num, den and mag, in preamble and postamble alike

// Field offsets from a command's opcode byte; k*Length is the whole command.
namespace pre {  // pre i[1] num[4] den[4] mag[4] k[1] comment[k]
constexpr size_t kId = 1, kUnits = 2, kCommentLength = 14, kFixedLength = 15;
}
namespace bop {  // bop c0[4] ... c9[4] p[4]
constexpr size_t kCount0 = 1, kPrevious = 41, kLength = 45;
constexpr size_t count(size_t i) { return kCount0 + 4 * i; }
}  // namespace bop
namespace post {  // post p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2]
constexpr size_t kLastBop = 1, kUnits = 5, kMaxHeight = 17, kMaxWidth = 21, kMaxStack = 25, kPages = 27, kLength = 29;
}
namespace postPost {  // post_post q[4] i[1], then the trailer
constexpr size_t kPost = 1, kId = 5, kLength = 6;
}
// A font definition's fields after its opcode and its k, whose width is the
// opcode's: checksum[4] s[4] d[4] a[1] l[1] name[a + l].
namespace fontDef {
constexpr size_t kChecksum = 0, kScale = 4, kDesignSize = 8, kAreaLength = 12, kNameLength = 13, kFixedLength = 14;
}

// What a command is, whatever the width of its operand.
enum class Command : uint8_t {
    Undefined,  // 250 to 255
    SetChar,
    Set,
    SetRule,
    Put,
    PutRule,
    Nop,
    Bop,
    Eop,
    Push,
    Pop,
    Right,
    W,
    X,
    Down,
    Y,
    Z,
    FntNum,
    Fnt,
    Xxx,
    FntDef,
    Pre,
    Post,
    PostPost,
};

// One row per opcode. valueBytes is the width of the command's leading
// operand (0 when it has none, and its value is `implied`: the c of
// set_char_c, the k of fnt_num_k); fixedBytes counts every operand byte after
// the opcode up to a variable-length tail, which xxx (its text), fnt_def (the
// name) and pre (the comment) have.
struct Layout {
    Command command = Command::Undefined;
    uint8_t valueBytes = 0;
    uint8_t fixedBytes = 0;
    bool signedValue = false;
    uint8_t implied = 0;
};

using LayoutTable = std::array<Layout, 256>;

namespace detail {

// Rows first..first+3 for the one- to four-byte forms of a command whose
// leading operand is followed by extraBytes more.
constexpr void setForms(LayoutTable& table, unsigned first, Command command, bool signedValue, uint8_t extraBytes = 0) {
    for (uint8_t n = 1; n <= 4; ++n) table[first + n - 1] = Layout{command, n, uint8_t(n + extraBytes), signedValue, 0};
}

// The register-only form at first (w0, x0, ...) and the four forms after it.
constexpr void setMove(LayoutTable& table, unsigned first, Command command) {
    table[first] = Layout{command};
    setForms(table, first + 1, command, true);
}

constexpr LayoutTable makeLayouts() {
    LayoutTable table{};
    for (unsigned c = kSetChar0; c < kSet1; ++c) table[c] = Layout{Command::SetChar, 0, 0, false, uint8_t(c)};
    setForms(table, kSet1, Command::Set, false);
    table[kSetRule] = Layout{Command::SetRule, 0, 8, false, 0};  // a[4] b[4]
    setForms(table, kPut1, Command::Put, false);
    table[kPutRule] = Layout{Command::PutRule, 0, 8, false, 0};
    table[kNop] = Layout{Command::Nop};
    table[kBop] = Layout{Command::Bop, 0, uint8_t(bop::kLength - 1), false, 0};
    table[kEop] = Layout{Command::Eop};
    table[kPush] = Layout{Command::Push};
    table[kPop] = Layout{Command::Pop};
    setForms(table, kRight1, Command::Right, true);
    setMove(table, kW0, Command::W);
    setMove(table, kX0, Command::X);
    setForms(table, kDown1, Command::Down, true);
    setMove(table, kY0, Command::Y);
    setMove(table, kZ0, Command::Z);
    for (unsigned k = kFntNum0; k <= kFntNum63; ++k)
        table[k] = Layout{Command::FntNum, 0, 0, false, uint8_t(k - kFntNum0)};
    setForms(table, kFnt1, Command::Fnt, false);
    setForms(table, kXxx1, Command::Xxx, false);
    // Only fnt_def4's k is signed; as 32-bit values both read the same.
    setForms(table, kFntDef1, Command::FntDef, false, uint8_t(fontDef::kFixedLength));
    table[kFntDef1 + 3].signedValue = true;
    table[kPre] = Layout{Command::Pre, 0, uint8_t(pre::kFixedLength - 1), false, 0};
    table[kPost] = Layout{Command::Post, 0, uint8_t(post::kLength - 1), false, 0};
    table[kPostPost] = Layout{Command::PostPost, 0, uint8_t(postPost::kLength - 1), false, 0};
    return table;
}

}  // namespace detail

inline constexpr LayoutTable kLayouts = detail::makeLayouts();

// The n-byte (1 to 4) unsigned operand at p, most significant byte first.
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

// Appends the low n bytes of value, most significant first.
inline void writeUnsigned(std::vector<unsigned char>& out, uint32_t value, unsigned n) {
    for (unsigned i = n; i-- > 0;) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The bits of a command's leading operand (sign-extended for the signed
// ones), or the value its opcode implies; operands is the byte after the
// opcode and must hold row.valueBytes bytes.
inline uint32_t valueOf(const Layout& row, const unsigned char* operands) {
    if (row.valueBytes == 0) return row.implied;
    return row.signedValue ? uint32_t(readSigned(operands, row.valueBytes)) : readUnsigned(operands, row.valueBytes);
}

// The length of a command's variable tail; command is its opcode byte,
// followed by at least the row's fixedBytes.
inline size_t tailLength(const Layout& row, const unsigned char* command) {
    switch (row.command) {
        case Command::Xxx:
            return readUnsigned(command + 1, row.valueBytes);
        case Command::FntDef: {
            const unsigned char* fields = command + 1 + row.valueBytes;
            return size_t(fields[fontDef::kAreaLength]) + fields[fontDef::kNameLength];
        }
        case Command::Pre:
            return command[pre::kCommentLength];
        default:
            return 0;
    }
}

// The whole length of the command at d + at, or 0 when it runs past n or its
// opcode is one the format leaves undefined. at must be below n.
inline size_t commandLength(const unsigned char* d, size_t n, size_t at) {
    const Layout& row = kLayouts[d[at]];
    const size_t fixed = size_t(1) + row.fixedBytes;
    if (row.command == Command::Undefined || n - at < fixed) return 0;
    const size_t length = fixed + tailLength(row, d + at);
    return length <= n - at ? length : 0;
}

}  // namespace qvlatex::dvi
