#include "qvlatex/DVIParser.h"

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

// Opcodes of the DVI format that the interpreter gives a meaning.
enum : unsigned {
    kSet1 = 128,
    kSetRule = 132,
    kPut1 = 133,
    kPut2 = 134,
    kPutRule = 137,
    kNop = 138,
    kBop = 139,
    kEop = 140,
    kPush = 141,
    kPop = 142,
    kRight1 = 143,
    kW0 = 147,
    kW1 = 148,
    kX0 = 152,
    kX1 = 153,
    kDown1 = 157,
    kY0 = 161,
    kY1 = 162,
    kZ0 = 166,
    kZ1 = 167,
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
constexpr size_t kBopOperandBytes = 44;    // ten counts and the previous-page pointer
constexpr size_t kPreFixedBytes = 14;      // i, num, den, mag, k
constexpr size_t kFontDefFixedBytes = 14;  // checksum, s, d, a, l

inline uint32_t readUnsigned(const unsigned char* p, unsigned n) {
    uint32_t value = 0;
    for (unsigned i = 0; i < n; ++i) value = (value << 8) | p[i];
    return value;
}

// Conversion of an out-of-range uint32_t is modular on every compiler this
// library is built with (and defined so from C++20 on).
inline int32_t asSigned(uint32_t value) { return static_cast<int32_t>(value); }

inline int32_t readSigned(const unsigned char* p, unsigned n) {
    uint32_t value = readUnsigned(p, n);
    if (n < 4) {
        const uint32_t sign = uint32_t(1) << (8 * n - 1);
        value = (value ^ sign) - sign;
    }
    return asSigned(value);
}

// Positions wrap around like the 32-bit registers of the format; doing the sum
// unsigned keeps it free of signed overflow.
inline int32_t add(int32_t a, int32_t b) { return asSigned(uint32_t(a) + uint32_t(b)); }

}  // namespace

DVIParser::DVIParser(DVICallbacks& sink) : callbacks(sink) {}

void DVIParser::process(const DVI& dvi) {
    const unsigned char* p = dvi.getData();
    if (p == nullptr) return;
    const unsigned char* const end = p + dvi.getLength();

    // h and v are the cells whose references beginPage hands out; every read
    // of them after a callback sees what the sink wrote.
    int h = 0, v = 0;
    int32_t w = 0, x = 0, y = 0, z = 0;
    int32_t stack[kStackCells];
    int depth = 0;
    char fontName[kFontNameBuffer];

    auto has = [&](size_t n) { return size_t(end - p) >= n; };

    while (p < end) {
        const unsigned op = *p++;
        if (op < kSet1) {
            callbacks.drawChar(h, v, static_cast<unsigned char>(op));
            continue;
        }
        switch (op) {
            case kSet1:
            case kSet1 + 1:
            case kSet1 + 2:
            case kSet1 + 3: {
                const unsigned n = op - kSet1 + 1;
                if (!has(n)) return;
                const uint32_t c = readUnsigned(p, n);
                p += n;
                callbacks.drawWideChar(h, v, c);
                break;
            }
            case kSetRule:
            case kPutRule: {
                if (!has(8)) return;
                const int32_t a = readSigned(p, 4), b = readSigned(p + 4, 4);
                p += 8;
                if (a > 0 && b > 0) callbacks.drawRule(h, v, a, b);
                if (op == kSetRule) h = add(h, b);
                break;
            }
            case kPut1:
                if (!has(1)) return;
                callbacks.drawChar(h, v, *p++);
                break;
            case kPut2:
            case kPut2 + 1:
            case kPut2 + 2: {
                const unsigned n = op - kPut2 + 2;
                if (!has(n)) return;
                const uint32_t c = readUnsigned(p, n);
                p += n;
                callbacks.drawWideChar(h, v, c);
                break;
            }
            case kNop:
            case kEop:
                break;
            case kBop:
                if (!has(kBopOperandBytes)) return;
                p += kBopOperandBytes;
                h = v = w = x = y = z = 0;
                depth = 0;
                callbacks.beginPage(h, v);
                break;
            case kPush:
                if (depth + kCellsPerLevel > kStackCells) return;
                stack[depth] = h;
                stack[depth + 1] = v;
                stack[depth + 2] = w;
                stack[depth + 3] = x;
                stack[depth + 4] = y;
                stack[depth + 5] = z;
                depth += kCellsPerLevel;
                break;
            case kPop:
                if (depth < kCellsPerLevel) return;
                depth -= kCellsPerLevel;
                z = stack[depth + 5];
                y = stack[depth + 4];
                x = stack[depth + 3];
                w = stack[depth + 2];
                v = stack[depth + 1];
                h = stack[depth];
                break;
            case kRight1:
            case kRight1 + 1:
            case kRight1 + 2:
            case kRight1 + 3: {
                const unsigned n = op - kRight1 + 1;
                if (!has(n)) return;
                h = add(h, readSigned(p, n));
                p += n;
                break;
            }
            case kW0:
                h = add(h, w);
                break;
            case kW1:
            case kW1 + 1:
            case kW1 + 2:
            case kW1 + 3: {
                const unsigned n = op - kW1 + 1;
                if (!has(n)) return;
                w = readSigned(p, n);
                p += n;
                h = add(h, w);
                break;
            }
            case kX0:
                h = add(h, x);
                break;
            case kX1:
            case kX1 + 1:
            case kX1 + 2:
            case kX1 + 3: {
                const unsigned n = op - kX1 + 1;
                if (!has(n)) return;
                x = readSigned(p, n);
                p += n;
                h = add(h, x);
                break;
            }
            case kDown1:
            case kDown1 + 1:
            case kDown1 + 2:
            case kDown1 + 3: {
                const unsigned n = op - kDown1 + 1;
                if (!has(n)) return;
                v = add(v, readSigned(p, n));
                p += n;
                break;
            }
            case kY0:
                v = add(v, y);
                break;
            case kY1:
            case kY1 + 1:
            case kY1 + 2:
            case kY1 + 3: {
                const unsigned n = op - kY1 + 1;
                if (!has(n)) return;
                y = readSigned(p, n);
                p += n;
                v = add(v, y);
                break;
            }
            case kZ0:
                v = add(v, z);
                break;
            case kZ1:
            case kZ1 + 1:
            case kZ1 + 2:
            case kZ1 + 3: {
                const unsigned n = op - kZ1 + 1;
                if (!has(n)) return;
                z = readSigned(p, n);
                p += n;
                v = add(v, z);
                break;
            }
            case kFnt1:
            case kFnt1 + 1:
            case kFnt1 + 2:
            case kFnt1 + 3: {
                const unsigned n = op - kFnt1 + 1;
                if (!has(n)) return;
                const int32_t k = asSigned(readUnsigned(p, n));
                p += n;
                callbacks.setFont(k);
                break;
            }
            case kXxx1:
            case kXxx1 + 1:
            case kXxx1 + 2:
            case kXxx1 + 3: {
                const unsigned n = op - kXxx1 + 1;
                if (!has(n)) return;
                const uint32_t k = readUnsigned(p, n);
                p += n;
                // The length travels as an int, so a text longer than INT_MAX
                // cannot be reported faithfully either.
                if (!has(k) || k > uint32_t(INT_MAX)) return;
                callbacks.doSpecial(p, static_cast<int>(k));
                p += k;
                break;
            }
            case kFntDef1:
            case kFntDef1 + 1:
            case kFntDef1 + 2:
            case kFntDef1 + 3: {
                const unsigned n = op - kFntDef1 + 1;
                if (!has(n + kFontDefFixedBytes)) return;
                const int32_t k = n == 4 ? readSigned(p, 4) : asSigned(readUnsigned(p, n));
                p += n + 4;  // the checksum is not used
                const int32_t s = readSigned(p, 4), d = readSigned(p + 4, 4);
                const size_t nameLength = size_t(p[8]) + p[9];
                p += 10;
                if (nameLength >= kFontNameBuffer || !has(nameLength)) return;
                std::memcpy(fontName, p, nameLength);
                fontName[nameLength] = '\0';
                p += nameLength;
                callbacks.makeFont(fontName, k, s, d);
                break;
            }
            case kPre: {
                if (!has(kPreFixedBytes)) return;
                const size_t comment = p[kPreFixedBytes - 1];
                if (!has(kPreFixedBytes + comment)) return;
                p += kPreFixedBytes + comment;
                break;
            }
            case kPost:
            case kPostPost:
                return;
            default:
                if (op >= kFntNum0 && op < kFnt1) callbacks.setFont(int(op - kFntNum0));
                // 250..255 have no meaning and are skipped.
                break;
        }
    }
}

}  // namespace qvlatex
