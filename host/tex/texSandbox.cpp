#include "host/tex/texSandbox.hh"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/tex/texCapacity.hh"
#include "host/tex/texLandlock.hh"

namespace host {

namespace fs = std::filesystem;

const char* const TexSandbox::kJobName = "direvivuz";

namespace {

// Names of the private directories: prefix, owner process, random part.
constexpr const char* kRunDirPrefix = "qvtexrun-";
constexpr const char* kFormatDirPrefix = "qvtexfmt-";

// The document pipe as the child sees it (see texProcess.cpp).
constexpr const char* kDocumentPath = "/proc/self/fd/3";
constexpr const char* kDirLinkPrefix = "dir";
// Lets the C library back large allocations with transparent huge pages.
constexpr const char* kHugePageTunable = "GLIBC_TUNABLES=glibc.malloc.hugetlb=1";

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
    throw std::runtime_error("TeX sandbox: cannot " + what + " " + path + ": " + std::strerror(errno));
}

void writeFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail("create", path);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            fail("write", path);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) fail("write", path);
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The dynamic loader and the system's shared libraries: what the engine
// program needs to start at all.
const std::vector<std::string>& systemLibraryPaths() {
    static const std::vector<std::string> paths = {"/etc/ld.so.cache", "/lib", "/lib64", "/usr/lib", "/usr/lib64"};
    return paths;
}

// The interpreter an ELF program names: the kernel opens it for execution
// too, so the file rules must let it run.
std::string elfInterpreter(const std::string& program) {
    std::ifstream in(program, std::ios::binary);
    Elf64_Ehdr header;
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr))
        return std::string();
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        in.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
        if (!in.read(reinterpret_cast<char*>(&segment), sizeof segment)) return std::string();
        if (segment.p_type != PT_INTERP || segment.p_filesz == 0 || segment.p_filesz > 4096) continue;
        std::string path(static_cast<std::size_t>(segment.p_filesz), '\0');
        in.seekg(static_cast<std::streamoff>(segment.p_offset));
        if (!in.read(path.data(), static_cast<std::streamsize>(path.size()))) return std::string();
        path.resize(std::strlen(path.c_str()));
        std::error_code error;
        const fs::path resolved = fs::canonical(path, error);
        return error ? std::string() : resolved.string();
    }
    return std::string();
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

TexSite findTexSite(const std::string& program, const std::u16string& root) {
    TexSite site;
    const std::string configured = program.empty() ? std::string(QVGRAPHICS_TEX_ENGINE_PROGRAM) : program;
    std::error_code error;
    const fs::path resolved = fs::canonical(configured, error);
    if (error || !fs::is_regular_file(resolved, error) || ::access(resolved.c_str(), X_OK) != 0)
        throw std::runtime_error("TeX engine program not found: " + configured);
    site.program = resolved.string();
    site.loader = elfInterpreter(site.program);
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

TexSandbox::TexSandbox(const std::string& scratch, const TexSite& site, const std::string& format) : format_(format) {
    root_ = makeTexPrivateDir(scratch, TexDirKind::Run);
    try {
        if (!isSearchPathSafe(root_)) throw std::runtime_error("TeX sandbox: unusable scratch directory " + scratch);
        in_ = root_ + "/in";
        job_ = root_ + "/job";
        if (::mkdir(in_.c_str(), 0700) != 0) fail("make", in_);
        if (::mkdir(job_.c_str(), 0700) != 0) fail("make", job_);
        const std::string document = in_ + "/" + kJobName + ".tex";
        if (::symlink(kDocumentPath, document.c_str()) != 0) fail("make", document);
        // The TeX directories are named to the engine through links of fixed
        // names, whatever characters the installation's path holds.
        std::string searchPath;
        for (int i = 0; i < kTexDirectoryCount; ++i) {
            const std::string link = in_ + "/" + kDirLinkPrefix + std::to_string(i + 1);
            if (::symlink(site.texDirs[i].c_str(), link.c_str()) != 0) fail("make", link);
            searchPath += (i == 0 ? "" : ":") + link + "/";
        }
        std::string config = kTexCapacitySettings;
        config += "\n";
        for (const char* variable : kSearchVariables) config += std::string(variable) + " = " + searchPath + "\n";
        for (const char* variable : kOwnVariables) config += std::string(variable) + " = " + in_ + "/\n";
        config += kPolicy;
        writeFile(in_ + "/texmf.cnf", config);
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
    if (::link(existingFile.c_str(), path.c_str()) == 0) return;
    std::ifstream in(existingFile, std::ios::binary);
    if (!in) fail("read", existingFile);
    stageFormat(in);
}

TexLaunch TexSandbox::launch(const TexSite& site, const TexEngineSettings& settings) const {
    TexLaunch launch;
    launch.program = site.program;
    launch.arguments = {
        "-fmt=" + format_,
        "-interaction=batchmode",
        "-halt-on-error",
        "-no-shell-escape",
        "-output-format=dvi",
        "-output-directory=" + job_,
        std::string("-jobname=") + kJobName,
        std::string("./") + kJobName + ".tex",
    };
    // The child's whole environment; nothing of the application's reaches it.
    // Huge pages for the engine's large tables: a process that has loaded a
    // format then ends in a fraction of the time it takes with small pages.
    launch.environment = {"TEXMFCNF=" + in_, "LC_ALL=C", "TZ=UTC0", "HOME=" + in_, kHugePageTunable};
    launch.workDir = in_;
    TexFileRules rules;
    rules.execute.push_back(site.program);
    if (!site.loader.empty()) rules.execute.push_back(site.loader);
    rules.read = systemLibraryPaths();
    rules.read.insert(rules.read.end(), site.texDirs.begin(), site.texDirs.end());
    rules.read.push_back(in_);
    rules.write.push_back(job_);
    launch.ruleset = makeTexRuleset(rules);
    // Whole seconds, rounded up, with a second's grace for loading the format.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(settings.timeLimit).count();
    launch.cpuSeconds = static_cast<std::uint64_t>(seconds) + 1;
    launch.fileSizeLimit = settings.outputLimit;
    launch.addressSpaceLimit = settings.memoryLimit;
    return launch;
}

TexOutputFiles TexSandbox::collect(std::size_t limit) const {
    TexOutputFiles result;
    const std::string dvi = std::string(kJobName) + ".dvi";
    const std::string log = std::string(kJobName) + ".log";
    std::vector<std::pair<std::string, std::uintmax_t>> found;
    std::uintmax_t total = 0;
    std::error_code error;
    for (fs::directory_iterator it(job_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name != dvi && name != log) result.onlyJobFiles = false;
        std::error_code sizeError;
        const std::uintmax_t size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
        total += size;
        found.emplace_back(name, size);
    }
    if (total > limit) {
        result.withinLimit = false;
        return result;
    }
    std::sort(found.begin(), found.end());
    for (const auto& [name, size] : found) {
        std::ifstream in(job_ + "/" + name, std::ios::binary);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(size));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        result.files.emplace_back(name, std::move(bytes));
    }
    return result;
}

}  // namespace host
