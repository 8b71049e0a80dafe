#pragma once
// Where a picture goes when the pictures must stay inside one folder.

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace qvlabel {

// The file name names inside dir. False with a reason when name is absolute,
// climbs out with "..", or leads through a link out of dir; the real folders
// are compared, so a link inside dir that points elsewhere is refused too.
bool outputInside(const std::filesystem::path& dir, const std::string& name, std::filesystem::path& file,
                  std::string& error);

// The pictures the lines of one batch have written, shared by its threads, so
// that a line never replaces the picture of another: the first line to claim
// a file keeps it (a batch claims in input order). Files are told apart by
// their real folder and their name.
class OutputClaims {
  public:
    // What tells file apart from others: its real folder and its name. Costs
    // a look at every folder on the way, so it is worked out before claiming.
    static std::filesystem::path key(const std::filesystem::path& file);
    // Takes the file of key for line; false with a reason naming the line
    // that holds it already (name is the file as that line's options give
    // it). Cost: one map look-up.
    bool claim(const std::filesystem::path& key, const std::string& name, size_t line, std::string& error);
    // Gives the file back when line could not write it after all.
    void release(const std::filesystem::path& key, size_t line);

  private:
    std::mutex mutex_;
    std::map<std::filesystem::path, size_t> holders_;
};

}  // namespace qvlabel
