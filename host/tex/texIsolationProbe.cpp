#include "host/tex/texProcess.hh"

#include "host/tex/texProcessChild.hh"

#include <cerrno>
#include <mutex>
#include <string>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace host {

bool texCanIsolate(const std::string& dir) {
    // The answer is the kernel's, kept once known; a directory that is not
    // there answers nothing.
    static std::mutex mutex;
    static int known = -1;
    const std::lock_guard<std::mutex> lock(mutex);
    if (known >= 0) return known == 1;
    struct stat info;
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    const std::string uidMap = texIdMap(::geteuid()), gidMap = texIdMap(::getegid());
    const pid_t pid = texRawFork();
    if (pid == 0) ::syscall(SYS_exit_group, texProbeChild(uidMap.c_str(), gidMap.c_str(), dir.c_str()) ? 0 : 1);
    int status = 0;
    pid_t waited;
    do {
        waited = pid > 0 ? ::waitpid(pid, &status, 0) : -1;
    } while (waited < 0 && errno == EINTR);
    if (waited != pid) return false;  // no child to ask: ask again next time
    known = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
    return known == 1;
}

}  // namespace host
