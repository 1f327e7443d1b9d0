// Spectrum profiles against closed forms: a sine's bin and level through
// both windows, white noise through a one-pole low-pass, the level
// threshold, the smoothing widths, the target-file lookups, resampled copies,
// the decibel arrays for display, the impedance peak, and the audio thread's
// side, which must neither allocate nor wait.

#include "profiling/spectrumprofile.h"

#include "circuits/framework/dbgain.h"
#include "profiling/profilefiles.h"
#include "presets/sharedfolder.h"
#include "tests/support/alloccount.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace spectrumprofile_tests
{
namespace
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

struct sharedfolderscope
{
    explicit sharedfolderscope (const juce::String& path) : saved (sharedFolderPath) { sharedFolderPath = path; }
    ~sharedfolderscope() { sharedFolderPath = saved; }
    juce::String saved;
};

class SpectrumProfile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        temp.writeText ("Q5_vexil.xml",
                        "<vexil>"
                        "<t AnalyzisChunkSize='4096'/>"
                        "<flat AnalyzisChunkSize='4096' m_cWindowingFunction='flat_top'/>"
                        "<Flat AnalyzisChunkSize='4096' m_cWindowingFunction='Flat_Top'/>"
                        "<smooth AnalyzisChunkSize='4096' m_fSmoothing5Hz='2' m_fSmoothing100Hz='4'"
                        " m_fSmoothing5kHz='8'/>"
                        "<half AnalyzisChunkSize='4096' m_fSmoothing5Hz='2' m_fSmoothing100Hz='4'"
                        " m_fSmoothing5kHz='0'/>"
                        "<wide SmoothingParameter='20' SmoothingDcHz='30'/>"
                        "<jump SmoothingParameter='2' SmoothingParameterUpper='200' LowerSmoothingHz='2000'"
                        " upperSmoothingHz='2000'/>"
                        "</vexil>");
    }

    static void feed (spectrumprofile& p, int count, const std::function<float (int)>& signal)
    {
        for (int i = 0; i < count; ++i)
            p.addSample (signal (i));
    }

    static int peakBin (const jbuffer<double>& r)
    {
        int best = 0;
        for (int k = 1; k < r.getSize(); ++k)
            if (r[k] > r[best])
                best = k;
        return best;
    }

    juce::File writeWav (const juce::String& relative, double rate, double hz, double seconds)
    {
        juce::MemoryBlock bytes;
        const int frames = int (rate * seconds);
        juce::AudioBuffer<float> buffer (1, frames);
        for (int i = 0; i < frames; ++i)
            buffer.setSample (0, i, float (0.5 * std::sin (2.0 * kPi * hz * i / rate)));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate, 1, 24, {}, 0));
        EXPECT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        writer.reset();
        return temp.write (relative, bytes);
    }

    juce::File writeProfile (const juce::String& relative, double rate, std::initializer_list<double> values)
    {
        jbuffer<double> r (int (values.size()));
        int i = 0;
        for (double v : values)
            r[i++] = v;
        juce::MemoryOutputStream out;
        EXPECT_TRUE (writeProfileData (out, rate, r));
        return temp.write (relative, out.getMemoryBlock());
    }

    qvtest::TempFolder temp;
    sharedfolderscope shared { temp.folder().getFullPathName() };
    qvtest::AlertRecorder alerts;
};

std::unique_ptr<spectrumprofile> rampProfile (double rate, int count)
{
    jbuffer<double> r (count);
    for (int k = 0; k < count; ++k)
        r[k] = k;
    return spectrumprofile::fromResponse (rate, r);
}
} // namespace

TEST_F (SpectrumProfile, SineLandsInItsBinAtTheWindowsGain)
{
    const double rate = 48000.0, a = 0.5;
    const int n = 4096;
    struct Case
    {
        const char* settings;
        double bin;     // the sine's frequency in bins
        double level;   // expected peak over a * N
        const char* window;
    };
    // Hann: coherent gain 1/2 and, half a bin off, sinc(1/2) / (1 - 1/4);
    // the flat top keeps its level (its a0 is 1) wherever the sine falls.
    const Case cases[] = {
        { "t", 100.0, 0.25, "Hann" },
        { "t", 100.5, 0.25 * (2.0 / kPi) / 0.75, "Hann" },
        { "flat", 100.0, 0.5, "flat_top" },
        { "flat", 100.5, 0.5, "flat_top" },
        { "Flat", 100.0, 0.25, "Hann" }, // the name is compared exactly
    };
    for (const auto& c : cases)
    {
        auto p = spectrumprofile::forAnalysis (c.settings, rate, 4 * n / rate, -200.0);
        ASSERT_EQ (p->getChunkSize(), n);
        EXPECT_EQ (p->getSettings().m_cWindowingFunction, c.window) << c.settings;
        const double w = 2.0 * kPi * c.bin / n;
        feed (*p, 4 * n, [&] (int i) { return float (a * std::sin (w * i)); });
        EXPECT_EQ (p->getKeptChunkCount(), 4);
        p->finishAnalysis (nullptr, 1.0, true);
        ASSERT_TRUE (p->isFinished());
        const auto& r = p->getResponse();
        ASSERT_EQ (r.getSize(), n / 2);
        const int peak = peakBin (r);
        EXPECT_NEAR (peak, c.bin, 0.5) << c.settings << " " << c.bin;
        EXPECT_NEAR (r[peak] / (a * n), c.level, 0.005 * c.level) << c.settings << " " << c.bin;
        if (c.bin == 100.0 && juce::String (c.window) == "Hann")
        {
            EXPECT_NEAR (r[99] / r[100], 0.5, 1e-3);
            EXPECT_LT (r[103] / r[100], 1e-4);
        }
    }
    EXPECT_TRUE (alerts.texts().empty());
}

TEST_F (SpectrumProfile, FilteredNoiseFollowsTheFiltersMagnitude)
{
    const double rate = 44100.0, a = 0.9;
    const int n = 4096, chunks = 48;
    auto flat = spectrumprofile::forAnalysis ("t", rate, chunks * n / rate, -200.0);
    auto shaped = spectrumprofile::forAnalysis ("t", rate, chunks * n / rate, -200.0);
    juce::Random random (1234);
    double y = 0.0;
    for (int i = 0; i < chunks * n; ++i)
    {
        const double x = random.nextDouble() - 0.5;
        y = (1.0 - a) * x + a * y;
        flat->addSample (float (x));
        shaped->addSample (float (y));
    }
    flat->finishAnalysis (nullptr, 1.0, true);
    shaped->finishAnalysis (nullptr, 1.0, true);
    ASSERT_TRUE (flat->isFinished() && shaped->isFinished());

    double worst = 0.0;
    for (int k = 8; k < n / 2 - 8; ++k)
    {
        const double omega = 2.0 * kPi * k / n;
        const double h = (1.0 - a) / std::sqrt (1.0 - 2.0 * a * std::cos (omega) + a * a);
        const double ratio = shaped->getResponse()[k] / flat->getResponse()[k];
        worst = std::max (worst, std::abs (ratio / h - 1.0));
    }
    EXPECT_LT (worst, 0.01);
}

TEST_F (SpectrumProfile, FinalSmoothingCalmsTheSpectrumAndNeedsAllThreeWidths)
{
    const double rate = 44100.0;
    const int n = 4096;
    std::unique_ptr<spectrumprofile> p[3];
    const char* names[] = { "t", "smooth", "half" };
    for (int i = 0; i < 3; ++i)
        p[i] = spectrumprofile::forAnalysis (names[i], rate, 8 * n / rate, -200.0);
    juce::Random random (99);
    for (int i = 0; i < 8 * n; ++i)
    {
        const float x = float (random.nextDouble() - 0.5);
        for (auto& profile : p)
            profile->addSample (x);
    }
    for (auto& profile : p)
        profile->finishAnalysis (nullptr, 1.0, true);

    // Bin-to-bin jitter of the dB curve over the upper half.
    auto jitter = [&] (const jbuffer<double>& r) {
        double sum = 0.0;
        for (int k = n / 4; k < n / 2 - 1; ++k)
            sum += std::abs (qv::gainToDb (r[k + 1]) - qv::gainToDb (r[k]));
        return sum / (n / 4);
    };
    EXPECT_LT (jitter (p[1]->getResponse()), 0.25 * jitter (p[0]->getResponse()));
    for (int k = 0; k < n / 2; ++k)
        ASSERT_EQ (p[2]->getResponse()[k], p[0]->getResponse()[k]) << "a zero width turns it off, bin " << k;

    // Silence kept as chunks smooths to silence, never to NaN or infinity.
    auto silent = spectrumprofile::forAnalysis ("smooth", rate, 2 * n / rate, -200.0);
    EXPECT_EQ (silent->getThreshold(), 0.0);
    feed (*silent, 2 * n, [] (int) { return 0.0f; });
    ASSERT_EQ (silent->getKeptChunkCount(), 2);
    silent->finishAnalysis (nullptr, 1.0, true);
    ASSERT_TRUE (silent->isFinished());
    for (int k = 0; k < n / 2; ++k)
        ASSERT_EQ (silent->getResponse()[k], 0.0) << k;
}

TEST_F (SpectrumProfile, ThresholdKeepsLoudChunksAndFlagsQuietOnes)
{
    auto p = spectrumprofile::forAnalysis ("t", 48000.0, 1.0, -36.0);
    EXPECT_NEAR (p->getThreshold(), spectrumprofile::defaultThreshold, 1e-17);
    const int n = p->getChunkSize();

    feed (*p, n, [] (int i) { return i % 2 == 0 ? 0.0157f : -0.0157f; });
    EXPECT_EQ (p->getKeptChunkCount(), 1);
    EXPECT_FALSE (p->isQuiet());
    EXPECT_NEAR (p->getLevelSum(), 0.0157, 1e-9);

    feed (*p, n, [] (int) { return 0.0156f; });
    EXPECT_EQ (p->getKeptChunkCount(), 1);
    EXPECT_TRUE (p->isQuiet());

    feed (*p, n / 2, [] (int) { return 0.5f; });
    EXPECT_EQ (p->getPosition(), n / 2);
    EXPECT_TRUE (p->isQuiet()) << "nothing decided before the chunk is complete";
    feed (*p, n / 2, [] (int) { return 0.5f; });
    EXPECT_EQ (p->getKeptChunkCount(), 2);
    EXPECT_FALSE (p->isQuiet());
    EXPECT_NEAR (p->getLevelSum(), 0.0157 + 0.5, 1e-9);
    EXPECT_EQ (p->getChunkCount(), 2);

    // Clearing drops the chunks and the counters, not the chunk in progress.
    feed (*p, 10, [] (int) { return 0.5f; });
    p->clear();
    EXPECT_EQ (p->getKeptChunkCount(), 0);
    EXPECT_EQ (p->getLevelSum(), 0.0);
    EXPECT_FALSE (p->isQuiet());
    EXPECT_EQ (p->getPosition(), 10);

    // A non-finite sample counts as silence rather than poisoning the chunk.
    p->clear();
    feed (*p, n - 10, [] (int i) { return i == 3 ? std::nanf ("") : 0.5f; });
    EXPECT_EQ (p->getKeptChunkCount(), 1);
    EXPECT_NEAR (p->getLevelSum(), 0.5 * (n - 1) / n, 1e-9);
    p->finishAnalysis (nullptr, 1.0, true);
    for (int k = 0; k < n / 2; ++k)
        ASSERT_TRUE (std::isfinite (p->getResponse()[k])) << k;
}

TEST_F (SpectrumProfile, NothingCollectedFinishesUnfinishedWithTheFill)
{
    auto p = spectrumprofile::forAnalysis ("t", 48000.0, 0.5, -36.0);
    feed (*p, 6 * p->getChunkSize(), [] (int) { return 0.0f; });
    EXPECT_EQ (p->getKeptChunkCount(), 0);
    EXPECT_TRUE (p->isQuiet());
    for (double fill : { 0.0, 1.0 })
    {
        p->finishAnalysis (nullptr, fill, true);
        EXPECT_FALSE (p->isFinished());
        ASSERT_EQ (p->getResponse().getSize(), 2048);
        for (int k = 0; k < 2048; ++k)
            ASSERT_EQ (p->getResponse()[k], fill) << k;
    }
    p->processChunks();
    for (int k = 0; k < 2048; ++k)
        ASSERT_EQ (p->getResponse()[k], 1.0) << "no chunk averages to 1, bin " << k;

    spectrumprofile target ("t", 48000.0, {});
    EXPECT_EQ (target.getThreshold(), spectrumprofile::defaultThreshold);
    target.finishAnalysis (nullptr, 1.0, true);
    EXPECT_FALSE (target.isFinished());
    EXPECT_EQ (target.getResponse()[7], 1.0);
    EXPECT_TRUE (alerts.texts().empty());
}

// Decibels for display: the program's scale with a floor at -192 dB, filled
// only for a finished profile and only when the caller's version is old.
TEST_F (SpectrumProfile, DecibelArraysFollowTheScaleAndTheVersion)
{
    jbuffer<double> values (6);
    const double floorValue = 2.3272909988047985e-10;
    const double given[6] = { 0.0, 1e-10, floorValue, 1.0, std::exp (1.0), std::nan ("") };
    values.copyFrom (given, 6);
    auto p = spectrumprofile::fromResponse (44100.0, values);

    int version = nextGlobalSerial();
    juce::MemoryBlock db;
    EXPECT_EQ (p->getSpectrumDb (db, version), 44100.0);
    EXPECT_EQ (version, p->getVersion());
    ASSERT_EQ (db.getSize(), 6 * sizeof (float));
    const auto* d = static_cast<const float*> (db.getData());
    EXPECT_EQ (d[0], -192.0f);
    EXPECT_EQ (d[1], -192.0f);
    EXPECT_FLOAT_EQ (d[2], float (8.656 * std::log (floorValue)));
    EXPECT_NEAR (d[2], -192.0f, 1e-4f);
    EXPECT_EQ (d[3], 0.0f);
    EXPECT_FLOAT_EQ (d[4], 8.656f);
    EXPECT_EQ (d[5], -192.0f) << "what is not a number shows at the floor";

    // Asked again with the current version: the block is not touched.
    juce::MemoryBlock untouched ("x", 1);
    EXPECT_EQ (p->getSpectrumDb (untouched, version), 44100.0);
    EXPECT_EQ (untouched.getSize(), 1u);

    // An unfinished profile answers 0 and touches neither; finishing it
    // gives it a new version.
    auto live = spectrumprofile::forAnalysis ("t", 48000.0, 1.0, -36.0);
    int liveVersion = version;
    EXPECT_EQ (live->getSpectrumDb (untouched, liveVersion), 0.0);
    EXPECT_EQ (liveVersion, version);
    EXPECT_EQ (untouched.getSize(), 1u);
    feed (*live, live->getChunkSize(), [] (int i) { return float (0.3 * std::sin (0.1 * i)); });
    const int unfinished = live->getVersion();
    live->finishAnalysis (nullptr, 1.0, false);
    ASSERT_TRUE (live->isFinished());
    EXPECT_NE (live->getVersion(), unfinished);
    EXPECT_EQ (live->getSpectrumDb (db, liveVersion), 48000.0);
    EXPECT_EQ (db.getSize(), size_t (live->getChunkSize() / 2) * sizeof (float));
}

// The impedance peak: the bin where the response rises most above the
// reference, its height over the band's edges, and whether it is a true
// local peak; bands reaching the top of the spectrum read nothing past it.
TEST_F (SpectrumProfile, ImpedancePeakAgainstAReference)
{
    // 128-point chunks at 12800 Hz: 100 Hz per bin, 64 bins.
    constexpr int bins = 64;
    const double rate = 12800.0;
    auto make = [&] (const std::function<double (int)>& shape) {
        jbuffer<double> r (bins);
        for (int k = 0; k < bins; ++k)
            r[k] = shape (k);
        return spectrumprofile::fromResponse (rate, r);
    };
    auto floorProfile = make ([] (int) { return 0.5; });

    // A resonance at bin 9 over a small slope, the edges of 300 .. 2000 Hz
    // lying 0.1 and 0.05 above the reference.
    auto resonant = make ([] (int k) {
        return 0.5 + 0.001 * k + (k == 9 ? 0.8 : k == 8 || k == 10 ? 0.4 : 0.0) + (k == 3 ? 0.097 : 0.0);
    });
    double hz = 0.0, db = 0.0;
    EXPECT_TRUE (resonant->findImpedancePeak (300.0, 2000.0, floorProfile.get(), hz, db));
    EXPECT_DOUBLE_EQ (hz, 900.0);
    const double best = 0.001 * 9 + 0.8, edge = std::max (0.001 * 3 + 0.097, 0.001 * 20);
    EXPECT_NEAR (db, 8.656 * std::log (best / edge), 1e-9);

    // No excess at either edge: the fixed 8.656 ln 16.
    auto bump = make ([] (int k) { return k == 9 ? 0.9 : 0.5; });
    EXPECT_TRUE (bump->findImpedancePeak (300.0, 2000.0, floorProfile.get(), hz, db));
    EXPECT_NEAR (db, 8.656 * std::log (16.0), 1e-12);

    // A response rising through the band has no true peak, but reports its
    // largest excess; ties keep the lower bin.
    auto rising = make ([] (int k) { return 0.5 + 0.01 * k; });
    EXPECT_FALSE (rising->findImpedancePeak (300.0, 2000.0, floorProfile.get(), hz, db));
    EXPECT_DOUBLE_EQ (hz, 1900.0) << "the band's last bin is not searched";
    auto plateau = make ([] (int k) { return k >= 5 && k <= 7 ? 0.7 : 0.5; });
    EXPECT_FALSE (plateau->findImpedancePeak (300.0, 2000.0, floorProfile.get(), hz, db));
    EXPECT_DOUBLE_EQ (hz, 500.0);

    // Up to the Nyquist frequency and beyond: the band stops at the last bin
    // both responses hold.
    for (double high : { 6400.0, 9000.0, 1e9 })
    {
        SCOPED_TRACE (high);
        EXPECT_FALSE (rising->findImpedancePeak (3000.0, high, floorProfile.get(), hz, db));
        EXPECT_DOUBLE_EQ (hz, 6200.0);
        EXPECT_TRUE (std::isfinite (db));
    }
    // A shorter reference bounds the band too.
    jbuffer<double> shortValues (40);
    shortValues.fill (0.5);
    auto shortReference = spectrumprofile::fromResponse (rate, shortValues);
    EXPECT_FALSE (rising->findImpedancePeak (3000.0, 6400.0, shortReference.get(), hz, db));
    EXPECT_LE (hz, 3900.0);

    // Either profile unfinished: the middle of the band, 0 dB.
    auto live = spectrumprofile::forAnalysis ("t", rate, 1.0, -36.0);
    EXPECT_TRUE (resonant->findImpedancePeak (35.0, 200.0, live.get(), hz, db));
    EXPECT_DOUBLE_EQ (hz, 117.5);
    EXPECT_EQ (db, 0.0);
    EXPECT_TRUE (live->findImpedancePeak (35.0, 145.0, floorProfile.get(), hz, db));
    EXPECT_DOUBLE_EQ (hz, 90.0);
    EXPECT_TRUE (resonant->findImpedancePeak (35.0, 200.0, nullptr, hz, db));
}

TEST_F (SpectrumProfile, AudioThreadNeitherAllocatesNorWaits)
{
    // A sanitizer build does not count; the rest still runs there.
    const bool counting = qvtest::AllocationCount::counting();
    const double rate = 48000.0, seconds = 1.0;
    auto p = spectrumprofile::forAnalysis ("t", rate, seconds, -36.0);
    const int n = p->getChunkSize();
    EXPECT_EQ (p->getChunkCapacity(), int (seconds * rate / n) + 1);
    const int total = 3 * int (seconds * rate); // well past a full pool
    long allocations = -1, frees = -1;
    {
        qvtest::AllocationCount count;
        for (int i = 0; i < total; ++i)
            p->addSample ((i / n) % 4 == 1 ? 0.0f : float (0.3 * std::sin (0.05 * i)));
        allocations = qvtest::AllocationCount::allocations();
        frees = qvtest::AllocationCount::frees();
    }
    if (counting)
    {
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (frees, 0);
    }
    // Full: the progress the matcher computes from these counters is past 1.
    EXPECT_EQ (p->getKeptChunkCount(), p->getChunkCapacity());
    const double progress = double (p->getKeptChunkCount() * n + p->getPosition())
                            / double (int (seconds * rate / n * n));
    EXPECT_GE (progress, 1.0);

    // A chunk completed while someone holds the profile lock is dropped.
    p->clear();
    feed (*p, n - 1 - p->getPosition(), [] (int) { return 0.5f; });
    std::atomic<bool> held { false }, release { false };
    std::thread holder ([&] {
        const juce::ScopedLock guard (p->getLock());
        held = true;
        while (! release)
            std::this_thread::yield();
    });
    while (! held)
        std::this_thread::yield();
    {
        qvtest::AllocationCount count;
        p->addSample (0.5f);
        allocations = qvtest::AllocationCount::allocations();
    }
    if (counting)
    {
        EXPECT_EQ (allocations, 0);
    }
    release = true;
    holder.join();
    EXPECT_EQ (p->getKeptChunkCount(), 0);
    EXPECT_EQ (p->getPosition(), 0);
    feed (*p, n, [] (int) { return 0.5f; });
    EXPECT_EQ (p->getKeptChunkCount(), 1);
}

TEST_F (SpectrumProfile, SmoothingWidthsFollowTheDcPartAndTheCorners)
{
    // Which bins reach bin k, seen through a unit spike at each candidate.
    auto reach = [] (spectrumprofile& p, int k, float scale, int from, int to) {
        std::vector<int> seen;
        const int half = p.getChunkSize() / 2;
        for (int j = from; j <= to; ++j)
        {
            jbuffer<double> s (half);
            s[j] = 1.0;
            p.smoothSpectrum (s, scale);
            if (s[k] > 0.0)
                seen.push_back (j);
        }
        return seen;
    };
    auto range = [] (int a, int b) {
        std::vector<int> v;
        for (int i = a; i <= b; ++i)
            v.push_back (i);
        return v;
    };

    // 30 Hz at 44100 Hz over 16384 points is 11 bins; at bin 20 the divisor
    // 20 adds one, so 12 taps around it (the first carries no weight).
    spectrumprofile wide ("wide", 44100.0, {});
    ASSERT_EQ (wide.getChunkSize(), 16384);
    EXPECT_EQ (reach (wide, 20, 1.0f, 5, 35), range (15, 26));
    EXPECT_EQ (reach (wide, 20, 0.01f, 15, 25), range (20, 21)) << "never below 2 bins";

    // Equal corners: the lower divisor up to the corner bin, the upper past it.
    spectrumprofile jump ("jump", 44100.0, {});
    EXPECT_EQ (reach (jump, 743, 1.0f, 553, 553), std::vector<int> { 553 });
    EXPECT_EQ (reach (jump, 743, 1.0f, 552, 552), std::vector<int> {});
    EXPECT_EQ (reach (jump, 744, 1.0f, 730, 760), range (738, 751));

    // A flat spectrum stays flat.
    jbuffer<double> flat (8192);
    flat.fill (3.0);
    wide.smoothSpectrum (flat, 1.0f);
    for (int k = 0; k < 8192; ++k)
        ASSERT_NEAR (flat[k], 3.0, 1e-12) << k;
}

TEST_F (SpectrumProfile, TargetsAreLookedUpAsProfilesFirstThenAsAudio)
{
    writeProfile ("cab.vexilprofile", 48000.0, { 1.0, 2.0, 3.0, 4.0 });
    writeWav ("cab.wav", 44100.0, 1000.0, 1.0);
    writeProfile ("dir/amp.vexilprofile", 96000.0, { 5.0, 6.0 });
    const auto ampWav = writeWav ("dir/amp.wav", 44100.0, 1000.0, 1.0);
    const auto toneWav = writeWav ("dir/tone.wav", 44100.0, 3000.0, 1.0);
    writeWav ("shared tone.wav", 44100.0, 2000.0, 1.0);

    {
        spectrumprofile p ("t", 44100.0, "cab.wav");
        p.finishAnalysis (nullptr, 1.0, true);
        ASSERT_TRUE (p.isFinished());
        EXPECT_EQ (p.getSampleRate(), 48000.0);
        EXPECT_EQ (p.getChunkSize(), 8);
        ASSERT_EQ (p.getResponse().getSize(), 4);
        EXPECT_EQ (p.getResponse()[3], 4.0);
        EXPECT_EQ (p.getTargetPath(), "cab.wav");
    }
    {
        spectrumprofile p ("t", 44100.0, ampWav.getFullPathName());
        p.finishAnalysis (nullptr, 1.0, true);
        ASSERT_TRUE (p.isFinished());
        EXPECT_EQ (p.getSampleRate(), 96000.0);
        EXPECT_EQ (p.getChunkSize(), 4);
    }
    struct AudioCase
    {
        juce::String path;
        double hz;
    };
    for (const auto& c : { AudioCase { toneWav.getFullPathName(), 3000.0 }, AudioCase { "shared tone.wav", 2000.0 } })
    {
        spectrumprofile p ("t", 48000.0, c.path);
        p.finishAnalysis (nullptr, 1.0, true);
        ASSERT_TRUE (p.isFinished()) << c.path;
        EXPECT_EQ (p.getSampleRate(), 48000.0);
        EXPECT_EQ (p.getChunkSize(), 4096);
        EXPECT_EQ (p.getKeptChunkCount(), 48000 / 4096);
        EXPECT_NEAR (peakBin (p.getResponse()), c.hz * 4096 / 48000.0, 1.0) << c.path;
        EXPECT_EQ (p.getTargetPath(), c.path);
    }
    EXPECT_TRUE (alerts.texts().empty());
}

TEST_F (SpectrumProfile, FailedTargetsReportOnceAndFallBackToTheFill)
{
    temp.write ("bad.vexilprofile", juce::MemoryBlock ("not a profile at all", 20));
    writeWav ("bad.wav", 44100.0, 1000.0, 0.5);

    spectrumprofile corrupt ("t", 44100.0, "bad.wav");
    corrupt.finishAnalysis (nullptr, 1.0, true);
    EXPECT_FALSE (corrupt.isFinished());
    EXPECT_EQ (corrupt.getTargetPath(), "");
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_EQ (alerts.texts()[0], "Error while loading target profile. File may be corrupt.");
    for (int k = 0; k < corrupt.getResponse().getSize(); ++k)
        ASSERT_EQ (corrupt.getResponse()[k], 1.0);
    corrupt.finishAnalysis (nullptr, 0.0, true);
    EXPECT_EQ (alerts.texts().size(), 1u) << "the emptied path leaves only the fill";
    EXPECT_EQ (corrupt.getResponse()[5], 0.0);

    const juce::String missing = temp.file ("nowhere/x.wav").getFullPathName();
    for (bool report : { false, true })
    {
        alerts.clear();
        spectrumprofile p ("t", 44100.0, missing);
        p.finishAnalysis (nullptr, 0.0, report);
        EXPECT_FALSE (p.isFinished());
        EXPECT_EQ (p.getTargetPath(), "");
        EXPECT_EQ (p.getResponse()[0], 0.0);
        if (report)
        {
            ASSERT_EQ (alerts.texts().size(), 1u);
            EXPECT_EQ (alerts.texts()[0], "Could not load file " + missing + "\n\nPlease check file permissions or path.");
        }
        else
        {
            EXPECT_TRUE (alerts.texts().empty());
        }
    }
}

TEST_F (SpectrumProfile, ResampledCopiesMoveBinsAndPadWithTheTopTenth)
{
    auto ramp = rampProfile (44100.0, 1024);
    ASSERT_TRUE (ramp->isFinished());
    EXPECT_EQ (ramp->getChunkSize(), 2048);
    ramp->finishAnalysis (nullptr, 0.0, true);
    EXPECT_EQ (ramp->getResponse()[10], 10.0) << "a finished profile stays as it is";

    // Same rate, twice the size: the bins are twice as dense, so each
    // frequency keeps its value and the ramp climbs half as fast per bin
    // (a profile measured above 97 kHz has a doubled chunk size and must
    // still line up with one measured at 48 kHz).
    auto bigger = ramp->resampledCopy (44100.0, 4096);
    ASSERT_EQ (bigger->getResponse().getSize(), 2048);
    for (int k = 4; k < 2040; ++k)
        ASSERT_NEAR (bigger->getResponse()[k], 0.5 * k, 1e-6) << k;

    // Twice the rate: bin k now stands for twice the frequency, so a ramp
    // climbs twice as fast over half the bins, and the rest is padded.
    auto faster = ramp->resampledCopy (88200.0, 2048);
    ASSERT_TRUE (faster->isFinished());
    EXPECT_EQ (faster->getSampleRate(), 88200.0);
    EXPECT_EQ (faster->getChunkSize(), 2048);
    const auto& f = faster->getResponse();
    for (int k = 0; k < 500; ++k)
        ASSERT_NEAR (f[k], 2.0 * k, 1e-6) << k;
    double top = 0.0;
    for (int k = 460; k < 512; ++k)
        top += f[k];
    top /= 52.0;
    for (int k = 512; k < 1024; ++k)
        ASSERT_DOUBLE_EQ (f[k], top) << k;
    EXPECT_NEAR (top, 2.0 * (460 + 511) / 2.0, 2.0);

    // Half the rate: the first half of the stretched values (past the first
    // few, which the interpolation reads from before bin 0).
    auto slower = ramp->resampledCopy (22050.0, 2048);
    const auto& s = slower->getResponse();
    ASSERT_EQ (s.getSize(), 1024);
    for (int k = 4; k < 1024; ++k)
        ASSERT_NEAR (s[k], 0.5 * k, 1e-6) << k;

    // A rate far below stays small and finite: bin k of the copy sits at
    // k / 64 Hz, all of it below the ramp's second bin (0.03 at most).
    auto tiny = ramp->resampledCopy (1.0, 64);
    ASSERT_EQ (tiny->getResponse().getSize(), 32);
    for (int k = 0; k < 32; ++k)
        ASSERT_TRUE (std::isfinite (tiny->getResponse()[k]) && std::abs (tiny->getResponse()[k]) < 0.03) << k;

    EXPECT_TRUE (ramp->resampledCopy (44100.0, 1) == nullptr);

    // The target path travels with the copy.
    spectrumprofile target ("t", 44100.0, "/somewhere/cab.wav");
    auto copy = target.resampledCopy (48000.0, 8192);
    EXPECT_EQ (copy->getTargetPath(), "/somewhere/cab.wav");
    EXPECT_TRUE (copy->isFinished());
}

TEST_F (SpectrumProfile, EveryAnalysisSetupWithoutSettingsWarnsOnce)
{
    temp.file ("Q5_vexil.xml").deleteFile();
    spectrumprofile target ("input_options", 96000.0, {});
    EXPECT_EQ (alerts.texts().size(), 1u);
    EXPECT_EQ (target.getChunkSize(), 16384);
    EXPECT_EQ (target.getSettings().m_cWindowingFunction, "Hann");
    auto live = spectrumprofile::forAnalysis ("input_options", 48000.0, 10.0, -36.0);
    EXPECT_EQ (alerts.texts().size(), 2u);
    auto ready = rampProfile (48000.0, 8);
    auto copy = ready->resampledCopy (96000.0, 16);
    EXPECT_EQ (alerts.texts().size(), 2u) << "finished profiles read no settings";
}
} // namespace
} // namespace spectrumprofile_tests
