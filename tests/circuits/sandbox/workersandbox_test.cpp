// A worker's rules, laid over a child of this process: what each refuses
// ends the child on SIGSYS, what it leaves is answered, and a rule the filter
// library does not take fails the whole filter.
#include "circuits/sandbox/workersandbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace workersandboxtest
{
// How a child that confines itself by 'confine' and then runs 'act' ends:
// the signal that ended it, or -(exit code); 100 + n when 'confine' failed.
int endOf (const std::function<bool()>& confine, const std::function<void()>& act)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (! confine())
            ::_exit (100);
        act();
        ::_exit (0);
    }
    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
    return WIFSIGNALED (status) ? WTERMSIG (status) : -WEXITSTATUS (status);
}

bool escapesRefused()
{
    return qv::sandbox::rules (SCMP_ACT_ALLOW).refuseEscapes (SCMP_ACT_KILL_PROCESS, SCMP_ACT_ERRNO (EPERM)).install();
}

// Every way of sending a signal or a keystroke past the process is refused;
// to itself a signal still goes.
TEST (WorkerSandbox, SignalsAndTheTerminalStayInTheProcess)
{
    const pid_t parent = ::getpid();
    struct row
    {
        const char* name;
        std::function<void()> act;
        int end;
    };
    siginfo_t info {};
    info.si_code = SI_QUEUE;
    char key = 'x';
    const row rows[] = {
        { "kill to the host", [&] { ::syscall (SYS_kill, parent, 0); }, SIGSYS },
        { "rt_sigqueueinfo to the host", [&] { ::syscall (SYS_rt_sigqueueinfo, parent, 0, &info); }, SIGSYS },
        { "rt_tgsigqueueinfo to the host", [&] { ::syscall (SYS_rt_tgsigqueueinfo, parent, parent, 0, &info); }, SIGSYS },
        { "a keystroke into the terminal", [&] { ::ioctl (0, TIOCSTI, &key); }, SIGSYS },
        { "a signal to itself", [] { ::syscall (SYS_kill, ::getpid(), 0); }, 0 },
        { "a queued signal to itself", [&] { ::syscall (SYS_rt_sigqueueinfo, ::getpid(), 0, &info); }, 0 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        EXPECT_EQ (endOf (escapesRefused, r.act), r.end);
    }
}

// A rule that is not taken (a condition on an argument no call has, a
// refusal that is what the filter does anyway) fails the filter, and none of
// it is laid: the worker does not start half confined.
TEST (WorkerSandbox, ARuleNotTakenFailsTheWholeFilter)
{
    const std::function<void (qv::sandbox::rules&)> faults[] = {
        [] (qv::sandbox::rules& r) { r.add (SCMP_ACT_KILL_PROCESS, SCMP_SYS (getppid), { SCMP_CMP (6, SCMP_CMP_EQ, 0) }); },
        [] (qv::sandbox::rules& r) { r.allow ({ SCMP_SYS (getppid) }); },
    };
    for (const auto& fault : faults)
    {
        const auto broken = [&] {
            qv::sandbox::rules r (SCMP_ACT_ALLOW);
            r.add (SCMP_ACT_KILL_PROCESS, { SCMP_SYS (getpgrp) });
            fault (r);
            return r.refuseEscapes (SCMP_ACT_KILL_PROCESS, SCMP_ACT_KILL_PROCESS).install();
        };
        EXPECT_EQ (endOf (broken, [] { ::getpgrp(); }), -100);
    }
    // The same rules without it are laid and hold.
    const auto whole = [] {
        return qv::sandbox::rules (SCMP_ACT_ALLOW).add (SCMP_ACT_KILL_PROCESS, { SCMP_SYS (getppid) }).install();
    };
    EXPECT_EQ (endOf (whole, [] { ::getppid(); }), SIGSYS);
}

// A memory bound the kernel refuses (above a hard bound lowered before, for a
// process that may not raise it) is said, not ignored.
TEST (WorkerSandbox, AMemoryBoundTheKernelRefusesIsSaid)
{
    const auto lowered = [] {
        // Without the right to raise it, as a player's process is.
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct data[2] {};
        if (::syscall (SYS_capget, &header, data) == 0)
        {
            data[0].effective &= ~(1u << CAP_SYS_RESOURCE);
            ::syscall (SYS_capset, &header, data);
        }
        const rlimit low { 1ull << 40, 1ull << 40 };
        return ::setrlimit (RLIMIT_AS, &low) == 0 && qv::sandbox::limitMemory (1ull << 41);
    };
    EXPECT_EQ (endOf (lowered, [] {}), -100);
    EXPECT_EQ (endOf ([] { return qv::sandbox::limitMemory (1ull << 40); }, [] {}), 0);
}
} // namespace workersandboxtest
