#include "circuits/convolution/cabmicconvolution.h"
#include "circuits/convolution/compositeconvolution.h"
#include "circuits/convolution/convolutioncircuit.h"
#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/showalert.h"
#include "engine/circuitregistryfill.h"
#include "circuits/framework/qualitymode.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchivecreate.h"
#include "tests/circuits/convolution/convolutiontestsupport.h"
#include "tests/support/qvtestfiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <complex>
#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace cabmic_tests
{
namespace
{

// The cabinet-and-microphone circuit over cabinets and microphones packed in
// a temporary shared data folder: which archives and recordings it opens, the
// distances and filters it derives from them, what it plays, and what it
// refuses and reports.
namespace
{
using Signal = std::vector<float>;
using Circuit = convolution_circuit_ext<float>;

Signal noise (int count, unsigned seed, double tau = 1e30)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> d (-0.5, 0.5);
    Signal x ((size_t) count);
    for (int i = 0; i < count; ++i)
        x[(size_t) i] = float (d (generator) * std::exp (-i / tau));
    return x;
}

Signal impulseAt (int position, int length)
{
    Signal x ((size_t) length, 0.0f);
    x[(size_t) position] = 1.0f;
    return x;
}

juce::MemoryBlock wav (const Signal& samples, double rate = 44100.0)
{
    return convtest::wavBytes (samples, rate);
}

juce::MemoryBlock text (const juce::String& s)
{
    return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8());
}

using convtest::fftConvolution;

// One sample routine at a time, as the module calls it.
template <class C>
Signal run (C& circuit, const Signal& input, bool mono = true, Signal* rightOut = nullptr)
{
    float in[2] {};
    auto* pin = circuit.getInputPin (0);
    pin->value = in;
    const auto entry = circuit.getKernel (mono);
    const float* out = circuit.getOutputValuePtr (0);
    Signal y;
    for (float x : input)
    {
        in[0] = in[1] = x;
        entry();
        y.push_back (out[0]);
        if (rightOut != nullptr)
            rightOut->push_back (out[1]);
    }
    pin->value = pin->zero;
    return y;
}

constexpr double rate = 44100.0;
// The cabinet recordings and microphone IRs the standard contents hold.
const Signal comboIr = noise (64, 1, 20.0);
const Signal bassIr = noise (48, 2, 15.0);
const Signal hornIr = noise (16, 3, 5.0);
const Signal portIr = noise (24, 4, 8.0);
const Signal r121Ir { 1.0f, 0.25f, -0.125f };
const Signal r121mIr { 1.0f, 0.5f, 0.25f, 0.125f, 0.0625f };

class CabMicTest : public testing::Test
{
protected:
    void SetUp() override
    {
        savedFolder = sharedFolderPath;
        ASSERT_TRUE (shared.createDirectory());
        sharedFolderPath = shared.getFullPathName();
        savedNormalization = getIRNormalization();
        setIRNormalization (true);
        previousSink = qv::setAlertSink ([this] (const juce::String& t) {
            const std::lock_guard<std::mutex> guard (alertLock);
            alerts.add (t);
        });

        cabinet ("7410 2x12 Combo", "sort=\"01\" SpeakerImpedanceGen2=\"combo curve\"",
                 "<recording number=\"0\" pos=\"50, 50\"/>", { { "0.wav", wav (comboIr) } });
        cabinet ("7410 Prototype", "sort=\"02\" SpeakerImpedanceGen2=\"prototype curve\"", "",
                 { { "0.wav", wav (comboIr) } });
        cabinet ("Bass", "sort=\"03\" SpeakerImpedanceGen2=\"bass curve\" SpeakerImpedanceGen2_horn=\"bass and horn\" "
                         "postfilters=\"t=hp f=30 q=0.5\"",
                 "<recording number=\"0\" pos=\"50, 70\"/>",
                 { { "0.wav", wav (bassIr) }, { "horn.opus", wav (hornIr) }, { "port.opus", wav (portIr) } });
        cabinet ("Unsorted", "", "", { { "0.wav", wav (comboIr) } });
        shared.getChildFile ("composite ir/cabs/Broken.sa").replaceWithText ("no archive");
        microphone ("R121", "type=\"directional\" sort=\"01\"", r121Ir);
        microphone ("R121 (M)", "type=\"directional\" sort=\"02\"", r121mIr);
        microphone ("No Mic", "type=\"omni\" sort=\"09\"", { 1.0f });
    }

    void TearDown() override
    {
        qv::setAlertSink (previousSink);
        setIRNormalization (savedNormalization);
        sharedFolderPath = savedFolder;
    }

    void pack (const juce::String& relative, const std::map<juce::String, juce::MemoryBlock>& entries)
    {
        const auto file = shared.getChildFile (relative);
        file.getParentDirectory().createDirectory();
        jSimpleArchiveCreate writer (file.getFullPathName());
        for (const auto& [name, data] : entries)
            writer.getQueue().push_back ({ name, data });
    }

    // A cabinet archive: the meta.xml root's attributes and children, and
    // further entries (no meta.xml at all when both texts are "-").
    void cabinet (const juce::String& name, const juce::String& attributes, const juce::String& children,
                  std::map<juce::String, juce::MemoryBlock> entries)
    {
        if (attributes != "-")
            entries["meta.xml"] = text ("<cabinet " + attributes + ">" + children + "</cabinet>");
        pack ("composite ir/cabs/" + name + ".sa", entries);
    }

    void microphone (const juce::String& name, const juce::String& attributes, const Signal& ir)
    {
        std::map<juce::String, juce::MemoryBlock> entries { { "meta.xml", text ("<microphone " + attributes + "/>") } };
        if (! ir.empty())
            entries["mike.wav"] = wav (ir);
        pack ("composite ir/mikes/" + name + ".sa", entries);
    }

    // A circuit as the registry creates it, its parameters declared and the
    // given ones stored, then loaded as the module's prepare does.
    template <typename T = float>
    std::unique_ptr<convolution_circuit_ext<T>> make (std::initializer_list<std::pair<const char*, juce::var>> parameters,
                                                      double fs = rate)
    {
        std::unique_ptr<convolution_circuit_ext<T>> c (static_cast<convolution_circuit_ext<T>*> (
            qv::createCircuit<convolution_circuit_ext<T>> ("convolution_circuit_ext", 2, juce::ValueTree ("circuit"),
                                                           nullptr, nullptr)));
        c->declareParameters();
        for (const auto& [name, value] : parameters)
            c->addParameter (name, value, true);
        c->sampleRate = fs;
        c->updateModel();
        c->reset();
        return c;
    }

    // Stores and applies a parameter as a module parameter change does.
    template <class C>
    static void set (C& circuit, const char* name, const juce::var& value)
    {
        circuit.addParameter (name, value, true);
        circuit.setParameter (name, value);
    }

    juce::StringArray takeAlerts()
    {
        const std::lock_guard<std::mutex> guard (alertLock);
        auto a = alerts;
        alerts.clear();
        return a;
    }

    static const irlayer& layer (const Circuit& c, int index) { return c.getMixer().getLayers()[index]; }

    qvtest::TempFolder temp;
    juce::File shared = temp.file ("shared");
    juce::String savedFolder;
    bool savedNormalization = true;
    qv::AlertSink previousSink;
    std::mutex alertLock;
    juce::StringArray alerts;
};
} // namespace

TEST_F (CabMicTest, DefaultsLoadTheComboThroughTheR121)
{
    auto c = make ({});
    EXPECT_EQ (c->getStoredValue ("cab_name").toString(), "7410 2x12 Combo");
    EXPECT_EQ (c->getStoredValue ("mike_name").toString(), "R121");
    EXPECT_EQ (c->getStoredValue ("cContentsRoot").toString(), "composite ir");
    EXPECT_EQ ((double) c->getStoredValue ("threshold_ms"), 15.0);
    ASSERT_TRUE (c->getMixer().isLoaded());
    EXPECT_EQ (c->getImpedanceText(), "combo curve");
    EXPECT_EQ (c->getMicrophoneType(), " onaxis");
    EXPECT_TRUE ((bool) c->getStoredValue ("HAS_DIRECTIONAL_MIKE"));
    // The combo's recording convolved with the R121, 6 samples late (2 in).
    EXPECT_EQ (layer (*c, 0).samples.getSize(), 64 + 3);
    EXPECT_EQ (layer (*c, 0).offset, 6);
    EXPECT_EQ (c->getMixer().getCombinedIR().getSize(), 6 + 67);
    EXPECT_EQ (c->getMixer().getMaximumLength(), 500.0f);
    EXPECT_TRUE (takeAlerts().isEmpty());
}

TEST_F (CabMicTest, OldNamesOpenTheArchivesThatReplacedThem)
{
    struct Case
    {
        const char* cab;
        const char* mike;
        const char* impedance;
        int layerLength;
        const char* type;
    };
    for (const auto& k : { Case { "80'S 7410", "R121", "prototype curve", 64 + 3, " onaxis" },
                           Case { "early 7410", "R121", "prototype curve", 64 + 3, " onaxis" },
                           Case { "7410 2x12 Combo", "Royer R121 (Lowcut M)", "combo curve", 64 + 5, " onaxis" },
                           Case { "7410 2x12 Combo", "No Mike", "combo curve", 64 + 1, " omni" } })
    {
        auto c = make ({ { "cab_name", k.cab }, { "mike_name", k.mike } });
        ASSERT_TRUE (c->getMixer().isLoaded()) << k.cab << " / " << k.mike;
        EXPECT_EQ (c->getImpedanceText(), k.impedance) << k.cab;
        EXPECT_EQ (layer (*c, 0).samples.getSize(), k.layerLength) << k.mike;
        EXPECT_EQ (c->getMicrophoneType(), k.type) << k.mike;
    }
    auto c = make ({ { "mike_name", "No Mike" } });
    EXPECT_EQ (c->getStoredValue ("mike_name").toString(), "No Mic");
    EXPECT_TRUE (takeAlerts().isEmpty());
}

TEST_F (CabMicTest, OffAxisRecordingsAreTriedInTheirOrder)
{
    // Recording 3 off axis: each cabinet lacks the first i candidates; the
    // k-th candidate holds an impulse at k + 1.
    const char* candidates[] = { "3 offaxis.wav", "3 offaxis.ogg", "3 offaxis.opus", "3.wav", "3.ogg", "3.opus" };
    for (int i = 0; i < 6; ++i)
    {
        std::map<juce::String, juce::MemoryBlock> entries;
        for (int k = i; k < 6; ++k)
            entries[candidates[k]] = wav (impulseAt (k + 1, 8));
        cabinet ("Order " + juce::String (i), "", "", entries);
        auto c = make ({ { "cab_name", "Order " + juce::String (i) }, { "mike_name", "No Mic" },
                         { "cab_recording", 3 } });
        // An omni microphone looks for "3 omni.*" first, then "3.*".
        const int expectedOmni = i <= 3 ? 4 : i + 1;
        ASSERT_EQ (layer (*c, 0).samples.getSize(), 9) << i;
        EXPECT_EQ (layer (*c, 0).samples[expectedOmni], 1.0f) << i;

        auto directional = make ({ { "cab_name", "Order " + juce::String (i) }, { "mike_offaxis", 1 },
                                   { "cab_recording", 3 } });
        EXPECT_EQ (directional->getMicrophoneType(), " offaxis");
        const auto& samples = layer (*directional, 0).samples;
        int at = -1;
        for (int n = 0; n < samples.getSize(); ++n)
            if (std::abs (samples[n] - 1.0f) < 1e-6f)
                at = n;
        EXPECT_EQ (at, i + 1) << "candidate " << candidates[i];
    }
}

TEST_F (CabMicTest, RecordingPositionsGiveTheRecordingDistance)
{
    struct Case
    {
        const char* recording; // the attributes of recording 0
        int offAxis;
        double distance;       // inches; -1: no data
    };
    const Case cases[] = {
        { "pos=\"50, 50\"", 0, 3.2 },          { "pos=\"50, 92\"", 0, 0.8 },
        { "pos=\"90, 50\"", 0, 3.2 - 27.0 / 29.0 * 2.4 },
        { "pos=\"50, 125\"", 0, 15.0 },        { "pos=\"50, 50\" distance=\"6\"", 0, 9.2 },
        { "pos=\"50, 92\"", 1, 0.8 * 1.41 },   { "distance=\"6\"", 0, -1.0 },
        { "pos=\"50, 50\"", 2, 3.2 * 1.41 },
    };
    int i = 0;
    for (const auto& k : cases)
    {
        const auto name = "Position " + juce::String (i++);
        cabinet (name, "", juce::String ("<recording number=\"1\" pos=\"50, 92\"/><recording number=\"0\" ")
                               + k.recording + "/><recording number=\"0\" pos=\"0, 0\"/>",
                 { { "0.wav", wav (comboIr) } });
        auto c = make ({ { "cab_name", name }, { "mike_offaxis", k.offAxis } });
        EXPECT_NEAR (c->getRecordingDistance(), k.distance, 1e-9) << k.recording;
        const auto& shelf = c->getCompensationFilter();
        if (k.distance < 0.0)
        {
            EXPECT_EQ (shelf.type, "none") << k.recording;
            continue;
        }
        EXPECT_EQ (shelf.type, "ls");
        EXPECT_EQ (shelf.frequency, 12.0);
        EXPECT_EQ (shelf.q, 0.5);
        EXPECT_NEAR (shelf.gainDB, -8.656 * std::log (1.0 + 162.0 / 2.54 / k.distance), 1e-9) << k.recording;
    }
}

TEST_F (CabMicTest, TheProximityBoostFollowsTheMicrophoneDistance)
{
    // Recording 0 of the prototype has no position: no recording distance.
    auto c = make ({ { "cab_name", "7410 Prototype" } });
    EXPECT_EQ (c->getRecordingDistance(), -1.0);
    EXPECT_EQ (c->getCompensationFilter().type, "none");
    EXPECT_NEAR (c->getBoost(), 162.0 / 5.08, 1e-4);
    EXPECT_NEAR (c->getBoost(), 31.89, 0.005);
    EXPECT_NEAR (c->getProximityGain(), 0.6674, 5e-5);
    EXPECT_EQ (c->getProximityFilter().type, "lp");
    EXPECT_EQ (c->getProximityFilter().frequency, 12.5);

    set (*c, "mike_inches", 4.0);
    EXPECT_NEAR (c->getBoost(), 162.0 / 10.16, 1e-4);
    set (*c, "mike_offaxis", 1);
    EXPECT_NEAR (c->getBoost(), 162.0 / (10.16 * 1.4), 1e-4);

    // An omni microphone gets practically none, and a compensation shelf of
    // about -0.00055 dB for its recording's own distance.
    auto omni = make ({ { "mike_name", "No Mic" } });
    EXPECT_EQ (omni->getRecordingDistance(), 1000000.0);
    EXPECT_LT (omni->getBoost(), 162.0 / 1000000.0);
    EXPECT_NEAR (omni->getProximityGain(), 1.0, 1e-6);
    EXPECT_EQ (omni->getCompensationFilter().type, "ls");
    EXPECT_NEAR (omni->getCompensationFilter().gainDB, -0.000552, 1e-6);
}

TEST_F (CabMicTest, TheProximityStageBoostsTheLowEndByItsClosedForm)
{
    // A cabinet and a microphone of one unit impulse each: the circuit's
    // response is then the proximity stage's own, scaled by the layer's
    // level. Its DC gain is g (1 + k), its gain at Nyquist g (1 + k |LP|).
    cabinet ("Delta", "", "", { { "0.wav", wav ({ 1.0f }) } });
    microphone ("Delta Mic", "type=\"directional\"", { 1.0f });
    // In double precision: in single precision the filters' denormal guard
    // (adding and taking away 0.1) holds the low-pass still once its steps
    // fall below the guard's resolution.
    auto c = make<double> ({ { "cab_name", "Delta" }, { "mike_name", "Delta Mic" } });
    ASSERT_TRUE (c->getMixer().isLoaded());
    const double scale = c->getMixer().getCombinedIR().getPeak() * c->getMixer().getLevelFactor();
    const double k = 162.0 / 5.08, g = 1.0 / (1.0 + k / 64.0);

    const auto response = run (*c, impulseAt (0, 44100));
    double sum = 0.0;
    for (float v : response)
        sum += v;
    EXPECT_NEAR (sum / scale, g * (1.0 + k), 0.005 * g * (1.0 + k));

    Signal nyquist (4410);
    for (size_t n = 0; n < nyquist.size(); ++n)
        nyquist[n] = n % 2 == 0 ? 1.0f : -1.0f;
    c->reset();
    const auto y = run (*c, nyquist);
    const double p = std::exp (-12.5 * 6.283185307179586 / rate);
    const double lowPass = (1.0 - p) * (0.892857 - 0.107143) / (1.0 + p);
    EXPECT_NEAR (std::abs (y.back()) / scale, g * (1.0 + k * lowPass), 1e-3 * g);
}

TEST_F (CabMicTest, APlayedImpulseIsTheLayeredIrThroughTheProximityStage)
{
    // What the cabinet's files make by hand: the recording convolved with the
    // microphone, at the reference RMS, 6 samples late, at 44.1 kHz level.
    const Signal recording = noise (300, 7, 60.0), mic = noise (20, 8, 4.0);
    cabinet ("Reference", "", "<recording number=\"0\" pos=\"50, 50\"/>", { { "0.wav", wav (recording) } });
    microphone ("Reference Omni", "type=\"omni\"", mic);
    const auto convolved = fftConvolution (recording, mic);
    double energy = 0.0;
    for (double v : convolved)
        energy += v * v;
    const double rms = std::sqrt (energy / 320.0); // the layer's 320th sample is 0
    std::vector<double> expected (400, 0.0);
    for (size_t i = 0; i < convolved.size(); ++i)
        expected[6 + i] = convolved[i] * 0.0017398191 / rms;

    auto checkPlayed = [&] (auto& circuit, double tolerance) {
        ASSERT_TRUE (circuit.getMixer().isLoaded());
        const double gain = circuit.getProximityGain();
        const auto y = run (circuit, impulseAt (0, 400));
        for (size_t n = 0; n < 400; ++n)
            ASSERT_NEAR (y[n], expected[n] * gain, tolerance) << n;
    };
    auto single = make<float> ({ { "cab_name", "Reference" }, { "mike_name", "Reference Omni" } });
    auto twice = make<double> ({ { "cab_name", "Reference" }, { "mike_name", "Reference Omni" } });
    checkPlayed (*single, 2e-6);
    checkPlayed (*twice, 2e-6);

    // A parameter change that loads the same contents again plays on as
    // before, where it faded in from silence.
    set (*single, "mike_offaxis", 0);
    EXPECT_EQ (single->getFadeGain(), 0.0f);
    const auto reloaded = run (*single, impulseAt (0, 400));
    for (size_t n = 0; n < 400; ++n)
        ASSERT_NEAR (reloaded[n], expected[n] * single->getProximityGain(), 2e-6) << n;
}

// A change of recording moves the output from what played, which goes on
// with its history, to the new recording over 1000 samples: the sum of the
// two circuits that play either recording alone, the new one from the
// change on, weighted by the fade. The old contents dropped to silence at
// the change and faded in.
TEST_F (CabMicTest, AChangeCrossesOverFromWhatPlayedToTheNewContents)
{
    cabinet ("Positions", "-", "", { { "0.wav", wav (noise (300, 11, 60.0)) }, { "1.wav", wav (noise (300, 12, 60.0)) } });
    auto playing = [this] (int recording) {
        return make ({ { "cab_name", "Positions" }, { "mike_name", "No Mic" }, { "cab_recording", recording } });
    };
    for (const bool mono : { true, false })
    {
        auto first = playing (0), second = playing (1), switched = playing (0);
        const auto x = noise (6000, 13);
        const Signal before (x.begin(), x.begin() + 3000), after (x.begin() + 3000, x.end());
        run (*first, before, mono);
        run (*switched, before, mono);
        set (*switched, "cab_recording", 1);
        const auto a = run (*first, after, mono), b = run (*second, after, mono), y = run (*switched, after, mono);
        for (size_t n = 0; n < y.size(); ++n)
        {
            const double share = std::min (1.0, 0.001 * double (n + 1));
            ASSERT_NEAR (y[n], a[n] + share * (b[n] - a[n]), 2e-5) << n << (mono ? " mono" : " stereo");
        }
        EXPECT_GE (switched->getFadeGain(), 1.0f);
    }
}

TEST_F (CabMicTest, MicrophoneLevelChangesMoveTheLevelWithoutAFadeFromZero)
{
    // An omni microphone: no proximity low-pass whose memory would carry the
    // old level for a while.
    auto steady = make ({ { "mike_name", "No Mic" } });
    auto moved = make ({ { "mike_name", "No Mic" } });
    const auto x = noise (4000, 9);
    const Signal first (x.begin(), x.begin() + 2000), second (x.begin() + 2000, x.end());
    run (*steady, first);
    run (*moved, first);
    set (*moved, "mike_gain_db", -6.0);
    EXPECT_EQ (moved->getFadeGain(), 1.0f);
    const auto a = run (*steady, second), b = run (*moved, second);
    const double ratio = std::exp (-6.0 / 8.656);
    // Seamless after the convolver's block under way (256 samples).
    for (size_t n = 512; n < a.size(); ++n)
        ASSERT_NEAR (b[n], a[n] * ratio, 1e-6) << n;
    EXPECT_NEAR (layer (*moved, 0).levelGain, ratio, 1e-6);
}

TEST_F (CabMicTest, HornAndPortFollowWhatTheCabinetHolds)
{
    auto combo = make ({});
    EXPECT_FALSE ((bool) combo->getStoredValue ("iHornIsAvailable"));
    EXPECT_FALSE ((bool) combo->getStoredValue ("iHornIsEnabled"));
    EXPECT_FALSE ((bool) combo->getStoredValue ("iPortIsAvailable"));
    EXPECT_EQ (layer (*combo, 1).samples.getSize(), 0);

    auto bass = make ({ { "cab_name", "Bass" } });
    EXPECT_TRUE ((bool) bass->getStoredValue ("iHornIsAvailable"));
    EXPECT_TRUE ((bool) bass->getStoredValue ("iHornIsEnabled"));
    EXPECT_TRUE ((bool) bass->getStoredValue ("iPortIsAvailable"));
    EXPECT_EQ (bass->getImpedanceText(), "bass and horn");
    EXPECT_EQ (layer (*bass, 1).samples.getSize(), 16 + 3);
    EXPECT_NEAR (layer (*bass, 1).levelGain, std::exp (-10.0 / 8.656), 1e-6);
    // fPortAmount 0 loads the port at -192 dB, not silent.
    EXPECT_EQ (layer (*bass, 2).samples.getSize(), 24 + 3);
    EXPECT_NEAR (layer (*bass, 2).levelGain, std::exp (-192.0 * 0.1155268), 1e-15);
    EXPECT_GT (layer (*bass, 2).levelGain, 0.0f);
    set (*bass, "fPortAmount", 0.5);
    EXPECT_EQ (layer (*bass, 2).levelGain, 0.5f);
    set (*bass, "fHornGainDb", 0.0);
    EXPECT_EQ (layer (*bass, 1).levelGain, 1.0f);

    set (*bass, "iDoEnableHorn", 0);
    EXPECT_TRUE ((bool) bass->getStoredValue ("iHornIsAvailable"));
    EXPECT_FALSE ((bool) bass->getStoredValue ("iHornIsEnabled"));
    EXPECT_EQ (layer (*bass, 1).samples.getSize(), 0);
    EXPECT_EQ (bass->getImpedanceText(), "bass curve");
    // A new load takes the port's level from fPortAmount again.
    EXPECT_NEAR (layer (*bass, 2).levelGain, 0.5f, 1e-6);
}

TEST_F (CabMicTest, StepsMoveThroughTheSortedArchivesAndStopAtTheEnds)
{
    auto c = make ({});
    EXPECT_EQ (c->stepContentName ("cab_name", "/cabs", 1), "7410 Prototype");
    EXPECT_EQ (c->stepContentName ("cab_name", "/cabs", 3), "Unsorted");
    EXPECT_EQ (c->stepContentName ("cab_name", "/cabs", 10), "Unsorted");
    EXPECT_EQ (c->stepContentName ("cab_name", "/cabs", -1), "7410 2x12 Combo");
    EXPECT_EQ (c->stepContentName ("mike_name", "/mikes", 1), "R121 (M)");

    set (*c, "cab_recording", 4);
    set (*c, "iCabStep", 2);
    EXPECT_EQ (c->getStoredValue ("cab_name").toString(), "Bass");
    EXPECT_EQ ((int) c->getStoredValue ("cab_recording"), 0);
    EXPECT_EQ (c->getImpedanceText(), "bass and horn");
    set (*c, "iCabStep", 1);
    set (*c, "cab_recording", 2);
    set (*c, "iCabStep", 1);
    EXPECT_EQ (c->getStoredValue ("cab_name").toString(), "Unsorted");
    EXPECT_EQ ((int) c->getStoredValue ("cab_recording"), 0);
    EXPECT_TRUE (c->getMixer().isLoaded());

    set (*c, "iMikeStep", 2);
    EXPECT_EQ (c->getStoredValue ("mike_name").toString(), "No Mic");
    EXPECT_EQ (c->getMicrophoneType(), " omni");

    // A current name that is not in the folder: the step does nothing.
    set (*c, "cab_name", "Gone");
    takeAlerts();
    set (*c, "iCabStep", 1);
    EXPECT_EQ (c->getStoredValue ("cab_name").toString(), "Gone");
}

TEST_F (CabMicTest, PostfiltersChooseTheRoutines)
{
    cabinet ("Three Filters", "postfilters=\"t=hp f=40 q=0.7,t=lp f=5000,t=hs f=100 db=3\"", "",
             { { "0.wav", wav (comboIr) } });
    cabinet ("First None", "postfilters=\"t=none f=100,t=hp f=300\"", "", { { "0.wav", wav (comboIr) } });
    cabinet ("No Meta", "-", "", { { "0.wav", wav (comboIr) } });
    auto plain = make ({});
    auto three = make ({ { "cab_name", "Three Filters" } });
    auto none = make ({ { "cab_name", "First None" } });

    EXPECT_EQ (three->getPostfilter (0).type, "hp");
    EXPECT_EQ (three->getPostfilter (0).frequency, 40.0);
    EXPECT_EQ (three->getPostfilter (1).type, "lp");
    EXPECT_EQ (none->getPostfilter (0).type, "none");
    EXPECT_EQ (none->getPostfilter (1).type, "hp");
    for (bool mono : { true, false })
    {
        EXPECT_EQ (none->getKernel (mono).function, plain->getKernel (mono).function);
        EXPECT_NE (three->getKernel (mono).function, plain->getKernel (mono).function);
    }

    // A cabinet without meta.xml keeps the postfilters of the last one, and
    // has no impedance curve.
    set (*three, "cab_name", "No Meta");
    EXPECT_EQ (three->getPostfilter (0).type, "hp");
    EXPECT_EQ (three->getImpedanceText(), "");
    EXPECT_NE (three->getKernel (true).function, plain->getKernel (true).function);

    // Stereo runs both channels through their own histories.
    Signal right;
    const auto left = run (*three, noise (600, 10), false, &right);
    for (size_t n = 0; n < left.size(); ++n)
        ASSERT_EQ (left[n], right[n]) << n;
}

TEST_F (CabMicTest, ThresholdShortensTheIrUntilTheNextLoad)
{
    cabinet ("Long", "", "", { { "0.wav", wav (noise (2000, 11, 400.0)) } });
    auto c = make ({ { "cab_name", "Long" }, { "mike_name", "No Mic" } });
    EXPECT_EQ (c->getMixer().getCombinedIR().getSize(), 6 + 2001);
    set (*c, "threshold_ms", 15.0);
    EXPECT_EQ (c->getMixer().getCombinedIR().getSize(), 661);
    EXPECT_TRUE (c->getMixer().isLoaded());
    set (*c, "threshold_ms", 0.0);
    EXPECT_FALSE (c->getMixer().isLoaded());
    const auto passed = run (*c, { 0.5f, -0.25f });
    EXPECT_EQ (passed, (Signal { 0.5f, -0.25f }));
    set (*c, "mike_offaxis", 0);
    EXPECT_EQ (c->getMixer().getCombinedIR().getSize(), 6 + 2001);
}

TEST_F (CabMicTest, MissingContentIsReportedOnceAndNeverSilently)
{
    // A missing cabinet: the input passes unconvolved, and the user is told.
    auto c = make ({ { "cab_name", "Nope" } });
    EXPECT_FALSE (c->getMixer().isLoaded());
    EXPECT_EQ (run (*c, { 0.5f, 0.25f }), (Signal { 0.5f, 0.25f }));
    auto reported = takeAlerts();
    ASSERT_EQ (reported.size(), 1);
    EXPECT_TRUE (reported[0].contains ("\"Nope\"")) << reported[0];
    EXPECT_TRUE (reported[0].contains ("unconvolved")) << reported[0];
    EXPECT_EQ (c->getImpedanceText(), "");

    // Loading again with the same problem says nothing more; a clean load
    // and then the problem again says it again.
    set (*c, "mike_offaxis", 1);
    EXPECT_TRUE (takeAlerts().isEmpty());
    set (*c, "cab_name", "7410 2x12 Combo");
    EXPECT_TRUE (takeAlerts().isEmpty());
    EXPECT_EQ (c->getLastProblem(), "");
    set (*c, "cab_name", "Nope");
    EXPECT_EQ (takeAlerts().size(), 1);

    // A missing recording with the microphone away from the speaker gives an
    // IR of zeros: silence, which is reported too.
    auto silent = make ({ { "cab_recording", 7 } });
    EXPECT_TRUE (silent->getMixer().isLoaded());
    for (float v : run (*silent, noise (300, 12)))
        ASSERT_EQ (v, 0.0f);
    reported = takeAlerts();
    ASSERT_EQ (reported.size(), 1);
    EXPECT_TRUE (reported[0].contains ("no recording 7")) << reported[0];
    EXPECT_TRUE (reported[0].contains ("silence")) << reported[0];

    // A microphone without its IR: the cabinet plays alone, with a word.
    microphone ("Empty Mic", "type=\"directional\"", {});
    auto bare = make ({ { "mike_name", "Empty Mic" } });
    EXPECT_TRUE (bare->getMixer().isLoaded());
    EXPECT_EQ (layer (*bare, 0).samples.getSize(), 64);
    reported = takeAlerts();
    ASSERT_EQ (reported.size(), 1);
    EXPECT_TRUE (reported[0].contains ("mike.wav")) << reported[0];

    // A recording that is no audio.
    cabinet ("Damaged", "", "", { { "0.wav", text ("RIFF but nothing else") } });
    auto damaged = make ({ { "cab_name", "Damaged" }, { "mike_inches", 0.0 } });
    EXPECT_FALSE (damaged->getMixer().isLoaded());
    reported = takeAlerts();
    ASSERT_EQ (reported.size(), 1);
    EXPECT_TRUE (reported[0].contains ("could not be read")) << reported[0];
}

TEST_F (CabMicTest, NamesFromPresetsStayInsideTheSharedFolder)
{
    // A valid cabinet just outside the shared folder must never be opened.
    {
        jSimpleArchiveCreate writer (temp.file ("outside.sa").getFullPathName());
        writer.getQueue().push_back ({ "0.wav", wav (comboIr) });
        writer.getQueue().push_back ({ "meta.xml", text ("<cabinet SpeakerImpedanceGen2=\"outside\"/>") });
    }
    const juce::String outside = temp.file ("outside").getFullPathName();
    struct Case
    {
        const char* parameter;
        juce::String value;
    };
    const Case cases[] = {
        { "cab_name", "../../../outside" },   { "cab_name", "..\\..\\..\\outside" },
        { "cab_name", "~/outside" },          { "cab_name", "" },
        { "mike_name", "../../R121/../../../outside" },
        { "cContentsRoot", "../shared/composite ir" }, { "cContentsRoot", outside },
    };
    for (const auto& k : cases)
    {
        auto c = make ({ { k.parameter, k.value } });
        EXPECT_FALSE (c->getMixer().isLoaded()) << k.parameter << " = " << k.value;
        EXPECT_NE (c->getImpedanceText(), "outside");
        const auto reported = takeAlerts();
        EXPECT_EQ (reported.size(), 1) << k.parameter << " = " << k.value << ": " << reported.joinIntoString ("|");
    }
    // The absolute cabinet name is read below the folder, where it is not.
    auto absolute = make ({ { "cab_name", outside } });
    EXPECT_NE (absolute->getImpedanceText(), "outside");
    EXPECT_EQ (takeAlerts().size(), 1);

    // Only regular files are opened: a pipe named like a cabinet would
    // block a reader for ever.
    const auto pipe = shared.getChildFile ("composite ir/cabs/Pipe.sa");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    auto piped = make ({ { "cab_name", "Pipe" } });
    EXPECT_FALSE (piped->getMixer().isLoaded());
    EXPECT_EQ (takeAlerts().size(), 1);
    // The folder step leaves it out as well.
    EXPECT_EQ (piped->stepContentName ("cab_name", "/cabs", 0), "");
}

TEST (ConvolutionRegistration, TheThreeCircuitsAreRegisteredInBothPrecisions)
{
    fillCircuitRegistry();
    const char* names[] = { "convolution_circuit", "convolution_circuit_ext", "composite_convolution" };
    int previous = -1;
    for (const char* name : names)
    {
        const auto* entry = circuitRegistry::find (name);
        ASSERT_NE (entry, nullptr) << name;
        EXPECT_TRUE (entry->categories.contains ("Convolution")) << name;
        EXPECT_EQ (entry->date, "140618") << name;
        EXPECT_EQ (getCircuitDate (name), "140618");
        EXPECT_TRUE (entry->searchText.startsWith (juce::String (name) + " IR convolution")
                     || entry->searchText.startsWith (juce::String (name) + " FIR FFT IR convolution"))
            << entry->searchText;
        // Added in the order of the table, one after the other.
        int index = -1;
        for (int i = 0; i < circuitRegistry::size(); ++i)
            if (&circuitRegistry::get (i) == entry)
                index = i;
        if (previous >= 0)
        {
            EXPECT_EQ (index, previous + 1) << name;
        }
        previous = index;
    }

    auto f = createFloatCircuit ("convolution_circuit", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    auto d = createDoubleCircuit ("convolution_circuit", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    EXPECT_NE (dynamic_cast<convolution_circuit<float>*> (f.get()), nullptr);
    EXPECT_NE (dynamic_cast<convolution_circuit<double>*> (d.get()), nullptr);
    f = createFloatCircuit ("convolution_circuit_ext", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    d = createDoubleCircuit ("convolution_circuit_ext", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    EXPECT_NE (dynamic_cast<convolution_circuit_ext<float>*> (f.get()), nullptr);
    EXPECT_NE (dynamic_cast<convolution_circuit_ext<double>*> (d.get()), nullptr);
    EXPECT_TRUE (f->hasInputPin ("In"));
    EXPECT_TRUE (f->hasOutputPin ("Out"));
    // Created by the registry, parameters declared.
    EXPECT_EQ (f->getStoredValue ("cab_name").toString(), "7410 2x12 Combo");
    f = createFloatCircuit ("composite_convolution", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    d = createDoubleCircuit ("composite_convolution", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    EXPECT_NE (dynamic_cast<composite_convolution<float>*> (f.get()), nullptr);
    EXPECT_NE (dynamic_cast<composite_convolution<double>*> (d.get()), nullptr);
}
} // namespace
} // namespace cabmic_tests
