#include "circuits/netlist/componentcode.h"
#include "circuits/netlist/spicecircuit.h"

template <typename T>
void spicecircuit<T>::declareParameters()
{
    const auto& def = modelA.definition;

    if (def.kind == 8)
    {
        this->addParameter("fTransformerSaturation", 1.0, false);
        this->addParameter("fTransformerLeakage", 1.0, false);
        this->addParameter("fFeedbackGain", 1.0, false);
        this->addParameter("fSpeakerInteraction", 1.0, false);
        this->addParameter("iImpedanceAlgorithm", 2, false);
    }
    else if (def.kind == 11)
    {
        this->addParameter("fSweepFromHz", 80.0, false);
        this->addParameter("fSweepToHz", 320.0, false);
        this->addParameter("fHz", 1.0, false);
        this->addParameter("iOscillatorType", 0, false);
        this->addParameter("iAllPassStages", 4, false);
        this->addParameter("iFeedbackToStage", 1, false);
        this->addParameter("fFeedback", -0.33, false);
    }

    for (const auto& row : def.components)
    {
        const juce::String& name = row.name;
        if (name.startsWith("META_OUTZ_R"))
            bUsesSourceImpedance = true;
        if (name.contains("_POS_") || name.containsChar('<') || name.containsChar('>'))
            continue;

        juce::var value;
        if (row.text.isNotEmpty())
            value = row.text;
        else if (name.startsWithIgnoreCase("R"))
        {
            componentcode code = componentcode::fromResistance(row.value);
            code.taper = (int) row.taper;
            value = code.toResistorVar();
        }
        else if (name.startsWithIgnoreCase("CPOT_"))
            value = row.value;
        else if (name.startsWithIgnoreCase("C"))
            value = componentcode::fromCapacitance(row.value).toCapacitorVar();
        else
            value = row.value;
        this->addParameter(name, value, false);
    }
}

template void spicecircuit<float>::declareParameters();
template void spicecircuit<double>::declareParameters();
