// Prints the README's markup reference (scripts/update-markup-reference).
#include <cstdio>

#include "qvtex/reference/MarkupReference.hh"

int main() {
    std::fputs(qvtex::markupReference().c_str(), stdout);
    return 0;
}
