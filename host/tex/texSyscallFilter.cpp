#include "host/tex/texSyscallFilter.hh"

#include "host/tex/texDescriptor.hh"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <seccomp.h>
#include <sys/mman.h>
#include <unistd.h>

namespace host {

namespace {

// Refused outright: sockets of any family, other processes, namespaces,
// mounts and the kernel interfaces no typesetting run needs.
const int kRefused[] = {
    SCMP_SYS(socket),
    SCMP_SYS(socketpair),
    SCMP_SYS(ptrace),
    SCMP_SYS(process_vm_readv),
    SCMP_SYS(process_vm_writev),
    SCMP_SYS(fork),
    SCMP_SYS(vfork),
    SCMP_SYS(clone),
    SCMP_SYS(clone3),
    SCMP_SYS(execveat),
    SCMP_SYS(kill),
    SCMP_SYS(tkill),
    SCMP_SYS(tgkill),
    SCMP_SYS(rt_sigqueueinfo),
    SCMP_SYS(rt_tgsigqueueinfo),
    SCMP_SYS(pidfd_open),
    SCMP_SYS(pidfd_send_signal),
    SCMP_SYS(pidfd_getfd),
    SCMP_SYS(unshare),
    SCMP_SYS(setns),
    SCMP_SYS(mount),
    SCMP_SYS(umount2),
    SCMP_SYS(pivot_root),
    SCMP_SYS(chroot),
    SCMP_SYS(open_tree),
    SCMP_SYS(move_mount),
    SCMP_SYS(fsopen),
    SCMP_SYS(fsconfig),
    SCMP_SYS(fsmount),
    SCMP_SYS(fspick),
    SCMP_SYS(mount_setattr),
    SCMP_SYS(bpf),
    SCMP_SYS(perf_event_open),
    SCMP_SYS(userfaultfd),
    SCMP_SYS(keyctl),
    SCMP_SYS(add_key),
    SCMP_SYS(request_key),
    SCMP_SYS(io_uring_setup),
    SCMP_SYS(name_to_handle_at),
    SCMP_SYS(open_by_handle_at),
};

struct ContextDeleter {
    void operator()(void* ctx) const { seccomp_release(ctx); }
};

// libseccomp returns a negated errno value rather than setting errno, so -EINVAL arrives here as
// -22 and strerror gets 22.
void check(int result, const char* what) {
    if (result < 0)
        throw std::runtime_error(std::string("TeX system-call filter: ") + what + ": " + std::strerror(-result));
}

// The filter of ctx as a struct sock_filter array.
std::vector<unsigned char> exported(void* ctx) {
    const TexFd fd(::memfd_create("qvtexfilter", MFD_CLOEXEC));
    if (!fd) throw std::runtime_error(std::string("TeX system-call filter: memfd: ") + std::strerror(errno));
    std::vector<unsigned char> program;
    int result = seccomp_export_bpf(ctx, fd.get());
    const off_t size = result < 0 ? -1 : ::lseek(fd.get(), 0, SEEK_END);
    if (size > 0) {
        program.resize(static_cast<std::size_t>(size));
        if (::pread(fd.get(), program.data(), program.size(), 0) != size) result = -EIO;
    }
    check(result, "export");
    if (program.empty()) throw std::runtime_error("TeX system-call filter: empty");
    return program;
}

std::vector<unsigned char> exitNoticeFilter() {
    // When several filters are loaded the kernel takes the strictest answer, so allowing here,
    // foreign architectures included, never loosens another filter.
    const std::unique_ptr<void, ContextDeleter> ctx(seccomp_init(SCMP_ACT_ALLOW));
    // libseccomp refuses the notifying action where the kernel lacks it.
    if (!ctx || seccomp_attr_set(ctx.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ALLOW) != 0 ||
        seccomp_rule_add(ctx.get(), SCMP_ACT_NOTIFY, SCMP_SYS(exit_group), 0) != 0)
        return {};
    try {
        return exported(ctx.get());
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::vector<unsigned char> texSyscallFilter(const void* programAddress) {
    const std::unique_ptr<void, ContextDeleter> ctx(seccomp_init(SCMP_ACT_ALLOW));
    if (!ctx) throw std::runtime_error("TeX system-call filter: cannot start one");
    const std::uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
    for (const int call : kRefused) check(seccomp_rule_add(ctx.get(), refuse, call, 0), "refuse a call");
    // The one exec: the child's own, whose path is at programAddress. The
    // comparison is spelled whole (datum_b unused by NE) rather than through
    // the header's compound-literal macro, which leaves a field to default.
    const scmp_arg_cmp notTheProgram{0, SCMP_CMP_NE,
                                     static_cast<scmp_datum_t>(reinterpret_cast<std::uintptr_t>(programAddress)), 0};
    check(seccomp_rule_add(ctx.get(), refuse, SCMP_SYS(execve), 1, notTheProgram), "limit exec");
    return exported(ctx.get());
}

// The first call's result is kept for good, an empty one included, so a failed build is not tried
// again.
const std::vector<unsigned char>& texExitNoticeFilter() {
    static const std::vector<unsigned char> filter = exitNoticeFilter();
    return filter;
}

}  // namespace host
