#include "presets/hostservices.h"

#include "presets/sharedfolder.h"

#include "circuits/framework/showalert.h"

juce::Image createSoftwareImage (int width, int height, bool clear)
{
    return juce::Image (juce::Image::ARGB, width < 2 ? 1 : width, height < 2 ? 1 : height, clear,
                        juce::SoftwareImageType());
}

namespace qv
{
juce::String productName()
{
    return productPrefix == "TG" ? "Tonegraft" : "Quorvane";
}

void setAlertHandler (AlertHandler handler)
{
    if (! handler)
    {
        setAlertSink ({});
        return;
    }
    setAlertSink ([h = std::move (handler)] (const juce::String& text) { h (productName(), text); });
}
}
