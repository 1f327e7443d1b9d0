#include "schematic/valuetexts.h"

#include <cmath>

namespace schematic
{
namespace
{
juce::String withPrefix (double value, const char* unit,
                         std::initializer_list<std::pair<double, const char*>> prefixes,
                         double lastScale, const char* lastPrefix)
{
    // The code's value is always finite (the decade is one byte), but a text
    // for a NaN must not read like a number.
    if (! std::isfinite (value))
        return "? " + juce::String (unit);

    for (const auto& [threshold, prefix] : prefixes)
        if (value >= threshold)
            return juce::String (value / threshold, 2) + " " + prefix + unit;

    return juce::String (value * lastScale, 2) + " " + lastPrefix + unit;
}
} // namespace

juce::String formatOhms (double ohms)
{
    return withPrefix (ohms, "Ohm", { { 1.0e6, "M" }, { 1.0e3, "k" } }, 1.0, "");
}

juce::String formatFarads (double farads)
{
    return withPrefix (farads, "Farad", { { 1.0e-6, "u" }, { 1.0e-9, "n" } }, 1.0e12, "p");
}

juce::String formatResistance (const componentcode& code)
{
    return formatOhms (code.getResistance());
}

juce::String formatCapacitance (const componentcode& code)
{
    return formatFarads (code.getCapacitance());
}

componentcode capacitorCodeFromVar (const juce::var& value, componentcode base)
{
    if (value.isInt())
    {
        const componentcode c = componentcode::fromBits ((std::int64_t) (std::uint32_t) (int) value);
        return c;
    }

    if (value.isDouble())
        return capacitorCodeFromValue ((double) value, false, base);

    base.index = 0;
    base.decade = 3;
    base.deviation = 0;
    base.taper = 0;
    return base;
}

componentcode capacitorCodeFromValue (double farads, bool random, componentcode base)
{
    componentcode c = componentcode::fromCapacitance (farads, base);
    c.taper = 0;
    if (random)
        c.deviation = (std::int8_t) randomDeviation();
    return c;
}

int randomDeviation()
{
    return juce::Random::getSystemRandom().nextInt (200) - 100;
}

const diodemodel* findDiodeModelByName (const juce::String& name)
{
    for (const auto& row : DiodeModelTable::rows)
        if (name.equalsIgnoreCase (row.modelName))
            return &row;

    if (name.equalsIgnoreCase ("1N4148"))
        return &DiodeModelTable::rows[0];

    return nullptr;
}

const diodemodel* diodeModelByIndex (int index)
{
    return getDiodeModelByIndex (index);
}
} // namespace schematic
