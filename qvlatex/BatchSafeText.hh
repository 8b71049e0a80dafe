#pragma once
// Which labels may share one engine run with others. A label joins a batch
// run only when its text, read as TeX reads it under the formula document's
// category codes, holds nothing but characters and commands that act inside
// the current group and read no state of the run: no assignment beyond the
// group, no counter, register, file, page or output, no definition and no
// change of category codes. As none of those tokens can change how TeX reads
// what follows, the reading here is TeX's, and no spelling gets around it.
// Everything else runs in an engine of its own.

#include <string>

namespace qvlatex {

// True when line (one line of a label, display math already turned into
// in-line math) is made only of such tokens: printable characters other than
// '%', '#' and a lone '\' at the end, no "^^", braces balanced and never
// closing more than they opened, allow-listed control sequences, and
// \begin/\end only around allow-listed unnumbered environments, properly
// nested.
bool isBatchSafeLine(const std::string& line);

}  // namespace qvlatex
