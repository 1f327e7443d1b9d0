#include "gui/controls/widgets/aboutbox.h"

#include "gui/controls/base/systemopener.h"
#include "presets/hostservices.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <cmath>

namespace
{
bool isTonegraft()
{
    return qv::productName() == "Tonegraft";
}

// A missing archive falls back to the process's GUI archive; the about box
// then still opens, at scale 1 and without a picture when there is none.
jSimpleArchive* archiveOrGlobal (jSimpleArchive* archive)
{
    return archive != nullptr ? archive : guiArchive;
}
} // namespace

juce::String AboutModal::versionText()
{
    // Both programs are built from one source tree and carry its version.
    return QV_PRODUCT_VERSION;
}

juce::String AboutModal::versionLine()
{
    return "Version: " + versionText() + " [" + "64 bit" + "]";
}

juce::StringArray AboutModal::legalLines()
{
    const auto year = juce::String (juce::Time::getCurrentTime().getYear());
    const auto docs = qv::documentationFolder();
    // What an interactive program under the GPL shows its user: the
    // copyright, that there is no warranty, that it may be shared under the
    // licence, and where the licence is.
    return { juce::String (juce::CharPointer_UTF8 ("Copyright \xc2\xa9 ")) + year + " Brimwave. " + qv::productName()
                 + " is a trademark of Brimwave.",
             qv::productName() + " is free software: you may share and change it under the GNU General Public License,",
             "version 3. It comes with ABSOLUTELY NO WARRANTY.",
             "The licence and the notices of the software it is built on are in "
                 + (docs == juce::File() ? juce::String ("its documentation folder") : docs.getFullPathName()) + "." };
}

juce::String AboutModal::splashEntryName()
{
    return isTonegraft() ? "GUIx2 TG_splash.png" : "GUIx2 Q5_splash.png";
}

AboutModal::AboutModal (juce::Component* owner, jSimpleArchive* a)
    : jpseudomodaldialog (owner, nullptr, archiveOrGlobal (a), "About " + qv::productName(), {}, {}, {}, {}, {}, {}, 1),
      archive (archiveOrGlobal (a))
{
    if (archive != nullptr)
    {
        scale = archive->getScale();
        splash = archive->getImage (splashEntryName(), false, 1.0f);
    }
    if (! (scale > 0.0) || ! std::isfinite (scale))
        scale = 1.0;

    const int w = (int) (600.0 * scale);
    const int h = (int) (300.0 * scale);
    setSize (w, h);
    centreInParent (w, h);
}

AboutModal::~AboutModal()
{
    splash = {};
}

juce::Rectangle<int> AboutModal::getTextArea() const
{
    const int h = juce::jmin (getHeight(), (int) (getHeight() * 0.4));
    const int inset = (int) (getWidth() * 0.03);
    const juce::Rectangle<int> bottom (0, getHeight() - h, getWidth(), h);
    return { bottom.getX() + inset, bottom.getY() + inset, juce::jmax (0, bottom.getWidth() - 2 * inset),
             juce::jmax (0, bottom.getHeight() - 2 * inset) };
}

void AboutModal::paint (juce::Graphics& g)
{
    if (splash.isValid())
        g.drawImage (splash, getLocalBounds().toFloat(),
                     juce::RectanglePlacement (juce::RectanglePlacement::fillDestination
                                               | juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid));

    g.setColour (getLookAndFeel().findColour (juce::Label::textColourId));
    g.setFont (getFontHeight());

    juce::StringArray lines;
    lines.add (versionLine());
    lines.addArray (legalLines());
    g.drawFittedText (lines.joinIntoString ("\n"), getTextArea(), juce::Justification::centred, lines.size(), 0.8f);
}
