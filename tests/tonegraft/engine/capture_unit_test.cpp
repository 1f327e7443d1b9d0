#include "tests/tonegraft/engine/capturedevice.h"
#include "tests/tonegraft/engine/capturefakes.h"
#include "tests/tonegraft/engine/enginefakes.h"

#include "tonegraft/engine/capture/stepcalibration.h"
#include "tonegraft/engine/clonefiles/tgclonefiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace capture_unit_test
{
using namespace kvtTG;
using namespace capturefakes;
using capture_device::DeviceLoop;
using Kind = StimCapComponentKind;

TGStimCap_Test makeTest (uint32_t type, uint32_t id)
{
    TGStimCap_Test t;
    t.type = type;
    t.id = id;
    return t;
}

// Spectra of the 4096-point window, one per planned step, with a value per
// step at one bin.
StimCapStepData stepsWith (const TGStimCap_Test& test, const std::function<void (size_t, const StimCapStep&, StimCapSpectrum&)>& fill)
{
    StimCapStepData data;
    const auto plan = stimCapStepPlan (test, 0.0f);
    for (size_t i = 0; i < plan.size(); ++i)
    {
        StimCapSpectrum s;
        s.magnitudeDb.assign (2048, -200.0f);
        s.normalisedMagnitude.assign (2048, 0.0f);
        fill (i, plan[i], s);
        data.steps.push_back (plan[i]);
        data.spectra.push_back (s);
    }
    return data;
}

// Scripts of a device that flattens at -30 dB, with a most distorted bin
// whose fundamental-to-harmonic ratio passes 50 from the third sweep step.
void scriptPlausibleDevice (FakeUnit& f)
{
    f.slot (Kind::latency).script = [] (const TGStimCap_Test&, StimCapTestResult& r) {
        r.latency.latencySamples = 480;
        r.latency.latencyMs = 10.0f;
    };
    f.slot (Kind::transfer).script = [] (const TGStimCap_Test& t, StimCapTestResult& r) {
        if (t.type == testTransfer27)
            r.steps = stepsWith (t, [] (size_t, const StimCapStep& st, StimCapSpectrum& s) {
                s.magnitudeDb[st.bin] = std::min (st.level, -30.0f);
            });
        if (t.type == testCleanSweep)
            r.steps = stepsWith (t, [] (size_t i, const StimCapStep&, StimCapSpectrum& s) {
                s.normalisedMagnitude[10] = 1.0f;
                s.normalisedMagnitude[20] = i >= 2 ? 0.01f : 0.1f;
            });
    };
    f.slot (Kind::frequencyResponse).script = [] (const TGStimCap_Test&, StimCapTestResult& r) {
        StimCapFRValue a, b;
        a.frequency = 200.0f;
        a.levelDb = -12.0f;
        b.frequency = 430.0f;
        b.levelDb = -6.0f;
        r.frequencyResponse.fundamentals = { a, b };
    };
}

// Blocks through the device and the message-thread service, as the host
// runs them, until the unit reports `until` or the budget runs out.
int runUnit (TGStimCap& unit, DeviceLoop& loop, int32_t until, int maxBlocks, std::vector<float>* progress = nullptr)
{
    for (int i = 0; i < maxBlocks; ++i)
    {
        const int32_t status = loop.step (i == 0 ? 0 : 2);
        unit.service();
        if (progress != nullptr)
            progress->push_back (unit.getProgress());
        if (status == until)
            return i + 1;
    }
    return -1;
}

std::vector<uint32_t> idsOf (const std::vector<TGStimCap_Test>& tests)
{
    std::vector<uint32_t> ids;
    for (const auto& t : tests)
        ids.push_back (t.id);
    return ids;
}

TEST (TGStimCapWalk, TheFirstUnitRunsItsListAndEveryFollowUpInOrder)
{
    FakeUnit f;
    scriptPlausibleDevice (f);
    auto& u = *f.unit;
    u.addDefaultTests (0);
    u.prepare (48000.0);
    u.reset();
    u.rewind();

    DeviceLoop loop (u, [] (float x) { return x; });
    std::vector<float> progress;
    ASSERT_GT (runUnit (u, loop, stimCapAllDone, 2000, &progress), 0);

    // Latency, calibration, full transfer, the distortion search, the clean
    // sweep at the most distorted frequency, the response at the clean level
    // under the reference id, then the two waveform tests.
    EXPECT_EQ (idsOf (f.started), (std::vector<uint32_t> { 45, 137, 9, 36, 15, 43, 59, 130 }));
    const auto& s = f.started;
    EXPECT_EQ (s[3].type, uint32_t (testFrequencyResponse));
    EXPECT_FLOAT_EQ (s[3].level, -5.0f);  // the plateau from -25 dB gives min(-25 + 20, -1)
    EXPECT_EQ (s[4].type, uint32_t (testCleanSweep));
    EXPECT_FLOAT_EQ (s[4].frequency, 430.0f);
    EXPECT_FLOAT_EQ (s[5].level, -30.0f);
    EXPECT_EQ (s[6].type, uint32_t (testWaveFloor));
    EXPECT_FLOAT_EQ (s[6].levelDb, -5.0f);
    EXPECT_FLOAT_EQ (s[6].upperFrequency, 21000.0f);
    EXPECT_FLOAT_EQ (s[6].floorDb, -120.0f);
    EXPECT_EQ (s[7].type, uint32_t (testWaveUpper));
    EXPECT_FLOAT_EQ (s[7].levelDb, -12.0f);  // the (empty) calibration's threshold
    EXPECT_FLOAT_EQ (s[7].durationMs, 10000.0f);

    EXPECT_EQ (u.getReferenceTestId(), 43u);
    EXPECT_FLOAT_EQ (u.getCleanLevel(), -30.0f);
    EXPECT_FLOAT_EQ (u.getResult (15).levels.gainDb, -30.0f);
    // The search found its frequency, and the curve it leaves is relative
    // to the loudest point.
    EXPECT_FALSE (f.slot (Kind::frequencyResponse).search);
    ASSERT_EQ (f.slot (Kind::frequencyResponse).curve.size(), 2u);
    EXPECT_FLOAT_EQ (f.slot (Kind::frequencyResponse).curve[0].relativeDb, -6.0f);
    EXPECT_NEAR (f.slot (Kind::frequencyResponse).curve[0].relativeGain, 0.501187f, 1e-5f);

    // The latency result is filed under 0, and every later test waits it.
    EXPECT_FALSE (u.getResult (45).isValid());
    EXPECT_EQ (u.getResult (0).latency.latencySamples, 480u);
    for (auto k : { Kind::frequencyResponse, Kind::transfer, Kind::waveform, Kind::level, Kind::stepCalibration })
        EXPECT_EQ (f.slot (k).component().latencySamples, 480) << int (k);

    // The unit's own block step, over every change of test.
    EXPECT_EQ (loop.allocations, 0);
    EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
    EXPECT_FLOAT_EQ (progress.back(), 1.0f);
    EXPECT_EQ (loop.step (2), stimCapAllDone);
    EXPECT_EQ (u.getUnitState(), TGStimCap::unitStopped);
}

TEST (TGStimCapWalk, RewindStartsOverAndChangesToTheListKeepTheWalksPlace)
{
    FakeUnit f;
    auto& u = *f.unit;
    u.addDefaultTests (0);
    u.prepare (48000.0);
    u.rewind();
    DeviceLoop loop (u, [] (float x) { return x; });
    // Run into the second test.
    for (int i = 0; i < 200 && f.started.size() < 2; ++i)
    {
        loop.step (i == 0 ? 0 : 2);
        u.service();
    }
    ASSERT_EQ (idsOf (f.started), (std::vector<uint32_t> { 45, 137 }));
    // An earlier test removed or moved to the end must not make the walk
    // skip the test after the current one.
    EXPECT_TRUE (u.removeTest (45));
    u.addTest (makeTest (testStepCalibration, 137));
    u.addTest (makeTest (testLatency, 45));
    ASSERT_GT (runUnit (u, loop, stimCapAllDone, 2000), 0);
    // 9 comes next; the moved tests run after it, before the follow-ups that
    // the full transfer appends.
    EXPECT_EQ (idsOf (f.started), (std::vector<uint32_t> { 45, 137, 9, 137, 45, 36, 15, 21, 59, 130 }));

    f.started.clear();
    u.rewind();
    EXPECT_FALSE (u.isAllDone());
    EXPECT_EQ (u.getProgress(), 0.0f);
    ASSERT_EQ (f.started.size(), 1u);
    EXPECT_EQ (f.started[0].id, 9u);  // the list now starts with the full transfer
}

TEST (TGStimCapWalk, AnEmptyListIsDoneAtOnce)
{
    FakeUnit f;
    f.unit->prepare (48000.0);
    f.unit->rewind();
    EXPECT_TRUE (f.unit->isAllDone());
    DeviceLoop loop (*f.unit, [] (float x) { return x; });
    EXPECT_EQ (loop.step (0), stimCapAllDone);
    EXPECT_FLOAT_EQ (f.unit->getProgress(), 1.0f);
}

TEST (TGStimCapWalk, AFailingComponentStopsTheUnitAndKeepsItsStatus)
{
    FakeUnit f;
    auto& u = *f.unit;
    u.addDefaultTests (0);
    u.prepare (48000.0);
    u.rewind();
    for (int32_t failure : { stimCapLostSignal, stimCapNoiseGate })
    {
        f.slot (Kind::latency).fake.failWith = failure;
        DeviceLoop loop (u, [] (float x) { return x; });
        for (int i = 0; i < 10; ++i)
        {
            EXPECT_EQ (loop.step (2), failure);
            u.service();
        }
        EXPECT_EQ (u.getUnitState(), TGStimCap::unitStopped);
        EXPECT_EQ (f.started.size(), 1u);
    }
}

TEST (TGStimCapTests, DuplicatesTypesWithoutAPlanAndOfflineUse)
{
    FakeUnit f;
    auto& u = *f.unit;
    u.prepare (48000.0);
    u.addTest (makeTest (testStepCalibration, 5));
    u.addTest (makeTest (testTransfer27, 6));
    u.addTest (makeTest (testTransfer21, 5));  // replaces the first 5, at the end
    TGStimCap_Test found;
    ASSERT_TRUE (u.findTest (5, found));
    EXPECT_EQ (found.type, uint32_t (testTransfer21));
    EXPECT_EQ (idsOf (u.getTests()), (std::vector<uint32_t> { 6, 5 }));

    // Types 7, 9, 18, 19 and above 22 have no plan; the last component
    // stays the active one.
    ASSERT_TRUE (u.startTest (5));
    EXPECT_EQ (f.slot (Kind::transfer).planned.type, uint32_t (testTransfer21));
    for (uint32_t type : { 7u, 9u, 18u, 19u, 23u })
        EXPECT_FALSE (u.setupTest (makeTest (type, 70))) << type;
    EXPECT_FALSE (u.startTest (99));
    float samples[8] = {};
    ASSERT_TRUE (u.renderStimulus (samples, 8));
    EXPECT_EQ (samples[3], 0.25f);

    // A model test set up from another unit's list starts though this
    // unit does not list it.
    ASSERT_TRUE (u.setupTest (makeTest (testWaveFloor, 39)));
    EXPECT_TRUE (u.startTest (39));
    EXPECT_TRUE (u.removeTest (6));
    EXPECT_FALSE (u.removeTest (6));
}

TEST (TGStimCapResults, TheFirstResultStaysUnlessReplacedAndResetClearsThem)
{
    FakeUnit f;
    auto& u = *f.unit;
    u.prepare (48000.0);
    float filing = 0.0f;
    f.slot (Kind::stepCalibration).script = [&] (const TGStimCap_Test&, StimCapTestResult& r) {
        r.levels.gain = ++filing;
    };
    EXPECT_EQ (u.getResult (137), StimCapTestResult());

    ASSERT_TRUE (u.setupTest (makeTest (testStepCalibration, 137)));
    u.fileCurrentResult (false);
    u.fileCurrentResult (false);
    EXPECT_EQ (u.getResult (137).levels.gain, 1.0f);
    EXPECT_EQ (u.getResult (137).valid, 137u);
    EXPECT_EQ (u.getResult (137).test.type, uint32_t (testStepCalibration));
    u.fileCurrentResult (true);
    EXPECT_EQ (u.getResult (137).levels.gain, 3.0f);

    u.addTest (makeTest (testCleanSweep, 15));
    u.addTest (makeTest (testFrequencyResponse, 36));
    u.addTest (makeTest (testFrequencyResponse, 21));
    u.addTest (makeTest (testTransfer27, 9));
    u.reset();
    EXPECT_FALSE (u.getResult (137).isValid());
    EXPECT_EQ (idsOf (u.getTests()), (std::vector<uint32_t> { 9 }));
}

// What the unit derives from single stored results.
TEST (TGStimCapResults, FollowUpValuesFromStoredResults)
{
    FakeUnit f;
    auto& u = *f.unit;
    u.prepare (48000.0);
    f.slot (Kind::transfer).script = [] (const TGStimCap_Test& t, StimCapTestResult& r) {
        // Never within 1 dB of the step before, and never a clean step.
        r.steps = stepsWith (t, [] (size_t i, const StimCapStep& st, StimCapSpectrum& s) {
            s.magnitudeDb[st.bin] = float (i) * 5.0f - 150.0f;
            s.normalisedMagnitude[10] = 1.0f;
            s.normalisedMagnitude[30] = 0.5f;
        });
    };
    ASSERT_TRUE (u.setupTest (makeTest (testTransfer27, 9)));
    u.fileCurrentResult (false);
    EXPECT_FLOAT_EQ (u.getFollowUpLevel(), -1.0f);  // no plateau: min(-1 + 20, -1)
    EXPECT_EQ (u.getReferenceTestId(), 43u);        // the -25 dB step's slot

    auto sweep = makeTest (testCleanSweep, 15);
    sweep.frequency = 430.0f;
    ASSERT_TRUE (u.setupTest (sweep));
    ASSERT_EQ (f.slot (Kind::transfer).planned.type, uint32_t (testCleanSweep));
    u.fileCurrentResult (false);
    // Ten steps, none clean: stored at -80 dB, repeated at -110 dB.
    EXPECT_FLOAT_EQ (u.getResult (15).levels.gainDb, -80.0f);
    TGStimCap_Test reference;
    ASSERT_TRUE (u.findTest (43, reference));
    EXPECT_FLOAT_EQ (reference.level, -110.0f);
    EXPECT_EQ (reference.type, uint32_t (testFrequencyResponse));
}

TEST (TGStimCapResults, CaptureEvaluationWritesTheQualities)
{
    struct Case
    {
        const char* name;
        uint32_t reference, followUp, transfer, wave;
        size_t referencePoints, followUpPoints;
        uint32_t overall;
    };
    const Case cases[] = {
        { "all good", 0, 0, 0, 0, 3, 3, 0 },
        { "worst wins", 1, 3, 2, 0, 3, 3, 3 },
        { "points differ", 0, 0, 0, 0, 3, 2, 4 },
    };
    for (const auto& c : cases)
    {
        FakeUnit f, second;
        auto& u = *f.unit;
        u.prepare (48000.0);
        f.slot (Kind::frequencyResponse).script = [&] (const TGStimCap_Test& t, StimCapTestResult& r) {
            const bool ref = t.id == 21;
            r.frequencyResponse.quality = ref ? c.reference : c.followUp;
            r.frequencyResponse.fundamentals.resize (ref ? c.referencePoints : c.followUpPoints);
        };
        f.slot (Kind::transfer).script = [&] (const TGStimCap_Test& t, StimCapTestResult& r) {
            r.steps.quality = c.transfer;
            if (t.id == 6)
                r.wave.quality = c.wave;
        };
        for (auto t : { makeTest (testFrequencyResponse, 21), makeTest (testFrequencyResponse, 36),
                        makeTest (testTransfer27, 9), makeTest (testTransferSweep, 6) })
        {
            ASSERT_TRUE (u.setupTest (t));
            u.fileCurrentResult (false);
        }
        WHModelA<float> model;
        second.unit->prepare (48000.0);
        u.evaluateCapture (*second.unit, model);
        const auto& p = model.params;
        EXPECT_EQ (p.settingsV9[0], c.reference) << c.name;
        EXPECT_EQ (p.settingsV9[1], c.followUp) << c.name;
        EXPECT_EQ (p.settingsV9[2], c.transfer) << c.name;
        EXPECT_EQ (p.settingsV9[3], c.wave) << c.name;
        EXPECT_EQ (p.settingsV9[4], c.wave) << c.name;
        EXPECT_EQ (p.valueV9A, c.overall) << c.name;
        // No clean sweep was run: the clean level reads 0 dB.
        EXPECT_EQ (u.getCleanLevel(), 0.0f);
        // The second unit holds its waveform tests at its own threshold.
        TGStimCap_Test floor, upper;
        ASSERT_TRUE (second.unit->findTest (39, floor));
        ASSERT_TRUE (second.unit->findTest (133, upper));
        EXPECT_FLOAT_EQ (floor.upperFrequency, 18000.0f);  // no full transfer finished in this unit
        EXPECT_FLOAT_EQ (upper.levelDb, -1.0f);
    }
}

//==============================================================================
// Output RMS of tanh(g x) * scale for Gaussian noise of RMS a, by
// quadrature of the normal density.
double tanhNoiseRms (double a, double g, double scale)
{
    if (a <= 0.0)
        return 0.0;
    constexpr int n = 8001;
    const double h = 16.0 / (n - 1);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double z = -8.0 + i * h;
        const double y = std::tanh (g * a * z) * scale;
        sum += y * y * std::exp (-0.5 * z * z) * h;
    }
    return std::sqrt (sum / std::sqrt (2.0 * M_PI));
}

// The unit with the real step calibration against two devices written
// here: a plain gain never compresses, tanh(30 x) does where the closed
// form says. The whole run, test changes included, allocates nothing on
// the audio thread.
TEST (TGStimCapCapture, StepCalibrationOfAGainAndOfATanh)
{
    constexpr double g = 30.0, scale = 0.1;
    TGStimCap_Test t = makeTest (testStepCalibration, 137);
    StimCapStepData expected;
    {
        for (const auto& step : stimCapStepPlan (t, 0.0f))
        {
            expected.steps.push_back (step);
            StimCapSpectrum s;
            s.rms = float (tanhNoiseRms (step.level >= -9999.9f ? std::pow (10.0, step.level / 20.0) : 0.0, g, scale));
            expected.spectra.push_back (s);
        }
    }
    const float tanhThreshold = evaluateStepThreshold (expected);
    ASSERT_GT (tanhThreshold, -45.0f);
    ASSERT_LT (tanhThreshold, -15.0f);

    struct Case
    {
        const char* name;
        std::function<float (float)> device;
        float threshold;
    };
    const Case cases[] = {
        { "gain", [] (float x) { return 0.5f * x; }, -12.0f },
        { "tanh", [] (float x) { return float (std::tanh (g * x) * scale); }, tanhThreshold },
    };
    for (const auto& c : cases)
    {
        FakeUnit f ({ Kind::stepCalibration });
        auto& u = *f.unit;
        u.prepare (48000.0);
        u.slot (Kind::stepCalibration)->component().latencySamples = 512;
        u.addTest (t);
        u.setOutputGain (1.0f);
        u.rewind();
        DeviceLoop loop (u, c.device);
        ASSERT_GT (runUnit (u, loop, stimCapAllDone, 20000), 0) << c.name;
        EXPECT_EQ (loop.allocations, 0) << c.name;
        EXPECT_NEAR (u.getStepThreshold(), c.threshold, 1.0f) << c.name;
        const auto r = u.getResult (137);
        ASSERT_EQ (r.steps.spectra.size(), 27u);
        EXPECT_EQ (r.test, t);
    }
}

// The real latency test finds the device's delay, and the calibration that
// follows waits for it before every level.
TEST (TGStimCapCapture, TheMeasuredLatencyHoldsForTheNextTest)
{
    FakeUnit f ({ Kind::latency, Kind::stepCalibration });
    auto& u = *f.unit;
    u.addDefaultTests (0);
    u.removeTest (stimCapIds::transfer);
    u.prepare (48000.0);
    u.rewind();
    constexpr uint32_t delay = 3000;
    DeviceLoop loop (u, [] (float x) { return 0.5f * x; }, delay, 64);
    ASSERT_GT (runUnit (u, loop, stimCapAllDone, 40000), 0);
    const auto latency = u.getResult (0);
    EXPECT_EQ (latency.test.id, stimCapIds::latency);
    EXPECT_GE (latency.latency.latencySamples, delay);
    EXPECT_LT (latency.latency.latencySamples, delay + 3 * 1024);
    EXPECT_EQ (u.slot (Kind::stepCalibration)->component().latencySamples, int32_t (latency.latency.latencySamples));
    EXPECT_EQ (u.getStepThreshold(), -12.0f);
    // Every level was measured after the delay: its RMS is the gain's.
    const auto cal = u.getResult (137);
    ASSERT_EQ (cal.steps.spectra.size(), 27u);
    EXPECT_NEAR (cal.steps.spectra[20].rms / (0.5f * std::pow (10.0f, cal.steps.steps[20].level / 20.0f)), 1.0f, 0.05f);
}

// The first unit with every real component, through a device with a
// delay: the default list and its follow-ups run to the end without a
// failure, every result is filed, and the block step allocates nothing.
TEST (TGStimCapCapture, AWholeCaptureOfAGainAndOfATanh)
{
    struct Case
    {
        const char* name;
        std::function<float (float)> device;
    };
    const Case cases[] = {
        { "gain", [] (float x) { return 0.5f * x; } },
        { "tanh", [] (float x) { return std::tanh (20.0f * x) * 0.05f; } },
    };
    float thresholds[2] = {};
    int n = 0;
    for (const auto& c : cases)
    {
        TGStimCap u;
        u.addDefaultTests (0);
        u.prepare (48000.0);
        u.reset();
        u.rewind();
        DeviceLoop loop (u, c.device, 700, 64);
        int32_t status = 0;
        int blocks = 0;
        for (; blocks < 48000 * 400 / 64; ++blocks)
        {
            status = loop.step (blocks == 0 ? 0 : 2);
            u.service();
            if (status != stimCapRunning)
                break;
        }
        ASSERT_EQ (status, stimCapAllDone) << c.name << " after " << blocks << " blocks, in test " << u.getCurrentTest().id;
        EXPECT_EQ (loop.allocations, 0) << c.name;
        EXPECT_EQ (u.getResult (0).test.id, stimCapIds::latency) << c.name;
        for (uint32_t id : { 137u, 9u, 36u, 15u, u.getReferenceTestId(), 59u, 130u })
            EXPECT_TRUE (u.getResult (id).isValid()) << c.name << " " << id;
        EXPECT_EQ (u.getResult (9).steps.spectra.size(), 27u) << c.name;
        thresholds[n++] = u.getStepThreshold();

        // Saved to a capture file and read into fresh units, the recording
        // gives the fit the same measurements.
        const auto file = juce::File::createTempFile (".tgcap");
        TGCloneFiles files;
        ASSERT_TRUE (files.saveCaptureFile (file.getFullPathName().toStdString(), u)) << files.getLastError();
        TGStimCap first, second;
        second.addDefaultTests (1);
        ASSERT_TRUE (files.loadCaptureFile (file.getFullPathName().toStdString(), first, second)) << files.getLastError();
        file.deleteFile();
        EXPECT_EQ (first.getReferenceTestId(), u.getReferenceTestId()) << c.name;
        EXPECT_EQ (first.getReferenceValue(), u.getReferenceValue()) << c.name;
        for (uint32_t id : { 0u, 137u, 9u, 36u, 15u, u.getReferenceTestId(), 59u, 130u })
        {
            const auto was = u.getResult (id), back = first.getResult (id);
            EXPECT_EQ (back.valid, was.valid) << c.name << " " << id;
            EXPECT_TRUE (back.frequencyResponse == was.frequencyResponse) << c.name << " " << id;
            // The file leaves out the knee, which is worked out again from
            // the transfer pairs.
            EXPECT_TRUE (back.steps.steps == was.steps.steps && back.steps.spectra == was.steps.spectra
                         && back.steps.transfer == was.steps.transfer && back.steps.statistics == was.steps.statistics
                         && back.steps.quality == was.steps.quality)
                << c.name << " " << id;
            EXPECT_EQ (back.latency.latencySamples, was.latency.latencySamples) << c.name << " " << id;
            EXPECT_EQ (back.wave.response, was.wave.response) << c.name << " " << id;
        }
    }
    EXPECT_EQ (thresholds[0], -12.0f);
    EXPECT_LT (thresholds[1], -12.0f);
}

// A model test through the engine: the test is the first unit's, it runs
// offline on the second unit's step calibration through the audition
// model, and only the second unit's result changes.
TEST (TGStimCapCapture, AModelTestRunsOnTheSecondUnit)
{
    TGEngineParts parts;
    parts.firstUnit = std::make_unique<TGStimCap>();
    parts.secondUnit = std::make_unique<TGStimCap>();
    TGEngine<float> engine (true, std::move (parts));
    engine.prepare (48000.0);
    TGStimCap_Test listed;
    ASSERT_TRUE (engine.firstUnit().findTest (137, listed));
    EXPECT_FALSE (engine.secondUnit().findTest (137, listed));
    ASSERT_TRUE (engine.runTestThroughModel (137));
    const auto model = engine.secondUnit().getResult (137);
    ASSERT_TRUE (model.isValid());
    EXPECT_EQ (model.test.type, uint32_t (testStepCalibration));
    ASSERT_EQ (model.steps.spectra.size(), 27u);
    EXPECT_GT (model.steps.spectra[26].rms, model.steps.spectra[10].rms);
    EXPECT_FALSE (engine.firstUnit().getResult (137).isValid());
}

// While a fit runs, its model tests hear the model the fit has made so far,
// though the audition model is not yet a loaded clone (which would play its
// input dry): a model 20 dB down gives steps 20 dB under the dry ones.
TEST (TGStimCapCapture, AModelTestDuringAFitHearsTheModelNotTheDryInput)
{
    TGEngineParts parts;
    parts.firstUnit = std::make_unique<TGStimCap>();
    parts.secondUnit = std::make_unique<TGStimCap>();
    parts.makeProfiler = [] { return std::make_unique<tgfakes::FakeProfiler>(); };
    TGEngine<float> engine (true, std::move (parts));
    engine.prepare (48000.0);
    auto& model = engine.getModel();
    auto& p = model.params;
    p.preDistEnabled = p.distortionEnabled = p.postFIREnabled = p.toneStackEnabled = false;
    p.masterDb = -20.0f;
    model.setup (false);
    ASSERT_FALSE (model.ready);

    ASSERT_TRUE (engine.runTestThroughModel (137));
    const auto dry = engine.secondUnit().getResult (137);
    auto* profiler = engine.ensureProfiler();
    ASSERT_NE (profiler, nullptr);
    profiler->beginRun();
    ASSERT_TRUE (engine.runTestThroughModel (137));
    const auto fitted = engine.secondUnit().getResult (137);
    profiler->abandonRun();

    ASSERT_EQ (dry.steps.spectra.size(), fitted.steps.spectra.size());
    ASSERT_FALSE (dry.steps.spectra.empty());
    const auto& a = dry.steps.spectra.back();
    const auto& b = fitted.steps.spectra.back();
    ASSERT_GT (a.rms, 0.0f);
    EXPECT_NEAR (20.0 * std::log10 (double (b.rms) / double (a.rms)), -20.0, 0.5);
    EXPECT_FALSE (model.enableOverride) << "the model plays as before once the test is done";
}

//==============================================================================
// The fitting thread queues tests into the first unit through the engine
// while the audio thread runs the capture and the message thread services
// it: nothing is shared without a guard, and the audio thread never waits.
TEST (TGStimCapThreads, TestsQueuedWhileTheCaptureRuns)
{
    std::vector<TGStimCap_Test> log;
    auto factory = [&log] (StimCapComponentKind k) -> std::unique_ptr<StimCapComponentSlot> {
        auto s = std::make_unique<FakeSlot> (k, log);
        s->fake.blocksPerTest = 2;
        return s;
    };
    TGEngineParts parts;
    parts.firstUnit = std::make_unique<TGStimCap> (factory);
    parts.secondUnit = std::make_unique<TGStimCap> (factory);
    TGEngine<float> engine (true, std::move (parts));
    engine.prepare (48000.0);
    engine.startCapture();

    // The walk ends for good when it runs out of tests, so the device's
    // blocks come no faster than two to a round of the fitting thread: one
    // that a busy machine holds back would otherwise leave the walk to run
    // dry. The count is relaxed, so it orders nothing that ThreadSanitizer
    // should see.
    std::atomic<bool> audioDone { false };
    std::atomic<uint32_t> fittingRounds { 0 };
    std::thread audio ([&] {
        DeviceLoop loop (engine, [] (float x) { return x; });
        uint32_t paced = 0;
        for (int i = 0; ! audioDone.load(); ++i)
        {
            while (fittingRounds.load (std::memory_order_relaxed) < paced + 2 && ! audioDone.load())
                std::this_thread::sleep_for (std::chrono::microseconds (20));
            paced = fittingRounds.load (std::memory_order_relaxed);
            loop.step (i == 0 ? 0 : 2);
            std::this_thread::sleep_for (std::chrono::microseconds (20));
        }
    });
    std::thread fitting ([&] {
        for (uint32_t i = 0; ! audioDone.load(); ++i, fittingRounds.fetch_add (1, std::memory_order_relaxed))
        {
            auto t = makeTest (testFrequencyResponse, 600 + i % 4);
            t.level = -float (i % 40);
            engine.queueTest (t);
            TGStimCap_Test found;
            engine.firstUnit().findTest (600 + (i + 1) % 4, found);
            (void) engine.getTestResult (600 + i % 4);
            if (i % 7 == 0)
                engine.firstUnit().removeTest (600 + (i + 2) % 4);
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });
    // The message thread: for half a second, and until the walk has run
    // queued tests (at most 30 s: a sanitized run beside others is slow).
    const auto start = std::chrono::steady_clock::now();
    auto queuedRan = [&log] {
        return std::count_if (log.begin(), log.end(), [] (const TGStimCap_Test& t) { return t.id >= 600; }) >= 20;
    };
    auto elapsed = [start] { return std::chrono::steady_clock::now() - start; };
    while ((! queuedRan() || elapsed() < std::chrono::milliseconds (500)) && elapsed() < std::chrono::seconds (30))
    {
        engine.service();
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    audioDone = true;
    audio.join();
    fitting.join();
    engine.service();

    // The walk went on through the tests the fitting thread queued.
    EXPECT_TRUE (queuedRan());
    // A latency result is filed under 0 and known by its test.
    EXPECT_EQ (engine.firstUnit().getResult (0).test.type, uint32_t (testLatency));
}
} // namespace capture_unit_test
