#pragma once
// qvlabel's manual page, written from the option table so that it names
// every option the command takes, with the help the command gives.

#include <string>

namespace qvlabel {

// The page in roff with the man macros (man -l reads it); its footer names
// the tool's version.
std::string manualPage();

}  // namespace qvlabel
