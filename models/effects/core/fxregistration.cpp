#include "models/effects/core/fxregistration.h"

namespace
{
juce::StringArray& modelTypes()
{
    static juce::StringArray list;
    return list;
}

// The lines of a category text, split at LF and CR LF, as the registry's
// record constructor splits a descriptor's text.
juce::StringArray categoryLines (const juce::String& text)
{
    juce::StringArray lines;
    int start = 0;
    const int length = text.length();
    while (start < length)
    {
        int end = text.indexOfChar (start, '\n');
        const int next = end < 0 ? length : end + 1;
        if (end < 0)
            end = length;
        auto line = text.substring (start, end);
        if (line.endsWithChar ('\r'))
            line = line.dropLastCharacters (1);
        lines.add (line);
        start = next;
    }
    return lines;
}
} // namespace

namespace qv::fx
{
void registerModel (const juce::String& typeName, circuitCreator<float> floatCreator,
                    circuitCreator<double> doubleCreator, circuitDescriptor descriptor)
{
    circuitRegistry::add (circuitregistryentry (typeName, floatCreator, doubleCreator, descriptor));
    modelTypes().add (typeName);
}

void registerModel (const juce::String& typeName, const juce::String& keywords, const juce::String& category,
                    const juce::String& description, const juce::String& date,
                    circuitCreator<float> floatCreator, circuitCreator<double> doubleCreator)
{
    circuitregistryentry record (typeName, floatCreator, doubleCreator, nullptr);
    record.searchText = typeName + " " + keywords;
    record.description = description;
    record.date = date;
    record.categories = categoryLines (category);
    if (record.categories.isEmpty())
        record.categories.add ("Test");
    circuitRegistry::add (record);
    modelTypes().add (typeName);
}

const juce::StringArray& registeredModelTypes()
{
    return modelTypes();
}
} // namespace qv::fx
