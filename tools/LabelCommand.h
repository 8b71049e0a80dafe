#pragma once
// The qvlabel command: reads its arguments, lays the label out, and either
// prints its extent as JSON or writes the picture.

#include <ostream>
#include <string>
#include <vector>

namespace qvlabel {

// Prefix of every line the tool writes to standard error.
extern const char kWarningPrefix[];
extern const char kErrorPrefix[];

// Exit statuses of the command.
enum ExitStatus { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// Runs the command on the arguments after the program name. The JSON (or
// nothing) goes to out; warnings and errors go to err, one line each,
// starting with "qvlabel: ". Never throws.
int runLabelCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qvlabel
