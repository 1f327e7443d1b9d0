/*
 * Shows the user a text in a one-button dialog sized to fit it, choosing the route by calling
 * thread. On the message thread the dialog is built directly, or an alert is used when there is no
 * component to sit over. Other threads only queue the text, since components may be created only
 * on the message thread. Lower layers reach the same function through the presenter registered at
 * the end.
 */
#include "gui/controls/base/notificationdialog.h"

#include "presets/hostservices.h"

#include <cmath>

mindlessMessageDialog::mindlessMessageDialog (juce::Component* parent, jSimpleArchive* a,
                                              const juce::String& text, const juce::String& title)
    : jpseudomodaldialog (parent, nullptr, a, title, "OK", {}, {}, {}, {}, {}, 1), message (text)
{
    const float s = getScale();
    fontHeight = 15.0f * s;

    // The body grows by one font height per wrapped line of its 300-pixel
    // (scaled) text width; texts with line breaks add their extra lines.
    const juce::Font font (fontHeight);
    const float wrapWidth = s * 300.0f;
    const int extraLines = juce::jmax (0, juce::StringArray::fromLines (message).size() - 1);
    const float textWidth = font.getStringWidthFloat (message);
    const int width = (int) wrapWidth + 40;
    // At scale 1, an unbroken text 600 pixels wide gives 15 * (600 / 300 + 2) = 60, plus 40 for
    // the 20-pixel margins that paint() leaves on both sides, so 100.
    const int height = (int) ((float) (int) (fontHeight * (textWidth / wrapWidth + 2.0f + (float) extraLines)) * s) + 40;
    centreInParent (width, height);
}

mindlessMessageDialog::~mindlessMessageDialog() = default;

void mindlessMessageDialog::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.setFont (fontHeight);
    g.drawFittedText (message, getLocalBounds().reduced (20), juce::Justification::centred, 1000, 1.0f);
}

void mindlessMessageDialog::mouseDown (const juce::MouseEvent&)
{
    closeWithDone();
}

mindlessMessageDialog* showNotificationDialog (juce::Component* component, const juce::String& text,
                                               const juce::String& title, jSimpleArchive* archive)
{
    // A worker thread must not create the message manager by asking for it; null counts as being
    // off the message thread.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    const bool onMessageThread = mm != nullptr && mm->isThisTheMessageThread();

    if (onMessageThread)
    {
        if (component != nullptr)
            return new mindlessMessageDialog (component, archive, text,
                                              title.isEmpty() ? juce::String (qv::notificationTitle) : title);
        showAlert (text);
        return nullptr;
    }

    // Only the text is queued; title and archive are dropped on this path.
    if (component != nullptr)
        qv::queueNotificationFor (component, text);
    return nullptr;
}

void qv::installNotificationDialogs()
{
    setNotificationPresenter ([] (juce::Component* over, const juce::String& text, const juce::String& title,
                                  jSimpleArchive* archive) { showNotificationDialog (over, text, title, archive); });
}
