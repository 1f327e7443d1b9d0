#include "models/effects/pitch/smartharm.h"
#include "models/effects/pitch/smartharmengine.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"
#include "tests/support/buildpaths.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace smartharmengine_tests
{
namespace
{

// The harmonizer's voice engine on its own (heads, splices, the tracker's
// decay and the note numbers), then the model through its circuit: texts
// read back, the learn press, and a module run by type name.
namespace
{
using Engine = SmartHarmEngine<float>;

struct Rig
{
    Engine engine;
    SmartHarmEngineSettings<float> settings;

    Rig (float fs, float ratio1, float ratio2, float detune = 0.5f)
    {
        engine.reserve (fs);
        settings.init (fs);
        settings.ratio1.set (ratio1);
        settings.ratio2.set (ratio2);
        engine.configure (settings);
        engine.detune = { detune, detune };
    }
};

std::vector<double> sineAt (double hz, double fs, size_t n)
{
    return fxsignals::sine (hz, fs, n, 0.5);
}
} // namespace

// Unit ratios: no head moves and none splices; past the crossfades after
// configuration (the heads' over N samples, the voice lines' over 0.2 s)
// both voices are line 0 at Bu + 1 = 737 samples.
TEST (SmartHarmEngine, UnitRatiosPlayTheLineAtTheBound)
{
    Rig rig (44100.0f, 1.0f, 1.0f);
    FxBiquadSettings<float> s;
    s.init (44100.0f, FxBiquadLowpass, 10000.0f, 1.0f, FxBiquadSettings<float>::kButterworthQ, 1.0f);
    FxBiquad<float> a, b;
    a.init (s);
    b.copyCoefficients (a);

    const auto x = fxsignals::sine (196.0, 44100.0, 12000, 0.5);
    std::vector<float> reference, out;
    for (double v : x)
    {
        reference.push_back (b.process (a.process (float (v))));
        out.push_back (rig.engine.process (float (v)));
    }
    for (size_t i = 8821 + 737; i < out.size(); ++i)
        ASSERT_NEAR (out[i], reference[i - 737], 1e-6) << i;
    EXPECT_FLOAT_EQ (rig.engine.head (0).position, 737.0f);
    EXPECT_FLOAT_EQ (rig.engine.head (1).position, 737.0f);
    EXPECT_EQ (rig.engine.head (0).jump, 0.0f);
}

// Upward: ratio 2 steps the head by 1 (x 0.95 and 1.05 at detune 0 and 1)
// until it reaches Bu, then it splices back to within [R - S, R] and the
// crossfade runs at N r / jump. Downward: ratio 0.5 steps it back by 0.5
// until it passes Bd, then it splices forward to within
// [Lc + S + 1 - S, Lc + S + 1].
TEST (SmartHarmEngine, SplicesUpAndDown)
{
    for (float detune : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (detune);
        Rig rig (44100.0f, 2.0f, 1.0f, detune);
        ASSERT_FALSE (rig.engine.swapped());
        const auto x = sineAt (150.0, 44100.0, 12000);
        const float step = 0.95f + 0.1f * detune;
        const float R = rig.engine.spliceBase(), S = rig.engine.searchSpan();
        int splices = 0;
        float before = rig.engine.head (0).position;
        for (double v : x)
        {
            rig.engine.process (float (v));
            const auto& h = rig.engine.head (0);
            if (h.position > before)
            {
                ++splices;
                EXPECT_LE (before - step, rig.engine.spliceBoundUp() + 1e-3f);
                EXPECT_GE (h.position, R - S - 1e-3f);
                EXPECT_LE (h.position, R + 1e-3f);
                EXPECT_NEAR (h.jump, h.position - (before - step), 1e-3f);
            }
            else
                ASSERT_NEAR (before - h.position, step, 1e-3f);
            before = h.position;
        }
        EXPECT_GE (splices, 10);
    }

    Rig rig (44100.0f, 0.5f, 1.0f);
    const auto x = sineAt (150.0, 44100.0, 12000);
    const float top = rig.engine.compareSpan() + rig.engine.searchSpan() + 1.0f;
    int splices = 0;
    float before = rig.engine.head (0).position;
    for (double v : x)
    {
        rig.engine.process (float (v));
        const auto& h = rig.engine.head (0);
        if (h.position < before)
        {
            ++splices;
            EXPECT_GT (before + 0.5f, rig.engine.spliceBoundDown() - 1e-3f);
            EXPECT_LE (h.position, top + 1e-3f);
            EXPECT_GE (h.position, top - rig.engine.searchSpan() - 1e-3f);
        }
        else
            ASSERT_NEAR (h.position - before, 0.5f, 1e-3f);
        before = h.position;
    }
    EXPECT_GE (splices, 5);
    EXPECT_NEAR (rig.engine.head (0).fadeSpeed, 735.0f * 0.5f / rig.engine.head (0).jump, 1e-3f);
}

// The tracker's running extremes decay by fs x 2.08125e-5 per sample, never
// by more than 0.999 (above 48048 Hz the product passes 1).
TEST (SmartHarmEngine, TrackerDecay)
{
    for (const auto& [fs, decay] : { std::pair { 44100.0f, 0.91783f }, { 48000.0f, 0.999f }, { 96000.0f, 0.999f },
                                     { 192000.0f, 0.999f }, { 22050.0f, 0.458916f } })
    {
        Rig rig (fs, 1.0f, 1.0f);
        EXPECT_NEAR (rig.engine.trackerDecay(), decay, 1e-5) << fs;
    }
}

// Note numbers of the notes E2 .. D#2 (E is 4): the same at every rate, as
// the polynomial reads the period as time at 48 kHz; octaves fold onto the
// same number. A period that is no period gives none (and ends).
TEST (SmartHarmEngine, NoteNumbers)
{
    constexpr double e2 = 82.40689;
    for (float fs : { 44100.0f, 48000.0f, 96000.0f, 22050.0f })
        for (int semitone = 0; semitone < 12; ++semitone)
        {
            const double hz = e2 * std::pow (2.0, semitone / 12.0);
            const int expected = (semitone + 4) % 12;
            for (double octave : { 1.0, 2.0, 8.0 })
                EXPECT_EQ (Engine::noteNumber (float (fs / (hz * octave)), fs), expected)
                    << fs << " Hz, +" << semitone << " x" << octave;
        }
    EXPECT_LT (Engine::noteNumber (0.0f, 44100.0f), 0);
    EXPECT_LT (Engine::noteNumber (std::nanf (""), 44100.0f), 0);
    EXPECT_LT (Engine::noteNumber (INFINITY, 44100.0f), 0);
}

// Reset clears the signal but keeps the configuration and head positions.
TEST (SmartHarmEngine, ResetKeepsTheConfiguration)
{
    Rig rig (48000.0f, 2.0f, 0.5f);
    for (double v : sineAt (220.0, 48000.0, 9000))
        rig.engine.process (float (v));
    const float position = rig.engine.head (0).position;
    rig.engine.reset();
    EXPECT_EQ (rig.engine.head (0).position, position);
    EXPECT_EQ (rig.engine.refinedPeriod(), 1.0f);
    EXPECT_EQ (rig.engine.head (0).factor, 0.0f);
    EXPECT_EQ (rig.engine.voiceLineLength(), 96481u);
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ (rig.engine.process (0.0f), 0.0f) << i;
}

// Through the circuit: the texts read back as stored values, the learn
// press acts when it arrives and never from a replay.
TEST (SmartHarmCircuit, TextsAndLearnThroughTheAdapter)
{
    auto circuit = createFloatCircuit ("SmartHarmZEPH_circuit", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    ASSERT_NE (circuit, nullptr);
    circuit->sampleRate = 44100.0;
    circuit->reset();
    circuit->replayParameters();
    circuit->storeAndApplyParameter ("iScale", 13, false, true);
    circuit->storeAndApplyParameter ("iPitch1", 6, false, true);
    EXPECT_EQ (circuit->getStoredValue ("sScale").toString(), "Pent Mj");
    EXPECT_EQ (circuit->getStoredValue ("sPitch1").toString(), "Oct");
    EXPECT_EQ (circuit->getStoredValue ("sKey").toString(), "E");

    auto& core = dynamic_cast<SmartHarmZEPH_circuit<float>&> (*circuit).getCore();
    float in[2] { 0.5f, 0.5f };
    circuit->getInputPin (0)->value = in;
    const auto kernel = circuit->getKernel (true);
    for (int i = 0; i < 4000; ++i)
        kernel();
    core.engineForTests().lastNote = 9; // A
    circuit->storeAndApplyParameter ("iLearn", 1, false, true);
    for (int i = 0; i < 4; ++i)
        kernel();
    EXPECT_EQ (circuit->getStoredValue ("sKey").toString(), "A");

    // A replay shows the stored key again and presses nothing: the learned
    // key stays A's (6), not the C# (8) now under the strings.
    core.engineForTests().lastNote = 11;
    circuit->replayParameters();
    for (int i = 0; i < 4; ++i)
        kernel();
    EXPECT_EQ (core.getLearnedKey(), 6u);
    EXPECT_EQ (circuit->getStoredValue ("sKey").toString(), "E");
}

// The bundled module's Learn button, through the module's own map: the
// label under it reads the key set by the Key switch, a press while a note
// rings learns the note's key, and the label keeps it after the release.
TEST (SmartHarmModule, TheLearnButtonShowsTheLearnedKey)
{
    qv::NetrunModule module ("keyharmony");
    ASSERT_TRUE (module.loadCircuitNetworkFile (qvtest::sourceDir().getChildFile ("data/modules/keyharmony/circuitnetwork.xml")));
    constexpr double rate = 44100.0;
    constexpr int block = 256;
    module.prepare (rate, block);
    module.setParameter ("iKey", 3); // G
    auto* circuit = module.findCircuit (2);
    ASSERT_NE (circuit, nullptr);
    auto& core = dynamic_cast<SmartHarmZEPH_circuit<float>&> (*circuit).getCore();

    const auto a = fxsignals::sine (220.0, rate, size_t (rate), 0.5);
    std::vector<float> x (a.begin(), a.end());
    const auto play = [&] (size_t from, size_t n) {
        for (size_t at = from; at < from + n; at += block)
            module.process (x.data() + at, nullptr, block);
    };
    play (0, 64 * block);
    EXPECT_EQ (module.getMessageValue ("cLearn").toString(), "G");

    core.engineForTests().lastNote = 9; // A under the strings
    module.setParameter ("iLearn", 1); // pressed
    play (64 * block, 4 * block);
    EXPECT_EQ (module.getMessageValue ("cLearn").toString(), "A");
    module.setParameter ("iLearn", 0); // released
    play (68 * block, 4 * block);
    EXPECT_EQ (module.getMessageValue ("cLearn").toString(), "A");
    EXPECT_EQ (static_cast<int> (circuit->getParameterValue ("iKey")), 3) << "the key in use stays the switch's";
}

class SmartHarmNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (SmartHarmNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    const auto in = writePluck (rate, 0.5);
    const auto f = fxmodelchecks::coreOutput<ZEPH_SmartHarm<float>> (in, rate, { { "iPitch1", 4 } });
    expectPlaysAsTheCore (single ("SmartHarmZEPH_circuit"), { "2:iPitch1=4" }, f, 1e-4, 1.0);
}
} // namespace
} // namespace smartharmengine_tests
