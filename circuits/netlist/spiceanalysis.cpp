#include "circuits/framework/moduleservices.h"
#include "circuits/framework/showalert.h"
#include "circuits/netlist/linearpolezero.h"
#include "circuits/netlist/processingguard.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <thread>

namespace
{
using qv::processingguard;

// The driver's transfer index to the model's pole filter that plays it.
constexpr int kFilterOfTransfer[spiceNumTransfers] = { 0, 2, 1, 3, 4, 8, 9, 5, 6, 7 };

// Transfers fed from input A, in the order they are switched in.
constexpr int kTransfersOfA[] = { spiceInA_OutA, spiceInA_OutB, spiceOutA_OutC, spiceOutB_OutD,
                                  spiceOutA_OutE, spiceInA_DcIn, spiceDcIn_DcOut };
constexpr int kTransfersOfB[] = { spiceInB_OutA, spiceInB_OutB, spiceOutB_OutE };

// Which transfers a change text selects; an empty text selects all.
void selectTransfers(const juce::String& change, bool wanted[spiceNumTransfers])
{
    const bool all = change.isEmpty();
    auto has = [&](const char* key) { return all || change.containsIgnoreCase(key); };
    wanted[spiceInA_OutA] = wanted[spiceInA_OutB] = has("InA");
    wanted[spiceInB_OutA] = wanted[spiceInB_OutB] = has("InB");
    wanted[spiceOutA_OutC] = has("OutA");
    wanted[spiceInA_DcIn] = has("dcinput");
    wanted[spiceDcIn_DcOut] = has("dcoutput");
    wanted[spiceOutB_OutD] = has("OutB");
    wanted[spiceOutA_OutE] = wanted[spiceOutB_OutE] = has("OutE");
}

double operatingPointValue(const spicenamedvalues& values, const char* name, const char* fallback)
{
    if (const auto* v = qv::spiceFindValue(values, name))
        return v->second;
    if (const auto* v = qv::spiceFindValue(values, fallback))
        return v->second;
    return 0.0;
}

// The largest gain a designed pole filter showed at its measured
// frequencies.
double measuredPeak(const polefilter<double, 24>& f)
{
    double peak = 0.0;
    for (double m : f.measuredMagnitudes)
        if (std::isfinite(m))
            peak = std::max(peak, std::fabs(m));
    return peak;
}

// A path on which nothing of its input arrives plays nothing: a design
// without sections whose gain is 0.
void makeSilent(polefilter<double, 24>& f)
{
    f.resetDesign();
    f.designed.gain = 0.0;
    f.designValid = true;
    f.layoutChanged = true;
    f.startTransition(0);
}

// A fit whose worst measured mismatch exceeds this factor (0.04 dB) is
// loose: the simulator's search usually fits to a few parts in a million.
constexpr double kLooseFit = 1.005;

// Roots within reach of any sample rate (below 1e9 rad/s, 160 MHz); the two
// root finders differ in how far beyond that they list parasitic roots.
size_t rootsBelow(const qv::rootlist& roots)
{
    return (size_t) std::count_if(roots.begin(), roots.end(),
                                  [](const std::complex<double>& r) { return std::abs(r) < 1e9; });
}

// The roots of one transfer from the deck's own nodal matrices.
bool linearRootsOf(const juce::StringArray& lines, int transfer, bool fromInA, const spicedefinition& def,
                   polezeroset& set)
{
    std::vector<spicecomplex> poles, zeros;
    if (!qv::spiceLinearTransferRoots(lines, transfer, fromInA, def.analysisOptions, &def.nodeAliases, poles, zeros))
        return false;
    set = {};
    set.poles.assign(poles.begin(), poles.end());
    set.zeros.assign(zeros.begin(), zeros.end());
    return true;
}

void makePassThrough(polefilter<double, 24>& f)
{
    f.resetDesign();
    f.designValid = true;
    f.layoutChanged = true;
    f.startTransition(0);
}

// Puts a new design in force at once (the model update of a prepare, a
// switch). A design of the layout in use, the limit of a coefficient ramp,
// carries the filter's histories over: the signal the stage is playing
// continues through the new coefficients instead of restarting from
// silence, which inside an amplifier's feedback loop is a step the loop
// answers with a ring. A running transition hands over the histories of the
// filter it was heading for. Another layout starts from cleared histories,
// as nothing maps the old sections onto the new ones. Processing must not
// run meanwhile (the caller holds the audio lock).
void switchAtOnce(polefilter<double, 24>& f)
{
    using filter = polefilter<double, 24>;
    const bool crossfading = f.transitionRemaining != 0 && !f.rampActive;
    const filter::set_type& sounding = crossfading ? f.crossfadeTarget : f.active;
    const bool keepHistories = !f.layoutChanged && sounding.poleCount == f.designed.poleCount
                               && sounding.sectionCount == f.designed.sectionCount;
    double kept[filter::kHistorySize];
    if (keepHistories)
        std::copy(std::begin(crossfading ? f.crossfadeState : f.state),
                  std::end(crossfading ? f.crossfadeState : f.state), kept);
    f.startTransition(0);
    if (keepHistories && f.designValid)
        std::copy(std::begin(kept), std::end(kept), f.state);
}
} // namespace

namespace
{
// A run that hung past the watchdog or brought the simulator down: the same
// deck would do it again, at the same cost, so it is not run again while it
// stays as it is (the previous model keeps playing).
bool hungOrCrashed(int code)
{
    return code == spiceErrorFatal;
}
} // namespace

template <typename T>
void spicecircuit<T>::reportRunFailure(const juce::String& analysis, int code)
{
    juce::String text = this->getName() + ": the simulator could not run the " + analysis + " analysis ("
                        + qv::spiceResultText(code);
    const juce::String detail = qv::spiceLastFailureText().trim();
    if (detail.isNotEmpty())
        text << ": " << detail;
    text << "). The circuit keeps its previous model.";
    this->reportProblem(text, text, qv::ProblemReporter::Route::moduleDisplay);
}

template <typename T>
void spicecircuit<T>::runOperatingPoint(spicemodel<T>& model, T supplyFactor)
{
    if (!simulate(model, qv::deckOperatingPoint, model.opDeckHash, supplyFactor))
        return;
    if (!model.opDeck.valid)
        return;
    spicevaluelist values;
    ++analysisRuns;
    const int code = SpiceRunOperatingPoint(model.opDeck.lines, &values, &model.definition.nodeAliases);
    if (code != spiceOk)
    {
        reportRunFailure("operating point", code);
        if (hungOrCrashed(code))
            model.opDeckHash = model.lastDeckHash;
        return;
    }
    model.opDeckHash = model.lastDeckHash;
    model.opValues = std::move(values);
}

template <typename T>
bool spicecircuit<T>::analyseDcTransfer(spicemodel<T>& model, T supplyFactor, float gainA, float gainB)
{
    if (!simulate(model, qv::deckDCSweep, model.dcDeckHash, supplyFactor) || !model.dcDeck.valid)
        return true;

    const int kind = modelA.definition.kind;
    spicedcsweep request(256);
    const double bias = operatingPointValue(model.opValues, "Vgridu2", "Vdcinput");
    request.bias = bias;
    request.options = model.definition.analysisOptions;
    if (kind == 7)
    {
        request.kind = 4;
        request.from = -300.0;
    }
    else
    {
        request.kind = 2;
        request.from = -250.0;
    }

    ++analysisRuns;
    const int code = SpiceRunDcTransfer(model.dcDeck.lines, &request, &model.definition.nodeAliases);
    // A sweep that stopped part way holds the points solved before the
    // failure; a table fitted to them would play a curve the circuit does
    // not have, so the previous tables stay.
    if (code != spiceOk)
    {
        reportRunFailure("DC transfer", code);
        if (hungOrCrashed(code))
            model.dcDeckHash = model.lastDeckHash;
        return true;
    }
    if (request.x.empty())
        return true;

    model.dcDeckHash = model.lastDeckHash;
    auto& tableA = model.flatFilter.table;
    tableA.reset();
    model.tableB.reset();
    const bool withB = request.outB.size() == request.x.size();
    for (size_t i = 0; i < request.x.size() && i < request.outA.size(); ++i)
    {
        tableA.addPoint(request.x[i] - bias, request.outA[i], true);
        if (withB)
            model.tableB.addPoint(request.x[i] - bias, request.outB[i], true);
    }

    bool flat = false;
    {
        const processingguard guard(this->getAudioLock());
        flat |= tableA.build(15, gainA) == qv::lutFlatFallback;
        flat |= model.tableB.build(15, gainB) == qv::lutFlatFallback;
        tableA.findSegment(T(0));
    }

    if (flat)
    {
        if (kind == 8)
        {
            const juce::String moduleName = this->getModule() != nullptr ? this->getModule()->getName() : juce::String();
            showAlert(moduleName + ": The poweramp stage has zero gain. The bias is possibly incorrect for these tubes.");
        }
        else if (kind != 7)
            showAlert("A gain stage has zero gain: " + this->getName());
    }

    model.smallSignalValues.clear();
    for (const auto& entry : request.smallSignal)
        if (entry.first.startsWithIgnoreCase("dV") || entry.first.startsWithIgnoreCase("dI"))
            model.smallSignalValues.push_back(entry);
    evaluateDerivedComponents(model);
    return !flat;
}

template <typename T>
void spicecircuit<T>::analyseDcSweep(spicemodel<T>& model, int sweepKind)
{
    if (!simulate(model, qv::deckDCSweep, model.dcDeckHash, T(1)) || !model.dcDeck.valid)
        return;

    spicedcsweep request(256);
    request.kind = sweepKind;
    request.options = model.definition.analysisOptions;
    request.fixedStep = false;
    request.bias = 0.0;
    request.steps = 100;
    switch (sweepKind)
    {
        case 5: request.from = -25.0; request.to = 25.0; request.slopeScale = 0.7; break;
        case 3: request.from = -9.0; request.to = 9.0; request.slopeScale = 0.3; break;
        case 6: request.from = -1.0; request.to = 10.0; request.slopeScale = 1.0; request.fixedStep = true; break;
        default: request.from = -4.5; request.to = 4.5; request.slopeScale = 1.0; break;
    }
    const double b = operatingPointValue(model.opValues, "Vgridu2", "Vdcinput");

    ++analysisRuns;
    const int code = SpiceRunDcTransfer(model.dcDeck.lines, &request, &model.definition.nodeAliases);
    if (code != spiceOk)
    {
        reportRunFailure("DC sweep", code);
        if (hungOrCrashed(code))
            model.dcDeckHash = model.lastDeckHash;
        return; // the partial sweep is not the circuit's curve; the previous table stays
    }
    const size_t n = request.x.size();
    if (n == 0)
        return;

    model.dcDeckHash = model.lastDeckHash;
    auto& table = model.flatFilter.table;
    table.reset();
    const size_t g = std::max<size_t>(1, n / 246);
    auto at = [](const std::vector<double>& v, size_t i) { return i < v.size() ? v[i] : 0.0; };

    if (sweepKind == 5)
    {
        double smallest = 0.0, largest = 0.0;
        bool first = true;
        for (size_t i = 0; i < n; ++i)
        {
            const double in = at(request.dcInput, i);
            if (in == 0.0)
                continue;
            const double r = at(request.dcOutput, i) / in;
            smallest = first ? r : std::min(smallest, r);
            largest = first ? r : std::max(largest, r);
            first = false;
        }
        const double span = largest - smallest;
        for (size_t f = 0; f < n; ++f)
        {
            const size_t i = std::min(f * g, n - 1);
            const double in = at(request.dcInput, i);
            if (in == 0.0)
                continue;
            // A gate whose gain never changes has nothing to normalise.
            const double u = span != 0.0 ? (at(request.dcOutput, i) / in - smallest) / span : 0.0;
            table.addPoint(in, juce::jlimit(0.0, 1.0, u), true);
        }
    }
    else
    {
        for (size_t i = 0; i < n; i += g)
        {
            const double x = sweepKind == 6 ? at(request.dcInput, i) - at(request.cathode, i) - b : request.x[i];
            table.addPoint(x, at(request.outA, i), true);
        }
    }

    std::uint32_t flags = sweepKind == 5 ? 0x0Cu : 0x0Fu;
    for (const auto& option : modelA.definition.analysisOptions)
        if (option.equalsIgnoreCase("dcmonotonic"))
            flags |= 0x100u;
    const processingguard guard(this->getAudioLock());
    table.build(flags, 0.0f);
}

template <typename T>
void spicecircuit<T>::analyseTransferFunctions(spicemodel<T>& model, bool smooth, const juce::String& change)
{
    const auto& def = modelA.definition;
    bool crossfadeStarted = false;

    auto runSide = [&](int side) {
        const int* transfers = side == 0 ? kTransfersOfA : kTransfersOfB;
        const int count = side == 0 ? (int) std::size(kTransfersOfA) : (int) std::size(kTransfersOfB);

        bool wanted[spiceNumTransfers];
        selectTransfers(change, wanted);
        bool any = false;
        for (int i = 0; i < count; ++i)
            any |= wanted[transfers[i]];
        if (!any || (side == 0 ? def.bInputA == 0 : def.bInputB == 0))
            return;

        // The DC coupling pair is only fitted and played together.
        const bool dcPair = side == 0 && wanted[spiceInA_DcIn] && wanted[spiceDcIn_DcOut];
        if (side == 0 && !dcPair)
            wanted[spiceInA_DcIn] = wanted[spiceDcIn_DcOut] = false;

        const int flags = side == 0 ? (qv::deckAC | qv::deckPoleZero) : (qv::deckAC | qv::deckPoleZero | qv::deckSideB);
        auto& storedHash = model.definition.acDeckHash[side];
        if (!simulate(model, flags, storedHash, T(1)))
            return;
        const qv::spicedeck& deck = model.acDeck[side];
        if (!deck.valid)
            return;

        spicetransfers results;
        spicepolezeros roots;
        bool haveRun = false;
        jitter.reseed(model.lastDeckHash ^ (std::uint64_t) side);
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            results = spicetransfers();
            roots = spicepolezeros();
            for (int i = 0; i < count; ++i)
                results.entries[transfers[i]].wanted = roots.entries[transfers[i]].wanted = wanted[transfers[i]];
            roots.options = def.analysisOptions;

            juce::StringArray lines = deck.lines;
            if (attempt > 0 || def.bVaryComponents != 0)
                varyComponentValues(lines, attempt);

            ++analysisRuns;
            const int code = SpiceRunTransfer(lines, side == 0 ? "InA" : "InB", &results, &roots,
                                              &model.definition.nodeAliases);
            if (code != spiceOk)
            {
                // Ten failed runs, or one that hung or brought the simulator
                // down (varied values do not dodge that, and every try would
                // cost as much): the deck is taken as analysed, so an
                // unchanged deck is not retried on every write.
                const bool hopeless = hungOrCrashed(code);
                if (attempt == 9 || hopeless)
                {
                    reportRunFailure(side == 0 ? "transfer (InA)" : "transfer (InB)", code);
                    storedHash = model.lastDeckHash;
                }
                if (hopeless)
                    break;
                continue;
            }
            haveRun = true;

            bool failed = false;
            for (int i = 0; i < count; ++i)
            {
                const int t = transfers[i];
                if (!wanted[t] || results.entries[t].values.empty())
                    continue;
                if ((t == spiceInA_DcIn || t == spiceDcIn_DcOut)
                    && (results.entries[spiceInA_DcIn].values.empty() || results.entries[spiceDcIn_DcOut].values.empty()))
                    continue;
                auto& f = model.poleFilter[kFilterOfTransfer[t]];
                if (attempt != 0 && f.designValid)
                    continue;
                polezeroset set;
                for (const auto& p : roots.entries[t].poles)
                    set.poles.push_back(p);
                for (const auto& z : roots.entries[t].zeros)
                    set.zeros.push_back(z);
                const bool hadRoots = !set.poles.empty() || !set.zeros.empty();
                std::vector<double> frequencies(results.frequencies.begin(),
                                                results.frequencies.begin()
                                                    + (std::ptrdiff_t) std::min(results.frequencies.size(),
                                                                                results.entries[t].values.size()));
                const double fs = this->sampleRate > 0.0 ? this->sampleRate : 44100.0;
                const polezeroset inUse = f.previousRoots;
                const bool layoutBefore = f.layoutChanged;
                f.setFromAnalysis(fs, set, frequencies, results.entries[t].values, attempt);
                // The simulator's search gave up or lost roots: the fit fails,
                // passes only loosely, or the search found another number of
                // roots than the circuit has (a lost pair above the measured
                // frequencies shows only in the treble). The deck's own
                // matrices give the roots exactly when it is linear; the closer
                // fit is kept.
                polezeroset exact;
                // A deck with diodes or transistors is searched in the form
                // the simulator linearised it to.
                const juce::StringArray& linear = roots.linearisedDeck.isEmpty() ? lines : roots.linearisedDeck;
                const bool haveExact = !frequencies.empty() && linearRootsOf(linear, t, side == 0, def, exact);
                const bool countsDiffer = haveExact
                                          && (rootsBelow(exact.poles) != rootsBelow(set.poles)
                                              || rootsBelow(exact.zeros) != rootsBelow(set.zeros));
                // The simulator's search is least reliable on decks with
                // devices, so their linearised roots are always tried and the
                // closer fit kept.
                const bool linearised = !roots.linearisedDeck.isEmpty();
                if (haveExact && (!f.designValid || f.maxDeviation > kLooseFit || countsDiffer || linearised))
                {
                    const bool hadValid = f.designValid;
                    const double looseBy = f.maxDeviation;
                    // Each design is judged against the roots in use, not
                    // against the one it replaces here.
                    auto designFrom = [&](const polezeroset& roots) {
                        f.previousRoots = inUse;
                        f.layoutChanged = layoutBefore;
                        f.setFromAnalysis(fs, roots, frequencies, results.entries[t].values, attempt);
                    };
                    designFrom(exact);
                    if (hadValid && !(f.designValid && (countsDiffer || f.maxDeviation < looseBy)))
                        designFrom(set);
                }
                if (hadRoots && !f.designValid)
                    failed = true;
            }
            if (!failed)
            {
                storedHash = model.lastDeckHash;
                break;
            }
        }
        if (!haveRun)
            return;

        // A path the simulator answered but no design fits keeps playing its
        // previous filter; the player is told rather than left guessing.
        juce::StringArray unfitted;
        for (int i = 0; i < count; ++i)
        {
            const int t = transfers[i];
            const bool dcPairPart = t == spiceInA_DcIn || t == spiceDcIn_DcOut;
            const bool answered = dcPairPart ? !results.entries[spiceInA_DcIn].values.empty()
                                                   && !results.entries[spiceDcIn_DcOut].values.empty()
                                             : !results.entries[t].values.empty();
            if (wanted[t] && answered && !model.poleFilter[kFilterOfTransfer[t]].designValid)
                unfitted.add(spicetransfers::entryName(t));
        }
        if (!unfitted.isEmpty())
        {
            const juce::String text = this->getName() + ": no filter fits the " + unfitted.joinIntoString(", ")
                                      + " response of the analysed deck. The circuit keeps its previous model.";
            this->reportProblem(text, text, qv::ProblemReporter::Route::moduleDisplay);
        }

        const processingguard guard(this->getAudioLock());
        const double fs = this->sampleRate > 0.0 ? this->sampleRate : 44100.0;
        for (int i = 0; i < count; ++i)
        {
            const int t = transfers[i];
            if (!wanted[t])
                continue;
            auto& f = model.poleFilter[kFilterOfTransfer[t]];
            bool noValue = results.entries[t].values.empty();
            if (t == spiceInA_DcIn || t == spiceDcIn_DcOut)
                noValue = results.entries[spiceInA_DcIn].values.empty() || results.entries[spiceDcIn_DcOut].values.empty();
            if (noValue && results.entries[t].silent)
                makeSilent(f);
            else if (noValue)
                makePassThrough(f);
            else if (f.designValid && smooth)
                crossfadeStarted |= f.startTransition((std::int32_t) (0.9 * fs));
            else if (f.designValid)
                switchAtOnce(f);
        }
    };

    runSide(0);
    runSide(1);

    if (&model == &modelA)
    {
        double peak = 0.0;
        for (const auto& f : modelA.poleFilter)
            if (f.designValid && f.active.sectionCount > 0)
                peak = std::max(peak, measuredPeak(f));
        modelPeak = peak;
        heldPeak = std::max(heldPeak, modelPeak);
    }

    if (crossfadeStarted)
    {
        // The kernels play the crossfade from the filters themselves; wait
        // (briefly) so that a following change does not cut it short.
        auto* module = this->getModule();
        for (int i = 0; i < 100 && module != nullptr && module->isAudioPrepared(); ++i)
        {
            bool running = false;
            {
                // The audio thread counts the transitions down as it plays.
                const processingguard guard(this->getAudioLock());
                for (int k = 0; k < 10; ++k)
                    if (k != 9)
                        running |= model.poleFilter[k].transitionRemaining != 0;
            }
            if (!running)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

template <typename T>
void spicecircuit<T>::buildAllpassSweep(spicemodel<T>& model)
{
    if (sweep == nullptr)
        return;
    if (!simulate(model, qv::deckPoleZero, model.definition.acDeckHash[0], T(1)) || !model.acDeck[0].valid)
        return;

    spiceallpass request;
    request.steps = 40;
    request.depth = 1.0;
    ++analysisRuns;
    const int code = SpiceRunAllpass(model.acDeck[0].lines, &request, &model.definition.nodeAliases);
    if (code != spiceOk)
        reportRunFailure("all-pass sweep", code);
    if (request.results.size() <= 5)
        return;

    const processingguard guard(this->getAudioLock());
    sweep->positionToFrequency.reset();
    sweep->frequencyToPosition.reset();
    for (const auto& r : request.results)
    {
        if (sweep->positionToFrequency.pointCount < 41)
            sweep->positionToFrequency.addPoint(r.position, r.omega, true);
        if (sweep->frequencyToPosition.pointCount < 41)
            sweep->frequencyToPosition.addPoint(std::fabs(r.omega * 0.1592356687898089), r.position, true);
    }
    sweep->positionToFrequency.build(8, 0.0f);
    sweep->frequencyToPosition.build(8, 0.0f);
    sweep->buildCoefficientTable(this->sampleRate > 0.0 ? this->sampleRate : 44100.0);
}

template <typename T>
void spicecircuit<T>::setupSpeakerFilters(const juce::String& specs)
{
    const juce::var stored = this->getParameterValue("fSpeakerInteraction");
    const double scale = stored.isVoid() ? 1.0 : (double) stored;
    juce::StringArray items;
    items.addTokens(specs, ",", "");
    const double fs = this->sampleRate > 0.0 ? this->sampleRate : 44100.0;
    for (int i = 0; i < 4; ++i)
        for (auto& bank : speakerFilters)
        {
            if (i < items.size())
                bank[i].setFromSpec(fs, items[i], scale);
            else
                bank[i].setNone();
        }
    fourSpeakerFilters = items.size() > 2;
    refreshSpeakerPass();
}

template <typename T>
bool spicecircuit<T>::analyseOutputImpedance(const juce::StringArray& deckLines, const spicenamepairs& aliases,
                                             double& impedance)
{
    spiceoutputimpedance result;
    ++analysisRuns;
    const int code = SpiceRunOutputImpedance(deckLines, &result, &aliases);
    if (code != spiceOk || !std::isfinite(result.impedance) || result.impedance < 0.0)
    {
        reportRunFailure("output impedance", code != spiceOk ? code : (int) spiceErrorAnalysis);
        return false;
    }
    impedance = result.impedance;
    return true;
}

#define QV_SPICEANALYSIS_MEMBERS(T)                                                                         \
    template void spicecircuit<T>::reportRunFailure(const juce::String&, int);                              \
    template void spicecircuit<T>::runOperatingPoint(spicemodel<T>&, T);                                    \
    template bool spicecircuit<T>::analyseDcTransfer(spicemodel<T>&, T, float, float);                      \
    template void spicecircuit<T>::analyseDcSweep(spicemodel<T>&, int);                                     \
    template void spicecircuit<T>::analyseTransferFunctions(spicemodel<T>&, bool, const juce::String&);     \
    template void spicecircuit<T>::buildAllpassSweep(spicemodel<T>&);                                       \
    template void spicecircuit<T>::setupSpeakerFilters(const juce::String&);                                \
    template bool spicecircuit<T>::analyseOutputImpedance(const juce::StringArray&, const spicenamepairs&, double&);

QV_SPICEANALYSIS_MEMBERS(float)
QV_SPICEANALYSIS_MEMBERS(double)
