// qv-simworker: the simulator in a process of its own. The driver starts it
// with a socket at descriptor 0 and sends it decks; see spiceworkers.h.
// Decks are built from other people's module files, so before the simulator
// reads one the process confines itself: it ends with its host, its memory
// is bounded, it changes no file, and it can neither start a process nor
// reach the network. A fault in the simulator's parser reaches nothing else.
#include "circuits/sandbox/workersandbox.h"
#include "circuits/netlist/spiceworkers.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

namespace
{
char privateFolder[4096] = "/nonexistent";

// Far above what the largest bundled module's analyses take.
constexpr std::uint64_t kMemoryBytes = 2ull << 30;

bool confine()
{
    // The sanitizers' leak check at exit stops the threads from a process of
    // its own: there the refusal fails the call rather than kills, so that
    // the check gives up quietly instead of every worker ending on a signal.
    const std::uint32_t trace = qv::sandbox::kSanitized ? SCMP_ACT_ERRNO (EPERM) : SCMP_ACT_KILL_PROCESS;
    return qv::sandbox::rules (SCMP_ACT_ALLOW)
        .refuseEscapes (SCMP_ACT_KILL_PROCESS, trace)
        .refuseFileChanges()
        .install();
}
} // namespace

// The simulator library looks for the user's start-up file, which may run
// shell commands, in the home folder of the user's account entry rather than
// in $HOME. In this program that entry's home is the worker's own empty
// folder, so no such file is ever found. The library resolves the call here
// because this program exports it (see its link options).
extern "C" struct passwd* getpwuid (uid_t uid)
{
    using lookup = struct passwd* (*) (uid_t);
    static const auto real = reinterpret_cast<lookup> (::dlsym (RTLD_NEXT, "getpwuid"));
    static struct passwd entry;
    struct passwd* found = real != nullptr ? real (uid) : nullptr;
    if (found == nullptr)
        return nullptr;
    entry = *found;
    entry.pw_dir = privateFolder;
    return &entry;
}

int main (int argc, char** argv)
{
    if (! qv::sandbox::endWithHost (qv::sandbox::hostFromArguments (argc, argv)))
        return 0;
    if (! qv::sandbox::limitMemory (qv::sandbox::kSanitized ? 0 : kMemoryBytes))
        return 4;
    // The driver starts this program in its private folder.
    if (::getcwd (privateFolder, sizeof (privateFolder) - 1) == nullptr)
        std::strcpy (privateFolder, "/nonexistent");
    if (! confine())
        return 4;
    return qv::spiceWorkerMain();
}
