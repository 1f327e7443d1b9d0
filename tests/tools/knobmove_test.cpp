#include "circuits/framework/showalert.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"
#include "tools/qv-netrun/netrunmodule.h"
#include "tools/qv-netrun/netrunspice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <thread>
#include <vector>

namespace knobmove_tests
{
namespace
{

// Knob moves on playing netlist stages. A module parameter mapped onto a
// stage's control changes on a second thread while the test thread plays a
// sine through the module block by block, as the engine's parameter thread
// delivers a change while the audio thread runs: the stage re-analyses its
// deck there and switches its pole filters over under the audio lock.
//
// Checked: the level the stage settles at against the simulator's AC
// analysis of the deck the stage built for the new position; the level's
// path during the change against the path the switch-over rules give for
// the two coefficient sets (a linear coefficient and gain ramp of 0.9 s for
// an unchanged layout, a raised-cosine crossfade of 0.9 s whose first half
// plays the old filter alone for another layout, an immediate switch for a
// switch control); and that no sample steps further than a sine of the
// largest level on that path does.
namespace
{
using cd = std::complex<double>;
using filter_type = polefilter<double, 24>;
using set_type = filter_type::set_type;

constexpr double kPi = 3.141592653589793;
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kLevelDbv = -40.0;
const int kTransition = (int) (0.9 * kRate); // steps of a ramp or a crossfade
// 20 ms: whole periods of 100 Hz, 1 kHz and 5 kHz at 48 kHz.
constexpr size_t kWindow = 960;
constexpr size_t kHop = 240;
// While a change is being delivered the audio runs at most at a multiple of
// real time. The circuit waits up to 100 ms for a crossfade it started
// before it takes the next change: at twice real time that wait spans
// 0.2 s of audio, about what a host plays meanwhile, so a following move
// lands inside the crossfade as it would in a host; where that does not
// matter the audio runs faster and the crossfade ends within the wait.
constexpr double kHostPace = 2.0;
constexpr double kFastPace = 50.0;

// moduleinput -> stage -> moduleoutput; each control named in controls is
// mapped onto the module parameter of the same name.
std::unique_ptr<juce::XmlElement> network(const juce::String& type, bool is64bit, const juce::StringArray& controls)
{
    juce::String map;
    for (const auto& c : controls)
        map << " " << c << "=\"" << c << "\"";
    const juce::String text = "<circuitnetwork>"
                              "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
                              "<circuit stockname=\""
                              + type + "\" SUID=\"2\" bIs64bit=\"" + (is64bit ? "1" : "0")
                              + "\"><nodemap InA=\"a\" OutA=\"b\"/><parametermap" + map
                              + "/></circuit>"
                                "<circuit stockname=\"moduleoutput\" SUID=\"3\"><nodemap MODULEOUTPUT=\"b\"/></circuit>"
                                "</circuitnetwork>";
    return juce::parseXML(text);
}

// The RMS level (as a factor, not in dB) of the component at hz over count
// samples from start.
double binLevel(const std::vector<float>& y, size_t start, size_t count, double hz)
{
    return std::pow(10.0, qv::harmonicDb(y.data() + start, count, hz, kRate) / 20.0);
}

double toDb(double v) { return 20.0 * std::log10(std::max(v, 1e-30)); }

double maxStep(const std::vector<float>& y, size_t from, size_t to)
{
    double m = 0.0;
    for (size_t n = std::max<size_t>(from, 1); n < to && n < y.size(); ++n)
        m = std::max(m, std::fabs((double) y[n] - (double) y[n - 1]));
    return m;
}

// The response of a coefficient set at hz, as the cascade computes it:
// sections y = u + nc1 u[n-1] + nc0 u[n-2] + dc1 y[n-1] + dc0 y[n-2], the last
// one first order when the pole count is odd, the gain in front.
cd response(const set_type& s, double hz)
{
    const cd z1 = std::polar(1.0, -2.0 * kPi * hz / kRate);
    cd h = s.gain;
    const int pairs = s.poleCount / 2;
    for (int r = 0; r < pairs; ++r)
    {
        const double* k = s.coefficients + 4 * r;
        h *= (1.0 + k[1] * z1 + k[0] * z1 * z1) / (1.0 - k[3] * z1 - k[2] * z1 * z1);
    }
    if (s.poleCount & 1)
    {
        const double* k = s.coefficients + 4 * pairs;
        h *= (1.0 + k[0] * z1) / (1.0 - k[2] * z1);
    }
    return h;
}

set_type lerp(const set_type& a, const set_type& b, double t)
{
    set_type s = b;
    for (size_t i = 0; i < std::size(s.coefficients); ++i)
        s.coefficients[i] = (1.0 - t) * a.coefficients[i] + t * b.coefficients[i];
    s.gain = (1.0 - t) * a.gain + t * b.gain;
    return s;
}

enum class change
{
    ramp,
    crossfade,
    immediate
};

const char* changeName(change c)
{
    return c == change::ramp ? "ramp" : c == change::crossfade ? "crossfade" : "immediate";
}

// One scheduled move: the control, its new value, and when it is requested,
// in seconds after the previous move's switch-over began (the first one
// after the settling time).
struct knobstep
{
    const char* control;
    double value;
    double delay;
};

// How pole filter 0 switched over for one move.
struct switchover
{
    change kind = change::immediate;
    size_t start = 0;  // first sample played with the transition
    set_type from, to; // the sets the ramp runs between, or the crossfade's two filters
};

// What one run of a module through its moves left behind.
struct knobrun
{
    std::vector<float> out;
    size_t firstRequest = 0; // sample at which the first move was requested
    size_t settled = 0;      // first sample after every transition had ended
    std::vector<switchover> moves;
    juce::StringArray deckBefore;
    std::vector<juce::StringArray> decksAfter; // the stage's deck after each move
};

template <typename T>
bool runMoves(const char* type, const std::vector<knobstep>& steps, double hz, double pace, knobrun& run,
              juce::String& why)
{
    juce::StringArray controls;
    for (const auto& s : steps)
        controls.addIfNotAlreadyThere(s.control);
    qv::NetrunModule module("knobmove");
    module.loadCircuitNetwork(*network(type, std::is_same_v<T, double>, controls));
    if (!module.getNotices().empty())
    {
        why = module.getNotices().front().text;
        return false;
    }
    module.prepare(kRate, kBlock);
    auto* stage = dynamic_cast<spicecircuit<T>*>(module.findCircuit(2));
    if (stage == nullptr)
    {
        why = "the stage is not a netlist circuit";
        return false;
    }
    auto& filter = stage->modelA.poleFilter[0];
    run.deckBefore = stage->modelA.acDeck[0].lines;

    const double amplitude = std::sqrt(2.0) * std::pow(10.0, kLevelDbv / 20.0);
    run.out.clear();
    run.out.reserve((size_t) (6.0 * kRate));
    size_t n = 0;
    auto play = [&] {
        const size_t at = run.out.size();
        run.out.resize(at + kBlock);
        for (int i = 0; i < kBlock; ++i, ++n)
            run.out[at + (size_t) i] = (float) (amplitude * std::sin(2.0 * kPi * hz * (double) n / kRate));
        module.process(run.out.data() + at, nullptr, kBlock);
    };
    // The filter's transition counter, read on the audio thread under the
    // audio lock (the parameter thread switches filters under it).
    auto remaining = [&] {
        const juce::ScopedLock lock(*module.getAudioLock());
        return filter.transitionRemaining;
    };
    // Called once the counter has jumped up: a ramp or a crossfade began;
    // both count one step per sample here (one channel-0 call per sample).
    auto record = [&](switchover& s) {
        const juce::ScopedLock lock(*module.getAudioLock());
        s.start = run.out.size() - (size_t) (kTransition - filter.transitionRemaining);
        if (filter.rampActive)
        {
            s.kind = change::ramp;
            s.to = filter.pending;
            s.from = filter.pending;
            for (size_t i = 0; i < std::size(s.from.coefficients); ++i)
                s.from.coefficients[i] -= kTransition * filter.rampIncrement.coefficients[i];
            s.from.gain -= kTransition * filter.rampIncrement.gain;
        }
        else
        {
            s.kind = change::crossfade;
            s.from = filter.active;
            s.to = filter.crossfadeTarget;
        }
    };

    // Every block is followed by a look at the counter: a jump up is the
    // switch-over of the move in flight, a fall to 0 the end of a transition
    // (one step per sample, so at the sample the counter had left).
    int last = 0;
    size_t ended = 0;
    switchover current;
    bool inFlight = false, started = false;
    auto playWatched = [&] {
        play();
        const int now = remaining();
        if (inFlight && !started && now > last)
        {
            record(current);
            started = true;
        }
        else if (now == 0 && last > 0)
            ended = run.out.size() - kBlock + (size_t) last;
        last = now;
    };

    while (run.out.size() < (size_t) (0.5 * kRate))
        playWatched();

    for (size_t k = 0; k < steps.size(); ++k)
    {
        if (k > 0)
            while (run.out.size() < run.moves.back().start + (size_t) (steps[k].delay * kRate))
                playWatched();
        if (k == 0)
            run.firstRequest = run.out.size();

        current = switchover();
        inFlight = true;
        started = false;
        std::atomic<bool> done { false };
        const juce::String control = steps[k].control;
        const double value = steps[k].value;
        // What the engine's parameter thread does with a delivered module
        // parameter: jcModule::setParameter (name, value, repaint).
        std::thread parameterThread([&] {
            module.setParameter(control, value, true);
            done = true;
        });
        const auto wallStart = std::chrono::steady_clock::now();
        const size_t audioStart = run.out.size();
        while (!done.load())
        {
            const double audio = (double) (run.out.size() - audioStart) / kRate;
            std::this_thread::sleep_until(wallStart + std::chrono::duration<double>(audio / pace));
            playWatched();
        }
        parameterThread.join();
        if (!started && remaining() > last)
        {
            record(current);
            started = true;
        }
        if (!started)
            current.start = run.out.size();
        inFlight = false;
        run.moves.push_back(current);
        run.decksAfter.push_back(stage->modelA.acDeck[0].lines);
    }

    while (remaining() != 0)
        playWatched();
    run.settled = run.moves.back().kind == change::immediate ? run.out.size() : ended;
    while (run.out.size() < run.settled + (size_t) (0.3 * kRate))
        playWatched();
    return true;
}

// The response at sample n by the switch-over rules, from the sets recorded
// for each move; also the weight of the old filter when a crossfade runs.
cd ruledResponse(const std::vector<switchover>& moves, size_t n, double hz, double* oldWeight = nullptr)
{
    if (oldWeight != nullptr)
        *oldWeight = 1.0;
    size_t j = moves.size();
    while (j > 0 && moves[j - 1].start > n)
        --j;
    // Before the first move, or after an immediate switch: the steady sets
    // are those the next move starts from, or the one the last ramp ended on.
    if (j == 0)
        return response(moves.front().from, hz);
    const auto& m = moves[j - 1];
    const double steps = (double) (n - m.start);
    if (m.kind == change::ramp)
        return response(lerp(m.from, m.to, std::min(1.0, (steps + 1.0) / kTransition)), hz);
    if (m.kind == change::crossfade)
    {
        if (steps + 1.0 >= kTransition)
            return response(m.to, hz);
        const double p = std::clamp(-1.0 + 2.0 * steps / kTransition, 0.0, 1.0);
        const double w = (std::cos(kPi * p) + 1.0) * 0.5;
        if (oldWeight != nullptr)
            *oldWeight = w;
        return w * response(m.from, hz) + (1.0 - w) * response(m.to, hz);
    }
    return {};
}

struct knobcase
{
    const char* name;
    const char* type;
    std::vector<knobstep> steps;
    std::vector<change> expected; // how pole filter 0 switches over for each move
    bool is64bit = false;
    double pace = kFastPace;
};

void PrintTo(const knobcase& c, std::ostream* os) { *os << c.name; }

class KnobMove : public ::testing::TestWithParam<knobcase>
{
protected:
    void SetUp() override
    {
        SpiceInitialise();
        previousSink = qv::setAlertSink([](const juce::String&) {});
    }
    void TearDown() override { qv::setAlertSink(previousSink); }
    qv::AlertSink previousSink;

    template <typename T>
    void check();
};

TEST_P(KnobMove, SettlesAtTheSimulatorsLevelWithoutAStep)
{
    if (GetParam().is64bit)
        check<double>();
    else
        check<float>();
}

template <typename T>
void KnobMove::check()
{
    const auto& tc = GetParam();
    const char* precision = std::is_same_v<T, double> ? "double" : "float";
    for (double hz : { 100.0, 1000.0, 5000.0 })
    {
        SCOPED_TRACE(juce::String(hz) + " Hz");
        knobrun run;
        juce::String why;
        ASSERT_TRUE(runMoves<T>(tc.type, tc.steps, hz, tc.pace, run, why)) << why;
        ASSERT_EQ(run.moves.size(), tc.expected.size());
        for (size_t k = 0; k < run.moves.size(); ++k)
            EXPECT_EQ(changeName(run.moves[k].kind), changeName(tc.expected[k])) << "move " << k;

        // The simulator's AC answer V(OutA) for the decks of both positions.
        std::vector<cd> hBefore, hAfter;
        ASSERT_TRUE(qv::simulatorAcResponse(run.deckBefore, { hz }, "OutA", hBefore, why)) << why;
        ASSERT_TRUE(qv::simulatorAcResponse(run.decksAfter.back(), { hz }, "OutA", hAfter, why)) << why;
        const double simBefore = kLevelDbv + toDb(std::abs(hBefore[0]));
        const double simAfter = kLevelDbv + toDb(std::abs(hAfter[0]));

        const size_t steady = (size_t) (0.2 * kRate);
        const size_t beforeAt = run.firstRequest - steady;
        const size_t afterAt = run.settled + (size_t) (0.05 * kRate);
        const double levelBefore = binLevel(run.out, beforeAt, steady, hz);
        const double levelAfter = binLevel(run.out, afterAt, steady, hz);

        // The settled level is the simulator's for the deck of the new position.
        EXPECT_NEAR(toDb(levelAfter), simAfter, 0.5);
        EXPECT_NEAR(toDb(levelBefore), simBefore, 0.5);

        // Ramps and crossfades end 0.9 s after they began.
        const auto& last = run.moves.back();
        if (last.kind != change::immediate)
        {
            EXPECT_EQ(run.settled, last.start + (size_t) kTransition);
        }

        // The level's path against the rules' path, scaled by what the stage
        // adds to pole filter 0 (nothing for a passive network; the table's
        // small-signal slope for a triode stage), taken from before the move.
        double worstPath = 0.0, lowest = 1e30, highest = 0.0, allowance = 0.0, glide = 0.0;
        if (run.moves.front().kind != change::immediate)
        {
            const double scale = levelBefore / std::abs(response(run.moves.front().from, hz));
            for (size_t at = run.firstRequest; at + kWindow <= afterAt; at += kHop)
            {
                bool straddles = false;
                for (const auto& m : run.moves)
                    straddles |= m.start + kWindow > at && m.start < at + kWindow;
                // The rules' level over the window, as the window measures it.
                double power = 0.0;
                for (size_t i = 0; i < 8; ++i)
                    power += std::norm(ruledResponse(run.moves, at + kWindow * (2 * i + 1) / 16, hz));
                const double ruled = std::sqrt(power / 8.0) * scale;
                highest = std::max(highest, ruled);
                lowest = std::min(lowest, ruled);
                if (straddles)
                    continue; // a restarted crossfade may jump here; the step check covers it
                const double measured = binLevel(run.out, at, kWindow, hz);
                worstPath = std::max(worstPath, std::fabs(toDb(measured) - toDb(ruled)));
            }
            // A move while a crossfade already mixes in its new filter
            // restarts from the old filter alone: the output jumps by the
            // share of the new filter it had.
            for (size_t k = 1; k < run.moves.size(); ++k)
            {
                double w = 1.0;
                const cd mixed = ruledResponse(run.moves, run.moves[k].start - 1, hz, &w);
                if (w < 1.0)
                    allowance = std::max(allowance,
                                         std::abs(mixed - response(run.moves[k].from, hz)) * scale * std::sqrt(2.0));
            }
            // How fast the rules move the complex envelope (peak per sample);
            // a restarted crossfade's jump is counted above.
            for (size_t at = run.firstRequest; at + 8 <= afterAt; at += 8)
            {
                bool jump = false;
                for (const auto& m : run.moves)
                    jump |= m.start > at && m.start <= at + 8;
                if (!jump)
                    glide = std::max(glide, std::abs(ruledResponse(run.moves, at + 8, hz)
                                                     - ruledResponse(run.moves, at, hz))
                                                / 8.0 * scale * std::sqrt(2.0));
            }
            EXPECT_LT(worstPath, 0.4) << "the level leaves the path of the switch-over rules";
        }

        // No step beyond a sine's whose complex envelope c moves as the rules
        // move it: |y[n] - y[n-1]| <= |c| |e^(i w) - 1| + |c[n] - c[n-1]|,
        // the first term the steady sine's steepest step per unit level
        // times the highest level on the path; 5 % for the rounding of the
        // level windows; plus what a restarted crossfade may jump.
        const double stepBefore = maxStep(run.out, beforeAt, run.firstRequest);
        const double stepAfter = maxStep(run.out, afterAt, afterAt + steady);
        const double stepDuring = maxStep(run.out, run.firstRequest, afterAt);
        const double perLevel = std::max(stepBefore / levelBefore, stepAfter / levelAfter);
        const double bound = 1.05 * (perLevel * std::max({ highest, levelBefore, levelAfter }) + glide) + allowance;

        std::printf("[knobmove] %-28s %-6s %5.0f Hz:", tc.name, precision, hz);
        for (const auto& m : run.moves)
            std::printf(" %s", changeName(m.kind));
        std::printf("\n  level %8.3f -> %8.3f dBV, simulator %8.3f -> %8.3f (settled %+.3f dB)\n", toDb(levelBefore),
                    toDb(levelAfter), simBefore, simAfter, toDb(levelAfter) - simAfter);
        if (run.moves.front().kind != change::immediate)
            std::printf("  ruled path %8.3f .. %8.3f dBV, measured off it by %.3f dB at most\n", toDb(lowest),
                        toDb(highest), worstPath);
        std::printf("  largest step %.3g (steady %.3g / %.3g), ratio %.3f, bound %.3g (envelope rate %.2g)%s\n",
                    stepDuring, stepBefore, stepAfter, stepDuring / std::max(stepBefore, stepAfter), bound, glide,
                    allowance > 0.0 ? " (with a restarted crossfade's jump)" : "");
        if (run.moves.back().kind != change::immediate)
        {
            EXPECT_LE(stepDuring, bound) << "a click";
        }
    }
}


const char* const kBritish = "tonestack_passive_british";
const char* const kTriode = "amp_7410_v1b"; // the lead channel's gain pot sits before the grid
const char* const kTreble = "POSITION_RPOT_TREBLE";
const char* const kBass = "POSITION_RPOT_BASS";
const char* const kGain = "POSITION_RPOT_LEAD";

std::vector<knobcase> knobCases()
{
    const change ramp = change::ramp, crossfade = change::crossfade;
    std::vector<knobcase> cases = {
        { "treble_ramp", kBritish, { { kTreble, 0.8, 0.0 } }, { ramp } },
        // The second move restarts the ramp from the coefficients reached.
        { "treble_ramp_on_ramp", kBritish, { { kTreble, 0.8, 0.0 }, { kTreble, 0.2, 0.3 } }, { ramp, ramp } },
        // Bass at 0 turns the complex zero pair real: another layout.
        { "bass_crossfade", kBritish, { { kBass, 0.0, 0.0 } }, { crossfade } },
        // A crossfade during a ramp: the ramp stops where it is and that
        // filter fades out.
        { "treble_ramp_then_bass_crossfade", kBritish, { { kTreble, 0.8, 0.0 }, { kBass, 0.0, 0.3 } },
          { ramp, crossfade } },
        // Back while the first crossfade still plays the old filter alone
        // (the circuit stops waiting for its crossfade after 100 ms): a new
        // crossfade from the same old filter.
        { "bass_crossfade_restarted_early", kBritish, { { kBass, 0.0, 0.0 }, { kBass, 0.5, 0.1 } },
          { crossfade, crossfade }, false, kHostPace },
        // Back when the first crossfade mixes in its new filter: the restart
        // plays the old filter alone again, a jump the rules allow.
        { "bass_crossfade_restarted_late", kBritish, { { kBass, 0.0, 0.0 }, { kBass, 0.5, 0.65 } },
          { crossfade, crossfade }, false, kHostPace },
        // Same layout as the crossfade's target: a ramp from the old filter
        // that abandons the crossfade.
        { "bass_ramp_abandons_crossfade", kBritish, { { kBass, 0.0, 0.0 }, { kBass, 0.05, 0.1 } },
          { crossfade, ramp }, false, kHostPace },
        { "gain_ramp", kTriode, { { kGain, 0.8, 0.0 } }, { ramp } },
        // Full gain drops a pole: a crossfade.
        { "gain_crossfade", kTriode, { { kGain, 1.0, 0.0 } }, { crossfade } },
        { "gain_ramp_on_ramp", kTriode, { { kGain, 0.8, 0.0 }, { kGain, 0.3, 0.4 } }, { ramp, ramp } },
        // Switch controls change at once, histories cleared.
        { "channel_switch", kTriode, { { "SWITCH_CHANNEL", 0, 0.0 } }, { change::immediate } },
    };
    // The double stages run their pole filters as the float ones do; the
    // table and the pins differ, so one ramp and one crossfade of each.
    for (const char* name : { "treble_ramp", "bass_crossfade", "gain_ramp", "gain_crossfade" })
        for (size_t i = 0, n = cases.size(); i < n; ++i)
            if (juce::String(cases[i].name) == name)
            {
                cases.push_back(cases[i]);
                cases.back().is64bit = true;
            }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Stages, KnobMove, ::testing::ValuesIn(knobCases()), [](const auto& info) {
    return std::string(info.param.name) + (info.param.is64bit ? "_double" : "_float");
});
} // namespace
} // namespace
} // namespace knobmove_tests
