#include "circuits/netlist/diodemodels.h"

const diodemodel DiodeModelTable::rows[DiodeModelTable::size] = {
    { "1N914 / 1N4148", "1N914",
      ".model 1N914 \tD(Is=2.52n Rs=.568 N=1.752 Cjo=4p M=.4 tt=20n Iave=200m Vpk=75 mfg=OnSemi type=silicon)" },
    { "Red LED", "REDLED1",
      ".model REDLED1 D(Is=1.0e-12 N=3.0 Rs=9.0 Eg=2.17 Tnom=27deg)" },
    { "1N4007", "1N4007",
      ".model 1N4007  D(Is=76.9p N=1.45 Rs=42.0m BV=1.00k IBV=5.00u CJO=26.5p M=0.333 TT=4.32u)" },
    { "Generic diode", "D", ".model D D" },
};

const diodemodel* findDiodeModelByName(const juce::String& name)
{
    for (const auto& row : DiodeModelTable::rows)
        if (name == row.modelName)
            return &row;

    // The diode gates name the 1N4148, the 1N914's twin, which shares its row.
    if (name == "1N4148")
        return &DiodeModelTable::rows[0];

    return nullptr;
}

const diodemodel* getDiodeModelByIndex(int index)
{
    if (index < 0 || index >= DiodeModelTable::size)
        return nullptr;
    return &DiodeModelTable::rows[index];
}
