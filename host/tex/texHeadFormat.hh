#pragma once
// Head formats: a format with the head every document of a kind shares (for
// LaTeX, the class and preamble up to \begin{document}) already read, so
// that a run of such a document does only the work of its rest. The engine
// dumps one itself, in a run confined as every other: the head is untrusted
// text like a document, and the run may write only the format and its log,
// in its job directory, up to kTexFormatOutputLimit.

#include <chrono>
#include <string>

#include "host/tex/texFormatStore.hh"
#include "host/tex/texRun.hh"
#include "host/tex/texSandbox.hh"
#include "host/texEngine.h"

namespace host {

// What a dump run reads: head, then \dump. Its format is the state a
// document's run on base's format has when it has read head.
std::string texHeadDumpText(const std::string& head);

// Dumps the format of head on base's format in a run of its own, by
// deadline, under settings' limits but the output limit of a format. The
// result has the format's bytes as kTexFormatOutput when it succeeded, and
// it succeeded only when the run did and wrote a format; otherwise its
// failure says why (TeX's own error for a head TeX rejects). Throws as a run
// does when no process can be started.
TexRunResult dumpTexHeadFormat(const TexSite& site, const TexFormatKey& base, const std::string& head,
                               TexFileOpener& opener, const TexEngineSettings& settings,
                               std::chrono::steady_clock::time_point deadline);

// The format's bytes in a dump's result; null when it has none.
const std::string* texDumpedFormat(const TexRunResult& result);

}  // namespace host
