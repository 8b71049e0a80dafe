#pragma once
// A descriptor owned from the moment it exists: closed once, when its owner
// goes, so that a constructor that fails half-way leaves nothing open.

#include <unistd.h>

namespace host {

class TexFd {
  public:
    TexFd() = default;
    explicit TexFd(int fd) noexcept : fd_(fd) {}
    ~TexFd() { reset(); }
    TexFd(TexFd&& other) noexcept : fd_(other.release()) {}
    TexFd& operator=(TexFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    TexFd(const TexFd&) = delete;
    TexFd& operator=(const TexFd&) = delete;

    // -1 when it holds none.
    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up to the caller, who closes it.
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the one held, if any, and holds fd.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

}  // namespace host
