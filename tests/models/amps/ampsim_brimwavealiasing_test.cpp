// Aliasing of the device-brand amplifiers as a player hears them: each of
// the 37 distinct amplifiers at full gain (every gain control at its top,
// the rest at the defaults) plays a loud 3517 Hz sine at 44.1 and 48 kHz,
// then through the cabinet its bundled module puts behind it. What a
// stage's harmonics put past the Nyquist frequency of the rate it runs at
// folds back to places that are no harmonic of the sine; the loudest such
// component below 8 kHz is measured against the fundamental.
//
// The amp simulation runs its stage chain at four times these rates and its
// power stage at eight: what folds back are the harmonics around 50 (near
// four times the rate) that its shapers make at the oversampled rate. The
// limit is the one the bundled British amp keeps with its cabinet
// (tests/support/ampsounds.h; on this sine at 48 kHz it folds 32 dB under
// the fundamental). The device-brand amplifiers fold 30 to 64 dB under it,
// the hot lead heads at 44.1 kHz the loudest; every figure is printed for
// the record.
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

// Each amplifier by its row and the folder of its bundled module, whose
// meta names the cabinet and microphone it is heard through. Rows 34, 35
// and 37 are the amplifiers of rows 29, 25 and 20.
struct Amp
{
    int row;
    const char* folder;
};

const Amp amps[] = {
    { 1, "classa30head" },   { 2, "quadchannel" },    { 3, "hottweed" },       { 4, "tweedbig" },
    { 5, "tweedsmall" },     { 6, "tweedpractice" },  { 7, "bfnormal" },       { 8, "bfvibrato" },
    { 9, "bfsmall" },        { 10, "bfsmallreverb" }, { 11, "bf410reverb" },   { 12, "bfvibreverb" },
    { 13, "bftiny" },        { 14, "brit45" },        { 15, "chimecombo" },    { 16, "chimehot" },
    { 17, "tubebasscombo" }, { 18, "bfmaster" },      { 19, "bf212reverb" },   { 20, "plexihead" },
    { 21, "plexismall" },    { 22, "tubebasshead" },  { 23, "tubebassscoop" }, { 24, "plexi100" },
    { 25, "britleadmod" },   { 26, "britleadbright" }, { 27, "britleadboost" }, { 28, "britlead100" },
    { 29, "britlead50" },    { 30, "calilead" },      { 31, "modernhigain" },  { 32, "trichannel" },
    { 33, "boutique3ch" },   { 36, "classa30" },      { 38, "plexibrown" },    { 39, "hotlead" },
    { 40, "extlead" },
};

qvtest::AutomaticCabinet cabinetOf (const Amp& amp)
{
    const auto meta = juce::parseXML (qvtest::sourceDir().getChildFile ("data/modules/" + juce::String (amp.folder)
                                                                        + "/meta.xml"));
    return qvtest::automaticCabinet (meta != nullptr ? *meta : juce::XmlElement ("module"));
}

void PrintTo (const Amp& amp, std::ostream* os)
{
    *os << "row " << amp.row << " (" << amp.folder << ")";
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
    Cabinet (const qvtest::AutomaticCabinet& cabinet, double rate)
        : circuit (createFloatCircuit ("convolution_circuit_ext", 2, juce::ValueTree ("circuit"), nullptr, nullptr))
    {
        auto* c = dynamic_cast<convolution_circuit_ext<float>*> (circuit.get());
        if (c == nullptr)
            return;
        c->declareParameters();
        c->addParameter ("cab_name", cabinet.cabinet, true);
        c->addParameter ("mike_name", cabinet.microphone, true);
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
    const auto module = qvtest::sourceDir().getChildFile ("data/modules/" + juce::String (amp.folder));
    EXPECT_TRUE (module.getChildFile ("circuitnetwork.xml").loadFileAsString().contains (typeOf (amp.row) + "\""))
        << amp.folder << " does not play " << typeOf (amp.row);
    const auto names = cabinetOf (amp);
    EXPECT_TRUE (names.impulseResponse.isEmpty()) << "a cabinet of its own for " << amp.folder;
    Cabinet cabinet (names, rate);
    EXPECT_TRUE (cabinet.loaded) << names.cabinet << " did not load from " << sharedFolderPath;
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
    const auto cabinet = cabinetOf (amp).cabinet + ", " + cabinetOf (amp).microphone;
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
                     typeOf (amp.row).toRawUTF8(), cabinet.toRawUTF8(), rate, m.fold.dB, m.fold.hz, m.foldedPowerDb, m.peak);
    }
    std::printf ("[alias] | %02d | %s | %s | %.1f | %.1f | %.1f | %.1f |\n", amp.row, amp.folder, cabinet.toRawUTF8(),
                 figures[0], figures[1], folded[0], folded[1]);
}

INSTANTIATE_TEST_SUITE_P (Distinct, BrimwaveAliasing, ::testing::ValuesIn (amps),
                          [] (const ::testing::TestParamInfo<Amp>& info) {
                              return "row" + std::to_string (info.param.row);
                          });
} // namespace
} // namespace ampsim_brimwavealiasing_tests
