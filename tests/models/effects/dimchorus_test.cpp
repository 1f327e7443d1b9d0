#include "models/effects/modulation/dimchorus.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace dimchorus_tests
{
namespace
{

// The dimension chorus: registry row and defaults, the sweep each row gives,
// the latching buttons, their stored values through the circuit (written
// back after every rule and replayed as one set), the line at every rate,
// the mix and width gains and the module run.
namespace
{
using Dim = ZEPH_Dim_Chorus<float>;

void run (Dim& core, size_t n, float l0 = 0.0f, float r0 = 0.0f)
{
    for (size_t i = 0; i < n; ++i)
    {
        float l = l0, r = r0;
        core.processStereo (l, r);
    }
}

std::vector<int> buttonsOf (const Dim& core)
{
    return { core.buttonState (1), core.buttonState (2), core.buttonState (3), core.buttonState (4) };
}

void press (Dim& core, int button, float value = 1.0f)
{
    core.setParameter ("iButton" + juce::String (button), value);
}

// A circuit with its core, prepared the way a module prepares it.
struct Rig
{
    explicit Rig (juce::ValueTree tree = juce::ValueTree ("circuit"))
        : circuit (createFloatCircuit ("dim_chorus_ZEPH_circuit", 1, std::move (tree), nullptr, nullptr))
    {
    }

    Dim& core() { return dynamic_cast<dim_chorus_ZEPH_circuit<float>&> (*circuit).getCore(); }
    void prepare (double rate)
    {
        circuit->sampleRate = rate;
        circuit->reset();
        circuit->replayParameters();
    }
    void set (int button, const juce::var& v) { circuit->storeAndApplyParameter ("iButton" + juce::String (button), v, false, true); }
    std::vector<int> stored()
    {
        std::vector<int> s;
        for (int b = 1; b <= 4; ++b)
        {
            const auto v = circuit->getProperties().getProperty ("iButton" + juce::String (b));
            EXPECT_TRUE (v.isInt()) << b;
            s.push_back (static_cast<int> (v));
        }
        return s;
    }

    std::unique_ptr<II_circuit> circuit;
};
} // namespace

TEST (DimChorus, RegistryRowAndDefaults)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("dim_chorus_ZEPH_circuit", "dim_chorus_ZEPH_circuit Dim Chorus",
                                                 "Dim Chorus Circuit", "230504"),
               0);
    EXPECT_LT (effectrows::registryIndex ("CrybabyWah_circuit"), effectrows::registryIndex ("dim_chorus_ZEPH_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<dim_chorus_ZEPH_circuit> ("dim_chorus_ZEPH_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters (
        "dim_chorus_ZEPH_circuit", { { "iButton1", 0 }, { "iButton2", 0 }, { "iButton3", 1 }, { "iButton4", 1 },
                                     { "iModel", 1 }, { "fMix", 0.72 }, { "fWidth", 1.0 } });

    // Buttons 3 and 4 with model 1 play row 0: 7.62 to 10.16 ms over 4.19 s.
    Dim core;
    core.prepare (44100.0f);
    run (core, 4);
    const auto& c = core.getChannel();
    EXPECT_EQ (core.getSettings().row.applied, 0);
    EXPECT_NEAR (c.minimum, 0.00762 * 44100.0, 1e-3);
    EXPECT_NEAR (c.depth, (0.01016 - 0.00762) * 44100.0, 1e-3);
    EXPECT_NEAR (c.increment, 2.0 / (44100.0 * 4.19), 1e-10);
    EXPECT_EQ (c.lineA.size(), 530u);
    EXPECT_NEAR (c.inLeft.w, 19051.0 / 44100.0 + 0.24, 1e-6);
    const double r = 200.0 / 44100.0;
    EXPECT_NEAR (c.k, ((r * r - r) * 17.7 + 6.2831855) * r, 1e-8);
    // The glides count 1379 ticks of 4 samples for 0.125 s at 44.1 kHz.
    EXPECT_EQ (core.getSettings().coeffs.steps, 1379u);
    // The mix starts at 0.42 and reaches 0.72 within those ticks.
    EXPECT_GT (c.wet, 0.42f);
    EXPECT_LT (c.wet, 0.5f);
    run (core, 1379 * 4);
    EXPECT_FLOAT_EQ (core.getChannel().wet, 0.72f);
}

// Every combination the buttons can hold, reached by presses from the
// default, and the row it selects in both models (row codes 0 4 1 7 2 5 9 3
// 6 8 by combination).
TEST (DimChorus, CombinationsSelectRowsInBothModels)
{
    const struct
    {
        std::vector<std::pair<int, float>> presses;
        std::vector<int> buttons;
        int row;
    } cases[] = {
        { {}, { 0, 0, 1, 1 }, 0 },
        { { { 1, 1 }, { 4, 0 } }, { 1, 0, 0, 0 }, 4 },
        { { { 2, 1 }, { 4, 0 } }, { 0, 1, 0, 0 }, 1 },
        { { { 4, 0 } }, { 0, 0, 1, 0 }, 7 },
        { { { 3, 0 } }, { 0, 0, 0, 1 }, 2 },
        { { { 1, 1 }, { 2, 1 } }, { 1, 1, 0, 0 }, 5 },
        { { { 2, 1 }, { 1, 1 }, { 3, 1 } }, { 1, 0, 1, 0 }, 9 },
        { { { 1, 1 } }, { 1, 0, 0, 1 }, 3 },
        { { { 4, 0 }, { 2, 1 } }, { 0, 1, 1, 0 }, 6 },
        { { { 2, 1 } }, { 0, 1, 0, 1 }, 8 },
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE (t.row);
        Dim core;
        core.prepare (48000.0f);
        for (const auto& [b, v] : t.presses)
            press (core, b, v);
        EXPECT_EQ (buttonsOf (core), t.buttons);
        for (const bool model : { true, false, true })
        {
            core.setParameter ("iModel", model ? 1.0f : 0.0f);
            run (core, 4);
            const auto& c = core.getChannel();
            const auto& row = dimChorusRows[model ? 1 : 0][t.row];
            EXPECT_EQ (core.getSettings().row.applied, t.row);
            EXPECT_NEAR (c.minimum, row.minSeconds * 48000.0, 1e-3);
            EXPECT_NEAR (c.depth, (row.maxSeconds - row.minSeconds) * 48000.0, 1e-3);
            EXPECT_NEAR (c.increment, 2.0 / (48000.0 * row.periodSeconds), 1e-9);
        }
    }
    // Two rows by hand: buttons 1 and 3 (row 9), model 0: 4.78 .. 8.26 ms,
    // 1.4 s; model 1: 5.28 .. 9.12 ms, 2 s.
    EXPECT_FLOAT_EQ (dimChorusRows[0][9].minSeconds, 0.00478f);
    EXPECT_FLOAT_EQ (dimChorusRows[0][9].maxSeconds, 0.00826f);
    EXPECT_FLOAT_EQ (dimChorusRows[1][9].periodSeconds, 2.0f);
    EXPECT_FLOAT_EQ (dimChorusRows[1][4].maxSeconds, 0.0085f);
}

// The two reads sweep in opposite directions between the row's delays,
// one triangle per period: A at its shortest where B is at its longest.
TEST (DimChorus, SweepSpansTheRowOncePerPeriod)
{
    constexpr float fs = 32000.0f;
    Dim core;
    core.setParameter ("iButton4", 0.0f); // button 3 alone: row 7, model 1: 4.98 .. 7.48 ms, 2 s
    core.prepare (fs);
    const size_t period = static_cast<size_t> (2.0 * fs);
    run (core, period / 2 + 4000);
    float loA = 1e9f, hiA = -1e9f, loB = 1e9f, hiB = -1e9f;
    size_t atLoA = 0, atHiB = 0, atHiA = 0;
    for (size_t i = 0; i < period; ++i)
    {
        run (core, 1);
        const auto& c = core.getChannel();
        if (c.dA < loA)
            loA = c.dA, atLoA = i;
        if (c.dA > hiA)
            hiA = c.dA, atHiA = i;
        if (c.dB > hiB)
            hiB = c.dB, atHiB = i;
        loB = std::min (loB, c.dB);
    }
    // The 200 Hz glide of the read lags the turns by a small part of a sample.
    EXPECT_NEAR (loA, 0.00498 * fs, 0.1);
    EXPECT_NEAR (hiA, 0.00748 * fs, 0.1);
    EXPECT_NEAR (loB, 0.00498 * fs, 0.1);
    EXPECT_NEAR (hiB, 0.00748 * fs, 0.1);
    // The extremes lie half a period apart; B's longest meets A's shortest.
    const double half = double (period) / 2.0;
    EXPECT_NEAR (std::abs (double (atHiA) - double (atLoA)), half, 100.0);
    EXPECT_NEAR (double (atHiB), double (atLoA), 100.0);
}

// The press and release rules on the core: a third press releases the
// oldest, the last button cannot be released, names outside the four do
// nothing, any non-zero value presses and stores 1.
TEST (DimChorus, ButtonRules)
{
    Dim core;
    EXPECT_EQ (buttonsOf (core), (std::vector<int> { 0, 0, 1, 1 }));
    press (core, 1);
    EXPECT_EQ (buttonsOf (core), (std::vector<int> { 1, 0, 0, 1 }));
    press (core, 2);
    EXPECT_EQ (buttonsOf (core), (std::vector<int> { 1, 1, 0, 0 }));
    press (core, 3);
    EXPECT_EQ (buttonsOf (core), (std::vector<int> { 0, 1, 1, 0 }));
    // Pressing a held button again keeps its place in the order.
    press (core, 2, 7.9f);
    press (core, 4, -1e30f);
    EXPECT_EQ (buttonsOf (core), (std::vector<int> { 0, 0, 1, 1 }));

    press (core, 3, 0.0f);
    press (core, 4, 0.5f); // truncates to 0: a release, refused
    EXPECT_EQ (buttonsOf (core), (std::vector<int> { 0, 0, 0, 1 }));
    float v = 0.0f;
    ASSERT_TRUE (core.queryValue ("iButton4", v));
    EXPECT_EQ (v, 1.0f);
    EXPECT_TRUE (core.queryIsInteger ("iButton4"));
    EXPECT_FALSE (core.queryValue ("fMix", v));
    EXPECT_FALSE (core.queryIsInteger ("iModel"));
    // After the refused release button 4 is still the oldest: two presses
    // release it.
    press (core, 2);
    press (core, 1);
    EXPECT_EQ (buttonsOf (core), (std::vector<int> { 1, 1, 0, 0 }));

    for (const char* name : { "iButton5", "iButton0", "iButtonX", "iButton" })
        core.setParameter (name, 1.0f);
    EXPECT_EQ (buttonsOf (core), (std::vector<int> { 1, 1, 0, 0 }));
    EXPECT_FALSE (core.queryValue ("iButton5", v));
}

// Through the circuit: what the rules release or press again is stored
// back as integers, a saved set loads as the same combination and row,
// and a replay takes the stored set as a whole, mending sets the rules
// never leave.
TEST (DimChorus, StoredButtonsFollowTheCoreAndReplayAsOneSet)
{
    Rig rig;
    rig.prepare (48000.0);
    rig.set (1, 1);
    rig.set (2, 1.0);
    EXPECT_EQ (rig.stored(), (std::vector<int> { 1, 1, 0, 0 }));
    rig.set (2, 0);
    rig.set (1, 0); // refused: button 1 stays down
    EXPECT_EQ (rig.stored(), (std::vector<int> { 1, 0, 0, 0 }));
    const auto read = rig.circuit->getStoredValue ("iButton1");
    EXPECT_TRUE (read.isInt());
    EXPECT_EQ (static_cast<int> (read), 1);
    rig.set (3, 1);
    EXPECT_EQ (rig.stored(), (std::vector<int> { 1, 0, 1, 0 }));
    // Non-finite values store nothing back and change nothing.
    rig.set (4, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (buttonsOf (rig.core()), (std::vector<int> { 1, 0, 1, 0 }));
    rig.set (4, 0);
    EXPECT_EQ (rig.stored(), (std::vector<int> { 1, 0, 1, 0 }));

    // Save and load into a fresh circuit; prepares at other rates keep it.
    Rig loaded (rig.circuit->getProperties().createCopy());
    for (const double rate : { 44100.0, 96000.0, 22050.0 })
    {
        loaded.prepare (rate);
        EXPECT_EQ (buttonsOf (loaded.core()), (std::vector<int> { 1, 0, 1, 0 })) << rate;
        run (loaded.core(), 4);
        EXPECT_EQ (loaded.core().getSettings().row.applied, 9) << rate;
    }
    // Replay stamps in button order: button 1 counts as older than 3.
    loaded.set (4, 1);
    EXPECT_EQ (loaded.stored(), (std::vector<int> { 0, 0, 1, 1 }));

    // Stored sets written straight into the properties (a preset load),
    // replayed onto a core that holds {1, 2}.
    const struct
    {
        std::vector<int> storedSet;
        std::vector<int> expected;
        int row;
    } loads[] = {
        { { 0, 0, 0, 1 }, { 0, 0, 0, 1 }, 2 },
        { { 0, 1, 1, 0 }, { 0, 1, 1, 0 }, 6 },
        { { 0, 0, 0, 0 }, { 1, 1, 0, 0 }, 5 },
        { { 1, 1, 1, 1 }, { 1, 1, 0, 0 }, 5 },
        { { 0, 1, 1, 1 }, { 0, 1, 1, 0 }, 6 },
        { { 5, 0, -2, 0 }, { 1, 0, 1, 0 }, 9 },
    };
    for (const auto& t : loads)
    {
        SCOPED_TRACE (t.row);
        Rig held;
        held.prepare (48000.0);
        held.set (1, 1);
        held.set (2, 1);
        ASSERT_EQ (buttonsOf (held.core()), (std::vector<int> { 1, 1, 0, 0 }));
        for (int b = 1; b <= 4; ++b)
            held.circuit->addParameter ("iButton" + juce::String (b), t.storedSet[size_t (b - 1)], true);
        held.prepare (48000.0);
        EXPECT_EQ (buttonsOf (held.core()), t.expected);
        EXPECT_EQ (held.stored(), t.expected);
        run (held.core(), 4);
        EXPECT_EQ (held.core().getSettings().row.applied, t.row);
    }
}

// iModel switches the column group of the same row; fMix 0 passes the
// input exactly; fWidth 0 sends H + A to both sides, 1 keeps them apart.
TEST (DimChorus, ModelMixAndWidth)
{
    {
        Dim core;
        core.setParameter ("iModel", 0.0f);
        core.prepare (44100.0f);
        run (core, 4);
        EXPECT_NEAR (core.getChannel().minimum, 0.00442 * 44100.0, 1e-3);
        core.setParameter ("iModel", 0.5f); // any non-zero value
        run (core, 4);
        EXPECT_NEAR (core.getChannel().minimum, 0.00762 * 44100.0, 1e-3);
        EXPECT_EQ (core.getSettings().row.applied, 0);
    }
    {
        Dim core;
        core.setParameter ("fMix", 0.0f);
        core.prepare (48000.0f);
        run (core, 1600 * 4, 0.3f, -0.2f);
        for (int i = 0; i < 2000; ++i)
        {
            const float xl = 0.5f * std::sin (0.01f * float (i)), xr = 0.25f * std::cos (0.037f * float (i));
            float l = xl, r = xr;
            core.processStereo (l, r);
            ASSERT_EQ (l, xl) << i;
            ASSERT_EQ (r, xr) << i;
        }
    }
    const struct
    {
        float width, a, b, g;
    } widths[] = { { 0.0f, 0.5f, 0.5f, 2.0f }, { 1.0f, 1.0f, 0.0f, 1.0f }, { 0.5f, 0.75f, 0.25f, 1.5f },
                   { -3.0f, 0.5f, 0.5f, 2.0f }, { 1e30f, 1.0f, 0.0f, 1.0f } };
    for (const auto& t : widths)
    {
        SCOPED_TRACE (t.width);
        Dim core;
        core.setParameter ("fWidth", t.width);
        core.setParameter ("fMix", 1.0f);
        core.prepare (48000.0f);
        run (core, 1600 * 4);
        const auto& c = core.getChannel();
        EXPECT_FLOAT_EQ (c.a, t.a);
        EXPECT_FLOAT_EQ (c.b, t.b);
        EXPECT_FLOAT_EQ (c.g, t.g);
        EXPECT_EQ (c.wet, 1.0f);
        EXPECT_EQ (c.dry, 0.0f);
        if (t.width == 0.0f)
        {
            // Different inputs, one wet signal on both sides.
            for (int i = 0; i < 3000; ++i)
            {
                float l = std::sin (0.05f * float (i)), r = 0.3f * std::sin (0.21f * float (i));
                core.processStereo (l, r);
                ASSERT_FLOAT_EQ (l, r) << i;
            }
        }
    }
}

// The longest row (10.18 ms) fits the 12 ms line at every rate a module
// runs at, unclamped; the input low-pass stays stable, with its DC gain of
// 2, from the lowest rate (where its coefficient is held at 1) to the
// highest; the shelves' corners stay below 0.45 of the rate.
TEST (DimChorus, LongestRowAndFiltersAtEveryRate)
{
    for (const double rate : { 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 64000.0, 64001.0, 88200.0,
                               96000.0, 176400.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        const float fs = float (rate);
        Dim core;
        press (core, 1); // buttons 1 and 4: row 3, model 1: 7.62 .. 10.18 ms
        core.prepare (fs);
        run (core, 4);
        const auto& c = core.getChannel();
        ASSERT_EQ (core.getSettings().row.applied, 3);
        EXPECT_EQ (c.lineA.size(), uint64_t (std::lround (fs * 0.012f)) + 1u);
        EXPECT_NEAR (c.minimum + c.depth, 0.01018 * rate, 1e-5 * rate);
        EXPECT_LE (c.minimum + c.depth + 4.0f, float (c.lineA.size()));

        const float w = DimChorusChannel::inputCoefficient (fs);
        const float expected = rate > 64000.0 ? 33290.0f / fs + 0.029f : 19051.0f / fs + 0.24f;
        EXPECT_FLOAT_EQ (w, std::min (expected, 1.0f));
        EXPECT_FLOAT_EQ (c.inLeft.w, w);
        DimChorusChannel::InputLowpass lp;
        lp.w = w;
        float peak = 0.0f, y = 0.0f;
        for (int i = 0; i < 20000; ++i)
        {
            y = lp.process (i % 2 == 0 ? 1.0f : 0.6f); // DC 0.8 plus the highest frequency
            peak = std::max (peak, std::abs (y));
        }
        EXPECT_LT (peak, 4.0f);
        // Two neighbours cancel the alternating part: twice the mean, 0.8.
        const float previous = y;
        y = lp.process (1.0f);
        EXPECT_NEAR ((previous + y) * 0.5f, 1.6f, 2e-3f);
        EXPECT_LT (core.getSettings().highShelf.frequency.current, 0.45f * fs + 0.5f);
        EXPECT_FLOAT_EQ (core.getSettings().lowShelf.frequency.current, 100.0f);
    }
}

class DimChorusNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (DimChorusNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    const auto in = writePluck (rate, 0.5);
    // Width 0 gives both channels of a stereo run the mono output.
    const auto f = fxmodelchecks::coreOutput<Dim> (in, rate, { { "fWidth", 0.0 }, { "iButton1", 1.0 }, { "iButton3", 0.0 } });
    expectPlaysAsTheCore (single ("dim_chorus_ZEPH_circuit"), { "2:fWidth=0", "2:iButton1=1", "2:iButton3=0" }, f, 1e-4,
                          1.0);
}
} // namespace
} // namespace dimchorus_tests
