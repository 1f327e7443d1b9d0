#include "circuits/netlist/spicedriver.h"

#include "circuits/netlist/spiceanalyses.h"
#include "circuits/netlist/spicedeckreader.h"
#include "circuits/netlist/spicesession.h"
#include "circuits/netlist/spiceworkers.h"

#include <atomic>
#include <memory>

namespace
{
/** Ends every run the same way, also when an exception leaves it: results and
    circuit removed, so a failed load never leaves an earlier circuit current. */
class spicerunguard
{
public:
    explicit spicerunguard (qv::spicesession& s) : session (s) {}
    ~spicerunguard()
    {
        session.unload();
        session.afterRun();
    }
    spicerunguard (const spicerunguard&) = delete;
    spicerunguard& operator= (const spicerunguard&) = delete;

private:
    qv::spicesession& session;
};

int runJob (spiceruncontext& context, int type)
{
    switch (type)
    {
        case spiceAnalysisAC: return runNodeAcAnalysis (context);
        case spiceAnalysisDC: return runStageDcAnalysis (context);
        case spiceAnalysisOP: return context.values != nullptr ? runOperatingPointAnalysis (context) : 0;
        case spiceAnalysisPZ: return runPoleZeroAnalysis (context);
        default: return 0;
    }
}

/** The output-impedance measurement injects a test current at the measured node;
    the source is added here only, so the deck and its hash stay as built. */
void addOutputProbe (spicecards& deck)
{
    const spicedeckelement* rout = deck.findResistor ("rout_outz");
    if (rout == nullptr || deck.cards.size() < 2)
        return;
    const std::string& node = ! qv::spiceIsGround (rout->node2) ? rout->node2 : rout->node1;
    if (qv::spiceIsGround (node))
        return;
    // Before the options card and the end card.
    deck.cards.insert (deck.cards.end() - 2, std::string (spiceOutputProbeName) + " 0 " + node + " dc 0 ac 0");
}
} // namespace

const char* spicetransfers::entryName (int index)
{
    static const char* const names[spiceNumTransfers] = { "InA_OutA", "InA_OutB", "InB_OutA", "InB_OutB", "OutA_OutC",
                                                          "InA_DcIn", "DcIn_DcOut", "OutB_OutD", "OutA_OutE", "OutB_OutE" };
    return index >= 0 && index < spiceNumTransfers ? names[index] : "";
}

bool spicetransfers::isComplete (int index) const
{
    return index >= 0 && index < spiceNumTransfers && ! frequencies.empty()
           && entries[index].values.size() == frequencies.size();
}

void spicetransfers::wantAll (bool wanted)
{
    for (auto& e : entries)
        e.wanted = wanted;
}

void spicepolezeros::wantAll (bool wanted)
{
    for (auto& e : entries)
        e.wanted = wanted;
}

namespace qv
{
std::recursive_mutex& spiceLock()
{
    static std::recursive_mutex lock;
    return lock;
}

const std::pair<juce::String, double>* spiceFindValue (const spicevaluelist& list, const juce::String& name)
{
    for (const auto& v : list)
        if (v.first.equalsIgnoreCase (name))
            return &v;
    return nullptr;
}

juce::uint64 spiceDeckHash (const juce::StringArray& lines)
{
    return (juce::uint64) lines.joinIntoString ("\n").hashCode64();
}

const char* spiceResultText (int code)
{
    switch (code)
    {
        case spiceOk: return "ok";
        case spiceErrorBadRequest: return "the request cannot be run";
        case spiceErrorLoad: return "the deck could not be loaded";
        case spiceErrorSingular: return "singular matrix";
        case spiceErrorNoConvergence: return "no convergence";
        case spiceErrorTimestep: return "timestep too small";
        case spiceErrorAnalysis: return "the analysis failed";
        case spiceErrorFatal: return "fatal simulator error";
        case spiceErrorUnavailable: return "the simulator is not available";
        case spiceErrorMissingNode: return "the deck lacks a node or source the analysis needs";
        default: return "unknown simulator error";
    }
}

juce::String spiceLastFailureText()
{
    if (spiceExecution() == spiceexecution::workers)
        return spiceWorkerFailureText();
    std::lock_guard<std::recursive_mutex> guard (spiceLock());
    return juce::String (spicesession::instance().lastFailure());
}

spicesimulatorstate spiceSimulatorState()
{
    if (spiceExecution() == spiceexecution::workers)
        return spiceWorkerState();
    std::lock_guard<std::recursive_mutex> guard (spiceLock());
    return spicesession::instance().state();
}

bool spiceRestartSimulator()
{
    if (spiceExecution() == spiceexecution::workers)
        return spiceRestartWorkers();
    std::lock_guard<std::recursive_mutex> guard (spiceLock());
    auto& session = spicesession::instance();
    if (session.state() == spicesimulatorstate::notStarted)
        return session.start();
    return session.restart();
}

void spiceReleaseSimulator()
{
    if (spiceExecution() == spiceexecution::workers)
        spiceStopWorkers();
    std::lock_guard<std::recursive_mutex> guard (spiceLock());
    spicesession::instance().release();
}

int spiceParallelRuns()
{
    return spiceExecution() == spiceexecution::workers ? spiceWorkerPoolSize() : 1;
}

int spiceRestartCount()
{
    if (spiceExecution() == spiceexecution::workers)
        return spiceWorkerRestartCount();
    std::lock_guard<std::recursive_mutex> guard (spiceLock());
    return spicesession::instance().restarts();
}
} // namespace qv

void SpiceInitialise()
{
    if (qv::spiceExecution() == qv::spiceexecution::workers)
    {
        qv::spiceEnsureWorker();
        return;
    }
    std::lock_guard<std::recursive_mutex> guard (qv::spiceLock());
    qv::spicesession::instance().start();
}

int SpiceRunNetlist (const juce::StringArray& lines,
                     const juce::String& startNode,
                     spicetransfers* transfers,
                     spicepolezeros* poleZeros,
                     spicedcsweep* dcSweep,
                     spiceoutputimpedance* outputImpedance,
                     spicevaluelist* values,
                     spiceallpass* allpass,
                     const spicenodealiases* aliases)
{
    qv::spicerunargs args;
    args.lines = &lines;
    args.startNode = startNode;
    args.transfers = transfers;
    args.poleZeros = poleZeros;
    args.dcSweep = dcSweep;
    args.outputImpedance = outputImpedance;
    args.values = values;
    args.allpass = allpass;
    args.aliases = aliases;
    const int code = qv::spiceExecution() == qv::spiceexecution::workers ? qv::spiceRunInWorker (args)
                                                                          : qv::spiceRunInProcess (args);
    qv::spiceRecordRun (args, code);
    return code;
}

namespace qv
{
namespace
{
std::mutex recorderLock;
std::shared_ptr<spicerunrecorder> recorder;
std::atomic<bool> recording { false };
} // namespace

void spiceSetRunRecorder (spicerunrecorder r)
{
    std::lock_guard<std::mutex> guard (recorderLock);
    recorder = r ? std::make_shared<spicerunrecorder> (std::move (r)) : nullptr;
    recording.store (recorder != nullptr);
}

void spiceRecordRun (const spicerunargs& args, int code)
{
    if (! recording.load())
        return;
    std::shared_ptr<spicerunrecorder> r;
    {
        std::lock_guard<std::mutex> guard (recorderLock);
        r = recorder;
    }
    if (r == nullptr)
        return;
    spicerunanswer answer;
    answer.code = code;
    answer.failure = spiceLastFailureText().toStdString();
    (*r) (spiceEncodeRun (args, spiceworkerfault::none, 0), spiceEncodeAnswer (answer, args));
}

int spiceRunInProcess (const spicerunargs& args)
{
    std::lock_guard<std::recursive_mutex> guard (qv::spiceLock());
    auto& session = qv::spicesession::instance();
    session.clearFailure();
    if (args.lines == nullptr || args.lines->isEmpty())
        return spiceErrorBadRequest;
    if (! session.start())
        return spiceErrorUnavailable;

    spiceruncontext context;
    spiceSetTaskDefaults (context);
    context.simulator = &session;
    context.startNode = args.startNode;
    context.transfers = args.transfers;
    context.poleZeros = args.poleZeros;
    context.dcSweep = args.dcSweep;
    context.outputImpedance = args.outputImpedance;
    context.values = args.values;
    context.allpass = args.allpass;
    context.aliases = args.aliases;
    context.deck = spiceReadDeck (*args.lines, context.task.optionsCard());
    if (args.outputImpedance != nullptr && args.transfers == nullptr)
        addOutputProbe (context.deck);

    if (! context.deck.undefinedParameter.empty())
    {
        session.noteLoadFailure (context.deck.undefinedParameter);
        return spiceErrorLoad;
    }

    int result = 0;
    {
        spicerunguard runGuard (session);
        result = session.load (context.deck.cards);
        for (int type = spiceAnalysisOptions; result == 0 && type <= spiceAnalysisPZ; ++type)
            for (const auto& job : context.deck.jobs)
                if (job.type == type && (result = runJob (context, type)) != 0)
                    break;
    }
    if (result == 0)
        session.clearFailure();
    return result;
}
} // namespace qv

int SpiceRunTransfer (const juce::StringArray& lines, const juce::String& startNode,
                      spicetransfers* transfers, spicepolezeros* poleZeros, const spicenodealiases* aliases)
{
    return SpiceRunNetlist (lines, startNode, transfers, poleZeros, nullptr, nullptr, nullptr, nullptr, aliases);
}

int SpiceRunAllpass (const juce::StringArray& lines, spiceallpass* allpass, const spicenodealiases* aliases)
{
    return SpiceRunNetlist (lines, "InA", nullptr, nullptr, nullptr, nullptr, nullptr, allpass, aliases);
}

int SpiceRunDcTransfer (const juce::StringArray& lines, spicedcsweep* dcSweep, const spicenodealiases* aliases)
{
    return SpiceRunNetlist (lines, "", nullptr, nullptr, dcSweep, nullptr, nullptr, nullptr, aliases);
}

int SpiceRunOperatingPoint (const juce::StringArray& lines, spicevaluelist* values, const spicenodealiases* aliases)
{
    return SpiceRunNetlist (lines, "", nullptr, nullptr, nullptr, nullptr, values, nullptr, aliases);
}

int SpiceRunOutputImpedance (const juce::StringArray& lines, spiceoutputimpedance* outputImpedance,
                             const spicenodealiases* aliases)
{
    return SpiceRunNetlist (lines, "", nullptr, nullptr, nullptr, outputImpedance, nullptr, nullptr, aliases);
}
