/*
 * Puts a netlist stage's deck lines through the SPICE simulator and hands the resulting node
 * vectors back as complex numbers. Deck lines first pass simulatorCards, which strips and checks
 * them, then runCards, which loads them, runs one command and copies the named vectors out under
 * spiceLock. A transient also rewrites the deck's VA source, publishes the drive through
 * activeDrive for the callback, and resamples the simulator's uneven time steps. The simulator
 * calls report failure by returning false with the reason in why. The tone measurements at the end
 * work on plain sample arrays without the simulator.
 */
#include "tools/qv-netrun/netrunspice.h"

#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedeckreader.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"

#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace qv
{
namespace
{
constexpr double kPi = 3.141592653589793;

// The pointer form of dynamic_cast yields null for another circuit type or the other precision, so
// callers try float first and then double.
template <typename T>
spicecircuit<T>* asStage (II_circuit& c)
{
    return dynamic_cast<spicecircuit<T>*> (&c);
}

bool isAnalysisCard (const juce::String& line)
{
    // The whole first word has to match, in either case: ".TRAN 1u 1m" is an analysis card, while
    // ".options" is not.
    for (const char* card : { ".ac", ".pz", ".op", ".dc", ".tran", ".noise" })
        if (line.upToFirstOccurrenceOf (" ", false, false).equalsIgnoreCase (card))
            return true;
    return false;
}

juce::String elementOf (const juce::String& line)
{
    return line.upToFirstOccurrenceOf (" ", false, false);
}

// The cards the simulator loads for deck lines (the predefined functions the
// decks rely on added), without the deck's own analysis cards. A deck naming a
// parameter nothing defines is refused here: the simulator's evaluator would
// not recover from it.
bool simulatorCards (const juce::StringArray& deckLines, std::vector<std::string>& cards, juce::String& why)
{
    juce::StringArray kept;
    for (const auto& l : deckLines)
        if (! isAnalysisCard (l))
            kept.add (l);
    // The deck is read without its analysis cards, because the command to run is passed to the
    // session separately.
    auto deck = spiceReadDeck (kept, std::string());
    if (! deck.undefinedParameter.empty())
    {
        why = "the deck is refused: " + juce::String (deck.undefinedParameter);
        return false;
    }
    // The caller's list is touched only once the deck is accepted. The strings are moved out, so
    // deck.cards must not be used after this loop.
    cards.clear();
    for (auto& c : deck.cards)
        if (! c.empty())
            cards.push_back (std::move (c));
    return true;
}

const spicevector* findNode (const spiceplot& plot, const juce::String& node)
{
    // Lookups use lower case, and the bare name goes first so that "time" finds the scale. "OutA"
    // is tried as "outa" and then as "v(outa)".
    const std::string lower = node.toLowerCase().toStdString();
    if (const auto* v = plot.find (lower))
        return v;
    return plot.find ("v(" + lower + ")");
}

// Runs command on cards, which the simulator loads for this run alone, and
// hands back the named nodes' vectors. The caller may hold spiceLock already
// (to set up what the run asks the host for).
bool runCards (const std::vector<std::string>& cards, const std::string& command, const juce::StringArray& nodes,
               std::vector<std::vector<std::complex<double>>>& values, juce::String& why)
{
    // The mutex is recursive because transientOf already holds it when it calls here. It stays
    // held until the vectors are copied, so no other run can get between loading and reading.
    std::lock_guard<std::recursive_mutex> guard (spiceLock());
    spicelibraryscope scope;
    auto& session = spicesession::instance();
    if (session.load (cards) != 0)
    {
        why = "the simulator could not load the deck: " + juce::String (session.lastFailure());
        session.afterRun();
        return false;
    }
    // An analysis counts as done only when the session returns 0, and the plot is read before
    // unload takes the deck away.
    const bool ran = session.analyse (command) == 0;
    spiceplot plot;
    if (ran)
        session.readPlot (plot);
    // The failure text is copied before unload and afterRun, so that it still belongs to this run
    // whatever those calls do to the session.
    const juce::String failure = ran ? juce::String() : juce::String (session.lastFailure());
    session.unload();
    session.afterRun();
    if (! ran)
    {
        why = "\"" + juce::String (command) + "\" failed: " + failure;
        return false;
    }
    // Values are replaced only after a successful run. If a later node is missing, the vectors of
    // the earlier ones remain in the list, so a caller may use it only when the result is true.
    values.clear();
    for (const auto& node : nodes)
    {
        const spicevector* v = findNode (plot, node);
        if (v == nullptr || v->values.empty())
        {
            why = "\"" + juce::String (command) + "\" gave no node " + node;
            return false;
        }
        values.push_back (v->values);
    }
    return true;
}

// Twelve significant digits keep step and stop times precise, and the exponent form is one the
// simulator reads: 2e-6 becomes "2e-06". The longest such text, with sign, point and three-digit
// exponent, fits easily in 32 characters.
std::string number (double v)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.12g", v);
    return text;
}

// The sampled drive of the transient in progress (spiceLock held). A PWL
// source would do, but the simulator searches a PWL's points from the first
// at every time step, which makes a recording of seconds take hours; an
// "external" source asks the library's host for its value instead.
const spicedrive* activeDrive = nullptr;

int externalVoltage (double* value, double time, char*, int, void*)
{
    // Without a drive or samples the source is 0 V, which also keeps count - 1 below from wrapping
    // around.
    const spicedrive* d = activeDrive;
    if (d == nullptr || d->count == 0)
    {
        *value = 0.0;
        return 0;
    }
    // Position in samples. At 48000 Hz, a time of 0.00015 s gives x = 7.2, so the value is 0.8 of
    // sample 7 plus 0.2 of sample 8. The negated test sends time 0, negative times and NaN to the
    // first sample, and the test on count - 1 keeps i + 1 inside the array.
    const double x = time * d->rate;
    if (! (x > 0.0))
        *value = d->samples[0];
    else if (x >= (double) (d->count - 1))
        *value = d->samples[d->count - 1];
    else
    {
        const auto i = (std::size_t) x;
        const double a = x - (double) i;
        *value = (double) d->samples[i] * (1.0 - a) + (double) d->samples[i + 1] * a;
    }
    return 0;
}

// Hands the library instance in use the external-source callback; it keeps
// it until it is restarted. The session's own callbacks keep their user
// pointer.
bool installExternalSource (juce::String& why)
{
    auto& session = spicesession::instance();
    if (! session.start() || session.library().handle == nullptr)
    {
        why = "the simulator is unavailable";
        return false;
    }
    using initsync = decltype (&ngSpice_Init_Sync);
    // The function is looked up at run time in the library the session opened; its declaration
    // serves only for the type. A library built without it therefore gives a readable reason here
    // instead of a link failure.
    auto* init = reinterpret_cast<initsync> (dlsym (session.library().handle, "ngSpice_Init_Sync"));
    if (init == nullptr)
    {
        why = "the simulator library has no external sources (ngSpice_Init_Sync)";
        return false;
    }
    int ident = 0;
    // Only the voltage callback is supplied; the two null arguments are the current-source and
    // synchronisation callbacks.
    init (&externalVoltage, nullptr, nullptr, &ident, &session);
    return true;
}

// Clears the active drive however the run ends.
struct activedrivescope
{
    // Keeps the address, not a copy, so the drive must outlive this scope. There is one
    // activeDrive for the process, hence the need to hold spiceLock for as long as the scope
    // lives.
    explicit activedrivescope (const spicedrive& d) { activeDrive = &d; }
    ~activedrivescope() { activeDrive = nullptr; }
};

template <typename T>
juce::String outputNodeOf (spicecircuit<T>& s)
{
    const auto& d = s.modelA.definition;
    juce::String node = d.bOutputE ? "OutE" : d.bOutputC ? "OutC" : "OutA";
    // An alias pair is matched from either side, and the first match wins: with the pair (OutE,
    // N005), "OutE" gives "N005".
    for (const auto& [first, second] : d.nodeAliases)
    {
        if (first.equalsIgnoreCase (node))
            return second;
        if (second.equalsIgnoreCase (node))
            return first;
    }
    return node;
}

template <typename T>
bool transientOf (spicecircuit<T>& stage, const spicedrive& drive, double rate, double from, std::size_t count,
                  std::vector<double>& result, juce::String& why, double* startValue)
{
    // Has to come before the deck is read: the lines used below are taken from model A's outzDeck,
    // and only when it is marked valid.
    stage.simulate (stage.modelA, qv::deckOutputImpedance, 0, T (1));
    const auto& deck = stage.modelA.outzDeck;
    if (! deck.valid)
    {
        why = "the stage's deck is invalid: " + deck.problems.joinIntoString ("; ");
        return false;
    }

    const bool sampled = drive.samples != nullptr;
    // The rate becomes a divisor for the time step below, and the negated test also turns away
    // NaN. A sine needs no rate.
    if (sampled && ! (drive.rate > 0.0))
    {
        why = "the sampled drive has no rate";
        return false;
    }
    juce::StringArray lines;
    juce::String driven;
    for (const auto& l : deck.lines)
    {
        // The deck's own analysis would compete with the "tran" command, and Rout_OUTZ is the
        // probe that would load the output.
        if (isAnalysisCard (l) || l.startsWithIgnoreCase ("Rout_OUTZ"))
            continue;
        if (elementOf (l).equalsIgnoreCase ("VA"))
        {
            // Only the source's two node names are kept. "VA InA 0 0 AC 1" becomes "VA InA 0
            // EXTERNAL" for samples, or "VA InA 0 SIN(0 1.000000 1000.0)" for a 1 V sine at 1 kHz.
            const auto t = juce::StringArray::fromTokens (l, " ", "");
            if (sampled)
                driven = "VA " + t[1] + " " + t[2] + " EXTERNAL";
            else
                driven = "VA " + t[1] + " " + t[2] + " SIN(0 " + juce::String (drive.amplitude, 6) + " "
                         + juce::String (drive.hz) + ")";
            lines.add (driven);
            continue;
        }
        lines.add (l);
    }
    // An empty text means that no VA line was met, and the run would otherwise go ahead undriven.
    if (driven.isEmpty())
    {
        why = "no source VA drives InA in the deck:\n" + deck.text;
        return false;
    }

    std::vector<std::string> cards;
    if (! simulatorCards (lines, cards, why))
        return false;

    // The run ends one output period after the last value wanted: from 0.1 s with 4800 values at
    // 48000 Hz it stops at 0.2 s, while the last value lies at about 0.19998 s.
    const double stop = from + (double) count / rate;
    const double maxStep = drive.maxStep > 0.0 ? drive.maxStep : (sampled ? 0.5 / drive.rate : 2e-6);
    // The simulation starts at 0 even when 'from' is later, so the stage settles under the drive
    // and the first point can serve as startValue.
    const std::string command = "tran " + number (maxStep) + " " + number (stop) + " 0 " + number (maxStep);

    // The lock is taken before the callback and the drive are set and is released after
    // activeDrive is cleared, since locals are destroyed in reverse order.
    std::lock_guard<std::recursive_mutex> guard (spiceLock());
    spicelibraryscope scope;
    if (sampled && ! installExternalSource (why))
        return false;
    const activedrivescope active (drive);
    std::vector<std::vector<std::complex<double>>> run;
    if (! runCards (cards, command, { "time", outputNodeOf (stage) }, run, why))
        return false;
    const auto& time = run[0];
    const auto& v = run[1];
    // Interpolation reads points k and k + 1, so it needs two points and a voltage for each time.
    if (v.size() != time.size() || time.size() < 2)
    {
        why = "the transient run gave " + juce::String ((int) v.size()) + " values at "
              + juce::String ((int) time.size()) + " time points";
        return false;
    }
    if (startValue != nullptr)
        *startValue = v[0].real();
    result.assign (count, 0.0);
    // Output times only rise, so k never moves back and one pass over the time points is enough.
    // It stops at the second-last point, which keeps k + 1 valid.
    std::size_t k = 0;
    for (std::size_t n = 0; n < count; ++n)
    {
        const double t = from + (double) n / rate;
        while (k + 2 < time.size() && time[k + 1].real() < t)
            ++k;
        // With points at 2 us and 5 us, t = 3 us gives a = 1/3. The limit holds the end values
        // outside the simulated range, and two points at the same time give 0 instead of a
        // division by zero.
        const double t0 = time[k].real(), t1 = time[k + 1].real();
        const double a = t1 > t0 ? juce::jlimit (0.0, 1.0, (t - t0) / (t1 - t0)) : 0.0;
        result[n] = v[k].real() * (1.0 - a) + v[k + 1].real() * a;
    }
    return true;
}

// Correlates y with a complex exponential at hz. Twice the sum's magnitude over count is the peak,
// and dividing by the square root of 2 makes it RMS: a sine of peak 1 gives about -3.01 dB. The
// 1e-30 term makes silence -600 dB rather than minus infinity. count must be above 0, as it
// divides.
template <typename S>
double harmonicDbOf (const S* y, std::size_t count, double hz, double rate)
{
    std::complex<double> sum (0.0, 0.0);
    for (std::size_t n = 0; n < count; ++n)
        sum += (double) y[n] * std::polar (1.0, -2.0 * kPi * hz * (double) n / rate);
    return 20.0 * std::log10 (std::abs (sum) * 2.0 / (double) count / std::sqrt (2.0) + 1e-30);
}
} // namespace

// Leaves samples null, which is how transientOf recognises a sine.
spicedrive spicedrive::sine (double peak, double frequency)
{
    spicedrive d;
    d.amplitude = peak;
    d.hz = frequency;
    return d;
}

spicedrive spicedrive::sampled (const float* data, std::size_t sampleCount, double sampleRate)
{
    spicedrive d;
    d.samples = data;
    d.count = sampleCount;
    d.rate = sampleRate;
    return d;
}

bool isNetlistStage (II_circuit& circuit)
{
    return asStage<float> (circuit) != nullptr || asStage<double> (circuit) != nullptr;
}

juce::String stageOutputNode (II_circuit& stage)
{
    if (auto* s = asStage<float> (stage))
        return outputNodeOf (*s);
    if (auto* s = asStage<double> (stage))
        return outputNodeOf (*s);
    return "OutA";
}

// The pointer refers into the stage's own model, so it lives no longer than the stage, and its
// lines change when the deck is rebuilt.
const juce::StringArray* stageSignalDeck (II_circuit& stage)
{
    if (auto* s = asStage<float> (stage))
        return &s->modelA.acDeck[0].lines;
    if (auto* s = asStage<double> (stage))
        return &s->modelA.acDeck[0].lines;
    return nullptr;
}

bool simulatorRun (const juce::StringArray& deckLines, const juce::String& command, const juce::StringArray& nodes,
                   std::vector<std::vector<std::complex<double>>>& values, juce::String& why)
{
    std::vector<std::string> cards;
    return simulatorCards (deckLines, cards, why) && runCards (cards, command.toStdString(), nodes, values, why);
}

bool simulatorAcResponse (const juce::StringArray& deckLines, const std::vector<double>& frequencies,
                          const juce::String& outputNode, std::vector<std::complex<double>>& response,
                          juce::String& why)
{
    std::vector<std::string> cards;
    if (! simulatorCards (deckLines, cards, why))
        return false;

    // The cards are checked once but loaded anew for each frequency. If a run fails, the response
    // keeps the answers of the frequencies before it.
    response.clear();
    std::vector<std::vector<std::complex<double>>> run;
    for (double hz : frequencies)
    {
        // A sweep of one point, such as "ac lin 1 1000.0 1000.0", so the node's vector holds the
        // answer in its first element; runCards has already refused an empty one.
        const juce::String command = "ac lin 1 " + juce::String (hz) + " " + juce::String (hz);
        if (! runCards (cards, command.toStdString(), { outputNode }, run, why))
            return false;
        response.push_back (run[0][0]);
    }
    return true;
}

bool simulatorTransient (II_circuit& stage, const spicedrive& drive, double rate, double from, std::size_t count,
                         std::vector<double>& result, juce::String& why, double* startValue)
{
    if (auto* s = asStage<float> (stage))
        return transientOf (*s, drive, rate, from, count, result, why, startValue);
    if (auto* s = asStage<double> (stage))
        return transientOf (*s, drive, rate, from, count, result, why, startValue);
    why = stage.getName() + " is not a netlist stage: it has no simulator deck";
    return false;
}

double harmonicDb (const float* y, std::size_t count, double hz, double rate)
{
    return harmonicDbOf (y, count, hz, rate);
}

double harmonicDb (const double* y, std::size_t count, double hz, double rate)
{
    return harmonicDbOf (y, count, hz, rate);
}

double steadyToneHz (const float* y, std::size_t count, double rate)
{
    if (count < 8 || ! (rate > 0.0))
        return 0.0;
    // The mean is removed first, so that a DC offset larger than the tone does not hide its
    // crossings.
    double mean = 0.0;
    for (std::size_t n = 0; n < count; ++n)
        mean += y[n];
    mean /= (double) count;

    // Upward crossings of the mean, placed between samples.
    double first = -1.0, last = -1.0;
    std::size_t crossings = 0, firstIndex = 0, lastIndex = 0;
    for (std::size_t n = 1; n < count; ++n)
    {
        const double a = y[n - 1] - mean, b = y[n] - mean;
        if (a < 0.0 && b >= 0.0)
        {
            // The straight line between two samples places the crossing: a = -1 and b = 3 put it
            // 0.25 after sample n - 1. As a is below 0 and b is not, the divisor cannot be 0.
            const double at = (double) (n - 1) + a / (a - b);
            if (crossings == 0)
            {
                first = at;
                firstIndex = n;
            }
            last = at;
            lastIndex = n;
            ++crossings;
        }
    }
    // Four crossings bound three whole periods, the least that is accepted as a tone.
    if (crossings < 4 || ! (last > first))
        return 0.0;
    // One period fewer than crossings: 5 crossings spread over 192 samples at 48000 Hz give 4 *
    // 48000 / 192 = 1000 Hz.
    const double hz = (double) (crossings - 1) * rate / (last - first);

    // Measuring from crossing to crossing covers nearly whole periods, so the single-bin level is
    // close to exact and the mean left in y hardly counts.
    const std::size_t span = lastIndex - firstIndex;
    double power = 0.0;
    for (std::size_t n = firstIndex; n < lastIndex; ++n)
        power += (y[n] - mean) * (y[n] - mean);
    power /= (double) span;
    // Turns the RMS level back into mean square, the unit of power. A pure sine of peak 1 gives
    // 0.5 for both, while a square wave's fundamental holds only about 81 % and is refused.
    const double tone = std::pow (10.0, harmonicDb (y + firstIndex, span, hz, rate) / 10.0);
    return power > 0.0 && tone >= 0.98 * power ? hz : 0.0;
}
} // namespace qv
