/*
 * Seeds the circuit's parameter store with defaults: first the fixed set of a power or sweep
 * stage, then one value per component row of model A, encoded by the row's text or name prefix.
 * Nothing overwrites, so stored settings survive a repeated call.
 */
#include "circuits/netlist/componentcode.h"
#include "circuits/netlist/spicecircuit.h"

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
    else if (kind == 11)
    {
        this->addParameter("fSweepFromHz", 80.0, false);
        this->addParameter("fSweepToHz", 320.0, false);
        this->addParameter("fHz", 1.0, false);
        this->addParameter("iOscillatorType", 0, false);
        this->addParameter("iAllPassStages", 4, false);
        this->addParameter("iFeedbackToStage", 1, false);
        this->addParameter("fFeedback", -0.33, false);
    }
    // Runs last, so a row that shares a fixed parameter's name leaves the value set above in
    // place.
    declareComponentParameters(modelA.definition);
}

template <typename T>
void spicecircuit<T>::declareComponentParameters(const spicedefinition& definition)
{
    for (const auto& row : definition.components)
    {
        // Tested before the skip below, so even a skipped row can raise the flag; nothing here
        // lowers it again.
        if (row.name.startsWithIgnoreCase("META_OUTZ_R"))
            bUsesSourceImpedance = true;

        if (row.name.containsIgnoreCase("_POS_") || row.name.containsChar('<') || row.name.containsChar('>'))
            continue;

        juce::var value;
        // Order matters: text beats every prefix, and "CPOT_" must precede "C", or a CPOT_ row of
        // 0.5 would become a capacitor code.
        if (row.text.isNotEmpty())
            value = row.text;
        else if (row.name.startsWithIgnoreCase("R"))
        {
            componentcode code = componentcode::fromResistance(row.value);
            // The taper has to be set before the code is turned into its var.
            code.taper = (int) row.taper;
            value = code.toResistorVar();
        }
        else if (row.name.startsWithIgnoreCase("CPOT_"))
            value = row.value;
        else if (row.name.startsWithIgnoreCase("C"))
            value = componentcode::fromCapacitance(row.value).toCapacitorVar();
        else
            value = row.value;

        this->addParameter(row.name, value, false);
    }
}

// The bodies are visible only here, so each sample type needs its own instantiation.
template void spicecircuit<float>::declareParameters();
template void spicecircuit<double>::declareParameters();
template void spicecircuit<float>::declareComponentParameters(const spicedefinition&);
template void spicecircuit<double>::declareComponentParameters(const spicedefinition&);
