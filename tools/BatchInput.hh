#pragma once
// The lines of a batch: read one at a time in bounded memory, and turned into
// the arguments of one label.
//
// A batch holds one label per line, in either of two forms, mixed freely:
// - words, as on the command line after the program name: options, then the
//   label's lines ("-o a.png --size 14 'x^2' 'second line'"). Words are
//   separated by blanks; '...' or "..." holds blanks and the other quote;
//   a backslash is an ordinary character, so LaTeX reads as written.
// - a JSON object whose keys are the long options without the dashes and
//   whose "lines" is a string or an array of strings:
//   {"output": "a.png", "size": 14, "latex": true, "lines": ["$x^2$"]}.
//   true turns a flag on, false gives its "no-" form; an array repeats an
//   option.
// Blank lines and lines starting with '#' are skipped.

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace qvlabel {

// The longest batch line read, in bytes; the rest of a longer one is skipped.
constexpr size_t kMaxBatchLineBytes = 64 * 1024;

struct BatchLine {
    size_t number = 0;  // 1 for the first line of the input
    std::string text;   // without the line end; cut at kMaxBatchLineBytes
    bool tooLong = false;
};

// Reads one line of in into text, without its line end (LF or CR LF), and at
// most kMaxBatchLineBytes of it: tooLong tells that the rest was skipped.
// False at the end of the input.
bool readBoundedLine(std::istream& in, std::string& text, bool& tooLong);

class BatchReader {
  public:
    // in must outlive the reader.
    explicit BatchReader(std::istream& in);
    // The next line that holds a label; false at the end of the input. Reads
    // at most kMaxBatchLineBytes into memory however long the line.
    bool next(BatchLine& line);

  private:
    std::istream& in_;
    size_t number_ = 0;
};

// The arguments a batch line stands for. False with a reason for a line that
// is too long, not UTF-8, holds a control character, has an unclosed quote
// or is not a JSON object of the form above
// (invalid JSON is reported with the column where reading stopped).
bool batchLineArguments(const BatchLine& line, std::vector<std::string>& args, std::string& error);

// True for well-formed UTF-8 without control characters (C0, DEL or C1)
// other than the tab:
// what a label's text and options may hold, on the command line as in a
// batch. False with the reason otherwise.
bool plainText(const std::string& text, std::string& error);

// Splits words as described above; false with a reason for an unclosed quote.
bool splitWords(const std::string& text, std::vector<std::string>& words, std::string& error);

}  // namespace qvlabel
