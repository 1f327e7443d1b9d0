#include "circuits/netlist/spicecircuit.h"

#include "circuits/framework/pottaper.h"
#include "circuits/netlist/spicenumber.h"
#include "circuits/netlist/stagekernels.h"
#include "circuits/netlist/stockmodels.h"

#include <algorithm>

template <typename T>
spicecircuit<T>::spicecircuit(const juce::String& typeName, int suid, juce::ValueTree properties,
                              jSimpleArchive* archive, jcModuleServices* module)
    : jcCircuit<T>(typeName, suid, properties, archive, module)
{
    for (auto& z : outzCache)
        z = -1.0;
    buildStockModels();
}

template <typename T>
spicecircuit<T>::~spicecircuit() = default;

template <typename T>
void spicecircuit<T>::sampleRateChanged()
{
    modelA.resetRunState(this->sampleRate);
    modelB.resetRunState(this->sampleRate);
}

template <typename T>
void spicecircuit<T>::reset()
{
    modelA.resetRunState(this->sampleRate);
    modelB.resetRunState(this->sampleRate);
    if (modelA.definition.kind == 10)
        bBypassed = (bool) this->getParameterValue("SWITCH_BYPASSED");
    if (modelA.definition.kind == 11 && sweep != nullptr)
        sweep->setStageCount((int) this->getParameterValue("iAllPassStages"));
}

template <typename T>
qv::kernelkey spicecircuit<T>::makeKernelKey(bool mono)
{
    const auto& d = modelA.definition;
    qv::kernelkey k;
    k.kind = d.kind;
    k.inA = d.bInputA != 0;
    k.inB = d.bInputB != 0;
    k.outA = d.bOutputA != 0;
    k.outB = d.bOutputB != 0;
    k.outC = d.bOutputC != 0;
    k.outD = d.bOutputD != 0;
    k.outE = d.bOutputE != 0;
    k.mono = mono;
    k.acOnly = this->bAConly;
    k.sagBlend = this->bIsSaggy && sagCurveReady;
    k.slewActive = modelA.slewA.active || modelA.slewB.active;
    k.directInputs = d.bKernelFlag1 != 0 || d.bKernelFlag2 != 0;
    k.fourSpeakerFilters = fourSpeakerFilters;
    // Read at every fetch: a changed menu choice takes effect when the
    // module fetches its kernels again.
    if (d.kind == 8)
        k.impedanceAlgorithm = (int) this->getParameterValue("iImpedanceAlgorithm");
    if (d.kind == 11)
        k.oscillatorType = (int) this->getParameterValue("iOscillatorType");
    return k;
}

template <typename T>
qv::SampleEntry spicecircuit<T>::getKernel(bool mono)
{
    const qv::kernelkey key = makeKernelKey(mono);
    qv::SampleEntry::Function function = qv::selectKernel<T>(key);
    // A sweep stage whose definition was never finished has no sweep to run.
    if (key.kind == 11 && sweep == nullptr)
        function = mono ? &passThroughKernel : &passThroughKernelStereo;
    return { static_cast<void*>(this), function };
}

template <typename T>
void spicecircuit<T>::refreshSpeakerPass()
{
    bool pass = true;
    for (auto& bank : speakerFilters)
        for (auto& f : bank)
            pass = pass && qv::kernels::isIdentityBiquad(f);
    // Filters that were skipped kept the histories of their last run: one
    // that starts playing starts from silence instead.
    if (speakerFiltersPass && !pass)
        for (auto& bank : speakerFilters)
            for (auto& f : bank)
                for (int c = 0; c < 2; ++c)
                    f.x1[c] = f.x2[c] = f.y1[c] = f.y2[c] = T(0);
    speakerFiltersPass = pass;
}

template <typename T>
int spicecircuit<T>::getComponentCount()
{
    return this->properties.getNumProperties();
}

template <typename T>
void spicecircuit<T>::finishDefinition()
{
    modelA.definition.splitNetlistTexts();
    modelB.definition = modelA.definition;

    // Pins beyond the definition's lists keep their names.
    const auto& def = modelA.definition;
    for (int i = 0; i < std::min(def.inputPins.size(), qv::kPinsPerSide); ++i)
        this->inputs[i].name = def.inputPins[i];
    for (int i = 0; i < std::min(def.outputPins.size(), qv::kPinsPerSide); ++i)
        this->outputs[i].name = def.outputPins[i];

    if (def.kind == 11)
    {
        auto fresh = std::make_unique<spicesweep<T>>();
        std::swap(sweep, fresh);
        releaseSweep(fresh);
    }
}

template <typename T>
void spicecircuit<T>::releaseSweep(std::unique_ptr<spicesweep<T>>& owner)
{
    owner.reset();
}

template <typename T>
bool spicecircuit<T>::simulate(spicemodel<T>& model, int flags, std::uint64_t previousHash, T supplyFactor)
{
    return qv::buildDeck(host, model, modelA, flags, previousHash, (double) supplyFactor);
}

template <typename T>
void spicecircuit<T>::expandSubcircuit(juce::StringArray& outputLines, const juce::String& line,
                                       const juce::String& variant, bool isAC)
{
    qv::spicedeck scratch;
    qv::expandSubcircuit(host, modelA, outputLines, line, variant, isAC, scratch);
}

template <typename T>
juce::String spicecircuit<T>::applyModelProperties(const juce::String& line, const spicemodel<T>& modelOfA,
                                                   const juce::String& modelName)
{
    return qv::applyModelProperties(host, line, modelOfA, modelName);
}

template <typename T>
void spicecircuit<T>::varyComponentValues(juce::StringArray& lines, double amount)
{
    qv::varyComponentValues(lines, amount, modelA.definition.bVaryComponents != 0, jitter);
}

template <typename T>
double spicecircuit<T>::evaluateExpression(spicecircuit& circuit, const juce::String& text,
                                           const std::vector<spicecomponent>& components,
                                           const spicenamedvalues* operatingPointValues,
                                           const spicenamedvalues* smallSignalValues)
{
    return qv::evaluateNetlistExpression(circuit.host, text, components, operatingPointValues, smallSignalValues);
}

template <typename T>
bool spicecircuit<T>::evaluateComponent(const juce::String& name, const spicemodel<T>& model, double& value)
{
    const spicecomponent* row = model.definition.findComponent(name);
    if (row == nullptr)
        return false;
    const juce::String expression = row->text.length() >= 2 ? row->text.substring(1, row->text.length() - 1)
                                                            : juce::String();
    value = evaluateExpression(*this, expression, model.definition.components, &model.opValues,
                               &model.smallSignalValues);
    return true;
}

template <typename T>
juce::var spicecircuit<T>::getOutputMeta(int pin, const juce::String& key)
{
    if (!key.equalsIgnoreCase("outz") || pin < 0 || pin >= 8)
        return {};

    if (modelA.definition.kind == 8)
        return 8.0;

    if (outzCache[pin] >= 0.0)
        return outzCache[pin];

    // A wiring loop may bring the question back here while it is answered.
    const typename jcCircuit<T>::MetaRecursionGuard guard(this->metaQueryBusy);
    if (guard.isReentry())
        return {};

    const int flags = pin == 0 ? (qv::deckOutputImpedance | qv::deckAC)
                               : (qv::deckOutputImpedance | qv::deckAC | qv::deckSideB);
    double impedance = 0.0;
    if (simulate(modelA, flags, modelA.outzDeckHash[pin], T(1)))
    {
        if (!modelA.outzDeck.valid
            || !analyseOutputImpedance(modelA.outzDeck.lines, modelA.definition.nodeAliases, impedance))
            return {};
        modelA.outzDeckHash[pin] = modelA.lastDeckHash;
        modelA.outzValue[pin] = impedance;
    }
    else
        impedance = modelA.outzValue[pin];

    outzCache[pin] = impedance;
    return impedance;
}

template <typename T>
juce::var spicecircuit<T>::getInputMeta(int pin, const juce::String& key)
{
    juce::String suffix;
    if (key.equalsIgnoreCase("InZ"))
        suffix = "InZ>";
    else if (key.equalsIgnoreCase("InZmin"))
        suffix = "InZmin>";
    else
        return {};

    // A stage that does not model its load on a pin has no answer: a made-up
    // impedance would be taken for a real load by the supply behind the pin.
    double value = 1.0;
    if (!evaluateComponent("<" + this->getInputPinName(pin) + suffix, modelA, value))
        return {};
    return value;
}

template <typename T>
double spicecircuit<T>::host::evaluatePotTaper(int taper, double position) const
{
    return getPotTaper(taper).evaluate(position);
}

template <typename T>
void spicecircuit<T>::host::setupSlewStage(int side, double sampleRate, double rate, bool keepExisting)
{
    (side == 0 ? circuit.modelA.slewA : circuit.modelA.slewB).setup(sampleRate, rate, keepExisting);
}

template <typename T>
void spicecircuit<T>::host::reportNetlistError(const juce::String& text)
{
    circuit.reportProblem(text, text, qv::ProblemReporter::Route::moduleDisplay);
}

template <typename T>
void spicecircuit<T>::host::showNetlistAlert(const juce::String& text)
{
    circuit.reportProblem(text, text, qv::ProblemReporter::Route::alert);
}

template class spicecircuit<float>;
template class spicecircuit<double>;
