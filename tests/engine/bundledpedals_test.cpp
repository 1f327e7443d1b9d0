#include "tests/support/audiotest.h"
#include "tests/support/buildpaths.h"
#include "tests/engine/modulefixture.h"

#include "circuits/framework/dbgain.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spiceworkers.h"
#include "tools/qv-netrun/netrun.h"
#include "tools/qv-netrun/netrunspice.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

namespace bundledpedals_tests
{
namespace
{

using namespace moduletest;

// The bundled pedals as the build packs them: the Green Overdrive, the Rat
// Distortion, the Sher'ff Distortion, the Zenman Drive, the Om Drive and the
// Diode Noise Gate. Each plays the bundled DI through the whole engine; each
// tone, filter and level knob moves the pedal's response as far as the
// simulator's AC run of its stage says; the drives distort more with gain;
// the gate lets a loud note through and takes a quiet tail down; presets
// stored for the one-stage overdrive keep their meaning in its chain.
namespace
{
constexpr double rate = 48000.0;

// A knob (or switch) that turns a linear share of one stage: the stage's
// SUID, the node of its deck the stage's output pin stands for, and the
// settings it is measured at.
struct Knob
{
    const char* name;
    int stage;
    const char* node;
    std::vector<double> settings { 1.0, 5.0, 9.0 };
};

struct Pedal
{
    const char* folder;
    const char* name;
    const char* uuid;
    // The knob that sets how hard it clips (nullptr: the gate).
    const char* gain;
    // A 1 kHz sine that gain 1 plays nearly clean and gain 9 clips.
    double sineAmplitude;
    std::vector<Knob> knobs;
    // Settings held while the knobs are measured (a switch that brings a
    // knob's stage in).
    std::vector<std::pair<const char*, double>> setup {};
};

const Pedal greenod { "greenod", "Green Overdrive", "22eb5fc0-3cfe-4c78-89f4-05e06620dbc9", "fDrive", 0.02,
                      { { "fTone", 5, "OutA" } } };
const Pedal ratdist { "ratdist", "Rat Distortion", "22b34bcf-0007-4cd0-9d0c-b82ccf341c03", "fGain", 0.002,
                      { { "fFilter", 3, "OutC" }, { "fVolume", 4, "OutA" } } };
const Pedal sherff { "sherff", "Sher'ff Distortion", "952e4e81-3eec-4376-a509-7301563799c3", "fGain", 0.05,
                     { { "fBass", 4, "OutC" }, { "fMid", 4, "OutC" }, { "fTreble", 4, "OutC" }, { "fVolume", 4, "OutC" } } };
const Pedal zenman { "zenman", "Zenman Drive", "c77c1b3f-c3fe-4b5a-9153-73b187066f5d", "fGain", 0.01,
                     { { "fTone", 4, "OutA" }, { "fLevel", 4, "OutA" }, { "fBoost", 5, "OutA" }, { "iFat", 3, "OutA", { 0.0, 1.0 } } },
                     { { "iBoost", 1.0 } } };
const Pedal om { "om", "Om Drive", "ec467a97-53af-42cc-8fbb-d3e552b2113e", "fGain", 0.01,
                 { { "fTone", 4, "OutA" }, { "fLevel", 4, "OutA" } } };
const Pedal diodegate { "diodegate", "Diode Noise Gate", "9243e1ba-a7bb-4fa9-b78e-62f1977044f1", nullptr, 0.0, {} };

const Pedal* const pedals[] = { &greenod, &ratdist, &sherff, &zenman, &om, &diodegate };

// A pot glides to its new place over 0.9 s: each run plays a second and
// measures its last 50 ms.
constexpr int runLength = 48000, window = 2400;

double amplitudeAt (const std::vector<float>& y, double hz, int start, int count)
{
    return qvtest::amplitudeAt (y.data() + start, count, hz, rate);
}

double distortion (const std::vector<float>& y)
{
    return qvtest::harmonicDistortion (y.data() + y.size() - window, window, 1000.0, rate);
}

double dB (double ratio) { return 20.0 * std::log10 (ratio); }

class BundledPedalTest : public PlayingModuleTest
{
protected:
    madeModule open (const Pedal& pedal, juce::ValueTree state = {})
    {
        auto module = openBundled (pedal.folder, pedal.name, state);
        EXPECT_EQ (module->getUuid(), pedal.uuid);
        return module;
    }
};

// |H| in dB at each frequency, from the simulator's AC run of the deck the
// stage built for its current knobs.
std::vector<double> stageResponse (jcModule& module, int suid, const char* node, const std::vector<double>& hz)
{
    auto* stage = dynamic_cast<spicecircuit<float>*> (module.findCircuit (suid));
    std::vector<double> out;
    if (stage == nullptr || ! stage->modelA.acDeck[0].valid)
    {
        ADD_FAILURE() << "circuit " << suid << " has no AC deck";
        return out;
    }
    std::vector<std::complex<double>> h;
    juce::String why;
    if (! qv::simulatorAcResponse (stage->modelA.acDeck[0].lines, hz, node, h, why) || h.size() != hz.size())
    {
        ADD_FAILURE() << "the stage's AC run failed: " << why;
        return out;
    }
    for (const auto& v : h)
        out.push_back (dB (std::abs (v)));
    return out;
}
} // namespace

// Through the whole engine (qv-render): the DI plays with nothing reported,
// every sample finite, no DC offset and a level in the playing range.
TEST_F (BundledPedalTest, RendersTheBundledDiCleanly)
{
    for (const auto* pedal : pedals)
    {
        SCOPED_TRACE (pedal->name);
        const auto out = folder.file (juce::String (pedal->folder) + ".wav");
        const auto run = qvtest::runProgram (juce::File (qvtest::binaryPath() + "/tools/qv-render/qv-render"),
                                             { "--shared", qvtest::binaryPath() + "/shared", "--chain",
                                               "A:stomps:" + juce::String (pedal->name), "--in",
                                               qvtest::sourcePath() + "/data/examples/guitar_di.wav", "--out",
                                               out.getFullPathName(), "--bits", "32" });
        ASSERT_EQ (run.code, 0) << run.printed;
        auto lines = juce::StringArray::fromLines (run.printed.trimEnd());
        lines.removeEmptyStrings();
        EXPECT_EQ (lines.size(), 2) << run.printed;
        for (const auto& line : lines)
            EXPECT_TRUE (line.startsWith ("input: ") || line.startsWith ("output: ")) << line;

        const auto audio = qvtest::readWav (out);
        ASSERT_GT (audio.getNumSamples(), (int) (2 * rate));
        const float* x = audio.getReadPointer (0);
        double sum = 0.0, squares = 0.0, peak = 0.0;
        int nonFinite = 0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            nonFinite += std::isfinite (x[i]) ? 0 : 1;
            sum += x[i];
            squares += (double) x[i] * x[i];
            peak = std::max (peak, (double) std::abs (x[i]));
        }
        const double mean = sum / audio.getNumSamples(), level = std::sqrt (squares / audio.getNumSamples());
        std::printf ("[render] %s: RMS %.1f dBFS, peak %.1f dBFS\n", pedal->folder, dB (level), dB (peak));
        EXPECT_EQ (nonFinite, 0);
        // The DI's own RMS is about -25 dBFS: each pedal at its defaults
        // lands within 6 dB of it and clear of full scale.
        EXPECT_NEAR (dB (level), -25.0, 6.0);
        EXPECT_LT (peak, 0.7);
        EXPECT_LT (std::abs (mean), 0.01 * level) << "DC " << mean;
    }
}

// Each knob at 1, 5 and 9 (a switch at both positions): every step changes
// the pedal's level at each of a few frequencies as far, and in the same direction, as the simulator's AC
// run of the knob's own stage says between the same settings. Played soft
// with the gain down, the clipping stages stay linear and every stage but
// the knob's cancels in the change.
TEST_F (BundledPedalTest, KnobsFollowTheirStagesOwnResponse)
{
    const std::vector<double> hz { 100.0, 400.0, 1600.0, 6400.0 };
    std::vector<float> probe ((size_t) runLength, 0.0f);
    for (double f : hz)
    {
        const auto tone = qvtest::tones (runLength, { { f, 0.0005 } }, rate);
        for (size_t i = 0; i < probe.size(); ++i)
            probe[i] += tone[i];
    }
    for (const auto* pedal : pedals)
    {
        if (pedal->knobs.empty())
            continue;
        SCOPED_TRACE (pedal->name);
        auto module = open (*pedal);
        set (*module, pedal->gain, 0.0);
        for (const auto& [name, value] : pedal->setup)
            set (*module, name, value);
        for (const auto& knob : pedal->knobs)
        {
            SCOPED_TRACE (knob.name);
            const auto& settings = knob.settings;
            const size_t count = settings.size();
            std::vector<std::vector<double>> played (count), says (count);
            for (size_t i = 0; i < count; ++i)
            {
                set (*module, knob.name, settings[i]);
                const auto y = play (*module, probe);
                for (double f : hz)
                    played[i].push_back (dB (amplitudeAt (y, f, runLength - window, window)));
                says[i] = stageResponse (*module, knob.stage, knob.node, hz);
                ASSERT_EQ (says[i].size(), hz.size());
            }
            double widest = 0.0;
            for (size_t i = 1; i < count; ++i)
            {
                double largest = 0.0;
                for (size_t k = 0; k < hz.size(); ++k)
                {
                    const double moved = played[i][k] - played[i - 1][k], expected = says[i][k] - says[i - 1][k];
                    std::printf ("[knob] %s %s %.0f -> %.0f at %.0f Hz: pedal %+.2f dB, stage %+.2f dB\n",
                                 pedal->folder, knob.name, settings[i - 1], settings[i], hz[k], moved, expected);
                    largest = std::max (largest, std::abs (expected));
                    if (std::abs (expected) > 0.5)
                    {
                        EXPECT_GT (moved * expected, 0.0) << hz[k] << " Hz: " << moved << " dB against " << expected;
                    }
                    EXPECT_NEAR (moved, expected, 0.5) << hz[k] << " Hz";
                }
                EXPECT_GT (largest, 0.5) << "the knob hardly moves its stage between these settings";
                widest = std::max (widest, largest);
            }
            EXPECT_GT (widest, 3.0) << "the knob hardly moves its stage";
            set (*module, knob.name, settings[count / 2]);
        }
        release (module);
    }
}

// Turned up, the gain knob adds harmonics to a sine.
TEST_F (BundledPedalTest, DistortionGrowsWithGain)
{
    for (const auto* pedal : pedals)
    {
        if (pedal->gain == nullptr)
            continue;
        SCOPED_TRACE (pedal->name);
        auto module = open (*pedal);
        const auto sine = qvtest::tones (runLength, { { 1000.0, pedal->sineAmplitude } }, rate);
        double thd[3];
        const double settings[3] = { 1.0, 5.0, 9.0 };
        for (int i = 0; i < 3; ++i)
        {
            set (*module, pedal->gain, settings[i]);
            thd[i] = distortion (play (*module, sine));
        }
        std::printf ("[gain] %s at %.3f V: distortion %.4f, %.4f, %.4f at gain 1, 5, 9\n", pedal->folder,
                     pedal->sineAmplitude, thd[0], thd[1], thd[2]);
        EXPECT_LT (thd[0], 0.05);
        EXPECT_GT (thd[2], 0.08);
        EXPECT_GT (thd[1], thd[0]);
        EXPECT_GT (thd[2], 4.0 * thd[0]);
        release (module);
    }
}

// A loud note opens the gate and passes as the closed diodes pass it; the
// quiet tail after it plays as the open diodes (only the bridging pot across
// them) pass it: the drop between the two is the simulator's AC answer of
// the stage's two models. At amount 0 the pot shorts the diodes and both
// pass alike. Threshold moves the point where the gate opens.
TEST_F (BundledPedalTest, TheGatePassesALoudNoteAndTakesTheTailDown)
{
    auto module = open (diodegate);
    constexpr double hz = 220.0;
    // Level out against level in, in dB, for a steady sine.
    auto gain = [&] (double amplitude) {
        const auto y = play (*module, qvtest::tones (runLength, { { hz, amplitude } }, rate));
        return dB (amplitudeAt (y, hz, runLength - window, window) / amplitude);
    };
    // The closed model's gain over the open one's at hz.
    auto modelDrop = [&] {
        auto* gate = dynamic_cast<spicecircuit<float>*> (module->findCircuit (2));
        if (gate == nullptr || ! gate->modelA.acDeck[0].valid || ! gate->modelB.acDeck[0].valid)
        {
            ADD_FAILURE() << "the gate has no decks";
            return 0.0;
        }
        std::vector<std::complex<double>> open, closed;
        juce::String why;
        EXPECT_TRUE (qv::simulatorAcResponse (gate->modelA.acDeck[0].lines, { hz }, "OutA", open, why)) << why;
        EXPECT_TRUE (qv::simulatorAcResponse (gate->modelB.acDeck[0].lines, { hz }, "OutA", closed, why)) << why;
        return open.size() == 1 && closed.size() == 1 ? dB (std::abs (closed[0]) / std::abs (open[0])) : 0.0;
    };
    constexpr double note = 0.25, tail = 0.003;
    for (const double amount : { 0.0, 5.0, 10.0 })
    {
        set (*module, "fAmount", amount);
        set (*module, "fThreshold", 5.0);
        const double loud = gain (note), quiet = gain (tail), says = modelDrop();
        std::printf ("[gate] amount %.0f: note %+.2f dB, tail %+.2f dB, open against closed diodes %.2f dB\n", amount,
                     loud, quiet, says);
        EXPECT_NEAR (loud, 0.0, 0.5) << "amount " << amount;
        EXPECT_NEAR (loud - quiet, says, 0.5) << "amount " << amount;
        if (amount == 10.0)
        {
            EXPECT_GT (says, 4.0);
        }
        else if (amount == 0.0)
        {
            EXPECT_LT (says, 0.1);
        }
    }
    // A soft note, open at threshold 0, closes at threshold 10.
    set (*module, "fThreshold", 0.0);
    const double open = gain (0.02);
    set (*module, "fThreshold", 10.0);
    const double closed = gain (0.02);
    std::printf ("[gate] 0.02 V at threshold 0: %+.2f dB, at threshold 10: %+.2f dB\n", open, closed);
    EXPECT_NEAR (open, 0.0, 0.5);
    EXPECT_GT (open - closed, 0.8 * modelDrop());
    release (module);
}

// A preset stored for the one-stage overdrive (its clipper's pot as circuit
// 2, its output trim as circuit 3, each holding its knob's value) loads into
// the chain with the same drive and level: the module answers the stored
// knobs, the clipper's pot stands where the old knob put it, the new tone
// knob at its default, and each level step is the trim's 4 dB as it was.
TEST_F (BundledPedalTest, AStoredOneStageOverdrivePresetKeepsItsKnobs)
{
    auto stored = [] (double drive, double level) {
        auto xml = juce::parseXML (juce::String ("<module UUID=\"22eb5fc0-3cfe-4c78-89f4-05e06620dbc9\" bEnabled=\"1\" "
                                                 "ChannelsInUse=\"1\">"
                                                 "<circuit circuitname=\"ts_clipping\" suid=\"2\" POSITION_RPOT=\"")
                                   + juce::String (drive, 1)
                                   + "\"/><circuit circuitname=\"moduleoutput\" suid=\"3\" fCircuitGainAdjustDB=\""
                                   + juce::String (level, 1) + "\"/></module>");
        auto tree = juce::ValueTree::fromXml (*xml);
        qv::restoreNumericProperties (tree);
        return tree;
    };
    const auto sine = qvtest::tones (runLength, { { 1000.0, 0.002 } }, rate);
    double played[2];
    const double levels[2] = { 3.0, 8.0 };
    for (int i = 0; i < 2; ++i)
    {
        auto module = open (greenod, stored (7.0, levels[i]));
        EXPECT_DOUBLE_EQ ((double) module->getMessageValue ("fDrive"), 7.0);
        EXPECT_DOUBLE_EQ ((double) module->getMessageValue ("fLevel"), levels[i]);
        EXPECT_DOUBLE_EQ ((double) module->getMessageValue ("fTone"), 5.0);
        auto* clipper = module->findCircuit (2);
        ASSERT_NE (clipper, nullptr);
        EXPECT_EQ (clipper->getName(), "ts_clipping");
        EXPECT_NEAR ((double) clipper->getParameterValue ("POSITION_RPOT"), 0.7, 1e-12);
        played[i] = amplitudeAt (play (*module, sine), 1000.0, runLength - window, window);
        release (module);
    }
    // The trims' decibels are the circuits' own (qv::dbToGain).
    EXPECT_NEAR (dB (played[1] / played[0]), dB (qv::dbToGain (20.0)), 0.01);
}

// A preset may store any finite number for a part of the clipper: one far
// outside what such a part can be (a capacitor of 1e308 F aborted the
// simulator, a resistor of 1e-300 ohm hung it until the watchdog) loads like
// any other, held to its kind's range: no worker hangs or dies, and the
// pedal plays.
TEST_F (BundledPedalTest, AnAbsurdComponentValueInAPresetNeitherHangsNorKillsTheSimulator)
{
    if (qv::spiceExecution() != qv::spiceexecution::workers)
        GTEST_SKIP() << "the hangs and crashes are a worker's";
    const qv::spicewatchdog previous = qv::spiceWatchdog();
    qv::spiceSetWatchdog ({ 5.0, 0.0 });
    const auto sine = qvtest::tones (runLength, { { 1000.0, 0.002 } }, rate);
    for (const char* part : { "C6=\"1e308\"", "C6=\"1e300\"", "R9=\"1e-300\"" })
    {
        SCOPED_TRACE (part);
        auto xml = juce::parseXML (juce::String ("<module UUID=\"22eb5fc0-3cfe-4c78-89f4-05e06620dbc9\" bEnabled=\"1\" "
                                                 "ChannelsInUse=\"1\"><circuit circuitname=\"ts_clipping\" suid=\"2\" ")
                                   + part + "/></module>");
        ASSERT_NE (xml, nullptr);
        auto tree = juce::ValueTree::fromXml (*xml);
        qv::restoreNumericProperties (tree);
        const int replaced = qv::spiceWorkersReplaced();
        auto module = open (greenod, tree);
        EXPECT_EQ (qv::spiceWorkersReplaced(), replaced);
        const auto sound = play (*module, sine);
        for (float s : sound)
            ASSERT_TRUE (std::isfinite (s));
        EXPECT_GT (amplitudeAt (sound, 1000.0, runLength - window, window), 1e-4);
        release (module);
    }
    qv::spiceSetWatchdog (previous);
}
} // namespace
} // namespace bundledpedals_tests
