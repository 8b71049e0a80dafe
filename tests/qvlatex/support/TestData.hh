#pragma once
// The real DVI samples in tests/data, made by tests/data/make-dvi-samples.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "qvlatex/DVI.h"

namespace qvlatex::test {

inline std::string dataPath(const std::string& file) { return std::string(QVLATEX_TEST_DATA) + "/" + file; }

inline std::string readDataFile(const std::string& file) {
    std::ifstream in(dataPath(file), std::ios::binary);
    if (!in) throw std::runtime_error("missing test data file " + dataPath(file));
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::unique_ptr<DVI> loadDvi(const std::string& file) {
    std::string bytes = readDataFile(file);
    return std::make_unique<DVI>(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
}

// One line of a boxes file: the box TeX reported, in scaled points.
struct SampleBox {
    std::string name;
    int32_t width, height, depth;
};

inline std::vector<SampleBox> sampleBoxes(const std::string& file = "boxes.txt") {
    std::istringstream lines(readDataFile(file));
    std::vector<SampleBox> boxes;
    SampleBox box;
    while (lines >> box.name >> box.width >> box.height >> box.depth) boxes.push_back(box);
    return boxes;
}

}  // namespace qvlatex::test
