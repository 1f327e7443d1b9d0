// The engine's tuner: its note table and note choice against closed forms,
// its band-pass retune against genfilter's own design, and steady sines
// played through the engine's block processing.
//
#include "engine/engine.h"
#include "tests/support/alloccount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace enginetuner_tests
{
namespace
{

namespace
{
constexpr double kPi = 3.141592653589793;

// Equal temperament around the reference: entry n of the table.
double noteHz (double reference, int n)
{
    return reference * std::pow (2.0, (n - 57) / 12.0);
}

double closedCents (double f, double note)
{
    return 1200.0 * std::log2 (f / note);
}

// ---------------------------------------------------------------------------------------
// Table and note choice.

TEST (EngineTunerTable, FollowsTheReferenceWithNamesAndHumEntries)
{
    for (const double reference : { 440.0, 442.0, 415.3 })
    {
        qv::tunernotetable table;
        qv::fillTunerNoteTable (table, reference);
        for (int n = 0; n < qv::kTunerNoteCount; ++n)
            EXPECT_NEAR (table[static_cast<size_t> (n)].frequency, noteHz (reference, n), noteHz (reference, n) * 1e-12)
                << reference << " entry " << n;
        EXPECT_NEAR (table[57].frequency, reference, reference * 1e-12);
    }
    qv::tunernotetable table;
    qv::fillTunerNoteTable (table, 440.0);
    EXPECT_NEAR (table[0].frequency, 16.351597831287414, 1e-9);
    const std::pair<int, const char*> names[] = { { 0, "C 0" }, { 1, "C# 0" }, { 19, "G 1" }, { 40, "E 3" },
                                                  { 57, "A 4" }, { 70, "A# 5" }, { 95, "B 7" }, { 96, "50Hz" },
                                                  { 97, "60Hz" } };
    for (const auto& [n, name] : names)
        EXPECT_EQ (table[static_cast<size_t> (n)].name, name) << n;
    EXPECT_EQ (table[96].frequency, 50.0);
    EXPECT_EQ (table[97].frequency, 60.0);
}

TEST (EngineTunerTable, NoteChoiceTiesGoLowAndNeverWalksPastTheTable)
{
    // Hand-made entries 100, 110, ... 1050 so the midpoints are exact.
    qv::tunernotetable table;
    for (int n = 0; n < qv::kTunerNoteCount; ++n)
        table[static_cast<size_t> (n)].frequency = 100.0 + 10.0 * n;
    table[96].frequency = 50.0;
    table[97].frequency = 60.0;
    const std::pair<float, int> cases[] = {
        { 99.0f, 0 },   // below entry 0: entry 0 as it is
        { 100.0f, 0 },  // exact
        { 105.0f, 0 },  // the tie names the lower entry
        { 105.5f, 1 },  // nearer above
        { 104.5f, 0 },  // nearer below
        { 1045.0f, 94 }, // the tie at the top
        { 1050.0f, 95 },
        { 1050.5f, -1 }, // above every entry: no note
        { 4000.0f, -1 },
    };
    for (const auto& [d, expected] : cases)
        EXPECT_EQ (qv::findTunerNote (table, d), expected) << d;

    // A low reference: every note lies under the estimate, and the hum
    // entries too.
    qv::fillTunerNoteTable (table, 20.0);
    EXPECT_LT (table[95].frequency, 400.0);
    EXPECT_EQ (qv::findTunerNote (table, 400.0f), -1);
    // Between the top note and the hum entries the walk reaches entry 96.
    qv::fillTunerNoteTable (table, 1.0);
    EXPECT_EQ (qv::findTunerNote (table, 49.0f), 96);
}

TEST (EngineTunerTable, CentsHaveTheSignOfTheDeviation)
{
    EXPECT_NEAR (qv::tunerCents (440.0, 445.0f), closedCents (445.0, 440.0), 1e-4);
    EXPECT_NEAR (qv::tunerCents (440.0, 435.0f), closedCents (435.0, 440.0), 1e-4);
    EXPECT_LT (qv::tunerCents (440.0, 435.0f), 0.0f);
    EXPECT_EQ (qv::tunerCents (440.0, 440.0f), 0.0f);
}

TEST (EngineTunerTable, BandPassRetuneMatchesGenfiltersOwnDesign)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        for (const double hz : { 35.5, 82.4, 440.0, 2999.0, 23990.0 })
        {
            auto design = [rate] (double f) {
                genfilter<float> g;
                g.setFromSpec (rate, "q=5 f=" + juce::String (f, 6) + " t=bp", 1.0);
                g.frequency = f; // the filter text rounds to single precision
                g.calculateCoefficients();
                return g;
            };
            auto moved = design (80.0);
            moved.x1[0] = 0.25f;
            moved.y1[0] = -0.5f;
            qv::retuneBandPass (moved, hz);
            const auto direct = design (hz);
            EXPECT_EQ (moved.nb0, direct.nb0) << rate << " " << hz;
            EXPECT_EQ (moved.nb1, direct.nb1);
            EXPECT_EQ (moved.nb2, direct.nb2);
            EXPECT_EQ (moved.na1, direct.na1) << rate << " " << hz;
            EXPECT_EQ (moved.na2, direct.na2);
            EXPECT_EQ (moved.frequency, hz);
            // The running signal goes on through the new design.
            EXPECT_EQ (moved.x1[0], 0.25f);
            EXPECT_EQ (moved.y1[0], -0.5f);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Through the engine.

struct Reading
{
    double frequency = 0.0, cents = 0.0, lock = 0.0;
    juce::String note;
};

class EngineTuner : public ::testing::Test
{
protected:
    void start (double rate)
    {
        engine = std::make_unique<jcEngine> (&host);
        engine->setSampleRate (static_cast<float> (rate));
        ASSERT_TRUE (engine->prepare());
        fs = rate;
        phaseA = phaseB = 0.0;
    }

    // Seconds of a sine (0.3 peak) at hz through processBlock. Stereo plays
    // the sine minus a second one (at otherHz) in the left and the second
    // one in the right, so only their sum is the sine.
    void play (double hz, double seconds, bool stereo = false, double otherHz = 0.0)
    {
        const int total = static_cast<int> (seconds * fs);
        std::vector<float> left (512), right (512);
        for (int done = 0; done < total; done += 512)
        {
            const int n = std::min (512, total - done);
            for (int i = 0; i < n; ++i)
            {
                const double a = 0.3 * std::sin (phaseA);
                const double b = 0.3 * std::sin (phaseB);
                phaseA += 2.0 * kPi * hz / fs;
                phaseB += 2.0 * kPi * otherHz / fs;
                left[static_cast<size_t> (i)] = static_cast<float> (stereo ? a - b : a);
                right[static_cast<size_t> (i)] = static_cast<float> (b);
            }
            float* io[2] = { left.data(), stereo ? right.data() : nullptr };
            engine->processBlock (io, io, n);
        }
    }

    Reading read()
    {
        Reading r;
        r.frequency = engine->getGlobalSetting ("tuner_frequency");
        r.cents = engine->getGlobalSetting ("tuner_cents");
        r.note = engine->getGlobalSetting ("tuner_note").toString();
        r.lock = engine->getGlobalSetting ("tuner_lock");
        EXPECT_EQ (static_cast<double> (engine->getGlobalSetting ("tuner_cents_visibility")), r.lock);
        return r;
    }

    static void expectSame (const Reading& a, const Reading& b)
    {
        EXPECT_EQ (a.frequency, b.frequency);
        EXPECT_EQ (a.cents, b.cents);
        EXPECT_EQ (a.note, b.note);
        EXPECT_EQ (a.lock, b.lock);
    }

    jcOfflineEngineHost host;
    std::unique_ptr<jcEngine> engine;
    double fs = 48000.0, phaseA = 0.0, phaseB = 0.0;
};

TEST_F (EngineTuner, SteadySinesNameTheirNoteWithClosedFormCents)
{
    struct Case
    {
        double rate, reference, hz;
        int note; // -1: the 50 Hz entry, -2: the 60 Hz entry
        const char* name;
    };
    const Case cases[] = {
        { 44100, 440, 440.0, 57, "A 4" },  { 48000, 440, 440.0, 57, "A 4" },  { 48000, 440, 82.0, 28, "E 2" },
        { 44100, 440, 196.5, 43, "G 3" },  { 48000, 440, 703.0, 65, "F 5" },  { 44100, 442, 442.0, 57, "A 4" },
        { 48000, 442, 440.0, 57, "A 4" },  { 48000, 440, 50.0, -1, "50Hz" }, { 44100, 440, 60.0, -2, "60Hz" },
        { 44100, 440, 50.4, 19, "G 1" },   { 48000, 440, 50.4, 19, "G 1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, reference " << c.reference << ", " << c.hz << " Hz");
        start (c.rate);
        // On first, then the reference: its write alone rebuilds the table.
        engine->setTunerOn (true);
        engine->setGlobalSetting ("a_reference", c.reference, true, true);
        play (c.hz, 3.0);
        const auto r = read();
        EXPECT_EQ (r.note, c.name);
        EXPECT_NEAR (r.frequency, c.hz, c.hz * 2e-5);
        const double expectedCents = c.note < 0 ? 0.0 : closedCents (c.hz, noteHz (c.reference, c.note));
        EXPECT_NEAR (r.cents, expectedCents, 0.02);
        if (c.note < 0)
        {
            EXPECT_EQ (r.cents, 0.0);
        }
        EXPECT_GT (r.lock, 0.99);
        EXPECT_LE (r.lock, 1.0);
    }
}

TEST_F (EngineTuner, StereoIsTheSumAndMonoTheLeftChannel)
{
    start (48000);
    engine->setTunerOn (true);
    // The channels as they come, not averaged first.
    engine->setGlobalSetting ("monoize", 0, true, true);
    // Left 330 minus 110, right 110: either channel alone is heard as the
    // lower A 2, only their sum is 330 Hz, E 4.
    play (330.0, 3.0, true, 110.0);
    auto r = read();
    EXPECT_EQ (r.note, "E 4");
    EXPECT_NEAR (r.frequency, 330.0, 0.1);
    EXPECT_NEAR (r.cents, closedCents (330.0, noteHz (440, 52)), 0.02);

    // A single channel: the right one is not heard even when it is there
    // (with it, the lower 330 Hz would win).
    start (48000);
    engine->setTunerOn (true);
    std::vector<float> left (512), right (512);
    for (int done = 0; done < 3 * 48000; done += 512)
    {
        for (int i = 0; i < 512; ++i)
        {
            const double t = (done + i) / 48000.0;
            left[static_cast<size_t> (i)] = static_cast<float> (0.3 * std::sin (2.0 * kPi * 440.0 * t));
            right[static_cast<size_t> (i)] = static_cast<float> (0.3 * std::sin (2.0 * kPi * 330.0 * t));
        }
        const juce::ScopedLock lock (engine->getProcessingLock());
        engine->detectPitch (left.data(), right.data(), 512, 1);
    }
    r = read();
    EXPECT_EQ (r.note, "A 4");
    EXPECT_NEAR (r.frequency, 440.0, 0.1);
}

TEST_F (EngineTuner, OutOfRangeKeepsTheLastNoteAndUnlocks)
{
    struct Case
    {
        double hz, lowest, highest; // where the estimate stops following
    };
    // The estimate moves a tenth of the way per crossing and stops at the
    // last value whose next step would leave 35 .. 800 Hz.
    for (const Case c : { Case { 20.0, 35.0, (35.0 - 2.0) / 0.9 }, Case { 1000.0, (800.0 - 100.0) / 0.9, 800.0 } })
    {
        SCOPED_TRACE (c.hz);
        start (44100);
        engine->setTunerOn (true);
        play (440.0, 2.0);
        ASSERT_EQ (read().note, "A 4");
        play (c.hz, 2.0);
        const auto r = read();
        EXPECT_EQ (r.lock, 0.0);
        EXPECT_GE (r.frequency, c.lowest - 0.5);
        EXPECT_LE (r.frequency, c.highest + 0.5);
        qv::tunernotetable table;
        qv::fillTunerNoteTable (table, 440.0);
        EXPECT_EQ (r.note, table[static_cast<size_t> (qv::findTunerNote (table, static_cast<float> (r.frequency)))].name);
        play (c.hz, 2.0);
        expectSame (read(), r);
    }
}

TEST_F (EngineTuner, OffLeavesTheResultsAsTheyWere)
{
    start (48000);
    engine->setTunerOn (true);
    play (440.0, 2.0);
    const auto before = read();
    ASSERT_EQ (before.note, "A 4");

    engine->setTunerOn (false);
    EXPECT_FALSE (engine->isTunerOn());
    const auto off = read();
    EXPECT_EQ (off.frequency, 1.0);
    EXPECT_EQ (off.cents, 0.0);
    EXPECT_EQ (off.note, "...");
    EXPECT_EQ (off.lock, 0.0);
    play (330.0, 2.0);

    engine->setTunerOn (true);
    expectSame (read(), before);

    // Without streaming audio there is no reading, though the lock shows.
    host.streaming = false;
    const auto idle = read();
    EXPECT_EQ (idle.frequency, 1.0);
    EXPECT_EQ (idle.note, "...");
    EXPECT_EQ (idle.lock, before.lock);
    host.streaming = true;

    // The settings reset switches the tuner off.
    engine->presetParameterReset();
    EXPECT_FALSE (engine->isTunerOn());
    EXPECT_EQ (read().note, "...");
}

TEST_F (EngineTuner, PrepareRestartsTheDetectionAt80Hz)
{
    // Before any prepare there are no filters to listen through.
    engine = std::make_unique<jcEngine> (&host);
    engine->setTunerOn (true);
    play (440.0, 1.0);
    EXPECT_EQ (read().frequency, 80.0);

    start (48000);
    engine->setTunerOn (true);
    play (440.0, 2.0);
    ASSERT_EQ (read().note, "A 4");
    ASSERT_TRUE (engine->prepare());
    const auto r = read();
    EXPECT_EQ (r.frequency, 80.0);
    EXPECT_EQ (r.note, "C 0");
    EXPECT_EQ (r.lock, 0.0);
}

TEST_F (EngineTuner, DetectionNeitherAllocatesNorFrees)
{
    start (48000);
    engine->setTunerOn (true);
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "a sanitizer owns the allocator in this build; the release build counts";
    // A live allocator count, or the check below proves nothing.
    long liveAllocations = 0, liveFrees = 0;
    {
        const qvtest::AllocationCount counting;
        void* volatile p = std::malloc (16); // volatile: the pair is not optimised away
        std::free (p);
        liveAllocations = counting.allocations();
        liveFrees = counting.frees();
    }
    ASSERT_EQ (liveAllocations, 1);
    ASSERT_EQ (liveFrees, 1);

    // Long enough for several spectral passes that move the band-pass, and a
    // leap out of range that empties the lock history.
    std::vector<std::vector<float>> blocks;
    for (const double hz : { 440.0, 110.0, 20.0, 1000.0, 330.0 })
        for (int done = 0; done < 48000; done += 512)
        {
            std::vector<float> b (512);
            for (int i = 0; i < 512; ++i)
                b[static_cast<size_t> (i)] = static_cast<float> (0.3 * std::sin (2.0 * kPi * hz * (done + i) / 48000.0));
            blocks.push_back (std::move (b));
        }
    long calls = 0;
    {
        const juce::ScopedLock lock (engine->getProcessingLock());
        const qvtest::AllocationCount counting;
        for (auto& b : blocks)
            engine->detectPitch (b.data(), b.data(), 512, 2);
        calls = counting.allocations() + counting.frees();
    }
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (read().note, "E 4");
}
} // namespace
} // namespace
} // namespace enginetuner_tests
