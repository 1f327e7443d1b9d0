// The octave distortion, the OD250, the Dist+, the White Boost, the DC
// distortion and the two fuzzes in a module, through qv-netrun, by their type
// names: float and double, mono and stereo, tuned by a parameter stored on
// the circuit; the module's output is the core's own.
#include "models/effects/drive/dcdistortion.h"
#include "models/effects/drive/distplus.h"
#include "models/effects/drive/octavedist.h"
#include "models/effects/drive/od250.h"
#include "models/effects/drive/roundfuzz.h"
#include "models/effects/drive/trifuzz.h"
#include "models/effects/drive/whiteboost.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace drivenetrun_tests
{
namespace
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

class DriveNetrun : public fxmodelchecks::ModelNetrun
{
};

// The core alone, its output as the module writes it (in float).
template <class Core>
std::vector<double> direct (const std::vector<float>& x, double rate, const char* name, double value)
{
    auto y = fxmodelchecks::coreOutput<Core> (x, rate, { { name, value } });
    for (auto& v : y)
        v = static_cast<double> (static_cast<float> (v));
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
        { "MXRDistPlus_circuit", "fDrive", 0.8, &direct<ZEPH_MXR_DISTPLUS<float>>, &direct<ZEPH_MXR_DISTPLUS<double>> },
        { "WhiteBoost_circuit", "fGain", 0.8, &direct<ZEPH_WHITE_BOOST<float>>, &direct<ZEPH_WHITE_BOOST<double>> },
        { "DcDistortion_circuit", "fGain", 0.8, &direct<ZEPH_DC_Distortion<float>>, &direct<ZEPH_DC_Distortion<double>> },
        { "TriFuzz_circuit", "fSustain", 0.8, &direct<ZEPH_Tri_Fuzz<float>>, &direct<ZEPH_Tri_Fuzz<double>> },
        { "RoundFuzz_circuit", "fFuzz", 0.7, &direct<ZEPH_Round_Fuzz<float>>, &direct<ZEPH_Round_Fuzz<double>> },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        const juce::String set = juce::String ("2:") + c.name + "=" + juce::String (c.value);
        // Past the first glides and the slow bias filters' settling, the
        // module plays what the core plays alone.
        expectPlaysAsTheCore (single (c.type), { set.toRawUTF8() }, c.floatRun (x, rate, c.name, c.value),
                              c.doubleRun (x, rate, c.name, c.value), 1e-3,
                              1e-2 * static_cast<double> (x.size() / 2) * 1e-2, x.size() / 2, true);
        if (HasFatalFailure())
            return;
    }
}
} // namespace
} // namespace drivenetrun_tests
