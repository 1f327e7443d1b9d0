#pragma once

// The simulator library behind its shared-library interface: start-up, circuit
// load and removal, commands, result plots, and recovery after fatal errors.
// The library prints nothing itself and returns success from almost every call,
// so failures are read from the messages it sends to the output callback.
// Everything here must be called with qv::spiceLock() held.

#include "circuits/netlist/spicedriver.h"

#include <ngspice/sharedspice.h>

#include <complex>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace qv
{
/** Held around every call into the simulator library. The library keeps memory
    it never frees (a little with every command) and is closed and opened again
    on a restart; the leak checker of sanitizer builds is not to count that
    memory as the program's. */
struct spicelibraryscope
{
    spicelibraryscope() {}
    ~spicelibraryscope() {}
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler disabler;
#endif
};

/** One vector of a result plot. */
struct spicevector
{
    std::string name;                          ///< as the simulator names it (lower case)
    int type = 0;                              ///< 3 voltage, 4 current, others
    std::vector<std::complex<double>> values;  ///< real vectors have zero imaginary parts
};

struct spiceplot
{
    std::string name;
    std::vector<spicevector> vectors;          ///< in the simulator's creation order

    const spicevector* find (const std::string& lowerName) const;
    void clear() { name.clear(); vectors.clear(); }
};

/** The entry points of one instance of the simulator library. */
struct spicelibrary
{
    decltype (&ngSpice_Init) init = nullptr;
    decltype (&ngSpice_Circ) circ = nullptr;
    decltype (&ngSpice_Command) command = nullptr;
    decltype (&ngGet_Vec_Info) vectorInfo = nullptr;
    decltype (&ngSpice_CurPlot) currentPlot = nullptr;
    decltype (&ngSpice_AllVecs) allVectors = nullptr;
    void* handle = nullptr;
};

class spicesession
{
public:
    static spicesession& instance();

    /** Starts the library once; false when it is unavailable. */
    bool start();
    /** Closes the library and opens it again as a fresh instance, starts and probes
        it; false leaves the simulator unavailable. */
    bool restart();
    /** Closes the library; the next run opens and starts it again. */
    void release();
    /** The library instance in use (for comparisons against its own analyses). */
    const spicelibrary& library() const { return lib; }
    spicesimulatorstate state() const { return simulatorState; }
    int restarts() const { return restartCounter; }

    /** Loads a circuit from its cards (title first, ".end" last). 0 or spiceErrorLoad,
        spiceErrorFatal, spiceErrorUnavailable. */
    int load (const std::vector<std::string>& cards);
    /** Runs an analysis command ("op", "ac ...", "pz ..."); 0 when it produced a new plot
        without the simulator reporting a failure. Every plotsKept analyses the
        plots of the earlier ones are removed first (the one it makes stays
        current for the reads and device queries that follow it): the simulator
        looks through every plot it holds for each new one, and a DC sweep walked
        point by point makes thousands. */
    int analyse (const std::string& command);
    static constexpr int plotsKept = 32;
    /** Runs a command that changes the circuit ("alter ..."); false on a reported error. */
    bool change (const std::string& command);
    /** Reads every vector of the current plot. */
    bool readPlot (spiceplot& plot);
    /** Reads a device parameter, e.g. ("r1", "resistance"). Needs a result plot to be current. */
    bool queryParameter (const std::string& device, const std::string& parameter, double& value);
    /** Removes all result plots and the loaded circuit. */
    void unload();
    /** Called at the end of every run: checks the library after a fatal error and
        restarts it when it no longer works. */
    void afterRun();

    /** The message that made the last failing call fail. */
    const std::string& lastFailure() const { return failureText; }
    void clearFailure() { failureText.clear(); }
    /** Records why a deck was refused before it reached the library. */
    void noteLoadFailure (const std::string& text) { noteFailure (text); }

    ~spicesession();

private:
    spicesession() = default;

    struct scanstate
    {
        bool error = false;
        bool aborted = false;
        bool singular = false;
        std::string reason;       ///< the simulator's reason for an aborted analysis
        std::string firstError;   ///< first error line
    };

    static int onOutput (char* text, int id, void* user);
    static int onStatus (char* text, int id, void* user);
    static int onExit (int status, bool immediate, bool quit, int id, void* user);
    static int onBackground (bool running, int id, void* user);

    bool initialiseLibrary();
    bool ensureUsable();
    bool probe();
    int command (const std::string& text);
    void beginScan();
    int classifyFailure() const;
    void noteFailure (const std::string& text);

    spicelibrary lib;
    spicesimulatorstate simulatorState = spicesimulatorstate::notStarted;
    scanstate scan;
    bool exitSeen = false;       ///< the library signalled a controlled exit during the current call
    bool quitSeen = false;       ///< ... and it was a "quit": the library cannot be used again
    bool checkNeeded = false;    ///< a fatal error happened in this run
    int restartCounter = 0;
    int plotsHeld = 0;           ///< result plots made since the last removal
    bool showText = false;       ///< QV_SHOW_SIMULATOR_TEXT: echo the library's text to stderr
    std::string failureText;
};
} // namespace qv
