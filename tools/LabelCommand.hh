#pragma once
// The qvlabel command: reads its arguments, then draws one label, or every
// label of a batch on all cores, to pictures or as extent JSON.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace qvlabel {

// Exit statuses of the command.
enum ExitStatus { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// The version --version prints.
extern const char kVersion[];

// Prefix of every line the tool writes to standard error.
extern const char kWarningPrefix[];
extern const char kErrorPrefix[];
// The reason given for an exception that is no std::exception.
extern const char kUnexpectedFailure[];

// The command's standard streams; progress asks for a progress bar on err
// during a batch (when err is a terminal).
struct CommandStreams {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool progress = false;
};

// Runs the command on the arguments after the program name. JSON, pictures
// for "-o -" and the help go to out; warnings, errors and a batch's summary
// go to err, one line each, starting with "qvlabel: ". Returns an ExitStatus;
// never throws.
int runLabelCommand(const std::vector<std::string>& args, const CommandStreams& streams);

}  // namespace qvlabel
