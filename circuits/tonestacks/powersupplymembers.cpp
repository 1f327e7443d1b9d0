#include "circuits/tonestacks/powersupplymembers.h"

#include "circuits/framework/circuitregistry.h"
#include "circuits/netlist/netlistlibrary.h"

#include <initializer_list>

namespace
{
struct supplyrow
{
    const char* name;
    double value;
    const char* text;
};

// The decks come from the netlist library (embedded at build time; its own
// test keeps every supply's texts present), the rows from the member.
template <size_t count>
void fillSupplyDefinition(spicedefinition& definition, const char* typeName, const supplyrow (&rows)[count],
                          std::initializer_list<const char*> outputPins)
{
    if (const qv::netlisttexts* texts = qv::netlistlibrary::get().find(typeName))
    {
        definition.netlistText[spicedefinition::acNetlist] = texts->full;
        definition.netlistText[spicedefinition::opNetlist] = texts->capacitorFree;
        definition.netlistText[spicedefinition::dcNetlist] = texts->dc;
    }

    for (const auto& r : rows)
    {
        spicecomponent c;
        c.name = r.name;
        c.value = r.value;
        c.text = r.text;
        definition.components.push_back(c);
    }

    definition.kind = 9;
    for (const char* pin : outputPins)
        definition.outputPins.add(pin);
    definition.inputPins.add("Drain");
}
} // namespace

#define QV_POWERSUPPLY_MEMBER_BODY(type)                                                                      \
    template <typename T>                                                                                     \
    void type<T>::loadNetlist()                                                                               \
    {                                                                                                         \
        defineNetlist(this->modelA.definition, nullptr);                                                      \
        this->finishDefinition();                                                                             \
    }                                                                                                         \
    template <typename T>                                                                                     \
    jcCircuit<float>* type<T>::createFloat(const juce::String& typeName, int suid, juce::ValueTree properties, \
                                           jSimpleArchive* archive, jcModuleServices* module)                 \
    {                                                                                                         \
        return new type<float>(typeName, suid, std::move(properties), archive, module);                       \
    }                                                                                                         \
    template <typename T>                                                                                     \
    jcCircuit<double>* type<T>::createDouble(const juce::String& typeName, int suid,                          \
                                             juce::ValueTree properties, jSimpleArchive* archive,             \
                                             jcModuleServices* module)                                        \
    {                                                                                                         \
        return new type<double>(typeName, suid, std::move(properties), archive, module);                      \
    }                                                                                                         \
    template class type<float>;                                                                               \
    template class type<double>;

template <typename T>
void powersupply_orangead30tc<T>::defineNetlist(spicedefinition& definition, II_circuit*)
{
    static const supplyrow rows[] = {
        { "C1", 4.7e-05, "" },
        { "C2", 4.7e-05, "" },
        { "C3", 2.2e-05, "" },
        { "C4", 2.2e-05, "" },
        { "R1", 680, "" },
        { "R2", 15000, "" },
        { "R3", 15000, "" },
        { "RINPUT", 125, "" },
        { "RLOADHT", 2500, "" },
        { "RLOADHT2", 25000, "" },
        { "RLOADA", 100000, "" },
        { "RLOADB", 100000, "" },
        { "<sourceHz>", 0, "{1/(TWOPI*RINPUT*(C1+C2))}" },
        { "<drainHz>", 0, "{1/(TWOPI*RLOADHT*(C1+C2))}" },
        { "<out2Hz>", 0, "{1/(TWOPI*R2*C3)}" },
        { "<out1Hz>", 0, "{1/(TWOPI*R1*C2)}" },
        { "<out3Hz>", 0, "{1/(TWOPI*R3*C4)}" },
        { "fReferenceVolt", 380, "" },
    };
    fillSupplyDefinition(definition, "powersupply_orangead30tc", rows, { "VHT", "VHT2", "A", "B" });
}

template <typename T>
void powersupply_orangead30tc<T>::describe(juce::String& keywords, juce::String& categories, juce::String& description,
                         juce::String& date)
{
    keywords = "powersupply rectifier";
    categories = "Powersupplies";
    description = "Powersupply of the Orange AD30TC";
    date = "140618";
}

QV_POWERSUPPLY_MEMBER_BODY(powersupply_orangead30tc)

template <typename T>
void powersupply_7410<T>::defineNetlist(spicedefinition& definition, II_circuit*)
{
    static const supplyrow rows[] = {
        { "C1", 0.0007, "" },
        { "C2", 0.0002, "" },
        { "C3", 4.7e-05, "" },
        { "C4", 2.2e-05, "" },
        { "R1", 400, "" },
        { "R2", 4000, "" },
        { "R3", 22000, "" },
        { "RINPUT", 10, "" },
        { "RLOADHT", 2500, "" },
        { "RLOADHT2", 25000, "" },
        { "RLOADA", 100000, "" },
        { "RLOADB", 100000, "" },
        { "C5", 2.2e-05, "" },
        { "R4", 10000, "" },
        { "RLOADC", 100000, "" },
        { "<sourceHz>", 0, "{1/(TWOPI*RINPUT*(C1+C2))}" },
        { "<drainHz>", 0, "{1/(TWOPI*RLOADHT*(C1+C2))}" },
        { "<out2Hz>", 0, "{1/(TWOPI*R2*C3)}" },
        { "<out1Hz>", 0, "{1/(TWOPI*R1*C2)}" },
        { "<out3Hz>", 0, "{1/(TWOPI*R3*C4)}" },
        { "<out4Hz>", 0, "{1/(TWOPI*R4*C5)}" },
        { "fReferenceVolt", 510, "" },
    };
    fillSupplyDefinition(definition, "powersupply_7410", rows, { "VHT", "VHT2", "A", "B", "C" });
}

template <typename T>
void powersupply_7410<T>::describe(juce::String& keywords, juce::String& categories, juce::String& description,
                         juce::String& date)
{
    keywords = "powersupply diode";
    categories = "Powersupplies";
    description = "Powersupply of the Vantry 7410";
    date = "140618";
}

QV_POWERSUPPLY_MEMBER_BODY(powersupply_7410)

template <typename T>
void powersupply_ostrel_k20<T>::defineNetlist(spicedefinition& definition, II_circuit*)
{
    static const supplyrow rows[] = {
        { "C1", 4.7e-05, "" },
        { "C2", 4.7e-05, "" },
        { "C3", 2.2e-05, "" },
        { "C4", 2.2e-05, "" },
        { "R1", 1000, "" },
        { "R2", 4700, "" },
        { "R3", 10000, "" },
        { "RINPUT", 125, "" },
        { "RLOADHT", 2500, "" },
        { "RLOADHT2", 25000, "" },
        { "RLOADA", 100000, "" },
        { "RLOADB", 100000, "" },
        { "C5", 2.2e-05, "" },
        { "R4", 4700, "" },
        { "RLOADC", 100000, "" },
        { "<sourceHz>", 0, "{1/(TWOPI*RINPUT*(C1+C2))}" },
        { "<drainHz>", 0, "{1/(TWOPI*RLOADHT*(C1+C2))}" },
        { "<out2Hz>", 0, "{1/(TWOPI*R2*C3)}" },
        { "<out1Hz>", 0, "{1/(TWOPI*R1*C2)}" },
        { "<out3Hz>", 0, "{1/(TWOPI*R3*C4)}" },
        { "fReferenceVolt", 480, "" },
        { "<out4Hz>", 0, "{1/(TWOPI*R4*C5)}" },
    };
    fillSupplyDefinition(definition, "powersupply_ostrel_k20", rows, { "VHT", "VHT2", "A", "B", "C" });
}

template <typename T>
void powersupply_ostrel_k20<T>::describe(juce::String& keywords, juce::String& categories, juce::String& description,
                         juce::String& date)
{
    keywords = "powersupply rectifier";
    categories = "Powersupplies";
    description = "Powersupply of the Ostrel Highcrest K20";
    date = "140618";
}

QV_POWERSUPPLY_MEMBER_BODY(powersupply_ostrel_k20)

template <typename T>
void powersupply_s100<T>::defineNetlist(spicedefinition& definition, II_circuit*)
{
    static const supplyrow rows[] = {
        { "C1", 0.0002, "" },
        { "C2", 2e-05, "" },
        { "C3", 2e-05, "" },
        { "C4", 2e-05, "" },
        { "R2", 2200, "" },
        { "R3", 10000, "" },
        { "RINPUT", 10, "" },
        { "RLOADHT", 2500, "" },
        { "RLOADHT2", 25000, "" },
        { "RLOADA", 100000, "" },
        { "RLOADB", 100000, "" },
        { "L1", 1, "" },
        { "R1", 105, "" },
        { "<sourceHz>", 0, "{1/(TWOPI*RINPUT*(C1+C2))}" },
        { "<drainHz>", 0, "{1/(TWOPI*RLOADHT*(C1+C2))}" },
        { "<out2Hz>", 0, "{1/(TWOPI*R2*C3)}" },
        { "<out1Hz>", 0, "{1/(TWOPI*R1*C2*(1+sqrt(L1)*PI*0.5))}" },
        { "<out3Hz>", 0, "{1/(TWOPI*R3*C4)}" },
        { "fReferenceVolt", 470, "" },
        { "<out1q>", 0, "{2}" },
    };
    fillSupplyDefinition(definition, "powersupply_s100", rows, { "VHT", "VHT2", "A", "B" });
}

template <typename T>
void powersupply_s100<T>::describe(juce::String& keywords, juce::String& categories, juce::String& description,
                         juce::String& date)
{
    keywords = "powersupply diode";
    categories = "Powersupplies";
    description = "Powersupply of the Staple 100";
    date = "140618";
}

QV_POWERSUPPLY_MEMBER_BODY(powersupply_s100)

template <typename T>
void powersupply_flathill_dual<T>::defineNetlist(spicedefinition& definition, II_circuit*)
{
    static const supplyrow rows[] = {
        { "C1", 0.00044, "" },
        { "C2", 3e-05, "" },
        { "C3", 3e-05, "" },
        { "C4", 3e-05, "" },
        { "R2", 2700, "" },
        { "R3", 15000, "" },
        { "RINPUT", 75, "" },
        { "RLOADHT", 2500, "" },
        { "RLOADHT2", 25000, "" },
        { "RLOADA", 100000, "" },
        { "RLOADB", 100000, "" },
        { "L1", 1, "" },
        { "R1", 105, "" },
        { "C5", 3e-05, "" },
        { "R4", 22000, "" },
        { "RLOADC", 100000, "" },
        { "<sourceHz>", 0, "{1/(TWOPI*RINPUT*(C1+C2))}" },
        { "<drainHz>", 0, "{1/(TWOPI*RLOADHT*(C1+C2))}" },
        { "<out2Hz>", 0, "{1/(TWOPI*R2*C3)}" },
        { "<out1Hz>", 0, "{1/(TWOPI*R1*C2*(1+sqrt(L1)*PI*0.5))}" },
        { "<out3Hz>", 0, "{1/(TWOPI*R3*C4)}" },
        { "fReferenceVolt", 490, "" },
        { "<out1q>", 0, "{2}" },
        { "<out4Hz>", 0, "{1/(TWOPI*R4*C5)}" },
    };
    fillSupplyDefinition(definition, "powersupply_flathill_dual", rows, { "VHT", "VHT2", "A", "B", "C" });
}

template <typename T>
void powersupply_flathill_dual<T>::describe(juce::String& keywords, juce::String& categories, juce::String& description,
                         juce::String& date)
{
    keywords = "powersupply diode";
    categories = "Powersupplies";
    description = "Powersupply of the Flathill Dual";
    date = "140618";
}

QV_POWERSUPPLY_MEMBER_BODY(powersupply_flathill_dual)

template <typename T>
void powersupply_moodsmith<T>::defineNetlist(spicedefinition& definition, II_circuit*)
{
    static const supplyrow rows[] = {
        { "C1", 0.00044, "" },
        { "C2", 3e-05, "" },
        { "C3", 3e-05, "" },
        { "C4", 3e-05, "" },
        { "R2", 2700, "" },
        { "R3", 15000, "" },
        { "RINPUT", 75, "" },
        { "RLOADHT", 2500, "" },
        { "RLOADHT2", 25000, "" },
        { "RLOADA", 100000, "" },
        { "RLOADB", 100000, "" },
        { "L1", 1, "" },
        { "R1", 105, "" },
        { "<sourceHz>", 0, "{1/(TWOPI*RINPUT*(C1+C2))}" },
        { "<drainHz>", 0, "{1/(TWOPI*RLOADHT*(C1+C2))}" },
        { "<out2Hz>", 0, "{1/(TWOPI*R2*C3)}" },
        { "<out1Hz>", 0, "{1/(TWOPI*R1*C2*(1+sqrt(L1)*PI*0.5))}" },
        { "<out3Hz>", 0, "{1/(TWOPI*R3*C4)}" },
        { "fReferenceVolt", 490, "" },
        { "<out1q>", 0, "{2}" },
    };
    fillSupplyDefinition(definition, "powersupply_moodsmith", rows, { "VHT", "VHT2", "A", "B" });
}

template <typename T>
void powersupply_moodsmith<T>::describe(juce::String& keywords, juce::String& categories, juce::String& description,
                         juce::String& date)
{
    keywords = "powersupply diode";
    categories = "Powersupplies";
    description = "Powersupply of the Moodsmith";
    date = "140618";
}

QV_POWERSUPPLY_MEMBER_BODY(powersupply_moodsmith)

template <typename T>
void powersupply_tessel30<T>::defineNetlist(spicedefinition& definition, II_circuit*)
{
    static const supplyrow rows[] = {
        { "C1", 9.4e-05, "" },
        { "C2", 2.2e-05, "" },
        { "C3", 2.2e-05, "" },
        { "C4", 2.2e-05, "" },
        { "R1", 400, "" },
        { "R2", 10000, "" },
        { "R3", 10000, "" },
        { "RINPUT", 10, "" },
        { "RLOADHT", 2500, "" },
        { "RLOADHT2", 25000, "" },
        { "RLOADA", 100000, "" },
        { "RLOADB", 100000, "" },
        { "<sourceHz>", 0, "{1/(TWOPI*RINPUT*(C1+C2))}" },
        { "<drainHz>", 0, "{1/(TWOPI*RLOADHT*(C1+C2))}" },
        { "<out2Hz>", 0, "{1/(TWOPI*R2*C3)}" },
        { "<out1Hz>", 0, "{1/(TWOPI*R1*C2)}" },
        { "<out3Hz>", 0, "{1/(TWOPI*R3*C4)}" },
        { "fReferenceVolt", 340, "" },
    };
    fillSupplyDefinition(definition, "powersupply_tessel30", rows, { "VHT", "VHT2", "A", "B" });
}

template <typename T>
void powersupply_tessel30<T>::describe(juce::String& keywords, juce::String& categories, juce::String& description,
                         juce::String& date)
{
    keywords = "powersupply diode";
    categories = "Powersupplies";
    description = "Powersupply of the Vantry Tessel 30";
    date = "140618";
}

QV_POWERSUPPLY_MEMBER_BODY(powersupply_tessel30)

template <typename T>
void powersupply_f<T>::defineNetlist(spicedefinition& definition, II_circuit*)
{
    static const supplyrow rows[] = {
        { "C1", 2.2e-05, "" },
        { "C2", 2.2e-05, "" },
        { "C3", 5e-05, "" },
        { "R2", 22000, "" },
        { "RINPUT", 150, "" },
        { "RLOADHT", 2500, "" },
        { "RLOADHT2", 25000, "" },
        { "RLOADA", 100000, "" },
        { "L1", 7, "" },
        { "R1", 80, "" },
        { "<sourceHz>", 0, "{1/(TWOPI*RINPUT*(C1+C2))}" },
        { "<drainHz>", 0, "{1/(TWOPI*RLOADHT*(C1+C2))}" },
        { "<out2Hz>", 0, "{1/(TWOPI*R2*C3)}" },
        { "<out1Hz>", 0, "{1/(TWOPI*R1*C2*(1+sqrt(L1)*PI*0.5))}" },
        { "fReferenceVolt", 470, "" },
        { "<out1q>", 0, "{2}" },
    };
    fillSupplyDefinition(definition, "powersupply_f", rows, { "VHT", "VHT2", "A" });
}

template <typename T>
void powersupply_f<T>::describe(juce::String& keywords, juce::String& categories, juce::String& description,
                         juce::String& date)
{
    keywords = "powersupply diode";
    categories = "Powersupplies";
    description = "Powersupply of the Fox AC30";
    date = "140618";
}

QV_POWERSUPPLY_MEMBER_BODY(powersupply_f)

template <typename T>
void powersupply_bkrg<T>::defineNetlist(spicedefinition& definition, II_circuit*)
{
    static const supplyrow rows[] = {
        { "C1", 0.0002, "" },
        { "C2", 0.0001, "" },
        { "C3", 1e-05, "" },
        { "C4", 1e-05, "" },
        { "R1", 400, "" },
        { "R2", 4700, "" },
        { "R3", 22000, "" },
        { "RINPUT", 10, "" },
        { "RLOADHT", 2500, "" },
        { "RLOADHT2", 25000, "" },
        { "RLOADA", 100000, "" },
        { "RLOADB", 100000, "" },
        { "C5", 1e-05, "" },
        { "R4", 22000, "" },
        { "RLOADC", 100000, "" },
        { "C6", 1e-05, "" },
        { "R5", 22000, "" },
        { "RLOADD", 100000, "" },
        { "<sourceHz>", 0, "{1/(TWOPI*RINPUT*(C1+C2))}" },
        { "<drainHz>", 0, "{1/(TWOPI*RLOADHT*(C1+C2))}" },
        { "<out2Hz>", 0, "{1/(TWOPI*R2*C3)}" },
        { "<out1Hz>", 0, "{1/(TWOPI*R1*C2)}" },
        { "<out3Hz>", 0, "{1/(TWOPI*R3*C4)}" },
        { "<out4Hz>", 0, "{1/(TWOPI*R4*C5)}" },
        { "fReferenceVolt", 490, "" },
        { "<out5Hz>", 0, "{1/(TWOPI*R5*C6)}" },
    };
    fillSupplyDefinition(definition, "powersupply_bkrg", rows, { "VHT", "VHT2", "A", "B", "C", "D" });
}

template <typename T>
void powersupply_bkrg<T>::describe(juce::String& keywords, juce::String& categories, juce::String& description,
                         juce::String& date)
{
    keywords = "powersupply diode";
    categories = "Powersupplies";
    description = "Powersupply of the Vantry Brackenrig II";
    date = "140618";
}

QV_POWERSUPPLY_MEMBER_BODY(powersupply_bkrg)

// Registration ------------------------------------------------------------------------------

#define QV_REGISTER_POWERSUPPLY(type)                                                                         \
    circuitRegistry::add(circuitregistryentry(#type, &type<float>::createFloat, &type<float>::createDouble,   \
                                              &type<float>::describe))

void registerPowerSupplyCircuits()
{
    QV_REGISTER_POWERSUPPLY(powersupply_orangead30tc);
    QV_REGISTER_POWERSUPPLY(powersupply_7410);
    QV_REGISTER_POWERSUPPLY(powersupply_ostrel_k20);
    QV_REGISTER_POWERSUPPLY(powersupply_s100);
    QV_REGISTER_POWERSUPPLY(powersupply_flathill_dual);
    QV_REGISTER_POWERSUPPLY(powersupply_moodsmith);
    QV_REGISTER_POWERSUPPLY(powersupply_tessel30);
    QV_REGISTER_POWERSUPPLY(powersupply_f);
    QV_REGISTER_POWERSUPPLY(powersupply_bkrg);
}
