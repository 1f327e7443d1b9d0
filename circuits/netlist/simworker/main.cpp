// qv-simworker: the simulator in a process of its own. The driver starts it
// with a socket at descriptor 0 and sends it decks; see spiceworkers.h.
#include "circuits/netlist/spiceworkers.h"

#include <cstring>
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

namespace
{
char privateFolder[4096] = "/nonexistent";
}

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

int main()
{
    // The driver starts this program in its private folder.
    if (::getcwd (privateFolder, sizeof (privateFolder) - 1) == nullptr)
        std::strcpy (privateFolder, "/nonexistent");
    return qv::spiceWorkerMain();
}
