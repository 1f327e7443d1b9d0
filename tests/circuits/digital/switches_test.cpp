#include "circuits/digital/switches.h"

#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "tests/support/testcircuits.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace switches_tests
{
namespace
{

namespace
{
// A circuit outside any module with its first inputs reading `in[k]`.
template <class C>
struct rig
{
    rig()
    {
        circuit.declareParameters();
        for (int k = 0; k < qv::kPinsPerSide; ++k)
            circuit.getInputPin (k)->value = in[k];
        circuit.sampleRate = 48000.0;
    }
    bool set (const char* name, const juce::var& v) { return circuit.storeAndApplyParameter (name, v, false, true); }
    const float* out (int pin = 0) { return circuit.getOutputValuePtr (pin); }
    float mono()
    {
        circuit.processMono();
        EXPECT_EQ (out()[0], out()[1]);
        return out()[0];
    }

    C circuit { "routing", 1, juce::ValueTree ("circuit"), nullptr, nullptr };
    float in[qv::kPinsPerSide][2] {};
};

// A probe listening to one output of `source`: it records every parameter
// write, "<meta>" notices included.
struct listener
{
    listener (II_circuit& source, int pin)
    {
        probe.setPinLabel ("In", "net");
        probe.connectInput (jcCircuitOutput::fromValuePtr (source.getOutputValuePtr (pin)), "net");
    }
    int notices() const
    {
        int n = 0;
        for (const auto& call : probe.calls)
            n += call.name == "<meta>" && call.value.toString() == "outz" ? 1 : 0;
        return n;
    }
    qvtest::probe<float> probe { "qvtest probe", 99, juce::ValueTree ("circuit"), nullptr, nullptr };
};

template <typename T>
class RoutingPrecision : public ::testing::Test
{
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE (RoutingPrecision, Precisions);
} // namespace

TYPED_TEST (RoutingPrecision, SplitterSelection)
{
    struct
    {
        int select;
        float a, b;
    } cases[] = { { 0, 1, 0 }, { 1, 1, 1 }, { 2, 0, 1 }, { -1, 0, 0 }, { 3, 0, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.select);
        rig<splitter<TypeParam>> r;
        r.circuit.addParameter ("iSelect", c.select, true);
        r.circuit.reset();
        r.in[0][0] = 0.5f;
        r.in[0][1] = -0.25f;
        r.circuit.processStereo();
        EXPECT_EQ (r.out (0)[0], 0.5f * c.a);
        EXPECT_EQ (r.out (0)[1], -0.25f * c.a);
        EXPECT_EQ (r.out (1)[0], 0.5f * c.b);
        EXPECT_EQ (r.out (1)[1], -0.25f * c.b);

        // A write of any name re-reads the stored selection.
        r.set ("iSelect", 1);
        r.circuit.processMono();
        EXPECT_EQ (r.out (0)[1], 0.5f);
        EXPECT_EQ (r.out (1)[1], 0.5f);
    }
}

TYPED_TEST (RoutingPrecision, SplitterMergerBlendsInvertsAndPans)
{
    rig<splittermerger<TypeParam>> r;
    r.circuit.reset();
    r.set ("m_fBlend", 0.25);
    r.set ("m_isBInverted", 1);
    r.in[0][0] = 1.0f;
    r.in[1][0] = 0.5f;
    r.in[0][1] = r.in[1][1] = 100.0f; // mono reads no right values
    EXPECT_FLOAT_EQ (r.mono(), 0.75f * 1.0f - 0.25f * 0.5f);

    // Stereo at 50 % pans equals the blend of left with left, right with right.
    r.set ("m_isBInverted", 0);
    r.in[0][1] = 0.2f;
    r.in[1][1] = -0.4f;
    r.circuit.processStereo();
    EXPECT_FLOAT_EQ (r.out()[0], 0.75f * 1.0f + 0.25f * 0.5f);
    EXPECT_FLOAT_EQ (r.out()[1], 0.75f * 0.2f + 0.25f * -0.4f);

    // A fully left A goes only to the left output, at twice its share.
    r.set ("fPanLeftPercent", 0.0);
    r.in[1][0] = r.in[1][1] = 0.0f;
    r.circuit.processStereo();
    EXPECT_FLOAT_EQ (r.out()[0], 2.0f * 0.75f);
    EXPECT_EQ (r.out()[1], 0.0f);

    // Pans beyond the ends are clamped; a full-right B doubles into the right.
    r.set ("fPanLeftPercent", 50.0);
    r.set ("fPanRightPercent", 250.0);
    r.in[0][0] = r.in[0][1] = 0.0f;
    r.in[1][0] = r.in[1][1] = 1.0f;
    r.circuit.processStereo();
    EXPECT_EQ (r.out()[0], 0.0f);
    EXPECT_FLOAT_EQ (r.out()[1], 2.0f * 0.25f);

    // A non-finite blend keeps the last one.
    r.set ("m_fBlend", std::numeric_limits<double>::quiet_NaN());
    r.circuit.processStereo();
    EXPECT_FLOAT_EQ (r.out()[1], 2.0f * 0.25f);
}

TEST (SplitterMerger, BalanceTextsFollowTheBlend)
{
    struct
    {
        double blend;
        const char* left;
        const char* right;
    } cases[] = { { 0.5, "50", "50" }, { 0.25, "75", "25" }, { 0.333, "66", "34" }, { -1.0, "100", "0" },
                  { 1.5, "0", "100" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blend);
        rig<splittermerger<double>> r;
        r.circuit.addParameter ("m_fBlend", c.blend, true);
        r.circuit.reset();
        EXPECT_EQ (r.circuit.getStoredValue ("textLeftPercent"), juce::var (c.left));
        EXPECT_EQ (r.circuit.getStoredValue ("textRightPercent"), juce::var (c.right));
        // Stored parameters still answer through the base.
        EXPECT_EQ (static_cast<double> (r.circuit.getStoredValue ("m_fBlend")), c.blend);
    }
    rig<splittermerger<float>> live;
    live.circuit.reset();
    live.set ("m_fBlend", 0.25);
    EXPECT_EQ (live.circuit.getStoredValue ("textLeftPercent"), juce::var ("75"));
    EXPECT_EQ (live.circuit.getStoredValue ("textRightPercent"), juce::var ("25"));
}

TYPED_TEST (RoutingPrecision, HardSwitchSelectsAtOnceAndAsksForARebuild)
{
    rig<switch_N<TypeParam, 2>> r;
    listener downstream (r.circuit, 0);
    r.circuit.reset();
    r.in[0][0] = 0.1f;
    r.in[1][0] = 0.2f;
    r.in[1][1] = 0.3f;
    EXPECT_EQ (r.mono(), 0.1f);
    EXPECT_EQ (r.circuit.getSelectedInput(), 0);

    EXPECT_TRUE (r.set ("iSwitchIndex", 1));
    EXPECT_EQ (downstream.notices(), 1); // the source impedance changed
    EXPECT_EQ (r.mono(), 0.2f);
    r.circuit.processStereo();
    EXPECT_EQ (r.out()[0], 0.2f);
    EXPECT_EQ (r.out()[1], 0.3f);
    EXPECT_EQ (r.circuit.getSelectedInput(), 1);
    EXPECT_EQ (r.circuit.getImpedanceInput(), 1);

    // Other names go to the base: no rebuild, notices passed on.
    EXPECT_FALSE (r.set ("somethingElse", 1));
    EXPECT_FALSE (r.circuit.setParameter ("<meta>", "outz"));
    EXPECT_EQ (downstream.notices(), 2);

    // Indices past the named pins read silence; reports stay within 0..7.
    r.set ("iSwitchIndex", 5);
    EXPECT_EQ (r.mono(), 0.0f);
    r.circuit.setParameter ("iSwitchIndex", 12);
    EXPECT_EQ (r.circuit.getSelectedInput(), 7);
    r.circuit.setParameter ("iSwitchIndex", -3);
    EXPECT_EQ (r.circuit.getSelectedInput(), 0);
    EXPECT_EQ (r.circuit.getImpedanceInput(), 0);
}

TEST (HardSwitch, EightInputTypeOffersEightPins)
{
    rig<switch_N<float, 8>> r;
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (r.circuit.getInputPinName (k), "In_" + juce::String (k));
        r.in[k][0] = static_cast<float> (k + 1);
    }
    r.set ("iSwitchIndex", 7);
    EXPECT_EQ (r.mono(), 8.0f);
}

// The fade of a smooth switch outside a module: it cannot ask for a
// rebuild, so the fade-in starts when the order is read again.
TYPED_TEST (RoutingPrecision, SmoothSwitchFadesOutThenInAfterTheRebuild)
{
    rig<switch_N_smooth_digital<TypeParam, 2>> r;
    listener downstream (r.circuit, 0);
    r.circuit.reset();
    r.in[0][0] = 1.0f;
    r.in[1][0] = -1.0f;
    EXPECT_EQ (r.mono(), 1.0f);

    EXPECT_FALSE (r.set ("iSwitchIndex", 1));
    // The notice went out on this thread, in the setter, and the switch
    // already presents the input it is heading for.
    EXPECT_EQ (downstream.notices(), 1);
    EXPECT_EQ (r.circuit.getImpedanceInput(), 1);
    EXPECT_EQ (r.circuit.getSelectedInput(), 0); // a rebuild now changes nothing yet

    // 100 steps of 0.01 reach 0 in double; in float the sum falls short once.
    const int fadeLength = std::is_same_v<TypeParam, float> ? 101 : 100;
    std::vector<float> y;
    for (int i = 0; i < 300; ++i)
        y.push_back (r.mono());
    EXPECT_NEAR (y[0], 0.99f, 1e-6f);
    EXPECT_NEAR (y[49], 0.5f, 1e-5f);
    EXPECT_GT (y[static_cast<size_t> (fadeLength - 2)], 0.0f);
    EXPECT_EQ (y[static_cast<size_t> (fadeLength - 1)], 0.0f);
    for (size_t i = static_cast<size_t> (fadeLength); i < y.size(); ++i)
        ASSERT_EQ (y[i], 0.0f) << i; // silent until the order is rebuilt
    EXPECT_EQ (r.circuit.getCurrentIndex(), 1);
    EXPECT_FALSE (r.circuit.isFadingOut());
    EXPECT_EQ (downstream.notices(), 1); // nothing sent from the processing path

    EXPECT_EQ (r.circuit.getSelectedInput(), 1);
    y.clear();
    for (int i = 0; i < 200; ++i)
        y.push_back (r.mono());
    EXPECT_NEAR (y[0], -0.01f, 1e-6f);
    EXPECT_LT (y[static_cast<size_t> (fadeLength - 2)], -0.98f);
    EXPECT_EQ (y[static_cast<size_t> (fadeLength - 1)], -1.0f);
    EXPECT_FALSE (r.circuit.isFadingIn());
    EXPECT_EQ (y.back(), -1.0f);
}

TEST (SmoothSwitch, NewIndexDuringTheFadeOutOnlyMovesTheTarget)
{
    rig<switch_N_smooth_digital<double, 3>> r;
    r.circuit.reset();
    r.in[0][0] = 1.0f;
    r.in[2][0] = 3.0f;
    r.set ("iSwitchIndex", 1);
    for (int i = 0; i < 40; ++i)
        r.mono();
    r.set ("iSwitchIndex", 2);
    EXPECT_NEAR (r.mono(), 0.59f, 1e-6f); // the fade went on
    for (int i = 0; i < 59; ++i)
        r.mono();
    EXPECT_EQ (r.circuit.getCurrentIndex(), 2);
    r.circuit.getSelectedInput();
    EXPECT_NEAR (r.mono(), 0.03f, 1e-6f);
}

TEST (SmoothSwitch, SameIndexStillDips)
{
    rig<switch_N_smooth_digital<double, 2>> r;
    r.circuit.reset();
    r.in[0][0] = 1.0f;
    r.set ("iSwitchIndex", 0);
    float lowest = 1.0f;
    for (int i = 0; i < 150; ++i)
        lowest = std::min (lowest, r.mono());
    EXPECT_EQ (lowest, 0.0f);
    r.circuit.getSelectedInput();
    for (int i = 0; i < 100; ++i)
        r.mono();
    EXPECT_EQ (r.mono(), 1.0f);

    // Reset returns to idle at full level on the stored index.
    r.set ("iSwitchIndex", 1);
    r.mono();
    r.circuit.reset();
    EXPECT_FALSE (r.circuit.isFadingOut());
    EXPECT_EQ (r.circuit.getCurrentIndex(), 1);
    EXPECT_EQ (r.circuit.getFadeGain(), 1.0);
}

// A writer thread switching while the audio thread plays: no update is lost,
// the switch ends on the last index asked for.
TEST (SmoothSwitch, WriterThreadNeverLosesTheLastIndex)
{
    rig<switch_N_smooth_digital<float, 8>> r;
    r.circuit.reset();
    std::atomic<bool> done { false };
    std::thread writer ([&] {
        for (int i = 0; i < 2000; ++i)
            r.circuit.setParameter ("iSwitchIndex", i % 8);
        r.circuit.setParameter ("iSwitchIndex", 5);
        done = true;
    });
    while (! done)
    {
        r.circuit.processStereo();
        r.circuit.getSelectedInput();
    }
    writer.join();
    for (int i = 0; i < 300; ++i)
    {
        r.circuit.processStereo();
        if (! r.circuit.isFadingOut())
            r.circuit.getSelectedInput();
    }
    EXPECT_EQ (r.circuit.getCurrentIndex(), 5);
    EXPECT_FALSE (r.circuit.isFadingOut());
    EXPECT_EQ (r.circuit.getFadeGain(), 1.0f);
}

// In a module the end of the fade-out asks for the rebuild itself: silence to
// the end of that block, the new input fading in from the next block.
TEST (SmoothSwitch, ModuleRebuildStartsTheFadeInAtTheNextBlock)
{
    fillCircuitRegistry();
    qv::NetrunModule module ("smooth");
    module.loadCircuitNetwork (*juce::parseXML (R"(
        <circuitnetwork>
          <circuit stockname="moduleinput" SUID="1"><nodemap MODULEINPUT="in"/></circuit>
          <circuit stockname="simplegain" SUID="2"><nodemap In="in" Out="neg"/></circuit>
          <circuit stockname="switch_2_smooth_digital" SUID="3" bIs64bit="true">
            <nodemap In_0="in" In_1="neg" Out="o"/>
          </circuit>
          <circuit stockname="moduleoutput" SUID="4"><nodemap MODULEOUTPUT="o"/></circuit>
        </circuitnetwork>)"));
    module.findCircuit (2)->addParameter ("m_fGainCoeff", -0.5, true);
    module.prepare (48000.0, 256);

    std::vector<float> block (256, 1.0f);
    module.process (block.data(), nullptr, 256);
    EXPECT_NEAR (block[255], 1.0f, 1e-6f);
    EXPECT_EQ (module.getProcessingOrder().size(), 3u); // the gain's branch is not selected

    module.setCircuitParameter (3, "iSwitchIndex", 1);
    EXPECT_FALSE (module.isOrderDirty());
    std::fill (block.begin(), block.end(), 1.0f);
    module.process (block.data(), nullptr, 256);
    EXPECT_NEAR (block[0], 0.99f, 1e-6f);
    EXPECT_GT (block[98], 0.0f);
    EXPECT_EQ (block[99], 0.0f);
    EXPECT_EQ (block[255], 0.0f);
    EXPECT_TRUE (module.isOrderDirty());

    std::fill (block.begin(), block.end(), 1.0f);
    module.process (block.data(), nullptr, 256);
    EXPECT_EQ (module.getProcessingOrder().size(), 4u);
    EXPECT_NEAR (block[0], -0.005f, 1e-6f);
    EXPECT_NEAR (block[99], -0.5f, 1e-6f);
    EXPECT_NEAR (block[255], -0.5f, 1e-6f);
}

// Every routing circuit passes source-impedance notices on to the circuits
// behind each of its outputs.
TEST (RoutingCircuits, ForwardImpedanceNotices)
{
    fillCircuitRegistry();
    for (const char* type : { "simplegain", "simplegainDb", "switchablegain", "switchablegainDb", "splitter",
                              "splittermerger", "switch_2", "switch_4", "switch_3_smooth_digital" })
    {
        SCOPED_TRACE (type);
        for (bool is64 : { false, true })
        {
            auto circuit = is64 ? createDoubleCircuit (type, 1, juce::ValueTree ("circuit"), nullptr, nullptr)
                                : createFloatCircuit (type, 1, juce::ValueTree ("circuit"), nullptr, nullptr);
            ASSERT_NE (circuit, nullptr);
            std::vector<std::unique_ptr<listener>> listeners;
            for (int pin = 0; pin < qv::kPinsPerSide; ++pin)
                if (circuit->getOutputPinName (pin).isNotEmpty())
                    listeners.push_back (std::make_unique<listener> (*circuit, pin));
            EXPECT_FALSE (circuit->setParameter ("<meta>", "outz"));
            for (const auto& l : listeners)
                EXPECT_EQ (l->notices(), 1);
        }
    }
}
} // namespace
} // namespace switches_tests
