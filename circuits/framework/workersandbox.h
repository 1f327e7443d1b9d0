#pragma once

// What a worker process that runs other people's code or parses their files
// (the C-program worker, the simulator worker) does to itself before it
// touches any of it. Built into each worker program on its own (no JUCE):
// the host starts them through helperprocess.h, which hands each its host's
// process id as its first argument.

#include <cstdint>
#include <seccomp.h>
#include <sys/types.h>

namespace qv::sandbox
{
/** The host's process id as the host handed it (argv[1]); 0 when missing. */
pid_t hostFromArguments (int argc, char** argv);

/** The kernel ends this process when its host goes: whatever the code in it
    does to its own exits, nothing keeps it running. False (and the worker
    should leave) when the host is gone already. */
bool endWithHost (pid_t host);

/** Bounds the address space (not in a sanitized build, whose run-time
    reserves far more for itself) and drops core dumps. */
void limitMemory (std::uint64_t bytes);

/** Refuses, with the action, the calls by which code reaches past its
    process: new programs and processes (threads stay allowed), the network
    and other sockets, other processes' memory and signals, and the system's
    own administration. Tracing and new processes that share this one's
    memory get 'traceAction' (a sanitizer's leak check needs both to fail
    rather than kill). For a filter that allows by default. */
void refuseEscapes (scmp_filter_ctx filter, std::uint32_t action, std::uint32_t traceAction);

/** Refuses (EACCES) every call that writes, makes, removes or renames a
    file: the worker reads what it needs and changes nothing on disk. */
void refuseFileChanges (scmp_filter_ctx filter);

/** Allows mapping and protecting memory, but never executable: code that
    is loaded stays the only code. For a filter that refuses by default. */
void allowMemoryWithoutNewCode (scmp_filter_ctx filter);
} // namespace qv::sandbox
