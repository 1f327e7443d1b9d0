/*
 * Declares a circuit's parameters from its definition, screens the values that enter the store and
 * applies changes to the running circuit. addParameter is the gate to the store: it turns away
 * non-finite numbers and model names that can't be played. setParameter then acts on a value
 * already stored, either by updating sweep, speaker or feedback state under the audio lock or by
 * running the transfer analysis again. It repeats the gate's checks, because the value it is
 * handed may be one the store refused. The remaining methods answer questions about the decks and
 * compute values derived from the model.
 */
#include "circuits/netlist/componentcode.h"
#include "circuits/netlist/deckbuilder.h"
#include "circuits/netlist/processingguard.h"
#include "circuits/netlist/spicecircuit.h"

#include <algorithm>
#include <cmath>

namespace
{
bool isNamed(const juce::String& name, const char* expected)
{
    return name.equalsIgnoreCase(expected);
}

// Only a var that holds a double is tested; integers and text pass.
bool isNonFiniteNumber(const juce::var& value)
{
    return value.isDouble() && !std::isfinite((double) value);
}

// The row of a device (a diode or subcircuit reference) that declares the
// model it plays; null for any other name.
const spicecomponent* deviceRow(const spicedefinition& definition, const juce::String& name)
{
    // Names in angle brackets are expressions that evaluateDerivedComponents computes, not
    // devices.
    if (name.startsWithChar('<'))
        return nullptr;
    // A row with text declares a model; rows of plain components carry a number and leave the text
    // empty.
    const spicecomponent* row = definition.findComponent(name);
    return row != nullptr && row->text.isNotEmpty() ? row : nullptr;
}

// Whether a device row may hold this value: its declared model, or a model
// the tables hold.
bool isPlayableModel(const spicedefinition& definition, const spicecomponent& row, const juce::var& value)
{
    // The declared model passes even if the tables don't list it. The fallback in addParameter
    // relies on this: the name it stores must not be refused again by setParameter.
    const juce::String text = value.toString();
    return text == row.text || qv::isAcceptedModelName(definition, row.name, text);
}
} // namespace

// Parameters are added without overwrite, so a value restored before this call is kept and the
// numbers here are only defaults.
template <typename T>
void spicecircuit<T>::declareParameters()
{
    const int kind = modelA.definition.kind;
    if (kind == 8)
    {
        this->addParameter("fTransformerSaturation", 1.0, false);
        this->addParameter("fTransformerLeakage", 1.0, false);
        this->addParameter("fFeedbackGain", 1.0, false);
        this->addParameter("fSpeakerInteraction", 1.0, false);
        this->addParameter("iImpedanceAlgorithm", 2, false);
    }
    if (kind == 11)
    {
        // updateModel reads the two feedback parameters without a fallback of its own, so the
        // defaults declared here are what a new circuit starts with.
        this->addParameter("fSweepFromHz", 80.0, false);
        this->addParameter("fSweepToHz", 320.0, false);
        this->addParameter("fHz", 1.0, false);
        this->addParameter("iOscillatorType", 0, false);
        this->addParameter("iAllPassStages", 4, false);
        this->addParameter("iFeedbackToStage", 1, false);
        this->addParameter("fFeedback", -0.33, false);
    }
    declareComponentParameters(modelA.definition);
}

template <typename T>
void spicecircuit<T>::declareComponentParameters(const spicedefinition& definition)
{
    for (const auto& row : definition.components)
    {
        const juce::String& name = row.name;
        // Tested before the skip below so that the row counts whatever else its name contains.
        // Without the flag, setParameter ignores notices that the source impedance has changed.
        if (name.startsWithIgnoreCase("META_OUTZ_R"))
            bUsesSourceImpedance = true;
        // These rows are not offered as parameters; those whose names start with an angle bracket
        // get their values from evaluateDerivedComponents.
        if (name.containsIgnoreCase("_POS_") || name.containsChar('<') || name.containsChar('>'))
            continue;

        juce::var value;
        // The order of the tests decides the encoding. Text comes first, so a device whose name
        // starts with R or C is not taken for a resistor or capacitor, and CPOT_ comes before C,
        // which would otherwise match it and store a capacitor code instead of the plain number.
        if (row.text.isNotEmpty())
            value = row.text;
        else if (name.startsWithIgnoreCase("R"))
        {
            componentcode code = componentcode::fromResistance(row.value);
            // fromResistance is given only the ohms, so the taper has to be added before the code
            // is turned into a var.
            code.taper = (std::int32_t) row.taper;
            value = code.toResistorVar();
        }
        else if (name.startsWithIgnoreCase("CPOT_"))
            value = row.value;
        else if (name.startsWithIgnoreCase("C"))
            value = componentcode::fromCapacitance(row.value).toCapacitorVar();
        else
            value = row.value;
        this->addParameter(name, value, false);

        // A model name restored with the circuit's state (a preset, a
        // module's defaults) that no table holds gives way to the declared
        // one, so the store says what plays.
        if (row.text.isNotEmpty() && !name.startsWithChar('<'))
        {
            // The store is read back because the call above leaves a restored value in place; what
            // was just passed in says nothing about what is stored.
            const juce::var stored = this->getStoredValue(name);
            if (!isPlayableModel(definition, row, stored))
            {
                const juce::String message = qv::refusedModelMessage(this->getName(), name, stored.toString(), row.text);
                this->reportProblem(message, message, qv::ProblemReporter::Route::moduleDisplay);
                jcCircuit<T>::addParameter(name, row.text, true);
            }
        }
    }
}

// Evaluates the definition's bracketed rows and keeps the results in derivedValues, in the order
// of the rows.
template <typename T>
void spicecircuit<T>::evaluateDerivedComponents(spicemodel<T>& model)
{
    auto& derived = model.definition.derivedValues;
    for (const auto& row : model.definition.components)
    {
        // A lone "<" has no name between brackets and is skipped.
        if (!row.name.startsWith("<") || row.name.length() < 2)
            continue;
        double value = 1.0;
        // A failed or non-finite expression counts as 1.0, so each row evaluated here leaves a
        // finite entry in the list.
        if (!evaluateComponent(row.name, model, value) || !std::isfinite(value))
            value = 1.0;
        // Both brackets are cut off: "<postlphz>" has ten characters, and substring(1, 9) gives
        // "postlphz".
        const juce::String key = row.name.substring(1, row.name.length() - 1);
        auto it = std::find_if(derived.begin(), derived.end(),
                               [&](const auto& e) { return e.first.equalsIgnoreCase(key); });
        // An existing entry is updated in place, so evaluating again doesn't make the list grow.
        if (it != derived.end())
            it->second = value;
        else
            derived.emplace_back(key, value);
    }
}

template <typename T>
void spicecircuit<T>::addParameter(const juce::String& path, const juce::var& value, bool overwrite)
{
    // Refused even with overwrite set. Returning before the store is touched keeps the former
    // value, which the message quotes if there is one.
    if (isNonFiniteNumber(value))
    {
        const juce::var stored = this->getStoredValue(path);
        const juce::String message = "In circuit " + this->getName() + ", the parameter " + path + " was given "
                                     + value.toString() + ", which is no finite number; "
                                     + (stored.isVoid() ? juce::String("it is ignored.")
                                                        : "it keeps its value " + stored.toString() + ".");
        this->reportProblem(message, message, qv::ProblemReporter::Route::moduleDisplay);
        return;
    }

    // A device row takes only a model the tables hold. Anything else (a
    // line break, a card, a name of no table, nothing at all) is never
    // stored: the row plays its declared model, and no parameter value can
    // put a line of its own into a deck.
    if (const spicecomponent* row = deviceRow(modelA.definition, path);
        row != nullptr && !isPlayableModel(modelA.definition, *row, value)
        && (overwrite || this->getStoredValue(path).isVoid()))
    {
        // Reached only when the write would take effect. A call without overwrite on a name that
        // already has a value goes on to the base class and raises no message.
        const juce::String message = qv::refusedModelMessage(this->getName(), path, value.toString(), row->text);
        this->reportProblem(message, message, qv::ProblemReporter::Route::moduleDisplay);
        // The refused name resets the row to its declared model, even if another accepted model
        // was stored before; a non-finite number, in contrast, leaves the former value. Calling
        // the base class directly skips the checks above.
        jcCircuit<T>::addParameter(path, row->text, true);
        return;
    }
    jcCircuit<T>::addParameter(path, value, overwrite);
}

// Applies one changed parameter. Most branches read the store and not the argument, so the new
// value must be stored before this is called. The special cases come first and mostly return
// early; what is left at the end is a control or notice that needs the transfer functions analysed
// again. Every path returns false.
template <typename T>
bool spicecircuit<T>::setParameter(const juce::String& name, const juce::var& value)
{
    // Refused when it was stored (addParameter): nothing to apply.
    if (isNonFiniteNumber(value))
        return false;

    const auto& def = modelA.definition;
    const int kind = def.kind;
    const juce::String text = value.toString();

    // Without a sweep there is nothing to adjust yet; updateModel reads the same stored values
    // once it has built one.
    if (kind == 11 && sweep != nullptr)
    {
        // Held for the whole branch, so that feedback, range and rate don't change in the middle
        // of a processed block. Stage and amount of the feedback are set together, so a change of
        // either reads both.
        const qv::processingguard guard(this->getAudioLock());
        if (isNamed(name, "iFeedbackToStage") || isNamed(name, "fFeedback"))
            sweep->setFeedback((int) this->getParameterValue("iFeedbackToStage"),
                               static_cast<T>((double) this->getParameterValue("fFeedback")));
        else if (isNamed(name, "fSweepFromHz") || isNamed(name, "fSweepToHz"))
            updateSweepRange();
        else if (isNamed(name, "fHz"))
            sweep->setOscillatorRate((double) this->getParameterValue("fHz"),
                                     this->sampleRate > 0.0 ? this->sampleRate : 44100.0);
    }

    // A model name that was refused when it was stored (addParameter) has
    // nothing to apply.
    if (const spicecomponent* row = deviceRow(def, name); row != nullptr && !isPlayableModel(def, *row, value))
        return false;

    const bool meta = name.containsIgnoreCase("<meta>");
    const bool outzNotice = meta && text.equalsIgnoreCase("outz");
    // The notice matters only to a circuit with a META_OUTZ_R row; for others it would cost an
    // analysis without changing anything.
    if (outzNotice && !bUsesSourceImpedance)
        return false;

    if (kind == 10)
    {
        if (isNamed(name, "SWITCH_BYPASSED"))
        {
            // Bypassing only flips a flag; neither model is analysed again.
            const qv::processingguard guard(this->getAudioLock());
            bBypassed = (bool) this->getParameterValue("SWITCH_BYPASSED");
        }
        else if (isNamed(name, "SWITCH_USE_PRE_DIODE_RESISTOR") || isNamed(name, "POSITION_RPOT_AMOUNT"))
        {
            // The diode switch is a temporary parameter: 0 is set for modelA's analysis and 1 for
            // modelB's, then it is removed so that it doesn't stay in the circuit's stored state.
            // updateModel runs the same sequence, and the two must stay in step.
            this->addParameter("SWITCH_DIODE_OPENED_CLOSED", 0, true);
            analyseTransferFunctions(modelA, false, {});
            this->addParameter("SWITCH_DIODE_OPENED_CLOSED", 1, true);
            analyseTransferFunctions(modelB, false, {});
            this->resolvePath("SWITCH_DIODE_OPENED_CLOSED").node.removeProperty("SWITCH_DIODE_OPENED_CLOSED", nullptr);
        }
    }

    if (kind == 8 && isNamed(name, "SpeakerImpedanceGen2"))
    {
        const qv::processingguard guard(this->getAudioLock());
        // updateModel clears the speaker filters and asks for this value, so the answer arriving
        // here is what sets them up again. The text is kept for later changes of
        // fSpeakerInteraction.
        speakerSpecs = text;
        setupSpeakerFilters(text);
        return false;
    }
    if (kind == 8 && isNamed(name, "fSpeakerInteraction"))
    {
        // A new scale re-applies the speaker specs last received (the scale
        // is read from the stored value); before any arrived there is
        // nothing to scale.
        if (speakerSpecs.isNotEmpty())
        {
            const qv::processingguard guard(this->getAudioLock());
            setupSpeakerFilters(speakerSpecs);
        }
        return false;
    }
    if (isNamed(name, "fFeedbackGain"))
    {
        const qv::processingguard guard(this->getAudioLock());
        // Takes the argument itself, unlike the sweep branch, and applies to any kind of circuit.
        feedbackGain = static_cast<T>((double) value);
        return false;
    }

    const bool isSwitch = name.containsIgnoreCase("SWITCH");
    // Only pots, positions, switches and notices are analysed at once. A change to a plain
    // resistor such as R5 ends here and waits for the next updateModel.
    if (!(name.startsWithIgnoreCase("CPOT_") || name.containsIgnoreCase("POSITION") || isSwitch || meta))
        return false;

    // A value of -1 marks an impedance as unknown, as in analyseSupply.
    auto invalidateOutz = [this] {
        for (auto& z : outzCache)
            z = -1.0;
    };

    if (kind == 10)
    {
        // The diode analyses for this kind were done above where needed. Going on would analyse
        // modelA once more, without the diode switch set.
        invalidateOutz();
        return false;
    }

    // The second argument is false for a switch and true for a pot, position or notice.
    analyseTransferFunctions(modelA, !isSwitch, def.findParameterPin(name));

    if (kind == 1)
    {
        if (!meta)
        {
            // The cache is cleared before the notice goes out, so that a following circuit that
            // asks for the impedance in response isn't given the old one.
            invalidateOutz();
            this->sendMetaToOutputs("outz");
        }
        else
            invalidateOutz(); // the upstream impedance is part of this circuit's own; no notice goes on
    }
    else if (def.bOutzFollowsParameters != 0 && !text.equalsIgnoreCase("outz"))
    {
        // An "outz" notice doesn't get here, so circuits of these kinds don't pass it further down
        // the chain.
        invalidateOutz();
        this->sendMetaToOutputs("outz");
    }
    return false;
}

// Tells whether a deck holds an element that the named parameter belongs to, judged by the first
// word of each line. An empty deck refers to nothing.
template <typename T>
bool spicecircuit<T>::deckReferencesParameter(const juce::String& name, const juce::StringArray& deckLines,
                                              const spicedefinition& definition)
{
    if (deckLines.isEmpty())
        return false;

    juce::StringArray names;
    if (name.startsWithIgnoreCase("RPOT_"))
    {
        // A pot doesn't appear in a deck under its own name, so the instances it drives are looked
        // up in the AC netlist. A line that starts "R1.XP 1 2" and mentions POSITION_ plus the
        // pot's name yields "XP", the text between the first dot and the next blank. If no line
        // mentions the pot, the list stays empty and the result is false.
        for (const auto& line : definition.netlistLines[spicedefinition::acNetlist])
        {
            if (!line.containsIgnoreCase("POSITION_" + name))
                continue;
            const int dot = line.indexOfChar('.');
            if (dot < 0)
                continue;
            const int blank = line.indexOfChar(dot + 1, ' ');
            const juce::String instance = line.substring(dot + 1, blank < 0 ? line.length() : blank);
            names.addIfNotAlreadyThere(instance, true);
        }
    }
    else
        names.add(name);

    for (const auto& n : names)
        for (const auto& line : deckLines)
        {
            const juce::String w = line.upToFirstOccurrenceOf(" ", false, false);
            if (w.equalsIgnoreCase(n))
                return true;
            // Elements inside a subcircuit carry the instance name after a dot, so the name U1 is
            // found in "R1.XU1".
            if (n.startsWithIgnoreCase("U") && w.endsWithIgnoreCase(".X" + n))
                return true;
            // Names that already start with X are matched without the added letter: XP is found in
            // "R1.XP".
            if (n.startsWithIgnoreCase("X") && w.endsWithIgnoreCase("." + n))
                return true;
        }
    return false;
}

template <typename T>
bool spicecircuit<T>::usesParameter(const juce::String& name)
{
    // Only modelA's two AC decks are searched, so the answer is false until one of them has been
    // built.
    return deckReferencesParameter(name, modelA.acDeck[0].lines, modelA.definition)
           || deckReferencesParameter(name, modelA.acDeck[1].lines, modelA.definition);
}

template <typename T>
juce::var spicecircuit<T>::getStoredValue(const juce::String& path)
{
    // textStats is never looked up in the store; its text is put together afresh on each read from
    // the model's idle values.
    if (!path.equalsIgnoreCase("textStats"))
        return jcCircuit<T>::getStoredValue(path);

    juce::StringArray lines;
    double v = 0.0;
    // A line appears only if its expression can be evaluated, so a circuit without these rows
    // gives an empty text. The current is in amperes: 0.035 is shown as 35.0mA.
    if (evaluateComponent("<idleCurrent>", modelA, v))
        lines.add("Idle current: " + juce::String(v * 1000.0, 1) + "mA per tube through the plate.");
    if (evaluateComponent("<idleHT>", modelA, v))
        lines.add("HT voltage: " + juce::String(v, 1) + "V");
    if (evaluateComponent("<idleBias>", modelA, v))
        lines.add("Grid - Cathode (effective bias): " + juce::String(v, 1) + "V");
    return lines.joinIntoString("\n");
}

template <typename T>
double spicecircuit<T>::decayModelPeak()
{
    // Each call moves the held value a tenth of the way to modelPeak, so its speed depends on how
    // often it is called. From 0 with a peak of 10 it goes to 1, then 1.9. The result is capped at
    // 100.
    heldPeak = std::min(0.1 * modelPeak + 0.9 * heldPeak, 100.0);
    return heldPeak;
}

// Converts the two stored sweep frequencies into the centre and depth of the sweep position.
// setParameter calls it with the audio lock held.
template <typename T>
void spicecircuit<T>::updateSweepRange()
{
    if (sweep == nullptr)
        return;
    const auto& table = sweep->frequencyToPosition;
    // The table is indexed by angular frequency, with 6.28 standing for two pi: 320 Hz is looked
    // up at about 2010 rad/s.
    const double a = table.evaluate((double) (float) ((double) this->getParameterValue("fSweepToHz") * 6.28));
    const double b = table.evaluate((double) (float) ((double) this->getParameterValue("fSweepFromHz") * 6.28));
    // Sorting the two positions makes the result independent of which frequency is higher and of
    // whether the table rises or falls. The limits keep the sweep off both ends of the range.
    const double hi = juce::jlimit(0.01, 0.99, std::max(a, b));
    const double lo = juce::jlimit(0.01, 0.99, std::min(a, b));
    // The sweep covers centre plus and minus depth: positions 0.2 and 0.6 give a centre of 0.4 and
    // a depth of 0.2. Equal frequencies give a depth of 0.
    sweep->centre = static_cast<T>((lo + hi) / 2.0);
    sweep->depth = static_cast<T>((hi - lo) / 2.0);
}

// The template bodies are visible only in this source file, so they must be instantiated here for
// both sample types. A member added above needs a line in this list, or its callers elsewhere may
// fail to link.
#define QV_SPICEPARAMETERS_MEMBERS(T)                                                                         \
    template void spicecircuit<T>::declareParameters();                                                       \
    template void spicecircuit<T>::declareComponentParameters(const spicedefinition&);                        \
    template void spicecircuit<T>::evaluateDerivedComponents(spicemodel<T>&);                                 \
    template bool spicecircuit<T>::setParameter(const juce::String&, const juce::var&);                       \
    template void spicecircuit<T>::addParameter(const juce::String&, const juce::var&, bool);                 \
    template bool spicecircuit<T>::deckReferencesParameter(const juce::String&, const juce::StringArray&,     \
                                                           const spicedefinition&);                           \
    template bool spicecircuit<T>::usesParameter(const juce::String&);                                        \
    template juce::var spicecircuit<T>::getStoredValue(const juce::String&);                                  \
    template double spicecircuit<T>::decayModelPeak();                                                        \
    template void spicecircuit<T>::updateSweepRange();

QV_SPICEPARAMETERS_MEMBERS(float)
QV_SPICEPARAMETERS_MEMBERS(double)
