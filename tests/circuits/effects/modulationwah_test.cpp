#include "circuits/effects/truebypass.h"
#include "circuits/effects/wah.h"
#include "engine/circuitregistryfill.h"
#include "engine/module.h"
#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"
#include "tests/circuits/effects/modulationtestsupport.h"
#include "tests/support/moduletestengine.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace modulationwah_tests
{
namespace
{

namespace
{
using qvtest::modulation::rig;

template <typename T>
class WahCircuit : public ::testing::Test
{
};
template <typename T>
class TrueBypass : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (WahCircuit, SampleTypes);
TYPED_TEST_SUITE (TrueBypass, SampleTypes);

// The frequency of the largest gain of a mono impulse response, searched on a
// fine grid, and that gain in dB (20 log10).
template <class R>
std::pair<double, double> responsePeak (R& r, double fs, double lo, double hi)
{
    const auto h = r.monoImpulse (8192);
    double bestF = lo, bestGain = 0.0;
    for (double f = lo; f <= hi; f *= 1.003)
    {
        std::complex<double> sum = 0.0, turn = 1.0;
        const auto step = std::polar (1.0, -2.0 * M_PI * f / fs);
        for (size_t n = 0; n < h.size(); ++n, turn *= step)
            sum += static_cast<double> (h[n]) * turn;
        if (std::abs (sum) > bestGain)
        {
            bestGain = std::abs (sum);
            bestF = f;
        }
    }
    return { bestF, 20.0 * std::log10 (bestGain) };
}

TEST (WahCurve, ShapesThePedalTravel)
{
    struct curveCase
    {
        double position, curve, travel, tolerance;
    };
    const curveCase cases[] = {
        { 0.25, 0.5, 0.0654, 5e-5 }, { 0.5, 0.5, 0.5, 1e-15 },    { 0.75, 0.5, 0.9346, 5e-5 },
        { 0.9, 0.5, 0.9830, 5e-5 },  { 0.25, 0.0, 0.2494, 5e-5 }, { 0.0, 0.5, 0.0, 1e-12 },
        { 1.0, 0.5, 1.0, 1e-12 },    { -4.0, 0.5, 0.0, 0.0 },     { 9.0, 2.0, 1.0, 0.0 },
        { NAN, 0.5, 0.0, 0.0 },
    };
    for (const auto& cc : cases)
        EXPECT_NEAR (wah_circuit<double>::shapePosition (cc.position, cc.curve), cc.travel, cc.tolerance)
            << cc.position << " " << cc.curve;
}

// The pedal drives the four designs through the tables: at 0.75 with the
// default curve the peak sits at about 2125 Hz, 17.51 dB, Q 0.887; at 0.9 on
// the table's last peak row.
TYPED_TEST (WahCircuit, PedalPositionsDesignTheFilters)
{
    using F = wah_circuit<TypeParam>;
    rig<F> r (44100.0);
    r.prepare();
    struct designCase
    {
        double position;
        double peakHz, peakDb, peakQ, tolerance;
    };
    for (const auto& dc : { designCase { 0.75, 2125.0, 17.51, 0.887, 2e-3 },
                            designCase { 0.9, 6000.451, 12.312, 0.514, 1e-9 },
                            designCase { 0.5, 603.071, 21.509, 2.004, 1e-9 },
                            designCase { 0.0, 457.655, 24.174, 2.004, 1e-9 } })
    {
        SCOPED_TRACE (dc.position);
        r.set ("POT_POSITION", dc.position);
        const auto& peak = r.circuit.getFilter (F::kPeak);
        EXPECT_EQ (peak.type, "eq");
        EXPECT_NEAR (peak.frequency / dc.peakHz, 1.0, dc.tolerance);
        EXPECT_NEAR (peak.gainDB / dc.peakDb, 1.0, dc.tolerance);
        EXPECT_NEAR (peak.q / dc.peakQ, 1.0, dc.tolerance);
        EXPECT_EQ (peak.postGainDB, 0.0);
    }

    // The shelves at the middle of the travel.
    r.set ("POT_POSITION", 0.5);
    const auto& shelf = r.circuit.getFilter (F::kShelf);
    EXPECT_EQ (shelf.type, "hsm");
    EXPECT_DOUBLE_EQ (shelf.frequency, 2122.41);
    EXPECT_DOUBLE_EQ (shelf.gainDB, -24.252);
    EXPECT_DOUBLE_EQ (shelf.postGainDB, -1.561);
    EXPECT_EQ (shelf.q, 0.5);
    const auto& a = r.circuit.getFilter (F::kLowShelfA);
    EXPECT_EQ (a.type, "lsm");
    EXPECT_DOUBLE_EQ (a.frequency, 198.713);
    EXPECT_DOUBLE_EQ (a.gainDB, -3.721);
    EXPECT_EQ (a.postGainDB, 0.0);
    const auto& b = r.circuit.getFilter (F::kLowShelfB);
    EXPECT_DOUBLE_EQ (b.frequency, 21.873);
    EXPECT_DOUBLE_EQ (b.gainDB, -6.516);
    EXPECT_EQ (b.postGainDB, 0.0);
}

// Heel to toe sweeps the resonance up; it stays near the peak filter's
// frequency, tilted by the shelves.
TYPED_TEST (WahCircuit, ResponsePeakSweepsWithThePedal)
{
    double previous = 0.0;
    for (double position : { 0.0, 0.5, 0.75, 0.9 })
    {
        SCOPED_TRACE (position);
        rig<wah_circuit<TypeParam>> r (44100.0);
        r.circuit.addParameter ("POT_POSITION", position, true);
        r.prepare();
        const double designed = r.circuit.getFilter (wah_circuit<TypeParam>::kPeak).frequency;
        const auto [f, gainDb] = responsePeak (r, 44100.0, 200.0, 12000.0);
        EXPECT_GT (f, previous);
        EXPECT_NEAR (f / designed, 1.0, 0.05);
        EXPECT_GT (gainDb, 8.0); // the peak less the shelves' cut
        EXPECT_LT (gainDb, 17.0);
        previous = f;
    }
}

// A move glides the coefficients over 25 ms (1102 calls at 44.1 kHz; a stereo
// frame is two calls); a reset places them at once.
TYPED_TEST (WahCircuit, CoefficientsGlideOver25Milliseconds)
{
    using F = wah_circuit<TypeParam>;
    using G = genfilter<TypeParam>;
    for (bool stereo : { false, true })
    {
        SCOPED_TRACE (stereo ? "stereo" : "mono");
        rig<F> r (44100.0);
        r.prepare();
        for (int i = 0; i < F::kFilterCount; ++i)
        {
            const auto& f = r.circuit.getFilter (i);
            EXPECT_EQ (f.rampRemaining, 0);
            EXPECT_EQ (f.rampCurrent[G::kRampPole], f.pole);
            EXPECT_EQ (f.rampCurrent[G::kRampNb0], f.nb0);
        }
        r.set ("POT_POSITION", 0.6);
        const auto& peak = r.circuit.getFilter (F::kPeak);
        EXPECT_EQ (peak.rampRemaining, 1102);
        const TypeParam start = peak.rampCurrent[G::kRampNa1];
        for (int i = 0; i < 1101 / (stereo ? 2 : 1); ++i)
            stereo ? (void) r.stereo (0.1f, 0.1f) : (void) r.mono (0.1f);
        EXPECT_NE (peak.rampCurrent[G::kRampNa1], peak.na1);
        EXPECT_NE (peak.rampCurrent[G::kRampNa1], start);
        stereo ? (void) r.stereo (0.1f, 0.1f) : (void) r.mono (0.1f);
        if (stereo)
            r.stereo (0.1f, 0.1f);
        for (int i = 0; i < F::kFilterCount; ++i)
        {
            const auto& f = r.circuit.getFilter (i);
            EXPECT_EQ (f.rampRemaining, 0) << i;
            // The peak runs its biquad, the shelves their first-order sections.
            const TypeParam designed[G::kRampCount] = { f.pole, f.gain, f.zero, f.nb0, f.nb1, f.nb2, f.na1, f.na2 };
            const int first = i == F::kPeak ? G::kRampNb0 : G::kRampPole;
            const int last = i == F::kPeak ? G::kRampNa2 : G::kRampZero;
            for (int k = first; k <= last; ++k)
                EXPECT_EQ (f.rampCurrent[k], designed[k]) << i << " " << k;
        }
    }
}

// The toe switch in a module whose true bypass it flips: 0.5 then 0.99 fires,
// 0.97 then 0.99 fires again (firing does not disarm it); after a reset at
// 0.99 it waits until the pedal has been below 0.95.
TEST (WahToeSwitch, TogglesTheModuleTrueBypass)
{
    fillCircuitRegistry();
    for (bool is64 : { false, true })
    {
        SCOPED_TRACE (is64 ? "double" : "float");
        const juce::String bits = is64 ? " bIs64bit=\"true\"" : "";
        auto module = qvtest::modulation::networkModule (
            "<circuitnetwork>"
            "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
            "<circuit stockname=\"wah_circuit\" SUID=\"2\"" + bits + "><nodemap In=\"a\" Out=\"w\"/></circuit>"
            "<circuit stockname=\"true_bypass\" SUID=\"3\"" + bits + "><nodemap InDry=\"a\" InEffect=\"w\" Out=\"b\"/></circuit>"
            "<circuit stockname=\"moduleoutput\" SUID=\"4\"><nodemap MODULEOUTPUT=\"b\"/></circuit>"
            "</circuitnetwork>",
            44100.0);
        auto* bypass = module->findCircuit (3);
        ASSERT_NE (bypass, nullptr);
        int expectedMode = 1;
        auto pedal = [&] (double position, bool fires) {
            module->setCircuitParameter (2, "POT_POSITION", position);
            if (fires)
                expectedMode = 1 - expectedMode;
            EXPECT_EQ (static_cast<int> (bypass->getStoredValue ("iMode")), expectedMode) << position;
        };
        pedal (0.5, false);
        pedal (0.99, true);
        pedal (0.97, false);
        pedal (0.99, true);  // fires again near the threshold
        pedal (0.985, false);
        pedal (0.98, false);
        pedal (0.981, true);
        pedal (0.2, false);
        pedal (1.3, true);
        pedal (0.5, false);
        pedal (0.99, true);

        // The toggle starts the crossfade: after 50 ms the output is the dry input.
        std::vector<float> left (4410, 0.5f), right (4410, -0.25f);
        module->process (left.data(), right.data(), 4410);
        EXPECT_EQ (expectedMode, 0);
        EXPECT_NEAR (left.back(), 0.5f, 1e-6);
        EXPECT_NEAR (right.back(), -0.25f, 1e-6);

        // After a prepare at the toe the switch is not armed.
        module->prepare (44100.0, 64);
        pedal (0.97, false);
        pedal (0.99, false);
        pedal (0.9, false);
        pedal (0.99, true);

        module->setCircuitParameter (2, "iToeOnOff", 0);
        pedal (0.5, false);
        pedal (0.99, false);
    }
}

// The same through the engine's own module: the toe switch reaches the true
// bypass with the processing lock already held.
TEST (WahToeSwitch, WorksInTheEngineModule)
{
    fillCircuitRegistry();
    qvtest::TempFolder temp;
    const juce::String network =
        "<circuitnetwork>"
        "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
        "<circuit stockname=\"wah_circuit\" SUID=\"2\"><nodemap In=\"a\" Out=\"w\"/></circuit>"
        "<circuit stockname=\"true_bypass\" SUID=\"3\"><nodemap InDry=\"a\" InEffect=\"w\" Out=\"b\"/></circuit>"
        "<circuit stockname=\"moduleoutput\" SUID=\"4\"><nodemap MODULEOUTPUT=\"b\"/></circuit>"
        "</circuitnetwork>";
    const juce::File archiveFile = temp.file ("wah.sa");
    {
        jSimpleArchiveCreate writer (archiveFile.getFullPathName());
        writer.getQueue().push_back (
            { "circuitnetwork.xml", juce::MemoryBlock (network.toRawUTF8(), network.getNumBytesAsUTF8()) });
    }
    qv::ModuleTestEngine engine;
    engine.setSampleRate (44100.0f);
    engine.setAudioPrepared (true);
    auto module = std::make_unique<jcModule> (&engine, new jSimpleArchive (archiveFile.getFullPathName()),
                                              juce::ValueTree ("module"), juce::MemoryBlock(), "uuid", 0, 0, false);
    engine.addModule (module.get());
    module->prepare (true, true, true);

    auto* wah = module->findCircuit (2);
    auto* bypass = module->findCircuit (3);
    ASSERT_NE (wah, nullptr);
    ASSERT_NE (bypass, nullptr);
    auto fade = [bypass] {
        if (auto* f = dynamic_cast<true_bypass<float>*> (bypass))
            return std::make_pair (f->getTargetMix(), f->getMixStep());
        auto* d = dynamic_cast<true_bypass<double>*> (bypass);
        return d != nullptr ? std::make_pair (d->getTargetMix(), d->getMixStep()) : std::make_pair (-1.0f, 0.0f);
    };
    wah->storeAndApplyParameter ("POT_POSITION", 0.5, true, false);
    EXPECT_EQ (static_cast<int> (bypass->getStoredValue ("iMode")), 1);
    {
        // As the audio thread does around a block.
        const juce::ScopedLock block (engine.getProcessingLock());
        wah->storeAndApplyParameter ("POT_POSITION", 0.99, true, false);
    }
    EXPECT_EQ (static_cast<int> (bypass->getStoredValue ("iMode")), 0);
    EXPECT_EQ (fade().first, 0.0f);
    EXPECT_LT (fade().second, 0.0f);
    EXPECT_EQ (engine.getBusyCounter(), 0);

    engine.removeModule (module.get());
    module.reset();
}

// From effect to dry at 44.1 kHz: 2205 steps of -20 / 44100.
TYPED_TEST (TrueBypass, CrossfadesIn50Milliseconds)
{
    rig<true_bypass<TypeParam>> r (44100.0);
    r.prepare();
    auto& c = r.circuit;
    EXPECT_EQ (c.getMix(), 1.0f);
    r.aux[0] = 1.0f; // effect
    r.set ("iMode", 0);
    EXPECT_EQ (c.getMixStep(), -0.00045351474545896053f);
    for (int i = 1; i <= 2204; ++i)
    {
        const float y = r.mono (-1.0f); // dry -1, effect +1
        if (i == 1102)
        {
            EXPECT_NEAR (c.getMix(), 0.5, 1e-3); // linear in amplitude
            EXPECT_NEAR (y, 0.0, 2e-3);
        }
    }
    EXPECT_GT (c.getMix(), 0.0f);
    EXPECT_EQ (r.mono (-1.0f), -1.0f);
    EXPECT_EQ (c.getMix(), 0.0f);
    EXPECT_EQ (c.getMixStep(), 0.0f);

    // A toggle halfway through reverses from where the mix stands, still in
    // 2205 calls; the toggle's value does not matter.
    r.set ("iTrueBypassToggle", 0);
    EXPECT_EQ (static_cast<int> (c.getStoredValue ("iMode")), 1);
    for (int i = 0; i < 1000; ++i)
        r.stereo (0.0f, 0.0f);
    const float mid = c.getMix();
    r.set ("iTrueBypassToggle", 1);
    EXPECT_EQ (static_cast<int> (c.getStoredValue ("iMode")), 0);
    EXPECT_FLOAT_EQ (c.getMixStep(), -mid * 20.0f / 44100.0f);
    int calls = 0;
    while (c.getMix() > 0.0f && calls < 5000)
    {
        r.stereo (0.0f, 0.0f);
        ++calls;
    }
    EXPECT_NEAR (calls, 2205, 1);
}

TYPED_TEST (TrueBypass, WetGainModesAndUnsetRate)
{
    rig<true_bypass<TypeParam>> r (44100.0);
    r.circuit.addParameter ("fWetGain", 2.0, true);
    r.prepare();
    r.aux[0] = 0.25f;
    r.aux[1] = -0.125f;
    EXPECT_EQ (r.stereo (9.0f, 9.0f), std::make_pair (0.5f, -0.25f));
    r.set ("fWetGain", 0.0);
    EXPECT_EQ (r.stereo (9.0f, 9.0f), std::make_pair (0.0f, 0.0f));

    // Modes beyond 0..1 count as their end; a toggle from 5 stores 0.
    struct modeCase
    {
        int stored, target, afterToggle;
    };
    for (const auto& mc : { modeCase { 5, 1, 0 }, modeCase { -3, 0, 1 }, modeCase { 0, 0, 1 } })
    {
        SCOPED_TRACE (mc.stored);
        rig<true_bypass<TypeParam>> m (44100.0);
        m.circuit.addParameter ("iMode", mc.stored, true);
        m.prepare();
        EXPECT_EQ (m.circuit.getMix(), static_cast<float> (mc.target));
        m.set ("iTrueBypassToggle", 1);
        EXPECT_EQ (static_cast<int> (m.circuit.getStoredValue ("iMode")), mc.afterToggle);
    }

    // Without a rate a crossfade jumps to its end.
    rig<true_bypass<TypeParam>> unset (-1.0);
    unset.prepare();
    unset.set ("iMode", 0);
    EXPECT_EQ (unset.circuit.getMix(), 0.0f);
    EXPECT_EQ (unset.circuit.getMixStep(), 0.0f);

    // A rate change ends a crossfade at its target.
    r.set ("iMode", 0);
    r.circuit.sampleRateChanged();
    EXPECT_EQ (r.circuit.getMix(), 0.0f);
    EXPECT_EQ (r.stereo (0.75f, -0.5f), std::make_pair (0.75f, -0.5f));
}
} // namespace
} // namespace
} // namespace modulationwah_tests
