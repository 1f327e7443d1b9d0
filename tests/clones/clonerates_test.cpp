#include "clones/cloneloading.h"
#include "clones/whmodela.h"
#include "tests/clones/clonemodelfixture.h"
#include "tests/support/buildpaths.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

// A clone plays alike at every rate the engine accepts: its level in the band
// both rates carry stays within 1 dB of its level at 48 kHz.
namespace clonerates_test
{
std::string bundled (const juce::String& name)
{
    juce::MemoryBlock b;
    qvtest::sourceDir().getChildFile ("data/clones").getChildFile (name).loadFileAsData (b);
    return std::string (static_cast<const char*> (b.getData()), b.getSize());
}

// The output of the clone, played as the player loads it, at `rate`, after
// its FIRs have settled.
std::vector<double> played (const std::string& bytes, double rate)
{
    auto model = std::make_unique<kvtTG::WHModelA<float>>();
    std::istringstream in (bytes);
    ::testing::internal::CaptureStdout();
    const bool loaded = kvtTG::loadCloneForPlaying (*model, in, static_cast<float> (rate));
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE (loaded);
    const auto x = clonefixture::guitarSignal (rate, 1.2);
    std::vector<double> y;
    const size_t from = static_cast<size_t> (rate * 0.2);
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double v = model->processSample (x[n]);
        if (n >= from)
            y.push_back (v);
    }
    return y;
}

// Mean power of the signal between loHz and hiHz, in dB.
double bandLevelDb (const std::vector<double>& y, double rate, double loHz, double hiHz)
{
    std::vector<double> frame (y);
    const size_t n = frame.size();
    std::vector<fftw_complex> spectrum (n / 2 + 1);
    auto plan = fftw_plan_dft_r2c_1d (static_cast<int> (n), frame.data(), spectrum.data(), FFTW_ESTIMATE);
    fftw_execute (plan);
    fftw_destroy_plan (plan);
    double e = 1e-30;
    for (size_t k = 0; k < spectrum.size(); ++k)
    {
        const double hz = static_cast<double> (k) * rate / static_cast<double> (n);
        if (hz >= loHz && hz < hiHz)
            e += 2.0 * (spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]);
    }
    return 10.0 * std::log10 (e / (static_cast<double> (n) * static_cast<double> (n)));
}

TEST (CloneRateLevels, EveryBundledClonePlaysAtItsLevelAtEveryRate)
{
    const char* clones[] = { "default.tg",     "blackface_clean.tg", "british_crunch.tg",
                             "classa_chime.tg", "granite_bass.tg",   "modern_highgain.tg" };
    const double rates[] = { 8000, 11025, 16000, 22050, 32000, 44100, 88200, 96000, 192000, 384000 };
    for (const char* name : clones)
    {
        const auto bytes = bundled (name);
        const auto reference = played (bytes, 48000);
        for (const double rate : rates)
        {
            // The band both rates carry, below either's anti-alias roll-off.
            const double top = 0.45 * std::min (rate, 48000.0);
            const auto y = played (bytes, rate);
            bool finite = true;
            for (const double v : y)
                finite = finite && std::isfinite (v);
            ASSERT_TRUE (finite) << name << " at " << rate;
            const double difference = bandLevelDb (y, rate, 50, top) - bandLevelDb (reference, 48000, 50, top);
            EXPECT_LT (std::abs (difference), 1.0) << name << " at " << rate << " Hz: " << difference << " dB";
        }
    }
}
} // namespace clonerates_test
