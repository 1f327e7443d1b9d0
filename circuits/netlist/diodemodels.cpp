#include "circuits/netlist/diodemodels.h"

const diodemodel DiodeModelTable::rows[DiodeModelTable::size] = {
    // Small-signal switching diode: 100 V reverse rating at 100 uA.
    { "1N914 / 1N4148", "1N914",
      ".model 1N914 \tD(Is=2.52n Rs=.568 N=1.752 Cjo=4p M=.4 tt=20n Iave=200m Vpk=75 mfg=OnSemi type=silicon)",
      ".model 1N914 D(Is=2.52n Rs=.568 N=1.752 Cjo=4p Vj=0.75 M=.4 tt=20n BV=100 IBV=100u)" },
    // 3 mm red LED: about 40 pF at zero bias, 5 V reverse rating.
    { "Red LED", "REDLED1",
      ".model REDLED1 D(Is=1.0e-12 N=3.0 Rs=9.0 Eg=2.17 Tnom=27deg)",
      ".model REDLED1 D(Is=1.0e-12 N=3.0 Rs=9.0 Eg=2.17 Tnom=27 Cjo=40p Vj=1.8 M=0.4 BV=5 IBV=10u)" },
    // 1 A rectifier.
    { "1N4007", "1N4007",
      ".model 1N4007  D(Is=76.9p N=1.45 Rs=42.0m BV=1.00k IBV=5.00u CJO=26.5p M=0.333 TT=4.32u)",
      ".model 1N4007 D(Is=76.9p N=1.45 Rs=42.0m Cjo=26.5p Vj=0.7 M=0.333 TT=4.32u BV=1.00k IBV=5.00u)" },
    { "Generic diode", "D", ".model D D", ".model D D" },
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
