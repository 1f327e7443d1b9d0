#include "tonegraft/wizard/wizardpage.h"

#include "presets/sharedfolder.h"

genWizardPage::genWizardPage (float scale) : guiScale (scale)
{
    // Every child of a page inherits the application look unless it installs
    // one of its own.
    setLookAndFeel (&lookAndFeel);
    setSize (pageWidth, pageHeight);
}

genWizardPage::~genWizardPage()
{
    setLookAndFeel (nullptr);
}

void genWizardPage::setPageImage (const juce::String& entryName)
{
    imageScale = guiScale;
    // Read at the GUI scale so that the page's scale transform draws it one
    // archive pixel per screen pixel.
    pageImage = guiArchive != nullptr ? guiArchive->getImage (entryName, false, imageScale) : juce::Image();
}

void genWizardPage::paintPageImage (juce::Graphics& g)
{
    if (! pageImage.isValid() || imageScale <= 0.0f)
        return;
    const float w = (float) pageImage.getWidth() / imageScale;
    const float h = (float) pageImage.getHeight() / imageScale;
    const float x = (float) (getWidth() / 2) - w * 0.5f;
    g.drawImage (pageImage, { x, 20.0f, w, h }, juce::RectanglePlacement::stretchToFit);
}
