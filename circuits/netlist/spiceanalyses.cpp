/*
 * Drives the circuit simulator with text commands and reduces its plots to figures: gains between
 * pins at five frequencies, an output impedance, operating-point values, DC curves with
 * small-signal slopes, and poles and zeros. All of it works on one spiceruncontext, which holds
 * the simulator, the deck and the requests that receive the results. The first plot read supplies
 * the node list and the resistor values, so pin names resolve only after something has been
 * solved. The context also keeps the last DC input solved, from which the next solution continues.
 * The pole-zero searches use the transfer results to choose their pairs, so the transfer analysis
 * runs before them.
 */
#include "circuits/netlist/spiceanalyses.h"

#include "circuits/netlist/spicesession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// The output impedance analysis sets this element's acmag by name, so the deck has to contain its
// probe source under exactly this spelling.
const char* const spiceOutputProbeName = "iqvoutzprobe";

namespace
{
// 17 significant digits bring a double back unchanged when the simulator parses the text. 0.1 is
// written as 0.10000000000000001; fewer digits could shift a sweep's end point or a resistor value
// slightly.
std::string number (double v)
{
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.17g", v);
    return buffer;
}

std::string lower (const juce::String& s)
{
    return s.toLowerCase().toStdString();
}

// The comparison is exact, with no tolerance: the callers use it to guard a division or to
// recognise an output that gives nothing at all, and a tiny but real signal must still count.
bool nonZero (spicecomplex c)
{
    return ! (c.real() == 0.0 && c.imag() == 0.0);
}

// Ground, an empty name, a node the plot lacks and a point past the vector's end all read as 0. A
// caller that must tell a missing node from a silent one has to look at the plot itself, as inDeck
// does in the transfer analysis.
spicecomplex valueAt (const qv::spiceplot& plot, const std::string& node, size_t k)
{
    if (node.empty() || qv::spiceIsGround (node))
        return {};
    const qv::spicevector* v = plot.find (node);
    if (v == nullptr || k >= v->values.size())
        return {};
    return v->values[k];
}

// Reads the first point only, which suits an operating point and the single-point plots that
// runDcRamp leaves.
double realAt (const qv::spiceplot& plot, const std::string& node)
{
    return valueAt (plot, node, 0).real();
}

/** Takes the node list and the resistor values from the first result plot of the
    run, while it is still the simulator's current plot. */
void learnCircuit (spiceruncontext& context, const qv::spiceplot& plot)
{
    if (context.circuitKnown)
        return;
    // Set at once, so that later plots of the run do not rebuild the list. Node indices are
    // positions in it plus one, and captureSmallSignal relies on the same order in both of its
    // passes.
    context.circuitKnown = true;
    context.nodes.clear();
    for (const auto& v : plot.vectors)
        if (v.type == 3 && v.name.find ('#') == std::string::npos && ! qv::spiceIsGround (v.name)
            && v.name.find ("-sweep") == std::string::npos)
            context.nodes.push_back (v.name);

    for (const auto& r : context.deck.resistors)
    {
        double ohms = 0.0;
        // A resistor whose value cannot be read gets no entry, and resistorCurrent then reports
        // its current as unknown instead of dividing by a made-up value.
        if (context.simulator->queryParameter (r.name, "resistance", ohms))
            context.resistances[r.name] = ohms;
    }
}

/** Runs an operating point only to learn the circuit; its failure is not fatal. */
void ensureCircuitKnown (spiceruncontext& context)
{
    if (context.circuitKnown)
        return;
    auto& sim = *context.simulator;
    sim.analyse ("op");
    qv::spiceplot plot;
    // Without a readable plot circuitKnown stays false, so a later analysis of the run can still
    // learn the circuit.
    if (sim.readPlot (plot))
        learnCircuit (context, plot);
}

/** Resolved node name of a pin name, "" when the circuit has no such node. */
std::string resolveNode (const spiceruncontext& context, const juce::String& name)
{
    return nodeNameOf (context, findNodeIndex (context, name));
}

// Ohm's law on the node voltages, positive when the current runs from node1 to node2. With 10 V
// and 4 V across 2000 ohms it gives 0.003 A. When the resistance is missing or 0, known becomes
// false and the returned 0 means nothing.
double resistorCurrent (const spiceruncontext& context, const qv::spiceplot& plot,
                        const spicedeckelement& r, bool& known)
{
    const auto it = context.resistances.find (r.name);
    known = it != context.resistances.end() && it->second != 0.0;
    if (! known)
        return 0.0;
    return (realAt (plot, r.node1) - realAt (plot, r.node2)) / it->second;
}

/** Runs "dc vdcinput from to step" and leaves in plot the solution of the sweep's
    point at target (its last point when none lies there). */
int runDcRamp (spiceruncontext& context, double from, double to, double step, double target,
               qv::spiceplot& plot)
{
    auto& sim = *context.simulator;
    const std::string command = "dc vdcinput " + number (from) + " " + number (to) + " " + number (step);
    const int rc = sim.analyse (command);
    if (rc != 0)
        return rc;
    qv::spiceplot sweep;
    sim.readPlot (sweep);
    learnCircuit (context, sweep);

    const qv::spicevector* scale = sweep.find ("v-sweep");
    size_t k = 0;
    // The tolerance is relative for targets beyond 1 V and absolute below: 2.5e-7 at 250 V, 1e-9
    // at 0.01 V. The bound k + 1 stops the search on the last point, so k stays a valid index of a
    // scale that has points.
    if (scale != nullptr)
        while (k + 1 < scale->values.size()
               && std::abs (scale->values[k].real() - target) > 1e-9 * std::max (1.0, std::abs (target)))
            ++k;
    plot.clear();
    plot.name = sweep.name;
    // Cuts the sweep down to the chosen point, so that callers can read the result through realAt
    // like an operating point. A vector too short to reach that point is left out and later reads
    // as 0.
    for (auto& v : sweep.vectors)
    {
        if (k >= v.values.size())
            continue;
        qv::spicevector single;
        single.name = v.name;
        single.type = v.type;
        single.values.push_back (v.values[k]);
        plot.vectors.push_back (std::move (single));
    }
    return 0;
}

/** One DC solution with the input source at x, as the second point of a sweep
    from the previous point: the simulator's transfer-curve analysis solves the
    previous point afresh and takes one continuation step to x (one Newton
    solution, a full operating point when it does not converge). The solution at
    x is left in plot. */
int solveAt (spiceruncontext& context, double x, qv::spiceplot& plot)
{
    // With the last point at 1.0 and x at 1.5 the sweep runs from 1 to 1.5 in a step of 0.5, and
    // the second of its two points is kept. A first solution, or a repeat of the same x, is a
    // sweep from x to x; its step is set to 1.0 because the difference would be 0.
    const bool continues = context.hasDcPoint && context.lastDcPoint != x;
    const double from = continues ? context.lastDcPoint : x;
    const int rc = runDcRamp (context, from, x, continues ? x - from : 1.0, x, plot);
    if (rc != 0)
        return rc;
    // The point is recorded only after success, so a failed solution does not become the start of
    // the next one.
    context.hasDcPoint = true;
    context.lastDcPoint = x;
    return 0;
}

/** The DC solution at x reached from the input value 'origin' in steps of at most
    maxStep, as the circuit gets there from its operating point at origin.

    Each simulator sweep begins with a full operating point at its first value,
    computed afresh. A device model can have a second, unphysical solution (the
    triode's plate below its cathode, where the plate term of the model changes
    sign and comes back), and at a high grid voltage that fresh operating point
    can land on it. Starting every walk at the operating point of the stage and
    continuing in small steps keeps to the branch the circuit is on. */
int solveAlongFrom (spiceruncontext& context, double origin, double x, double maxStep, qv::spiceplot& plot)
{
    // The distance is divided into equal steps that keep its sign. From -2 to -3 with maxStep 0.3
    // there are ceil(3.33) = 4 steps of -0.25, and the sweep's end is set to -3.125: -3 is
    // reached, -3.25 is not. maxStep must be above 0, since it is a divisor.
    const double distance = x - origin;
    const double steps = std::max (1.0, std::ceil (std::abs (distance) / maxStep));
    const double step = distance != 0.0 ? distance / steps : 1.0;
    // Half a step past x, so that accumulated rounding cannot end the walk short
    // of x while the point after x stays out.
    const int rc = runDcRamp (context, origin, distance != 0.0 ? x + 0.5 * step : x, step, x, plot);
    if (rc != 0)
        return rc;
    context.hasDcPoint = true;
    context.lastDcPoint = x;
    return 0;
}

// Node names as the simulator spells them; an empty one means that the circuit has no such node.
struct dcnodes
{
    std::string dcInput, dcOutput, outA, outB, cathode;
};

// Call this after the first solution: before that the node list may be empty and every name would
// come back as missing.
dcnodes lookUpDcNodes (const spiceruncontext& context)
{
    return { resolveNode (context, "dcinput"), resolveNode (context, "dcoutput"),
             resolveNode (context, "OutA"), resolveNode (context, "OutB"), resolveNode (context, "cathode") };
}
} // namespace

// Temperatures are held in kelvin while the card takes degrees Celsius, so 300.15 is written as
// 27. Every option is written out each time, so none is left to the simulator's own default.
std::string spicetasksettings::optionsCard() const
{
    char buffer[512];
    std::snprintf (buffer, sizeof (buffer),
                   ".options temp=%.12g tnom=%.12g maxord=%d method=%s bypass=%d itl1=%d itl2=%d itl4=%d "
                   "srcsteps=%d gminsteps=%d gminfactor=%.12g abstol=%.12g pivtol=%.12g pivrel=%.12g "
                   "reltol=%.12g chgtol=%.12g vntol=%.12g gmin=%.12g trtol=%.12g "
                   "defm=%.12g defl=%.12g defw=%.12g defad=%.12g defas=%.12g",
                   temperature - 273.15, nominalTemperature - 273.15, maxOrder, trapezoidal ? "trap" : "gear",
                   bypass ? 1 : 0, dcIterations, transferIterations, transientIterations, sourceSteps, gminSteps,
                   gminFactor, absTol, pivotAbsTol, pivotRelTol, relTol, chargeTol, voltTol, gmin, trtol,
                   defaultM, defaultL, defaultW, defaultAD, defaultAS);
    return buffer;
}

// Requests are dropped by setting their pointers to null; the objects behind them belong to the
// caller. The node list and resistor values go as well, because they describe the previous deck
// and would resolve pins to nodes that the next one may not have.
void spiceSetTaskDefaults (spiceruncontext& context)
{
    context.task = spicetasksettings();
    context.simulator = nullptr;
    context.deck = spicecards();
    context.startNode = {};
    context.poleZeros = nullptr;
    context.transfers = nullptr;
    context.dcSweep = nullptr;
    context.outputImpedance = nullptr;
    context.values = nullptr;
    context.allpass = nullptr;
    context.aliases = nullptr;
    context.nodes.clear();
    context.circuitKnown = false;
    context.resistances.clear();
}

// Returns 0 for ground, the list position plus one for a node, and -1 for none; case does not
// matter. With the nodes "ina" and "outa", "OutA" gives 2. If the aliases pair "OutB" with "outa",
// "OutB" gives 2 as well.
int findNodeIndex (const spiceruncontext& context, const juce::String& name)
{
    auto indexOf = [&context] (const juce::String& n) -> int {
        const std::string key = lower (n);
        if (qv::spiceIsGround (key))
            return 0;
        for (size_t i = 0; i < context.nodes.size(); ++i)
            if (context.nodes[i] == key)
                return (int) i + 1;
        return -1;
    };

    // The deck's own node wins, and the aliases are asked only when the name itself is not there.
    const int direct = indexOf (name);
    if (direct >= 0 || context.aliases == nullptr)
        return direct;

    for (const auto& [a, b] : *context.aliases)
    {
        juce::String partner;
        if (a.equalsIgnoreCase (name))
            partner = b;
        else if (b.equalsIgnoreCase (name))
            partner = a;
        else
            continue;
        // The first pair that mentions the name decides, even when its partner is not in the
        // circuit. The partner is looked up directly and not through further aliases, so pairs
        // that point at each other cannot loop.
        return partner.isNotEmpty() ? indexOf (partner) : -1;
    }
    return -1;
}

// The inverse of findNodeIndex. Its -1 turns into an empty name here, which is the sign for "no
// such node" throughout these analyses.
std::string nodeNameOf (const spiceruncontext& context, int index)
{
    if (index == 0)
        return "0";
    if (index < 0 || index > (int) context.nodes.size())
        return {};
    return context.nodes[(size_t) index - 1];
}

const spicedeckelement* findResistor (const spiceruncontext& context, const std::string& name)
{
    return context.deck.findResistor (lower (juce::String (name)));
}

// Changes the loaded circuit and the stored resistance together. Currents are computed from the
// stored value, so a change sent to the simulator by another way would make them wrong. When the
// simulator refuses the change, the old value stays.
bool setResistorValue (spiceruncontext& context, const spicedeckelement& resistor, double ohms)
{
    if (! context.simulator->change ("alter " + resistor.name + " = " + number (ohms)))
        return false;
    context.resistances[resistor.name] = ohms;
    return true;
}

const std::vector<std::string>& listCircuitNodes (const spiceruncontext& context)
{
    return context.nodes;
}

// A task with a transfer request does only that, even if an output impedance is asked for too.
// With neither there is nothing to do, and that counts as success.
int runNodeAcAnalysis (spiceruncontext& context)
{
    if (context.transfers != nullptr)
        return runTransferAnalysis (context);
    if (context.outputImpedance != nullptr)
        return runOutputImpedanceAnalysis (context);
    return 0;
}

// Each entry collects the complex ratio of two node voltages at up to five frequencies. Old values
// are cleared before the first sweep, so a failed run cannot leave those of an earlier one behind.
int runTransferAnalysis (spiceruncontext& context)
{
    auto& sim = *context.simulator;
    auto& set = *context.transfers;
    set.frequencies.clear();
    for (auto& e : set.entries)
        e.values.clear();

    // Any start node other than InA selects the group of transfers that begins at InB.
    const bool groupA = context.startNode.equalsIgnoreCase ("InA");
    // Frequencies at which an entry's output, present in the deck, stood at
    // exactly 0 while its input was driven.
    int silentPoints[spiceNumTransfers] = {};
    int measured = 0;

    // The five measurement frequencies (20, 40, 250, 500, 750 Hz), from two linear
    // sweeps. A two-point linear sweep gives the simulator's first point only, so
    // the low pair comes from a three-point sweep whose last point is not used.
    struct sweep { const char* command; double f[3]; int count; };
    static const sweep sweeps[] = { { "ac lin 3 20 60", { 20.0, 40.0, 0.0 }, 2 },
                                    { "ac lin 3 250 750", { 250.0, 500.0, 750.0 }, 3 } };

    for (const auto& s : sweeps)
    {
        const int rc = sim.analyse (s.command);
        if (rc != 0)
            return rc;
        qv::spiceplot plot;
        sim.readPlot (plot);
        learnCircuit (context, plot);

        const std::string inA = resolveNode (context, "InA"), inB = resolveNode (context, "InB"),
                          outA = resolveNode (context, "OutA"), outB = resolveNode (context, "OutB"),
                          outC = resolveNode (context, "OutC"), outD = resolveNode (context, "OutD"),
                          outE = resolveNode (context, "OutE"), dcIn = resolveNode (context, "dcinput"),
                          dcOut = resolveNode (context, "dcoutput");

        const qv::spicevector* scale = plot.find ("frequency");
        for (int k = 0; k < s.count; ++k)
        {
            size_t i = 0;
            // Looks the frequency up in the plot instead of trusting its position, within one part
            // in 1e9 (2e-8 Hz at 20 Hz). A frequency that is absent fails the whole analysis, as
            // the ratios would no longer line up with the frequencies.
            while (scale != nullptr && i < scale->values.size()
                   && std::abs (scale->values[i].real() - s.f[k]) > 1e-9 * s.f[k])
                ++i;
            if (scale == nullptr || i >= scale->values.size())
                return spiceErrorAnalysis;
            const spicecomplex vInA = valueAt (plot, inA, i), vInB = valueAt (plot, inB, i),
                               vOutA = valueAt (plot, outA, i), vOutB = valueAt (plot, outB, i),
                               vOutC = valueAt (plot, outC, i), vOutD = valueAt (plot, outD, i),
                               vOutE = valueAt (plot, outE, i), vDcIn = valueAt (plot, dcIn, i),
                               vDcOut = valueAt (plot, dcOut, i);
            set.frequencies.push_back (s.f[k]);
            ++measured;

            auto inDeck = [&plot] (const std::string& node) {
                return ! node.empty() && ! qv::spiceIsGround (node) && plot.find (node) != nullptr;
            };
            // Sorts one ratio into three cases. An undriven input (den 0) gives nothing, since the
            // ratio has no meaning. A non-zero output is stored. An output of exactly 0 is counted
            // as silent, but only if its node is in the plot, because a missing node reads as 0
            // too.
            auto put = [&] (int entry, spicecomplex num, spicecomplex den, const std::string& outNode) {
                if (! set.entries[entry].wanted || ! nonZero (den))
                    return;
                if (nonZero (num))
                    set.entries[entry].values.push_back (num / den);
                else if (inDeck (outNode))
                    ++silentPoints[entry];
            };
            if (groupA)
            {
                put (spiceInA_OutA, vOutA, vInA, outA);
                put (spiceInA_OutB, vOutB, vInA, outB);
                put (spiceOutA_OutC, vOutC, vOutA, outC);
                put (spiceOutB_OutD, vOutD, vOutB, outD);
                put (spiceInA_DcIn, vDcIn, vInA, dcIn);
                put (spiceDcIn_DcOut, vDcOut, vDcIn, dcOut);
                put (spiceOutA_OutE, vOutE, vOutA, outE);
            }
            else
            {
                put (spiceInB_OutA, vOutA, vInB, outA);
                put (spiceInB_OutB, vOutB, vInB, outB);
                put (spiceOutB_OutE, vOutE, vOutB, outE);
            }
        }
    }
    // Silent means exactly 0 at every measured frequency: 5 silent points of 5. If the input was
    // undriven at one of them, 4 differs from 5 and the entry is merely empty.
    for (int entry = 0; entry < spiceNumTransfers; ++entry)
        set.entries[entry].silent = set.entries[entry].wanted && set.entries[entry].values.empty()
                                    && measured > 0 && silentPoints[entry] == measured;
    return 0;
}

double acMagnitudeWithLoad (const spicethevenin& source, double ohms)
{
    return std::abs (source.voltage * ohms / (ohms + source.impedance));
}

double runOutputImpedanceSearch (const spicethevenin& source)
{
    const double v0 = acMagnitudeWithLoad (source, 1e8);
    // A dead output has no half voltage to search for, so a fixed 50000 ohms is returned.
    if (v0 == 0.0)
        return 50000.0;

    const double target = 0.5 * v0;
    double r1 = 100000.0, v1 = acMagnitudeWithLoad (source, r1);
    double r2 = 25000.0, v2 = acMagnitudeWithLoad (source, r2);
    double r = r2;
    for (int i = 0; i < 50; ++i)
    {
        if (v2 == v1)
        {
            // The output does not sag under any load: its impedance is below what
            // the search resolves.
            r = 0.0;
            break;
        }
        r = r1 + (target - v1) / (v2 - v1) * (r2 - r1);
        double v = 0.0;
        // The straight line can overshoot below zero. For 1 V behind 10000 ohms the first estimate
        // is about -57500 ohms; r2 then drops from 25000 to 8333, and the second point becomes 0
        // ohms with 0 V, which is a true point of the curve. The next estimate is near 9170 ohms,
        // and from there the search closes in.
        if (r <= 0.0)
        {
            r2 /= 3.0;
            v2 = acMagnitudeWithLoad (source, r2);
            r = 0.0;
        }
        else
        {
            v = acMagnitudeWithLoad (source, r);
        }
        if (v >= 0.999 * target && v <= 1.001 * target)
            break;
        r1 = r2;
        v1 = v2;
        r2 = r;
        v2 = v;
    }
    // The floor of 0.1 ohm also covers the 0 set above for an output that does not sag, so the
    // result is always positive.
    return r < 0.1 ? 0.1 : r;
}

int runOutputImpedanceAnalysis (spiceruncontext& context)
{
    auto& sim = *context.simulator;
    auto& request = *context.outputImpedance;
    const spicedeckelement* rout = context.deck.findResistor ("rout_outz");
    if (rout == nullptr)
        return 0;

    // The load resistor may be written either way round in the deck; its end that is not ground is
    // the output. With both ends on ground there is no output to measure.
    const std::string node = ! qv::spiceIsGround (rout->node2) ? rout->node2
                           : ! qv::spiceIsGround (rout->node1) ? rout->node1 : std::string ("0");
    if (qv::spiceIsGround (node))
    {
        request.impedance = 50000.0;
        return 0;
    }

    // Two AC solutions give the Thevenin pair of the output: the circuit as it is
    // (loaded by Rout_OUTZ) and with 1 A injected by the probe source; the load
    // search then runs on that pair instead of re-solving the circuit per load.
    const std::string command = "ac lin 1 " + number (request.frequency) + " " + number (request.frequency);
    qv::spiceplot plot;
    int rc = sim.analyse (command);
    if (rc != 0)
        return rc;
    sim.readPlot (plot);
    learnCircuit (context, plot);
    const spicecomplex loaded = valueAt (plot, node, 0);

    // An output of exactly 0 would make the source voltage 0 too, so the fallback is given without
    // solving the circuit a second time.
    if (! nonZero (loaded))
    {
        request.impedance = 50000.0;
        return 0;
    }

    if (! sim.change (std::string ("alter @") + spiceOutputProbeName + "[acmag] = 1"))
        return spiceErrorAnalysis;
    rc = sim.analyse (command);
    if (rc != 0)
        return rc;
    sim.readPlot (plot);
    const spicecomplex injected = valueAt (plot, node, 0);

    const auto it = context.resistances.find (rout->name);
    const double load = it != context.resistances.end() ? it->second : 1e8;
    // The input drives both solutions alike, so their difference is the response to the 1 A alone,
    // and its voltage equals the impedance in ohms.
    const spicecomplex parallel = injected - loaded;            // Zsource || Rout_OUTZ
    spicethevenin source;
    // Takes the known load back out. With a load of 40000 ohms, loaded at 0.8 V and parallel at
    // 8000 ohms, the source impedance is 8000 * 40000 / 32000 = 10000 ohms and the open voltage
    // 0.8 * 50000 / 40000 = 1 V.
    source.impedance = parallel * load / (load - parallel);
    source.voltage = loaded * (load + source.impedance) / load;
    request.impedance = runOutputImpedanceSearch (source);
    return 0;
}

// Fills the list with "V" plus the name for each node and then "I" plus the name for each resistor
// whose value is known. The list is emptied before the run, so after a failure it holds nothing
// stale.
int runOperatingPointAnalysis (spiceruncontext& context)
{
    auto& sim = *context.simulator;
    auto& list = *context.values;
    list.clear();
    const int rc = sim.analyse ("op");
    if (rc != 0)
        return rc;
    qv::spiceplot plot;
    sim.readPlot (plot);
    learnCircuit (context, plot);
    for (const auto& node : context.nodes)
        list.emplace_back ("V" + juce::String (node), realAt (plot, node));
    for (const auto& r : context.deck.resistors)
    {
        bool known = false;
        // Magnitudes: derived rows read a current whichever way the deck
        // happens to write the resistor's nodes.
        const double current = std::abs (resistorCurrent (context, plot, r, known));
        if (known)
            list.emplace_back ("I" + juce::String (r.name), current);
    }
    return 0;
}

// Forms slopes from two calls around the bias. The first, with step 0, stores the negated values;
// the second adds the new values and divides by the distance between the two inputs. A plate at
// 100.0 V and then at 98.8 V gives (98.8 - 100.0) / 0.02 = -60. The list must be empty before the
// first call.
void captureSmallSignal (const spiceruncontext& context, const qv::spiceplot& solution,
                         spicedcsweep& request, double step)
{
    auto& list = request.smallSignal;
    if (step == 0.0)
    {
        for (const auto& node : listCircuitNodes (context))
            list.emplace_back ("dV" + juce::String (node), -realAt (solution, node));
        for (const auto& r : context.deck.resistors)
        {
            bool known = false;
            const double current = std::abs (resistorCurrent (context, solution, r, known));
            // Stored even when the current is unknown (as 0), because the second call finds its
            // rows by position and a gap would shift those after it.
            list.emplace_back ("dI" + juce::String (r.name), -current);
        }
        return;
    }

    // Walks nodes and resistors in the same order as the first call. A list that ends early ends
    // the walk.
    size_t i = 0;
    for (const auto& node : listCircuitNodes (context))
    {
        if (i >= list.size())
            return;
        list[i].second = (realAt (solution, node) + list[i].second) / step;
        ++i;
    }
    for (const auto& r : context.deck.resistors)
    {
        if (i >= list.size())
            return;
        bool known = false;
        const double current = std::abs (resistorCurrent (context, solution, r, known));
        list[i].second = (current + list[i].second) / step;
        ++i;
    }
}

// Picks the procedure for the request's kind. The input source is required because every DC
// solution is a sweep of it. The small-signal list is emptied here since captureSmallSignal
// appends to it.
int runStageDcAnalysis (spiceruncontext& context)
{
    if (context.dcSweep == nullptr)
        return 0;
    if (context.deck.findVoltageSource ("vdcinput") == nullptr)
        return spiceErrorMissingNode;
    context.dcSweep->smallSignal.clear();
    switch (context.dcSweep->kind)
    {
        case 1: case 3: case 5: case 6: return runDcSweep (context);
        case 2: return runTriodeDcSearch (context);
        case 4: return runGridSweep (context);
        default: return spiceErrorBadRequest;
    }
}

// Records the output curve between from and to, placing points by slope unless a fixed step is
// asked for. The curve must run upwards: x only grows, and the sweep ends with the first point at
// or beyond to, which is still recorded.
int runDcSweep (spiceruncontext& context)
{
    auto& request = *context.dcSweep;
    const double d = std::abs (request.to - request.from) / 10.0;
    // In the adaptive case this is the change of output wanted per point, not an input step: 50
    // steps and a slopeScale of 0.01 give 2 V.
    const double base = request.fixedStep ? std::abs (request.to - request.from) / request.steps
                                          : 1.0 / (request.steps * request.slopeScale);
    double x = request.from, previousX = 0.0, previousY = 0.0;
    bool first = true;
    dcnodes nodes;
    qv::spiceplot plot;

    for (;;)
    {
        const int rc = solveAt (context, x, plot);
        if (rc != 0)
            return rc;
        if (first)
        {
            // The names are looked up after the first solution, since that is what makes the node
            // list known. Kind 1 also needs dcinput, because its curve is the output measured
            // against that node.
            nodes = lookUpDcNodes (context);
            if (nodes.outA.empty() || (request.kind == 1 && nodes.dcInput.empty()))
                return spiceErrorMissingNode;
        }

        double y = realAt (plot, nodes.outA);
        if (request.kind == 1)
            y -= realAt (plot, nodes.dcInput);
        request.x.push_back (x);
        request.outA.push_back (y);
        if (! nodes.outB.empty()) request.outB.push_back (realAt (plot, nodes.outB));
        if (! nodes.dcInput.empty()) request.dcInput.push_back (realAt (plot, nodes.dcInput));
        if (! nodes.dcOutput.empty()) request.dcOutput.push_back (realAt (plot, nodes.dcOutput));
        if (! nodes.cathode.empty()) request.cathode.push_back (realAt (plot, nodes.cathode));

        double step = d;
        if (! first)
        {
            if (request.fixedStep)
                step = base;
            else
            {
                // Converts the wanted output change into an input step through the last slope. If
                // x moved by 1 and y by 20, a base of 2 V gives a step of 0.1. The limit d, a
                // tenth of the range, keeps flat stretches from being jumped over, and equal
                // outputs take d directly to avoid dividing by 0.
                const double s = (y == previousY) ? d : std::abs ((x - previousX) / (y - previousY)) * base;
                step = std::min (d, s);
            }
        }
        previousX = x;
        previousY = y;
        first = false;
        if (x >= request.to)
            return 0;
        x += step;
    }
}

// Takes the small-signal values at the bias first, with the grid short opened to 1e9 ohms, and
// then closes it to 0.1 ohm for the curve. The order matters because both parts solve the same
// loaded circuit.
int runGridSweep (spiceruncontext& context)
{
    auto& request = *context.dcSweep;
    const spicedeckelement* gridShort = context.deck.findResistor ("rgridshort");
    if (gridShort != nullptr && ! setResistorValue (context, *gridShort, 1e9))
        return spiceErrorAnalysis;

    // Only the size of from is used, as the half width around the bias. A bias of -20 with from at
    // -10 sweeps from -30 to -10.
    const double w = std::abs (request.from);
    const double low = request.bias - w, high = request.bias + w;
    qv::spiceplot plot;

    int rc = solveAt (context, request.bias - 0.01, plot);
    if (rc != 0)
        return rc;
    // A driver stage's DC deck may hold only its valve, with the plate on an
    // inner node: what the sweep is for then is the small-signal values at
    // the bias, and the output reads as a flat 0 (a curve without gain, which
    // its owner takes in silence).
    const dcnodes nodes = lookUpDcNodes (context);
    captureSmallSignal (context, plot, request, 0.0);
    if ((rc = solveAt (context, request.bias + 0.01, plot)) != 0)
        return rc;
    // The two solutions lie 0.01 V on either side of the bias, hence the distance of 0.02 V.
    captureSmallSignal (context, plot, request, 0.02);
    if (gridShort != nullptr && ! setResistorValue (context, *gridShort, 0.1))
        return spiceErrorAnalysis;

    for (double x = low;; x += 4.0)
    {
        if ((rc = solveAt (context, x, plot)) != 0)
            return rc;
        request.x.push_back (x);
        request.outA.push_back (realAt (plot, nodes.outA));
        if (! nodes.outB.empty())
            request.outB.push_back (realAt (plot, nodes.outB));
        // Tested after the point is stored, so the curve ends one point past the range: from -30
        // to -10 in steps of 4 the last input is -6.
        if (x > high)
            return 0;
    }
}

// While the triode search follows the conducting stage, each point is walked
// to from the bias in steps of at most this share of the distance between the
// bias and cut-off: about 0.1 V for a small triode, volts for a power tube.
constexpr double kTriodeFollowStepShare = 1.0 / 40.0;

// Traces a triode's plate curve from cut-off into conduction. Phase 2 moves up in coarse steps
// until the plate falls, phase 3 narrows in on where the fall begins, and phase 4 follows the
// falling curve with steps taken from its slope. As in runGridSweep, the small-signal values come
// first, with the grid short open.
int runTriodeDcSearch (spiceruncontext& context)
{
    auto& request = *context.dcSweep;
    const spicedeckelement* gridShort = context.deck.findResistor ("rgridshort");
    if (gridShort != nullptr && ! setResistorValue (context, *gridShort, 1e9))
        return spiceErrorAnalysis;
    qv::spiceplot plot;

    int rc = solveAt (context, request.bias - 0.01, plot);
    if (rc != 0)
        return rc;
    const dcnodes nodes = lookUpDcNodes (context);
    if (nodes.outA.empty() || nodes.cathode.empty())
        return spiceErrorMissingNode;
    captureSmallSignal (context, plot, request, 0.0);
    if ((rc = solveAt (context, request.bias + 0.01, plot)) != 0)
        return rc;
    captureSmallSignal (context, plot, request, 0.02);
    if (gridShort != nullptr && ! setResistorValue (context, *gridShort, 0.1))
        return spiceErrorAnalysis;

    // A negative limit is raised to 0 before the cast, which would turn it into a huge count. The
    // limit is tested after a point is stored, so at least one point is always taken.
    const size_t maxPoints = (size_t) std::max (0, request.maxPoints);
    double x = request.from, previous = 0.0, high = 0.0, low = 0.0;
    double anchorX = 0.0, anchorY = 0.0, storedSlope = 0.0, followStep = 0.0;
    int phase = 2, backOff = 10;

    for (;;)
    {
        // Cut-off (the coarse and bisecting phases) is solved point by point;
        // where the stage conducts, each point is walked to from the bias.
        rc = phase == 4 ? solveAlongFrom (context, request.bias, x, followStep, plot)
                        : solveAt (context, x, plot);
        if (rc != 0)
            return rc;
        const double y = realAt (plot, nodes.outA);
        request.x.push_back (x);
        request.outA.push_back (y);
        if (! nodes.outB.empty())
            request.outB.push_back (realAt (plot, nodes.outB));
        if (request.outA.size() >= maxPoints)
            break;
        // The first point should lie in cut-off, as its plate voltage sets both thresholds: 300 V
        // gives high = 299.9 and low = 299. Both being 0 marks them as not set yet.
        if (high == 0.0 && low == 0.0)
        {
            high = y - 0.1;
            low = y - 1.0;
        }

        if (phase == 2)
        {
            // Above high the input moves on by 10, between the thresholds by 5. Once the plate is
            // below low, the start of the fall lies between previous and x, and the middle of the
            // two is tried next.
            if (y > high) { previous = x; x += 10.0; }
            else if (y >= low) { previous = x; x += 5.0; }
            else { phase = 3; x = (x + previous) / 2.0; }
        }
        else if (phase == 3)
        {
            // Halves towards the band between low and high. With previous at -40 and x at -35, a
            // plate still above high moves on by half the last move to -32.5; if that is below
            // low, the next try is -33.75, between -35 and -32.5.
            if (y < low)
                x = (x + previous) / 2.0;
            else if (y > high)
            {
                const double next = x + (x - previous) / 2.0;
                previous = x;
                x = next;
            }
            else
            {
                // This point, just inside the fall, is the first anchor from which slopes are
                // measured.
                phase = 4;
                anchorX = x;
                anchorY = y;
                storedSlope = 0.0;
                // With the bias at -2 and x at -6, points are walked to in steps of at most 0.1
                // and the first move is 0.2. The floor of 1e-3 keeps the divisor in solveAlongFrom
                // above 0 when x is at the bias.
                followStep = std::max (1e-3, std::abs (request.bias - x) * kTriodeFollowStepShare);
                x = x + std::abs (request.bias - x) / 20.0;
            }
        }
        else if (storedSlope == 0.0)
        {
            // The second point of this phase moves on by a third of what is left to the bias.
            // storedSlope serves as a marker that this has happened; later steps use the slope
            // from the anchor instead.
            const double next = x + std::abs (request.bias - x) / 3.0;
            storedSlope = (y - anchorY) / (x - anchorX);
            x = next;
        }
        else
        {
            const double h = (y - anchorY) / (x - anchorX);
            if (h <= 0.0)
            {
                // Goes a third of the way to where the straight line would bring the plate down to
                // the cathode. With the plate at 200 V, the cathode at 2 V and a slope of -50, the
                // move is 0.33 * -198 / -50 = 1.31 V. The anchor then advances to the current
                // point.
                const double next = x + 0.33 * (realAt (plot, nodes.cathode) - y) / h;
                anchorX = x;
                anchorY = y;
                x = next;
                // Ends the trace once the curve is flat compared with the fall so far: 250 V below
                // high, a slope between -0.025 and 0 stops it. This includes a slope of exactly 0,
                // for which the next x computed above is not used.
                if (h >= -std::abs ((high - y) * 1e-4))
                    break;
            }
            else
            {
                // A plate that rises with the grid voltage does not belong to the falling curve,
                // so the point is taken out of all lists and retried closer to the anchor. From an
                // anchor at -2 and x at 3 the retry is at -1. The tenth such point ends the
                // search.
                request.x.pop_back();
                request.outA.pop_back();
                if (! request.outB.empty())
                    request.outB.pop_back();
                x = 0.8 * anchorX + 0.2 * x;
                if (--backOff == 0)
                    break;
            }
        }
    }

    // Keep two points above the high threshold before the fall.
    size_t i = 0;
    while (i < request.outA.size() && ! (request.outA[i] < high))
        ++i;
    // With the first point below high at index 5, three points are dropped and the fall starts at
    // index 2. Nothing is dropped when no point fell or when at most two precede the fall.
    if (i < request.outA.size() && i > 2)
    {
        const auto drop = (std::ptrdiff_t) (i - 2);
        request.x.erase (request.x.begin(), request.x.begin() + drop);
        request.outA.erase (request.outA.begin(), request.outA.begin() + drop);
        if (! request.outB.empty())
            request.outB.erase (request.outB.begin(), request.outB.begin() + std::min (drop, (std::ptrdiff_t) request.outB.size()));
    }
    return 0;
}

// Appends the roots with one entry per conjugate pair, the half with the positive imaginary part.
// -100+50i, -100-50i and a lone -3-4i become -100+50i and -3+4i. Roots beyond 1e15 in either part
// are skipped, and so are those with an imaginary part that is not 0 but under 1e-5.
void spiceAppendFilteredRoots (const std::vector<spicecomplex>& found, std::vector<spicecomplex>& out)
{
    // Marks upper halves that already have their partner, so that two equal pairs need two upper
    // halves.
    std::vector<bool> paired (found.size(), false);
    for (size_t i = 0; i < found.size(); ++i)
    {
        const spicecomplex r = found[i];
        const double re = r.real(), im = r.imag();
        if (std::abs (re) > 1e15 || std::abs (im) > 1e15)
            continue;
        if (std::abs (im) > 0.0 && std::abs (im) < 1e-5)
            continue;
        if (im >= 0.0)
        {
            out.push_back (r);
            continue;
        }
        // A root with a negative imaginary part is the second half of a pair whose
        // first half is listed; a lone one stands for its pair.
        bool hasPartner = false;
        for (size_t j = 0; j < found.size() && ! hasPartner; ++j)
        {
            if (paired[j] || found[j].imag() <= 0.0)
                continue;
            const double scale = std::max (std::abs (r), 1.0);
            if (std::abs (found[j] - std::conj (r)) <= 1e-9 * scale)
            {
                paired[j] = true;
                hasPartner = true;
            }
        }
        if (! hasPartner)
            out.push_back (std::conj (r));
    }
}

// Runs one search, for poles or for zeros, between an input and an output port, and appends the
// filtered roots. It does not clear the vector, so the caller passes an empty one.
int findPoleZeroRoots (spiceruncontext& context, const std::string& inPlus, const std::string& inMinus,
                       const std::string& outPlus, const std::string& outMinus, bool zeros,
                       std::vector<spicecomplex>& roots)
{
    auto& sim = *context.simulator;
    const int rc = sim.analyse ("pz " + inPlus + " " + inMinus + " " + outPlus + " " + outMinus
                                + (zeros ? " vol zer" : " vol pol"));
    if (rc != 0)
        return rc;
    qv::spiceplot plot;
    sim.readPlot (plot);

    const std::string prefix = zeros ? "zero(" : "pole(";
    std::vector<std::pair<int, spicecomplex>> numbered;
    for (const auto& v : plot.vectors)
        if (v.name.rfind (prefix, 0) == 0 && ! v.values.empty())
            numbered.emplace_back (std::atoi (v.name.c_str() + prefix.size()), v.values[0]);
    // Sorts by the number in the name, not by its text, so that pole(10) comes after pole(2).
    std::sort (numbered.begin(), numbered.end(),
               [] (const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<spicecomplex> found;
    for (const auto& n : numbered)
        found.push_back (n.second);
    spiceAppendFilteredRoots (found, roots);
    return 0;
}

// Fills one entry with its poles and then its zeros. An entry that already holds roots is kept,
// and one whose plus pins are not in the circuit stays empty; both count as success.
int runPoleZeroPair (spiceruncontext& context, const char* inPlus, const char* inMinus,
                     const char* outPlus, const char* outMinus, int entry, const char* inMinusFallback)
{
    auto& e = context.poleZeros->entries[entry];
    if (! e.poles.empty() || ! e.zeros.empty())
        return 0;

    const std::string ip = resolveNode (context, inPlus);
    const std::string op = resolveNode (context, outPlus);
    if (ip.empty() || op.empty())
        return 0;
    // The minus pin of the input is tried under its own name, then under the fallback, and ends up
    // as ground. For OutB against InB in a circuit without InB, InA takes its place.
    std::string im = resolveNode (context, inMinus);
    if (im.empty() && inMinusFallback != nullptr)
        im = resolveNode (context, inMinusFallback);
    if (im.empty())
        im = "0";
    std::string om = resolveNode (context, outMinus);
    if (om.empty())
        om = "0";
    // The simulator cannot take a shorted port.
    if (ip == im || op == om)
        return spiceErrorAnalysis;

    const int rc = findPoleZeroRoots (context, ip, im, op, om, false, e.poles);
    if (rc != 0)
        return rc;
    return findPoleZeroRoots (context, ip, im, op, om, true, e.zeros);
}

// Steps the variable resistor through its range and records, for each setting, the zeros that have
// a matching pole. The circuit must be known already, which runPoleZeroAnalysis sees to, because
// the starting resistance is read from the stored values.
int runAllpassSweep (spiceruncontext& context)
{
    auto& request = *context.allpass;
    // Two steps are the minimum, as the position below is divided by n - 1.
    if (request.steps < 2)
        return spiceErrorBadRequest;

    const std::string inA = resolveNode (context, "InA"), outA = resolveNode (context, "OutA");
    const spicedeckelement* variable = context.deck.findResistor ("rallpassvariable");
    if (inA.empty() || outA.empty() || variable == nullptr)
        return 0;
    const auto it = context.resistances.find (variable->name);
    if (it == context.resistances.end())
        return spiceErrorAnalysis;
    const double r0 = it->second;

    const int n = request.steps;
    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i / (double) (n - 1);
        const double k = 0.9999 * request.depth;
        // The resistance follows the square of the position. For r0 = 100000 and depth 1 it is 10
        // ohms at t = 0, about 25000 at t = 0.5 and r0 at t = 1. The factor 0.9999 keeps it above
        // 0 at full depth, and the last step brings the resistor back to r0.
        const double r = k * t * t * r0 + (1.0 - k) * r0;
        if (! setResistorValue (context, *variable, r))
            return spiceErrorAnalysis;

        std::vector<spicecomplex> poles, zeros;
        int rc = findPoleZeroRoots (context, inA, "0", outA, "0", false, poles);
        if (rc == 0)
            rc = findPoleZeroRoots (context, inA, "0", outA, "0", true, zeros);
        if (rc != 0)
            return rc;

        for (const auto& z : zeros)
        {
            if (! (z.real() > 0.0))
                continue;
            for (const auto& p : poles)
            {
                if (p.real() == 0.0)
                    continue;
                // An all-pass section has a zero mirrored by a pole on the other side of the
                // imaginary axis. A pole at -1000 and a zero at 1005 differ by 0.5 percent and
                // match within the 1 percent allowed. Dividing by 6.28 turns the zero into hertz,
                // and matches of 1 MHz or more are ignored.
                if (std::abs ((-p.real()) - z.real()) / (-p.real()) < 0.01 && std::abs (z.real()) / 6.28 < 1e6)
                    request.results.push_back ({ t, std::abs (z.real()), r });
            }
        }
    }
    return 0;
}

// Gives the four pins to search between for a transfer, or false when the transfer does not belong
// to the start node's group. The deck's option words change the reference pin, and not all in the
// same sense: the OutC and OutD words replace ground by an input pin, the OutE words replace the
// input pin by ground.
bool spicePoleZeroPort (int entry, bool fromInA, const juce::StringArray& options, spicepoleport& port)
{
    auto has = [&options] (const char* option) { return options.contains (option, true); };
    auto set = [&port] (const char* ip, const char* im, const char* op, const char* om,
                        const char* fallback = nullptr) {
        port = { ip, im, op, om, fallback };
        return true;
    };
    if (fromInA)
    {
        switch (entry)
        {
            case spiceInA_OutA: return set ("InA", "0", "OutA", "0");
            case spiceInA_OutB: return set ("InA", "0", "OutB", "0");
            case spiceOutA_OutC:
                return has ("pz_OutA_InA_OutC_0") ? set ("OutA", "InA", "OutC", "0") : set ("OutA", "0", "OutC", "0");
            case spiceOutB_OutD:
                return has ("pz_OutB_InB_OutD_0") ? set ("OutB", "InB", "OutD", "0", "InA")
                                                  : set ("OutB", "0", "OutD", "0", "InA");
            case spiceInA_DcIn: return set ("InA", "0", "dcinput", "0");
            case spiceDcIn_DcOut: return set ("dcinput", "0", "dcoutput", "0");
            case spiceOutA_OutE:
                return has ("pz_OutA_0_OutE_0") ? set ("OutA", "0", "OutE", "0") : set ("OutA", "InA", "OutE", "0");
            default: return false;
        }
    }
    switch (entry)
    {
        case spiceInB_OutA: return set ("InB", "0", "OutA", "0");
        case spiceInB_OutB: return set ("InB", "0", "OutB", "0");
        case spiceOutB_OutE:
            return has ("pz_OutB_0_OutE_0") ? set ("OutB", "0", "OutE", "0") : set ("OutB", "InB", "OutE", "0");
        default: return false;
    }
}

// Learns the circuit first, because pins cannot be resolved without it. An all-pass request then
// takes over the whole run; otherwise both the pole-zero and the transfer requests are needed.
int runPoleZeroAnalysis (spiceruncontext& context)
{
    ensureCircuitKnown (context);
    if (context.allpass != nullptr)
        return runAllpassSweep (context);
    if (context.poleZeros == nullptr || context.transfers == nullptr)
        return 0;

    // The searches run in the order the transfers were introduced.
    static constexpr int order[] = { spiceInA_OutA, spiceInA_OutB, spiceOutA_OutC, spiceOutB_OutD, spiceInA_DcIn,
                                     spiceDcIn_DcOut, spiceOutA_OutE, spiceInB_OutA, spiceInB_OutB, spiceOutB_OutE };
    const bool fromInA = context.startNode.equalsIgnoreCase ("InA");
    // The DC coupling pair is fitted and played only together: half of it
    // is never used, and its search can be the slowest of the run.
    const bool dcPair = context.transfers->isComplete (spiceInA_DcIn) && context.transfers->isComplete (spiceDcIn_DcOut);
    for (int entry : order)
    {
        spicepoleport port;
        if ((entry == spiceInA_DcIn || entry == spiceDcIn_DcOut) && ! dcPair)
            continue;
        // Searches only transfers that were asked for and have complete measurements. The result
        // of a single search is not passed on, so one pair the simulator cannot solve does not
        // keep the others from being tried.
        if (context.poleZeros->entries[entry].wanted && context.transfers->isComplete (entry)
            && spicePoleZeroPort (entry, fromInA, context.poleZeros->options, port))
            runPoleZeroPair (context, port.inPlus, port.inMinus, port.outPlus, port.outMinus, entry,
                             port.inMinusFallback);
    }
    return 0;
}
