#include "circuits/effects/optocell.h"
#include "circuits/effects/optocircuits.h"
#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/pottaper.h"
#include "circuits/netlist/componentcode.h"
#include "engine/circuitregistryfill.h"
#include "tests/circuits/effects/modulationtestsupport.h"

#include "tests/circuits/effects/registryrows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace opto_circuits_tests
{
namespace
{

// The optical compressor circuits and the opto cell: creation by name with
// their pins, parameters and texts, the models they drive, the cell's two
// dividers and pots, and a network run.
namespace
{
using namespace effectrows;

constexpr double kPi = 3.141592653589793;
using qvtest::modulation::rig;

struct parameter
{
    const char* name;
    juce::var value;
};

struct row
{
    const char* type;
    juce::StringArray inputs, outputs;
    std::vector<parameter> parameters;
    const char* keywords;
    const char* description;
    const char* date;
};

juce::var pot (double ohms, int taper)
{
    auto code = componentcode::fromResistance (ohms);
    code.taper = taper;
    return code.toResistorVar();
}

std::vector<row> optoRows()
{
    const std::vector<parameter> feedback { { "fThresholdLin01", 0.08 }, { "fGainDb", 4.0 }, { "fAmountLin01", 0.0 },
                                            { "fBassHz", 80 }, { "fAttackMs", 20.0 } };
    const char* kw = "simplified opto compressor feedback";
    return {
        { "opto_compression_circuit",
          { "InAudio", "InControl" },
          { "OutAudio", "OutControl" },
          { { "R1", pot (68000, 0) }, { "R2", pot (1000, 0) }, { "R3", pot (4700, 0) },
            { "RPOT_REDUCE_LEFT", pot (100000, 7) }, { "RPOT_GAIN_LEFT", pot (100000, 7) },
            { "RPOT_REDUCE_RIGHT", pot (100000, 7) }, { "RPOT_GAIN_RIGHT", pot (100000, 7) },
            { "iIsCompressor_left", 1 }, { "iIsCompressor_right", 1 }, { "POSITION_RPOT_REDUCE_LEFT", 0.5 },
            { "POSITION_RPOT_REDUCE_RIGHT", 0.5 }, { "POSITION_RPOT_GAIN_LEFT", 0.5 },
            { "POSITION_RPOT_GAIN_RIGHT", 0.5 } },
          "opto LDR EL light", "The optical circuit in an opto compressor.", "140618" },
        { "simplified_optical_compressor", { "In" }, { "Out" }, feedback, kw,
          "A simplified model of an optical compressor.", "140618" },
        { "simplified_optical_compressor2", { "In" }, { "Out" }, feedback, kw,
          "A simplified model of an optical compressor with colouring.", "140618" },
        { "simplified_optical_compressor3",
          { "In" },
          { "Out" },
          { { "fThresholdLin01", 0.08 }, { "fGainDb", 4.0 }, { "fAmountLin01", 0.25 }, { "fBassHz", 10 },
            { "fAttackMs", 15.0 } },
          kw, "A simplified model of an optical compressor with just a tiny bit of coloration.", "140618" },
        { "simplified_optical_compressor4",
          { "InAudio", "InControl" },
          { "Out" },
          { { "fCompressorLin01", 0.5 }, { "fGainLin01", 0.5 }, { "fLDRSpeedCoeff", 1.0 }, { "fLDROhmCoeff", 10.0 },
            { "fLDRLuminosityCoeff", 1.0 }, { "fOpampGainOhm", 500000.0 }, { "fOpampCompressorOhm", 110000.0 } },
          kw, "A simplified model of an optical compressor with no coloration. Requires input from rectifier",
          "141219" },
    };
}

float sine (double amplitude, double hz, int i, double rate = 44100.0)
{
    return static_cast<float> (amplitude * std::sin (2.0 * kPi * hz * i / rate));
}
} // namespace

TEST (OptoRegistration, TypesByNameWithPinsParametersAndTexts)
{
    fillCircuitRegistry();
    // The cell comes first, the driver stage between it and the compressors.
    const int cell = registryIndex ("opto_compression_circuit");
    ASSERT_GE (cell, 0);
    EXPECT_EQ (registryIndex ("vcl2_driver"), cell + 1);
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ (registryIndex (optoRows()[static_cast<size_t> (k)].type), cell + 1 + k);

    for (const auto& expected : optoRows())
    {
        SCOPED_TRACE (expected.type);
        const auto& entry = circuitRegistry::get (registryIndex (expected.type));
        EXPECT_EQ (entry.searchText, juce::String (expected.type) + " " + expected.keywords);
        EXPECT_EQ (entry.categories, juce::StringArray { "Misc" });
        EXPECT_EQ (entry.description, expected.description);
        EXPECT_EQ (entry.date, expected.date);

        for (bool is64 : { false, true })
        {
            SCOPED_TRACE (is64 ? "double" : "float");
            juce::ValueTree tree ("circuit");
            auto circuit = is64 ? createDoubleCircuit (expected.type, 5, tree, nullptr, nullptr)
                                : createFloatCircuit (expected.type, 5, tree, nullptr, nullptr);
            ASSERT_NE (circuit, nullptr);
            EXPECT_EQ (dynamic_cast<jcCircuit<double>*> (circuit.get()) != nullptr, is64);
            EXPECT_TRUE (circuit->isStandardDigital());
            EXPECT_EQ (pinNames (*circuit, false), expected.inputs);
            EXPECT_EQ (pinNames (*circuit, true), expected.outputs);
            ASSERT_EQ (tree.getNumProperties(), static_cast<int> (expected.parameters.size()));
            for (size_t i = 0; i < expected.parameters.size(); ++i)
            {
                const auto& p = expected.parameters[i];
                EXPECT_EQ (tree.getPropertyName (static_cast<int> (i)).toString(), p.name);
                const auto stored = circuit->getStoredValue (p.name);
                EXPECT_EQ (stored.isInt(), p.value.isInt()) << p.name;
                EXPECT_EQ (stored.isInt64(), p.value.isInt64()) << p.name;
                EXPECT_EQ (stored.isDouble(), p.value.isDouble()) << p.name;
                EXPECT_TRUE (stored == p.value) << p.name;
            }
        }
    }
}

// The circuits run their models sample for sample; mono writes one result
// to both sides, stereo runs the model's two channels.
TEST (OptoCircuits, FeedbackCircuitsRunTheirModels)
{
    rig<simplified_optical_compressor<double>> c1;
    c1.set ("fThresholdLin01", 0.3);
    c1.prepare();
    simpleOptoCompressor m1;
    m1.prepare (44100.0f, true, 0.3f, 4.0f, 0.0f, 80.0f, 20.0f);
    for (int i = 0; i < 4410; ++i)
    {
        const float x = sine (0.5, 440.0, i);
        ASSERT_EQ (c1.mono (x), m1.processSample (x, 0)) << i;
    }

    rig<simplified_optical_compressor2<float>> c2;
    c2.prepare();
    simpleOptoCompressor2 m2;
    m2.prepare (44100.0f, true, 0.08f, 4.0f, 0.0f, 80.0f, 20.0f);
    for (int i = 0; i < 2205; ++i)
    {
        const float l = sine (0.5, 440.0, i), r = sine (0.1, 660.0, i);
        const auto [yl, yr] = c2.stereo (l, r);
        ASSERT_EQ (yl, m2.processSample (l, 0)) << i;
        ASSERT_EQ (yr, m2.processSample (r, 1)) << i;
    }

    // The setters reach the model at once (threshold scale, shelf), and a
    // reset prepares it again from every parameter.
    c2.set ("fThresholdLin01", 1.0);
    EXPECT_NEAR (c2.circuit.getModel().getThresholdScale(), std::exp (1.8484288354898335 - 0.6931608133086875), 1e-5);
    c2.set ("fAttackMs", 100.0);
    EXPECT_DOUBLE_EQ (c2.circuit.getModel().getColourSmoother().frequency, 5.0);
    EXPECT_DOUBLE_EQ (c2.circuit.getModel().getDetector().frequency, 10.0);

    rig<simplified_optical_compressor3<double>> c3;
    c3.prepare();
    EXPECT_NEAR (c3.circuit.getModel().getShelf().gainDB, 0.96, 1e-6);
    c3.set ("fThresholdLin01", 1.0);
    EXPECT_DOUBLE_EQ (c3.circuit.getModel().getShelf().gainDB, 12.0);
    EXPECT_DOUBLE_EQ (c3.circuit.getModel().getOutputLowPass().frequency, 4000.0);
    c3.set ("fBassHz", 2000);
    EXPECT_DOUBLE_EQ (c3.circuit.getModel().getSideChain().frequency, 1000.0);
    c3.set ("fGainDb", 0.0);
    EXPECT_FLOAT_EQ (c3.circuit.getModel().getMakeupGain(), 1.0f);
}

// The op-amp circuit: "InControl" lights the cell; the ohm coefficient and
// the op-amp resistors wait for the next reset.
TEST (OptoCircuits, FlatCircuitFollowsItsControlAndDefersTheResistors)
{
    rig<simplified_optical_compressor4<float>> c;
    c.prepare();
    EXPECT_FLOAT_EQ (c.circuit.getModel().getGainRamp (0).current, 250000.0f);
    const float dark = c.mono (0.1f) / 0.1f;
    EXPECT_NEAR (dark, 1.0 + 250000.0 * 1e7 / (250000.0 + 1e7) / 55000.0, 1e-3);

    c.set ("fOpampGainOhm", 100000.0);
    c.set ("fLDROhmCoeff", 1.0);
    EXPECT_NEAR (c.mono (0.1f) / 0.1f, dark, 1e-4);
    c.prepare();
    EXPECT_FLOAT_EQ (c.circuit.getModel().getGainRamp (0).current, 50000.0f);
    EXPECT_NEAR (c.circuit.getModel().getTable().resistance[0], 380.57, 0.1);

    // Light on the left only: the left cell falls, the right stays dark.
    for (int i = 0; i < 4410; ++i)
    {
        c.aux[0] = 2000.0f;
        c.aux[1] = 0.0f;
        c.stereo (0.1f, 0.1f);
    }
    EXPECT_LT (c.circuit.getModel().getResistance (0), 1000.0);
    EXPECT_GE (c.circuit.getModel().getResistance (1), 1e7);
    const auto [l, r] = c.stereo (0.1f, 0.1f);
    EXPECT_LT (l, r);
}

// The cell in silence sits at the last row: 0.98876 through the audio
// divider, 0.98878 through the control divider with 4700 ohms in series.
// Light lowers both; with a switch at 0 that side's control output takes
// the series divider (0.1499 at row 0 instead of 0.01304).
TEST (OptoCell, DividersFollowTheLightAndTheSwitches)
{
    rig<opto_compression_circuit<double>> cell;
    cell.prepare();
    const auto& t = cell.circuit.getTable();
    EXPECT_NEAR (t.gain[23], 0.98876, 2e-5);
    EXPECT_NEAR (t.detectorGain[23], 0.98878, 2e-5);
    EXPECT_NEAR (t.gain[0], 0.01304, 2e-5);
    EXPECT_NEAR (t.detectorGain[0], 0.1499, 1e-4);

    const double reduce = std::clamp (getPotTaper (7).evaluate (0.5), 0.0, 1.0);
    const double makeup = (50.0 * reduce + 1.0) / 51.0;
    EXPECT_NEAR (cell.circuit.getReduce (0), reduce, 1e-12);
    EXPECT_NEAR (cell.circuit.getMakeup (1), makeup, 1e-12);

    // Silent control: the cell only darkens.
    cell.aux[0] = 0.0f;
    cell.mono (0.5f);
    EXPECT_NEAR (cell.out()[0], 0.5 * t.gain[23] * makeup, 1e-6);
    EXPECT_NEAR (cell.circuit.getOutputValuePtr (1)[0], 0.5 * t.gain[23] * reduce, 1e-6);
    EXPECT_EQ (cell.circuit.getOutputValuePtr (1)[0], cell.circuit.getOutputValuePtr (1)[1]);
    EXPECT_GT (cell.circuit.getResistance (0), 1e7);

    // A strong control pulls the cell to the bottom of the table.
    for (int i = 0; i < 44100; ++i)
    {
        cell.aux[0] = 1e5f;
        cell.mono (0.5f);
    }
    EXPECT_LT (cell.circuit.getResistance (0), t.resistance[0]);
    EXPECT_EQ (cell.circuit.getAudioGain (0), t.gain[0]);
    EXPECT_EQ (cell.circuit.getControlGain (0), t.gain[0]);
    cell.set ("iIsCompressor_left", 0);
    cell.mono (0.5f);
    EXPECT_EQ (cell.circuit.getControlGain (0), t.detectorGain[0]);
    EXPECT_NEAR (cell.circuit.getOutputValuePtr (1)[0], 0.5 * t.detectorGain[0] * reduce, 1e-6);
    EXPECT_NEAR (cell.out()[0], 0.5 * t.gain[0] * makeup, 1e-6);
}

// Each side's knob goes through its own pot's taper; a taper (component)
// change counts from the next reset, a position change at once (the
// make-up through its 10 Hz smoother).
TEST (OptoCell, EachSideUsesItsOwnPotTaper)
{
    rig<opto_compression_circuit<float>> cell;
    cell.circuit.addParameter ("RPOT_GAIN_RIGHT", pot (100000, 1), true);
    cell.circuit.addParameter ("POSITION_RPOT_GAIN_RIGHT", 0.0, true);
    cell.prepare();
    const double left = (50.0 * std::clamp (getPotTaper (7).evaluate (0.5), 0.0, 1.0) + 1.0) / 51.0;
    EXPECT_NEAR (cell.circuit.getMakeup (0), left, 1e-6);
    EXPECT_NEAR (cell.circuit.getMakeup (1), 1.0 / 51.0, 1e-6);

    cell.set ("POSITION_RPOT_GAIN_RIGHT", 1.0);
    EXPECT_NEAR (cell.circuit.getMakeup (1), 1.0, 1e-6);
    EXPECT_NEAR (cell.circuit.getMakeup (0), left, 1e-6);
    // Positions beyond the knob's travel are held to the taper's ends.
    cell.set ("POSITION_RPOT_GAIN_RIGHT", 3.0);
    EXPECT_NEAR (cell.circuit.getMakeup (1), 1.0, 1e-6);

    // A new taper alone waits for the reset; then only its own side changes.
    const double centre7 = std::clamp (getPotTaper (7).evaluate (0.5), 0.0, 1.0);
    cell.set ("POSITION_RPOT_REDUCE_LEFT", 0.25);
    EXPECT_NEAR (cell.circuit.getReduce (0), std::clamp (getPotTaper (7).evaluate (0.25), 0.0, 1.0), 1e-6);
    cell.circuit.addParameter ("RPOT_REDUCE_LEFT", pot (100000, 1), true);
    EXPECT_NEAR (cell.circuit.getReduce (0), std::clamp (getPotTaper (7).evaluate (0.25), 0.0, 1.0), 1e-6);
    cell.prepare();
    EXPECT_NEAR (cell.circuit.getReduce (0), 0.25, 1e-6);
    EXPECT_NEAR (cell.circuit.getReduce (1), centre7, 1e-6);

    // Stereo: the right side's make-up glides from 1 towards a new value.
    cell.set ("POSITION_RPOT_GAIN_RIGHT", 0.0);
    cell.aux[0] = cell.aux[1] = 0.0f;
    const float first = cell.stereo (0.5f, 0.5f).second;
    float last = first;
    for (int i = 0; i < 44100; ++i)
        last = cell.stereo (0.5f, 0.5f).second;
    EXPECT_GT (first, 0.5f * 0.9f);
    EXPECT_NEAR (last, 0.5 * cell.circuit.getAudioGain (1) / 51.0, 1e-5);
}

// Through a qv-netrun module: the circuit inside a network sounds as the
// model alone, in both precisions.
TEST (OptoCircuits, NetworkRunMatchesTheModel)
{
    fillCircuitRegistry();
    for (bool is64 : { false, true })
    {
        SCOPED_TRACE (is64 ? "double" : "float");
        const juce::String bits = is64 ? " bIs64bit=\"true\"" : "";
        auto module = qvtest::modulation::networkModule (
            "<circuitnetwork>"
            "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
            "<circuit stockname=\"simplified_optical_compressor\" SUID=\"2\"" + bits
                + "><nodemap In=\"a\" Out=\"b\"/></circuit>"
                  "<circuit stockname=\"moduleoutput\" SUID=\"9\"><nodemap MODULEOUTPUT=\"b\"/></circuit>"
                  "</circuitnetwork>",
            48000.0, 64);
        ASSERT_NE (module, nullptr);
        simpleOptoCompressor model;
        model.prepare (48000.0f, true, 0.08f, 4.0f, 0.0f, 80.0f, 20.0f);
        std::vector<float> block (64);
        for (int b = 0; b < 200; ++b)
        {
            for (int i = 0; i < 64; ++i)
                block[static_cast<size_t> (i)] = sine (0.5, 500.0, b * 64 + i, 48000.0);
            auto expected = block;
            for (auto& v : expected)
                v = model.processSample (v, 0);
            module->process (block.data(), nullptr, 64);
            for (int i = 0; i < 64; ++i)
                ASSERT_NEAR (block[static_cast<size_t> (i)], expected[static_cast<size_t> (i)], 1e-6) << b << " " << i;
        }
        EXPECT_LT (model.getCurrentGain(), 0.9f);
    }
}
} // namespace
} // namespace opto_circuits_tests
