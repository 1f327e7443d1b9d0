#include "circuits/netlist/spicesession.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace qv
{
namespace
{
// The library's transient operating point (its last resort after gmin and source
// stepping) "solves" contradictory circuits such as two different voltage sources
// in parallel and can take very long; the operating points here use Newton with
// gmin and source stepping only.
constexpr const char* kOperatingPointSettings = "optran 1 1 1 0 0 0";

const std::vector<std::string> kProbeDeck = { "simulator probe", "v1 a 0 1", "r1 a 0 1k", ".end" };

bool containsIgnoringCase (const char* text, const char* what)
{
    const size_t n = std::strlen (what);
    for (const char* p = text; *p != 0; ++p)
    {
        size_t i = 0;
        while (i < n && p[i] != 0
               && std::tolower ((unsigned char) p[i]) == std::tolower ((unsigned char) what[i]))
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

std::vector<char*> makeArgv (const std::vector<std::string>& lines)
{
    std::vector<char*> argv;
    argv.reserve (lines.size() + 1);
    for (const auto& l : lines)
        argv.push_back (const_cast<char*> (l.c_str()));
    argv.push_back (nullptr);
    return argv;
}

std::string currentPlotName (const spicelibrary& lib)
{
    spicelibraryscope scope;
    const char* name = lib.currentPlot();
    return name != nullptr ? std::string (name) : std::string();
}

/** Opens the simulator library and takes its entry points. The library is opened
    at run time rather than linked: after some fatal errors it cannot recover in
    place (its expression evaluator keeps its error state, and repeating its
    start-up in place can crash), and only a library that was opened this way can
    be closed and opened again as a fresh instance. */
bool openLibrary (spicelibrary& out, std::string& error, bool& heldElsewhere)
{
    heldElsewhere = false;
    spicelibraryscope scope;
    // The simulator keeps its state in the library's globals, one set per
    // process, and a second driver starting it crashes it. Another copy of
    // this driver (a host that runs this engine and loads this plug-in, or
    // the other way round) may hold it already: then this one stays without
    // a simulator and says why. A private copy in a namespace of its own
    // (dlmopen) is no way out: its C library shares the process's
    // thread-specific keys and overwrites other code's.
    if (void* held = dlopen (QV_NGSPICE_LIBRARY, RTLD_NOW | RTLD_NOLOAD))
    {
        dlclose (held);
        error = "the simulator library is in use by another copy of this engine in the same program";
        heldElsewhere = true;
        return false;
    }
    void* handle = dlopen (QV_NGSPICE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* e = dlerror();
        error = std::string ("the simulator library could not be opened: ") + (e != nullptr ? e : "");
        return false;
    }
    spicelibrary lib;
    lib.init = reinterpret_cast<decltype (lib.init)> (dlsym (handle, "ngSpice_Init"));
    lib.circ = reinterpret_cast<decltype (lib.circ)> (dlsym (handle, "ngSpice_Circ"));
    lib.command = reinterpret_cast<decltype (lib.command)> (dlsym (handle, "ngSpice_Command"));
    lib.vectorInfo = reinterpret_cast<decltype (lib.vectorInfo)> (dlsym (handle, "ngGet_Vec_Info"));
    lib.currentPlot = reinterpret_cast<decltype (lib.currentPlot)> (dlsym (handle, "ngSpice_CurPlot"));
    lib.allVectors = reinterpret_cast<decltype (lib.allVectors)> (dlsym (handle, "ngSpice_AllVecs"));
    lib.handle = handle;
    if (lib.init == nullptr || lib.circ == nullptr || lib.command == nullptr || lib.vectorInfo == nullptr
        || lib.currentPlot == nullptr || lib.allVectors == nullptr)
    {
        dlclose (handle);
        error = "the simulator library lacks its entry points";
        return false;
    }
    out = lib;
    return true;
}

/** Closes the library; true when it is gone from the process, so that opening it
    again gives a fresh instance (false when something else keeps it loaded). */
bool closeLibrary (spicelibrary& lib)
{
    if (lib.handle == nullptr)
        return true;
    spicelibraryscope scope;
    dlclose (lib.handle);
    lib = spicelibrary();
    void* stillThere = dlopen (QV_NGSPICE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (stillThere == nullptr)
        return true;
    dlclose (stillThere);
    return false;
}
} // namespace

const spicevector* spiceplot::find (const std::string& lowerName) const
{
    for (const auto& v : vectors)
        if (v.name == lowerName)
            return &v;
    return nullptr;
}

spicesession& spicesession::instance()
{
    static spicesession session;
    return session;
}

int spicesession::onOutput (char* text, int, void* user)
{
    auto& self = *static_cast<spicesession*> (user);
    if (text == nullptr)
        return 0;

    // Lines arrive as "stdout ..." or "stderr ..."; nothing is shown, except to a
    // developer who asks for the simulator's text with QV_SHOW_SIMULATOR_TEXT.
    if (self.showText)
        std::fprintf (stderr, "%s\n", text);
    const bool isErrorStream = std::strncmp (text, "stderr", 6) == 0;
    const char* body = (std::strncmp (text, "stdout ", 7) == 0 || std::strncmp (text, "stderr ", 7) == 0)
                           ? text + 7 : text;
    auto& s = self.scan;

    if (containsIgnoringCase (body, "doanalyses:"))
    {
        s.aborted = true;
        if (s.reason.empty())
            s.reason = body;
    }
    if (containsIgnoringCase (body, "simulation(s) aborted") || containsIgnoringCase (body, "dc solution failed"))
        s.aborted = true;
    if (containsIgnoringCase (body, "singular matrix"))
        s.singular = true;
    if ((isErrorStream && containsIgnoringCase (body, "error")) || containsIgnoringCase (body, "circuit not parsed"))
    {
        s.error = true;
        if (s.firstError.empty())
            s.firstError = body;
    }
    return 0;
}

int spicesession::onStatus (char*, int, void*) { return 0; }

int spicesession::onExit (int, bool, bool quit, int, void* user)
{
    // The library asks to be detached; the process goes on. After a "quit" this
    // instance cannot be used again and the next run restarts the library.
    auto& self = *static_cast<spicesession*> (user);
    self.exitSeen = true;
    if (quit)
        self.quitSeen = true;
    return 0;
}

int spicesession::onBackground (bool, int, void*) { return 0; }

bool spicesession::initialiseLibrary()
{
    exitSeen = false;
    showText = std::getenv ("QV_SHOW_SIMULATOR_TEXT") != nullptr;
    spicelibraryscope scope;
    lib.init (&spicesession::onOutput, &spicesession::onStatus, &spicesession::onExit,
                  nullptr, nullptr, &spicesession::onBackground, this);
    if (exitSeen)
        return false;
    return command (kOperatingPointSettings) == 0;
}

bool spicesession::start()
{
    if (simulatorState == spicesimulatorstate::ready)
        return true;
    if (simulatorState == spicesimulatorstate::unavailable)
        return false;

    std::string error;
    bool heldElsewhere = false;
    if (! openLibrary (lib, error, heldElsewhere))
    {
        // Held by another copy of this driver: the next run asks again, and
        // starts once that copy has let go.
        simulatorState = heldElsewhere ? spicesimulatorstate::notStarted : spicesimulatorstate::unavailable;
        noteFailure (error);
        return false;
    }
    if (! initialiseLibrary())
    {
        simulatorState = spicesimulatorstate::unavailable;
        noteFailure ("the simulator library did not start");
        return false;
    }
    simulatorState = spicesimulatorstate::ready;
    return true;
}

spicesession::~spicesession()
{
    // This copy of the driver goes away (a plug-in unloaded by its host, or
    // the process ending): another copy may then take the library.
    if (lib.handle != nullptr)
        closeLibrary (lib);
}

void spicesession::release()
{
    if (lib.handle != nullptr)
        closeLibrary (lib);
    simulatorState = spicesimulatorstate::notStarted;
}

bool spicesession::restart()
{
    ++restartCounter;
    simulatorState = spicesimulatorstate::unavailable;
    // The instance in use is not called again: after a fatal error it cannot be
    // trusted to tidy up, and closing the library discards all of its state.
    if (! closeLibrary (lib))
    {
        noteFailure ("the simulator library stays loaded and cannot be restarted");
        return false;
    }
    std::string error;
    bool heldElsewhere = false;
    if (! openLibrary (lib, error, heldElsewhere))
    {
        noteFailure (error);
        return false;
    }
    quitSeen = false;
    exitSeen = false;
    checkNeeded = false;
    if (! initialiseLibrary())
    {
        noteFailure ("the restarted simulator did not start");
        return false;
    }
    simulatorState = spicesimulatorstate::ready;
    if (! probe())
    {
        simulatorState = spicesimulatorstate::unavailable;
        noteFailure ("the restarted simulator failed its probe");
        return false;
    }
    return true;
}

bool spicesession::ensureUsable()
{
    if (simulatorState == spicesimulatorstate::notStarted)
        return start();
    if (simulatorState != spicesimulatorstate::ready)
        return false;
    // The library asked to be detached (a "quit"): it cannot be used again.
    if (quitSeen)
        return restart();
    return true;
}

bool spicesession::probe()
{
    if (quitSeen)
        return false;
    bool ok = load (kProbeDeck) == 0 && analyse ("op") == 0;
    if (ok)
    {
        spiceplot plot;
        ok = readPlot (plot);
        const spicevector* a = plot.find ("a");
        const spicevector* i = plot.find ("v1#branch");
        ok = ok && a != nullptr && i != nullptr && ! a->values.empty() && ! i->values.empty()
             && std::abs (a->values[0].real() - 1.0) < 1e-9
             && std::abs (i->values[0].real() + 1e-3) < 1e-9;
    }
    if (! quitSeen)
        unload();
    return ok && ! quitSeen;
}

void spicesession::beginScan()
{
    scan = scanstate();
    exitSeen = false;
}

void spicesession::noteFailure (const std::string& text)
{
    if (failureText.empty())
        failureText = text;
}

int spicesession::command (const std::string& text)
{
    if (quitSeen)
        return spiceErrorUnavailable;
    beginScan();
    std::vector<char> buffer (text.begin(), text.end());
    buffer.push_back (0);
    int rc = 0;
    {
        spicelibraryscope scope;
        rc = lib.command (buffer.data());
    }
    if (rc != 0 || exitSeen)
    {
        checkNeeded = true;
        noteFailure (scan.firstError.empty() ? "the simulator stopped on a fatal error" : scan.firstError);
        return spiceErrorFatal;
    }
    return 0;
}

int spicesession::classifyFailure() const
{
    std::string reason = scan.reason;
    std::transform (reason.begin(), reason.end(), reason.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    if (reason.find ("singular") != std::string::npos)
        return spiceErrorSingular;
    if (reason.find ("timestep too small") != std::string::npos)
        return spiceErrorTimestep;
    if (reason.find ("iteration") != std::string::npos || reason.find ("convergence") != std::string::npos)
        return scan.singular ? spiceErrorSingular : spiceErrorNoConvergence;
    return spiceErrorAnalysis;
}

int spicesession::load (const std::vector<std::string>& cards)
{
    if (! ensureUsable())
        return spiceErrorUnavailable;

    beginScan();
    auto argv = makeArgv (cards);
    int rc = 0;
    {
        spicelibraryscope scope;
        rc = lib.circ (argv.data());
    }
    if (rc != 0 || exitSeen)
    {
        // The reader gave up on the deck. The library survives some of these (an
        // unbalanced .subckt) and not others (an expression error); the check
        // after the run tells them apart.
        checkNeeded = true;
        noteFailure (scan.firstError.empty() ? "the deck could not be read" : scan.firstError);
        return spiceErrorLoad;
    }
    if (scan.error)
    {
        noteFailure (scan.firstError);
        return spiceErrorLoad;
    }
    return 0;
}

int spicesession::analyse (const std::string& text)
{
    if (simulatorState != spicesimulatorstate::ready)
        return spiceErrorUnavailable;
    if (plotsHeld >= plotsKept && command ("destroy all") == 0)
        plotsHeld = 0;
    const std::string before = currentPlotName (lib);
    const int rc = command (text);
    if (rc != 0)
        return rc;
    // Error lines without an aborted analysis come from Newton iterations that went
    // on to converge (a function evaluated out of its range at a trial point).
    if (scan.aborted)
    {
        noteFailure (scan.reason.empty() ? scan.firstError : scan.reason);
        return classifyFailure();
    }
    if (currentPlotName (lib) == before)
    {
        noteFailure ("the analysis produced no results: " + text);
        return spiceErrorAnalysis;
    }
    ++plotsHeld;
    return 0;
}

bool spicesession::change (const std::string& text)
{
    if (simulatorState != spicesimulatorstate::ready)
        return false;
    if (command (text) != 0)
        return false;
    if (scan.error)
    {
        noteFailure (scan.firstError);
        return false;
    }
    return true;
}

bool spicesession::readPlot (spiceplot& plot)
{
    spicelibraryscope scope;
    plot.clear();
    if (simulatorState != spicesimulatorstate::ready)
        return false;
    plot.name = currentPlotName (lib);
    if (plot.name.empty() || plot.name == "const")
        return false;

    std::vector<char> plotName (plot.name.begin(), plot.name.end());
    plotName.push_back (0);
    char** names = lib.allVectors (plotName.data());
    if (names == nullptr)
        return true;

    std::vector<std::string> list;
    for (int i = 0; names[i] != nullptr; ++i)
        if (names[i][0] != '@')          // device parameters read earlier, not results
            list.emplace_back (names[i]);
    // The plot lists its vectors newest first.
    std::reverse (list.begin(), list.end());

    plot.vectors.reserve (list.size());
    for (const auto& name : list)
    {
        std::string qualified = plot.name + "." + name;
        std::vector<char> buffer (qualified.begin(), qualified.end());
        buffer.push_back (0);
        pvector_info info = lib.vectorInfo (buffer.data());
        if (info == nullptr)
            continue;
        spicevector v;
        v.name = name;
        std::transform (v.name.begin(), v.name.end(), v.name.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
        v.type = info->v_type;
        v.values.resize ((size_t) std::max (0, info->v_length));
        for (int k = 0; k < info->v_length; ++k)
        {
            if (info->v_realdata != nullptr)
                v.values[(size_t) k] = { info->v_realdata[k], 0.0 };
            else if (info->v_compdata != nullptr)
                v.values[(size_t) k] = { info->v_compdata[k].cx_real, info->v_compdata[k].cx_imag };
        }
        plot.vectors.push_back (std::move (v));
    }
    return true;
}

bool spicesession::queryParameter (const std::string& device, const std::string& parameter, double& value)
{
    spicelibraryscope scope;
    if (simulatorState != spicesimulatorstate::ready)
        return false;
    // The query leaves a vector in the current plot; it must not be the
    // permanent one, which no "destroy all" clears.
    const std::string plotName = currentPlotName (lib);
    if (plotName.empty() || plotName == "const")
        return false;

    std::string expression = "@" + device + "[" + parameter + "]";
    std::vector<char> buffer (expression.begin(), expression.end());
    buffer.push_back (0);
    beginScan();
    pvector_info info = lib.vectorInfo (buffer.data());
    if (exitSeen)
    {
        checkNeeded = true;
        return false;
    }
    if (info == nullptr || info->v_length < 1)
        return false;
    if (info->v_realdata != nullptr)
        value = info->v_realdata[0];
    else if (info->v_compdata != nullptr)
        value = info->v_compdata[0].cx_real;
    else
        return false;
    return true;
}

void spicesession::unload()
{
    if (quitSeen)
        return;
    command ("destroy all");
    command ("remcirc");
    plotsHeld = 0;
}

void spicesession::afterRun()
{
    if (! checkNeeded)
        return;
    checkNeeded = false;
    if (simulatorState != spicesimulatorstate::ready)
        return;
    if (quitSeen || ! probe())
        restart();
}
} // namespace qv
