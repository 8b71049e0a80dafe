// Prints qvlabel's manual page (scripts/update-manual-page).
#include <cstdio>

#include "tools/LabelManual.hh"

int main() {
    std::fputs(qvlabel::manualPage().c_str(), stdout);
    return 0;
}
