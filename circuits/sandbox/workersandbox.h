#pragma once

// What a worker process that runs other people's code or parses their files
// (the C-program worker, the simulator worker) does to itself before it
// touches any of it. Built into each worker program (no JUCE): the host
// starts them through helperprocess.h, which hands each its host's process id
// as its first argument.
//
// What a worker may do is said in one way, a set of rules: what any call no
// rule names gets, then the calls allowed or refused (with their conditions).
// The filter is made from them in one piece; a rule the kernel's filter
// library does not take fails the whole of it, and the worker does not start.

#include <cstdint>
#include <initializer_list>
#include <seccomp.h>
#include <sys/types.h>

namespace qv::sandbox
{
/** Whether this program was built with a sanitizer: its run-time reserves far
    more address space than any bound, and its leak check traces the process. */
constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

/** The host's process id as the host handed it (argv[1]); 0 when missing. */
pid_t hostFromArguments (int argc, char** argv);

/** The kernel ends this process when its host goes: whatever the code in it
    does to its own exits, nothing keeps it running. False (and the worker
    should leave) when the host is gone already or the kernel refused. */
bool endWithHost (pid_t host);

/** Bounds the address space ('bytes' 0: not bounded) and drops core dumps.
    False when the kernel refused either. */
bool limitMemory (std::uint64_t bytes);

class rules
{
public:
    /** 'otherwise' is what a call that no rule names gets (SCMP_ACT_ALLOW,
        SCMP_ACT_KILL_PROCESS). */
    explicit rules (std::uint32_t otherwise);
    ~rules();
    rules (const rules&) = delete;
    rules& operator= (const rules&) = delete;

    /** The calls, with the action, whatever their arguments. */
    rules& add (std::uint32_t action, std::initializer_list<int> calls);
    /** One call, with the action when its arguments meet every condition. */
    rules& add (std::uint32_t action, int call, std::initializer_list<scmp_arg_cmp> conditions);
    rules& allow (std::initializer_list<int> calls) { return add (SCMP_ACT_ALLOW, calls); }

    /** Refuses, with the action, the calls by which code reaches past its
        process: new programs and processes (threads stay allowed), the
        network and other sockets, other processes' memory and signals, the
        terminal's input, and the system's own administration. Tracing and
        new processes that share this one's memory get 'traceAction' (a
        sanitizer's leak check needs both to fail rather than kill). */
    rules& refuseEscapes (std::uint32_t action, std::uint32_t traceAction);

    /** Refuses (EACCES) every call that writes, makes, removes or renames a
        file: the worker reads what it needs and changes nothing on disk. */
    rules& refuseFileChanges();

    /** Allows mapping, protecting and moving memory, but never executable
        and never moved to a place of the caller's choosing: code that is
        loaded stays the only code. */
    rules& allowMemoryWithoutNewCode();

    /** Lays the filter over this process (and the threads it starts from
        now on). False, with nothing laid, when any rule was not taken. */
    bool install();

private:
    scmp_filter_ctx filter = nullptr;
    bool failed = false;
};
} // namespace qv::sandbox
