#include "circuits/netlist/componentcode.h"
#include "schematic/editors/tweakresistor.h"
#include "tests/schematic/editors/editorfixture.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <cmath>
#include <vector>

namespace tweakreanalysis_tests
{
namespace
{
using editortest::EditorTest;

// The first triode of the 7410 between the module's input and output.
const char* const network = "<circuitnetwork>"
                            "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"guitar\"/></circuit>"
                            "<circuit stockname=\"amp_7410_v1a\" SUID=\"2\"><nodemap InA=\"guitar\" OutA=\"v1a\"/></circuit>"
                            "<circuit stockname=\"moduleoutput\" SUID=\"3\"><nodemap MODULEOUTPUT=\"v1a\"/></circuit>"
                            "</circuitnetwork>";

// What the circuit panel does with an editor's report: the module prepares
// its network again with the new value.
class PanelStandIn : public genericlistener
{
public:
    explicit PanelStandIn (II_circuit& c) : circuit (c) {}
    void say (const juce::String& message, const juce::var&, const juce::var&, const juce::var&) override
    {
        if (message == "tweak_resistor")
            circuit.requestModulePrepare();
    }
    II_circuit& circuit;
};

// The gain of a quiet 1 kHz tone through the module, in dB.
double toneGainDb (qv::NetrunModule& module)
{
    const int block = 256, blocks = 64;
    std::vector<float> samples ((size_t) block);
    double phase = 0.0, in = 0.0, out = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        for (auto& s : samples)
        {
            s = 0.01f * (float) std::sin (phase);
            phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0;
        }
        for (auto s : samples)
            if (b >= blocks / 2)
                in += (double) s * s;
        module.process (samples.data(), nullptr, block);
        for (auto s : samples)
            if (b >= blocks / 2)
                out += (double) s * s;
    }
    return 10.0 * std::log10 (out / in);
}

using TweakReanalysis = EditorTest;

// Lowering the plate load from 110k to 10k through the editor re-analyses
// the running stage at once: the tone comes out much quieter, and putting
// the 110k back restores the gain it had.
TEST_F (TweakReanalysis, AResistorEditIsHeardAtOnce)
{
    qv::NetrunModule module ("tweak");
    module.loadCircuitNetwork (*juce::parseXML (network));
    module.prepare (48000.0, 256);
    II_circuit* stage = module.findCircuit (2);
    ASSERT_NE (stage, nullptr);
    ASSERT_EQ (stage->getName(), "amp_7410_v1a");
    PanelStandIn panel (*stage);

    const double before = toneGainDb (module);
    EXPECT_GT (before, 20.0); // a 12AX7 stage
    const int prepares = module.getPrepareCount();

    auto* editor = new tweak_resistor (stage, "R4", &host, &panel);
    EXPECT_EQ (editor->getResultText(), "110.00 kOhm");
    choose (editor->getValueList(), 1);  // 1.00
    choose (editor->getDecadeList(), 5); // x 10k
    EXPECT_EQ (editor->getResultText(), "10.00 kOhm");
    clickClose (*editor);

    EXPECT_EQ (module.getPrepareCount(), prepares + 1);
    EXPECT_NEAR (componentcode::fromVar (stage->getStoredValue ("R4")).getResistance(), 10000.0, 1e-9);
    const double lowered = toneGainDb (module);
    EXPECT_LT (lowered, before - 6.0) << before << " dB before";

    editor = new tweak_resistor (stage, "R4", &host, &panel);
    choose (editor->getValueList(), 2);  // 1.10
    choose (editor->getDecadeList(), 6); // x 100k
    EXPECT_EQ (editor->getResultText(), "110.00 kOhm");
    clickClose (*editor);
    EXPECT_EQ (module.getPrepareCount(), prepares + 2);
    EXPECT_NEAR (toneGainDb (module), before, 0.05);
}
} // namespace
} // namespace tweakreanalysis_tests
