#pragma once
// Kernel file-access rules for the TeX engine process. Once the process has
// restricted itself with them, it can read only what the rules name and write
// only in its job directory, whatever TeX asks for, and it can neither connect
// to the network nor signal processes outside its own sandbox.

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct TexFileRules {
    std::vector<std::string> execute;  // files the process may run (the engine program)
    std::vector<std::string> read;     // files and directories beneath which it may read files
    std::vector<std::string> write;    // directories beneath which it may create and write files
};

// A rule set descriptor (close-on-exec) for landlock_restrict_self, or -1 when
// this kernel has no such rules; a path that cannot be opened is left out, so
// it stays inaccessible. Throws std::runtime_error when the kernel refuses a
// rule it should accept.
int makeTexRuleset(const TexFileRules& rules);

// The rule-set version this kernel offers, 0 when it offers none.
int texRulesetVersion();

// The rights a write rule grants (reading, writing and making files), as
// this kernel's rule sets handle them; for a rule added in the child itself.
std::uint64_t texWriteRights();

}  // namespace host
