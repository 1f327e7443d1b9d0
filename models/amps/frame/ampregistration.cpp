/*
 * Adds each amplifier to the general circuit registry and notes its type name in a list of its
 * own, which keeps the order of the calls.
 */
#include "models/amps/frame/ampregistration.h"

namespace
{
juce::StringArray& ampTypes()
{
    // Created on first use, so registration does not depend on the initialisation order of statics
    // in other source files.
    static juce::StringArray list;
    return list;
}
} // namespace

namespace qv::amps
{
void registerAmpModel (const juce::String& typeName, const juce::String& keywords, const juce::String& category,
                       const juce::String& description, const juce::String& date, circuitCreator<float> floatCreator,
                       circuitCreator<double> doubleCreator)
{
    circuitRegistry::add (
        circuitregistryentry (typeName, keywords, category, description, date, floatCreator, doubleCreator));
    // Appends without looking for duplicates, so a name registered twice is listed twice.
    ampTypes().add (typeName);
}

const juce::StringArray& registeredAmpTypes()
{
    return ampTypes();
}
} // namespace qv::amps
