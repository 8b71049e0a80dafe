// qvlabel: renders a plot label in the label markup, or a LaTeX formula, to a
// PNG or SVG picture, or reports where it lies.

#include <iostream>
#include <string>
#include <vector>

#include "tools/LabelCommand.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return qvlabel::runLabelCommand(args, std::cout, std::cerr);
}
