// The parser class: checks the caller's pointers, runs each operation on the
// engine state and leaves that state clean if a caller's object throws.

#include "qvtex/QVTexParser.h"

#include "qvtex/TexParserState.hh"

namespace qvtex {

namespace {

// An absent string array is an empty label.
template <class C>
int lineCount(const C* const* strings, int count) {
    // The count is passed on as given, even when negative, unless the array is null; then it is 0,
    // so the engine has no line to read through the null pointer.
    return strings != nullptr ? count : 0;
}

// Runs one operation on the state; if a caller's object throws out of it, the
// state is returned to its between-operations shape before the exception
// goes on.
template <class State, class Op>
auto cleanOnThrow(State& state, Op op) -> decltype(op()) {
    try {
        // The geometry calls that return nothing use this line too: decltype(op()) is then void,
        // and returning a void expression is allowed in a void function.
        return op();
    } catch (...) {
        // Must come before the rethrow, because the parser object outlives the exception and its
        // next operation uses the same state. The bare throw below passes on the original
        // exception object with its type intact.
        state.abandonPass();
        throw;
    }
}

}  // namespace

// The state is allocated here, owned by this parser and shared by its operations. It receives both
// pointers and the font choice; the setters below can later replace the pointers, but no method
// here changes the font choice.
template <class C, class S>
QVTexParserTemplate<C, S>::QVTexParserTemplate(TexStrUtilTemplate<C, S>* strUtil, WarnerTemplate<C>* warner,
                                               bool useTexFonts)
    : state(new TexParserState<C, S>(strUtil, warner, useTexFonts)) {}

template <class C, class S>
QVTexParserTemplate<C, S>::~QVTexParserTemplate() {
    delete state;
}

template <class C, class S>
int QVTexParserTemplate<C, S>::ValidateStrings(const C* const* strings, int count) {
    // Capturing by reference is sound because cleanOnThrow runs the lambda before it returns,
    // while the arguments are still alive. The result of the validation is returned unchanged.
    return cleanOnThrow(*state, [&] { return state->validation.validateStrings(strings, lineCount(strings, count)); });
}

template <class C, class S>
void QVTexParserTemplate<C, S>::GetQVTexExtent(AbstractFontMetricsTemplate<C, S>* metrics, const C* const* strings,
                                               int count, bool interpret, const FontInfoTemplate<C, S>* font,
                                               TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign, bool* fallback,
                                               double angle, TexRect* rect) {
    // With nowhere to write the answer, the call ends before the engine runs, so *fallback keeps
    // its value and no warning is raised.
    if (rect == nullptr) return;
    // Stands in for a null fallback, so the geometry code can read and set the flag without
    // testing the pointer. It is fresh on every call: a fallback in one call does not carry over
    // to the next, and its final value is dropped.
    bool localFallback = false;
    cleanOnThrow(*state, [&] {
        state->geometry.getExtent(metrics, strings, lineCount(strings, count), interpret, font, horzAlign, vertAlign,
                                  fallback != nullptr ? fallback : &localFallback, angle, rect);
    });
}

template <class C, class S>
void QVTexParserTemplate<C, S>::GetQVTexRotatedBoundingRectangle(AbstractFontMetricsTemplate<C, S>* metrics,
                                                                 const C* const* strings, int count, bool interpret,
                                                                 const FontInfoTemplate<C, S>* font,
                                                                 TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign,
                                                                 bool* fallback, double angle, double margin,
                                                                 double* xCorners, double* yCorners) {
    // Both arrays are required. If just one is null, the other is left unwritten, without the -1.0
    // values that mark a failure.
    if (xCorners == nullptr || yCorners == nullptr) return;
    bool localFallback = false;
    cleanOnThrow(*state, [&] {
        state->geometry.getRotatedBox(metrics, strings, lineCount(strings, count), interpret, font, horzAlign,
                                      vertAlign, fallback != nullptr ? fallback : &localFallback, angle, margin,
                                      xCorners, yCorners);
    });
}

template <class C, class S>
int QVTexParserTemplate<C, S>::CreateQVTexPackageForDrawing(const C* const* strings, int count, bool interpret,
                                                            AbstractFontMetricsTemplate<C, S>* metrics,
                                                            const FontInfoTemplate<C, S>* font,
                                                            TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign,
                                                            bool* fallback, double angle, const TexReal_point3* anchor,
                                                            TexPackageTemplate<C, S>** package) {
    // Gives the same -1 as a failed layout, but before the engine is entered, so no list is built
    // that nobody could free.
    if (package == nullptr) return -1;
    bool localFallback = false;
    return cleanOnThrow(*state, [&] {
        return state->geometry.createPackage(strings, lineCount(strings, count), interpret, metrics, font, horzAlign,
                                             vertAlign, fallback != nullptr ? fallback : &localFallback, angle, anchor,
                                             package);
    });
}

template <class C, class S>
int QVTexParserTemplate<C, S>::CreateQVTexPackageAndExtent(const C* const* strings, int count, bool interpret,
                                                           AbstractFontMetricsTemplate<C, S>* metrics,
                                                           const FontInfoTemplate<C, S>* font,
                                                           TexTextHorzAlign horzAlign, TexTextVertAlign vertAlign,
                                                           bool* fallback, double angle, const TexReal_point3* anchor,
                                                           TexPackageTemplate<C, S>** package, TexRect* extent) {
    // Set before the null test on package and before the engine runs, so that the early return
    // below, or an exception thrown before the extent is stored, still leaves the failure values
    // in place.
    if (extent != nullptr) extent->top = extent->left = extent->bottom = extent->right = -1;
    if (package == nullptr) return -1;
    bool localFallback = false;
    return cleanOnThrow(*state, [&] {
        // The same layout call as in CreateQVTexPackageForDrawing, with extent as an additional
        // last argument. A null extent is passed on as it is.
        return state->geometry.createPackage(strings, lineCount(strings, count), interpret, metrics, font, horzAlign,
                                             vertAlign, fallback != nullptr ? fallback : &localFallback, angle, anchor,
                                             package, extent);
    });
}

template <class C, class S>
void QVTexParserTemplate<C, S>::DestroyQVTexPackage(TexPackageTemplate<C, S>* package) {
    // Takes no parser state, so it needs no cleanup wrapper and does not depend on which parser of
    // this character type built the package.
    TexPackageBuilder<C, S>::destroy(package);
}

template <class C, class S>
void QVTexParserTemplate<C, S>::SetHintMultiplier(int multiplier) {
    // Kept in the settings until the next call, not for one label only. With a multiplier of 2,
    // \fontsize{12} asks for 24 points.
    state->settings.hintMultiplier = multiplier;
}

template <class C, class S>
void QVTexParserTemplate<C, S>::SetMeasureWholeWords(bool wholeWords) {
    state->settings.measureWholeWords = wholeWords;
}

template <class C, class S>
void QVTexParserTemplate<C, S>::setStrUtil(TexStrUtilTemplate<C, S>* strUtil) {
    // Only the pointer is swapped: the former object is not freed, and the new one stays the
    // caller's to keep alive.
    state->settings.strUtil = strUtil;
}

template <class C, class S>
void QVTexParserTemplate<C, S>::setWarner(WarnerTemplate<C>* warner) {
    state->settings.warner = warner;
}

// The member definitions live in this source file, so other sources link against these two
// instantiations, which the header declares extern. Using the template with another character type
// would need a further line here.
template class QVTexParserTemplate<char, std::string>;
template class QVTexParserTemplate<char16_t, std::u16string>;

}  // namespace qvtex
