/*
 * Builds switch rows from blank-separated element lists, answers case-blind lookups by scanning a
 * definition's tables in order, and cuts its three netlist texts into line lists. The line lists
 * are copies, so they must be split again after a text changes.
 */
#include "circuits/netlist/spicedefinition.h"

namespace
{
juce::StringArray words(const juce::String& s)
{
    juce::StringArray w;
    w.addTokens(s, " ", "");
    w.removeEmptyStrings();
    return w;
}
} // namespace

spiceswitch spiceswitch::make(const juce::String& name, const juce::String& position0,
                              const juce::String& position1, const juce::String& position2,
                              const juce::String& position3)
{
    spiceswitch s;
    s.name = name;
    s.positions[0] = words(position0);
    s.positions[1] = words(position1);
    s.positions[2] = words(position2);
    s.positions[3] = words(position3);
    return s;
}

juce::String spicedefinition::findParameterPin(const juce::String& parameterName) const
{
    for (const auto& [parameter, pin] : parameterPins)
        if (parameter.equalsIgnoreCase(parameterName))
            return pin;
    return {};
}

const spicecomponent* spicedefinition::findComponent(const juce::String& name) const
{
    // The pointer refers into components, so adding or removing rows can invalidate it.
    for (const auto& c : components)
        if (c.name.equalsIgnoreCase(name))
            return &c;
    return nullptr;
}

void spicedefinition::splitNetlistTexts()
{
    for (int i = 0; i < 3; ++i)
    {
        auto& lines = netlistLines[i];
        lines.clear();
        lines.addTokens(netlistText[i], "\n", "");
        // Only one empty piece goes: "a\nb\n" splits into "a", "b" and "", and the last is
        // removed, while blank lines inside the text stay.
        if (lines.size() > 0 && lines[lines.size() - 1].isEmpty())
            lines.remove(lines.size() - 1);
        // A text saved with CR LF line ends must not carry CRs into deck lines.
        for (int k = 0; k < lines.size(); ++k)
            if (lines[k].endsWithChar('\r'))
                lines.set(k, lines[k].dropLastCharacters(1));
    }
}
