// Splitting arbitrary bytes into per-label DVI files: every file made is a
// well-formed DVI with the input's preamble that the DVI interpreter reads,
// whose canonical form is itself, and nothing is read beyond the input.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzTexCallers.hh"
#include "qvlatex/DVI.h"
#include "qvlatex/DVIFormat.hh"
#include "qvlatex/DVIPages.hh"
#include "qvlatex/DVIParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that a read past the end is one past the allocation.
    const std::vector<unsigned char> input(data, data + size);
    for (const auto& [label, dvi] : qvlatex::splitDVIByCount1(input.data(), input.size())) {
        fuzz::check(label != 0, "pages of no label given a file");
        fuzz::check(dvi.size() >= qvlatex::dvi::pre::kFixedLength && dvi.size() % 4 == 0 &&
                        dvi.back() == qvlatex::dvi::kTrailerByte,
                    "not a whole DVI file");
        fuzz::check(dvi[0] == input[0] && dvi[1] == input[1], "preamble not the input's");
        fuzz::check(qvlatex::isWellFormedDVI(dvi.data(), dvi.size()), "a file made is not well formed");
        fuzz::check(qvlatex::canonicalDVI(dvi.data(), dvi.size()) == dvi, "a file made is not in canonical form");
        std::vector<unsigned char> copy = dvi;
        const qvlatex::DVI file(copy.data(), copy.size());
        qvlatex::NullDVICallbacks sink;
        qvlatex::DVIParser(sink).process(file);
    }
    const std::vector<unsigned char> whole = qvlatex::canonicalDVI(input.data(), input.size());
    fuzz::check(whole.empty() == !qvlatex::isWellFormedDVI(input.data(), input.size()), "canonical form of a bad file");
    return 0;
}
