#include "circuits/tonestacks/powersupplymembers.h"

#include "circuits/framework/circuitregistry.h"
#include "circuits/netlist/netlistlibrary.h"

namespace
{
struct supplyrow
{
    const char* name;
    double value;
    const char* text;
};

void copyLibraryTexts(spicedefinition& definition, const juce::String& typeName)
{
    // The texts are embedded at build time; the library's own test keeps every
    // registered supply present.
    const qv::netlisttexts* texts = qv::netlistlibrary::get().find(typeName);
    if (texts == nullptr)
        return;
    definition.netlistText[spicedefinition::acNetlist] = texts->full;
    definition.netlistText[spicedefinition::opNetlist] = texts->capacitorFree;
    definition.netlistText[spicedefinition::dcNetlist] = texts->dc;
}

template <size_t count>
void pushRows(spicedefinition& definition, const supplyrow (&rows)[count])
{
    for (const auto& r : rows)
    {
        spicecomponent c;
        c.name = r.name;
        c.value = r.value;
        c.text = r.text;
        definition.components.push_back(c);
    }
}
} // namespace

// powersupply_7410 ------------------------------------------------------------------------

template <typename T>
void powersupply_7410<T>::loadNetlist()
{
    defineNetlist(this->modelA.definition, nullptr);
    this->finishDefinition();
}

template <typename T>
void powersupply_7410<T>::defineNetlist(spicedefinition& definition, II_circuit*)
{
    copyLibraryTexts(definition, "powersupply_7410");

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
    pushRows(definition, rows);

    definition.kind = 9;
    definition.outputPins.addArray({ "VHT", "VHT2", "A", "B", "C" });
    definition.inputPins.add("Drain");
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

template <typename T>
jcCircuit<float>* powersupply_7410<T>::createFloat(const juce::String& typeName, int suid,
                                                   juce::ValueTree properties, jSimpleArchive* archive,
                                                   jcModuleServices* module)
{
    return new powersupply_7410<float>(typeName, suid, std::move(properties), archive, module);
}

template <typename T>
jcCircuit<double>* powersupply_7410<T>::createDouble(const juce::String& typeName, int suid,
                                                     juce::ValueTree properties, jSimpleArchive* archive,
                                                     jcModuleServices* module)
{
    return new powersupply_7410<double>(typeName, suid, std::move(properties), archive, module);
}

template class powersupply_7410<float>;
template class powersupply_7410<double>;

// Registration ------------------------------------------------------------------------------

void registerPowerSupplyCircuits()
{
    circuitRegistry::add(circuitregistryentry("powersupply_7410", &powersupply_7410<float>::createFloat,
                                              &powersupply_7410<float>::createDouble,
                                              &powersupply_7410<float>::describe));
}
