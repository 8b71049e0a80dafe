#pragma once
// Reading a run's log for why TeX stopped: its first error as TeX wrote it.

#include <cstddef>
#include <string>

namespace host {

// The longest error text passed on; longer text is cut at a line end within
// it, or at the bound itself.
constexpr std::size_t kMaxTexErrorText = 1024;

// TeX's first error in log: the "! ..." line, with the "Runaway argument?"
// report before it when there is one, and the context lines after it down to
// the "l.<n> ..." line and the line that continues it, trailing blanks
// removed; at most kMaxTexErrorText bytes. Empty when the log holds no error.
std::string texErrorFromLog(const std::string& log);

// True when the error is TeX running out of one of its capacities.
bool isTexCapacityError(const std::string& error);

}  // namespace host
