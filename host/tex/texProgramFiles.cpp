/*
 * Lists the files the dynamic loader may open to start a 64-bit ELF program: its interpreter, the
 * loader cache and the libraries needed directly or through other libraries. It gets them by
 * reading the files, without running the program. texProgramFiles answers from a mutex-guarded
 * memo while the program and the cache are unchanged; otherwise findProgramFiles walks the
 * dependencies breadth first, with readElf parsing each object and readLoaderCache supplying
 * name-to-path pairs. Input that is missing or cannot be parsed shows up as empty strings, empty
 * lists or an object not marked valid, which the callers test for.
 */
#include "host/tex/texProgramFiles.hh"

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>

#include <elf.h>
#include <sys/stat.h>

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLoaderCache = "/etc/ld.so.cache";
constexpr const char kCacheMagic[] = "glibc-ld.so.cache1.1";
constexpr std::size_t kCacheHeaderSize = 48;  // magic and version, counts, flags, extension offset, unused
constexpr std::size_t kCacheEntrySize = 24;   // flags, key, value, os version, hardware capabilities
// Also bounds a whole RUNPATH or RPATH list, since those are read as one string.
constexpr std::size_t kMaxElfString = 4096;
// Where the loader looks last, for the 64-bit programs this engine runs.
constexpr const char* kDefaultLibraryDirs[] = {
    "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib", "/usr/lib"};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Resolves symbolic links; an empty result means the path does not exist, cannot be resolved or is
// not a regular file, and callers use that as their existence test.
std::string canonical(const std::string& path) {
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    return error || !fs::is_regular_file(resolved, error) ? std::string() : resolved.string();
}

// What the loader needs to know of one ELF object.
struct ElfObject {
    // Set once the header is accepted, and kept even if a later read fails, so the remaining
    // fields may be only partly filled.
    bool valid = false;
    std::uint16_t machine = 0;
    std::string interpreter;
    std::vector<std::string> needed;
    std::vector<std::string> searchPath;  // RUNPATH, or else RPATH, with $ORIGIN expanded
};

// Reads parts of a file by offset, only those asked for.
class FileReader {
  public:
    explicit FileReader(const std::string& path) : in_(path, std::ios::binary) {}

    // False on a short read, in which case value may be partly overwritten and must not be used.
    template <typename T>
    bool read(std::uint64_t offset, T& value) {
        return bytes(offset, sizeof value, &value) == sizeof value;
    }
    // Reads up to kMaxElfString bytes, fewer near the end of the file, and cuts at the first null.
    // Without a null in that window the result is empty, not truncated, so the longest string
    // returned has 4095 characters.
    std::string string(std::uint64_t offset) {
        std::string text(kMaxElfString, '\0');
        text.resize(bytes(offset, text.size(), text.data()));
        const std::size_t end = text.find('\0');
        return end == std::string::npos ? std::string() : text.substr(0, end);
    }

  private:
    std::size_t bytes(std::uint64_t offset, std::size_t size, void* to) {
        // A read that ran into the end of the file leaves the stream failed; without clearing
        // that, every later seek would fail too.
        in_.clear();
        if (!in_.seekg(static_cast<std::streamoff>(offset))) return 0;
        in_.read(static_cast<char*>(to), static_cast<std::streamsize>(size));
        return static_cast<std::size_t>(in_.gcount());
    }

    std::ifstream in_;
};

// Splits a colon-separated list and keeps only absolute directories, tested after expansion. With
// origin /opt/tex/bin, "$ORIGIN/../lib:lib:/usr/lib" gives /opt/tex/bin/../lib and /usr/lib; the
// relative "lib" and any empty piece are dropped.
std::vector<std::string> splitPath(const std::string& list, const std::string& origin) {
    std::vector<std::string> dirs;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        for (const char* token : {"${ORIGIN}", "$ORIGIN"}) {
            for (std::size_t at = dir.find(token); at != std::string::npos; at = dir.find(token))
                dir.replace(at, std::strlen(token), origin);
        }
        if (!dir.empty() && dir[0] == '/') dirs.push_back(dir);
        start = end + 1;
    }
    return dirs;
}

// With headerOnly it stops after the machine type, which is enough to tell whether a candidate
// library fits and spares reading its tables.
ElfObject readElf(const std::string& path, bool headerOnly = false) {
    ElfObject object;
    FileReader file(path);
    Elf64_Ehdr header;
    // The entry size must match because the loop below steps through the program headers by
    // sizeof(Elf64_Phdr).
    if (!file.read(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr))
        return object;
    object.valid = true;
    object.machine = header.e_machine;
    if (headerOnly) return object;
    std::vector<Elf64_Phdr> loads;
    Elf64_Phdr dynamic{};
    bool hasDynamic = false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        if (!file.read(header.e_phoff + std::uint64_t{i} * sizeof segment, segment)) return object;
        if (segment.p_type == PT_INTERP) object.interpreter = file.string(segment.p_offset);
        if (segment.p_type == PT_LOAD) loads.push_back(segment);
        if (segment.p_type == PT_DYNAMIC) {
            dynamic = segment;
            hasDynamic = true;
        }
    }
    if (!hasDynamic) return object;
    // The string table is named by its address: find it in the file.
    const auto fileOffset = [&](std::uint64_t address) -> std::uint64_t {
        // For example, a segment with address 0x1000, file offset 0x400 and file size 0x200 maps
        // address 0x1050 to offset 0x450. Address 0x1200 is just past its file contents and does
        // not match.
        for (const Elf64_Phdr& load : loads)
            if (address >= load.p_vaddr && address - load.p_vaddr < load.p_filesz)
                return load.p_offset + (address - load.p_vaddr);
        // An offset beyond the end of any real file, so strings looked up from it come back empty.
        return ~std::uint64_t{0} / 2;
    };
    std::uint64_t strtab = 0;
    // Kept as offsets until the table has been read through, because the string table's entry may
    // come after the names that depend on it.
    std::vector<std::uint64_t> needed;
    std::uint64_t runpath = 0, rpath = 0;
    bool hasRunpath = false, hasRpath = false;
    for (std::uint64_t at = dynamic.p_offset; at + sizeof(Elf64_Dyn) <= dynamic.p_offset + dynamic.p_filesz;
         at += sizeof(Elf64_Dyn)) {
        Elf64_Dyn entry;
        if (!file.read(at, entry) || entry.d_tag == DT_NULL) break;
        if (entry.d_tag == DT_STRTAB) strtab = fileOffset(entry.d_un.d_ptr);
        if (entry.d_tag == DT_NEEDED) needed.push_back(entry.d_un.d_val);
        if (entry.d_tag == DT_RUNPATH) runpath = entry.d_un.d_val, hasRunpath = true;
        if (entry.d_tag == DT_RPATH) rpath = entry.d_un.d_val, hasRpath = true;
    }
    for (const std::uint64_t name : needed) {
        const std::string library = file.string(strtab + name);
        if (!library.empty()) object.needed.push_back(library);
    }
    const std::string origin = fs::path(path).parent_path().string();
    if (hasRunpath)
        object.searchPath = splitPath(file.string(strtab + runpath), origin);
    else if (hasRpath)
        object.searchPath = splitPath(file.string(strtab + rpath), origin);
    return object;
}

// The loader's cache: library name to the paths it lists, best first.
std::vector<std::pair<std::string, std::string>> readLoaderCache() {
    std::vector<std::pair<std::string, std::string>> entries;
    const std::string bytes = readAll(kLoaderCache);
    const std::size_t base = bytes.find(kCacheMagic);
    std::uint32_t count = 0;
    if (base == std::string::npos || bytes.size() - base < kCacheHeaderSize) return entries;
    // The count follows the magic directly; sizeof includes the terminating null, hence the minus
    // one, which puts it at base + 20.
    std::memcpy(&count, bytes.data() + base + sizeof kCacheMagic - 1, sizeof count);
    const auto stringAt = [&](std::uint32_t offset) {
        // String offsets count from the magic, not from the start of the file; the two differ when
        // something precedes it.
        const std::size_t at = base + offset;
        const std::size_t end = at < bytes.size() ? bytes.find('\0', at) : std::string::npos;
        return end == std::string::npos ? std::string() : bytes.substr(at, end - at);
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = base + kCacheHeaderSize + std::size_t{i} * kCacheEntrySize;
        // The count comes from the file itself, so the walk also ends at the last entry that fits.
        // Entry 2 starts at base + 48 + 2 * 24 = base + 96.
        if (at + kCacheEntrySize > bytes.size()) break;
        std::uint32_t key = 0, value = 0;
        std::memcpy(&key, bytes.data() + at + 4, sizeof key);
        std::memcpy(&value, bytes.data() + at + 8, sizeof value);
        entries.emplace_back(stringAt(key), stringAt(value));
    }
    return entries;
}

// The identity of a file for the memo: device, inode, size and time.
std::array<std::int64_t, 5> fileIdentity(const std::string& path) {
    struct stat info;
    // A file that cannot be examined gets all zeros, so a missing cache still compares equal to
    // itself, and its later appearance changes the identity.
    if (::stat(path.c_str(), &info) != 0) return {};
    return {static_cast<std::int64_t>(info.st_dev), static_cast<std::int64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
            static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

// Returns nothing for a file that is not 64-bit ELF or that names no interpreter. A library that
// cannot be found is left out without an error.
std::vector<TexProgramFile> findProgramFiles(const std::string& program) {
    std::vector<TexProgramFile> files;
    const ElfObject main = readElf(program);
    if (!main.valid || main.interpreter.empty()) return files;
    std::set<std::string> listed;
    const auto add = [&](const std::string& path, const std::string& file, bool executable, bool code) {
        // The first entry for a path wins. The interpreter is added first, so it stays executable
        // even if a library search later turns up the same path.
        if (listed.insert(path).second) files.push_back({path, file, executable, code});
    };
    add(main.interpreter, canonical(main.interpreter), true, true);
    if (!canonical(kLoaderCache).empty()) add(kLoaderCache, canonical(kLoaderCache), false, false);
    const auto cache = readLoaderCache();
    // A library of the same machine, as the loader accepts it.
    const auto usable = [&](const std::string& path) {
        const std::string file = canonical(path);
        return !file.empty() && readElf(file, true).machine == main.machine;
    };
    std::set<std::string> seen;
    std::deque<ElfObject> pending{main};
    while (!pending.empty()) {
        const ElfObject object = std::move(pending.front());
        pending.pop_front();
        for (const std::string& name : object.needed) {
            // Each name is handled once, which also ends the walk when libraries need each other.
            if (!seen.insert(name).second) continue;
            std::vector<std::string> found;
            if (name.find('/') != std::string::npos) {
                if (usable(name)) found.push_back(name);
            } else {
                // Only the first match in the object's own search path is taken, while the cache
                // and default directories below add every match, even after a hit here.
                for (const std::string& dir : object.searchPath)
                    if (found.empty() && usable(dir + "/" + name)) found.push_back(dir + "/" + name);
                // Every cache entry the loader might pick (it prefers the
                // ones for this processor) and the default directories, so
                // that whichever it opens is there.
                for (const auto& [key, path] : cache)
                    if (key == name && usable(path)) found.push_back(path);
                for (const char* dir : kDefaultLibraryDirs)
                    if (usable(std::string(dir) + "/" + name)) found.push_back(std::string(dir) + "/" + name);
            }
            for (const std::string& path : found) add(path, canonical(path), false, true);
            // All candidates are listed, but only the first, in the order search path, cache,
            // default directories, has its own dependencies followed.
            if (!found.empty()) pending.push_back(readElf(canonical(found.front())));
        }
    }
    return files;
}

}  // namespace

std::vector<TexProgramFile> texProgramFiles(const std::string& program) {
    // Every run asks; the answer changes only with the program or the cache.
    using Identity = std::pair<std::array<std::int64_t, 5>, std::array<std::int64_t, 5>>;
    static std::mutex mutex;
    static std::map<std::string, std::pair<Identity, std::vector<TexProgramFile>>> memo;
    // Taken before the search: if either file changes meanwhile, the result is stored under the
    // old identity and the next call searches again.
    const Identity identity{fileIdentity(program), fileIdentity(kLoaderCache)};
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto it = memo.find(program);
        if (it != memo.end() && it->second.first == identity) return it->second.second;
    }
    // Runs without the lock, so a slow search does not hold up other callers; two threads may both
    // search, and the later one replaces the entry.
    std::vector<TexProgramFile> files = findProgramFiles(program);
    const std::lock_guard<std::mutex> lock(mutex);
    memo[program] = {identity, files};
    return files;
}

}  // namespace host
