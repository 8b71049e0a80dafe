#pragma once
// Host service: the TeX engine that typesets a LaTeX document into DVI.
// The renderer builds one engine per render over a source stream and a file
// opener, calls run() once, copies what it needs out of outputs() and destroys
// the engine before the opener and the source.
//
// This machine's engine is pdfTeX in DVI mode, run as a child process in a
// sandbox: no shell escape, no terminal, no network, no other process; it sees
// only the installation's four TeX directories (host/installation.h), its
// program and libraries and its own temporary directory, which is removed
// after the run, and it can write there only its DVI and log, up to the
// output limit; within one wall-clock limit per request and limits on CPU
// time and memory; its clock reads a fixed date, and the installation's
// formats restart TeX's timer when the document arrives. A small pool of processes
// that have already loaded the format, each in a sandbox of its own, serves
// runs when it can; any run it cannot serve runs fresh.

#include <chrono>
#include <cstddef>
#include <ios>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "qvgraphics_export.h"

namespace host {

// The job name of every run and the names of the files it writes.
inline constexpr char kTexJobName[] = "direvivuz";
inline constexpr char kTexDviOutput[] = "direvivuz.dvi";
inline constexpr char kTexLogOutput[] = "direvivuz.log";

// Answers the engine's requests for input files (format, classes, font
// metrics) by bare name. open returns a new stream the caller owns, holding the
// whole file with its read position at the start, or null when the file is not
// found. What an opener serves is taken to depend on its class alone: a format
// got through one opener is kept and serves later runs whose opener is of the
// same class, without asking it again.
class QVGRAPHICS_EXPORT TexFileOpener {
  public:
    virtual ~TexFileOpener();
    virtual std::iostream* open(const std::string& name, std::ios_base::openmode mode) = 0;
    // True when open answers every name with the installation's own file of
    // that name, byte for byte (TexInstallationOpener); false here.
    virtual bool servesInstallationFiles() const { return false; }
};

// An opener that answers every name with the installation's own file of that
// name (from the first of the four TeX directories that holds it), byte for
// byte. The engine reads such files in place where it can, rather than
// through open: a run that needs the format then copies nothing.
class QVGRAPHICS_EXPORT TexInstallationOpener : public TexFileOpener {
  public:
    bool servesInstallationFiles() const final { return true; }
};

// One output file of a run. stream may be null.
struct TexNamedStream {
    std::istream* stream = nullptr;
    std::string name;
};

// Why a run failed, as far as the engine can tell.
enum class TexStop {
    None,         // the run succeeded, or has not run
    Error,        // TeX rejected the document; the message is TeX's error
    TimeLimit,    // it overran the time limit (wall clock or processor time)
    OutputLimit,  // it wrote more than the output limit
    MemoryLimit,  // TeX ran out of one of its capacities, or the process out of memory
    ShellEscape,  // it tried to run a shell command
    FileAccess,   // it asked for a file the tree does not hold, or tried to write one besides its DVI and log
    Startup,      // the engine stopped before it began typesetting (an unusable format, or no memory)
    Source,       // the source is too long or names no format
    Unavailable,  // this build has no TeX engine (built with QVGRAPHICS_WITH_LATEX off)
    Signalled,    // the engine was ended from outside by a signal (not by a limit): nothing of the document's doing
};

struct TexFailure {
    TexStop stop = TexStop::None;
    // TeX's error as it wrote it ("! Undefined control sequence." and the
    // context down to "l.1 ...") when TeX reported one, else what stopped the
    // run; at most about a kilobyte, and never text read from a file outside
    // the installation's TeX directories (the engine cannot read one).
    std::string message;
    // The signal that ended the engine when one did (a crash, such as C stack
    // overflow, or a signal from outside; the limits' own signals aside), else
    // 0. Such an end may not come again: a caller keeping verdicts should not
    // keep it.
    int signal = 0;
};

class QVGRAPHICS_EXPORT TexEngine {
  public:
    // source holds the whole document; interactive is passed as false by the
    // renderer (this engine never reads a terminal, whatever the flag says).
    // Both source and opener must outlive the engine.
    TexEngine(std::istream& source, bool interactive, TexFileOpener& opener);
    ~TexEngine();
    TexEngine(const TexEngine&) = delete;
    TexEngine& operator=(const TexEngine&) = delete;

    // Runs TeX over the source; true when the document was typeset. The first
    // line must begin with "%&" and the name of the format, which is asked of
    // the opener as "<name>.fmt"; TeX typesets the rest of the source. False
    // for a document TeX rejects, one that overruns a limit, tries a shell
    // command or writes any file but its DVI and log, and for a source that
    // names no format. A request takes at most the time limit, whichever
    // processes serve it: a pre-started process that died before it took the
    // document, or was killed from outside before it wrote its log, is
    // replaced; one that crashed on it fails the run. Throws
    // std::runtime_error naming what is missing when the engine program, one
    // of the installation's TeX directories or the format cannot be found,
    // when no process can be started, or when the kernel cannot confine it as
    // the settings require.
    bool run();
    // The files the run wrote (kTexDviOutput, kTexLogOutput), sorted by
    // name; owned by the engine and valid until it is destroyed or run again.
    // A failed run may list its log.
    const std::vector<TexNamedStream*>& outputs() const;
    // Why the last run() returned false; stop is None after a success.
    const TexFailure& failure() const;
    // Ends the runs that follow at deadline when it comes before their own
    // time limit (one deadline shared by many engines); such a run stops
    // with TexStop::TimeLimit like one that overran the limit.
    void setDeadline(std::chrono::steady_clock::time_point deadline);
    // Says that the document's text after its format line ("%&latex")
    // begins with head, the part every document of its kind shares (for
    // LaTeX, the class and preamble up to \begin{document}). The engine then
    // runs the rest on a format with head already read: dumped from the
    // named format, the second time head is seen (the first with
    // TexEngineSettings::poolFromFirstRun), in a run confined as every
    // run is (head is untrusted text like the document), and kept in the
    // scratch directory beside the other kept formats, at most 8 of them,
    // the least recently used removed; pre-started processes wait with the
    // format of the head used last. A document that does not begin with
    // head, or whose head does not dump, runs whole on the named format, so
    // its outcome (TeX's own error for a head TeX rejects) is the one it gets
    // there; a head whose dump failed on its own account is not dumped again
    // (up to 64 such heads are remembered). Empty (the default): no head.
    void setHead(std::string head);
    // False: the runs that follow neither start the pool nor count as a
    // reason to, though they still take a waiting process when it has one.
    // For a caller that sends all it has at once (a batch), which would
    // leave processes started for it waiting unused until the exit. True
    // (the default): a run may start it, as setTexEngineSettings says.
    void setStartsPool(bool starts);
    // True when a pre-started process did the last run.
    bool servedByPool() const;
    // True when the last run ran on the format of its head (setHead).
    bool servedByHeadFormat() const;
    // Number of run() calls in this process so far, whatever their outcome.
    static unsigned long runCount();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What run() throws where the kernel gives the engine no view of its own and
// TexEngineSettings::requireIsolation is on, so that a program can name its
// own way of switching it off.
inline constexpr char kTexNoIsolationMessage[] =
    "TeX engine not run: this kernel gives it no view of its own (no unprivileged user and mount namespaces), so a "
    "document could learn which files exist, their sizes and times, and fill the scratch disk; set "
    "requireIsolation to false to run it with file rules and system-call filter only";

// Settings of this machine's engine, shared by every run in the process.
struct TexEngineSettings {
    // The engine program; empty means the pdfTeX the build was made with.
    std::string program;
    // A run that takes longer is killed with its process group and fails.
    std::chrono::milliseconds timeLimit{10000};
    // How long a render waits for the renders ahead of it (renders run one at
    // a time, in the order they asked); past it the render fails at once
    // without running. 0 means three times timeLimit.
    std::chrono::milliseconds waitLimit{0};
    // Bytes a run may write, per file and for all its outputs together; with
    // a view of its own (requireIsolation) a write past it fails at once.
    std::size_t outputLimit = std::size_t{16} << 20;
    // Address space of the engine process.
    std::size_t memoryLimit = std::size_t{1} << 30;
    // Processes kept started and waiting for a document while requests come
    // apart; 0 turns the pool off. When misses come faster than the pool
    // refills, it keeps more (twice as many at each shortfall) and starts
    // them in parallel, never more waiting or starting at once than the cores
    // this thread may use or poolMemoryBudget holds (so poolSize itself is
    // cut to those), and falls back to poolSize after a few seconds without
    // a miss.
    int poolSize = 2;
    // Memory the engine's processes may take together, in bytes: the pool
    // starts one only while its waiting, starting and typesetting processes
    // and the finished ones not yet reaped fit (a run that finds none waiting
    // then runs fresh). Each is counted as 48 MiB (one waiting on the
    // default format was measured at some 40 MB resident), or as the largest
    // resident size seen of one that waited for its document when a larger
    // format makes that more; at least one always fits. The default suits a
    // desktop: ten processes. Under 48 MiB is refused.
    std::size_t poolMemoryBudget = std::size_t{480} << 20;
    // Start the pool at the first run, and dump a head's format
    // (TexEngine::setHead) at the head's first use; by default both wait for
    // the second, so that a process that typesets one formula starts one
    // engine and dumps nothing.
    bool poolFromFirstRun = false;
    // Where the runs' private directories are made.
    std::string scratchDirectory = "/tmp";
    // Run only where the kernel can confine the engine's file access: without
    // it, pdfTeX's own file primitives (\pdffiledump and the like) read any
    // file the application can, whatever the engine's configuration says.
    bool requireFileRules = true;
    // Run only where the kernel gives the engine a view of its own (an
    // unprivileged user and mount namespace): without it a document can learn
    // whether any path exists and its size and time (\pdffilesize,
    // \IfFileExists and the like), and can create files in its directory
    // until the run ends, when the output limit is checked.
    bool requireIsolation = true;
};

// What this kernel lets the engine confine its runs with, as run() finds
// it: a view of its own (what requireIsolation asks for) and file rules
// (what requireFileRules asks for); the system-call filter is always there.
// The first call asks the kernel through a short-lived child process (under
// the settings' scratch directory) and the answer is kept; a build without
// TeX has neither.
struct TexConfinement {
    bool isolation = false;
    bool fileRules = false;
};
QVGRAPHICS_EXPORT TexConfinement texEngineConfinement();
// One line naming what confines the runs, and what is missing and why it
// matters, for a tool or a test to print.
QVGRAPHICS_EXPORT std::string describeTexConfinement(const TexConfinement& confinement);

// The current settings.
QVGRAPHICS_EXPORT TexEngineSettings texEngineSettings();
// The wait limit settings give a render, the default resolved: by default a
// render waits as long as three runs may take, the one under way and a couple
// ahead of it.
inline std::chrono::milliseconds texRenderWaitLimit(const TexEngineSettings& settings) {
    return settings.waitLimit.count() > 0 ? settings.waitLimit : 3 * settings.timeLimit;
}
// The most engine runs worth having under way at once: the cores the
// calling thread may use, and the pool's memory budget at what one engine
// process is counted as; at least 1. Cheap (one system call).
QVGRAPHICS_EXPORT int texRunsAtOnce(const TexEngineSettings& settings);
// Replaces the settings for the runs that start afterwards and ends the
// pool's waiting processes. Throws std::invalid_argument for a time or output
// limit that is not positive, a negative wait limit, a memory limit under 64 MiB, a pool size
// outside 0 to 16 or a pool memory budget under 48 MiB.
QVGRAPHICS_EXPORT void setTexEngineSettings(const TexEngineSettings& settings);
// Ends the pool's waiting processes and removes their directories and the
// copies of formats the engine keeps between runs; the next run asks its
// opener again and starts the pool anew. Also done when the library is
// unloaded or the process exits.
QVGRAPHICS_EXPORT void shutdownTexEngine();

}  // namespace host
