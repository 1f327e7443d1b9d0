#pragma once

// Where the simulator runs. By default every run goes to a small pool of
// worker processes (the program qv-simworker), so that a hang or a crash
// inside the simulator library costs one worker, never the host, and runs
// from different threads proceed at the same time. Each worker starts in an
// empty private folder that is also its home, so no start-up file of the
// user's is ever read, and it inherits no file descriptor but its socket.
// A watchdog bounds every run: a worker that does not answer in time, or
// dies, is killed and replaced. A run whose worker died is tried once more
// before it is reported failed; one that outlasted the bound is reported
// failed at once, since the same deck would hang the fresh worker as long. The in-process simulator stays for comparisons and tests
// (QV_SIMULATOR=inprocess in the environment, or spiceSetExecution).

#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicewire.h"

#include <functional>
#include <vector>

namespace qv
{
enum class spiceexecution { workers, inProcess };

/** The default is workers, unless the environment says QV_SIMULATOR=inprocess. */
spiceexecution spiceExecution();
void spiceSetExecution (spiceexecution mode);

/** Sets the execution for a scope and puts the previous one back after it. */
struct spicescopedexecution
{
    explicit spicescopedexecution (spiceexecution mode) : previous (spiceExecution()) { spiceSetExecution (mode); }
    ~spicescopedexecution() { spiceSetExecution (previous); }
    spicescopedexecution (const spicescopedexecution&) = delete;
    spicescopedexecution& operator= (const spicescopedexecution&) = delete;
    spiceexecution previous;
};

/** The worker program's file name. */
extern const char* const kSpiceWorkerProgramName;

/** Names the worker program; an empty path goes back to the search
    (findProgramBesideUs): beside the running program, then beside the
    shared object holding this code (a plug-in's bundle). */
void spiceSetWorkerProgram (const juce::File& program);
/** The program runs would start now ("" when none is found). */
juce::File spiceWorkerProgram();

/** At most this many workers run at once: at least one, at most the cores
    less one; 0 chooses by the machine. Idle workers beyond a lowered size
    are stopped. */
void spiceSetWorkerPoolSize (int size);
int spiceWorkerPoolSize();

/** A run that has not answered after base + perLine x its deck's lines is
    given up; the defaults are far above the slowest real analysis. */
struct spicewatchdog
{
    double baseSeconds = 30.0;
    double perLineSeconds = 0.05;
};
void spiceSetWatchdog (spicewatchdog bound);
spicewatchdog spiceWatchdog();

/** Process ids of the workers running now. */
std::vector<int> spiceWorkerProcessIds();
/** How many workers were started in this process, and how many of them
    were killed or found dead and replaced. */
int spiceWorkersStarted();
int spiceWorkersReplaced();
/** Stops every worker; the next run starts them again. */
void spiceStopWorkers();

/** For tests: the next 'count' run requests carry a fault. */
void spiceInjectWorkerFault (spiceworkerfault fault, int count, int delayMilliseconds = 0);

/** For tests: every run's request and answer as bytes (the answer without
    the restart count and state, which differ between the two executions),
    so that runs in a worker and in this process can be compared bit for
    bit. Null stops the recording. */
using spicerunrecorder = std::function<void (const std::string& request, const std::string& answer)>;
void spiceSetRunRecorder (spicerunrecorder recorder);

/** The worker's side: serves requests on the socket at descriptor 0 until
    the driver closes it. Returns the process's exit code. */
int spiceWorkerMain();

// Used by the driver.
int spiceRunInWorker (const spicerunargs& args);
int spiceRunInProcess (const spicerunargs& args);
void spiceRecordRun (const spicerunargs& args, int code);
juce::String spiceWorkerFailureText();
spicesimulatorstate spiceWorkerState();
bool spiceRestartWorkers();
/** A worker is running (one is started when none is). */
bool spiceEnsureWorker();
int spiceWorkerRestartCount();
} // namespace qv
