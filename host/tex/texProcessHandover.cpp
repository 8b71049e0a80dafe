#include "host/tex/texProcessHandover.hh"

#include "host/tex/texProcessChild.hh"

#include <cstring>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace host {

namespace {

// One datagram: the tag byte and room for one descriptor.
struct Handover {
    char tag = 0;
    struct iovec part;
    struct msghdr message;
    union {
        char buffer[CMSG_SPACE(sizeof(int))];
        struct cmsghdr align;
    } control;  // last: cmsghdr ends in a flexible array
};

// Points the message at the tag and the control buffer, zeroed by hand: the
// sending end calls no library function.
QVGRAPHICS_TEX_CHILD void prepare(Handover& h) {
    for (char& c : h.control.buffer) c = 0;
    char* m = reinterpret_cast<char*>(&h.message);
    for (std::size_t i = 0; i < sizeof h.message; ++i) m[i] = 0;
    h.part.iov_base = &h.tag;
    h.part.iov_len = 1;
    h.message.msg_iov = &h.part;
    h.message.msg_iovlen = 1;
    h.message.msg_control = h.control.buffer;
    h.message.msg_controllen = sizeof h.control.buffer;
}

}  // namespace

QVGRAPHICS_TEX_CHILD bool texHandOver(int socket, long fd, char tag) {
    Handover h;
    prepare(h);
    h.tag = tag;
    struct cmsghdr* header = CMSG_FIRSTHDR(&h.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    const int sent = static_cast<int>(fd);
    const char* from = reinterpret_cast<const char*>(&sent);
    char* to = reinterpret_cast<char*>(CMSG_DATA(header));
    for (std::size_t i = 0; i < sizeof sent; ++i) to[i] = from[i];
    return ::syscall(SYS_sendmsg, socket, &h.message, 0) == 1;
}

TexFd texTakeHandedOver(int socket, char& tag) {
    Handover h;
    prepare(h);
    if (::recvmsg(socket, &h.message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) != 1) return TexFd();
    const struct cmsghdr* header = CMSG_FIRSTHDR(&h.message);
    if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
        header->cmsg_len != CMSG_LEN(sizeof(int)))
        return TexFd();
    int fd;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    tag = h.tag;
    return TexFd(fd);
}

}  // namespace host
