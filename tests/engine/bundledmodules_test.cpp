/*
 * Opens packed modules through a test fixture, plays sines or a recorded guitar take through them,
 * and asserts on numbers taken from the sound, such as peak, harmonic distortion or the amplitude
 * of one tone. Most measurements read just the end of a take, so playing and measuring have to
 * agree on the sample rate and the window length. One helper asks the circuit simulator for the
 * tone stack's transfer, which gives a figure independent of the played sound. Other tests run a
 * command line program, compare preset files on disk, or change the simulator's mode, recorder,
 * watchdog and injected faults, which later code relies on being put back.
 */
#include "tests/support/audiotest.h"
#include "tests/support/buildpaths.h"
#include "tests/engine/modulefixture.h"

#include "circuits/framework/dbgain.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spiceworkers.h"
#include "tools/qv-netrun/netrun.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <atomic>
#include <complex>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace bundledmodules_tests
{
namespace
{

using namespace moduletest;

// The amplifier and overdrive modules as the build packs them: built from
// their archives and default presets, played with sines, their knobs moved by
// messages and by MIDI controllers through their MIDI maps.
namespace
{
// Shared by the generators, the measurements and the WAV writer. At this rate the 2400 sample
// window holds 50 whole periods of 1 kHz, 5 of 100 Hz and 200 of 4 kHz.
constexpr double rate = 48000.0;
// Turns hertz into radians per second for the Laplace variable in toneStackTilt.
constexpr double twoPi = 6.283185307179586;
// Has to match the module's preset and packed meta.xml, which the preset test checks, since the
// command line test finds the amplifier by nothing else.
constexpr const char* ampUuid = "d7767d4b-610b-4562-b325-9952b6757da9";
constexpr const char* pedalUuid = "22eb5fc0-3cfe-4c78-89f4-05e06620dbc9";

// Fixes the sample rate for all test signals, so a sine can't be generated at one rate and
// measured at another.
std::vector<float> tones (int count, std::initializer_list<std::pair<double, double>> hzAndAmplitude)
{
    return qvtest::tones (count, hzAndAmplitude, rate);
}

// The amplitude of one frequency over [start, end).
double amplitudeAt (const std::vector<float>& y, double hz, int start, int end)
{
    // The helper takes a pointer and a length, and nothing here checks the range, so callers must
    // keep 0 <= start <= end <= y.size(). For start 45600 and end 48000 it gets 2400 samples.
    return qvtest::amplitudeAt (y.data() + start, end - start, hz, rate);
}

// Every run plays about a second: a pot change crossfades the stage's
// filters over 0.9 s, and only the last 50 ms are measured.
constexpr int runLength = 48000, window = 2400;

// Harmonics 2 to 5 of 1 kHz against the fundamental, over the last 50 ms.
double distortion (const std::vector<float>& y)
{
    // The pointer is counted back from the end, so y must hold at least window samples; a shorter
    // take would put it before the buffer. Callers with a take from elsewhere check its size
    // first.
    return qvtest::harmonicDistortion (y.data() + y.size() - window, window, 1000.0, rate);
}

// Largest absolute sample from start to the end, 0 if start is at or past the end. A 1 kHz sine
// has 48 samples a period, so some sample lies within 3.75 degrees of the crest and the result is
// at most about 0.2 percent low.
double peak (const std::vector<float>& y, int start)
{
    double p = 0.0;
    for (size_t i = (size_t) start; i < y.size(); ++i)
        p = std::max (p, (double) std::abs (y[i]));
    return p;
}

// For amplitude ratios, not powers: 0.5 gives about -6.02. A ratio of zero gives minus infinity,
// so a silent take fails the comparisons instead of looking like a small level.
double dB (double ratio) { return 20.0 * std::log10 (ratio); }
// The inverse of dB: -24 gives about 0.063 and -1 about 0.891, the bounds used for a playing
// level.
double fromDb (double decibels) { return std::pow (10.0, decibels / 20.0); }

// Adds a short way to open a bundled module and a MIDI controller to the playing fixture. The
// tests pair each open with a release of the same module once they have finished with it.
class BundledModuleTest : public PlayingModuleTest
{
protected:
    madeModule open (const char* folderName) { return openBundled (folderName); }

    // Sends one controller change on MIDI channel 1, with number and value from 0 to 127. The
    // engine's queue is delivered before returning, so that a test can read the knob's new value
    // on its next line.
    void controller (jcModule& module, int number, int value)
    {
        module.applyMidiMessage (juce::MidiMessage::controllerEvent (1, number, value));
        engine.deliverQueuedMessages();
    }
};

// The tilt 20 log10 |H(high) / H(low)| of the module's own tone stack, from
// the simulator's pole-zero analysis of the deck the circuit built for its
// current knob positions. The analysis measures |H| at a few frequencies
// around 500 Hz only; the roots, checked against those, give the rest.
double toneStackTilt (jcModule& module, double lowHz, double highHz)
{
    // The index fits the British amp, the one module passed in here. The cast gives null both for
    // a missing circuit and for one of another type, so a single test covers the two.
    auto* stack = dynamic_cast<spicecircuit<float>*> (module.findCircuit (3));
    if (stack == nullptr || ! stack->modelA.acDeck[0].valid)
    {
        // The fatal ASSERT macros need a function returning void, so this records a failure and
        // returns a neutral tilt. The calling test goes on, already marked as failed.
        ADD_FAILURE() << "the tone stack has no AC deck";
        return 0.0;
    }
    // Held until the function returns, so no other holder of this lock can run the simulator
    // between this analysis and the reading of its results or its failure text.
    const std::lock_guard<std::recursive_mutex> lock (qv::spiceLock());
    spicetransfers transfers;
    spicepolezeros roots;
    // The same entry is asked for in both structures, so one run delivers the sampled response and
    // the roots of the same deck, and the two can be checked against each other below.
    transfers.entries[spiceInA_OutA].wanted = roots.entries[spiceInA_OutA].wanted = true;
    // The circuit's own options are used, so the roots are sought under the settings its
    // definition carries.
    roots.options = stack->modelA.definition.analysisOptions;
    // Zero means success. A failure doesn't stop the function here; the test for empty results
    // below does that.
    EXPECT_EQ (SpiceRunTransfer (stack->modelA.acDeck[0].lines, "InA", &transfers, &roots), 0)
        << qv::spiceLastFailureText();
    const auto& measured = transfers.entries[spiceInA_OutA].values;
    const auto& entry = roots.entries[spiceInA_OutA];
    // This also protects measured.size() - 1 further down, which would wrap round to a huge index
    // for an empty list. An empty list of zeros is allowed, since a transfer can have poles alone.
    if (measured.empty() || entry.poles.empty())
    {
        ADD_FAILURE() << "no transfer or no poles";
        return 0.0;
    }
    // Each complex pair is listed once: its conjugate is a root too.
    auto shape = [&] (double hz) {
        // The response to a steady sine is the transfer taken on the imaginary axis, at s = j 2 pi
        // f.
        const std::complex<double> s (0.0, twoPi * hz);
        // Starts from one because the transfer's constant gain is left out. The value of shape
        // alone therefore means nothing; just the ratio of two of its values does, as the unknown
        // constant cancels.
        std::complex<double> h (1.0);
        for (const auto& z : entry.zeros)
        {
            h *= s - std::complex<double> (z);
            // A real root has no imaginary part and counts once. A zero listed as -100 + 200j also
            // contributes the factor for -100 - 200j; without it the magnitude would be wrong on
            // both sides of the resonance.
            if (std::imag (std::complex<double> (z)) > 0.0)
                h *= s - std::conj (std::complex<double> (z));
        }
        // Poles go through the same pairing as the zeros, but divide.
        for (const auto& p : entry.poles)
        {
            h /= s - std::complex<double> (p);
            if (std::imag (std::complex<double> (p)) > 0.0)
                h /= s - std::conj (std::complex<double> (p));
        }
        return std::abs (h);
    };
    // The check uses the two ends of the measured range, where the response has had the most room
    // to change. A lost or doubled root would tilt the curve between them and show up here.
    const size_t last = measured.size() - 1;
    const double f0 = transfers.frequencies[0], f1 = transfers.frequencies[last];
    // Ratios are compared on both sides, as shape lacks the constant gain that the measured values
    // include. A disagreement marks the test as failed, but the tilt is still returned.
    EXPECT_NEAR (dB (shape (f1) / shape (f0)), dB (std::abs (measured[last]) / std::abs (measured[0])), 0.1)
        << "the roots disagree with the measured transfer";
    // Positive when the high frequency passes more strongly than the low one, so +6 means about
    // twice the amplitude.
    return dB (shape (highHz) / shape (lowHz));
}
} // namespace

// Checks the knobs' automation types, then the level at default settings, then the distortion at
// both ends of the gain knob. The default take has to come first, because each set call leaves its
// value in the module for the takes after it.
TEST_F (BundledModuleTest, AmpDistortsWithGainAndLandsAtAPlayingLevel)
{
    auto amp = open ("britishamp");
    EXPECT_EQ (amp->getMetaAttribute ("name"), "British Crunch Amp");
    for (auto [knob, type] : { std::pair { "fGain", 0 }, { "fBass", 1 }, { "fMid", 2 }, { "fTreble", 3 },
                               { "fMaster", 4 }, { "MODULE_ENABLE", 26 } })
        EXPECT_EQ (amp->getAutomationType (knob), type) << knob;

    // A guitar DI around -12 dBFS peak, with every knob at its default.
    const auto sine = tones (runLength, { { 1000.0, 0.25 } });
    // The input's 0.25 amplitude is about -12 dB, so the accepted range for the output, -24 to -1
    // dB, reaches from 12 dB below it to 11 dB above.
    const auto nominal = play (*amp, sine);
    // Its power stage asks for the impedance curve of the cabinet that follows.
    EXPECT_TRUE (amp->getRequestedMeta().contains ("SpeakerImpedanceGen2"));
    const double level = peak (nominal, runLength - window);
    EXPECT_GT (level, fromDb (-24.0));
    EXPECT_LT (level, fromDb (-1.0));

    // Both settings play the same sine through the same module, so the difference in distortion
    // comes from the knob. The measurement skips the crossfade that follows each change.
    set (*amp, "fGain", 0.0);
    const double clean = distortion (play (*amp, sine));
    set (*amp, "fGain", 10.0);
    const double driven = distortion (play (*amp, sine));
    EXPECT_LT (clean, 0.05);
    EXPECT_GT (driven, 0.15);
    // The ratio is the stricter test once the clean sound has more than 3 percent: at 4 percent
    // the driven sound needs over 20 percent, not just the 15 above.
    EXPECT_GT (driven, 5.0 * clean);
    release (amp);
}

// Every bundled amplifier (the Amps modules but the clone players, whose
// level is the clone's) at its default preset plays the DI within 3 dB of
// the British Crunch Amp, so a player who switches amps keeps his level.
// The whole DI is played: its chord fades over the take, a high-gain amp
// holds its level where a clean one falls with it, and any shorter part
// would weigh the two kinds apart by several dB.
TEST_F (BundledModuleTest, EveryAmpAtItsDefaultsPlaysTheDiNearTheBritishAmp)
{
    // Just the first channel is used, so a stereo file would be played by its left side.
    const auto di = qvtest::readWav (juce::File (qvtest::sourcePath()).getChildFile ("data/examples/guitar_di.wav"));
    // Fatal, because a missing or very short recording would make the level comparison below
    // meaningless.
    ASSERT_GT (di.getNumSamples(), runLength);
    const std::vector<float> input (di.getReadPointer (0), di.getReadPointer (0) + di.getNumSamples());
    // Opens a new module for each level, so no knob position, filter state or tail carries over
    // from one amplifier to the next. The result is the RMS of the whole output in dB, summed in
    // double because a long take of small squares would lose precision in float.
    auto levelOf = [&] (const juce::String& folderName) {
        auto amp = openBundled (folderName);
        const auto y = play (*amp, input);
        release (amp);
        double sum = 0.0;
        for (float v : y)
            sum += (double) v * v;
        return dB (std::sqrt (sum / (double) y.size()));
    };
    const double british = levelOf ("britishamp");
    std::vector<juce::String> amps;
    // The list comes from the source tree, so a newly added amplifier is covered without a change
    // here. Categories are split at the bar and "Amps" must match a whole entry; a meta.xml that
    // doesn't parse is passed over. The British amp is left out, as it would be compared with
    // itself.
    for (const auto& meta : juce::File (qvtest::sourcePath())
                                .getChildFile ("data/modules")
                                .findChildFiles (juce::File::findFiles, true, "meta.xml"))
        if (const auto xml = juce::parseXML (meta))
            if (juce::StringArray::fromTokens (xml->getStringAttribute ("categories"), "|", "").contains ("Amps")
                && xml->getStringAttribute ("type") != "Clone" && meta.getParentDirectory().getFileName() != "britishamp")
                amps.push_back (meta.getParentDirectory().getFileName());
    // Without this a wrong path or a renamed category would leave the loop nothing to do, and the
    // test would pass.
    ASSERT_FALSE (amps.empty());
    for (const auto& folderName : amps)
    {
        const double level = levelOf (folderName);
        // Printed for passing amplifiers too, so a level creeping towards the 3 dB limit can be
        // seen before it fails.
        std::printf ("%s: %+.2f dB against the British amp\n", folderName.toRawUTF8(), level - british);
        EXPECT_NEAR (level, british, 3.0) << folderName;
    }
}

// Each tone knob tilts the amplifier's spectrum as far as its tone stack's
// own transfer says: the fixed stages around the stack cancel in the change
// of the high-to-low ratio, as long as the amplifier plays clean.
TEST_F (BundledModuleTest, AmpToneKnobsFollowTheToneStack)
{
    // The knobs are judged by how far the tilt moves between two positions, not by the tilt
    // itself, which would include the rest of the amplifier.
    auto amp = open ("britishamp");
    set (*amp, "fGain", 0.0);
    constexpr double lowHz = 100.0, highHz = 4000.0;
    // Both tones are played at once, so a single take gives the high-to-low ratio. The window
    // holds whole periods of each, which keeps one from leaking into the other's measurement, and
    // the small amplitude keeps the stages close to linear.
    const auto input = tones (runLength, { { lowHz, 0.01 }, { highHz, 0.01 } });

    struct Case
    {
        const char* knob;
        double from, to;
        double sign; // of the change in high minus low
    };
    // More treble raises the high tone against the low one, and more bass does the opposite, hence
    // the -1.
    for (const auto& c : { Case { "fTreble", 1.0, 9.0, 1.0 }, Case { "fBass", 1.0, 9.0, -1.0 } })
    {
        SCOPED_TRACE (c.knob);
        double moduleTilt[2], stackTilt[2];
        for (int i = 0; i < 2; ++i)
        {
            set (*amp, c.knob, i == 0 ? c.from : c.to);
            const auto y = play (*amp, input);
            // The two input tones have the same amplitude, so the ratio of the outputs is the
            // amplifier's own tilt between 100 Hz and 4 kHz.
            moduleTilt[i] = dB (amplitudeAt (y, highHz, runLength - window, runLength)
                               / amplitudeAt (y, lowHz, runLength - window, runLength));
            // Taken after the knob is set, because the analysis reads the deck built for the
            // knob's current position.
            stackTilt[i] = toneStackTilt (*amp, lowHz, highHz);
        }
        // A fixed stage adds the same tilt to both positions and drops out. With module tilts of
        // -6 and +4 dB the move is 10 dB, and the stack's own difference must come within 0.5 dB
        // of that, whatever its absolute tilts are.
        const double moved = moduleTilt[1] - moduleTilt[0], expected = stackTilt[1] - stackTilt[0];
        EXPECT_GT (c.sign * moved, 3.0) << moved << " dB";
        EXPECT_NEAR (moved, expected, 0.5);
        // Puts the knob back to the middle, so the next case is not measured with this one still
        // turned up.
        set (*amp, c.knob, 5.0);
    }
    release (amp);
}

// Works through one pedal in order, and the later steps depend on the earlier ones: the drive is
// still at 10 when the level is turned up, so the two peaks compared differ in the level knob
// alone.
TEST_F (BundledModuleTest, OverdriveClipsWithDriveAndLevelScalesIt)
{
    auto pedal = open ("greenod");
    EXPECT_EQ (pedal->getMetaAttribute ("name"), "Green Overdrive");
    EXPECT_EQ (pedal->getAutomationType ("fDrive"), 5);
    EXPECT_EQ (pedal->getAutomationType ("fTone"), 6);
    EXPECT_EQ (pedal->getAutomationType ("fLevel"), 7);
    const auto sine = tones (runLength, { { 1000.0, 0.25 } });

    const auto nominal = play (*pedal, sine);
    const double level = peak (nominal, runLength - window);
    EXPECT_GT (level, fromDb (-24.0));
    EXPECT_LT (level, fromDb (-1.0));

    // Softly picked, the clipper clips more as the drive rises (the tone
    // section and the clipper's own feedback capacitor behind the diodes
    // take the upper harmonics down).
    const auto soft = tones (runLength, { { 1000.0, 0.02 } });
    // Both ends of the drive are tried with the soft sine, 0.02 against 0.25 elsewhere, because a
    // strong signal could already clip at low drive and hide the knob's effect.
    set (*pedal, "fDrive", 0.0);
    const double low = distortion (play (*pedal, soft));
    set (*pedal, "fDrive", 10.0);
    const double high = distortion (play (*pedal, soft));
    EXPECT_LT (low, 0.05);
    EXPECT_GT (high, 0.08);
    EXPECT_GT (high, 5.0 * low);

    // The louder sine at full drive serves twice: it has to be distorted, and it is the reference
    // for the level change below.
    const auto driven = play (*pedal, sine);
    EXPECT_GT (distortion (driven), 0.08);

    // Level 5 to 10 through the MIDI map (CC 26 at 127): 4 dB a step.
    controller (*pedal, 26, 127);
    // The highest controller value must land exactly on the knob's upper end, as the gain expected
    // below assumes a full five steps.
    EXPECT_DOUBLE_EQ ((double) pedal->getMessageValue ("fLevel"), 10.0);
    const auto louder = play (*pedal, sine);
    // Five steps of 4 dB are 20 dB, a factor of 10. The tight tolerance holds because the level
    // merely scales an already clipped waveform; any clipping after it would lower the ratio.
    EXPECT_NEAR (peak (louder, runLength - window) / peak (driven, runLength - window), qv::dbToGain (20.0), 0.002);
    // The other end of the range: controller value 0 must give the knob's lowest position exactly.
    controller (*pedal, 25, 0);
    EXPECT_DOUBLE_EQ ((double) pedal->getMessageValue ("fDrive"), 0.0);
    release (pedal);
}

// The library finds the amplifier by its UUID; a controller through its MIDI
// map turns the gain up.
TEST_F (BundledModuleTest, NetrunPlaysTheAmpByUuidAndItsGainController)
{
    // The input file is written once and both runs read it, so they differ in the gain controller
    // alone.
    const auto input = folder.file ("sine.wav");
    {
        // The inner block ends the writer's life, which completes the WAV header and closes the
        // file. The program started below would otherwise read an unfinished file.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (input), rate, 1, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        // 7200 samples are 0.15 s, and distortion reads the last 2400 of them, starting at sample
        // 4800.
        const auto sine = tones (7200, { { 1000.0, 0.25 } });
        const float* channels[] = { sine.data() };
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, (int) sine.size()));
    }
    // The output file's name carries the controller value, so the runs write out0.wav and
    // out127.wav and neither can be mistaken for the other.
    auto run = [&] (int gainController) {
        const auto output = folder.file ("out" + juce::String (gainController) + ".wav");
        const juce::StringArray command { qvtest::binaryPath() + "/tools/qv-netrun/qv-netrun", "--shared", qvtest::binaryPath() + "/shared",
                                          "--module", ampUuid, "--in", input.getFullPathName(), "--out",
                                          output.getFullPathName(), "--cc", "20=" + juce::String (gainController),
                                          "--bits", "32" };
        const auto run = qvtest::runProgram (command, 60000);
        const auto& printed = run.printed;
        EXPECT_EQ (run.code, 0) << printed;
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (output));
        std::vector<float> y;
        // A lambda that returns a value can't use the fatal macros, so the failure is recorded
        // with the program's own text and an empty take goes back. The size checks after the runs
        // then end the test.
        if (reader == nullptr)
        {
            ADD_FAILURE() << printed;
            return y;
        }
        juce::AudioBuffer<float> b (1, (int) reader->lengthInSamples);
        // Reads just the left channel into the one-channel buffer, whatever number of channels the
        // program wrote.
        reader->read (&b, 0, b.getNumSamples(), 0, true, false);
        y.assign (b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
        return y;
    };
    const auto clean = run (0), driven = run (127);
    // The program must give back as many samples as it was fed. The size checks also have to come
    // before distortion, which counts back from the end of the take.
    ASSERT_EQ (clean.size(), 7200u);
    ASSERT_EQ (driven.size(), 7200u);
    EXPECT_GT (distortion (driven), 5.0 * distortion (clean));
}

// Each committed default_preset.vt is what qv-vt makes of the description
// kept beside it, and the packed archive leaves the description out.
TEST_F (BundledModuleTest, DefaultPresetsAreMadeFromTheirDescriptions)
{
    // The first entry spells out its pair type, from which the list's element type is deduced; the
    // others convert to it. A module missing from this table is not checked, so a new one with a
    // description needs an entry with its folder name and UUID.
    for (auto [folderName, uuid] : { std::pair { "britishamp", ampUuid }, { "greenod", pedalUuid },
                                     { "amp7410", "8e2de89b-f449-4aa5-afd9-f31c8d58bb76" },
                                     { "tessel30", "6548f97f-c547-49b3-afd3-ace7d968ee8e" },
                                     { "foxamp", "5267fc4f-d2ea-4ef6-a680-45e36da0ad9c" },
                                     { "acm900", "35b7c4b2-f9de-467d-b4ee-612b9c0548e8" },
                                     { "ratdist", "22b34bcf-0007-4cd0-9d0c-b82ccf341c03" },
                                     { "sherff", "952e4e81-3eec-4376-a509-7301563799c3" },
                                     { "zenman", "c77c1b3f-c3fe-4b5a-9153-73b187066f5d" },
                                     { "om", "ec467a97-53af-42cc-8fbb-d3e552b2113e" },
                                     { "diodegate", "9243e1ba-a7bb-4fa9-b78e-62f1977044f1" },
                                     { "chorus", "f13194bd-9604-4b37-bb5f-5df717c86603" },
                                     { "bbddelay", "dc08015f-89a6-4913-ad9b-d86eff6e5499" },
                                     { "phaser", "0583ec32-8b6a-4c48-a1a1-3554b599fa48" },
                                     { "wah", "9538c978-9b5f-4e57-b4ab-e9f72219cc0a" },
                                     { "ambience", "ed0eb7f2-ac02-43fa-89ab-8887fc73e99a" },
                                     { "compressor", "89d4a14d-b870-4102-b9ba-3c5253cf438e" },
                                     { "noisegate", "84914a9e-9b62-4892-a461-d4b8120ee531" },
                                     { "octave", "a1d4fbbc-3c00-4c09-87fc-3413d4b9b37f" },
                                     { "pitchbender", "53cd20da-ec88-4eb6-b11c-18c4c4be24ac" },
                                     { "fretraiser", "02e50c45-cf0e-478f-9489-8eb1a6fc7ddc" },
                                     { "downtuner", "345784c3-97c5-416d-9270-4d8677feb44e" },
                                     { "tankreverb", "22766d0c-45e3-4dff-b5c2-99aede554df5" },
                                     { "analogecho", "494fadbf-7725-4f48-ac33-0626ca33a287" },
                                     { "octavefuzz", "d3a063fe-429c-4dd3-9f1a-d820cd268364" },
                                     { "amberod", "1495897d-4c18-44c7-8b96-528091fb05ee" },
                                     { "skyline", "0ec4a428-e3ca-404b-b2a6-1ccf88dadf59" },
                                     { "emberdist", "f2a7ffd3-cddd-4ccf-9c9a-188135445e1f" },
                                     { "bassgrind", "1493500e-b21a-470f-a52a-8817a5a86c17" },
                                     { "bassscoop", "c6dfb5d9-3a78-4996-aae2-89df7e10b07c" },
                                     { "harmony", "8a5b0cf2-4850-4d70-bfa4-aa1aeb5288ac" },
                                     { "sustainer", "0c8c6cb6-a29f-4b41-9aeb-816d6ccf3a1c" },
                                     { "gilded", "ac714730-7367-4dd3-a84e-4106965d94dd" },
                                     { "swirlphaser", "8240225b-bcf3-46bb-b8af-9d1f7addf3ec" },
                                     { "glidewah", "0c49fdd5-fe61-4b26-a721-fae6098c8eb6" },
                                     { "atrium", "5156187c-ec68-47f6-9897-a5906189754b" },
                                     { "howl", "2c5225f1-2c7e-4ffa-a437-8037f8b3720e" },
                                     { "chordbender", "ffd6e1ec-7934-4ec0-9e03-542a6bf0a7f6" },
                                     { "pitchecho", "a7f17bdc-9d3c-4108-8235-e7c211d820bd" },
                                     { "tidephaser", "dbafc116-965e-41a9-bf7f-3da413db870c" },
                                     { "throbvibe", "8a1c3c63-aa8e-480c-b173-8a1492b7a531" },
                                     { "sweepfilter", "f674f14b-4a36-4e33-adf3-a4c9264e47a2" },
                                     { "envfilter", "1ef23ee2-65c7-458f-b7da-f6dd840a8bca" },
                                     { "spincab", "14073bf0-2dd6-4c9c-ab21-fa5296527429" },
                                     { "crimsondist", "ddd1b96b-c09f-47f6-99b3-fc6b5b99bfa7" },
                                     { "clearboost", "be83ce47-2ad9-4420-aca1-6ac9012d0061" },
                                     { "raildist", "b5e11a98-715b-4fcb-9a43-3b6707a617fd" },
                                     { "triadfuzz", "63eb9db4-2750-4487-8f1c-5f9416eadb84" },
                                     { "orbfuzz", "80e27285-f593-489d-a9e3-43acbc371890" },
                                     { "ampprofiler", "116621fd-1770-4066-8abf-a7a3aaa9d731" },
                                     { "eqmatch", "7db4bcfe-7b2e-43ab-aca1-1bc81ae91b70" },
                                     { "bloomswell", "47792504-69a6-4c1a-83d5-c421f4a2a123" },
                                     { "chimewah", "050a7374-f262-47a6-81fc-f8b7dbbb6d74" },
                                     { "halo", "a00852aa-313d-4bd7-a4fd-b9a3696aa544" },
                                     { "backwards", "006c3819-f466-47fa-9cae-8c2a3bc2aa86" },
                                     { "warpecho", "aa752c54-90e5-4b32-83d4-68f1af2f9402" },
                                     { "widedoubler", "4cd5aef7-a4ed-4d59-880d-2e0bc36b1603" },
                                     { "clangring", "d8fff830-141e-465b-90ee-749d77373286" },
                                     { "highoctaves", "7ea9759d-b308-4a72-91a9-87bd3f54d9d2" },
                                     { "bytecrusher", "a0414785-2dbf-48ba-9893-c7cb79ed8ac9" },
                                     { "studiogate", "fc7ea5b7-0409-4dea-a92e-377666a15064" },
                                     { "warblevibe", "a2bff4a6-037e-4eda-806e-ade485eb21c7" },
                                     { "footvolume", "73c88031-b325-479c-95fc-8642906c7a50" },
                                     { "fivebandeq", "ae5feffb-b24c-4e97-a225-6baa2f7d2a93" },
                                     { "autopan", "d498e6ae-bee5-44d7-b46a-eff6d18ebcf9" },
                                     { "acousticbody", "bb189107-3be9-4e71-8b8f-e140e6732432" },
                                     { "seasickvibe", "1b930486-fb5e-47a3-9bc0-fffe043caa7a" },
                                     { "jetflanger", "402bb3a4-4a4b-49ef-8c73-3357031136a9" },
                                     { "suboctaves", "26ccff64-8d1c-4ad1-90b6-3c248f031bfb" },
                                     { "nervedrive", "fde4f05a-9b62-4c4f-b8e0-210ece88c1f3" },
                                     { "nervehigain", "d08395ec-9468-40f6-9e68-7de93fc93733" },
                                     { "cometflanger", "8040f307-3984-47ab-a5e5-00f3a9954c8b" },
                                     { "levelkeeper", "ac8db38a-14c5-4373-b044-4c4382b83b25" },
                                     { "prismchorus", "4659c7fc-f53e-41c0-80f7-2c38dcc41c7a" },
                                     { "quadeq", "d0cf1a13-a2dd-4783-a421-d802a026fd8e" },
                                     { "hushfilter", "c2c48c92-f8b7-413d-a98d-42e468164c6d" },
                                     { "keycomp", "b865e8ce-25d5-4649-8d16-f3fe9699acef" },
                                     { "quackfilter", "5ff0f277-5d0f-4d3f-9b57-6df215c62502" },
                                     { "onyxwah", "777762a5-a263-4dcc-b9d7-ebc6f09d6df1" },
                                     { "spacechorus", "9fe1099f-3580-41bc-8b84-9b7bcf472ed0" },
                                     { "roomlibrary", "56af253a-685a-4a47-baba-8868337695fa" },
                                     { "breathecho", "0d110b47-9510-4323-9acd-46560beee158" },
                                     { "keyharmony", "9b85efd1-ef36-4595-9da6-4375b1d4ac34" },
                                     { "peakecho", "84eedc6e-78af-4cd2-a199-7cdd681365e3" },
                                     { "reelecho", "7ffb0a00-e5ba-42b7-8a21-5b48fc17a93c" },
                                     { "twindrift", "f8126393-d819-4095-9ed8-3b4f9dc7af4e" },
                                     { "snapfreeze", "56c19a95-8226-4fec-bb7e-b328a55a6931" },
                                     { "sympecho", "018fef14-39fc-4be5-b722-54d1d2df1d75" },
                                     { "granitebass", "176d8a70-2ff3-44f0-a82b-e70ce5395c69" },
                                     { "pocketbass", "5568ddd3-7f75-43c1-871f-49609575db4f" },
                                     { "crystalcombo", "c64d4090-0c5c-4c4e-a6c9-b9f19a2dd691" },
                                     { "crystalchorus", "b493213e-49a5-42fb-aaa7-572a1368b825" },
                                     { "classa30head", "41644b06-d7b3-4ff0-be57-4774ad784872" },
                                     { "quadchannel", "7174a059-bcb9-4570-9b49-f609e0bd3641" },
                                     { "hottweed", "668d083a-4cdd-4cb4-bbef-c684f5407bce" },
                                     { "tweedbig", "a6bd1a98-fedd-4753-b547-8ef11e685349" },
                                     { "tweedsmall", "27319c86-13c5-4908-be4a-a30ab4ec9269" },
                                     { "tweedpractice", "6ab2b2e1-ddd7-4f53-b9da-a742afb1727f" },
                                     { "bfnormal", "131de53a-f687-47f0-851f-725c354bd109" },
                                     { "bfvibrato", "1fd79cef-2cdd-4aec-805a-308cb866b881" },
                                     { "bfsmall", "388bcab0-2674-456c-8978-3ce0dd47129c" },
                                     { "bfsmallreverb", "b4dbae63-6f01-467d-ba9d-0f4457ab39b1" },
                                     { "bf410reverb", "b6455780-f36c-4d9f-9d0d-55ee6a822099" },
                                     { "bfvibreverb", "68536484-c504-4f94-bea4-a9440930378c" },
                                     { "bftiny", "13b44e73-41a4-4852-8404-d267cfc1ed6d" },
                                     { "brit45", "96891117-e2f2-4197-9833-87392e3a7439" },
                                     { "chimecombo", "e72f5c72-87c9-4d44-bddd-37453ecd6114" },
                                     { "chimehot", "e6d00f43-72f1-43a9-8401-dfab28a2aefc" },
                                     { "tubebasscombo", "861eb2ed-3ff6-4048-9ef8-dce9c6580b2e" },
                                     { "bfmaster", "149578e3-e47f-41b7-b2ab-c29546e0044d" },
                                     { "bf212reverb", "0aac3ac9-912d-44e4-9a8d-7c16a734fc54" },
                                     { "plexihead", "017c249d-67d5-4a17-b9b2-6816e5513199" },
                                     { "plexismall", "3af1133d-ae7e-469d-9e74-b4b5a7fad814" },
                                     { "tubebasshead", "73bd26ce-33a3-4959-b1e7-570318930aec" },
                                     { "tubebassscoop", "368791fe-22ac-4e9d-a706-501f3363ae6d" },
                                     { "plexi100", "536a2cae-ea81-428e-b36f-5a842d5fb86c" },
                                     { "britleadmod", "b3d8089a-1fc9-48fb-a914-fc60356dfed9" },
                                     { "britleadbright", "a9e58f2b-1474-4914-9f96-3c8f157b0e03" },
                                     { "britleadboost", "6c7c9f87-8b43-477d-b810-7c4217749b4c" },
                                     { "britlead100", "912df92b-0fad-45f4-b965-4f2339dfe466" },
                                     { "britlead50", "2f543391-4219-4075-95eb-018c9afb4290" },
                                     { "calilead", "85e81d24-1934-4a64-9d3b-990c005895f4" },
                                     { "modernhigain", "fd4f403c-ab8f-4d1e-8a78-4f01d0ef850d" },
                                     { "trichannel", "59410c1a-fb82-44c7-8e59-03d542425ddd" },
                                     { "boutique3ch", "e036eefa-fcd3-4974-a129-cb66a0aacaaf" },
                                     { "classa30", "cb47c52b-d9f1-4294-8725-8c59a258e38b" },
                                     { "plexibrown", "0e1b9c0b-2e52-479c-87a7-765f50628f79" },
                                     { "hotlead", "f8d0565b-affc-4f61-9b21-8fe9644b448c" },
                                     { "extlead", "b464dbbe-74d5-40c5-9b98-8856ec8b1e8c" } })
    {
        SCOPED_TRACE (folderName);
        const juce::File data (qvtest::sourcePath() + "/data/modules/" + juce::String (folderName));
        // Parsing gives null for a missing file as well as for broken XML. The ASSERT ends the
        // whole test, so the folders after this one in the table are not looked at, while a failed
        // EXPECT lets the loop go on.
        auto description = juce::parseXML (data.getChildFile ("[nopack]default_preset.xml"));
        ASSERT_NE (description, nullptr);
        // XML holds properties as text, so the tree read from it has strings where the preset has
        // numbers. They are restored before serialising, because a number and its text are written
        // as different bytes.
        auto tree = juce::ValueTree::fromXml (*description);
        qv::restoreNumericProperties (tree);
        EXPECT_EQ (tree.getProperty ("UUID").toString(), uuid);
        juce::MemoryBlock committed;
        ASSERT_TRUE (data.getChildFile ("default_preset.vt").loadFileAsData (committed));
        // The comparison is byte for byte, so even a changed property order or number type counts
        // as a difference, not just a changed value.
        EXPECT_EQ (bytesOf (tree), committed) << "run qv-vt make on the description again";

        // The archive comes from the build tree and the description from the source tree, so the
        // modules have to be packed before this test runs.
        jSimpleArchive packed (qvtest::binaryPath() + "/shared/modules/" + juce::String (folderName) + ".sa");
        EXPECT_FALSE (packed.exists ("[nopack]default_preset.xml"));
        const auto meta = packed.readXml ("meta.xml", true);
        ASSERT_NE (meta, nullptr);
        // With the check above, the same UUID is confirmed in the table, the preset and the packed
        // meta.xml.
        EXPECT_EQ (meta->getStringAttribute ("UUID"), uuid);
    }
}

// The simulator's worker processes give the bundled modules the very
// analyses, and so the very sound, the simulator gives in this process:
// every run's answer and every sample the same, bit for bit, while the
// modules are prepared and their knobs move.
TEST_F (BundledModuleTest, WorkersAnalyseAndPlayBitForBitAsInThisProcess)
{
    // One recording: each simulator run as its request and answer, in the order they happened, and
    // the output of both modules joined end to end.
    struct take
    {
        std::vector<std::pair<std::string, std::string>> runs;
        std::vector<float> sound;
    };
    auto record = [this] (qv::spiceexecution mode) {
        // The mode applies for the life of this object, so it has to be created before the first
        // module is opened, whose preparation already calls the simulator.
        const qv::spicescopedexecution scope (mode);
        take t;
        // The recorder keeps a reference to the local t. It has to be removed before the lambda
        // returns, or a later simulator run would write into an object that is gone.
        qv::spiceSetRunRecorder ([&t] (const std::string& q, const std::string& a) { t.runs.emplace_back (q, a); });
        // A quarter of a second is enough, as nothing waits for the filters to settle here: the
        // crossfade after the knob move is part of what must be identical.
        const auto sine = tones (runLength / 4, { { 1000.0, 0.25 }, { 220.0, 0.1 } });
        // One amplifier and one pedal, so more than one kind of circuit is covered. The name
        // folder hides the fixture's member of that name inside the loop.
        for (const auto& [folder, knob] : { std::pair { "britishamp", "fTreble" }, std::pair { "greenod", "fDrive" } })
        {
            auto module = open (folder);
            // The knob moves after opening, so the recording holds the analyses for the
            // preparation and those for the change.
            set (*module, knob, 8.0);
            for (float s : play (*module, sine))
                t.sound.push_back (s);
            release (module);
        }
        qv::spiceSetRunRecorder (nullptr);
        return t;
    };
    const take here = record (qv::spiceexecution::inProcess);
    const take there = record (qv::spiceexecution::workers);
    // Guards against an empty success: if the recorder were never called, both lists would be
    // empty and equal.
    ASSERT_GT (here.runs.size(), 10u);
    ASSERT_EQ (there.runs.size(), here.runs.size());
    for (size_t i = 0; i < here.runs.size(); ++i)
    {
        // Compared by position, so the requests must also come in the same order in both modes. A
        // difference here tells that the question changed, one in the next line that the answer
        // did.
        EXPECT_EQ (there.runs[i].first, here.runs[i].first) << "request " << i;
        EXPECT_EQ (there.runs[i].second, here.runs[i].second) << "answer " << i;
    }
    ASSERT_EQ (there.sound.size(), here.sound.size());
    // The bytes are compared because floating point equality would accept 0.0 for -0.0 and reject
    // a NaN against the same NaN.
    EXPECT_EQ (std::memcmp (there.sound.data(), here.sound.data(), here.sound.size() * sizeof (float)), 0);
}

// A knob moved while the simulator hangs: the analysis waits for the
// watchdog in the background and is given up, and the audio side keeps the
// lock it plays under free all the while, playing the model it had.
TEST_F (BundledModuleTest, AHungSimulatorNeverHoldsUpTheAudio)
{
    if (qv::spiceExecution() != qv::spiceexecution::workers)
        GTEST_SKIP() << "the hang is a worker's";
    auto amp = open ("britishamp");
    // Taken before the fault is injected, since this helper runs the simulator itself and would
    // hang as well.
    const double tiltBefore = toneStackTilt (*amp, 100.0, 4000.0);
    // The responses the tone stack's filter was fitted to at its last
    // analysis: what it plays.
    auto playedResponse = [&amp] {
        // Returns a copy, so the list saved before the move stays as it was if the circuit later
        // replaces its own.
        auto* stack = dynamic_cast<spicecircuit<float>*> (amp->findCircuit (3));
        return stack != nullptr ? stack->modelA.poleFilter[0].measuredMagnitudes : std::vector<double>();
    };
    const std::vector<double> playedBefore = playedResponse();
    // Two empty lists would compare equal further down and prove nothing about the model being
    // kept.
    ASSERT_FALSE (playedBefore.empty());
    qv::spiceSetWatchdog ({ 1.5, 0.0 });
    // Every run of the move hangs.
    qv::spiceInjectWorkerFault (qv::spiceworkerfault::hang, 1000);
    // The counter may already hold replacements from earlier tests, so the difference is what
    // counts.
    const int replacedBefore = qv::spiceWorkersReplaced();

    // Written by the knob thread and polled by this one, so it has to be atomic.
    std::atomic<bool> moved { false };
    // The set call doesn't return until the hung analysis is given up, so it gets its own thread,
    // while this one takes the part of the audio callback.
    std::thread knob ([&] {
        set (*amp, "fTreble", 9.0);
        moved = true;
    });
    Block block (256);
    int played = 0, refused = 0;
    while (! moved.load())
    {
        // Tries the lock without waiting, so a busy lock costs one counted block and can't stall
        // the loop, which would hide the very delay being measured.
        if (engine.getProcessingLock().tryEnter())
        {
            amp->process (&block.buffers, nullptr, nullptr, nullptr, nullptr, 256, 1, false);
            engine.getProcessingLock().exit();
            ++played;
        }
        else
            ++refused;
        // Gives the knob thread a chance to take the lock, and spaces the attempts so the number
        // of blocks reflects how long the hang lasted.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // Joined before the counter is read and the fault is cleared, so no part of the move can run
    // with the settings already changed back.
    knob.join();
    const int hungRuns = qv::spiceWorkersReplaced() - replacedBefore;
    // Cleared here because the second move and the tilt measurement below need a simulator that
    // answers.
    qv::spiceInjectWorkerFault (qv::spiceworkerfault::none, 0);
    qv::spiceSetWatchdog ({});

    // The hang lasted the bound; the audio side got the lock nearly always.
    EXPECT_GT (played, 200);
    // Allows fewer than one refused block for every 20 played: with 1000 played, at most 49 may be
    // refused.
    EXPECT_LT (refused * 20, played) << refused << " of " << played + refused << " blocks waited";
    // Each analysis of the move gave up at its first hung run: no hung deck
    // was handed to a fresh worker, nor varied and run again ten times.
    EXPECT_GE (hungRuns, 1);
    // The injected fault covers 1000 runs, so the count stays low because the analysis gave up,
    // not because the fault ran out.
    EXPECT_LT (hungRuns, 10);
    // The amp plays the model it had, and the next move is analysed.
    EXPECT_EQ (playedResponse(), playedBefore);
    // A value other than 9.0, so this is a real change even though the knob already stands at 9.0
    // from the move that hung.
    set (*amp, "fTreble", 9.5);
    EXPECT_NE (playedResponse(), playedBefore);
    // The response alone could differ by a trifle; a tilt at least 3 dB higher shows that the new
    // treble position reached the circuit.
    EXPECT_GT (toneStackTilt (*amp, 100.0, 4000.0), tiltBefore + 3.0);
    release (amp);
}
} // namespace
} // namespace bundledmodules_tests
