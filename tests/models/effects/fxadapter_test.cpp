#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/moduleservices.h"
#include "models/effects/core/fxregistration.h"
#include "tests/models/effects/fxtestcore.h"
#include "tests/support/lockingmodule.h"
#include "tests/support/testcircuits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace fxadapter_tests
{
namespace
{

namespace
{
using fxtest::fxtestcore_circuit;
using fxtest::fxtestcorefloat_circuit;

// An adapter outside any module, prepared the way a module prepares it:
// rate, reset, then the replay the adapter asks for.
template <class C>
struct rig
{
    explicit rig (double rate, std::initializer_list<std::pair<const char*, juce::var>> stored = {},
                  jcModuleServices* module = nullptr)
        : circuit (std::make_unique<C> ("fx", 1, juce::ValueTree ("circuit"), nullptr, module))
    {
        circuit->declareParameters();
        for (const auto& [name, value] : stored)
            circuit->addParameter (name, value, true);
        circuit->getInputPin (0)->value = in;
        prepare (rate);
    }

    void prepare (double rate)
    {
        circuit->sampleRate = rate;
        circuit->reset();
        if (circuit->needsParameterReplay())
            circuit->replayParameters();
    }

    // A parameter change as a module delivers it: stored, then applied.
    void set (const char* name, const juce::var& v) { circuit->storeAndApplyParameter (name, v, false, true); }

    std::pair<float, float> step (bool mono, float l, float r)
    {
        in[0] = l;
        in[1] = r;
        circuit->getKernel (mono)();
        const float* out = circuit->getOutputValuePtr (0);
        return { out[0], out[1] };
    }

    // Runs n samples of silence, so pending settings reach the engines.
    void settle (int n = 4)
    {
        for (int i = 0; i < n; ++i)
            step (true, 0.0f, 0.0f);
    }

    std::unique_ptr<C> circuit;
    float in[2] {};
};

template <class C>
class FxAdapter : public ::testing::Test
{
};
// The float and double adapters of a double-capable core, and the double
// adapter of a float-only core.
using Adapters = ::testing::Types<fxtestcore_circuit<float>, fxtestcore_circuit<double>, fxtestcorefloat_circuit<double>>;
TYPED_TEST_SUITE (FxAdapter, Adapters);

using qvtest::LockingModule;
} // namespace

// Pins "In" and "Out" only; the mono kernel reads the left float and writes
// both, the stereo kernel runs the two channels apart.
TYPED_TEST (FxAdapter, PinsAndKernels)
{
    rig<TypeParam> r (48000.0, { { "fLevel", 0.5 } });
    EXPECT_EQ (r.circuit->getInputPinName (0), "In");
    EXPECT_EQ (r.circuit->getOutputPinName (0), "Out");
    for (int pin = 1; pin < qv::kPinsPerSide; ++pin)
    {
        EXPECT_TRUE (r.circuit->getInputPinName (pin).isEmpty());
        EXPECT_TRUE (r.circuit->getOutputPinName (pin).isEmpty());
    }
    EXPECT_TRUE (r.circuit->isStandardDigital());
    EXPECT_EQ (r.circuit->bIs64bit, (std::is_same_v<typename TypeParam::sample_type, double>));

    r.settle();
    EXPECT_EQ (r.step (true, 0.75f, 12345.0f), std::make_pair (0.375f, 0.375f));

    r.set ("iMode", 1);
    r.settle();
    EXPECT_EQ (r.step (false, 0.75f, -0.25f), std::make_pair (-0.375f, 0.125f));
}

// The float-only core behind a double adapter plays exactly what its float
// adapter plays.
TEST (FxAdapterFloatOnly, DoubleAdapterPlaysTheFloatAdapterExactly)
{
    const std::initializer_list<std::pair<const char*, juce::var>> stored { { "iMode", 2 }, { "fCutoffHz", 1234.5 },
                                                                             { "fLevel", 0.8 } };
    rig<fxtestcore_circuit<float>> f (44100.0, stored);
    rig<fxtestcorefloat_circuit<double>> d (44100.0, stored);
    rig<fxtestcore_circuit<double>> full (44100.0, stored);
    double differsFromDouble = 0.0;
    for (int i = 0; i < 2000; ++i)
    {
        const float l = float (0.6 * std::sin (0.05 * i)), rr = float (0.4 * std::cos (0.031 * i));
        const bool mono = i < 1000;
        const auto a = f.step (mono, l, rr);
        const auto b = d.step (mono, l, rr);
        ASSERT_EQ (a, b) << i;
        differsFromDouble = std::max (differsFromDouble, double (std::abs (full.step (mono, l, rr).first - a.first)));
    }
    // The double core computes in double: close, not bit-equal.
    EXPECT_LT (differsFromDouble, 1e-5);
}

// The core receives the stored value, whatever the call carries; setParameter
// always answers false.
TYPED_TEST (FxAdapter, CoreReceivesTheStoredValueNotTheArgument)
{
    rig<TypeParam> r (48000.0, { { "fLevel", 0.25 } });
    r.settle();
    EXPECT_EQ (r.step (true, 1.0f, 0.0f).first, 0.25f);

    EXPECT_FALSE (r.circuit->setParameter ("fLevel", 9.0));
    r.settle();
    EXPECT_EQ (r.step (true, 1.0f, 0.0f).first, 0.25f);

    r.set ("fLevel", 0.75);
    r.settle();
    EXPECT_EQ (r.step (true, 1.0f, 0.0f).first, 0.75f);

    // Kinds stored as any numeric var, or as number text, arrive as numbers.
    r.set ("iMode", juce::var (juce::int64 (1)));
    r.settle();
    EXPECT_EQ (r.step (true, 1.0f, 0.0f).first, -0.75f);
    r.set ("iMode", "0");
    r.settle();
    EXPECT_EQ (r.step (true, 1.0f, 0.0f).first, 0.75f);
}

// A circuit created over a stored preset declares its parameters without
// overwriting it, and after the module's prepare (reset, replay) the core
// plays the stored values, not its constructor defaults, at the circuit's
// rate.
TYPED_TEST (FxAdapter, PreparedCircuitHoldsStoredValuesAtItsRate)
{
    fxtest::registerTestCores();
    const bool is64 = std::is_same_v<typename TypeParam::sample_type, double>;
    const char* type = std::is_same_v<TypeParam, fxtestcorefloat_circuit<double>> ? fxtest::kFloatTestCoreType
                                                                                   : fxtest::kTestCoreType;
    juce::ValueTree tree ("circuit");
    tree.setProperty ("fLevel", 0.3, nullptr);
    tree.setProperty ("iMode", 1, nullptr);
    auto created = is64 ? createDoubleCircuit (type, 3, tree, nullptr, nullptr)
                        : createFloatCircuit (type, 3, tree, nullptr, nullptr);
    auto* circuit = dynamic_cast<TypeParam*> (created.get());
    ASSERT_NE (circuit, nullptr);

    EXPECT_EQ (static_cast<double> (circuit->getStoredValue ("fLevel")), 0.3);
    EXPECT_EQ (static_cast<int> (circuit->getStoredValue ("iMode")), 1);
    // The rest took the core's defaults, with the kinds of its list.
    const auto cutoff = circuit->getStoredValue ("fCutoffHz");
    EXPECT_TRUE (cutoff.isDouble());
    EXPECT_EQ (static_cast<double> (cutoff), 1000.0);
    EXPECT_TRUE (circuit->getStoredValue ("iSyncIndex").isInt());
    EXPECT_EQ (static_cast<int> (circuit->getStoredValue ("iSyncIndex")), 10);

    float in[2] { 1.0f, 1.0f };
    circuit->getInputPin (0)->value = in;
    circuit->sampleRate = 88200.0;
    circuit->reset();
    ASSERT_TRUE (circuit->needsParameterReplay());
    circuit->replayParameters();
    EXPECT_EQ (double (circuit->getCore().getSampleRate()), 88200.0);
    for (int i = 0; i < 4; ++i)
        circuit->getKernel (true)();
    EXPECT_FLOAT_EQ (circuit->getOutputValuePtr (0)[0], -0.3f);
}

// A reset before the module set a rate keeps the core's nominal rate.
TYPED_TEST (FxAdapter, ResetWithoutARateKeepsTheCoreRate)
{
    TypeParam circuit ("fx", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    ASSERT_EQ (circuit.sampleRate, -1.0);
    circuit.reset();
    EXPECT_EQ (double (circuit.getCore().getSampleRate()), 44100.0);
    circuit.sampleRate = std::numeric_limits<double>::quiet_NaN();
    circuit.reset();
    EXPECT_EQ (double (circuit.getCore().getSampleRate()), 44100.0);
}

// Names outside the core's list change nothing and add nothing; an
// output-impedance notice goes on to the circuits downstream.
TYPED_TEST (FxAdapter, ForeignNamesAreIgnoredAndOutzNoticesPassDownstream)
{
    rig<TypeParam> r (48000.0);
    r.settle (8);
    const int applied = r.circuit->getCore().applications;
    const int stored = r.circuit->getProperties().getNumProperties();
    EXPECT_FALSE (r.circuit->setParameter ("fNoSuchParameter", 3.0));
    EXPECT_FALSE (r.circuit->setParameter ("FLEVEL", 3.0));
    r.settle (8);
    EXPECT_EQ (r.circuit->getCore().applications, applied);
    EXPECT_EQ (r.circuit->getProperties().getNumProperties(), stored);

    qvtest::probe<float> listener ("probe", 2, juce::ValueTree ("circuit"), nullptr, nullptr);
    ASSERT_TRUE (r.circuit->setPinLabel ("Out", "net"));
    ASSERT_TRUE (listener.setPinLabel ("In", "net"));
    listener.connectInput (r.circuit->getOutputPin (0), "net");
    EXPECT_FALSE (r.circuit->setParameter ("<meta>", "outz"));
    ASSERT_EQ (listener.calls.size(), 1u);
    EXPECT_EQ (listener.calls[0].name, "<meta>");
    EXPECT_EQ (listener.calls[0].value.toString(), "outz");
    // Other notices are not passed on, and the core saw none of them.
    r.circuit->setParameter ("<meta>", "something else");
    EXPECT_EQ (listener.calls.size(), 1u);
    r.settle (8);
    EXPECT_EQ (r.circuit->getCore().applications, applied);
}

// Read-outs come from the core (a whole-number one as an integer); other
// names fall back to the stored property.
TYPED_TEST (FxAdapter, StoredValueAsksTheCoreFirst)
{
    rig<TypeParam> r (48000.0, { { "iMode", 3 } });
    r.settle();
    const auto delay = r.circuit->getStoredValue ("delaySamples");
    EXPECT_TRUE (delay.isInt());
    EXPECT_EQ (static_cast<int> (delay), 480);
    EXPECT_EQ (static_cast<double> (r.circuit->getStoredValue ("fDelayMs")), 10.0);
    EXPECT_TRUE (r.circuit->getStoredValue ("fUnknown").isVoid());
}

// A non-finite input sample enters the core as 0 and leaves no trace in its
// state; a non-finite stored value never reaches the core, which plays on
// with the last finite one, while the stored value stays as written.
TYPED_TEST (FxAdapter, NonFiniteInputsAndValuesStopAtTheEdge)
{
    rig<TypeParam> r (48000.0, { { "iMode", 2 }, { "fCutoffHz", 20000.0 } });
    r.settle();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), inf, -inf })
    {
        const auto mono = r.step (true, bad, 0.0f);
        EXPECT_EQ (mono.first, 0.0f);
        const auto stereo = r.step (false, bad, bad);
        EXPECT_EQ (stereo, std::make_pair (0.0f, 0.0f));
    }
    for (int i = 0; i < 400; ++i)
        r.step (false, 1.0f, 1.0f);
    EXPECT_NEAR (r.step (true, 1.0f, 0.0f).first, 1.0f, 1e-4f);

    r.set ("iMode", 0);
    r.set ("fLevel", 0.5);
    r.settle();
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity() })
    {
        r.set ("fLevel", bad);
        r.settle();
        EXPECT_EQ (r.step (true, 1.0f, 0.0f).first, 0.5f) << bad;
        const double kept = r.circuit->getStoredValue ("fLevel");
        if (std::isnan (bad))
            EXPECT_TRUE (std::isnan (kept));
        else
            EXPECT_EQ (kept, bad);
    }
    // A number past the float range reaches a float core as its largest
    // finite value.
    r.set ("fLevel", 1e300);
    r.settle();
    EXPECT_TRUE (std::isfinite (double (r.circuit->getCore().settings.level.value)));
}

// setParameter writes into the core under the module's audio lock: while
// the audio thread holds it, a parameter write waits.
TYPED_TEST (FxAdapter, ParameterWritesWaitForTheAudioLock)
{
    LockingModule module;
    rig<TypeParam> r (48000.0, {}, &module);
    r.circuit->getProperties().setProperty ("fLevel", 0.125, nullptr);

    const auto write = qvtest::writeWhileTheAudioLockIsHeld (module, [&] { return r.circuit->setParameter ("fLevel", 0.0); });
    EXPECT_TRUE (write.waited);
    EXPECT_FALSE (write.result);
    EXPECT_EQ (double (r.circuit->getCore().settings.level.value), 0.125);
}

// Both registration styles give the registry's rows: search text, the
// category lines (or "Test"), texts, date, both creators; the type names
// are listed in registration order.
TEST (FxRegistration, BothStylesProduceTheSameRows)
{
    const int before = qv::fx::registeredModelTypes().size();
    qv::fx::registerModel<fxtestcore_circuit> ("qvtest fxrow inline", "Row Pedal", "ZEPHFXModels",
                                               "Row Pedal circuit", "210730");
    qv::fx::registerModel<fxtestcore_circuit> ("qvtest fxrow described", [] (juce::String& k, juce::String& c,
                                                                              juce::String& d, juce::String& t) {
        k = "Row Pedal";
        c = "ZEPHFXModels";
        d = "Row Pedal circuit";
        t = "210730";
    });
    qv::fx::registerModel<fxtestcorefloat_circuit> ("qvtest fxrow uncategorised", "", "", "", "261227");
    qv::fx::registerModel<fxtestcorefloat_circuit> ("qvtest fxrow two lines", "Two", "Misc\r\nPitch\n", "", "261227");

    const auto& names = qv::fx::registeredModelTypes();
    ASSERT_EQ (names.size(), before + 4);
    EXPECT_EQ (names[before], "qvtest fxrow inline");
    EXPECT_EQ (names[before + 1], "qvtest fxrow described");

    const auto* inlineRow = circuitRegistry::find ("qvtest fxrow inline");
    const auto* describedRow = circuitRegistry::find ("qvtest fxrow described");
    ASSERT_NE (inlineRow, nullptr);
    ASSERT_NE (describedRow, nullptr);
    EXPECT_EQ (inlineRow->searchText, "qvtest fxrow inline Row Pedal");
    EXPECT_EQ (describedRow->searchText, "qvtest fxrow described Row Pedal");
    EXPECT_EQ (inlineRow->categories, juce::StringArray { "ZEPHFXModels" });
    EXPECT_EQ (describedRow->categories, inlineRow->categories);
    EXPECT_EQ (inlineRow->description, "Row Pedal circuit");
    EXPECT_EQ (describedRow->description, inlineRow->description);
    EXPECT_EQ (inlineRow->date, "210730");
    EXPECT_EQ (describedRow->date, inlineRow->date);
    EXPECT_EQ (inlineRow->floatCreator, describedRow->floatCreator);
    EXPECT_EQ (inlineRow->doubleCreator, describedRow->doubleCreator);

    EXPECT_EQ (circuitRegistry::find ("qvtest fxrow uncategorised")->categories, juce::StringArray { "Test" });
    EXPECT_EQ (circuitRegistry::find ("qvtest fxrow uncategorised")->searchText, "qvtest fxrow uncategorised ");
    EXPECT_EQ (circuitRegistry::find ("qvtest fxrow two lines")->categories, (juce::StringArray { "Misc", "Pitch" }));

    for (const char* type : { "qvtest fxrow inline", "qvtest fxrow uncategorised" })
    {
        auto f = createFloatCircuit (type, 1, juce::ValueTree ("circuit"), nullptr, nullptr);
        auto d = createDoubleCircuit (type, 2, juce::ValueTree ("circuit"), nullptr, nullptr);
        ASSERT_NE (dynamic_cast<jcCircuit<float>*> (f.get()), nullptr) << type;
        ASSERT_NE (dynamic_cast<jcCircuit<double>*> (d.get()), nullptr) << type;
        EXPECT_EQ (f->getName(), type);
        // Created circuits have declared the core's parameters.
        EXPECT_EQ (static_cast<double> (f->getStoredValue ("fTempo")), 120.0);
        EXPECT_EQ (static_cast<double> (d->getStoredValue ("fTempo")), 120.0);
    }
}
} // namespace
} // namespace fxadapter_tests
