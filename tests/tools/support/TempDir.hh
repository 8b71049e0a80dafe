#pragma once
// A folder of its own for one test, removed with all it holds at the end. Its
// name is unique, so suites running side by side never share one.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qvlabel {

class TempDir {
  public:
    explicit TempDir(const std::string& stem) {
        std::string pattern = (std::filesystem::temp_directory_path() / (stem + ".XXXXXX")).string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder like " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace qvlabel
