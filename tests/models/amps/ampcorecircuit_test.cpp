// The amplifier circuit around a core: which names reach the core and with
// which value, a write that allocates nothing and waits for the audio lock,
// the meter read-outs, the declared defaults, the pins in mono and stereo,
// and the registry row.
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "tests/circuits/effects/registryrows.h"
#include "tests/models/amps/amptestcore.h"
#include "tests/support/alloccount.h"
#include "tests/support/lockingmodule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <memory>
#include <thread>

namespace ampcorecircuit_tests
{
namespace
{
// Exercises the circuit wrapped around the test core, mostly through Rig, which brings it to the
// state a host would leave it in before the first sample. Parameter values travel from the
// property tree through setParameter or replayParameters to the core, whose counters and record
// show what arrived. Audio goes from Rig's input array through the kernel to the output pin. The
// last test leaves Rig aside and creates circuits by type name, which needs the registry filled
// first.
template <typename T>
class AmpCoreCircuitTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (AmpCoreCircuitTest, SampleTypes);

// Holds a circuit ready to play. The defaults must be declared before replayParameters, which
// hands the stored values to the core, and the sample rate is set before reset. The input pin
// keeps the address of the member array, so a Rig must stay where it was built while its circuit
// plays.
template <typename T>
struct Rig
{
    explicit Rig (jcModuleServices* module = nullptr, juce::ValueTree tree = juce::ValueTree ("circuit"))
        : circuit (std::make_unique<amptest::amptestcore_circuit<T>> ("amp", 1, tree, nullptr, module))
    {
        circuit->declareParameters();
        circuit->getInputPin (0)->value = in;
        circuit->sampleRate = 48000.0;
        circuit->reset();
        circuit->replayParameters();
    }

    amptest::AmpTestCore<T>& core() { return circuit->getCore(); }

    std::unique_ptr<amptest::amptestcore_circuit<T>> circuit;
    float in[2] {};
};

TYPED_TEST (AmpCoreCircuitTest, OnlyListedNamesReachTheCoreWithTheStoredValue)
{
    Rig<TypeParam> r;
    auto& core = r.core();
    const int replayed = core.setCount;
    // One write for each of fGain, iBright and fToneHz. Later counts are taken relative to this
    // one.
    EXPECT_EQ (replayed, 3);

    // The argument is discarded: the stored value is what arrives.
    r.circuit->getProperties().setProperty ("fGain", 0.25, nullptr);
    // The return value is false even though the core receives the write, so it does not tell
    // whether a name was known.
    EXPECT_FALSE (r.circuit->setParameter ("fGain", 0.75));
    EXPECT_EQ (core.lastValue, TypeParam (0.25));
    EXPECT_EQ (core.setCount, replayed + 1);

    // Another letter case, an undeclared name, a stored value that is not
    // finite: nothing reaches the core, and the stored value stays.
    r.circuit->getProperties().setProperty ("fgain", 0.5, nullptr);
    r.circuit->setParameter ("fgain", 0.5);
    r.circuit->setParameter ("fVolume", 0.5);
    // Infinity comes last, so it is the value that must still be stored after the loop.
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        r.circuit->getProperties().setProperty ("fGain", bad, nullptr);
        r.circuit->setParameter ("fGain", 0.0);
    }
    EXPECT_EQ (core.setCount, replayed + 1);
    EXPECT_TRUE (std::isinf (static_cast<double> (r.circuit->getProperties().getProperty ("fGain"))));

    // A stored integer and a stored text convert as numbers.
    r.circuit->getProperties().setProperty ("iBright", 1, nullptr);
    // The argument is void here, so the 1 can only come from the stored property.
    r.circuit->setParameter ("iBright", {});
    EXPECT_EQ (core.lastValue, TypeParam (1));
    r.circuit->getProperties().setProperty ("fToneHz", "1500", nullptr);
    r.circuit->setParameter ("fToneHz", {});
    EXPECT_EQ (core.lastValue, TypeParam (1500));
}

TYPED_TEST (AmpCoreCircuitTest, AWriteOfAKnownNameAllocatesNothing)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "this build does not count allocations";
    Rig<TypeParam> r;
    r.circuit->getProperties().setProperty ("fGain", 0.3, nullptr);
    // The name and the argument are built before counting starts, because constructing a
    // juce::String allocates and would be charged to the write.
    const juce::String name ("fGain");
    const juce::var argument (0.3);
    long allocations = 0;
    {
        qvtest::AllocationCount count;
        for (int i = 0; i < 100; ++i)
            r.circuit->setParameter (name, argument);
        allocations = qvtest::AllocationCount::allocations();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (r.core().lastValue, TypeParam (0.3));
}

TYPED_TEST (AmpCoreCircuitTest, WritesWaitForTheAudioLock)
{
    // Declared before the rig so that it is destroyed after the circuit that was given its
    // address.
    qvtest::LockingModule module;
    Rig<TypeParam> r (&module);
    r.circuit->getProperties().setProperty ("fGain", 0.125, nullptr);
    const auto write = qvtest::writeWhileTheAudioLockIsHeld (module, [&] { return r.circuit->setParameter ("fGain", 0.0); });
    EXPECT_TRUE (write.waited);
    EXPECT_FALSE (write.result);
    // 0.125 is the stored value and 0.0 the argument, so this also shows that the delayed write
    // read the property.
    EXPECT_EQ (r.core().record->gain.target, TypeParam (0.125));
}

TYPED_TEST (AmpCoreCircuitTest, MetersAnswerWhileTheCoreDoesElseTheStoredProperty)
{
    Rig<TypeParam> r;
    // Before any sample has run, the meter has no reading and no property of that name is stored,
    // so the answer is void. fGain is no meter and answers with its declared default.
    EXPECT_TRUE (r.circuit->getStoredValue ("meterLevel").isVoid());
    EXPECT_TRUE (r.circuit->getStoredValue ("fGain").equalsWithSameType (juce::var (0.5)));

    r.circuit->getProperties().setProperty ("fGain", 4.0, nullptr);
    r.circuit->setParameter ("fGain", {});
    auto mono = r.circuit->getKernel (true);
    for (int i = 0; i < 48000; ++i)
    {
        // A full-scale square wave with a period of 200 samples, 240 Hz at 48 kHz, played for one
        // second so that the meter has time to rise.
        r.in[0] = i % 200 < 100 ? 1.0f : -1.0f;
        r.in[1] = 0.0f;
        mono();
        ASSERT_EQ (r.circuit->getOutputValuePtr (0)[0], r.circuit->getOutputValuePtr (0)[1]);
    }
    const auto meter = r.circuit->getStoredValue ("meterLevel");
    ASSERT_TRUE (meter.isDouble());
    EXPECT_GE (static_cast<double> (meter), 0.5);
    EXPECT_LE (static_cast<double> (meter), 1.0);

    // The stereo kernel: this core sums to mono and writes it to both sides;
    // a NaN input sample enters as 0.
    auto stereo = r.circuit->getKernel (false);
    for (int i = 0; i < 256; ++i)
    {
        // If the NaN were let through, the mono sum would carry it to both outputs, and a
        // recursive stage would hold on to it.
        r.in[0] = std::numeric_limits<float>::quiet_NaN();
        r.in[1] = 0.25f;
        stereo();
        const float* y = r.circuit->getOutputValuePtr (0);
        ASSERT_TRUE (std::isfinite (y[0]));
        ASSERT_EQ (y[0], y[1]);
    }
}

TEST (AmpCoreCircuit, DeclaredDefaultsKeepStoredValues)
{
    // A juce::ValueTree is a handle to shared data, so the defaults the circuit declares inside
    // the rig can be read back through this local copy. The stored 0.9 must survive, and the
    // missing properties must arrive with their own types: an integer 0 and a double 2000.
    juce::ValueTree tree ("circuit");
    tree.setProperty ("fGain", 0.9, nullptr);
    Rig<float> r (nullptr, tree);
    EXPECT_EQ (static_cast<double> (tree.getProperty ("fGain")), 0.9);
    EXPECT_TRUE (tree.getProperty ("iBright").equalsWithSameType (juce::var (0)));
    EXPECT_TRUE (tree.getProperty ("fToneHz").equalsWithSameType (juce::var (2000.0)));
    EXPECT_EQ (r.core().record->gain.target, 0.9f);
    EXPECT_EQ (r.circuit->knownNames(), 3u);
}

TEST (AmpRegistration, TheRowAndTheListOfAmpTypes)
{
    fillCircuitRegistry();
    amptest::registerTestAmp();
    EXPECT_TRUE (qv::amps::registeredAmpTypes().contains (amptest::kTestAmpType));
    const int at = effectrows::registryIndex (amptest::kTestAmpType);
    // This has to stop the test, since a negative index must not reach the registry lookup below.
    ASSERT_GE (at, 0);
    const auto& e = circuitRegistry::get (at);
    EXPECT_EQ (e.searchText, juce::String (amptest::kTestAmpType) + " Test Amp");
    EXPECT_EQ (e.categories, juce::StringArray ("KaspelAmpModels"));
    EXPECT_EQ (e.date, "261228");
    auto f = createFloatCircuit (amptest::kTestAmpType, 3, juce::ValueTree ("circuit"), nullptr, nullptr);
    auto d = createDoubleCircuit (amptest::kTestAmpType, 4, juce::ValueTree ("circuit"), nullptr, nullptr);
    // The casts tell the two factories apart: each must build the circuit for its own sample type.
    EXPECT_NE (dynamic_cast<amptest::amptestcore_circuit<float>*> (f.get()), nullptr);
    EXPECT_NE (dynamic_cast<amptest::amptestcore_circuit<double>*> (d.get()), nullptr);
    EXPECT_EQ (f->getInputPinName (0), "In");
    EXPECT_EQ (f->getOutputPinName (0), "Out");
}
} // namespace
} // namespace ampcorecircuit_tests
