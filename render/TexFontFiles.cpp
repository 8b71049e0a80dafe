#include "render/TexFontFiles.hh"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include <kpathsea/kpathsea.h>
#include <unistd.h>

#include "render/TexFontMap.hh"

namespace fs = std::filesystem;

namespace qvrender {
namespace {

// The program name kpathsea reads per-program settings of texmf.cnf under.
const char kProgramName[] = "qvgraphics";
const char kType1Extension[] = ".pfb";
const char kMetricsExtension[] = ".tfm";

// The search's state below is made on first use and never destroyed: other
// threads may still search while static objects are destroyed at exit.
std::mutex& searchLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// The process's one kpathsea instance, made on first use under searchLock();
// null when TeX's search cannot start here.
kpathsea searcher() {
    static kpathsea instance = []() -> kpathsea {
        // kpathsea finds texmf.cnf relative to the running program as well as
        // at its compiled-in places, and ends the process when it cannot find
        // the program's folder, so it is given the real executable.
        char self[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::error_code ec;
        if (n <= 0) return nullptr;
        self[n] = '\0';
        if (!fs::is_regular_file(self, ec)) return nullptr;
        kpathsea k = kpathsea_new();
        kpathsea_set_program_name(k, self, kProgramName);
        // Never run mktextfm and friends: a missing font is answered, not made.
        kpathsea_maketex_option(k, "tfm", false);
        kpathsea_maketex_option(k, "pk", false);
        return k;
    }();
    return instance;
}

// kpathsea writes the process environment when it starts (SELFAUTO*,
// progname), while fontconfig and the C library read it on other threads with
// no lock to share: a label's font mapping on one thread could read it while
// a formula's first font search started kpathsea on another. So it starts
// while this library loads, before the program's threads run.
struct SearchStartsAtLoad {
    SearchStartsAtLoad() {
        std::lock_guard<std::mutex> hold(searchLock());
        searcher();
    }
} searchStartsAtLoad;

// Every answer of TeX's search in this process, by kind and name. kpathsea
// keeps some memory of each search for good (about a kilobyte), so a name is
// searched once per process, and past kMaxSearched searches new names are not
// searched at all: memory stays bounded whatever names arrive.
std::map<std::pair<int, std::string>, fs::path>& searched() {
    static auto* answers = new std::map<std::pair<int, std::string>, fs::path>;
    return *answers;
}

fs::path kpathseaFind(const std::string& name, kpse_file_format_type format) {
    std::lock_guard<std::mutex> hold(searchLock());
    auto& answers = searched();
    const auto key = std::make_pair(static_cast<int>(format), name);
    auto it = answers.find(key);
    if (it != answers.end()) return it->second;
    if (answers.size() >= TexFontFiles::kMaxSearched) return {};
    kpathsea k = searcher();
    fs::path path;
    if (char* found = k ? kpathsea_find_file(k, name.c_str(), format, false) : nullptr) {
        path = found;
        std::free(found);
    }
    answers.emplace(key, path);
    return path;
}

// The characters of TeX's font file names. kpathsea expands variables ($),
// home folders (~) and braces in the names it is given, and takes a path as
// a path: none of that may come from a label or a DVI.
bool plainName(const std::string& name) {
    if (name.empty() || name.size() > TexFontFiles::kMaxNameLength || name[0] == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == '+';
    });
}

}  // namespace

TexFontFiles::TexFontFiles(std::vector<fs::path> folders) : folders_(std::move(folders)) {}

fs::path TexFontFiles::type1(const std::string& name) { return find(name, Kind::Type1); }

fs::path TexFontFiles::metrics(const std::string& name) { return find(name, Kind::Metrics); }

fs::path TexFontFiles::fontMap(const std::string& name) { return find(name, Kind::FontMap); }

fs::path TexFontFiles::encoding(const std::string& name) { return find(name, Kind::Encoding); }

void TexFontFiles::prepareSearch() {
    // LaTeX's own text font, in each kind a formula's drawing asks for.
    kpathseaFind("cmr10", kpse_tfm_format);
    kpathseaFind(std::string("cmr10") + kType1Extension, kpse_type1_format);
    kpathseaFind(TexFontMap::kMapName, kpse_fontmap_format);
}

fs::path TexFontFiles::find(const std::string& name, Kind kind) {
    if (!plainName(name)) return {};
    if (kind == Kind::FontMap) return kpathseaFind(name, kpse_fontmap_format);
    if (kind == Kind::Encoding) return kpathseaFind(name, kpse_enc_format);
    index();
    const auto& inFolders = kind == Kind::Type1 ? folderType1_ : folderMetrics_;
    auto given = inFolders.find(name);
    if (given != inFolders.end()) return given->second;
    return kind == Kind::Type1 ? kpathseaFind(name + kType1Extension, kpse_type1_format)
                               : kpathseaFind(name, kpse_tfm_format);
}

void TexFontFiles::index() {
    if (indexed_) return;
    indexed_ = true;
    for (const fs::path& folder : folders_) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        // Unreadable folders inside a tree are skipped rather than ending the walk.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            const fs::path& p = it->path();
            const std::string ext = p.extension().string();
            if (ext == kType1Extension)
                folderType1_.emplace(p.stem().string(), p);
            else if (ext == kMetricsExtension)
                folderMetrics_.emplace(p.stem().string(), p);
        }
    }
}

}  // namespace qvrender
