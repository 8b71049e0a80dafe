#pragma once
// Where a picture goes when the pictures must stay inside one folder.

#include <filesystem>
#include <string>

namespace qvlabel {

// The file name names inside dir. False with a reason when name is absolute,
// climbs out with "..", or leads through a link out of dir; the real folders
// are compared, so a link inside dir that points elsewhere is refused too.
bool outputInside(const std::filesystem::path& dir, const std::string& name, std::filesystem::path& file,
                  std::string& error);

}  // namespace qvlabel
