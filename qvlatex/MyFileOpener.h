#pragma once
// Answers the TeX engine's file requests from the installation's TeX tree.

#include <array>
#include <ios>
#include <iosfwd>
#include <string>

#include "host/installation.h"
#include "host/texEngine.h"
#include "qvgraphics_export.h"

namespace qvlatex {

// Serves exactly the installation's files, so the engine may read them in
// place (host::TexInstallationOpener).
class QVGRAPHICS_EXPORT MyFileOpener : public host::TexInstallationOpener {
  public:
    // Searches the TeX directories (host::texSearchDirs) of
    // host::getInstallPath(), asked anew for every opener.
    MyFileOpener();
    // Searches the TeX directories of root.
    explicit MyFileOpener(const std::u16string& root);
    ~MyFileOpener() override;

    // A new in-memory stream (the caller owns it) holding the whole file that
    // the first directory holding name has, open with mode plus in and out and
    // positioned at the start; null when no directory has it as a readable
    // regular file. Only bare names are looked up: a name that is empty, "."
    // or "..", or holds a path separator, gives null.
    std::iostream* open(const std::string& name, std::ios_base::openmode mode) override;

    // The directories searched, in order, each ending with a separator.
    const std::array<std::u16string, host::kTexDirectoryCount>& directories() const { return searchDirs; }

  private:
    std::array<std::u16string, host::kTexDirectoryCount> searchDirs;
};

}  // namespace qvlatex
