#pragma once

// A helper program in a process of its own (the simulator worker, the C
// program worker): started in a private, empty temporary folder that is also
// its home, with a socket at descriptor 0, its standard output on /dev/null,
// signals as a fresh program has them, a session of its own (no controlling
// terminal) and no inherited descriptor but the socket (and one optional
// shared descriptor at 3). Messages on the socket
// are framed (framedmessage.h).

#include "circuits/framework/framedmessage.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qv
{
struct helperprocess
{
    pid_t pid = -1;
    int socket = -1;
    std::string folder;
};

struct helperstart
{
    juce::File program;
    /** Name of the private folder's template in the temporary folder ("qv-simworker"). */
    std::string folderPrefix;
    /** When this variable is set, the helper's standard error stays the caller's. */
    std::string showStderrVariable;
    /** Handed to the helper as descriptor 3 when not negative. */
    int sharedDescriptor = -1;
    /** Names the helper in failure texts ("the simulator worker"). */
    std::string description = "the helper program";
    /** False for a helper that runs somebody else's code: it then gets none
        of the caller's environment, only its home and configuration folders. */
    bool inheritEnvironment = true;
};

/** Starts the program; false with the reason in 'why', nothing left behind.
    Every helper is started from one thread that lives as long as the
    process, and gets the caller's process id as its first argument: a
    helper that asks to end with its host (circuits/sandbox/workersandbox.h) then ends when
    the process does, not when the thread that asked for it does. */
bool startHelperProcess (const helperstart& how, helperprocess& out, std::string& why);

/** That thread also calls each watch about every 10 ms with the time (ms
    of juce::Time::getMillisecondCounterHiRes), one owner's at a time; once
    removeHelperWatch returns the owner's watch is not running and is never
    called again. A watch must not start helpers or add or remove watches. */
void addHelperWatch (const void* owner, std::function<void (double nowMs)> watch);
void removeHelperWatch (const void* owner);

/** Ends it: the socket closed (an idle helper leaves at once), killed when
    asked or when it does not leave, reaped, and its folder removed. */
void endHelperProcess (helperprocess& helper, bool kill);

/** How a helper that stopped answering ended, for a failure text
    ("<description> ended on signal 11"). Reaps it when it has ended. */
std::string describeHelperEnd (pid_t pid, const std::string& description);

/** The environment of a helper: the caller's (when 'inherit'), with the home
    and the configuration folders pointed at the helper's own folder. */
std::vector<std::string> helperEnvironment (const std::string& folder, bool inherit = true);

} // namespace qv
