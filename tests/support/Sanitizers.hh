#pragma once
// Which sanitizer the test program is built with, for the few tests whose
// expectations a sanitizer changes (a heap it keeps, shadow memory that no
// small address space holds, a report it adds). GCC defines __SANITIZE_*__;
// clang answers __has_feature. QVGRAPHICS_TEST_SANITIZED stands for either
// sanitizer, for what only the preprocessor can leave out.

#if defined(__SANITIZE_ADDRESS__)
#define QVGRAPHICS_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVGRAPHICS_TEST_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define QVGRAPHICS_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QVGRAPHICS_TEST_THREAD_SANITIZER 1
#endif
#endif

#if defined(QVGRAPHICS_TEST_ADDRESS_SANITIZER) || defined(QVGRAPHICS_TEST_THREAD_SANITIZER)
#define QVGRAPHICS_TEST_SANITIZED 1
#endif

namespace qvgraphics::test {

#ifdef QVGRAPHICS_TEST_ADDRESS_SANITIZER
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#ifdef QVGRAPHICS_TEST_THREAD_SANITIZER
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
inline constexpr bool kSanitized = kAddressSanitizer || kThreadSanitizer;

}  // namespace qvgraphics::test
