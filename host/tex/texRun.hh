#pragma once
// One run of the engine process in its sandbox, fresh or pre-started: hand
// over the document, wait within the time limit, read back the outputs and
// judge the outcome.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "host/tex/texProcess.hh"
#include "host/tex/texSandbox.hh"
#include "host/texEngine.h"

namespace host {

struct TexRunResult {
    bool succeeded = false;
    // The document had no part in the failure: the process died without
    // taking a byte of it (while it waited), or was killed from outside before
    // it had written anything of its log (it may have taken the document from
    // the pipe as it died). A pre-started process that ends so may be
    // replaced by another.
    bool documentUnread = false;
    std::vector<std::pair<std::string, std::string>> files;  // name and bytes
    TexFailure failure;                                      // stop is None when succeeded
};

// Judges a run that failed from how the process ended, what it left in the
// job directory, its log and what it wrote to its standard error (of which
// at most one line, a refused open's, is quoted, cut at 1 KiB).
TexFailure texFailureOf(const TexOutcome& outcome, const TexOutputFiles& outputs, const std::string& log,
                        const std::string& errorOutput, const TexEngineSettings& settings);

// Hands text to the process and judges the run; deadline is the request's,
// whichever process serves it.
TexRunResult finishTexRun(TexSandbox& sandbox, TexProcess& process, const std::string& text,
                          const TexEngineSettings& settings, std::chrono::steady_clock::time_point deadline);

}  // namespace host
