// libFuzzer target for SVG drawings as a panel draws them: the input is a
// drawing in a module's folder that also holds a picture, read through the
// bounded SVG reader (references, pictures beside it or in its data), and
// drawn small; and the same text as an icon given as text. Whatever the
// input, nothing recurses without end, nothing is read from outside the
// folder, and drawing takes bounded time and memory.

#include "circuits/framework/showalert.h"
#include "presets/boundedsvg.h"
#include "presets/hostservices.h"
#include "presets/simplearchive.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace
{
const juce::File& scratch()
{
    static const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                         .getChildFile ("qv-fuzz-svg-" + juce::String ((int) getpid()));
    return folder;
}

void drawSmall (const juce::Drawable& drawable)
{
    juce::Image image (juce::Image::ARGB, 48, 48, true);
    juce::Graphics g (image);
    drawable.drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static jSimpleArchiveDirectory* module = [] {
        qv::setAlertHandler ([] (const juce::String&, const juce::String&) {});
        qv::setAlertSink ([] (const juce::String&) {});
        const auto folder = scratch().getChildFile ("module");
        folder.getChildFile ("pics").createDirectory();
        juce::Image picture (juce::Image::ARGB, 6, 4, true);
        picture.clear ({ 0, 0, 3, 4 }, juce::Colours::red);
        juce::FileOutputStream out (folder.getChildFile ("pics/a.png"));
        juce::PNGImageFormat().writeImageToStream (picture, out);
        out.flush();
        return new jSimpleArchiveDirectory (folder.getFullPathName());
    }();

    const auto file = scratch().getChildFile ("module/panel.svg");
    file.replaceWithData (data, size);
    juce::String why;
    if (auto drawable = qv::readBoundedSvg (*module, "panel.svg", &why))
        drawSmall (*drawable);

    if (auto icon = qv::parseBoundedSvg (juce::String::createStringFromData (data, (int) size), nullptr, {}, &why))
        drawSmall (*icon);
    return 0;
}
