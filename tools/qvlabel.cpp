// qvlabel: renders plot labels in the label markup, or LaTeX formulas, to
// pictures, or reports where they lie; one label or a batch of them.

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/LabelCommand.hh"
#include "tools/StopSignals.hh"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    qvlabel::installStopSignals(true);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return qvlabel::runLabelCommand(args, {std::cin, std::cout, std::cerr, isatty(STDERR_FILENO) == 1});
}
