/*
 * Connects lower-level code to whatever can show messages or put questions, through replaceable
 * handlers kept in function-local statics. A notification goes to the installed presenter or falls
 * back to showAlert. A question goes to the installed answerer first, then to a modal box if
 * canAskThePlayer allows it, and otherwise gets the second button's answer.
 */
#include "presets/hostservices.h"

#include "presets/sharedfolder.h"

#include "circuits/framework/showalert.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <mutex>

juce::Image createSoftwareImage (int width, int height, bool clear)
{
    // Zero and negative sides become 1 as well, so the image made here is never empty.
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
    // The product name is looked up for each alert and not once at installation.
    setAlertSink ([h = std::move (handler)] (const juce::String& text) { h (productName(), text); });
}

namespace
{
std::mutex& presenterLock()
{
    static std::mutex m;
    return m;
}

NotificationPresenter& installedPresenter()
{
    static NotificationPresenter p;
    return p;
}
} // namespace

void setNotificationPresenter (NotificationPresenter presenter)
{
    const std::lock_guard<std::mutex> guard (presenterLock());
    installedPresenter() = std::move (presenter);
}

void showNotificationOver (juce::Component* over, const juce::String& text, const juce::String& title,
                           jSimpleArchive* archive)
{
    // The presenter is copied under the lock and called outside it. It may then show another
    // notification or install a new presenter without locking the same mutex twice, which would
    // hang.
    NotificationPresenter presenter;
    {
        const std::lock_guard<std::mutex> guard (presenterLock());
        presenter = installedPresenter();
    }
    if (presenter && over != nullptr)
    {
        presenter (over, text, title, archive);
        return;
    }
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && mm->isThisTheMessageThread())
        showAlert (text);
}
} // namespace qv

namespace
{
qv::OkCancelAnswerer& answerer()
{
    static qv::OkCancelAnswerer a;
    return a;
}
} // namespace

namespace qv
{
void setOkCancelAnswerer (OkCancelAnswerer a)
{
    answerer() = std::move (a);
}

namespace
{
std::atomic<bool> noOneToAsk { false };
} // namespace

bool setNoOneToAsk (bool noOne)
{
    // Sets the flag and fetches the old value in one step, so a caller can put the old value back
    // when it is done.
    return noOneToAsk.exchange (noOne);
}

bool canAskThePlayer()
{
#if JUCE_MODAL_LOOPS_PERMITTED
    if (noOneToAsk.load())
        return false;
    // Asks for the message manager without creating one, as creating it here could make the wrong
    // thread the message thread.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || ! messages->isThisTheMessageThread())
        return false;
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
#else
    return false;
#endif
}

void tellUnaskedQuestion (const juce::String& question, const juce::String& answer)
{
    showAlert (shownOnOneLine (question) + ": no one could answer, so the answer was \"" + answer + "\"");
}
} // namespace qv

bool askOkCancel (const juce::String& message, const juce::String& firstButtonText,
                  const juce::String& secondButtonText, const juce::String& title)
{
    const juce::String shownTitle = title.isEmpty() ? juce::String ("Quorvane") : title;
    // Comes before the check for a player, so an installed answerer also works without a display
    // or off the message thread.
    if (auto& a = answerer())
        return a (message, firstButtonText, secondButtonText, shownTitle);
    if (! qv::canAskThePlayer())
    {
        // The safe answer.
        qv::tellUnaskedQuestion (message, secondButtonText);
        return false;
    }
#if JUCE_MODAL_LOOPS_PERMITTED
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, shownTitle, message,
                                               firstButtonText, secondButtonText, nullptr, nullptr);
#else
    return false;
#endif
}
