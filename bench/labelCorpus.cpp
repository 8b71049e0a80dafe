/*
 * Parses the tab-separated corpus into label classes on the first call of labelCorpus(), which
 * then keeps returning the same vector. Rows first become owned strings grouped by class; a second
 * pass fills the pointer arrays that refer to them.
 */
#include "labelCorpus.hh"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace bench {
namespace {

std::string corpusPath() {
    if (const char* path = std::getenv("QVGRAPHICS_BENCH_LABELS")) return path;
    return std::string(QVGRAPHICS_BENCH_DATA) + "/labels.tsv";
}

std::vector<LabelClass> loadCorpus() {
    std::ifstream in(corpusPath());
    if (!in) throw std::runtime_error("cannot read the label corpus " + corpusPath());
    std::vector<LabelClass> classes;
    std::string row;
    while (std::getline(in, row)) {
        if (row.empty() || row[0] == '#') continue;
        std::vector<std::string> fields;
        for (size_t start = 0;;) {
            const size_t tab = row.find('\t', start);
            // In the last field tab is npos, and the huge count makes substr stop at the row's
            // end: "a\tb" gives "a", then "b" from start 2.
            fields.push_back(row.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (fields.size() < 2) continue;
        LabelClass* cls = nullptr;
        for (LabelClass& c : classes)
            if (c.name == fields[0]) cls = &c;
        if (cls == nullptr) {
            classes.push_back(LabelClass{fields[0], {}, 0});
            // Valid only until the next push_back on classes, so each row looks its class up
            // again.
            cls = &classes.back();
        }
        CorpusLabel label;
        label.lines.assign(fields.begin() + 1, fields.end());
        for (const std::string& line : label.lines) {
            label.wideLines.emplace_back(line.begin(), line.end());
            cls->chars += int64_t(line.size());
        }
        cls->labels.push_back(std::move(label));
    }
    // Pointer arrays last: the strings no longer move.
    for (LabelClass& c : classes)
        for (CorpusLabel& label : c.labels) {
            for (const std::string& line : label.lines) label.narrow.push_back(line.c_str());
            for (const std::u16string& line : label.wideLines) label.wide.push_back(line.c_str());
        }
    // Moving the vector leaves its elements in place, so the stored pointers stay valid; a copy's
    // would still point into the original.
    return classes;
}

}  // namespace

const std::vector<LabelClass>& labelCorpus() {
    static const std::vector<LabelClass> classes = loadCorpus();
    return classes;
}

}  // namespace bench
