// Aliasing of the device-brand amplifiers as a player hears them: each of
// the 37 distinct amplifiers at full gain (every gain control at its top,
// the rest at the defaults) plays a loud 3517 Hz sine at 44.1 and 48 kHz,
// then through a bundled cabinet of its style. What a stage's harmonics put
// past the Nyquist frequency of the rate it runs at folds back to places
// that are no harmonic of the sine; the loudest such component below 8 kHz
// is measured against the fundamental.
//
// The amp simulation runs its stage chain at four times these rates and its
// power stage at eight, so what folds back is what the resamplers' filters
// let through. The limit is the one the bundled British amp keeps with its
// cabinet (tests/support/ampsounds.h); the figures of every amplifier are
// printed for the record.
//
// The loudest component that is no harmonic is not always a fold: the
// amplifiers with supply ripple put sidebands 120 Hz either side of the
// sine (at 3397 and 3637 Hz whatever the rate), some 40 dB under it at full
// gain. The power of the folded harmonics alone, summed over all the places
// they fold to (so some dB over the loudest of them), is printed beside it.

#include "circuits/convolution/cabmicconvolution.h"
#include "engine/circuitregistryfill.h"
#include "presets/sharedfolder.h"
#include "tests/models/amps/jc120signals.h"
#include "tests/models/effects/fxmodelsweep.h"
#include "tests/support/ampsounds.h"
#include "tests/support/buildpaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ampsim_brimwavealiasing_tests
{
namespace
{
constexpr double hz = 3517.0;
constexpr double drive = 0.5;
constexpr double foldsBelowHz = 8000.0;
// Below this lie the signal's DC and the window's skirt around it.
constexpr double lowestHz = 40.0;
constexpr int fftSize = 1 << 15;
// The knobs glide to their places and the level detectors settle.
constexpr double settleSeconds = 1.5;

// The British amp's limit (ampsounds.h): a device-brand amplifier that folds
// louder than that aliases worse than the project's own.
double britishLimitDb()
{
    for (const auto& amp : qvtest::bundledAmps())
        if (std::string (amp.folder) == "britishamp")
            return amp.foldLimitDb;
    return 0.0;
}

constexpr const char* closed4x12 = "Brackenrig 4x12 (BL)";
constexpr const char* bright4x12 = "7410 4x12";
constexpr const char* open2x12 = "7410 2x12 Combo";
constexpr const char* open1x12 = "7410 Prototype";
constexpr const char* microphone = "SM57";

// The cabinet each amplifier is heard through, by its controls: the master
// and presence heads a closed 4x12, the two-volume heads without a master
// the brighter 4x12, the combos with tremolo or reverb the open 2x12, the
// smallest ones (a volume and a tone or two) the open 1x12. Rows 34, 35 and
// 37 are the amplifiers of rows 29, 25 and 20.
struct Amp
{
    int row;
    const char* cabinet;
};

const Amp amps[] = {
    { 1, closed4x12 }, { 2, closed4x12 },  { 3, open2x12 },   { 4, bright4x12 },  { 5, open1x12 },
    { 6, open1x12 },   { 7, open2x12 },    { 8, open2x12 },   { 9, open2x12 },    { 10, open2x12 },
    { 11, open2x12 },  { 12, open2x12 },   { 13, open2x12 },  { 14, bright4x12 }, { 15, open2x12 },
    { 16, open2x12 },  { 17, open1x12 },   { 18, open2x12 },  { 19, open2x12 },   { 20, bright4x12 },
    { 21, open2x12 },  { 22, closed4x12 }, { 23, open2x12 },  { 24, bright4x12 }, { 25, open2x12 },
    { 26, open2x12 },  { 27, closed4x12 }, { 28, closed4x12 }, { 29, closed4x12 }, { 30, open2x12 },
    { 31, closed4x12 }, { 32, closed4x12 }, { 33, closed4x12 }, { 36, closed4x12 }, { 38, bright4x12 },
    { 39, closed4x12 }, { 40, open2x12 },
};

void PrintTo (const Amp& amp, std::ostream* os)
{
    *os << "row " << amp.row << " through " << amp.cabinet;
}

juce::String typeOf (int row)
{
    return "brimwave_model_" + juce::String (row).paddedLeft ('0', 2);
}

// The cabinet-and-microphone circuit by its type name, loaded from the
// contents the build packs into its shared folder.
class Cabinet
{
public:
    Cabinet (const char* cabinet, double rate)
        : circuit (createFloatCircuit ("convolution_circuit_ext", 2, juce::ValueTree ("circuit"), nullptr, nullptr))
    {
        auto* c = dynamic_cast<convolution_circuit_ext<float>*> (circuit.get());
        if (c == nullptr)
            return;
        c->declareParameters();
        c->addParameter ("cab_name", juce::String (cabinet), true);
        c->addParameter ("mike_name", juce::String (microphone), true);
        c->sampleRate = rate;
        c->updateModel();
        c->reset();
        loaded = c->getMixer().isLoaded();
        problem = c->getLastProblem();
        circuit->getInputPin (0)->value = in;
        entry = circuit->getKernel (true);
    }

    float play (float x)
    {
        in[0] = in[1] = x;
        entry();
        return circuit->getOutputValuePtr (0)[0];
    }

    std::unique_ptr<II_circuit> circuit;
    bool loaded = false;
    juce::String problem;

private:
    float in[2] {};
    qv::SampleEntry entry;
};

class BrimwaveAliasing : public ::testing::TestWithParam<Amp>
{
protected:
    static void SetUpTestSuite()
    {
        fillCircuitRegistry();
        savedFolder = sharedFolderPath;
        sharedFolderPath = qvtest::binaryPath() + "/shared";
    }

    static void TearDownTestSuite() { sharedFolderPath = savedFolder; }

    static juce::String savedFolder;
};

juce::String BrimwaveAliasing::savedFolder;

struct Measured
{
    qvtest::spectrum::Peak fold;
    double foldedPowerDb = 0.0;
    float peak = 0.0f;
};

Measured measure (const Amp& amp, double rate)
{
    Measured m;
    fxsweep::ModelRig rig ({ typeOf (amp.row), false });
    EXPECT_NE (rig.circuit, nullptr) << typeOf (amp.row);
    Cabinet cabinet (amp.cabinet, rate);
    EXPECT_TRUE (cabinet.loaded) << amp.cabinet << " did not load from " << sharedFolderPath;
    EXPECT_TRUE (cabinet.problem.isEmpty()) << cabinet.problem;
    if (rig.circuit == nullptr || ! cabinet.loaded)
        return m;

    rig.prepare (rate);
    int gains = 0;
    for (const auto& name : rig.declaredParameters())
        if (name.startsWith ("fGain"))
        {
            rig.set (name, 1.0);
            ++gains;
        }
    EXPECT_GT (gains, 0) << "no gain control";

    std::vector<float> y;
    const auto count = size_t (settleSeconds * rate) + (size_t) fftSize;
    y.reserve (count);
    rig.play (rate, count, true, y, hz, drive);
    for (auto& v : y)
        v = cabinet.play (v);

    const float* last = y.data() + y.size() - fftSize;
    for (int i = 0; i < fftSize; ++i)
        m.peak = std::max (m.peak, std::abs (last[i]));
    const auto p = qvtest::spectrum::power (last, fftSize);
    m.fold = qvtest::spectrum::loudestNonHarmonic (p, rate, hz, lowestHz, foldsBelowHz);
    const std::vector<double> tail (last, last + fftSize);
    m.foldedPowerDb = jc120signals::foldedBelow (tail, hz, rate, foldsBelowHz, 0);
    return m;
}

TEST_P (BrimwaveAliasing, FoldsAtFullGainWithItsCabinetStayUnderTheBritishAmpsLimit)
{
    const auto& amp = GetParam();
    const double limit = britishLimitDb();
    ASSERT_LT (limit, 0.0);
    double figures[2] {}, folded[2] {};
    int k = 0;
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz");
        const auto m = measure (amp, rate);
        figures[k] = m.fold.dB;
        folded[k++] = m.foldedPowerDb;
        EXPECT_GT (m.peak, 1e-3f) << "silent";
        EXPECT_TRUE (std::isfinite (m.fold.dB));
        EXPECT_LT (m.fold.dB, limit) << "folds to " << m.fold.hz << " Hz";
        std::printf ("[alias] %s %s %.0f Hz: %.1f dB at %.0f Hz, folded harmonics %.1f dB, output peak %.3f\n",
                     typeOf (amp.row).toRawUTF8(), amp.cabinet, rate, m.fold.dB, m.fold.hz, m.foldedPowerDb, m.peak);
    }
    std::printf ("[alias] | %02d | %s | %.1f | %.1f | %.1f | %.1f |\n", amp.row, amp.cabinet, figures[0], figures[1],
                 folded[0], folded[1]);
}

INSTANTIATE_TEST_SUITE_P (Distinct, BrimwaveAliasing, ::testing::ValuesIn (amps),
                          [] (const ::testing::TestParamInfo<Amp>& info) {
                              return "row" + std::to_string (info.param.row);
                          });
} // namespace
} // namespace ampsim_brimwavealiasing_tests
