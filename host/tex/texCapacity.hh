#pragma once
// The capacities the latex format was built with (host/tex/texTree/capacity.cnf),
// as engine configuration lines that every run repeats.

namespace host {

extern const char* const kTexCapacitySettings;

}  // namespace host
