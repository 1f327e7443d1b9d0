#pragma once

#include "circuits/netlist/componentcode.h"
#include "circuits/netlist/netliststage.h"
#include "tests/support/playablecircuit.h"

// A member of a netlist stage family made concrete for tests: the analyses,
// the model update and the kernels are not part of the families, so they do
// nothing here, and the parameters are declared the way the netlist circuit
// declares them (the fixed power-stage parameters, then one parameter per
// component row).
template <template <typename> class Member, typename T>
class playablestage : public qvtest::playable<Member<T>>
{
public:
    using qvtest::playable<Member<T>>::playable;

    void declareParameters() override
    {
        const auto& d = this->modelA.definition;
        if (d.kind == 8)
        {
            this->addParameter("fTransformerSaturation", 1.0, false);
            this->addParameter("fTransformerLeakage", 1.0, false);
            this->addParameter("fFeedbackGain", 1.0, false);
            this->addParameter("fSpeakerInteraction", 1.0, false);
            this->addParameter("iImpedanceAlgorithm", 2, false);
        }
        for (const auto& c : d.components)
        {
            if (c.name.containsIgnoreCase("_POS_") || c.name.containsChar('<') || c.name.containsChar('>'))
                continue;
            juce::var v = c.value;
            if (c.text.isNotEmpty())
                v = c.text;
            else if (c.name.startsWithIgnoreCase("R"))
            {
                componentcode code = componentcode::fromResistance(c.value);
                code.taper = (int) c.taper;
                v = code.toResistorVar();
            }
            else if (c.name.startsWithIgnoreCase("C") && !c.name.startsWithIgnoreCase("CPOT_"))
                v = componentcode::fromCapacitance(c.value).toCapacitorVar();
            this->addParameter(c.name, v, false);
        }
    }
};
