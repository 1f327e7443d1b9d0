/*
 * Checks how a netrun module creates circuits, wires their pins by net label and works out their
 * processing order. Tests add circuits by type string, label pins, then call connectPowerRails,
 * which joins outputs to inputs carrying the same label. Value pointers, listeners and source
 * lookups reflect the nets after that call, so labels have to be set first and rebuildCircuitOrder
 * has to follow. The later tests walk the finished wiring both ways: upstream for impedance,
 * collection and order, downstream for notices and listener queries.
 */
#include "circuits/framework/moduleio.h"
#include "tests/support/testcircuits.h"
#include "tools/qv-netrun/netrunmodule.h"
#include "tools/qv-netrun/netruntestcircuits.h"

#include <gtest/gtest.h>

namespace pins_tests
{
namespace
{

namespace
{
using Probe = qvtest::probe<float>;

// GoogleTest builds a new fixture object for each TEST_F, so a test starts with an empty module
// and can number its circuits from 1 again.
class Pins : public ::testing::Test
{
protected:
    // Runs before each test body, so that the type strings given to addCircuit are known; within
    // one process, registration is therefore repeated.
    void SetUp() override { qvtest::registerTestCircuits(); }

    // Tests hold the returned references while they add further circuits, so a circuit must keep
    // its address as the module grows.
    II_circuit& add (const char* type, int suid, bool is64bit = false)
    {
        auto* circuit = module.addCircuit (type, suid, is64bit);
        EXPECT_NE (circuit, nullptr) << type;
        return *circuit;
    }

    // ASSERT_TRUE needs a function returning void. A failure leaves this helper but not the
    // calling test, which runs on with the label unset.
    static void label (II_circuit& c, const char* pin, const char* net) { ASSERT_TRUE (c.setPinLabel (pin, net)); }

    qv::NetrunModule module { "pins" };
};

TEST_F (Pins, NewCircuitDefaults)
{
    for (bool is64bit : { false, true })
    {
        // Both passes add to the same module, so the two widths get different suids.
        auto& c = add ("qvtest probe", is64bit ? 2 : 1, is64bit);
        EXPECT_EQ (c.sampleRate, -1.0);
        EXPECT_EQ (c.preparePhase, 0);
        EXPECT_TRUE (c.bIsSaggy);
        EXPECT_FALSE (c.bIsOversampled || c.bSimplified || c.bAConly || c.bObfuscatedUI || c.usesTempo || c.visited);
        EXPECT_EQ (c.bIs64bit, is64bit);
        EXPECT_EQ (c.iPostLp_kHz, 0);
        EXPECT_FALSE (c.monoEntry);
        EXPECT_TRUE (c.isStandardDigital());
        EXPECT_FALSE (c.isSpiceCircuit());
        for (int i = 0; i < qv::kPinsPerSide; ++i)
        {
            // An unwired input already points at a readable pair of zeros, so reading it needs no
            // check for a connection.
            EXPECT_EQ (c.getInputPin (i)->value[0], 0.0f);
            EXPECT_EQ (c.getInputPin (i)->value[1], 0.0f);
            EXPECT_EQ (c.getInputPin (i)->owner, &c);
            EXPECT_EQ (c.getInputPin (i)->index, i);
            EXPECT_EQ (c.getInputPin (i)->connectedCircuit(), nullptr);
            // The output object is recovered from the address of its values; getting index i back
            // shows that the round trip hits the right pin.
            EXPECT_EQ (jcCircuitOutput::fromValuePtr (c.getOutputValuePtr (i))->index, i);
        }
    }
}

TEST_F (Pins, NamesAndLabels)
{
    auto& c = add ("qvtest twin", 1);
    // This type has the name Out on both sides, at input 2 and at output 0, which is what makes
    // the labelling below ambiguous.
    EXPECT_EQ (c.findInputPin ("Out"), 2);
    EXPECT_EQ (c.findOutputPin ("Out"), 0);
    EXPECT_EQ (c.findInputPin ("Aux"), -1);
    EXPECT_TRUE (c.hasOutputPin ("Aux"));
    EXPECT_FALSE (c.hasInputPin ("out")); // names compare exactly

    // Lower index first: output 0 comes before input 2.
    EXPECT_TRUE (c.setPinLabel ("Out", "net"));
    EXPECT_EQ (c.getOutputPinLabel (0), "net");
    EXPECT_EQ (c.getInputPinLabel (2), "");

    EXPECT_FALSE (c.setPinLabel ("Missing", "x"));
    EXPECT_EQ (c.getInputPinName (0), "In");
    EXPECT_EQ (c.getOutputPinName (1), "Aux");
    // A pin without a name gives an empty string, whereas a failed search by name gives -1.
    EXPECT_EQ (c.getInputPinName (5), "");
}

// Settles the tie that the lower-index rule leaves open: with X at index 3 on both sides, the
// input takes the label and the output stays unlabelled.
TEST_F (Pins, InputAndOutputOfEqualIndexAndName)
{
    // Constructed directly instead of through the module. Labelling needs no signal processing, so
    // the overrides can stay empty.
    struct sameName final : public standard_digital<float>
    {
        sameName() : standard_digital<float> ("same", 1, juce::ValueTree ("circuit"), nullptr, nullptr)
        {
            inputs[3].name = "X";
            outputs[3].name = "X";
        }
        void reset() override {}
        qv::SampleEntry getKernel (bool mono) override { return standardKernel<sameName> (mono); }
        void processMono() override {}
        void processStereo() override {}
    } c;
    EXPECT_TRUE (c.setPinLabel ("X", "n"));
    EXPECT_EQ (c.getInputPinLabel (3), "n");
    EXPECT_EQ (c.getOutputPinLabel (3), "");
}

TEST_F (Pins, WiringByLabel)
{
    auto& source = add ("qvtest gain", 1);
    auto& twoInputs = add ("qvtest probe", 2);
    auto& other = add ("qvtest probe", 3);
    label (source, "Out", "a");
    label (twoInputs, "In", "a");
    label (twoInputs, "InB", "a");
    label (other, "vpp", "b"); // no output carries b

    auto* output = jcCircuitOutput::fromValuePtr (source.getOutputValuePtr (0));
    // The second argument picks the side: true for outputs, false for inputs. A named pin is free
    // until it is wired, so the same two questions get the opposite answer after
    // connectPowerRails.
    EXPECT_TRUE (source.canConnect (0, true));
    EXPECT_TRUE (twoInputs.canConnect (0, false));
    EXPECT_FALSE (twoInputs.canConnect (3, false)); // unnamed pins are never free
    EXPECT_FALSE (source.canConnect (1, true));

    module.connectPowerRails();

    ASSERT_EQ (output->listeners.size(), 2);
    EXPECT_EQ (output->listeners[0], twoInputs.getInputPin (0));
    EXPECT_EQ (output->listeners[1], twoInputs.getInputPin (1));
    EXPECT_FALSE (source.canConnect (0, true));
    EXPECT_FALSE (twoInputs.canConnect (0, false));
    EXPECT_TRUE (source.isConnected ("Out"));
    EXPECT_TRUE (twoInputs.isConnected ("InB"));
    // A label that no output shares leaves the pin unconnected, and a name that no pin has gives
    // the same false.
    EXPECT_FALSE (other.isConnected ("vpp"));
    EXPECT_FALSE (other.isConnected ("nothing"));
    EXPECT_EQ (twoInputs.getInputPin (1)->connectedCircuit(), &source);

    // Both inputs read the output's value pair; the unreached one reads 0.
    output->value[0] = 0.25f;
    output->value[1] = -0.5f;
    EXPECT_EQ (twoInputs.getInputPin (0)->value[0], 0.25f);
    EXPECT_EQ (twoInputs.getInputPin (1)->value[1], -0.5f);
    EXPECT_EQ (other.getInputPin (2)->value[0], 0.0f);

    II_circuit* from = nullptr;
    juce::String pinName;
    // The source circuit and its pin name come back through the reference arguments; go by the
    // return value before using them.
    ASSERT_TRUE (twoInputs.getInputSource (1, from, pinName));
    EXPECT_EQ (from, &source);
    EXPECT_EQ (pinName, "Out");
    EXPECT_FALSE (other.getInputSource (2, from, pinName));

    // Wiring again appends the pins again.
    twoInputs.connectInput (output, "a");
    // connectInput takes all inputs with the label, so In and InB are added to the 2 existing
    // entries, making 4. Duplicates are not filtered out.
    EXPECT_EQ (output->listeners.size(), 4);
    twoInputs.connectInput (output, ""); // an empty label names no net
    EXPECT_EQ (output->listeners.size(), 4);
}

TEST_F (Pins, ResampledCircuitsRouteTheirInPins)
{
    auto& source = add ("qvtest gain", 1);
    auto& second = add ("qvtest gain", 2);
    auto& c = dynamic_cast<Probe&> (add ("qvtest probe", 3));
    // Set before wiring, because wiring decides whether an In pin points at the source's output or
    // at the circuit's own resampling value.
    c.bIsOversampled = true;
    label (source, "Out", "a");
    label (second, "Out", "b");
    label (c, "InB", "a");
    label (c, "vpp", "a");
    label (c, "In", "b");
    module.connectPowerRails();

    EXPECT_EQ (c.getInputPin (1)->value, c.getResamplingValue());
    EXPECT_EQ (c.getInputPin (0)->value, c.getResamplingValue());
    EXPECT_EQ (c.getInputPin (2)->value, source.getOutputValuePtr (0)); // not an In pin
    EXPECT_EQ (c.getResampledInputCount(), 2);
    // Both In pins read one value, fed from the source wired last.
    EXPECT_EQ (c.getResamplingSource(), jcCircuitOutput::fromValuePtr (second.getOutputValuePtr (0)));
    // connectedCircuit still reports the pin's own net: InB names the first gain although the
    // shared value is fed by the second.
    EXPECT_EQ (c.getInputPin (1)->connectedCircuit(), &source);

    // A non-zero iPostLp_kHz routes In through resampling too, without bIsOversampled. This
    // circuit is added after the module was wired, so it is connected by hand.
    auto& limited = add ("qvtest probe", 4);
    limited.iPostLp_kHz = 10;
    label (limited, "In", "a");
    limited.connectInput (jcCircuitOutput::fromValuePtr (source.getOutputValuePtr (0)), "a");
    EXPECT_EQ (dynamic_cast<Probe&> (limited).getResampledInputCount(), 1);
}

TEST_F (Pins, OutputImpedancePassesThroughDigitalCircuits)
{
    auto& input = add ("moduleinput", 1);
    auto& gain1 = add ("qvtest gain", 2);
    auto& gain2 = add ("qvtest gain", 3);
    auto& lonely = add ("qvtest gain", 4);
    label (input, "MODULEINPUT", "in");
    label (gain1, "In", "in");
    label (gain1, "Out", "g1");
    label (gain2, "In", "g1");
    module.connectPowerRails();

    EXPECT_EQ (static_cast<double> (input.getOutputMeta (0, "outz")), 25000.0);
    EXPECT_EQ (static_cast<double> (input.getOutputMeta (5, "outz")), 25000.0); // the pin is not used
    EXPECT_TRUE (input.getOutputMeta (0, "InZ").isVoid());
    // A gain has no impedance of its own and reports that of whatever feeds its input, so gain2
    // gets 25000 through gain1 from the module input. With nothing wired to its input, lonely has
    // no answer.
    EXPECT_EQ (static_cast<double> (gain1.getOutputMeta (0, "outz")), 25000.0);
    EXPECT_EQ (static_cast<double> (gain2.getOutputMetaByName ("Out", "outz")), 25000.0);
    EXPECT_TRUE (gain2.getOutputMetaByName ("Nope", "outz").isVoid());
    EXPECT_TRUE (lonely.getOutputMeta (0, "outz").isVoid());
    EXPECT_EQ (static_cast<double> (gain2.getInputSourceMeta (0, "outz")), 25000.0);
    EXPECT_TRUE (lonely.getInputSourceMeta (0, "outz").isVoid());
}

TEST_F (Pins, LoopsOfDigitalCircuitsCarryNoImpedance)
{
    auto& a = add ("qvtest gain", 1);
    auto& b = add ("qvtest gain", 2);
    label (a, "Out", "ab");
    label (b, "In", "ab");
    label (b, "Out", "ba");
    label (a, "In", "ba");
    module.connectPowerRails();

    // Each circuit's answer depends on the other, so the lookup has to notice the loop and give up
    // with a void value instead of recursing without end.
    EXPECT_TRUE (a.getOutputMeta (0, "outz").isVoid());
    a.setParameter ("<meta>", "outz"); // goes round once and stops
}

TEST_F (Pins, MetaNoticesTravelDownstreamAndListenersAnswer)
{
    auto& gain = add ("qvtest gain", 1);
    auto& p1 = dynamic_cast<Probe&> (add ("qvtest probe", 2));
    auto& p2 = dynamic_cast<Probe&> (add ("qvtest probe", 3));
    label (gain, "Out", "n");
    label (p1, "In", "n");
    label (p2, "vpp", "n");
    module.connectPowerRails();

    // The false result does not mean that the notice was dropped: both probes still receive it, p2
    // through vpp, so forwarding is not limited to In pins.
    EXPECT_FALSE (gain.setParameter ("<meta>", "outz"));
    ASSERT_EQ (p1.calls.size(), 1u);
    EXPECT_EQ (p1.calls[0].name, "<meta>");
    EXPECT_EQ (p1.calls[0].value.toString(), "outz");
    EXPECT_EQ (p2.calls.size(), 1u);

    gain.setParameter ("<meta>", "other");
    // The count stays at 1 because a notice with this other key is not passed on.
    EXPECT_EQ (p1.calls.size(), 1u);

    const auto answers = gain.getOutputListenersMeta (0, "InZ");
    // One answer per listening pin, in wiring order: p1's In, then p2's vpp.
    ASSERT_EQ (answers.size(), 2);
    EXPECT_EQ (static_cast<double> (answers[0]), 1000.0);
    EXPECT_TRUE (gain.getOutputListenersMeta (1, "InZ").isEmpty());
}

TEST_F (Pins, CollectUpstream)
{
    auto& input = add ("moduleinput", 1);
    auto& fedByInput = add ("qvtest gain", 2);
    auto& a = add ("qvtest gain", 3);
    auto& b = add ("qvtest gain", 4);
    auto& two = add ("qvtest probe", 5);
    label (input, "MODULEINPUT", "in");
    label (fedByInput, "In", "in");
    label (a, "Out", "a");
    label (b, "Out", "b");
    label (two, "In", "b"); // input order: b first, then a
    label (two, "InB", "a");
    module.connectPowerRails();

    std::vector<II_circuit*> list;
    // True means that the walk reached a module input. The input itself is not collected, so the
    // list stays empty here.
    EXPECT_TRUE (fedByInput.collectUpstream (list));
    EXPECT_TRUE (list.empty());

    EXPECT_FALSE (two.collectUpstream (list));
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0], &b);
    EXPECT_EQ (list[1], &a);
    // The marks outlive the call, and the list is not cleared by it either; a caller who wants a
    // fresh walk has to reset both.
    EXPECT_TRUE (a.visited && b.visited);

    // Visited circuits are not collected again; nothing reached an input.
    EXPECT_FALSE (two.collectUpstream (list));
    EXPECT_EQ (list.size(), 2u);
}

TEST_F (Pins, SwitchesFollowOnlyTheSelectedInput)
{
    auto& a = add ("qvtest gain", 1);
    auto& b = add ("qvtest gain", 2);
    auto& sw = add ("qvtest switch", 3);
    label (a, "Out", "a");
    label (b, "Out", "b");
    label (sw, "InA", "a");
    label (sw, "InB", "b");
    module.connectPowerRails();

    std::vector<II_circuit*> list;
    sw.collectUpstream (list);
    // Without an iSelect parameter the switch follows InA; the value 1 set below moves it to InB.
    EXPECT_EQ (list, std::vector<II_circuit*> { &a });

    sw.addParameter ("iSelect", 1, true);
    // Clears the marks of the circuits upstream, or b could be skipped; the switch where the walk
    // starts needs no reset.
    a.visited = b.visited = false;
    list.clear();
    sw.collectUpstream (list);
    EXPECT_EQ (list, std::vector<II_circuit*> { &b });
}

// Processing order ----------------------------------------------------------------

TEST_F (Pins, ProcessingOrderRunsFromTheOutputBackToTheInputs)
{
    auto& input = add ("moduleinput", 1);
    auto& g1 = add ("qvtest gain", 2);
    auto& g2 = add ("qvtest gain", 3);
    auto& side = add ("qvtest gain", 4); // feeds nothing that reaches the output
    auto& output = add ("moduleoutput", 5);
    auto& second = add ("moduleinput secondary", 6);
    label (input, "MODULEINPUT", "in");
    label (g1, "In", "in");
    label (g1, "Out", "n1");
    label (g2, "In", "n1");
    label (g2, "Out", "n2");
    label (side, "In", "n1");
    label (output, "MODULEOUTPUT", "n2");
    module.connectPowerRails();
    module.rebuildCircuitOrder();

    // From the output, n2 leads to g2 and n1 to g1. The module inputs come at the end, including
    // the secondary one that is wired to nothing. Nothing on the way to the output reads side, so
    // it is left out.
    const std::vector<II_circuit*> expected { &output, &g2, &g1, &second, &input };
    EXPECT_EQ (module.getProcessingOrder(), expected);
    EXPECT_FALSE (module.isBroken());
    // The entry is null on a new circuit and is filled in by the time the order is built.
    EXPECT_TRUE (g2.monoEntry);
    EXPECT_NE (g2.monoEntry, g2.stereoEntry);
    EXPECT_EQ (g2.monoEntry, g2.getKernel (true));
}

TEST_F (Pins, ANetworkWithoutOutputIsBroken)
{
    auto& input = add ("moduleinput", 1);
    auto& gain = add ("qvtest gain", 2);
    label (input, "MODULEINPUT", "in");
    label (gain, "In", "in");
    module.connectPowerRails();
    // No explicit rebuildCircuitOrder here: preparing and processing alone must discover that
    // there is no output.
    module.prepare (48000.0, 16);

    float block[4] = { 0.5f, -0.5f, 0.25f, 1.0f };
    // The block is processed in place, and the null second channel makes this a mono call.
    module.process (block, nullptr, 4);
    EXPECT_TRUE (module.isBroken());
    EXPECT_EQ (block[3], 1.0f); // the block passes unchanged
    ASSERT_EQ (module.getNotices().size(), 1u);
    EXPECT_EQ (module.getNotices()[0].text, "The module pins is broken or incompatible and will be permanently disabled.");
}
} // namespace
} // namespace
} // namespace pins_tests
