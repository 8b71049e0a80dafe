// This machine's UTF-16 string primitives and local code page conversion, on
// ICU. The formatted input is in utf16Scan.cpp.

#include "host/utf16.h"

#include <climits>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include "host/text/codePageTable.hh"

namespace host {

static_assert(sizeof(UChar) == sizeof(char16_t), "ICU code units are UTF-16");

namespace {

inline UChar* icu(char16_t* s) { return reinterpret_cast<UChar*>(s); }
inline const UChar* icu(const char16_t* s) { return reinterpret_cast<const UChar*>(s); }

// Converters are not thread-safe and costly to open, so each thread keeps one
// for the page it last converted from. Pages are never freed, so the table's
// address identifies the page.
class ThreadConverter {
  public:
    ~ThreadConverter() {
        if (cnv_) ucnv_close(cnv_);
    }

    UConverter* forPage(const CodePageTable& page) {
        if (page_ != &page) {
            if (cnv_) ucnv_close(cnv_);
            UErrorCode status = U_ZERO_ERROR;
            cnv_ = ucnv_open(page.name.c_str(), &status);
            if (U_FAILURE(status)) cnv_ = nullptr;
            page_ = cnv_ ? &page : nullptr;
        }
        return cnv_;
    }

  private:
    const CodePageTable* page_ = nullptr;
    UConverter* cnv_ = nullptr;
};

thread_local ThreadConverter threadConverter;

}  // namespace

int32_t utf16Length(const char16_t* s) { return u_strlen(icu(s)); }

char16_t* utf16Copy(char16_t* dst, const char16_t* src) {
    u_strcpy(icu(dst), icu(src));
    return dst;
}

char16_t* utf16CopyN(char16_t* dst, const char16_t* src, int32_t n) {
    u_strncpy(icu(dst), icu(src), n);
    return dst;
}

char16_t* utf16AppendN(char16_t* dst, const char16_t* src, int32_t n) {
    u_strncat(icu(dst), icu(src), n);
    return dst;
}

int utf16Compare(const char16_t* a, const char16_t* b) { return u_strcmp(icu(a), icu(b)); }

int utf16CompareN(const char16_t* a, const char16_t* b, int32_t n) { return u_strncmp(icu(a), icu(b), n); }

int utf16CompareNoCaseN(const char16_t* a, const char16_t* b, int32_t n, uint32_t flags) {
    return u_strncasecmp(icu(a), icu(b), n, flags | U_FOLD_CASE_DEFAULT);
}

int localToUtf16(char16_t* dst, int32_t* dstLength, const char* src, int32_t srcLength, int flags) {
    if (!dstLength) return -1;
    const int32_t capacity = *dstLength;
    *dstLength = 0;
    if (!dst || capacity < 0 || srcLength < 0 || (!src && srcLength > 0)) return -1;

    UConverter* cnv = threadConverter.forPage(currentCodePageTable());
    if (!cnv) return -1;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv,
                        (flags & kLocalToUtf16Substitute) ? UCNV_TO_U_CALLBACK_SUBSTITUTE : UCNV_TO_U_CALLBACK_STOP,
                        nullptr, nullptr, nullptr, &status);
    ucnv_resetToUnicode(cnv);

    UChar* target = icu(dst);
    const char* source = src;
    status = U_ZERO_ERROR;
    if (srcLength > 0) {
        ucnv_toUnicode(cnv, &target, icu(dst) + capacity, &source, src + srcLength, nullptr, true, &status);
    }
    const int32_t written = static_cast<int32_t>(target - icu(dst));
    *dstLength = written;
    if (written < capacity) dst[written] = 0;
    // A converter stopped part-way keeps state; the next call starts clean.
    if (U_FAILURE(status)) {
        ucnv_resetToUnicode(cnv);
        return -1;
    }
    return 0;
}

std::u16string utf8ToUtf16(std::string_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT32_MAX)) return {};
    // A UTF-8 text never needs more UTF-16 code units than it has bytes.
    std::u16string out(text.size(), u'\0');
    int32_t n = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &n, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT32_MAX)) return {};
    const UChar* units = reinterpret_cast<const UChar*>(text.data());
    const int32_t count = static_cast<int32_t>(text.size());
    // At most three bytes a code unit; measured first only when that bound
    // does not fit ICU's lengths.
    int32_t capacity = 0;
    UErrorCode status = U_ZERO_ERROR;
    if (text.size() <= static_cast<std::size_t>(INT32_MAX / 3)) {
        capacity = count * 3;
    } else {
        u_strToUTF8WithSub(nullptr, 0, &capacity, units, count, 0xFFFD, nullptr, &status);
        if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
        status = U_ZERO_ERROR;
    }
    std::string out(static_cast<std::size_t>(capacity), '\0');
    int32_t n = 0;
    u_strToUTF8WithSub(out.data(), capacity, &n, units, count, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace host
