#include "profiling/vexilprofilerv2.h"

#include "profiling/frequencymatcher.h"
#include "profiling/profileplayer.h"
#include "profiling/spectrumprofile.h"
#include "tests/profiling/eqmatchfixture.h"
#include "tests/support/alloccount.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vexilprofilerv2_tests
{
namespace
{
using eqmatchtest::whiteNoise;
using Coefficients = juce::dsp::IIR::Coefficients<double>;
constexpr double rate = 48000.0;

// Filter A colours the source, filter B the target: a matched source should
// sound like B.
std::vector<Coefficients::Ptr> filterA()
{
    return { Coefficients::makePeakFilter (rate, 400.0, 0.8, 2.0), Coefficients::makeHighShelf (rate, 4000.0, 0.7, 0.5) };
}
std::vector<Coefficients::Ptr> filterB()
{
    return { Coefficients::makePeakFilter (rate, 1500.0, 1.0, 2.0), Coefficients::makeLowShelf (rate, 150.0, 0.7, 1.6) };
}

std::vector<float> filtered (const std::vector<float>& x, const std::vector<Coefficients::Ptr>& sections)
{
    std::vector<double> y (x.begin(), x.end());
    for (const auto& c : sections)
    {
        juce::dsp::IIR::Filter<double> f (c);
        for (auto& v : y)
            v = f.processSample (v);
    }
    return { y.begin(), y.end() };
}

double powerGain (const std::vector<Coefficients::Ptr>& sections, double hz)
{
    double g = 1.0;
    for (const auto& c : sections)
        g *= c->getMagnitudeForFrequency (hz, rate);
    return g * g;
}

// Third-octave band means from 100 Hz to 8 kHz of a power spectrum given
// on the bins of an n-point transform, in dB.
std::vector<double> bandsOf (const std::function<double (int bin)>& power, int n)
{
    std::vector<double> bands;
    for (double centre = 100.0; centre <= 8001.0; centre *= std::pow (2.0, 1.0 / 3.0))
    {
        const int lo = int (centre * std::pow (2.0, -1.0 / 6.0) * n / rate);
        const int hi = int (centre * std::pow (2.0, 1.0 / 6.0) * n / rate);
        double sum = 0.0;
        for (int k = lo; k <= hi; ++k)
            sum += power (k);
        bands.push_back (10.0 * std::log10 (sum / (hi - lo + 1)));
    }
    return bands;
}

constexpr int responseOrder = 15, responseSize = 1 << responseOrder;

// White noise through the filter, in closed form.
std::vector<double> expectedBandLevels (const std::vector<Coefficients::Ptr>& sections)
{
    return bandsOf ([&] (int k) { return powerGain (sections, k * rate / responseSize); }, responseSize);
}

// The largest band difference after the mean difference (the level) is
// taken out: how far the shapes differ.
double shapeError (const std::vector<double>& a, const std::vector<double>& b)
{
    double mean = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        mean += a[i] - b[i];
    mean /= double (a.size());
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i] - mean));
    return worst;
}

std::vector<float> floatsOf (const juce::var& value)
{
    const auto* block = value.getBinaryData();
    if (block == nullptr)
        return {};
    std::vector<float> v (block->getSize() / sizeof (float));
    if (! v.empty())
        std::memcpy (v.data(), block->getData(), v.size() * sizeof (float));
    return v;
}

template <typename T>
struct Rig
{
    Rig()
    {
        eq = std::make_unique<vexil_profiler_v2<T>> ("vexil_profiler_v2", 7, juce::ValueTree ("circuit"), nullptr,
                                                     &module);
        eq->declareParameters();
        eq->getInputPin (0)->value = in;
        module.attach (eq.get());
    }
    ~Rig() { eq.reset(); }

    void prepare (double sampleRate)
    {
        eq->sampleRate = sampleRate;
        eq->updateModel();
        eq->reset();
        module.fetchRoutines();
    }

    // A parameter as a module change delivers it: stored, then applied.
    void set (const juce::String& name, const juce::var& value)
    {
        eq->addParameter (name, value, true);
        eq->setParameter (name, value);
    }

    // One block through the routine the module holds, under the processing
    // lock as the engine runs it.
    std::vector<float> play (const float* x, int n, bool stereo = false)
    {
        std::vector<float> y (size_t (n) * (stereo ? 2 : 1));
        const juce::ScopedLock lock (module.processingLock);
        const float* out = eq->getOutputValuePtr (0);
        for (int i = 0; i < n; ++i)
        {
            in[0] = x[i];
            in[1] = stereo ? -0.5f * x[i] : x[i];
            (stereo ? module.stereo : module.mono)();
            if (stereo)
            {
                y[size_t (2 * i)] = out[0];
                y[size_t (2 * i + 1)] = out[1];
            }
            else
                y[size_t (i)] = out[0];
        }
        return y;
    }
    std::vector<float> play (const std::vector<float>& x) { return play (x.data(), int (x.size())); }

    // Records a profile the way the panel does: the mode switch, then the
    // signal in blocks with the progress polled after each, until the
    // circuit is back in process mode. Answers the samples it took.
    int record (bool source, const std::vector<float>& signal)
    {
        set (source ? "iModeSource" : "iModeTarget", 1);
        constexpr int block = 512;
        int played = 0;
        for (size_t at = 0; eq->getMode() != 1 && at + block <= signal.size(); at += block)
        {
            play (signal.data() + at, block);
            played += block;
            eq->getStoredValue ("fProfilingProgress");
        }
        return played;
    }

    eqmatchtest::SharedFolder shared;
    qvtest::AlertRecorder alerts;
    eqmatchtest::FakeEngine engine;
    eqmatchtest::FakeModule module { engine };
    std::unique_ptr<vexil_profiler_v2<T>> eq;
    float in[2] {};
};

// White noise through the filter and then the circuit: |A H|^2, with H the
// circuit's impulse response from silence.
template <typename T>
std::vector<double> matchedBandLevels (Rig<T>& rig, const std::vector<Coefficients::Ptr>& sections)
{
    const bool enabled = rig.eq->isTransformEnabled();
    rig.prepare (rate); // a convolver without history
    rig.set ("iIsTransformEnabled", enabled ? 1 : 0);
    std::vector<float> impulse (responseSize, 0.0f);
    impulse[0] = 1.0f;
    auto h = rig.play (impulse);
    h.resize (2 * responseSize, 0.0f);
    juce::dsp::FFT fft (responseOrder);
    fft.performFrequencyOnlyForwardTransform (h.data());
    return bandsOf ([&] (int k) { return powerGain (sections, k * rate / responseSize) * double (h[size_t (k)]) * h[size_t (k)]; },
                    responseSize);
}

template <typename T>
class EqMatch : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (EqMatch, SampleTypes);

// Noise through filter A recorded as the source, noise through filter B as
// the target: filter-A noise played through the match has filter B's
// spectrum, band by band over 100 Hz .. 8 kHz.
TYPED_TEST (EqMatch, MatchedNoiseTakesTheTargetsSpectrum)
{
    Rig<TypeParam> rig;
    rig.prepare (rate);
    const int wanted = int (11.5 * rate);
    const int tookSource = rig.record (true, filtered (whiteNoise (wanted, 1), filterA()));
    EXPECT_EQ (rig.eq->getMode(), 1);
    // 110 % of ten seconds would be 11 s; the recording ends when the
    // profile holds the chunks it wants, a little past 10 s.
    EXPECT_GT (tookSource, int (10.0 * rate));
    EXPECT_LT (tookSource, int (11.0 * rate));
    EXPECT_EQ (rig.eq->getStoredValue ("iHasSourceProfile"), juce::var (1));
    EXPECT_EQ (rig.eq->getStoredValue ("iHasBothProfiles"), juce::var (0));

    rig.record (false, filtered (whiteNoise (wanted, 2), filterB()));
    EXPECT_EQ (rig.eq->getStoredValue ("iHasBothProfiles"), juce::var (1));
    EXPECT_EQ (rig.eq->getStoredValue ("iHasTransform"), juce::var (1));
    EXPECT_EQ (rig.eq->getStoredValue ("iIsTransformEnabled"), juce::var (0));
    EXPECT_EQ (rig.module.lastSaid ("MODULE_FRIENDLY_NAME"), "");

    // What the circuit does is measured as its impulse response; white
    // noise through A and then the circuit has |A H|^2 for its spectrum.
    const double before = shapeError (matchedBandLevels (rig, filterA()), expectedBandLevels (filterB()));
    rig.set ("iIsTransformEnabled", 1);
    ASSERT_TRUE (rig.eq->isTransformEnabled());
    const double after = shapeError (matchedBandLevels (rig, filterA()), expectedBandLevels (filterB()));
    std::cout << "[ figure ] EQ match shape error over 100 Hz .. 8 kHz (third octaves): " << after
              << " dB (unmatched " << before << " dB)" << std::endl;
    EXPECT_GT (before, 4.0);
    EXPECT_LT (after, 1.0);
}

TYPED_TEST (EqMatch, GainAppliesOnlyWhileTheTransformIsOn)
{
    Rig<TypeParam> rig;
    rig.prepare (rate);
    rig.set ("fGainWhenEnabledDb", 6.0);
    EXPECT_NEAR (double (rig.eq->getGain()), 2.00003, 2e-5);
    const std::vector<float> x { 0.25f, -0.5f };
    EXPECT_EQ (rig.play (x), x) << "no transform: the input passes, unscaled";

    // A flat match (source and target the same signal) with the gain on.
    const auto noise = whiteNoise (int (11 * rate), 4);
    rig.record (true, noise);
    rig.record (false, noise);
    rig.set ("iIsTransformEnabled", 1);
    rig.set ("fGainWhenEnabledDb", -3.4028234663852886e38);
    EXPECT_EQ (rig.eq->getGain(), TypeParam (0));
    for (float y : rig.play (noise.data(), 4096))
        EXPECT_EQ (y, 0.0f);
    const auto stereo = rig.play (noise.data(), 64, true);
    for (float y : stereo)
        EXPECT_EQ (y, 0.0f);
}

// Every mode value chooses its routine; values that name no mode (a preset
// may carry any) are taken as processing, and "iMode" says so.
TYPED_TEST (EqMatch, ModesChooseTheirRoutines)
{
    Rig<TypeParam> rig;
    rig.prepare (rate);
    const auto noise = whiteNoise (20000, 5);
    struct Case
    {
        int asked, mode;
        bool feedsSource, feedsTarget;
    };
    for (const Case c : { Case { 0, 0, true, false }, Case { 2, 2, false, true }, Case { 1, 1, false, false },
                          Case { 7, 1, false, false }, Case { -3, 1, false, false }, Case { 0, 0, true, false } })
    {
        rig.set ("iMode", c.asked);
        EXPECT_EQ (rig.eq->getMode(), c.mode) << c.asked;
        EXPECT_EQ (rig.eq->getStoredValue ("iMode"), juce::var (c.mode)) << c.asked;
        ASSERT_TRUE (bool (rig.module.mono)) << c.asked;
        ASSERT_TRUE (bool (rig.module.stereo)) << c.asked;
        EXPECT_EQ (rig.eq->getStoredValue ("isProfilingMode"), juce::var (c.mode == 1 ? 0 : 1));
        EXPECT_EQ (rig.eq->getStoredValue ("iModeSource"), juce::var (c.mode == 0 ? 1 : 0));
        EXPECT_EQ (rig.eq->getStoredValue ("iModeTarget"), juce::var (c.mode == 2 ? 1 : 0));

        // Every mode passes the signal; recording modes feed their profile.
        EXPECT_EQ (rig.play (noise), noise) << c.asked;
        auto& m = rig.eq->getMatcher();
        const juce::ScopedLock guard (m.getLock());
        if (c.feedsSource)
        {
            EXPECT_GT (m.getAnalysisProgress(), 0.0);
        }
        if (c.feedsTarget)
        {
            EXPECT_GT (m.getTargetAnalysisProgress(), 0.0);
        }
    }

    // The same mode again recomputes nothing, but stores and refreshes.
    const int refreshes = rig.module.refreshes;
    const double progress = rig.eq->getMatcher().getAnalysisProgress();
    rig.set ("iMode", 0);
    EXPECT_EQ (rig.module.refreshes, refreshes + 1);
    EXPECT_EQ (rig.eq->getMatcher().getAnalysisProgress(), progress);

    // The stereo recording feeds the mean and passes both channels.
    const auto stereo = rig.play (noise.data(), 8, true);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (stereo[size_t (2 * i)], noise[size_t (i)]);
        EXPECT_EQ (stereo[size_t (2 * i + 1)], -0.5f * noise[size_t (i)]);
    }
}

TYPED_TEST (EqMatch, CommandsWithoutARateOrAMatch)
{
    Rig<TypeParam> rig;
    // No rate yet: recording and loading refuse with the message.
    for (const char* command : { "iModeSource", "iModeTarget", "iLoadSource", "iLoadTarget" })
    {
        rig.alerts.clear();
        rig.set (command, 1);
        ASSERT_EQ (rig.alerts.texts().size(), 1u) << command;
        EXPECT_EQ (rig.alerts.texts()[0], "Unknown sample rate. Please make sure audio is running.");
        EXPECT_EQ (rig.eq->getMode(), 1);
    }

    rig.prepare (rate);
    rig.set ("iIsTransformEnabled", 1);
    EXPECT_FALSE (rig.eq->isTransformEnabled()) << "nothing to enable yet";
    EXPECT_EQ (rig.eq->getStoredValue ("iProfilingVolumeRejected"), juce::var (2));
    EXPECT_EQ (rig.eq->getStoredValue ("fProfilingProgress"), juce::var (0.0));

    // Silence is rejected while recording.
    rig.set ("iModeSource", 1);
    const std::vector<float> silence (40000, 0.0f);
    rig.play (silence);
    EXPECT_EQ (rig.eq->getStoredValue ("iProfilingVolumeRejected"), juce::var (1));
    // A smoothing change while recording recomputes nothing.
    rig.set ("fSmoothingLin01", 0.5);
    EXPECT_EQ (rig.eq->getMode(), 0);
    rig.set ("iModeSource", 0);
    EXPECT_EQ (rig.eq->getMode(), 1);

    rig.set ("iForceQuorvaneMonoize", 1);
    EXPECT_EQ (rig.engine.getGlobalSetting ("monoize"), juce::var (1));
    EXPECT_EQ (rig.eq->getStoredValue ("iForceQuorvaneMonoize"), juce::var (1));
    EXPECT_TRUE (rig.module.alwaysApply);
}

// The curves reach the panel once per change; an empty slot answers an
// empty block, an unchanged curve a void value, and a curve of another rate
// reads flat.
TYPED_TEST (EqMatch, CurvesAreDeliveredOncePerChange)
{
    Rig<TypeParam> rig;
    rig.prepare (rate);
    EXPECT_EQ (floatsOf (rig.eq->getStoredValue ("FETCH_SOURCE")).size(), 0u);
    EXPECT_TRUE (rig.eq->getStoredValue ("FETCH_SOURCE").isBinaryData());

    const auto noise = filtered (whiteNoise (int (11 * rate), 6), filterA());
    rig.record (true, noise);
    rig.record (false, filtered (whiteNoise (int (11 * rate), 7), filterB()));

    for (const char* curve : { "FETCH_SOURCE", "FETCH_TARGET", "FETCH_TRANSFORM" })
    {
        const auto first = floatsOf (rig.eq->getStoredValue (curve));
        ASSERT_GT (first.size(), 1000u) << curve;
        for (float v : first)
            ASSERT_TRUE (std::isfinite (v) && v >= -192.0f) << curve;
        EXPECT_TRUE (rig.eq->getStoredValue (curve).isVoid()) << curve;
    }

    // The amount is held to 0 .. 1 by the recomputation.
    auto transformAt = [&] (double amount) {
        rig.set ("fAmountLin01", amount);
        return floatsOf (rig.eq->getStoredValue ("FETCH_TRANSFORM"));
    };
    const auto full = transformAt (1.0);
    EXPECT_EQ (transformAt (1.5), full);
    const auto none = transformAt (0.0);
    EXPECT_EQ (transformAt (-0.2), none);
    for (float v : none)
        EXPECT_NEAR (v, 0.0f, 0.01f) << "amount 0 is flat";
    EXPECT_NE (full, none);

    rig.set ("iClearSource", 1);
    EXPECT_EQ (floatsOf (rig.eq->getStoredValue ("FETCH_SOURCE")).size(), 0u);
    EXPECT_TRUE (rig.eq->getStoredValue ("FETCH_SOURCE").isBinaryData());
    EXPECT_EQ (rig.eq->getStoredValue ("iHasSourceProfile"), juce::var (0));

    // Prepared again at 44.1 kHz, a target measured at 48 kHz reads as
    // zeros of its own length.
    rig.prepare (44100.0);
    std::vector<float> target;
    {
        auto& m = rig.eq->getMatcher();
        const juce::ScopedLock guard (m.getLock());
        m.setTarget (spectrumprofile::fromResponse (48000.0, m.getTarget()->getResponse()));
        target.resize (size_t (m.getTarget()->getResponse().getSize()));
    }
    const auto other = floatsOf (rig.eq->getStoredValue ("FETCH_TARGET"));
    ASSERT_EQ (other.size(), target.size());
    for (float v : other)
        ASSERT_EQ (v, 0.0f);
    rig.set ("iClearTarget", 1);
    EXPECT_EQ (floatsOf (rig.eq->getStoredValue ("FETCH_TARGET")).size(), 0u);
    EXPECT_EQ (rig.module.lastSaid ("MODULE_FRIENDLY_NAME"), "");

    rig.set ("iClearTransform", 1);
    EXPECT_EQ (rig.eq->getStoredValue ("iHasTransform"), juce::var (0));
    EXPECT_EQ (rig.eq->getStoredValue ("iHasTargetProfile"), juce::var (0));
}

// A preset keeps the match: the response and its rate come back in a new
// circuit and play the same. Damaged blocks and rates are refused, and the
// player that plays stays.
TYPED_TEST (EqMatch, BinaryStateRoundTripAndDamagedBlocks)
{
    Rig<TypeParam> rig;
    rig.prepare (rate);
    EXPECT_FALSE (rig.eq->hasBinaryState());
    rig.record (true, filtered (whiteNoise (int (11 * rate), 9), filterA()));
    rig.record (false, filtered (whiteNoise (int (11 * rate), 10), filterB()));
    rig.set ("iIsTransformEnabled", 1);
    ASSERT_TRUE (rig.eq->hasBinaryState());
    juce::MemoryBlock saved;
    rig.eq->getBinaryState (saved);
    ASSERT_GT (saved.getSize(), 100u);
    EXPECT_EQ (saved.getSize() % 4, 0u);
    EXPECT_EQ (rig.eq->getStoredValue ("StoredIRSR"), juce::var (rate));

    const auto probe = whiteNoise (8192, 11);
    const auto heard = rig.play (probe);

    Rig<TypeParam> restored;
    restored.eq->addParameter ("StoredIRSR", rate, true);
    restored.eq->addParameter ("iIsTransformEnabled", 1, true);
    restored.eq->setBinaryState (saved);
    EXPECT_TRUE (restored.eq->hasPendingResponse());
    restored.prepare (rate);
    EXPECT_FALSE (restored.eq->hasPendingResponse());
    EXPECT_TRUE (restored.eq->isTransformEnabled());
    // The first rig's convolver had history; both start from silence here.
    rig.prepare (rate);
    const auto again = rig.play (probe);
    const auto replay = restored.play (probe);
    ASSERT_EQ (replay.size(), again.size());
    for (size_t i = 0; i < replay.size(); ++i)
        ASSERT_NEAR (replay[i], again[i], 1e-6f) << i;
    juce::ignoreUnused (heard);
    // Without profiles the knobs have nothing to compute from: the restored
    // match stays.
    restored.set ("fAmountLin01", 0.5);
    restored.set ("fSmoothingLin01", 0.5);
    EXPECT_EQ (restored.eq->getStoredValue ("iHasTransform"), juce::var (1));
    EXPECT_TRUE (restored.eq->isTransformEnabled());

    // Damaged blocks: the player playing now stays.
    juce::MemoryBlock oddSize (saved.getData(), saved.getSize() - 1);
    juce::MemoryBlock notFinite (saved);
    static_cast<float*> (notFinite.getData())[3] = std::numeric_limits<float>::quiet_NaN();
    juce::MemoryBlock infinite (saved);
    static_cast<float*> (infinite.getData())[0] = std::numeric_limits<float>::infinity();
    juce::MemoryBlock tooLong (size_t (frequencymatcher::maxStoredResponseSamples + 1) * sizeof (float), true);
    juce::MemoryBlock flat (sizeof (float), true);
    static_cast<float*> (flat.getData())[0] = 1.0f;
    struct Case
    {
        const juce::MemoryBlock* block;
        double storedRate;
        const char* what;
    };
    for (const Case c : { Case { &oddSize, rate, "not whole floats" }, Case { &notFinite, rate, "a NaN" },
                          Case { &infinite, rate, "an infinity" }, Case { &tooLong, rate, "2^21 + 1 samples" },
                          Case { &flat, 0.0, "rate 0" }, Case { &flat, -48000.0, "negative rate" },
                          Case { &flat, 1.0e12, "absurd rate" },
                          Case { &flat, std::numeric_limits<double>::quiet_NaN(), "NaN rate" } })
    {
        restored.eq->addParameter ("StoredIRSR", c.storedRate, true);
        restored.eq->setBinaryState (*c.block);
        restored.prepare (rate);
        const auto kept = restored.play (probe);
        ASSERT_EQ (kept.size(), again.size()) << c.what;
        restored.prepare (rate);
        const auto check = restored.play (probe);
        for (size_t i = 0; i < check.size(); ++i)
            ASSERT_NEAR (check[i], again[i], 1e-6f) << c.what << " " << i;
        EXPECT_TRUE (restored.eq->isTransformEnabled()) << c.what;
    }

    // An acceptable block at another rate is taken and rebuilt for this one.
    restored.eq->addParameter ("StoredIRSR", 96000.0, true);
    restored.eq->setBinaryState (flat);
    restored.prepare (rate);
    const auto passed = restored.play (probe);
    EXPECT_NE (passed, again);

    // Without an enabled match nothing is stored.
    rig.set ("iClearTransform", 1);
    EXPECT_FALSE (rig.eq->hasBinaryState());
    juce::MemoryBlock none (16, true);
    rig.eq->getBinaryState (none);
    EXPECT_EQ (none.getSize(), 0u);
}

// The choosers open after the handler let go of every lock, and their
// answers act under the locks: a loaded target names the module, a saved
// profile loads back as the same curve, a cancelled dialog changes nothing,
// and a failed save says so.
TYPED_TEST (EqMatch, ProfileFilesThroughTheChoosers)
{
    Rig<TypeParam> rig;
    eqmatchtest::ChooserDesk desk (rig.engine, rig.module);
    rig.prepare (rate);

    // A target audio file: B-coloured noise, 4 s.
    const juce::File wav = rig.shared.temp.file ("takes/Reference Strat.wav");
    wav.getParentDirectory().createDirectory();
    {
        const auto x = filtered (whiteNoise (int (4 * rate), 12), filterB());
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav), rate, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        const float* channels[] = { x.data() };
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, int (x.size())));
    }

    rig.set ("iLoadTarget", 1);
    ASSERT_EQ (desk.launches.size(), 1u);
    EXPECT_EQ (desk.launches[0].busyAtLaunch, 0);
    EXPECT_TRUE (desk.launches[0].lockFreeAtLaunch);
    EXPECT_FALSE (desk.launches[0].request.saveMode);
    EXPECT_TRUE (desk.launches[0].request.withAuditionPreview);
    EXPECT_EQ (desk.launches[0].request.auditionListener, static_cast<genericlistener*> (&rig.engine));
    EXPECT_EQ (desk.launches[0].request.patterns, "*.wav;*.ogg;*.opus;*.vexilprofile");
    desk.answer (juce::File());
    EXPECT_EQ (rig.eq->getStoredValue ("iHasTargetProfile"), juce::var (0)) << "cancelled";

    rig.set ("iLoadTarget", 1);
    desk.answer (wav);
    EXPECT_EQ (rig.eq->getStoredValue ("iHasTargetProfile"), juce::var (1));
    EXPECT_EQ (rig.module.lastSaid ("MODULE_FRIENDLY_NAME"), "Reference Strat");
    EXPECT_EQ (readSharedSetting ("revexil_userprofile_import_folder", {}), wav.getParentDirectory().getFullPathName());
    EXPECT_FALSE (rig.eq->isTransformEnabled());

    // Save the target profile; the extension is added.
    rig.set ("iSaveTarget", 1);
    ASSERT_EQ (desk.launches.size(), 1u);
    EXPECT_TRUE (desk.launches[0].request.saveMode);
    EXPECT_TRUE (desk.launches[0].request.warnAboutOverwriting);
    EXPECT_TRUE (desk.launches[0].lockFreeAtLaunch);
    const juce::File chosen = rig.shared.temp.file ("mine/strat");
    chosen.getParentDirectory().createDirectory();
    desk.answer (chosen);
    const juce::File written = chosen.withFileExtension ("vexilprofile");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_EQ (readSharedSetting ("revexil_userprofile_folder", {}), chosen.getParentDirectory().getFullPathName());

    // Loaded back as the source, it is the same curve.
    const auto targetCurve = floatsOf (rig.eq->getStoredValue ("FETCH_TARGET"));
    rig.set ("iLoadSource", 1);
    desk.answer (written);
    const auto sourceCurve = floatsOf (rig.eq->getStoredValue ("FETCH_SOURCE"));
    ASSERT_EQ (sourceCurve.size(), targetCurve.size());
    for (size_t i = 0; i < sourceCurve.size(); ++i)
        ASSERT_NEAR (sourceCurve[i], targetCurve[i], 1e-3f) << i;

    // A file that cannot be written is reported.
    rig.alerts.clear();
    rig.set ("iSaveSource", 1);
    // (a folder cannot be made where a file stands)
    const juce::File blocker = rig.shared.temp.writeText ("blocker", "a file");
    desk.answer (blocker.getChildFile ("x.vexilprofile"));
    ASSERT_EQ (rig.alerts.texts().size(), 1u);
    EXPECT_TRUE (rig.alerts.texts()[0].startsWith ("Could not save the Vexil profile"));

    // Nothing to save: no dialog.
    rig.set ("iClearSource", 1);
    rig.set ("iSaveSource", 1);
    EXPECT_TRUE (desk.launches.empty());

    // An unreadable file is reported where it was chosen.
    const juce::File broken = rig.shared.temp.writeText ("broken.wav", "not audio at all");
    rig.alerts.clear();
    rig.set ("iLoadSource", 1);
    desk.answer (broken);
    EXPECT_FALSE (rig.alerts.texts().empty());
    EXPECT_EQ (rig.eq->getStoredValue ("iHasSourceProfile"), juce::var (0));
}

// The audio path allocates nothing: processing with the match on, both
// recording routines across chunk ends, and skipped samples while the
// matcher's lock is held elsewhere.
TYPED_TEST (EqMatch, AudioPathAllocatesNothingAndNeverWaits)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "the sanitizer owns the allocator";
    Rig<TypeParam> rig;
    rig.prepare (rate);
    const auto noise = whiteNoise (int (11 * rate), 13);
    rig.record (true, filtered (noise, filterA()));
    rig.record (false, filtered (noise, filterB()));
    rig.set ("iIsTransformEnabled", 1);

    const int block = 512;
    std::vector<float> y (block * 2);
    const float* out = rig.eq->getOutputValuePtr (0);
    auto run = [&] (const qv::SampleEntry& entry, int samples) {
        const qvtest::AllocationCount count;
        for (int i = 0; i < samples; ++i)
        {
            rig.in[0] = rig.in[1] = noise[size_t (i)];
            entry();
            y[size_t (i % block)] = out[0];
        }
        return qvtest::AllocationCount::allocations();
    };
    EXPECT_EQ (run (rig.module.mono, 40000), 0);
    EXPECT_EQ (run (rig.module.stereo, 40000), 0);
    rig.set ("iModeSource", 1);
    EXPECT_EQ (run (rig.module.mono, 40000), 0);
    EXPECT_EQ (run (rig.module.stereo, 40000), 0);

    // The matcher's lock held by another thread: samples pass and are not
    // taken, and the routine does not wait.
    const double progress = rig.eq->getMatcher().getAnalysisProgress();
    std::atomic<bool> held { false }, release { false };
    std::thread holder ([&] {
        const juce::ScopedLock guard (rig.eq->getMatcher().getLock());
        held = true;
        while (! release)
            std::this_thread::yield();
    });
    while (! held)
        std::this_thread::yield();
    EXPECT_EQ (run (rig.module.mono, 20000), 0);
    EXPECT_EQ (out[0], noise[19999]);
    release = true;
    holder.join();
    EXPECT_EQ (rig.eq->getMatcher().getAnalysisProgress(), progress);
}
} // namespace
} // namespace vexilprofilerv2_tests
