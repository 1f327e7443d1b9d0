#include "enginefakes.h"
#include "tonegraft/engine/capture/stimcaplists.h"
#include "tonegraft/engine/fitting/searchsetup.h"
#include "tonegraft/engine/fitting/tgprofiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace fitting_profiler_tests
{
namespace
{
using namespace kvtTG;

constexpr float rate = 44100.0f;
constexpr std::uint32_t windowLength = 4096;
constexpr double twoPi = 6.283185307179586;

// What a Wiener-Hammerstein device is made of: a pre filter, the tanh curve
// with its drive and bias, and a post filter (a speaker-like low pass).
struct DeviceSettings
{
    float drive = 6.0f;
    float bias = -0.05f;
    float preGainDb = 0.0f;
    bool distorts = true;
};

std::vector<ResponsePoint<float>> responseOf (float (*dbAt) (float))
{
    std::vector<ResponsePoint<float>> points;
    for (int i = 0; i < 64; ++i)
    {
        const float f = 20.0f * std::pow (1000.0f, float (i) / 63.0f);
        const float db = dbAt (f);
        const float g = std::pow (10.0f, db / 20.0f);
        points.push_back ({ f, db, g, db, g, 0.0f });
    }
    return points;
}

float preShape (float f)
{
    // A coupling high pass and a gentle mid lift.
    return -10.0f * std::log10 (1.0f + std::pow (80.0f / f, 2.0f)) + 3.0f * std::exp (-std::pow (std::log2 (f / 900.0f), 2.0f));
}

float postShape (float f)
{
    return -10.0f * std::log10 (1.0f + std::pow (f / 4000.0f, 4.0f)) - 10.0f * std::log10 (1.0f + std::pow (70.0f / f, 2.0f));
}

void configureDevice (WHModelA<float>& m, const DeviceSettings& s)
{
    m.prepare (rate, true);
    m.enableOverride = true;
    // Designed with its points held down to DC, so the device's own bass is
    // what its points say, without the ringing of a silent DC.
    m.modelRevision = TGProfiler_mkI::revision;
    auto& p = m.params;
    p.preDistPoints = responseOf (preShape);
    p.postDistPoints = responseOf (postShape);
    p.postDistMinusCabPoints = p.postDistPoints;
    p.preDistDesignSource = p.postDistDesignSource = 1;
    p.preDistFIRDirty = p.postDistFIRDirty = true;
    p.preGainDb = s.preGainDb;
    p.distortionEnabled = s.distorts;
    p.distortionSettings.drive = s.drive;
    p.distortionSettings.hardClipMix = 0.0f;
    p.distortionSettings.antiAliased = true;
    p.oversamplingEnabled = false;
    p.toneStackEnabled = false;
    p.cabFlag = false;
    p.levels[5] = 1.0f;
    p.biasSettings.biasDepth = 5.0f;
    p.biasSettings.biasTable.assign (101, s.bias);
    m.setup (false);
}

// One tone through a model: settled first, then a window analysed.
StimCapSpectrum toneThrough (WHModelA<float>& m, std::uint32_t bin, float amplitude)
{
    m.reset();
    StimCapAnalyser a;
    a.sampleRate = rate;
    a.initialise (windowLength, 7);
    for (std::uint32_t i = 0; i < 3 * windowLength; ++i)
    {
        const float y = m.processSample (float (amplitude * std::sin (twoPi * double (bin) * double (i) / windowLength)));
        if (i >= 2 * windowLength)
            a.push (y);
    }
    a.analyse();
    a.harmonics (bin);
    return a.spectrum;
}

StimCapTestResult frequencyResponse (WHModelA<float>& m, std::uint32_t id)
{
    StimCapTestResult r;
    r.test.id = id;
    r.valid = id;
    const float amplitude = TGProfiler_mkI::stageAmplitude (id);
    for (int i = 0; i < 40; ++i)
    {
        const float f = 25.0f * std::pow (800.0f, float (i) / 39.0f);
        float centre = 0;
        const auto bin = nearestBin (f, windowLength, rate, &centre);
        const auto s = toneThrough (m, bin, amplitude);
        const float mag = s.magnitude[bin];
        const float db = 20.0f * std::log10 (std::max (mag, 1e-30f));
        r.frequencyResponse.fundamentals.push_back ({ centre, db, mag, 0.0f, 0.0f, 0.0f });
    }
    return r;
}

StimCapTestResult transfer (WHModelA<float>& m, std::uint32_t id, const std::vector<float>& levels)
{
    StimCapTestResult r;
    r.test.id = id;
    r.valid = id;
    float centre = 0;
    const auto bin = nearestBin (1000.0f, windowLength, rate, &centre);
    for (float level : levels)
    {
        StimCapStep step;
        step.level = level;
        step.amplitude = std::pow (10.0f, level / 20.0f);
        step.frequency = 1000.0f;
        step.snappedFrequency = centre;
        step.bin = bin;
        step.testId = id;
        r.steps.steps.push_back (step);
        r.steps.spectra.push_back (toneThrough (m, bin, step.amplitude));
    }
    return r;
}

// A band of noise at a level, as a waveform test plays it; `response` is
// the output, `reference` the stimulus. The first `skip` values of the
// stimulus play while the capture waits for the device's latency and lets
// it settle, unrecorded.
StimCapTestResult wave (WHModelA<float>& m, std::uint32_t id, float levelDb, std::size_t length, std::uint32_t seed,
                        std::size_t skip = 0)
{
    StimCapTestResult r;
    r.test.id = id;
    r.test.type = testWaveUpper;
    r.test.levelDb = levelDb;
    r.test.upperFrequency = 8000.0f;
    r.valid = id;
    std::mt19937 gen (seed);
    std::normal_distribution<float> noise (0.0f, std::pow (10.0f, levelDb / 20.0f));
    m.reset();
    for (std::size_t i = 0; i < 4096; ++i)
        m.processSample (0.0f);
    for (std::size_t i = 0; i < skip; ++i)
        m.processSample (noise (gen));
    r.wave.reference.resize (length);
    r.wave.response.resize (length);
    double power = 0;
    for (std::size_t i = 0; i < length; ++i)
    {
        r.wave.reference[i] = noise (gen);
        r.wave.response[i] = m.processSample (r.wave.reference[i]);
        power += double (r.wave.response[i]) * r.wave.response[i];
    }
    r.wave.statistics.rms = float (std::sqrt (power / double (length)));
    return r;
}

// The engine as the profiler sees it: the device's captures taken up front,
// and the model tests played through the audition model on request.
struct Harness
{
    explicit Harness (const DeviceSettings& s)
    {
        configureDevice (device, s);
        audition.prepare (rate, true);
        audition.enableOverride = true;
        // As the engine marks its model when a fit starts.
        audition.modelRevision = TGProfiler_mkI::revision;
        results[21] = frequencyResponse (device, 21);
        results[36] = frequencyResponse (device, 36);
        results[9] = transfer (device, 9, transferLevels());
        results[130] = wave (device, 130, -20.0f, 4 * 16384, 7, preRoll);
        results[59] = wave (device, 59, -30.0f, 16384, 11);
    }

    // The device's synchronised capture records its stimulus only after a
    // latency wait (here 1024 samples) and 0.2 s of settling.
    static constexpr std::size_t preRoll = 1024 + 8820;

    static std::vector<float> transferLevels()
    {
        // Two quiet steps and the 20 that the level measurement uses.
        std::vector<float> levels { -60.0f, -50.0f };
        for (float l = -40.0f; l <= -2.0f; l += 2.0f)
            levels.push_back (l);
        return levels;
    }

    bool runModelTest (std::uint32_t id)
    {
        ++modelTests[id];
        switch (id)
        {
            case 7: results[7] = transfer (audition, 7, { 0.0f }); return true;
            case 10: results[10] = transfer (audition, 10, { -20.0f, 0.0f }); return true;
            case 39:
                results[39] = wave (audition, 39, -30.0f, 16384, 11);
                if (silentModelLevel)
                    results[39].wave.statistics.rms = 0.0f;
                return true;
            case 133:
                if (queued.count (133) == 0)
                    return false;
                // Offline the model hears the stimulus from its first
                // sample on.
                results[133] = wave (audition, 133, -20.0f, 4 * 16384 + preRoll, 7);
                return true;
            default: return false;
        }
    }

    void bind (TGProfiler_mkI& p)
    {
        p.setGetTestResult ([this] (std::uint32_t id) { return results.count (id) ? results[id] : StimCapTestResult {}; });
        p.setRunModelTest ([this] (std::uint32_t id) { return runModelTest (id); });
        p.setRefreshAuditionModel ([this] (bool) { audition.setup (false); });
        p.setGetMorphingParameters ([this] { return audition.getMorphingParameters(); });
        p.setGetModelParameters ([this]() -> WHModelParameters<float>& { return audition.params; });
        p.setElapsedMs ([] (int) { return 0.0f; });
        p.setAddTest ([this] (const TGStimCap_Test& t) {
            queued[t.id] = t;
            return true;
        });
        p.setReference (21, 0.0f);
        p.prepare (rate);
        p.setSearchSeed (1234);
    }

    // The error-to-signal ratio of the audition model against the device on
    // a signal the fit never saw: a plucked-string-like decaying tone mix
    // at a guitar DI's level (peaks near -6 dB).
    double esr()
    {
        device.reset();
        audition.reset();
        double e = 0, s = 0;
        for (int i = 0; i < 3 * 44100; ++i)
        {
            const double t = double (i % 22050) / rate;
            const double env = 0.28 * std::exp (-4.0 * t);
            const float x = float (env * (std::sin (twoPi * 110.0 * t) + 0.5 * std::sin (twoPi * 220.7 * t) + 0.3 * std::sin (twoPi * 331.0 * t)));
            const float y = deviceSign * device.processSample (x);
            const float yh = audition.processSample (x);
            if (i >= 4410)
            {
                e += double (y - yh) * (y - yh);
                s += double (y) * y;
            }
        }
        return s > 0 ? e / s : 1.0;
    }

    WHModelA<float> device;
    WHModelA<float> audition;
    std::map<std::uint32_t, StimCapTestResult> results;
    std::map<std::uint32_t, TGStimCap_Test> queued;
    std::map<std::uint32_t, int> modelTests;
    bool silentModelLevel = false;
    // -1 for a device that turns the polarity (its wave results turned by
    // the test).
    float deviceSign = 1.0f;
};

std::int32_t pollStatus (TGProfiler_mkI& p, float* progress = nullptr)
{
    float a[16], b[16];
    std::fill_n (a, 16, 1.0f);
    std::fill_n (b, 16, 1.0f);
    CloningBlock block;
    block.guitarInput = a;
    block.deviceOutput = b;
    block.sampleCount = 16;
    p.poll (block);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE (a[i] == 0.0f && b[i] == 0.0f) << "poll leaves the block silent";
    if (progress != nullptr)
        *progress = block.progress.load();
    return block.status;
}

double seconds (std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - since).count();
}
} // namespace

TEST (FittingProfiler, FitsAKnownDeviceAndRecoversItsDistortion)
{
    const DeviceSettings set { 6.0f, -0.05f, 0.0f, true };
    {
        Harness h (set);
        TGProfiler_mkI profiler;
        h.bind (profiler);
        EXPECT_EQ (profiler.builtSlots(), 0u);
        EXPECT_EQ (pollStatus (profiler), 'D');

        const auto start = std::chrono::steady_clock::now();
        profiler.beginRun();
        profiler.run();
        const double took = seconds (start);

        float progress = 0;
        ASSERT_EQ (pollStatus (profiler, &progress), '1') << profiler.failureText();
        EXPECT_EQ (pollStatus (profiler), '1') << "a finished fit says so on every poll";
        EXPECT_NEAR (progress, 1.0f, 1e-6f);
        EXPECT_EQ (profiler.builtSlots(), TGProfiler_mkI::slotCount);
        EXPECT_FALSE (profiler.fitValues().cleanDevice);

        const auto& v = profiler.fitValues();
        // The search lands close to the drive; the knee refit then trades
        // some of it for the device's spectral centroid near the knee, by
        // an amount that follows the search's exact path.
        EXPECT_NEAR (v.searchedB, set.drive, 0.1 * set.drive);
        EXPECT_NEAR (v.b, set.drive, 0.35 * set.drive);
        EXPECT_NEAR (v.bias, set.bias, 0.02);
        EXPECT_TRUE (std::isfinite (v.levelCorrection1) && std::isfinite (v.levelCorrection2));
        EXPECT_EQ (h.queued.count (133), 1u) << "the match test was handed to the engine";

        const double esr = h.esr();
        std::printf ("drive %.2f bias %.3f: searched b %.3f, fitted b %.3f bias %.4f dyn %.2f, ESR %.5f, quality %u, %.1f s\n", double (set.drive),
                     double (set.bias), double (v.searchedB), double (v.b), double (v.bias), double (v.dynBiasAmount), esr, profiler.getFitQuality(), took);
        // The baseline this seed reaches is 0.0057.
        EXPECT_LT (esr, 0.007);
    }
}

TEST (FittingProfiler, ALinearDeviceIsFittedAsClean)
{
    Harness h ({ 1.0f, 0.0f, 0.0f, false });
    TGProfiler_mkI profiler;
    h.bind (profiler);
    profiler.beginRun();
    profiler.run();
    ASSERT_EQ (pollStatus (profiler), '1') << profiler.failureText();
    EXPECT_TRUE (profiler.fitValues().cleanDevice);
    EXPECT_EQ (profiler.fitValues().b, 0.5f);
    EXPECT_EQ (h.modelTests.count (7), 0u) << "a clean device skips the dynamic-bias sweep";

    // The clone's response over the guitar's range, tone by tone.
    // Under 30 Hz the post filter holds its 30 Hz ratio rather than trust
    // the bins there, which leaves about a decibel at 30 Hz. Four blocks of
    // noise leave the estimate some 0.15 dB of scatter where the device's
    // high passes ring longest.
    const std::pair<float, float> tolerances[] = { { 30, 1.1f }, { 60, 0.1f }, { 110, 0.2f }, { 330, 0.1f }, { 1000, 0.1f }, { 3000, 0.1f }, { 6000, 0.1f }, { 12000, 0.1f } };
    for (const auto& [f, tolerance] : tolerances)
    {
        const auto bin = nearestBin (f, windowLength, rate);
        const float device = toneThrough (h.device, bin, 0.1f).magnitude[bin];
        const float clone = toneThrough (h.audition, bin, 0.1f).magnitude[bin];
        EXPECT_NEAR (20.0f * std::log10 (clone / device), 0.0f, tolerance) << f << " Hz";
    }
    const double esr = h.esr();
    std::printf ("linear device: ESR %.6f\n", esr);
    // The baseline this seed reaches (0.0067). The magnitudes match; what
    // is left is the clone's oversampler, a few samples of delay that the
    // device does not have.
    EXPECT_LT (esr, 0.0085);
    EXPECT_GT (h.audition.params.levels[7], 0.0f);

    // The audition model designs as the fitter's revision does: the pre
    // filter of a device with a flat low end stays flat in level and phase
    // under its lowest measured point.
    {
        auto& fir = h.audition.preDistFIR;
        fir.clearState();
        std::vector<double> ir (8192);
        for (std::size_t i = 0; i < ir.size(); ++i)
            ir[i] = double (fir.processAudioSample (i == 0 ? 1.0f : 0.0f));
        for (const double f : { 20.0, 30.0, 45.0, 63.0 })
        {
            double re = 0, im = 0;
            for (std::size_t i = 0; i < ir.size(); ++i)
            {
                re += ir[i] * std::cos (2.0 * M_PI * f * double (i) / double (rate));
                im -= ir[i] * std::sin (2.0 * M_PI * f * double (i) / double (rate));
            }
            EXPECT_NEAR (10.0 * std::log10 (re * re + im * im), 0.0, 0.05) << f << " Hz";
            EXPECT_NEAR (std::atan2 (im, re) * 180.0 / M_PI, 0.0, 1.0) << f << " Hz";
        }
    }

    // The same device turned over: its burst's first edge comes back
    // inverted, and the clone takes the polarity in its output gains.
    Harness turned ({ 1.0f, 0.0f, 0.0f, false });
    turned.deviceSign = -1.0f;
    for (std::uint32_t id : { 130u, 59u })
        for (auto& v : turned.results[id].wave.response)
            v = -v;
    turned.results[130].wave.invertedPolarity = true;
    TGProfiler_mkI again;
    turned.bind (again);
    again.beginRun();
    again.run();
    ASSERT_EQ (pollStatus (again), '1') << again.failureText();
    EXPECT_EQ (again.fitValues().outputSign, -1.0f);
    EXPECT_LT (turned.audition.params.levels[5], 0.0f);
    EXPECT_LT (turned.audition.params.levels[7], 0.0f);
    EXPECT_NEAR (turned.esr(), esr, 0.1 * esr) << "as close as the device that keeps its polarity";
}

TEST (FittingProfiler, AStopMidFitEndsItWithinASecond)
{
    // While the working models are built, and inside the search.
    for (int delayMs : { 0, 400 })
    {
        SCOPED_TRACE (delayMs);
        Harness h ({});
        TGProfiler_mkI profiler;
        h.bind (profiler);
        profiler.beginRun();
        std::thread fit ([&] { profiler.run(); });
        while (profiler.builtSlots() == 0 && profiler.isRunning())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
        const auto start = std::chrono::steady_clock::now();
        profiler.stop();
        fit.join();
        const double took = seconds (start);
        std::printf ("stop to join after %d ms: %.3f s\n", delayMs, took);
        EXPECT_LT (took, 1.0);
        EXPECT_FALSE (profiler.isRunning());
        float progress = 1;
        EXPECT_EQ (pollStatus (profiler, &progress), '6');
        EXPECT_EQ (progress, 0.0f);
        EXPECT_EQ (pollStatus (profiler), 'D') << "a stop is reported once";
    }
}

TEST (FittingProfiler, AStopBeforeTheFirstStageEndsTheFitAsStopped)
{
    Harness h ({});
    TGProfiler_mkI profiler;
    h.bind (profiler);
    profiler.beginRun();
    profiler.stop();
    profiler.run();
    EXPECT_EQ (pollStatus (profiler), '6');
    EXPECT_EQ (profiler.builtSlots(), 0u);
}

TEST (FittingProfiler, ASearchThatCannotRunEndsAsAnUnsuccessfulClone)
{
    // 70 dB in front of the curve: the transfer curve's slope puts the
    // lower bound of "b" above its maximum.
    Harness h ({ 1.0f, 0.0f, 70.0f, true });
    std::vector<float> quiet;
    for (float l = -130.0f; l <= -40.0f; l += 5.0f)
        quiet.push_back (l);
    h.results[9] = transfer (h.device, 9, quiet);
    TGProfiler_mkI profiler;
    h.bind (profiler);
    profiler.beginRun();
    const auto start = std::chrono::steady_clock::now();
    profiler.run();
    EXPECT_LT (seconds (start), 10.0) << "refused, not searched for ever";
    EXPECT_EQ (pollStatus (profiler), '7');
    EXPECT_EQ (pollStatus (profiler), '7');
    EXPECT_FALSE (profiler.isRunning());
    EXPECT_NE (profiler.failureText().find ("\"b\""), std::string::npos) << profiler.failureText();
}

TEST (FittingProfiler, ASilentModelLevelKeepsUnityInsteadOfDividingByZero)
{
    Harness h ({});
    configureDevice (h.audition, {});
    h.silentModelLevel = true;
    TGProfiler_mkI profiler;
    h.bind (profiler);
    EXPECT_FALSE (profiler.levelCalibration (1));
    EXPECT_EQ (profiler.fitValues().levelCorrection1, 1.0f);
    EXPECT_GE (profiler.qualityCheck(), 3u);

    h.silentModelLevel = false;
    EXPECT_TRUE (profiler.levelCalibration (2));
    EXPECT_TRUE (std::isfinite (profiler.fitValues().levelCorrection2));
    EXPECT_GT (profiler.fitValues().levelCorrection2, 0.0f);
}

TEST (FittingProfiler, AnEngineMakesItOnItsFirstFitAndReportsAnUnfittableCaptureAsUnsuccessful)
{
    TGEngineParts parts;
    auto first = std::make_unique<tgfakes::FakeCaptureUnit>();
    auto* unit1 = first.get();
    parts.firstUnit = std::move (first);
    parts.secondUnit = std::make_unique<tgfakes::FakeCaptureUnit>();
    TGProfiler_mkI* made = nullptr;
    parts.makeProfiler = [&made] {
        auto p = makeFittingProfiler();
        made = static_cast<TGProfiler_mkI*> (p.get());
        return p;
    };
    TGEngine<float> engine (true, std::move (parts));
    engine.prepare (rate);
    EXPECT_EQ (made, nullptr) << "an engine that has not fitted has no profiler";

    std::vector<float> a (64, 0.0f), b (64, 0.0f), c (64, 0.0f), d (64, 0.0f);
    CloningBlock block;
    block.guitarInput = a.data();
    block.deviceReturn = b.data();
    block.monitorOutput = c.data();
    block.deviceOutput = d.data();
    const auto run = [&] (int32_t command) {
        block.command = command;
        engine.process (block);
        return block.status;
    };
    unit1->blockStatus = stimCapAllDone;
    run (0);
    engine.service();
    ASSERT_TRUE (engine.isRecorded());
    run (12);
    engine.service();
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->builtSlots(), 0u);

    // The fake capture holds no results: the fit cannot choose its levels.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (made->isRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_EQ (run (14), '7');
    EXPECT_EQ (run (14), '7');
    EXPECT_FALSE (made->failureText().empty());
}

TEST (FittingStages, StageAmplitudesFollowTheTestIds)
{
    const std::pair<std::uint32_t, double> cases[] = {
        { 16, 1e-6 }, { 21, std::pow (10.0, -3.5) }, { 27, std::pow (10.0, -0.5) }, { 36, std::pow (10.0, -0.05) }, { 5, 1e-4 }, { 38, 1e-4 },
    };
    for (const auto& [id, amplitude] : cases)
        EXPECT_NEAR (TGProfiler_mkI::stageAmplitude (id), amplitude, amplitude * 1e-5) << id;
}

TEST (FittingStages, LinearCurvesAreNormalisedAndSmoothedOnlyAboveNineKilohertz)
{
    std::vector<StimCapFRValue> below, wide;
    for (int i = 0; i < 30; ++i)
    {
        const float f = 50.0f * float (i + 1);
        const float db = -20.0f + 3.0f * std::sin (float (i));
        below.push_back ({ f, db, std::pow (10.0f, db / 20.0f), 0, 0, 0 });
        const float fw = 20.0f * std::pow (1000.0f, float (i) / 29.0f);
        wide.push_back ({ fw, db, std::pow (10.0f, db / 20.0f), 0, 0, 0 });
    }
    const auto loudest = [] (const std::vector<StimCapFRValue>& v) {
        return (*std::max_element (v.begin(), v.end(), [] (auto& x, auto& y) { return x.levelDb < y.levelDb; })).levelDb;
    };
    const auto low = TGProfiler_mkI::treatCurve (below);
    ASSERT_EQ (low.size(), below.size());
    for (std::size_t i = 0; i < low.size(); ++i)
    {
        EXPECT_NEAR (low[i].normalisedGainDb, below[i].levelDb - loudest (below), 1e-4f);
        EXPECT_NEAR (low[i].normalisedGain, std::pow (10.0f, low[i].normalisedGainDb / 20.0f), 1e-6f);
    }

    // Above 9 kHz the points follow a smooth curve joined at the seam.
    const auto treated = TGProfiler_mkI::treatCurve (wide);
    std::size_t k = 0;
    while (k < wide.size() && wide[k].frequency <= 9000.0f)
        ++k;
    ASSERT_LT (k, wide.size());
    const float peak = loudest (wide);
    EXPECT_NEAR (treated[k].normalisedGainDb, wide[k].levelDb - peak, 1e-3f);
    for (std::size_t i = 0; i < k; ++i)
        EXPECT_NEAR (treated[i].normalisedGainDb, wide[i].levelDb - peak, 1e-4f);
}

TEST (FittingStages, ThePreDistortionResponseIsTheRatioOfTheTwoCurves)
{
    Curve low, high;
    for (int i = 0; i < 5; ++i)
    {
        const float f = i == 0 ? 20.0f : 100.0f * float (i);
        low.push_back ({ f, 0, 0.5f + 0.1f * float (i), 0, 0, 0 });
        high.push_back ({ f, 0, 1.0f, 0, 0, 0 });
    }
    high[0].gain = 0.25f; // a quiet low end: the low curve is tied to it
    const auto pre = TGProfiler_mkI::preDistortionResponse (low, high, 2.0f);
    ASSERT_EQ (pre.size(), 5u);
    EXPECT_NEAR (pre[0].gain, 2.0f, 1e-6f);
    for (int i = 1; i < 5; ++i)
        EXPECT_NEAR (pre[size_t (i)].gain, 0.5f + 0.1f * float (i), 1e-6f);
    EXPECT_NEAR (pre[0].normalisedGain, 1.0f, 1e-6f);
    EXPECT_NEAR (pre[4].normalisedGainDb, 20.0f * std::log10 (0.9f / 2.0f), 1e-4f);

    high.pop_back();
    EXPECT_TRUE (TGProfiler_mkI::preDistortionResponse (low, high, 2.0f).empty()) << "curves of different lengths";
}

// A device whose low end does not change with level gives two curves that
// agree to rounding; the loud one a hair under the quiet one below 32 Hz
// must not be tied, or the pre filter gets a notch of the tie's ratio there
// (-70 dB with the stage amplitude of test 21) whose phase shifts the bass.
TEST (FittingStages, CurvesThatAgreeBelow32HzGiveAFlatPreDistortionResponse)
{
    const float r = TGProfiler_mkI::stageAmplitude (21) / std::pow (10.0f, -0.05f);
    struct Case
    {
        float loudUnderQuietDb;
        bool tied;
    };
    for (const auto c : { Case { 0.0f, false }, Case { 1e-4f, false }, Case { 0.3f, false }, Case { 3.0f, true } })
    {
        SCOPED_TRACE (c.loudUnderQuietDb);
        Curve low, high;
        for (const float f : { 11.72f, 23.44f, 35.16f, 100.0f, 1000.0f })
        {
            const float g = 0.9f;
            low.push_back ({ f, 0, g, 0, 0, 0 });
            high.push_back ({ f, 0, f < 32.0f ? g * std::pow (10.0f, -c.loudUnderQuietDb / 20.0f) : g, 0, 0, 0 });
        }
        const auto pre = TGProfiler_mkI::preDistortionResponse (low, high, r);
        ASSERT_EQ (pre.size(), 5u);
        for (std::size_t i = 0; i < 2; ++i)
            if (c.tied)
                EXPECT_NEAR (pre[i].gain, r, 1e-9f);
            else
                EXPECT_NEAR (pre[i].gainDb, c.loudUnderQuietDb, 1e-3f);
        for (std::size_t i = 3; i < 5; ++i)
            EXPECT_NEAR (pre[i].gain, 1.0f, 1e-6f);
    }
}

TEST (SearchSetup, GenesAndSettingsOfEveryFit)
{
    const auto genes = fitSearchGenes (0.5f, biasLowerBound (-6.0f));
    ASSERT_EQ (genes.floatGenes.size(), 2u);
    EXPECT_EQ (genes.floatGenes[0].name, "b");
    EXPECT_EQ (genes.floatGenes[0].max, 2000.0f);
    EXPECT_EQ (genes.floatGenes[1].name, "bias");
    EXPECT_NEAR (genes.floatGenes[1].min, -0.95f * std::pow (10.0f, -6.0f / 20.0f), 1e-6f);
    EXPECT_EQ (genes.floatGenes[1].max, 0.0f);
    EXPECT_EQ (geneValue (genes, "missing"), 0.0f);

    const auto s = fitSearchSettings (true);
    EXPECT_EQ (s.population, 100);
    EXPECT_EQ (s.maxGenerations, 500);
    EXPECT_EQ (s.seedEvery, 5);
    EXPECT_EQ (s.eliteCount, 10);
    EXPECT_TRUE (s.multiThreaded);

    // A lower bound at the maximum is refused before any run.
    GASolver<float> solver;
    EXPECT_FALSE (solver.setProblem (fitSearchGenes (2000.0f, -0.5f)));
    EXPECT_FALSE (solver.solve());
}
} // namespace fitting_profiler_tests
