#include "circuits/framework/moduleservices.h"
#include "circuits/netlist/spicecircuit.h"

#include <cmath>

namespace
{
double numberOr(const juce::var& v, double fallback)
{
    return v.isVoid() ? fallback : (double) v;
}
} // namespace

template <typename T>
int spicecircuit<T>::getSupplyPinIndex()
{
    const bool power = modelA.definition.kind == 8;
    for (int i = 0; i < qv::kPinsPerSide; ++i)
    {
        const juce::String name = this->getInputPinName(i);
        if (power ? name.equalsIgnoreCase("HT") : name.startsWithIgnoreCase("V"))
            return i;
    }
    return -1;
}

template <typename T>
void spicecircuit<T>::fetchSupplyVoltages()
{
    // A rail that publishes (nearly) nothing would leave the tubes unbiased;
    // 100 V keeps the stage analysable, and the player is told once.
    auto railVolts = [this](int pin, juce::var& volts) {
        if (pin < 0)
            return false;
        volts = this->getInputSourceMeta(pin, "V");
        if (!volts.isDouble())
            return false;
        if ((double) volts < 0.1)
        {
            const juce::String text = this->getName() + ": the supply at pin " + this->getInputPinName(pin)
                                      + " publishes no voltage; the stage is analysed at 100 V.";
            this->reportProblem(text, text, qv::ProblemReporter::Route::moduleDisplay);
            volts = 100.0;
        }
        return true;
    };

    juce::var volts;
    if (modelA.definition.kind == 8)
    {
        if (railVolts(this->findInputPin("HT"), volts))
            this->addParameter("VHT", volts, true);
        if (railVolts(this->findInputPin("HT2"), volts))
            this->addParameter("VHT2", volts, true);
        return;
    }
    if (railVolts(getSupplyPinIndex(), volts))
    {
        this->addParameter("VPP", volts, true);
        this->addParameter("VHT", volts, true);
        this->addParameter("VHT2", volts, true);
    }
}

template <typename T>
void spicecircuit<T>::analyseSupply()
{
    // Every prepare analyses the network afresh, and this is its first
    // phase: an output impedance kept from the last analysis would hand the
    // next stage the source of the components as they were before an edit
    // (a plate resistor changed on the tweak page, say). The deck hashes keep
    // the simulation itself for a stage that did not change.
    for (auto& z : outzCache)
        z = -1.0;
    const int kind = modelA.definition.kind;
    if (kind != 2 && kind != 7 && kind != 8 && kind != 9)
        return;
    fetchSupplyVoltages();
    runOperatingPoint(modelA, T(1));
}

template <typename T>
void spicecircuit<T>::analyseDc()
{
    const juce::var swing = this->getParameterValue("fVPeakToPeak");
    modelA.flatFilter.halfPeakToPeak = static_cast<T>(swing.isDouble() ? 0.5 * (double) swing : 4.5);

    const int kind = modelA.definition.kind;
    switch (kind)
    {
        case 2:
        case 8:
        {
            fetchSupplyVoltages();
            runOperatingPoint(modelA, T(1));
            analyseDcTransfer(modelA, T(1), 0.0f, 0.0f);
            const int pin = getSupplyPinIndex();
            const juce::var drop = pin >= 0 ? this->getInputSourceMeta(pin, "Vdrop") : juce::var();
            if (drop.isDouble() && (double) drop < 0.97)
            {
                const T factor = static_cast<T>((double) drop);
                runOperatingPoint(modelB, factor);
                analyseDcTransfer(modelB, factor, (float) modelA.flatFilter.table.xDivisor,
                                  (float) modelA.tableB.xDivisor);
                if (modelA.definition.bOutputA != 0)
                    modelA.flatFilter.table.resampleFrom(modelB.flatFilter.table);
                if (modelA.definition.bOutputB != 0)
                    modelA.tableB.resampleFrom(modelB.tableB);
                sagCurveReady = true;
            }
            else
                sagCurveReady = false;
            break;
        }
        case 7:
            fetchSupplyVoltages();
            runOperatingPoint(modelA, T(1));
            analyseDcTransfer(modelA, T(1), 0.0f, 0.0f);
            sagCurveReady = false;
            break;
        case 3: analyseDcSweep(modelA, 1); break;
        case 4:
        case 6: analyseDcSweep(modelA, 3); break;
        case 12:
            runOperatingPoint(modelA, T(1));
            analyseDcSweep(modelA, 6);
            break;
        case 10:
            this->addParameter("SWITCH_DIODE_OPENED_CLOSED", 2, true);
            analyseDcSweep(modelA, 5);
            this->resolvePath("SWITCH_DIODE_OPENED_CLOSED").node.removeProperty("SWITCH_DIODE_OPENED_CLOSED", nullptr);
            sagCurveReady = false;
            break;
        default: break;
    }
}

template <typename T>
void spicecircuit<T>::updateModel()
{
    // The filters are designed for one rate, and an unchanged deck skips its
    // analysis: decks analysed at another rate are forgotten here, before the
    // designs, not only by the reset that follows them (a prepare at a new
    // rate after two at the old one kept the old rate's poles).
    modelA.resetDeckState(this->sampleRate);
    modelB.resetDeckState(this->sampleRate);
    const double fs = this->sampleRate > 0.0 ? this->sampleRate : 44100.0;
    const int kind = modelA.definition.kind;
    if (kind == 8)
    {
        double gain = 1.0;
        if (!evaluateComponent("<TransformerGain>", modelA, gain))
            gain = 1.0;
        transformerGain = static_cast<T>(gain);
        feedbackGain = static_cast<T>(numberOr(this->getParameterValue("fFeedbackGain"), 1.0));
        transformer.configure(numberOr(this->getParameterValue("fTransformerSaturation"), 1.0),
                              numberOr(this->getParameterValue("fTransformerLeakage"), 1.0), fs);
        for (auto& bank : speakerFilters)
            for (auto& f : bank)
                f.setNone();
        refreshSpeakerPass();
        // The filters come back configured when the cabinet after this
        // amplifier answers with its impedance curve.
        if (auto* module = this->getModule())
        {
            module->addRequestedMeta("SpeakerImpedanceGen2");
            module->requestModuleMeta();
        }
        analyseTransferFunctions(modelA, false, {});
        double postHz = 0.0;
        if (evaluateComponent("<postlphz>", modelA, postHz) && postHz > 1.0 && postHz < 20000.0)
            postLowpass.setLowPass(fs, postHz, 0.5);
        else
            postLowpass.setNone();
        return;
    }
    if (kind == 10)
    {
        this->addParameter("SWITCH_DIODE_OPENED_CLOSED", 0, true);
        analyseTransferFunctions(modelA, false, {});
        this->addParameter("SWITCH_DIODE_OPENED_CLOSED", 1, true);
        analyseTransferFunctions(modelB, false, {});
        this->resolvePath("SWITCH_DIODE_OPENED_CLOSED").node.removeProperty("SWITCH_DIODE_OPENED_CLOSED", nullptr);
        gateControl = T(0);
        gateSmoother.setLowPass(fs, 100.0, 0.7);
        return;
    }
    if (kind == 11)
    {
        buildAllpassSweep(modelA);
        if (sweep != nullptr)
        {
            sweep->restartOscillator();
            sweep->setOscillatorRate(numberOr(this->getParameterValue("fHz"), 1.0), fs);
            sweep->setFeedback((int) this->getParameterValue("iFeedbackToStage"),
                               static_cast<T>((double) this->getParameterValue("fFeedback")));
            updateSweepRange();
        }
        return;
    }
    analyseTransferFunctions(modelA, false, {});
}

#define QV_SPICEMODELUPDATE_MEMBERS(T)                       \
    template int spicecircuit<T>::getSupplyPinIndex();       \
    template void spicecircuit<T>::fetchSupplyVoltages();    \
    template void spicecircuit<T>::analyseSupply();          \
    template void spicecircuit<T>::analyseDc();              \
    template void spicecircuit<T>::updateModel();

QV_SPICEMODELUPDATE_MEMBERS(float)
QV_SPICEMODELUPDATE_MEMBERS(double)
