// Batch input as qvlabel reads it: the bytes are split into lines, each line
// is turned into arguments (words or a JSON object) and parsed as a batch
// line's options over the defaults. Nothing is drawn.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tools/BatchInput.hh"
#include "tools/LabelOptions.hh"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    qvlabel::BatchReader reader(in);
    qvlabel::BatchLine line;
    std::vector<std::string> args;
    std::string error;
    while (reader.next(line)) {
        qvlabel::LabelOptions options;
        if (qvlabel::batchLineArguments(line, args, error))
            qvlabel::parseArguments(args, options, error, qvlabel::ArgumentSource::BatchLine);
    }
    return 0;
}
