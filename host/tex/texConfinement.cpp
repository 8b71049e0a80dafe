// The line that names what confines the engine's runs on this kernel; the
// same in a build without TeX, whose engine never runs.
#include <string>

#include "host/texEngine.h"

namespace host {

std::string describeTexConfinement(const TexConfinement& confinement) {
    if (confinement.isolation && confinement.fileRules)
        return "the TeX engine runs in user and mount namespaces of its own, under Landlock file rules and a "
               "system-call filter";
    if (confinement.isolation)
        return "the TeX engine runs in user and mount namespaces of its own and under a system-call filter, without "
               "file rules: this kernel has no Landlock";
    if (confinement.fileRules)
        return "the TeX engine runs under Landlock file rules and a system-call filter only: this kernel gives no "
               "unprivileged user namespaces, so a document can learn which paths exist and create files in its "
               "directory until its run ends";
    return "the TeX engine runs under a system-call filter only: this kernel gives no unprivileged user namespaces "
           "and has no Landlock, so a document can read any file the application can";
}

}  // namespace host
