#include "circuits/sandbox/workersandbox.h"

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
#include <sys/ioctl.h>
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

bool limitMemory (std::uint64_t bytes)
{
    bool ok = true;
    if (bytes > 0)
    {
        const rlimit memory { (rlim_t) bytes, (rlim_t) bytes };
        ok = ::setrlimit (RLIMIT_AS, &memory) == 0;
    }
    const rlimit noCore { 0, 0 };
    return ::setrlimit (RLIMIT_CORE, &noCore) == 0 && ok;
}

rules::rules (std::uint32_t otherwise) : filter (seccomp_init (otherwise))
{
    failed = filter == nullptr;
}

rules::~rules()
{
    if (filter != nullptr)
        seccomp_release (filter);
}

rules& rules::add (std::uint32_t action, std::initializer_list<int> calls)
{
    for (int call : calls)
        failed = failed || filter == nullptr || seccomp_rule_add (filter, action, call, 0) != 0;
    return *this;
}

rules& rules::add (std::uint32_t action, int call, std::initializer_list<scmp_arg_cmp> conditions)
{
    failed = failed || filter == nullptr
             || seccomp_rule_add_array (filter, action, call, (unsigned int) conditions.size(), conditions.begin()) != 0;
    return *this;
}

bool rules::install()
{
    return ! failed && filter != nullptr && seccomp_load (filter) == 0;
}

rules& rules::refuseEscapes (std::uint32_t action, std::uint32_t traceAction)
{
    add (action, { SCMP_SYS (execve), SCMP_SYS (execveat), SCMP_SYS (fork), SCMP_SYS (vfork),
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
                   SCMP_SYS (settimeofday), SCMP_SYS (clock_settime), SCMP_SYS (acct) });
    // The C library asks a local name service first for an account entry
    // and reads the files when refused; any other socket is the network.
    add (SCMP_ACT_ERRNO (EACCES), SCMP_SYS (socket), { SCMP_A0 (SCMP_CMP_EQ, AF_UNIX) });
    add (action, SCMP_SYS (socket), { SCMP_A0 (SCMP_CMP_NE, AF_UNIX) });
    // Threads of its own, never another process.
    add (traceAction, { SCMP_SYS (ptrace) });
    add (traceAction, SCMP_SYS (clone), { SCMP_A0 (SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0) });
    // Its flags cannot be looked at: the C library falls back to clone.
    add (SCMP_ACT_ERRNO (ENOSYS), { SCMP_SYS (clone3) });
    // Signals to itself only (the C library's abort, the sanitizers), by
    // whichever call sends them.
    const auto self = (scmp_datum_t) ::getpid();
    for (int call : { SCMP_SYS (kill), SCMP_SYS (tgkill), SCMP_SYS (rt_sigqueueinfo), SCMP_SYS (rt_tgsigqueueinfo) })
        add (action, call, { SCMP_A0 (SCMP_CMP_NE, self) });
    // Typed into the terminal it was started from, text would reach the
    // user's shell.
    for (scmp_datum_t request : { (scmp_datum_t) TIOCSTI, (scmp_datum_t) TIOCLINUX })
        add (action, SCMP_SYS (ioctl), { SCMP_A1 (SCMP_CMP_EQ, request) });
    return *this;
}

rules& rules::refuseFileChanges()
{
    const auto refused = SCMP_ACT_ERRNO (EACCES);
    for (scmp_datum_t flag : { (scmp_datum_t) O_WRONLY, (scmp_datum_t) O_RDWR, (scmp_datum_t) O_CREAT,
                               (scmp_datum_t) O_TRUNC, (scmp_datum_t) O_APPEND })
    {
        add (refused, SCMP_SYS (open), { SCMP_A1 (SCMP_CMP_MASKED_EQ, flag, flag) });
        add (refused, SCMP_SYS (openat), { SCMP_A2 (SCMP_CMP_MASKED_EQ, flag, flag) });
    }
    // Its flags cannot be looked at: the C library falls back to openat.
    add (SCMP_ACT_ERRNO (ENOSYS), { SCMP_SYS (openat2) });
    add (refused, { SCMP_SYS (creat), SCMP_SYS (unlink), SCMP_SYS (unlinkat), SCMP_SYS (rename),
                    SCMP_SYS (renameat), SCMP_SYS (renameat2), SCMP_SYS (mkdir), SCMP_SYS (mkdirat),
                    SCMP_SYS (rmdir), SCMP_SYS (link), SCMP_SYS (linkat), SCMP_SYS (symlink),
                    SCMP_SYS (symlinkat), SCMP_SYS (chmod), SCMP_SYS (fchmod), SCMP_SYS (fchmodat),
                    SCMP_SYS (chown), SCMP_SYS (fchown), SCMP_SYS (lchown), SCMP_SYS (fchownat),
                    SCMP_SYS (truncate), SCMP_SYS (mknod), SCMP_SYS (mknodat), SCMP_SYS (utimensat),
                    SCMP_SYS (setxattr), SCMP_SYS (lsetxattr), SCMP_SYS (fsetxattr),
                    SCMP_SYS (removexattr), SCMP_SYS (lremovexattr), SCMP_SYS (fremovexattr) });
    return *this;
}

rules& rules::allowMemoryWithoutNewCode()
{
    add (SCMP_ACT_ALLOW, SCMP_SYS (mmap), { SCMP_A2 (SCMP_CMP_MASKED_EQ, PROT_EXEC, 0) });
    add (SCMP_ACT_ALLOW, SCMP_SYS (mprotect), { SCMP_A2 (SCMP_CMP_MASKED_EQ, PROT_EXEC, 0) });
    // Moved only where the kernel chooses: a move to a given place could lay
    // executable pages over others (a patched copy over the C library's).
    add (SCMP_ACT_ALLOW, SCMP_SYS (mremap), { SCMP_A3 (SCMP_CMP_MASKED_EQ, MREMAP_FIXED | MREMAP_DONTUNMAP, 0) });
    return allow ({ SCMP_SYS (munmap), SCMP_SYS (brk), SCMP_SYS (madvise) });
}
} // namespace qv::sandbox
