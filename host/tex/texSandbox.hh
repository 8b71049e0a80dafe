#pragma once
// The private directory of one engine process and the view of the machine it
// is given. The process starts in the directory's "in" part, which holds its
// configuration, its format, links to the installation's four TeX directories
// and the name under which it reads its document; it may write
// only in the "job" part. Where the kernel gives it a mount namespace, the
// process sees nothing but these, its program and the program's libraries
// (all read-only), and its job part is a small tmpfs that takes the DVI and
// the log and nothing else. The kernel's file rules (where the kernel has
// them) also make everything else unreadable. The directory is removed with
// the object.

#include <array>
#include <cstddef>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "host/installation.h"
#include "host/tex/texProcess.hh"
#include "host/tex/texProgramFiles.hh"
#include "host/texEngine.h"

namespace host {

// The machine's side of a run: the engine program and the installation's TeX
// directories, as absolute native paths (each directory ending with "/").
struct TexSite {
    std::string program;
    std::vector<TexProgramFile> programFiles;  // what starting it opens (texProgramFiles)
    std::array<std::string, kTexDirectoryCount> texDirs;
    bool isolate = false;  // the kernel gives the engine namespaces of its own (texCanIsolate)
};

// Resolves the program (the settings' or the build's), the files starting it
// opens and the four TeX directories of root; isolate is left false. Throws std::runtime_error naming the program or
// the first directory that does not exist. Answers from memory, at a stat
// of each, while the program and the directories (of an absolute root) are
// the files they were.
TexSite findTexSite(const std::string& program, const std::u16string& root);

// Said after the cause of a write that failed for want of room (ENOSPC,
// EDQUOT) in the scratch directory.
inline constexpr char kTexFullScratchAdvice[] =
    "; free space there, or point TexEngineSettings::scratchDirectory at a disk with room";

// The private directories of this machine's engine: a run's sandbox, or the
// store of kept formats.
enum class TexDirKind { Run, Format };

// Makes a new directory (mode 0700) in scratch, named for kind and this
// process. The first call for a scratch directory also removes what
// processes that have ended without cleaning up (a crash, a kill) left there.
// Throws std::runtime_error when it cannot make the directory.
std::string makeTexPrivateDir(const std::string& scratch, TexDirKind kind);

// Writes bytes (from the read position to the end) to a new file at path,
// readable by its owner only and dated kTexFixedTime, so that a run given it
// learns nothing of when it was made; false on failure, with errno set.
bool writeTexFile(const std::string& path, std::istream& bytes);

// What a sandbox's process does: typeset a document on a format, or read a
// document's head on a format (in TeX's initial mode) and dump the state
// that leaves as a format of its own.
enum class TexSandboxKind { Typeset, Dump };

// The name a dump run's format is handed back under, beside kTexLogOutput.
inline constexpr char kTexFormatOutput[] = "direvivuz.fmt";
// The output limit of a dump run: a format with every package of the tree
// loaded is some 7 MB as the engine writes it (compressed).
inline constexpr std::size_t kTexFormatOutputLimit = std::size_t{64} << 20;

// The files a run left in its job directory.
struct TexOutputFiles {
    std::vector<std::pair<std::string, std::string>> files;  // name and bytes, sorted by name
    bool onlyJobFiles = true;                                // nothing but the job's DVI and log was written
    bool withinLimit = true;  // all of them together fit the output limit (else none is kept)
};

class TexSandbox {
  public:
    // Makes the directory under scratch and writes the configuration for
    // site and format (the format a Dump sandbox starts from). Throws
    // std::runtime_error when it cannot.
    TexSandbox(const std::string& scratch, const TexSite& site, const std::string& format,
               TexSandboxKind kind = TexSandboxKind::Typeset);
    ~TexSandbox();
    TexSandbox(const TexSandbox&) = delete;
    TexSandbox& operator=(const TexSandbox&) = delete;

    // Puts the format file in place: a copy of bytes; for a file of the
    // site's TeX directories a symbolic link to it through the directory's
    // link (never a copy); for another existing file a hard link (or, across
    // file systems, a copy). Throw std::runtime_error naming the cause on an
    // I/O failure.
    void stageFormat(std::istream& bytes);
    void stageFormat(const std::string& existingFile);
    std::string formatFile() const;

    const std::string& root() const { return root_; }
    // How the process is started in this sandbox with settings' limits; the
    // launch carries a fresh kernel rule set when the kernel has them, and
    // the steps that build the process's view of the machine when the site
    // can isolate it.
    TexLaunch launch(const TexSite& site, const TexEngineSettings& settings) const;
    // Reads back what the job directory holds (the DVI, or for a Dump
    // sandbox the format, and the log), keeping at most limit bytes;
    // viewDir is the process's job directory when it had a view (see
    // TexProcess::viewDir), else -1.
    TexOutputFiles collect(std::size_t limit, int viewDir) const;
    // Forgets the directory without removing it (see TexProcess::abandon).
    void abandon() { root_.clear(); }

  private:
    std::array<std::string, kTexDirectoryCount> texDirs_;
    std::string root_;
    std::string in_;
    std::string job_;
    std::string view_;
    std::string format_;
    TexSandboxKind kind_;
    bool hugePageFiles_ = false;  // in_ holds the huge page settings files the view shows
};

}  // namespace host
