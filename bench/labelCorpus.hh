#pragma once
// The label corpus of bench/data/labels.tsv (or the file named by
// QVGRAPHICS_BENCH_LABELS): one label per row, its class first, then its
// lines, separated by tabs; '#' starts a comment row. The corpus is ASCII, so
// the wide lines are the same characters as UTF-16 units.

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct CorpusLabel {
    std::vector<std::string> lines;
    std::vector<std::u16string> wideLines;
    std::vector<const char*> narrow;
    std::vector<const char16_t*> wide;
};

struct LabelClass {
    std::string name;
    std::vector<CorpusLabel> labels;
    int64_t chars = 0;
};

// The classes in the order of their first row, read once. Throws
// std::runtime_error when the file cannot be read.
const std::vector<LabelClass>& labelCorpus();

}  // namespace bench
