#pragma once
// One run of the engine process in its sandbox, fresh or pre-started: hand
// over the document, wait within the time limit, read back the outputs and
// judge the outcome.

#include <string>
#include <utility>
#include <vector>

#include "host/tex/texProcess.hh"
#include "host/tex/texSandbox.hh"
#include "host/texEngine.h"

namespace host {

struct TexRunResult {
    bool succeeded = false;
    // The process ended in a way that says nothing about the document (killed
    // from outside, or reaped by someone else): a pre-started process that
    // ends so is replaced by a fresh run.
    bool processLost = false;
    std::vector<std::pair<std::string, std::string>> files;  // name and bytes
    TexFailure failure;                                      // stop is None when succeeded
};

TexRunResult finishTexRun(TexSandbox& sandbox, TexProcess& process, const std::string& text,
                          const TexEngineSettings& settings);

}  // namespace host
