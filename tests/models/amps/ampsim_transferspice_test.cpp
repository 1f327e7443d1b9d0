// The transfer tables against the simulator: each table's stage (tube,
// supply, load, grid drive and bias as the table records them) built as a
// deck with the netlist library's own tube models, its operating point
// found across the table's input range, and the plate read through the
// table's output mapping. Tables of every family: triodes cut off at the
// first point, cut off below it and run far into grid current, single
// pentodes read as current and as plate voltage, and push-pull pairs with
// and without a mismatch.
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/stockmodels.h"
#include "models/amps/ampsim/ampsimtransfertables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ampsim_transferspice_test_tests
{
namespace
{
using namespace ampsim;

juce::String number (double v) { return juce::String (v, 9); }

void addModel (juce::StringArray& deck, const char* name)
{
    const stockmodel* model = qv::findStockModel (name, "dc");
    ASSERT_NE (model, nullptr) << name;
    deck.add (".subckt " + model->name + " " + model->pins.joinIntoString (" "));
    for (const auto& line : model->lines)
        if (line.trim().isNotEmpty())
            deck.add (line);
    deck.add (".ends");
}

// One tube of the design with its grid source at vin; the plate node is
// "plate" + suffix.
void addTube (juce::StringArray& deck, const TransferStageDesign& d, double vin, const juce::String& suffix)
{
    deck.add ("RL" + suffix + " supply plate" + suffix + " " + number (d.loadOhms));
    deck.add ("VIN" + suffix + " src" + suffix + " 0 " + number (vin));
    deck.add ("RG" + suffix + " src" + suffix + " grid" + suffix + " " + number (d.gridResistance));
    if (d.family == 0)
        deck.add ("XV" + suffix + " plate" + suffix + " grid" + suffix + " 0 12AX7A_VL");
    else
        deck.add ("XV" + suffix + " plate" + suffix + " screen grid" + suffix + " 0 6l6gc_vl");
}

// The table's value at input x as the simulator finds the stage there.
double simulatedPoint (const TransferStageDesign& d, double x)
{
    juce::StringArray deck;
    deck.add ("transfer stage");
    addModel (deck, d.family == 0 ? "12AX7A_VL" : "6l6gc_vl");
    deck.add ("VB supply 0 " + number (d.supplyVolts));
    if (d.family != 0)
        deck.add ("VS screen 0 " + number (d.screenVolts));
    addTube (deck, d, d.bias + d.voltsPerUnit * x, "a");
    if (d.family == 2)
        addTube (deck, d, d.bias - d.voltsPerUnit * x, "b");
    deck.add (".op");

    spicevaluelist values;
    if (SpiceRunOperatingPoint (deck, &values) != 0)
        return std::nan ("");
    auto volts = [&] (const char* node) {
        const auto* v = qv::spiceFindValue (values, node);
        return v != nullptr ? v->second : std::nan ("");
    };
    double raw = volts ("Vplatea");
    if (d.family == 2)
        raw = (d.supplyVolts - raw) / d.loadOhms - d.imbalance * (d.supplyVolts - volts ("Vplateb")) / d.loadOhms;
    return d.outputOffset + d.outputScale * raw;
}

// The table between its points, at input x of its own range.
double tableAt (const float* t, const TransferStageDesign& d, double x)
{
    const double u = (x - d.inputLow) / (d.inputHigh - d.inputLow) * transferTablePoints;
    const int i = std::clamp (static_cast<int> (u), 0, transferTablePoints - 2);
    const double f = u - i;
    return (1.0 - f) * t[i] + f * t[i + 1];
}

TEST (TransferTablesInTheSimulator, MatchTheirStagesDcSweep)
{
    buildStockModels();
    // 9, 22: triodes swept deep into grid current; 38, 40: cut off well
    // below the first point; 16, 21: cut off at it; 23, 8: single pentodes
    // as current; 47: a pentode's plate; 0, 2, 13, 3: pairs, 2 driven hardest,
    // 13 and 3 mismatched.
    const int tables[] = { 9, 22, 38, 40, 16, 21, 23, 8, 47, 0, 2, 13, 3 };
    double worstOfAll = 0.0;
    for (int n : tables)
    {
        SCOPED_TRACE (n);
        const TransferStageDesign* d = transferStageDesign (n);
        ASSERT_NE (d, nullptr);
        const float* t = transferTable (n);
        const double span = std::abs (t[transferTablePoints - 1] - t[0]);
        double worst = 0.0;
        const int steps = 24;
        for (int k = 0; k <= steps; ++k)
        {
            const double x = d->inputLow + (d->inputHigh - d->inputLow) * (k * (transferTablePoints - 1.0) / transferTablePoints) / steps;
            const double simulated = simulatedPoint (*d, x);
            ASSERT_TRUE (std::isfinite (simulated)) << x << ": " << qv::spiceLastFailureText();
            worst = std::max (worst, std::abs (simulated - tableAt (t, *d, x)) / span);
        }
        // The same tube laws solved two ways agree to far better than 1 %;
        // a tenth of that still fails a triode whose gain is half a
        // percent off.
        EXPECT_LE (worst, 0.001);
        std::printf ("transfer table %d: worst difference from the simulator %.3g %% of its span\n", n, 100.0 * worst);
        worstOfAll = std::max (worstOfAll, worst);
    }
    std::printf ("worst over the tables: %.3g %%\n", 100.0 * worstOfAll);
}
} // namespace
} // namespace ampsim_transferspice_test_tests
