// The octave distortion and the OD250 in a module, through qv-netrun, by
// their type names: float and double, mono and stereo, tuned by a parameter
// stored on the circuit; the module's output is the core's own.
#include "models/effects/drive/octavedist.h"
#include "models/effects/drive/od250.h"
#include "tests/circuits/effects/netrunfixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

class DriveNetrun : public effectnetrun::EffectNetrun
{
};

template <class Core>
std::vector<double> direct (const std::vector<float>& x, double rate, const char* name, double value)
{
    using T = typename Core::sample_type;
    Core core;
    core.setParameter (name, static_cast<T> (value));
    core.prepare (static_cast<T> (rate));
    std::vector<double> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        T v = static_cast<T> (x[i]);
        core.processMono (v);
        y[i] = static_cast<double> (static_cast<float> (v));
    }
    return y;
}
} // namespace

TEST_F (DriveNetrun, EachDrivePlaysInAModule)
{
    constexpr double rate = 48000.0;
    std::vector<float> x (static_cast<size_t> (rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (0.2 * std::sin (2.0 * kPi * 220.0 * i / rate) + 0.05 * std::sin (2.0 * kPi * 1500.0 * i / rate));
    writeInput (x, rate);

    struct Case
    {
        const char* type;
        const char* name;
        double value;
        std::vector<double> (*floatRun) (const std::vector<float>&, double, const char*, double);
        std::vector<double> (*doubleRun) (const std::vector<float>&, double, const char*, double);
    };
    const Case cases[] = {
        { "octaviaZEPH_circuit", "fDrive", 0.8, &direct<ZEPH_OctaveDist<float>>, &direct<ZEPH_OctaveDist<double>> },
        { "DOD250ZEPH_circuit", "fGain", 0.9, &direct<ZEPH_DOD250<float>>, &direct<ZEPH_DOD250<double>> },
    };
    for (const auto& c : cases)
    {
        const auto file = network (juce::String ("<circuit stockname=\"") + c.type
                                   + "\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/></circuit>");
        for (const bool is64 : { false, true })
        {
            const auto expected = (is64 ? c.doubleRun : c.floatRun) (x, rate, c.name, c.value);
            for (const char* mode : { "--mono", "--stereo" })
            {
                SCOPED_TRACE (testing::Message() << c.type << " " << mode << (is64 ? " double" : " float"));
                juce::StringArray extra { "--set", juce::String ("2:") + c.name + "=" + juce::String (c.value), mode };
                if (is64)
                    extra.add ("--double");
                const auto result = runNetrun (file, extra);
                ASSERT_EQ (result.code, 0) << result.err;
                ASSERT_EQ (result.audio.getNumSamples(), static_cast<int> (x.size()));
                for (int ch = 0; ch < result.audio.getNumChannels(); ++ch)
                {
                    SCOPED_TRACE (ch);
                    const float* y = result.audio.getReadPointer (ch);
                    // Past the first glides and the slow bias filters'
                    // settling, the module plays what the core plays alone.
                    double err = 0.0, ref = 0.0;
                    for (size_t i = x.size() / 2; i < x.size(); ++i)
                    {
                        ASSERT_TRUE (std::isfinite (y[i]));
                        err += (y[i] - expected[i]) * (y[i] - expected[i]);
                        ref += expected[i] * expected[i];
                    }
                    EXPECT_GT (ref, 1e-2 * static_cast<double> (x.size() / 2) * 1e-2);
                    EXPECT_LT (std::sqrt (err / ref), 1e-3);
                }
            }
        }
    }
}
