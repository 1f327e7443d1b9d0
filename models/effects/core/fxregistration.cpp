/*
 * Appends each effect model to the circuit registry and then its type name to a second list, which
 * registeredModelTypes() hands out by reference.
 */
#include "models/effects/core/fxregistration.h"

namespace
{
juce::StringArray& modelTypes()
{
    // Built on the first call, so a registration made during static initialisation finds it ready,
    // whatever order the source files initialise in.
    static juce::StringArray list;
    return list;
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
    circuitRegistry::add (
        circuitregistryentry (typeName, keywords, category, description, date, floatCreator, doubleCreator));
    modelTypes().add (typeName);
}

const juce::StringArray& registeredModelTypes()
{
    return modelTypes();
}
} // namespace qv::fx
