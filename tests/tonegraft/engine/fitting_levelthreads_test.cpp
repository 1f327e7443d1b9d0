#include "tonegraft/engine/capture/stimcaplists.h"
#include "tonegraft/engine/fitting/tgprofiler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <dlfcn.h>
#include <pthread.h>
#include <vector>

// Thread creation that a test can make fail: while armed, the n-th thread
// this program creates is refused with EAGAIN, as a process out of threads
// refuses it; every other creation goes to the system's own.
namespace fitting_levelthreads_test
{
std::atomic<int> refuseCreation { 0 };
std::atomic<int> creations { 0 };
} // namespace fitting_levelthreads_test

extern "C" int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*start) (void*), void* argument)
{
    using Create = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
    static const auto system = reinterpret_cast<Create> (dlsym (RTLD_NEXT, "pthread_create"));
    using namespace fitting_levelthreads_test;
    const int refused = refuseCreation.load();
    if (refused > 0 && creations.fetch_add (1) + 1 == refused)
        return EAGAIN;
    return system (thread, attributes, start, argument);
}

namespace fitting_levelthreads_test
{
namespace
{
using namespace kvtTG;

// A distorting device's transfer test in small windows: each step's tone on
// bin 8 of 256 with a third harmonic, so the level measurement has three
// records to measure and each costs little.
StimCapTestResult transferCapture()
{
    StimCapTestResult r;
    for (const float level : { -30.0f, -20.0f, -10.0f })
    {
        StimCapStep step;
        step.level = level;
        step.amplitude = std::pow (10.0f, level / 20.0f);
        step.frequency = step.snappedFrequency = 1500.0f;
        step.bin = 8;
        StimCapSpectrum s;
        s.n = 256;
        s.bins = 128;
        s.magnitude.assign (128, 1e-6f);
        s.magnitude[8] = step.amplitude;
        s.magnitude[24] = 0.1f * step.amplitude;
        s.thd = 10.0f;
        r.steps.steps.push_back (step);
        r.steps.spectra.push_back (s);
    }
    return r;
}

// The level map the fit draws from the measurement, with the n-th thread
// creation of the measurement refused (0: none).
std::vector<LevelRow> levelMapRefusing (int n)
{
    TGProfiler_mkI profiler;
    const auto capture = transferCapture();
    profiler.setGetTestResult ([&] (std::uint32_t id) { return id == stimCapIds::transfer ? capture : StimCapTestResult {}; });
    profiler.prepare (48000.0);
    profiler.setKeepRunning (true);
    EXPECT_TRUE (profiler.transferCurveStage());
    EXPECT_FALSE (profiler.fitValues().cleanDevice);
    profiler.prepareCopies();
    creations = 0;
    refuseCreation = n;
    profiler.levelMeasurement();
    refuseCreation = 0;
    EXPECT_EQ (creations.load(), n > 0 ? 3 : 0) << "one creation per record";
    profiler.levelMapStage (0.0f);
    return profiler.fitValues().levelMap;
}
} // namespace

// A worker that cannot be started is measured on the fitting thread instead,
// as the genetic search makes a block it cannot start a thread for: the fit
// goes on with the same level map.
TEST (FittingStages, ALevelMeasurementWorkerThatCannotStartIsMeasuredInPlace)
{
    const auto expected = levelMapRefusing (0);
    ASSERT_EQ (expected.size(), 4u) << "the silent row and the three records";
    for (const int n : { 3, 1 })
    {
        const auto map = levelMapRefusing (n);
        ASSERT_EQ (map.size(), expected.size()) << n;
        for (std::size_t i = 0; i < map.size(); ++i)
        {
            EXPECT_EQ (map[i].shift, expected[i].shift) << n << ", row " << i;
            EXPECT_EQ (map[i].amplitude, expected[i].amplitude) << n << ", row " << i;
        }
    }
}
} // namespace fitting_levelthreads_test
