#pragma once
// A file opener over the installation's four TeX directories, in order, that
// records every name it is asked for; the engine tests' stand-in for the
// renderer's opener. The same as an installation opener, which the engine
// reads the tree through in place.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/installation.h"
#include "host/texEngine.h"

namespace hosttest {

class TreeOpener : public host::TexFileOpener {
  public:
    std::iostream* open(const std::string& name, std::ios_base::openmode mode) override {
        asked.push_back(name);
        for (const std::u16string& dir : host::texSearchDirs(host::getInstallPath())) {
            std::ifstream file(host::toNativePath(dir).string() + name, std::ios::binary);
            if (!file) continue;
            auto* stream = new std::stringstream(mode | std::ios::in | std::ios::out);
            *stream << file.rdbuf();
            stream->seekg(0);
            return stream;
        }
        return nullptr;
    }

    std::vector<std::string> asked;
};

// Serves the installation's files, and says which it was asked for.
class InstallationOpener : public host::TexInstallationOpener {
  public:
    std::iostream* open(const std::string& name, std::ios_base::openmode mode) override {
        asked.push_back(name);
        return tree_.open(name, mode);
    }
    std::vector<std::string> asked;

  private:
    TreeOpener tree_;
};

}  // namespace hosttest
