#include "tests/support/audiotest.h"
#include "tests/support/buildpaths.h"
#include "tests/engine/modulefixture.h"

#include "circuits/netlist/spicecircuit.h"
#include "tools/qv-netrun/netrunspice.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <complex>
#include <tuple>
#include <vector>

namespace bundledamps_tests
{
namespace
{

using namespace moduletest;

// The bundled amplifiers as the build packs them: the British Crunch Amp,
// the 7410, the Tessel 30, the Fox AC and the ACM 900. Each must play the
// bundled DI cleanly through the whole engine, follow its tone stack's own
// response, distort more with gain, drive its power stage push-pull and run
// its valves at the supply's operating point.
namespace
{
constexpr double rate = 48000.0;

struct Amp
{
    const char* folder;
    const char* name;
    int toneStack, splitter, powerStage, supply;
    // The fixed share in the return path from the power stage's Feedback
    // (through its low-pass) to the splitter's InB (0: none; -1: a
    // split-load splitter has no InB, the amp has no global feedback).
    int feedbackVia;
    // The netlist stages each rail of the supply feeds (output pin index of
    // the supply, SUID of the stage); the power stage's HT and HT2 are
    // checked on their own.
    std::vector<std::pair<int, int>> railStages;
    // Knob settings where the amp plays clean enough for the tone test.
    double cleanGain, cleanMaster;
    // The supply's rails, in the order of its output pins.
    juce::StringArray rails { "ht", "ht2", "a", "b", "c" };
    // The amp's tone knobs.
    juce::StringArray toneKnobs { "fBass", "fMid", "fTreble" };
    // The volume of a second channel summed with the gain knob's, turned
    // down where its clean share would mask the gain path.
    const char* otherChannel = nullptr;
    // The tone stack sits on the gain knob's channel alone: the tone test
    // turns the other channel down.
    bool stackOnGainChannel = false;
    // Tone knobs that turn a stage inside the feedback loop rather than the
    // tone stack (knob, SUID): the tone test holds them against that
    // stage's own response.
    std::vector<std::pair<juce::String, int>> knobStages {};
    // Probe tones of a tone knob whose stack the test's own pair misses
    // (knob, low Hz, high Hz).
    std::vector<std::tuple<juce::String, double, double>> probes {};

    int stageOf (const juce::String& knob) const
    {
        for (const auto& [name, suid] : knobStages)
            if (name == knob)
                return suid;
        return toneStack;
    }
};

const Amp british { "britishamp", "British Crunch Amp", 3, 7, 4, 5, 9, { { 2, 7 }, { 3, 2 } }, 0.0, 5.0 };
const Amp amp7410 { "amp7410", "7410 Amp", 11, 12, 13, 14, 0,
                    { { 2, 12 }, { 2, 9 }, { 2, 10 }, { 3, 4 }, { 3, 5 }, { 3, 6 }, { 3, 7 }, { 4, 2 }, { 4, 3 } },
                    1.0, 2.0 };
const Amp tessel30 { "tessel30", "Tessel 30 Amp", 8, 10, 11, 12, -1,
                     { { 2, 9 }, { 2, 10 }, { 3, 2 }, { 3, 4 }, { 3, 5 }, { 3, 7 } }, 0.0, 5.0,
                     { "ht", "ht2", "a", "b" }, { "fBass", "fMid", "fTreble" }, "fVolume" };
const Amp fox { "foxamp", "Fox AC Amp", 4, 8, 9, 10, 12, { { 2, 2 }, { 2, 3 }, { 2, 6 }, { 2, 8 } }, 2.0, 5.0,
                { "ht", "ht2", "a" }, { "fBass", "fTreble", "fCut" }, "fVolume", true, { { "fCut", 9 } } };
// The tone stack's passive driver has no operating point of its own: its
// rail (B) is only loaded, so it is not among the checked stages. Its
// middle pot lifts everything above a few hundred hertz against the bass.
const Amp acm900 { "acm900", "ACM 900 Amp", 6, 8, 9, 10, 15, { { 2, 8 }, { 3, 5 }, { 4, 3 }, { 5, 2 } }, 0.0, 5.0,
                   { "ht", "ht2", "a", "b", "c", "d" }, { "fBass", "fMid", "fTreble" }, nullptr, false, {},
                   { { "fMid", 100.0, 1000.0 } } };

std::vector<float> tones (int count, std::initializer_list<std::pair<double, double>> hzAndAmplitude)
{
    return qvtest::tones (count, hzAndAmplitude, rate);
}

// The amplitude of one frequency over [start, end).
double amplitudeAt (const std::vector<float>& y, double hz, int start, int end)
{
    return qvtest::amplitudeAt (y.data() + start, end - start, hz, rate);
}

// A pot glides to its new place over 0.9 s: each run plays a second and
// measures its last 50 ms.
constexpr int runLength = 48000, window = 2400;

// Harmonics 2 to 5 of a tone (1 kHz unless told) against the fundamental.
double distortion (const std::vector<float>& y, double hz = 1000.0)
{
    return qvtest::harmonicDistortion (y.data() + y.size() - window, window, hz, rate);
}

double rms (const std::vector<float>& y, int start)
{
    double sum = 0.0;
    for (size_t i = (size_t) start; i < y.size(); ++i)
        sum += (double) y[i] * y[i];
    return std::sqrt (sum / (double) (y.size() - (size_t) start));
}

double dB (double ratio) { return 20.0 * std::log10 (ratio); }

class BundledAmpTest : public PlayingModuleTest
{
protected:
    madeModule open (const Amp& amp) { return openBundled (amp.folder, amp.name); }
};

const juce::StringArray& acDeck (jcModule& module, int suid)
{
    static const juce::StringArray none;
    auto* stage = dynamic_cast<spicecircuit<float>*> (module.findCircuit (suid));
    if (stage == nullptr || ! stage->modelA.acDeck[0].valid)
    {
        ADD_FAILURE() << "circuit " << suid << " has no AC deck";
        return none;
    }
    return stage->modelA.acDeck[0].lines;
}

// 20 log10 |H(highHz) / H(lowHz)| of the tone stack alone, from the
// simulator's AC run of the deck the circuit built for its current pots.
double stackTilt (jcModule& module, int suid, double lowHz, double highHz)
{
    std::vector<std::complex<double>> h;
    juce::String why;
    if (! qv::simulatorAcResponse (acDeck (module, suid), { lowHz, highHz }, "OutA", h, why) || h.size() != 2)
    {
        ADD_FAILURE() << "the tone stack's AC run failed: " << why;
        return 0.0;
    }
    return dB (std::abs (h[1]) / std::abs (h[0]));
}
} // namespace

// Through the whole engine (qv-render): the DI plays with nothing reported,
// every sample finite, no DC offset and a level in the playing range.
TEST_F (BundledAmpTest, RendersTheBundledDiCleanly)
{
    for (const auto* amp : { &british, &amp7410, &tessel30, &fox, &acm900 })
    {
        SCOPED_TRACE (amp->name);
        const auto out = folder.file (juce::String (amp->folder) + ".wav");
        const auto run = qvtest::runProgram (juce::StringArray { qvtest::binaryPath() + "/tools/qv-render/qv-render", "--shared",
                                                     qvtest::binaryPath() + "/shared", "--chain",
                                                     "A:amps:" + juce::String (amp->name), "--in",
                                                     qvtest::sourcePath() + "/data/examples/guitar_di.wav", "--out",
                                                     out.getFullPathName(), "--bits", "32" }, 120000);
        const auto& printed = run.printed;
        EXPECT_EQ (run.code, 0) << printed;
        EXPECT_FALSE (printed.contains ("qv-render:")) << printed;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (out), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true));
        EXPECT_GT (buffer.getNumSamples(), (int) (2 * rate));
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const float* x = buffer.getReadPointer (c);
            double sum = 0.0, squares = 0.0;
            int nonFinite = 0;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                nonFinite += std::isfinite (x[i]) ? 0 : 1;
                sum += x[i];
                squares += (double) x[i] * x[i];
            }
            EXPECT_EQ (nonFinite, 0);
            const double mean = sum / buffer.getNumSamples(), level = std::sqrt (squares / buffer.getNumSamples());
            EXPECT_GT (dB (level), -40.0);
            EXPECT_LT (std::abs (mean), 0.01 * level) << "DC " << mean;
        }
    }
}

// Each tone knob at 1, 5 and 9: every step changes the amplifier's balance
// between two tones as far, and in the same direction, as the tone stack's
// own AC response between the same settings says (the Fox amp's cut: its
// power stage's, turned up it takes treble away). The stages around the
// stack cancel in that change as long as the amplifier plays clean.
TEST_F (BundledAmpTest, ToneKnobsFollowTheToneStacksOwnResponse)
{
    struct Knob
    {
        const char* name;
        double lowHz, highHz;
    };
    const Knob knobs[] = { { "fBass", 100.0, 2000.0 }, { "fMid", 600.0, 4000.0 }, { "fTreble", 200.0, 4000.0 },
                           { "fCut", 200.0, 4000.0 } };
    for (const auto* amp : { &british, &amp7410, &tessel30, &fox, &acm900 })
    {
        SCOPED_TRACE (amp->name);
        auto module = open (*amp);
        set (*module, "fGain", amp->cleanGain);
        set (*module, "fMaster", amp->cleanMaster);
        if (amp->stackOnGainChannel)
            set (*module, amp->otherChannel, 0.0);
        for (auto knob : knobs)
        {
            if (! amp->toneKnobs.contains (knob.name))
                continue;
            SCOPED_TRACE (knob.name);
            for (const auto& [name, lowHz, highHz] : amp->probes)
                if (name == knob.name)
                {
                    knob.lowHz = lowHz;
                    knob.highHz = highHz;
                }
            // Inside the loop the feedback takes back part of what the knob
            // does: opened, the amp follows the stage's response alone, and
            // plays louder, so the probe is quieter to stay clean.
            const int stage = amp->stageOf (knob.name);
            auto* share = stage != amp->toneStack ? module->findCircuit (amp->feedbackVia) : nullptr;
            const auto closed = share != nullptr ? share->getStoredValue ("m_fGainCoeff") : juce::var();
            if (share != nullptr)
                share->storeAndApplyParameter ("m_fGainCoeff", 0.0, false, true);
            const double level = share != nullptr ? 0.0005 : 0.002;
            const auto input = tones (runLength, { { knob.lowHz, level }, { knob.highHz, level } });
            double moduleTilt[3], expected[3];
            const double settings[3] = { 1.0, 5.0, 9.0 };
            for (int i = 0; i < 3; ++i)
            {
                set (*module, knob.name, settings[i]);
                const auto y = play (*module, input);
                moduleTilt[i] = dB (amplitudeAt (y, knob.highHz, runLength - window, runLength)
                                    / amplitudeAt (y, knob.lowHz, runLength - window, runLength));
                expected[i] = stackTilt (*module, stage, knob.lowHz, knob.highHz);
            }
            for (int i = 1; i < 3; ++i)
            {
                const double moved = moduleTilt[i] - moduleTilt[i - 1], says = expected[i] - expected[i - 1];
                std::printf ("[tone] %s %s %.0f -> %.0f: amp %+.2f dB, stack %+.2f dB\n", amp->folder, knob.name,
                             settings[i - 1], settings[i], moved, says);
                EXPECT_GT (std::abs (says), 0.5) << "the probe tones miss this knob";
                EXPECT_GT (moved * says, 0.0) << moved << " dB against " << says << " dB";
                EXPECT_NEAR (moved, says, 0.3);
            }
            set (*module, knob.name, 5.0);
            if (share != nullptr)
                share->storeAndApplyParameter ("m_fGainCoeff", closed, false, true);
        }
        release (module);
    }
}

// Turned up, the gain knob adds harmonics to a sine; on the 7410 in both
// channels, and the channel switch rebuilds the second triode's and the tone
// stack's decks and changes the sound, as the Tessel 30's boost switch
// rebuilds its stack's.
TEST_F (BundledAmpTest, GainRaisesDistortionAndTheChannelSwitchChangesTheDeck)
{
    struct Case
    {
        const Amp* amp;
        int channel; // -1: the amp has no channel switch
        double amplitude; // a sine that gain 1 plays clean and gain 9 clips
        // The sine's frequency: on the EL84 amps the output transformer and
        // speaker filters take most of 1 kHz's harmonics away (the Tessel 30
        // tops out near 0.1 there).
        double hz = 1000.0;
    };
    for (const auto& c : { Case { &british, -1, 0.25 }, Case { &amp7410, 0, 0.05 }, Case { &amp7410, 1, 0.002 },
                           Case { &tessel30, -1, 0.01, 400.0 }, Case { &fox, -1, 0.01, 400.0 },
                           Case { &acm900, -1, 0.01 } })
    {
        SCOPED_TRACE (juce::String (c.amp->name) + " channel " + juce::String (c.channel));
        const auto sine = tones (runLength, { { c.hz, c.amplitude } });
        auto module = open (*c.amp);
        set (*module, "fMaster", 2.0);
        if (c.amp->otherChannel != nullptr)
            set (*module, c.amp->otherChannel, 0.0);
        if (c.channel >= 0)
            set (*module, "fChannel", c.channel);
        set (*module, "fGain", 1.0);
        const double low = distortion (play (*module, sine), c.hz);
        set (*module, "fGain", 9.0);
        const double high = distortion (play (*module, sine), c.hz);
        std::printf ("[gain] %s channel %d: distortion %.4f at gain 1, %.4f at gain 9\n", c.amp->folder, c.channel,
                     low, high);
        EXPECT_LT (low, 0.05);
        EXPECT_GT (high, 0.15);
        EXPECT_GT (high, 5.0 * low);
        release (module);
    }

    const auto sine = tones (runLength, { { 1000.0, 0.02 } });
    auto module = open (amp7410);
    set (*module, "fGain", 3.0);
    set (*module, "fMaster", 2.0);
    const auto rhythmDeck = acDeck (*module, 3), rhythmStack = acDeck (*module, 11);
    const auto rhythm = play (*module, sine);
    set (*module, "fChannel", 1.0);
    EXPECT_NE (acDeck (*module, 3), rhythmDeck);
    EXPECT_NE (acDeck (*module, 11), rhythmStack);
    auto* path = dynamic_cast<jcCircuit<float>*> (module->findCircuit (8));
    ASSERT_NE (path, nullptr);
    EXPECT_EQ (path->getSelectedInput(), 1) << "the lead path runs through stages 3 to 6";
    const auto lead = play (*module, sine);
    const double louder = dB (rms (lead, runLength - window) / rms (rhythm, runLength - window));
    std::printf ("[channel] lead against rhythm: %+.2f dB, distortion %.4f against %.4f\n", louder, distortion (lead),
                 distortion (rhythm));
    EXPECT_GT (distortion (lead), 2.0 * distortion (rhythm));
    release (module);

    // The Tessel 30's boost link rebuilds its tone stack's deck and feeds the
    // treble pot's top full range: the amp's low end rises as far as the
    // stack's own response says.
    auto tessel = open (tessel30);
    set (*tessel, "fGain", 0.0);
    const auto probe = tones (runLength, { { 200.0, 0.002 } });
    double level[2], stack[2];
    juce::StringArray decks[2];
    for (int boost = 0; boost < 2; ++boost)
    {
        set (*tessel, "fBoost", boost);
        level[boost] = dB (amplitudeAt (play (*tessel, probe), 200.0, runLength - window, runLength));
        decks[boost] = acDeck (*tessel, tessel30.toneStack);
        std::vector<std::complex<double>> h;
        juce::String why;
        ASSERT_TRUE (qv::simulatorAcResponse (decks[boost], { 200.0 }, "OutA", h, why) && h.size() == 1) << why;
        stack[boost] = dB (std::abs (h[0]));
    }
    std::printf ("[boost] tessel30 at 200 Hz: amp %+.2f dB, stack %+.2f dB\n", level[1] - level[0],
                 stack[1] - stack[0]);
    EXPECT_NE (decks[1], decks[0]);
    EXPECT_GT (stack[1] - stack[0], 3.0);
    EXPECT_NEAR (level[1] - level[0], stack[1] - stack[0], 0.5);
    release (tessel);
}

// The splitter drives both halves of the power stage, the power stage's
// feedback returns to the splitter, and each netlist stage runs at the
// voltage its rail of the supply stands at: the simulator's operating point
// of the supply's deck, loaded as the stages report.
TEST_F (BundledAmpTest, PushPullWiringAndRailsAtTheSupplysOperatingPoint)
{
    for (const auto* amp : { &british, &amp7410, &tessel30, &fox, &acm900 })
    {
        SCOPED_TRACE (amp->name);
        auto module = open (*amp);
        play (*module, tones (4800, { { 1000.0, 0.01 } }));
        auto* power = module->findCircuit (amp->powerStage);
        auto* splitter = module->findCircuit (amp->splitter);
        ASSERT_NE (power, nullptr);
        ASSERT_NE (splitter, nullptr);
        const std::pair<const char*, const char*> drives[] = { { "InA", "OutA" }, { "InA_neg", "OutB" } };
        for (const auto& [pin, output] : drives)
        {
            II_circuit* source = nullptr;
            juce::String sourcePin;
            ASSERT_TRUE (power->getInputSource (power->findInputPin (pin), source, sourcePin)) << pin;
            EXPECT_EQ (source, splitter) << pin;
            EXPECT_EQ (sourcePin, output) << pin;
        }
        II_circuit* source = nullptr;
        juce::String sourcePin;
        if (amp->feedbackVia < 0)
            EXPECT_LT (splitter->findInputPin ("InB"), 0);
        else
        {
            ASSERT_TRUE (splitter->getInputSource (splitter->findInputPin ("InB"), source, sourcePin));
            // Back through the return path's one-input circuits (its
            // low-pass, the share) to the power stage.
            for (int hop = 0; hop < 3 && source != power; ++hop)
                ASSERT_TRUE (source->getInputSource (0, source, sourcePin));
            EXPECT_EQ (source, power);
            EXPECT_EQ (sourcePin, "Feedback");
        }

        auto* supply = dynamic_cast<spicecircuit<float>*> (module->findCircuit (amp->supply));
        ASSERT_NE (supply, nullptr);
        const auto& nodes = amp->rails;
        std::vector<std::vector<std::complex<double>>> op;
        juce::String why;
        ASSERT_TRUE (qv::simulatorRun (supply->modelA.opDeck.lines, "op", nodes, op, why)) << why;
        for (int i = 0; i < nodes.size(); ++i)
        {
            const double volts = op[(size_t) i].at (0).real();
            EXPECT_NEAR ((double) supply->getOutputMeta (i, "V"), volts, 1e-6 * volts) << nodes[i];
        }
        const double ht = op[0].at (0).real(), ht2 = op[1].at (0).real();
        std::printf ("[rails] %s:", amp->folder);
        for (int i = 0; i < nodes.size(); ++i)
            std::printf (" %s %.1f V", nodes[i].toUpperCase().toRawUTF8(), op[(size_t) i].at (0).real());
        std::printf ("\n");
        EXPECT_GT (ht, ht2);
        EXPECT_NEAR ((double) power->getParameterValue ("VHT"), ht, 1e-6 * ht);
        EXPECT_NEAR ((double) power->getParameterValue ("VHT2"), ht2, 1e-6 * ht2);
        for (const auto& [rail, suid] : amp->railStages)
        {
            const double volts = op[(size_t) rail].at (0).real();
            auto* stage = module->findCircuit (suid);
            ASSERT_NE (stage, nullptr) << suid;
            EXPECT_NEAR ((double) stage->getParameterValue ("VPP"), volts, 1e-6 * volts) << "stage " << suid;
            EXPECT_LT (volts, ht2) << "stage " << suid << " sits on the screen rail";
        }
        release (module);
    }
}

// A supply's loads are its stages' input impedances at the voltages it gives
// them. A fresh amp (its default preset holds no loads: its supply starts at
// its deck's) used to keep the loads one step on from there after its
// prepare, and every prepare after moved them and the voltages again, so a
// state saved after one prepare saved other numbers after the next. One
// prepare now ends where the next one starts.
TEST_F (BundledAmpTest, OnePrepareLeavesTheSupplysLoadsWhereTheNextFindsThem)
{
    for (const auto* amp : { &british, &amp7410, &tessel30, &fox, &acm900 })
    {
        SCOPED_TRACE (amp->name);
        auto module = open (*amp);
        const auto first = bytesOf (module->getParameterTree());
        module->reset();
        EXPECT_EQ (bytesOf (module->getParameterTree()), first);
        release (module);
    }
}

// Under a loud signal the Fox amp's supply sags: its HT rail drops below the
// operating point while the amp plays and climbs back once it stops.
TEST_F (BundledAmpTest, TheFoxSupplySagsUnderALoudSignalAndRecovers)
{
    auto module = open (fox);
    set (*module, "fGain", 9.0);
    set (*module, "fVolume", 9.0);
    auto* supply = module->findCircuit (fox.supply);
    ASSERT_NE (supply, nullptr);
    const double operatingPoint = (double) supply->getOutputMeta (0, "V");
    auto rail = [&] { return (double) supply->getOutputValuePtr (0)[0]; };

    play (*module, std::vector<float> ((size_t) runLength, 0.0f));
    const double idle = rail();
    double lowest = idle;
    const auto loud = tones (runLength / 10, { { 200.0, 0.5 } });
    for (int i = 0; i < 10; ++i)
    {
        play (*module, loud);
        lowest = std::min (lowest, rail());
    }
    play (*module, std::vector<float> ((size_t) runLength, 0.0f));
    const double recovered = rail();
    std::printf ("[sag] foxamp HT: operating point %.1f V, idle %.1f V, loud %.1f V, after a second of silence %.1f V\n",
                 operatingPoint, idle, lowest, recovered);
    EXPECT_NEAR (idle, operatingPoint, 0.01 * operatingPoint);
    EXPECT_LT (lowest, 0.97 * idle);
    EXPECT_NEAR (recovered, idle, 0.01 * idle);
    release (module);
}

// The ACM 900's feedback returns to its splitter's tail one sample late
// through a fixed share: at every corner of gain and drive, master and
// presence (presence down feeds the most treble back) a loud burst, low or
// high, dies away once it stops (with master down, whatever reached the
// loop), rather than the loop latching or singing. Presence takes treble out of
// the loop, so turning it up lifts the amp's top end.
TEST_F (BundledAmpTest, TheAcmLoopSettlesAtEveryCornerAndPresenceLiftsTheTop)
{
    auto module = open (acm900);
    for (const double hz : { 200.0, 5000.0 })
        for (const double presence : { 0.0, 10.0 })
            for (const double gain : { 0.0, 10.0 })
                for (const double master : { 0.0, 10.0 })
                {
                    SCOPED_TRACE (juce::String (hz) + " Hz, presence " + juce::String (presence) + ", gain and drive "
                                  + juce::String (gain) + ", master " + juce::String (master));
                    set (*module, "fPresence", presence);
                    set (*module, "fGain", gain);
                    set (*module, "fDrive", gain);
                    set (*module, "fMaster", master);
                    play (*module, std::vector<float> ((size_t) runLength, 0.0f));
                    const auto burst = play (*module, tones (runLength / 5, { { hz, 0.3 } }));
                    const auto after = play (*module, std::vector<float> ((size_t) runLength, 0.0f));
                    const double loud = rms (burst, 0), left = rms (after, runLength - window);
                    EXPECT_TRUE (std::isfinite (left));
                    if (master > 0.0)
                    {
                        EXPECT_GT (loud, 1.0e-2);
                    }
                    EXPECT_LT (left, 1.0e-4 * loud + 1.0e-9) << "the loop rings on: " << left << " after " << loud;
                }

    set (*module, "fGain", 0.0);
    set (*module, "fMaster", 3.0);
    const auto probe = tones (runLength, { { 200.0, 0.002 }, { 4000.0, 0.002 } });
    double tilt[3];
    const double settings[3] = { 1.0, 5.0, 9.0 };
    for (int i = 0; i < 3; ++i)
    {
        set (*module, "fPresence", settings[i]);
        const auto y = play (*module, probe);
        tilt[i] = dB (amplitudeAt (y, 4000.0, runLength - window, runLength)
                      / amplitudeAt (y, 200.0, runLength - window, runLength));
    }
    std::printf ("[presence] acm900 4 kHz against 200 Hz: %+.2f, %+.2f, %+.2f dB at presence 1, 5, 9\n", tilt[0],
                 tilt[1], tilt[2]);
    EXPECT_GT (tilt[1], tilt[0] + 0.5);
    EXPECT_GT (tilt[2], tilt[1] + 0.5);
    release (module);
}
} // namespace
} // namespace bundledamps_tests
