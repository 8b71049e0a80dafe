#pragma once
// Records of child processes and files that only the process that made them
// may act on: a forked copy of the application inherits the records of its
// parent and must neither use nor remove what they name.

#include <sys/types.h>
#include <unistd.h>

namespace host {

class TexForkOwner {
  public:
    // True when the records were made by another process (this is a fork of
    // it) and must be forgotten; the caller then owns them from now on.
    bool adopt() {
        const pid_t self = ::getpid();
        if (owner_ == self) return false;
        const bool inherited = owner_ != 0;
        owner_ = self;
        return inherited;
    }

  private:
    pid_t owner_ = 0;
};

}  // namespace host
