/*
 * Enters three pitch pedals, whammy, drop-tune and capo, in the circuit registry. Each
 * registerModel call pairs a model template and its identifier with a function that supplies the
 * catalogue texts, so a pedal's listing and its registration are kept side by side here.
 */
#include "models/effects/pitch/pitchpedalregistration.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/pitch/capo.h"
#include "models/effects/pitch/droptune.h"
#include "models/effects/pitch/whammy.h"

namespace
{
// The describe functions share one signature because registerModel receives them as pointers; each
// overwrites all four strings.
void describeWhammy (juce::String& keywords, juce::String& category, juce::String& description, juce::String& date)
{
    keywords = "Digital Whammy Pedal";
    category = "Misc";
    description = "Digital Whammy circuit";
    date = "220926";
}

void describeDropTune (juce::String& keywords, juce::String& category, juce::String& description, juce::String& date)
{
    keywords = "DropTune Pedal";
    category = "Misc";
    description = "DropTune Pedal circuit";
    date = "210729";
}

void describeCapo (juce::String& keywords, juce::String& category, juce::String& description, juce::String& date)
{
    keywords = "Capo Pedal";
    category = "Misc";
    description = "Capo Pedal circuit";
    date = "210730";
}
} // namespace

void registerPitchPedalCircuits()
{
    qv::fx::registerModel<whammyZEPH_circuit> ("whammyZEPH_circuit", &describeWhammy);
    qv::fx::registerModel<dropTuneZEPH_circuit> ("dropTuneZEPH_circuit", &describeDropTune);
    qv::fx::registerModel<capoZEPH_circuit> ("capoZEPH_circuit", &describeCapo);
}
