// The 8-bit crusher: its parameter list, the bit treatment's integer sums,
// the preset rows and the custom modes (stored values set them, presses step
// them, a replay never does), the hold and the anti-alias corners, the fQ
// map, the limits that keep hostile values finite, the expander and a module
// run.
#include "models/effects/drive/eightbitcrush.h"
#include "models/effects/drive/eightbitcrushdefaults.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace eightbitcrush_tests
{
namespace
{

namespace
{
using Crush = ZEPH_EightBitCrush<float>;

// The custom modes of bits 1 .. 8 in force, with a bit power.
void customModes (Crush& core, const std::array<int, 8>& modes, float bitPower)
{
    core.setParameter ("iBitModePreset", 11.0f);
    for (int n = 1; n <= 8; ++n)
        core.setParameter ("iBit_" + juce::String (n) + "_Mode", float (modes[std::size_t (n - 1)]));
    core.setParameter ("fBitPower", bitPower);
    fxsignals::settle (core, 4);
}

std::array<int, 8> modesOf (Crush& core)
{
    std::array<int, 8> m {};
    for (int n = 1; n <= 8; ++n)
        m[std::size_t (n - 1)] = core.modeOfBit (n);
    return m;
}
} // namespace

TEST (EightBitCrush, RegistryRowCircuitAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("eightBitCrushZEPH_circuit", "eightBitCrushZEPH_circuit 8-Bit Crusher",
                                                 "8-Bit Crusher Circuit", "220818"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<eightBitCrushZEPH_circuit> ("eightBitCrushZEPH_circuit");
    fxmodelchecks::ParameterDefaults expected {
        { "fDrive", double (1.9952624f) },   { "fCrushGain", 1.0 },         { "fMix", 1.0 },
        { "fBitPower", 0.7 },                { "fReSample", 1.0 },          { "fAntiAlias", 0.5 },
        { "fThreshExp", double (0.031622775f) }, { "fThreshComp", double (0.1f) }, { "fFreq", 20000.0 },
        { "fQ", double (0.7073f) },          { "iBitModePreset", 0 },
    };
    static const char* const names[8][5] = {
        { "iBit_1_Mode", "iBit_1_Thru", "iBit_1_Mute", "iBit_1_Inv", "iBit_1_Posi" },
        { "iBit_2_Mode", "iBit_2_Thru", "iBit_2_Mute", "iBit_2_Inv", "iBit_2_Posi" },
        { "iBit_3_Mode", "iBit_3_Thru", "iBit_3_Mute", "iBit_3_Inv", "iBit_3_Posi" },
        { "iBit_4_Mode", "iBit_4_Thru", "iBit_4_Mute", "iBit_4_Inv", "iBit_4_Posi" },
        { "iBit_5_Mode", "iBit_5_Thru", "iBit_5_Mute", "iBit_5_Inv", "iBit_5_Posi" },
        { "iBit_6_Mode", "iBit_6_Thru", "iBit_6_Mute", "iBit_6_Inv", "iBit_6_Posi" },
        { "iBit_7_Mode", "iBit_7_Thru", "iBit_7_Mute", "iBit_7_Inv", "iBit_7_Posi" },
        { "iBit_8_Mode", "iBit_8_Thru", "iBit_8_Mute", "iBit_8_Inv", "iBit_8_Posi" },
    };
    for (const auto& bit : names)
        for (int k = 0; k < 5; ++k)
            expected.push_back ({ bit[k], juce::var (k == 1 ? 1 : 0) });
    Crush core;
    fxmodelchecks::expectParameters (core.getParameters(), expected, true);
    EXPECT_EQ (core.getParameters().size(), 51u);
}

// The integer sums of the bit treatment, by hand: mute removes a bit, invert
// toggles it, positive flips a negative contribution; the lower bits' changes
// grow by (50 + 50 power) / 50 per bit.
TEST (EightBitCrush, BitTreatmentSums)
{
    const struct
    {
        std::array<int, 8> modes;
        float bitPower;
        uint32_t m;
        bool negative;
        int64_t sum;
    } rows[] = {
        { { 2, 2, 2, 2, 2, 2, 2, 2 }, 0.0f, 0, false, 255 },  // +0.0 all inverted: q = 1
        { { 2, 2, 2, 2, 2, 2, 2, 2 }, 0.0f, 0, true, -255 },  // -0.0: q = -1
        { { 0, 0, 0, 0, 0, 0, 0, 1 }, 0.7f, 1, false, -41 },  // 85^7 / 50^7
        { { 0, 0, 0, 0, 0, 0, 0, 1 }, 0.7f, 1, true, 41 },
        { { 0, 1, 0, 0, 0, 0, 0, 0 }, 0.7f, 64, false, -108 }, // 64 85 / 50
        { { 0, 0, 0, 0, 0, 0, 0, 1 }, 1.0f, 1, false, -128 },  // every change 128
        { { 0, 0, 0, 0, 0, 0, 0, 1 }, 0.0f, 1, false, -1 },
        { { 3, 0, 0, 0, 0, 0, 0, 0 }, 0.3f, 128, true, 256 },  // -128 becomes +128
        { { 3, 0, 0, 0, 0, 0, 0, 0 }, 0.3f, 128, false, 0 },
        { { 0, 0, 2, 0, 0, 0, 0, 0 }, 0.0f, 0, false, 32 },
        { { 0, 0, 2, 0, 0, 0, 0, 0 }, 0.0f, 32, false, -32 },
        { { 0, 0, 0, 0, 0, 0, 0, 0 }, 0.7f, 255, true, 0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "m " << row.m << (row.negative ? " negative" : "") << ", power " << row.bitPower);
        Crush core;
        customModes (core, row.modes, row.bitPower);
        EXPECT_EQ (core.getChannel().bitSum (row.m, row.negative), row.sum);
    }
    Crush core;
    for (const auto& [power, numerator] : { std::pair { 0.7f, 85 }, { 1.0f, 100 }, { 0.0f, 50 }, { 10.0f, 100 }, { -3.0f, 50 } })
    {
        core.setParameter ("fBitPower", power);
        fxsignals::settle (core, 4);
        EXPECT_EQ (core.getChannel().weightNumerator, numerator) << power;
        EXPECT_EQ (core.getChannel().weightDenominator, 50);
    }
}

// Row 0 quantises to steps of 1/255: the error stays below 1/510, under the
// compressor's threshold, so its gain never leaves 1.
TEST (EightBitCrush, RowZeroQuantisesBelowTheCompressorThreshold)
{
    Crush core;
    core.setParameter ("fAntiAlias", 0.0f);
    core.prepare (44100.0f);
    fxsignals::settle (core, 22050);
    const auto x = fxsignals::sine (330.0, 44100.0, 8820, 0.4);
    fxsignals::runMono (core, x, [&] { ASSERT_EQ (core.getChannel().detector.gain, 1.0f); });
}

// Rows and custom modes: a row sets all eight modes, values outside 0 .. 11
// leave them; in custom mode a stored "iBit_n_Mode" sets the mode and a press
// steps it 0 -> 1 -> 2 -> 3 -> 0; presses under a row change nothing.
TEST (EightBitCrush, RowsCustomModesAndPresses)
{
    Crush core;
    core.setParameter ("iBitModePreset", 7.0f);
    const std::array<int, 8> row7 { 3, 3, 3, 3, 1, 3, 1, 1 };
    EXPECT_EQ (modesOf (core), row7);
    for (float bad : { 12.0f, -1.0f, 1e9f, -1e30f })
        core.setParameter ("iBitModePreset", bad);
    EXPECT_EQ (modesOf (core), row7);
    core.setParameter ("iBit_4_Press", 1.0f);
    core.setParameter ("iBit_4_Mode", 2.0f);
    EXPECT_EQ (modesOf (core), row7);
    fxsignals::settle (core, 4);
    EXPECT_EQ (core.getChannel().keepMask, 0b11110100);
    EXPECT_EQ (core.getChannel().positiveMask, 0b11110100);

    core.setParameter ("iBitModePreset", 11.0f);
    EXPECT_TRUE (core.isCustom());
    EXPECT_EQ (core.modeOfBit (4), 2); // the stored value kept for the custom modes
    core.setParameter ("iBit_4_Mode", 0.0f);
    float v = -1.0f;
    for (int expected : { 1, 2, 3, 0 })
    {
        core.setParameter ("iBit_4_Press", 1.0f);
        ASSERT_TRUE (core.queryValue ("iBit_4_Mode", v));
        EXPECT_EQ (v, float (expected));
    }
    // A stored value is a mode, set as often as it is sent.
    for (int i = 0; i < 3; ++i)
        core.setParameter ("iBit_4_Mode", 3.0f);
    EXPECT_EQ (core.modeOfBit (4), 3);
    core.setParameter ("iBit_4_Mode", 9.0f);
    EXPECT_EQ (core.modeOfBit (4), 3);
    EXPECT_TRUE (core.isCommand ("iBit_4_Press"));
    EXPECT_FALSE (core.isCommand ("iBit_4_Mode"));
    EXPECT_FALSE (core.queryValue ("iBit_4_Inv", v));
}

// Through the circuit: a press steps the mode and stores it, the replay after
// every prepare restores what is stored and presses nothing, and the mode
// reads back as an integer.
TEST (EightBitCrush, ReplayNeverPresses)
{
    auto circuit = createFloatCircuit ("eightBitCrushZEPH_circuit", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    ASSERT_NE (circuit, nullptr);
    auto& core = dynamic_cast<eightBitCrushZEPH_circuit<float>&> (*circuit).getCore();
    auto prepare = [&] (double rate) {
        circuit->sampleRate = rate;
        circuit->reset();
        circuit->replayParameters();
    };
    prepare (48000.0);
    circuit->storeAndApplyParameter ("iBitModePreset", 11, false, true);
    circuit->storeAndApplyParameter ("iBit_4_Press", 1, false, true);
    circuit->storeAndApplyParameter ("iBit_4_Press", 1, false, true);
    EXPECT_EQ (core.modeOfBit (4), 2);
    EXPECT_TRUE (circuit->getProperties().getProperty ("iBit_4_Mode") == juce::var (2));
    for (double rate : { 44100.0, 96000.0, 48000.0 })
    {
        prepare (rate);
        EXPECT_EQ (core.modeOfBit (4), 2) << rate;
    }
    const auto read = circuit->getStoredValue ("iBit_4_Mode");
    EXPECT_TRUE (read.isInt());
    EXPECT_EQ (static_cast<int> (read), 2);
    EXPECT_TRUE (circuit->getStoredValue ("iBit_4_Inv") == juce::var (0));

    // A preset of its own, loaded into a fresh circuit, plays its modes.
    auto loaded = createFloatCircuit ("eightBitCrushZEPH_circuit", 1, circuit->getProperties().createCopy(), nullptr,
                                      nullptr);
    loaded->sampleRate = 44100.0;
    loaded->reset();
    loaded->replayParameters();
    EXPECT_EQ (dynamic_cast<eightBitCrushZEPH_circuit<float>&> (*loaded).getCore().modeOfBit (4), 2);
}

// The hold: |fReSample - 1| 300 samples (used within 0 .. 2), a new sample
// every period + 1; the anti-alias corners follow the held rate.
TEST (EightBitCrush, HoldAndAntiAliasCorners)
{
    EXPECT_EQ (EightBitCrushChannel::holdPeriodOf (0.9f), 30u);
    EXPECT_EQ (EightBitCrushChannel::holdPeriodOf (0.0f), 300u);
    EXPECT_EQ (EightBitCrushChannel::holdPeriodOf (2.0f), 300u);
    EXPECT_EQ (EightBitCrushChannel::holdPeriodOf (1e30f), 300u);
    EXPECT_EQ (EightBitCrushChannel::holdPeriodOf (-1e30f), 300u);
    const struct
    {
        float antiAlias;
        uint64_t period;
        float f1, f2;
    } rows[] = { { 0.5f, 30, 2678.6667f, 4553.7334f }, { 0.0f, 30, 20000.0f, 20000.0f }, { 0.5f, 0, 20000.0f, 20000.0f },
                 { 1.0f, 0, 20000.0f, 20000.0f },   { 0.1f, 30, 13176.0f, 13176.0f } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.antiAlias);
        float f1 = 0.0f, f2 = 0.0f;
        EightBitCrushChannel::antiAliasCorners (row.antiAlias, 44100.0f, row.period, f1, f2);
        EXPECT_NEAR (f1, row.f1, 0.01f);
        EXPECT_NEAR (f2, row.f2, 0.01f);
    }

    Crush core;
    core.setParameter ("fReSample", 0.0f);
    core.prepare (44100.0f);
    fxsignals::settle (core, 44100);
    EXPECT_EQ (core.getChannel().holdPeriod, 300u);
    const auto x = fxsignals::sine (97.0, 44100.0, 3000, 0.5);
    std::vector<std::size_t> takes;
    float last = core.getChannel().held;
    fxsignals::runMono (core, x, [&] {
        if (core.getChannel().held != last)
            takes.push_back (0);
        last = core.getChannel().held;
        for (auto& t : takes)
            ++t;
    });
    ASSERT_GE (takes.size(), 8u);
    for (std::size_t i = 1; i < takes.size(); ++i)
        EXPECT_EQ (takes[i - 1] - takes[i], 301u) << i;

    core.setParameter ("fReSample", 0.9f);
    fxsignals::settle (core, 44100);
    EXPECT_NEAR (core.getSettings().antiAlias1Settings.frequency.current, 2678.6667f, 0.01f);
    EXPECT_NEAR (core.getSettings().antiAlias2Settings.frequency.current, 4553.7334f, 0.01f);
}

// fQ maps 0 .. 1 onto Q 0.7073 .. 10; the declared default gives 7.2800264.
TEST (EightBitCrush, QKnobMap)
{
    for (const auto& [knob, q] : { std::pair { 0.0f, 0.7073f }, { 1.0f, 10.0f }, { 0.7073f, 7.2800264f } })
    {
        Crush core;
        core.setParameter ("fQ", knob);
        EXPECT_FLOAT_EQ (core.getSettings().q.target, q) << knob;
    }
}

// The compressor's threshold is used from 1e-6 up, so 0 or a negative one
// divides by nothing; the output stays finite.
TEST (EightBitCrush, ThresholdsAndLimitsKeepTheOutputFinite)
{
    const auto x = fxsignals::sine (220.0, 48000.0, 4800, 0.5);
    for (const auto& [name, value] : { std::pair { "fThreshComp", 0.0f }, { "fThreshComp", -5.0f }, { "fBitPower", 1e30f },
                                       { "fReSample", 1e30f }, { "fAntiAlias", -1e30f }, { "fMix", 1e30f },
                                       { "fQ", 1e30f }, { "fFreq", -1e30f } })
    {
        SCOPED_TRACE (name);
        Crush core;
        core.setParameter (name, value);
        core.prepare (48000.0f);
        for (double y : fxsignals::runMono (core, x))
            ASSERT_TRUE (std::isfinite (y));
        if (juce::String (name) == "fThreshComp")
        {
            EXPECT_EQ (core.getSettings().detectorSettings.threshold.applied, 1e-6f);
        }
    }
}

// A quiet input closes the expander and the output returns to the dry input;
// a loud one opens it fully. A new rate restarts the wet share from 0 along
// the 40 Hz pole.
TEST (EightBitCrush, ExpanderClosesOnQuietInput)
{
    Crush core;
    core.prepare (48000.0f);
    fxsignals::settle (core, 4800);
    const auto quiet = fxsignals::sine (220.0, 48000.0, 9600, 0.005);
    double gainSum = 0.0;
    fxsignals::runMono (core, quiet, [&] { gainSum += core.getChannel().gate.gain; });
    EXPECT_LT (gainSum / 9600.0, 0.2);
    const auto loud = fxsignals::sine (220.0, 48000.0, 9600, 0.5);
    gainSum = 0.0;
    std::size_t i = 0;
    fxsignals::runMono (core, loud, [&] { gainSum += i++ >= 4800 ? core.getChannel().gate.gain : 0.0f; });
    EXPECT_GT (gainSum / 4800.0, 0.95);

    core.prepare (96000.0f);
    const auto more = fxsignals::sine (220.0, 96000.0, 9600, 0.5);
    std::vector<float> gains;
    fxsignals::runMono (core, more, [&] { gains.push_back (core.getChannel().gate.gain); });
    const float p = std::exp (-251.32742f / 96000.0f);
    EXPECT_LT (gains[5], 0.01f);
    EXPECT_NEAR (gains[3 + 2400], 1.0f - std::pow (p, 2401.0f), 0.05f);
    EXPECT_NEAR (gains[3 + 240], 1.0f - std::pow (p, 241.0f), 0.05f);
}

class EightBitCrushNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (EightBitCrushNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    std::vector<float> in (std::size_t (0.5 * rate));
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float (0.4 * std::sin (2.0 * fxsignals::kPi * 147.0 * double (i) / rate));
    writeInput (in, rate);
    // The module replays every stored value after its prepare, the declared
    // fQ among them (Q 7.28 then).
    const auto f = fxmodelchecks::coreOutput<Crush> (in, rate, { { "iBitModePreset", 6.0 }, { "fReSample", 0.95 },
                                                                { "fQ", double (0.7073f) } });
    expectPlaysAsTheCore (single ("eightBitCrushZEPH_circuit"), { "2:iBitModePreset=6", "2:fReSample=0.95" }, f, f, 1e-4,
                          1.0);
}
} // namespace
} // namespace eightbitcrush_tests
