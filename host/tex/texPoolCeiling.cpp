/*
 * Works out how many processes fit the cores and the memory budget, and parses a process's state
 * and resident size from /proc, reporting failure through plain return values instead of errors.
 */
#include "host/tex/texPoolCeiling.hh"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace host {

int texUsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call also fails when the kernel's mask is larger than cpu_set_t; one core is then
    // assumed.
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

int texPoolCeiling(std::size_t budget, std::size_t processBytes, int cores) {
    // The divisor is at least 1, so a zero size cannot divide by zero. 512 MiB at 48 MiB each
    // gives 10.
    const std::size_t byBudget = budget / std::max<std::size_t>(processBytes, 1);
    const std::size_t ceiling = std::min<std::size_t>(
        {static_cast<std::size_t>(std::max(cores, 1)), byBudget, static_cast<std::size_t>(kMaxTexPoolSize)});
    return std::max(1, static_cast<int>(ceiling));
}

TexProcessLook lookAtTexProcess(pid_t pid) {
    TexProcessLook look;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return look;
    char text[1024];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return look;
    text[got] = '\0';
    // The command name may hold spaces and parentheses: the fields start
    // after its last ')'. The state is field 3, the resident pages field 24.
    const char* close = std::strrchr(text, ')');
    if (close == nullptr || close[1] != ' ' || close[2] == '\0') return look;
    look.found = true;
    look.state = close[2];
    const char* field = close + 2;
    // Starts on field 3 and passes one space per round, so 21 rounds reach field 24; a shorter
    // line leaves null, and residentBytes stays 0 with found true.
    for (int number = 3; number < 24 && field != nullptr; ++number) {
        field = std::strchr(field, ' ');
        if (field != nullptr) ++field;
    }
    if (field != nullptr)
        look.residentBytes = static_cast<std::size_t>(std::strtoull(field, nullptr, 10)) *
                             static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return look;
}

}  // namespace host
