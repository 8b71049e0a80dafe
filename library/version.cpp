/*
 * Answers version queries from macros fixed when this library was compiled.
 */
#include "qvgraphics_version.h"

namespace qvgraphics {

Version libraryVersion() { return {QVGRAPHICS_VERSION_MAJOR, QVGRAPHICS_VERSION_MINOR, QVGRAPHICS_VERSION_PATCH}; }

const char* libraryVersionString() { return QVGRAPHICS_VERSION_STRING; }

}  // namespace qvgraphics
