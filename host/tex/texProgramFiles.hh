#pragma once
// The files the kernel and the dynamic loader open to start a program: its
// interpreter, the loader's cache and every shared library it needs, found
// the way the loader finds them. The engine's view of the machine holds
// these and nothing else of the system.

#include <string>
#include <vector>

namespace host {

struct TexProgramFile {
    std::string path;         // as the kernel or the loader opens it (may pass through links)
    std::string file;         // the file itself: canonical, no link
    bool executable = false;  // the kernel runs it (the interpreter)
    bool code = false;        // mapped as code (the interpreter and the libraries)
};

// The interpreter (executable), the loader's cache and the libraries of
// program, each once; empty for a static program. A library the loader
// would not find is left out (the program then fails to start, as it would
// anyway). Reads only ELF headers and the cache, runs nothing, and answers
// from memory while the program and the cache are unchanged.
std::vector<TexProgramFile> texProgramFiles(const std::string& program);

}  // namespace host
