#include "host/tex/texSandbox.hh"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "host/tex/texCapacity.hh"
#include "host/tex/texLandlock.hh"
#include "host/tex/texProgramFiles.hh"

namespace host {

namespace fs = std::filesystem;

namespace {

// Names of the private directories: prefix, owner process, random part.
constexpr const char* kRunDirPrefix = "qvtexrun-";
constexpr const char* kFormatDirPrefix = "qvtexfmt-";

// The document pipe as the child sees it (see texProcess.cpp).
constexpr const char* kDocumentPath = "/proc/self/fd/3";
constexpr const char* kOwnDescriptors = "/proc/self/fd";
constexpr const char* kDirLinkPrefix = "dir";
// The engine's own directory and its job directory as it names them, from
// the directory it starts in.
constexpr const char* kOwnDir = "./";
constexpr const char* kJobDirFromIn = "../job";
// The job's name on disk, and so its DVI's and log's: the engine's file rules
// (openout_any = p) refuse \openout of any name whose last part starts with a
// dot, so TeX cannot open its own outputs for writing by any spelling and
// the DVI read back is the one TeX shipped. The outputs keep their names
// (kTexDviOutput, kTexLogOutput) for the caller.
constexpr const char* kOnDiskJobName = ".direvivuz";
const std::string kOnDiskDvi = std::string(kOnDiskJobName) + ".dvi";
const std::string kOnDiskLog = std::string(kOnDiskJobName) + ".log";
const std::string kOnDiskFormat = std::string(kOnDiskJobName) + ".fmt";
// Lets the C library back large allocations with transparent huge pages.
constexpr const char* kHugePageTunable = "GLIBC_TUNABLES=glibc.malloc.hugetlb=1";
// The loader binds every function the engine calls when it starts, rather
// than each at its first call: a pre-started process does it before its
// document comes, where the first calls of the typesetting and the exit
// would do it while the request waits.
constexpr const char* kBindAtStart = "LD_BIND_NOW=1";
// The C library asks for huge pages only when the kernel's settings files say
// it may and how large they are. In the view they are copies made for the
// run: the mode is always "on request" (asking changes nothing on a machine
// that gives none), and the size is the machine's, fixed by its processor.
constexpr const char* kHugePageDir = "/sys/kernel/mm/transparent_hugepage";
constexpr const char* kHugePageModeFile = "enabled";
constexpr const char* kHugePageModeText = "always [madvise] never\n";
constexpr const char* kHugePageSizeFile = "hpage_pmd_size";
constexpr std::size_t kHugePageSizeTextMax = 32;

// Every run's clock reads the fixed time, so that no date or time of day
// reaches a document and the DVI preamble is the same for every run of it.
constexpr const char* kSourceDateVariable = "SOURCE_DATE_EPOCH=";
constexpr const char* kLibraryPathVariable = "LD_LIBRARY_PATH=";
constexpr const char* kForceSourceDate = "FORCE_SOURCE_DATE=1";

// The view of the machine in the engine's own mount namespace: a small
// tmpfs for a root that holds only mount points, made read-only once built.
constexpr const char* kViewDirName = "view";
constexpr const char* kViewRootOptions = "size=256k,nr_inodes=512,mode=0755";
// The job directory is a tmpfs of its own holding the DVI and the log, made
// empty before the program runs: its three inodes (with its root) are then
// all taken, so creating any other file fails at once, and its size stops
// any write past the output limit (with three pages of slack, so that a run
// that filled it is always over the limit when collected).
constexpr int kJobInodes = 3;
constexpr std::size_t kJobSlackPages = 3;

// Where the engine looks up the files of each kind: all of them in the four
// TeX directories only, so nothing of a system TeX tree is ever consulted.
constexpr const char* kSearchVariables[] = {
    "TEXINPUTS", "TFMFONTS",      "VFFONTS",  "OFMFONTS",   "OVFFONTS",    "T1FONTS",      "AFMFONTS",
    "TTFONTS",   "OPENTYPEFONTS", "T42FONTS", "ENCFONTS",   "TEXFONTMAPS", "TEXPSHEADERS", "PSHEADERS",
    "TEXPICTS",  "PKFONTS",       "GFFONTS",  "GLYPHFONTS", "TEXFONTS",    "MISCFONTS",    "CMAPFONTS",
    "SFDFONTS",  "LIGFONTS",      "MFINPUTS", "MPINPUTS",   "TEXCONFIG",   "PDFTEXCONFIG", "KPSEWHICHINPUTS",
};
// Configuration and formats come from the sandbox's own directory.
constexpr const char* kOwnVariables[] = {"TEXMFCNF", "TEXFORMATS", "TEXPOOL", "WEB2C", "TEXMFDBS", "TEXMFINI"};
// No shell escape, no file names outside the working and output directories,
// no generation of missing files, no reading of the first line for options.
constexpr const char* kPolicy =
    "shell_escape = f\n"
    "openin_any = p\n"
    "openout_any = p\n"
    "parse_first_line = f\n"
    "MKTEXTEX = 0\nMKTEXTFM = 0\nMKTEXPK = 0\nMKTEXMF = 0\nMKTEXFMT = 0\nMKOCP = 0\nMKOFM = 0\n";

// The engine's path syntax gives these characters meanings; a scratch
// directory holding one cannot be named to it.
bool isSearchPathSafe(const std::string& path) {
    return path.find_first_of(":;$!{}~,%'\"\\\n\r\t ") == std::string::npos;
}

void fail(const std::string& what, const std::string& path) {
    const int cause = errno;
    throw std::runtime_error("TeX sandbox: cannot " + what + " " + path + ": " + std::strerror(cause) +
                             (cause == ENOSPC || cause == EDQUOT ? kTexFullScratchAdvice : ""));
}

void writeFile(const std::string& path, const std::string& text) {
    std::istringstream bytes(text);
    if (!writeTexFile(path, bytes)) fail("write", path);
}

// The machine's huge page size as its settings file says it (digits and a
// newline), empty when it has none or says something else.
std::string hugePageSizeText() {
    std::ifstream in(std::string(kHugePageDir) + "/" + kHugePageSizeFile);
    std::string text(kHugePageSizeTextMax, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    const bool digits = text.size() > 1 && text.size() < kHugePageSizeTextMax && text.back() == '\n' &&
                        text.find_first_not_of("0123456789") == text.size() - 1;
    return digits ? text : std::string();
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Removes the private directories in scratch whose owner process has ended.
void sweepStaleDirs(const std::string& scratch) {
    std::error_code error;
    for (fs::directory_iterator it(scratch, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::size_t digits = 0;
        for (const char* prefix : {kRunDirPrefix, kFormatDirPrefix}) {
            if (name.rfind(prefix, 0) == 0) digits = std::strlen(prefix);
        }
        if (digits == 0) continue;
        char* after = nullptr;
        const long owner = std::strtol(name.c_str() + digits, &after, 10);
        if (owner <= 0 || after == nullptr || *after != '-' || owner == static_cast<long>(::getpid())) continue;
        if (::kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

}  // namespace

std::string makeTexPrivateDir(const std::string& scratch, TexDirKind kind) {
    const std::string base = withoutTrailingSlash(scratch);
    {
        static std::mutex mutex;
        static std::set<std::string> swept;
        const std::lock_guard<std::mutex> lock(mutex);
        if (swept.insert(base).second) sweepStaleDirs(base);
    }
    std::string pattern = base + "/" + (kind == TexDirKind::Run ? kRunDirPrefix : kFormatDirPrefix) +
                          std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("make a directory in", scratch);
    return pattern;
}

namespace {

// What a stat says of a file that changes when it is replaced, moved,
// rewritten or its mode changed.
using FileIdentity = std::array<std::int64_t, 7>;

bool identityOf(const std::string& path, FileIdentity& identity) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    identity = {static_cast<std::int64_t>(info.st_dev),
                static_cast<std::int64_t>(info.st_ino),
                static_cast<std::int64_t>(info.st_mode),
                static_cast<std::int64_t>(info.st_size),
                static_cast<std::int64_t>(info.st_mtim.tv_sec),
                static_cast<std::int64_t>(info.st_mtim.tv_nsec),
                static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
    return true;
}

TexSite resolveTexSite(const std::string& configured, const std::u16string& root) {
    TexSite site;
    std::error_code error;
    const fs::path resolved = fs::canonical(configured, error);
    if (error || !fs::is_regular_file(resolved, error) || ::access(resolved.c_str(), X_OK) != 0)
        throw std::runtime_error("TeX engine program not found: " + configured);
    site.program = resolved.string();
    const auto dirs = texSearchDirs(root);
    for (int i = 0; i < kTexDirectoryCount; ++i) {
        fs::path native = toNativePath(dirs[i]);
        if (!native.empty()) native = fs::absolute(native, error).lexically_normal();
        if (native.empty() || error || !fs::is_directory(native, error))
            throw std::runtime_error("TeX installation directory not found: " + toNativePath(dirs[i]).string());
        site.texDirs[i] = withoutTrailingSlash(native.string()) + "/";
    }
    return site;
}

// The program and directories a site was resolved from, as they were.
struct SiteMemo {
    std::string configured;
    std::u16string root;
    TexSite site;
    FileIdentity program{};
    std::array<FileIdentity, kTexDirectoryCount> dirs{};
};

bool stillNamesTheSame(const SiteMemo& memo) {
    FileIdentity now;
    if (!identityOf(memo.configured, now) || now != memo.program) return false;
    for (int i = 0; i < kTexDirectoryCount; ++i)
        if (!identityOf(memo.site.texDirs[i], now) || now != memo.dirs[i]) return false;
    return true;
}

}  // namespace

TexSite findTexSite(const std::string& program, const std::u16string& root) {
    const std::string configured = program.empty() ? std::string(QVGRAPHICS_TEX_ENGINE_PROGRAM) : program;
    // Every run asks: the resolved paths are kept while the program and the
    // directories are the same files (a stat each, where resolving walks
    // every link of every path). A relative root depends on the working
    // directory and is resolved each time.
    static std::mutex mutex;
    static std::optional<SiteMemo> memo;
    const bool keepable = !root.empty() && root[0] == u'/';
    TexSite site;
    bool known = false;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (keepable && memo && memo->configured == configured && memo->root == root && stillNamesTheSame(*memo)) {
            site = memo->site;
            known = true;
        }
    }
    if (!known) {
        site = resolveTexSite(configured, root);
        SiteMemo fresh{configured, root, site, {}, {}};
        bool whole = keepable && identityOf(configured, fresh.program);
        for (int i = 0; whole && i < kTexDirectoryCount; ++i) whole = identityOf(site.texDirs[i], fresh.dirs[i]);
        const std::lock_guard<std::mutex> lock(mutex);
        if (whole)
            memo = std::move(fresh);
        else
            memo.reset();
    }
    // Its own memo answers while the program and the loader's cache are unchanged.
    site.programFiles = texProgramFiles(site.program);
    return site;
}

TexSandbox::TexSandbox(const std::string& scratch, const TexSite& site, const std::string& format, TexSandboxKind kind)
    : texDirs_(site.texDirs), format_(format), kind_(kind) {
    root_ = makeTexPrivateDir(scratch, TexDirKind::Run);
    try {
        if (!isSearchPathSafe(root_)) throw std::runtime_error("TeX sandbox: unusable scratch directory " + scratch);
        in_ = root_ + "/in";
        job_ = root_ + "/job";
        if (::mkdir(in_.c_str(), 0700) != 0) fail("make", in_);
        if (::mkdir(job_.c_str(), 0700) != 0) fail("make", job_);
        const std::string document = in_ + "/" + kTexJobName + ".tex";
        if (::symlink(kDocumentPath, document.c_str()) != 0) fail("make", document);
        view_ = root_ + "/" + kViewDirName;
        if (::mkdir(view_.c_str(), 0700) != 0) fail("make", view_);
        // The TeX directories are named to the engine through links of fixed
        // names, whatever characters the installation's path holds.
        // The configuration names them, and the directory itself, relative to
        // the directory the engine starts in: it holds no path of the host's
        // (the scratch directory, this process's id) for a document to read.
        std::string searchPath;
        for (int i = 0; i < kTexDirectoryCount; ++i) {
            const std::string name = kDirLinkPrefix + std::to_string(i + 1);
            const std::string link = in_ + "/" + name;
            if (::symlink(site.texDirs[i].c_str(), link.c_str()) != 0) fail("make", link);
            searchPath += (i == 0 ? "./" : ":./") + name + "/";
        }
        std::string config = kTexCapacitySettings;
        config += "\n";
        for (const char* variable : kSearchVariables) config += std::string(variable) + " = " + searchPath + "\n";
        for (const char* variable : kOwnVariables) config += std::string(variable) + " = " + kOwnDir + "\n";
        config += kPolicy;
        writeFile(in_ + "/texmf.cnf", config);
        const std::string sizeText = hugePageSizeText();
        if (!sizeText.empty()) {
            writeFile(in_ + "/" + kHugePageModeFile, kHugePageModeText);
            writeFile(in_ + "/" + kHugePageSizeFile, sizeText);
            hugePageFiles_ = true;
        }
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        throw;
    }
}

TexSandbox::~TexSandbox() {
    if (root_.empty()) return;
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::string TexSandbox::formatFile() const { return in_ + "/" + format_ + ".fmt"; }

bool writeTexFile(const std::string& path, std::istream& bytes) {
    std::streambuf* source = bytes.rdbuf();
    if (source == nullptr) {
        errno = EINVAL;
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<char> buffer(std::size_t{1} << 20);
    int failure = 0;
    try {
        for (;;) {
            const std::streamsize got = source->sgetn(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            if (got <= 0) break;
            std::size_t done = 0;
            while (failure == 0 && done < static_cast<std::size_t>(got)) {
                const ssize_t n = ::write(fd, buffer.data() + done, static_cast<std::size_t>(got) - done);
                if (n > 0)
                    done += static_cast<std::size_t>(n);
                else if (n == 0 || errno != EINTR)
                    failure = n == 0 ? EIO : errno;
            }
            if (failure != 0) break;
        }
    } catch (...) {
        ::close(fd);
        ::unlink(path.c_str());
        throw;
    }
    const struct timespec fixed[2] = {{kTexFixedTime, 0}, {kTexFixedTime, 0}};
    if (failure == 0 && ::futimens(fd, fixed) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        ::unlink(path.c_str());
        errno = failure;
        return false;
    }
    return true;
}

void TexSandbox::stageFormat(std::istream& bytes) {
    if (!writeTexFile(formatFile(), bytes)) fail("write", formatFile());
}

void TexSandbox::stageFormat(const std::string& existingFile) {
    const std::string path = formatFile();
    // A file of the installation's TeX directories is named through the link
    // the engine already reads that directory by: nothing is copied, whoever
    // owns the tree and wherever the scratch directory is, and the engine
    // finds it where its view and its file rules show the tree.
    const std::string name = fs::path(existingFile).filename().string();
    for (int i = 0; i < kTexDirectoryCount; ++i) {
        if (texDirs_[i].empty() || existingFile != texDirs_[i] + name) continue;
        const std::string target = kDirLinkPrefix + std::to_string(i + 1) + "/" + name;
        if (::symlink(target.c_str(), path.c_str()) != 0) fail("make", path);
        return;
    }
    // A kept copy is this process's own, in the same scratch directory.
    if (::link(existingFile.c_str(), path.c_str()) == 0) return;
    std::ifstream in(existingFile, std::ios::binary);
    if (!in) fail("read", existingFile);
    stageFormat(in);
}

namespace {

// Mount flags a read-only bind of path must keep: those of the mount it is
// on (the kernel refuses to drop them in a user namespace) and never a
// set-user-ID program or a device.
unsigned long bindFlags(const std::string& path, bool executable) {
    unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV;
    struct statvfs info;
    if (::statvfs(path.c_str(), &info) != 0) return flags | (executable ? 0 : MS_NOEXEC);
    if (!executable || (info.f_flag & ST_NOEXEC) != 0) flags |= MS_NOEXEC;
    if ((info.f_flag & ST_NOATIME) != 0) flags |= MS_NOATIME;
    if ((info.f_flag & ST_NODIRATIME) != 0) flags |= MS_NODIRATIME;
    if ((info.f_flag & (ST_NOATIME | ST_RELATIME)) == 0) flags |= MS_STRICTATIME;
    return flags;
}

// Builds the steps that make the view in dir: mount points for every path,
// made once, and nothing beneath a directory already bound.
class ViewBuilder {
  public:
    explicit ViewBuilder(std::string dir) : dir_(std::move(dir)) {}

    void bind(const std::string& path, const std::string& source, bool directory, bool executable) {
        for (const std::string& bound : bound_)
            if (path.compare(0, bound.size(), bound) == 0 && (path.size() == bound.size() || path[bound.size()] == '/'))
                return;
        makeParents(path);
        steps_.push_back({directory ? TexViewStep::MakeDir : TexViewStep::MakeFile, "", dir_ + path, "", "", 0});
        steps_.push_back({TexViewStep::Mount, source, dir_ + path, "", "", MS_BIND | MS_REC});
        steps_.push_back({TexViewStep::Mount, "", dir_ + path, "", "", bindFlags(source, executable)});
        if (directory) bound_.push_back(path);
    }
    void tmpfs(const std::string& path, const std::string& options) {
        makeParents(path);
        steps_.push_back({TexViewStep::MakeDir, "", dir_ + path, "", "", 0});
        steps_.push_back(
            {TexViewStep::Mount, "tmpfs", dir_ + path, "tmpfs", options, MS_NOSUID | MS_NODEV | MS_NOEXEC});
    }
    void add(TexViewStep::Kind kind, const std::string& path) { steps_.push_back({kind, "", dir_ + path, "", "", 0}); }
    std::vector<TexViewStep> take() { return std::move(steps_); }

  private:
    void makeParents(const std::string& path) {
        for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            const std::string parent = path.substr(0, slash);
            if (made_.insert(parent).second) steps_.push_back({TexViewStep::MakeDir, "", dir_ + parent, "", "", 0});
        }
    }

    std::string dir_;
    std::vector<TexViewStep> steps_;
    std::vector<std::string> bound_;
    std::set<std::string> made_;
};

// This process's hard limit of resource; the largest value when it has none.
std::uint64_t hardLimit(int resource) {
    struct rlimit limit;
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_max == RLIM_INFINITY) return UINT64_MAX;
    return static_cast<std::uint64_t>(limit.rlim_max);
}

std::size_t pageSize() {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

}  // namespace

TexLaunch TexSandbox::launch(const TexSite& site, const TexEngineSettings& settings) const {
    TexLaunch launch;
    launch.program = site.program;
    const bool dump = kind_ == TexSandboxKind::Dump;
    // A dump runs in the initial mode, which alone may \dump, and loads its
    // format as the first word of its first line asks. Its format is named
    // after the job, which starts with a dot: the document cannot \openout
    // it either, so its bytes are only ever what \dump writes.
    launch.arguments = {
        dump ? std::string("-ini") : "-fmt=" + format_,
        "-interaction=batchmode",
        "-halt-on-error",
        "-no-shell-escape",
        "-output-format=dvi",
        std::string("-output-directory=") + kJobDirFromIn,
        std::string("-jobname=") + kOnDiskJobName,
    };
    if (dump) launch.arguments.push_back("&" + format_);
    launch.arguments.push_back(std::string("./") + kTexJobName + ".tex");
    // The child's whole environment; nothing of the application's reaches it.
    // Huge pages for the engine's large tables: a process that has loaded a
    // format then ends in a fraction of the time it takes with small pages.
    launch.environment = {std::string("TEXMFCNF=") + kOwnDir, "LC_ALL=C",       "TZ=UTC0",
                          std::string("HOME=") + kOwnDir,     kHugePageTunable, kBindAtStart};
    launch.environment.push_back(kSourceDateVariable + std::to_string(kTexFixedTime));
    launch.environment.push_back(kForceSourceDate);
    launch.workDir = in_;
    launch.filterSyscalls = true;
    TexFileRules rules;
    rules.execute.push_back(site.program);
    for (const TexProgramFile& file : site.programFiles)
        (file.executable ? rules.execute : rules.read).push_back(file.file);
    rules.read.insert(rules.read.end(), site.texDirs.begin(), site.texDirs.end());
    rules.read.push_back(in_);
    rules.write.push_back(job_);
    // Bound elsewhere in the view, the files are not beneath in_ there.
    if (site.isolate && hugePageFiles_)
        for (const char* name : {kHugePageModeFile, kHugePageSizeFile}) rules.read.push_back(in_ + "/" + name);
    launch.ruleset = makeTexRuleset(rules);
    launch.writeRights = texWriteRights();
    if (site.isolate) {
        ViewBuilder view(view_);
        std::vector<TexViewStep> steps = {
            {TexViewStep::Mount, "", "/", "", "", MS_REC | MS_PRIVATE},
            {TexViewStep::Mount, "tmpfs", view_, "tmpfs", kViewRootOptions, MS_NOSUID | MS_NODEV | MS_NOEXEC},
        };
        view.bind(site.program, site.program, false, true);
        // The loader's cache names every library of the machine: the view
        // leaves it out and the loader is told the libraries' directories.
        std::vector<std::string> libraryDirs;
        for (const TexProgramFile& file : site.programFiles) {
            if (!file.code) continue;
            view.bind(file.path, file.file, false, true);
            const std::string dir = fs::path(file.path).parent_path().string();
            if (!file.executable && isSearchPathSafe(dir) &&
                std::find(libraryDirs.begin(), libraryDirs.end(), dir) == libraryDirs.end())
                libraryDirs.push_back(dir);
        }
        std::string libraryPath;
        for (const std::string& dir : libraryDirs) libraryPath += (libraryPath.empty() ? "" : ":") + dir;
        launch.environment.push_back(kLibraryPathVariable + libraryPath);
        for (const std::string& dir : site.texDirs) {
            const std::string path = withoutTrailingSlash(dir);
            view.bind(path, path, true, false);
        }
        view.bind(in_, in_, true, false);
        if (hugePageFiles_) {
            for (const char* name : {kHugePageModeFile, kHugePageSizeFile}) {
                view.bind(std::string(kHugePageDir) + "/" + name, in_ + "/" + name, false, false);
            }
        }
        view.bind(kOwnDescriptors, kOwnDescriptors, true, false);
        const std::size_t page = pageSize();
        const std::size_t size = (settings.outputLimit + page - 1) / page * page + kJobSlackPages * page;
        view.tmpfs(job_, "size=" + std::to_string(size) + ",nr_inodes=" + std::to_string(kJobInodes) + ",mode=0700");
        for (const std::string& output : {dump ? kOnDiskFormat : kOnDiskDvi, kOnDiskLog})
            view.add(TexViewStep::MakeFile, job_ + "/" + output);
        view.add(TexViewStep::AllowWrite, job_);
        view.add(TexViewStep::SendDir, job_);
        view.add(TexViewStep::PivotRoot, "");
        for (TexViewStep& step : view.take()) steps.push_back(std::move(step));
        steps.push_back(
            {TexViewStep::Mount, "", "/", "", "", MS_BIND | MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC});
        launch.view = std::move(steps);
    }
    // Whole seconds, rounded up, with a second's grace for loading the format.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(settings.timeLimit).count();
    // No higher than this process's own hard limits, which the child cannot
    // raise: a service started under "ulimit -v" still runs its engine, with
    // the memory it has. (The CPU limit's hard part is a second above it.)
    const std::uint64_t cpuCeiling = std::max<std::uint64_t>(hardLimit(RLIMIT_CPU), 2) - 1;
    launch.cpuSeconds = std::min<std::uint64_t>(static_cast<std::uint64_t>(seconds) + 1, cpuCeiling);
    launch.fileSizeLimit = std::min<std::uint64_t>(settings.outputLimit, hardLimit(RLIMIT_FSIZE));
    launch.addressSpaceLimit = std::min<std::uint64_t>(settings.memoryLimit, hardLimit(RLIMIT_AS));
    return launch;
}

TexOutputFiles TexSandbox::collect(std::size_t limit, int viewDir) const {
    TexOutputFiles result;
    const bool dump = kind_ == TexSandboxKind::Dump;
    const std::string& dvi = dump ? kOnDiskFormat : kOnDiskDvi;
    const std::string& log = kOnDiskLog;
    // The job directory as the engine saw it: its own tmpfs when it had a
    // view, else the directory itself.
    const int dirFd =
        viewDir >= 0 ? ::fcntl(viewDir, F_DUPFD_CLOEXEC, 0) : ::open(job_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return result;
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return result;
    }
    std::vector<std::pair<std::string, std::uintmax_t>> found;
    std::uintmax_t total = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (name != dvi && name != log) result.onlyJobFiles = false;
        struct stat info;
        const bool regular = ::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
        const std::uintmax_t size = regular ? static_cast<std::uintmax_t>(info.st_size) : 0;
        // An output made ready for the run and left empty was not written.
        if (regular && size == 0 && (name == dvi || name == log)) continue;
        total += size;
        // Any other file fails the run: its bytes count against the limit,
        // and it is never handed back as an output.
        if (name == dvi || name == log) found.emplace_back(name, size);
    }
    if (total > limit) {
        ::closedir(dir);
        result.withinLimit = false;
        return result;
    }
    for (const auto& [name, size] : found) {
        std::string bytes(static_cast<std::size_t>(size), '\0');
        std::size_t done = 0;
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (fd >= 0) ::close(fd);
        bytes.resize(done);
        result.files.emplace_back(name == dvi ? (dump ? kTexFormatOutput : kTexDviOutput) : kTexLogOutput,
                                  std::move(bytes));
    }
    std::sort(result.files.begin(), result.files.end());
    ::closedir(dir);
    return result;
}

}  // namespace host
