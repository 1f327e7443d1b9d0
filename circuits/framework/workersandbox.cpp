#include "circuits/framework/workersandbox.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::sandbox
{
pid_t hostFromArguments (int argc, char** argv)
{
    if (argc < 2 || argv[1] == nullptr)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol (argv[1], &end, 10);
    return end != argv[1] && *end == 0 && pid > 0 ? (pid_t) pid : 0;
}

bool endWithHost (pid_t host)
{
    // The signal comes when the thread that started this process ends; the
    // host starts its workers from a thread that lives as long as it does.
    if (::prctl (PR_SET_PDEATHSIG, SIGKILL) != 0)
        return false;
    // A host that died before the line above never sends the signal.
    return host <= 0 || ::getppid() == host;
}

void limitMemory (std::uint64_t bytes)
{
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
    const rlimit memory { (rlim_t) bytes, (rlim_t) bytes };
    ::setrlimit (RLIMIT_AS, &memory);
#else
    (void) bytes;
#endif
    const rlimit noCore { 0, 0 };
    ::setrlimit (RLIMIT_CORE, &noCore);
}

void refuseEscapes (scmp_filter_ctx c, std::uint32_t action, std::uint32_t traceAction)
{
    for (int call : { SCMP_SYS (execve), SCMP_SYS (execveat), SCMP_SYS (fork), SCMP_SYS (vfork),
                      SCMP_SYS (socketpair), SCMP_SYS (connect), SCMP_SYS (bind),
                      SCMP_SYS (listen), SCMP_SYS (accept), SCMP_SYS (accept4),
                      SCMP_SYS (process_vm_readv), SCMP_SYS (process_vm_writev), SCMP_SYS (pidfd_open),
                      SCMP_SYS (pidfd_getfd), SCMP_SYS (pidfd_send_signal), SCMP_SYS (tkill),
                      SCMP_SYS (kcmp), SCMP_SYS (mount), SCMP_SYS (umount2), SCMP_SYS (pivot_root),
                      SCMP_SYS (chroot), SCMP_SYS (unshare), SCMP_SYS (setns), SCMP_SYS (bpf),
                      SCMP_SYS (perf_event_open), SCMP_SYS (keyctl), SCMP_SYS (add_key),
                      SCMP_SYS (request_key), SCMP_SYS (init_module), SCMP_SYS (finit_module),
                      SCMP_SYS (delete_module), SCMP_SYS (kexec_load), SCMP_SYS (kexec_file_load),
                      SCMP_SYS (reboot), SCMP_SYS (swapon), SCMP_SYS (swapoff), SCMP_SYS (io_uring_setup),
                      SCMP_SYS (io_uring_enter), SCMP_SYS (io_uring_register), SCMP_SYS (userfaultfd),
                      SCMP_SYS (setuid), SCMP_SYS (setgid), SCMP_SYS (setreuid), SCMP_SYS (setregid),
                      SCMP_SYS (setresuid), SCMP_SYS (setresgid), SCMP_SYS (setgroups),
                      SCMP_SYS (settimeofday), SCMP_SYS (clock_settime), SCMP_SYS (acct) })
        seccomp_rule_add (c, action, call, 0);
    // The C library asks a local name service first for an account entry
    // and reads the files when refused; any other socket is the network.
    seccomp_rule_add (c, SCMP_ACT_ERRNO (EACCES), SCMP_SYS (socket), 1, SCMP_A0 (SCMP_CMP_EQ, AF_UNIX));
    seccomp_rule_add (c, action, SCMP_SYS (socket), 1, SCMP_A0 (SCMP_CMP_NE, AF_UNIX));
    // Threads of its own, never another process.
    seccomp_rule_add (c, traceAction, SCMP_SYS (ptrace), 0);
    seccomp_rule_add (c, traceAction, SCMP_SYS (clone), 1, SCMP_A0 (SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
    // Its flags cannot be looked at: the C library falls back to clone.
    seccomp_rule_add (c, SCMP_ACT_ERRNO (ENOSYS), SCMP_SYS (clone3), 0);
    // Signals to itself only (the C library's abort, the sanitizers).
    const auto self = (scmp_datum_t) ::getpid();
    seccomp_rule_add (c, action, SCMP_SYS (kill), 1, SCMP_A0 (SCMP_CMP_NE, self));
    seccomp_rule_add (c, action, SCMP_SYS (tgkill), 1, SCMP_A0 (SCMP_CMP_NE, self));
}

void refuseFileChanges (scmp_filter_ctx c)
{
    const auto refused = SCMP_ACT_ERRNO (EACCES);
    for (scmp_datum_t flag : { (scmp_datum_t) O_WRONLY, (scmp_datum_t) O_RDWR, (scmp_datum_t) O_CREAT,
                               (scmp_datum_t) O_TRUNC, (scmp_datum_t) O_APPEND })
    {
        seccomp_rule_add (c, refused, SCMP_SYS (open), 1, SCMP_A1 (SCMP_CMP_MASKED_EQ, flag, flag));
        seccomp_rule_add (c, refused, SCMP_SYS (openat), 1, SCMP_A2 (SCMP_CMP_MASKED_EQ, flag, flag));
    }
    // Its flags cannot be looked at: the C library falls back to openat.
    seccomp_rule_add (c, SCMP_ACT_ERRNO (ENOSYS), SCMP_SYS (openat2), 0);
    for (int call : { SCMP_SYS (creat), SCMP_SYS (unlink), SCMP_SYS (unlinkat), SCMP_SYS (rename),
                      SCMP_SYS (renameat), SCMP_SYS (renameat2), SCMP_SYS (mkdir), SCMP_SYS (mkdirat),
                      SCMP_SYS (rmdir), SCMP_SYS (link), SCMP_SYS (linkat), SCMP_SYS (symlink),
                      SCMP_SYS (symlinkat), SCMP_SYS (chmod), SCMP_SYS (fchmod), SCMP_SYS (fchmodat),
                      SCMP_SYS (chown), SCMP_SYS (fchown), SCMP_SYS (lchown), SCMP_SYS (fchownat),
                      SCMP_SYS (truncate), SCMP_SYS (mknod), SCMP_SYS (mknodat), SCMP_SYS (utimensat),
                      SCMP_SYS (setxattr), SCMP_SYS (lsetxattr), SCMP_SYS (fsetxattr),
                      SCMP_SYS (removexattr), SCMP_SYS (lremovexattr), SCMP_SYS (fremovexattr) })
        seccomp_rule_add (c, refused, call, 0);
}

void allowMemoryWithoutNewCode (scmp_filter_ctx c)
{
    const auto allow = SCMP_ACT_ALLOW;
    seccomp_rule_add (c, allow, SCMP_SYS (mmap), 1, SCMP_A2 (SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    seccomp_rule_add (c, allow, SCMP_SYS (mprotect), 1, SCMP_A2 (SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    // Moved only where the kernel chooses: a move to a given place could lay
    // executable pages over others (a patched copy over the C library's).
    seccomp_rule_add (c, allow, SCMP_SYS (mremap), 1,
                      SCMP_A3 (SCMP_CMP_MASKED_EQ, MREMAP_FIXED | MREMAP_DONTUNMAP, 0));
    for (int call : { SCMP_SYS (munmap), SCMP_SYS (brk), SCMP_SYS (madvise) })
        seccomp_rule_add (c, allow, call, 0);
}
} // namespace qv::sandbox
