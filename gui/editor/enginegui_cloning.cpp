// The cloning program's views over the editor: the library page, the two
// wizards and the cloud page, switched by the title bar's view buttons.
#include "gui/editor/cloningviews.h"
#include "gui/editor/enginegui.h"

#include "engine/engine.h"
#include "gui/editor/titlebar.h"
#include "presets/hostservices.h"
#include "presets/simplearchive.h"

#include <cmath>

namespace qv
{
namespace
{
// The static is built on first use, so registering makers works whatever order the program's
// globals are initialised in. The one set is shared by every editor in the process.
CloningViewMakers& viewMakers()
{
    static CloningViewMakers makers;
    return makers;
}
} // namespace

void setCloningViewMakers (CloningViewMakers makers)
{
    // The whole set is replaced, not merged. An editor that has already run makeCloningWizards
    // keeps the views it has, while showCloneManager reads the makers again at each call.
    viewMakers() = std::move (makers);
}

const CloningViewMakers& getCloningViewMakers()
{
    return viewMakers();
}
} // namespace qv

namespace
{
// The wizard's start command (genWizard::startCommand).
constexpr int wizardStartCommand = 2023;

bool isViewMessage (const juce::String& message)
{
    return message == "tg_player" || message == "tg_cloner" || message == "tg_super_clone_assembler"
           || message == "tg_cloud" || message == "tg_presetmanager";
}

// Only a real truth value starts a view, as the title bar's buttons send.
bool isTrue (const juce::var& v)
{
    // An int 1 fails isBool and counts as false: "tg_cloner" with 1 hides the other views but
    // brings up no wizard.
    return v.isBool() && (bool) v;
}
} // namespace

std::vector<juce::Component*> jEngineGUI::getCloningViews() const
{
    // The list holds safe pointers, so a view deleted elsewhere reads as null and is skipped here;
    // its entry stays in the list.
    std::vector<juce::Component*> views;
    for (const auto& v : cloningViews)
        if (auto* c = v.getComponent())
            views.push_back (c);
    return views;
}

juce::Component* jEngineGUI::adoptCloningView (juce::Component* view)
{
    // A maker may return null, which leaves the matching member empty, and the callers test for
    // that before they show anything.
    if (view == nullptr)
        return nullptr;
    // A maker may already have put the view into a parent; it is added here just when it has none.
    if (view->getParentComponent() == nullptr)
        addChildComponent (view);
    view->setVisible (false);
    cloningViews.emplace_back (view);
    return view;
}

void jEngineGUI::makeCloningWizards()
{
    if (cloningWizardsMade)
        return;
    // Set before the makers run, so a maker that returns null is not tried again and a nested call
    // does nothing.
    cloningWizardsMade = true;
    const auto& makers = qv::getCloningViewMakers();
    // At scale 1.5 the top is 54, so an editor 600 high leaves 546 for the view. The jmax keeps
    // the height from going negative in a very low editor.
    const int top = (int) (36.0 * getArchive().getScale());
    const juce::Rectangle<int> area (0, top, width, juce::jmax (0, height - top));
    if (makers.clonerWizard)
        clonerWizard = adoptCloningView (makers.clonerWizard (*this, area));
    if (makers.superCloneWizard)
        superCloneWizard = adoptCloningView (makers.superCloneWizard (*this, area));
    if (makers.cloudPage)
        cloudPage = adoptCloningView (makers.cloudPage (*this, area));
}

void jEngineGUI::hideCloningViews()
{
    for (auto* view : getCloningViews())
        view->setVisible (false);
}

void jEngineGUI::showCloningView (juce::Component& view, bool start)
{
    view.setVisible (true);
    // The player's viewports are made again after every change of the chain,
    // over any view made before them; the sign-in overlay stays on top.
    view.toFront (false);
    if (account != nullptr && account->getParentComponent() == this)
        account->toFront (false);
    // Posted rather than called, so the wizard starts from the message loop after the current
    // message has been dealt with.
    if (start)
        view.postCommandMessage (wizardStartCommand);
}

void jEngineGUI::tellTitleBarView (const juce::String& view)
{
    if (titleBar != nullptr)
        titleBar->setCurrentView (view);
}

void jEngineGUI::showCloneManager (const juce::var& category)
{
    const auto& makers = qv::getCloningViewMakers();
    // Made on first demand and then kept. Should the page be deleted, the safe pointer reads null
    // and the next request makes a new one.
    if (cloneManagerPage == nullptr && makers.cloneManager)
    {
        const int top = titleBar != nullptr ? titleBar->getHeight() : 0;
        // The width is cut to whole pixels: a scale of 1.25 gives 937.5, hence 937.
        const juce::Rectangle<int> area (0, top, (int) std::trunc (getArchive().getScale() * 750.0),
                                         juce::jmax (0, height - top));
        if (auto* page = adoptCloningView (makers.cloneManager (*this, area)))
        {
            page->setBounds (area);
            cloneManagerPage = page;
        }
    }
    if (auto* page = cloneManagerPage.getComponent())
    {
        showCloningView (*page, false);
        // Applied at every showing, also to a page made earlier. "clones" selects 1; any other
        // value, a void one included, selects 0.
        if (makers.setCloneManagerCategory)
            makers.setCloneManagerCategory (*page, category.toString() == "clones" ? 1 : 0);
    }
}

bool jEngineGUI::mayLeaveCloner (const juce::String& message)
{
    const auto& makers = qv::getCloningViewMakers();
    // The question is asked only when the cloner is the current view, the message leads elsewhere
    // and a run has started. With no cloningRunStarted maker set, leaving is free.
    if (! clonerViewActive || message == "tg_cloner" || ! makers.cloningRunStarted || ! makers.cloningRunStarted())
        return true;
    // The question waits in a loop of its own: the editor may go meanwhile.
    juce::Component::SafePointer<jEngineGUI> self (this);
    const bool leave = askOkCancel (qv::leaveClonerQuestion, "Yes", "No");
    // With the editor gone no member may be touched. False makes cloningViewMessage return at
    // once, and its true result makes say return too.
    if (self == nullptr)
        return false;
    if (! leave && titleBar != nullptr)
        titleBar->reselectClonerButton();
    return leave;
}

// True means the message is used up and say must not look at it further. That includes a refused
// change of view and a "Done" that leads nowhere.
bool jEngineGUI::cloningViewMessage (const juce::String& message, const juce::var& value1)
{
    if (message == "Done")
    {
        // Goes back through say and arrives here again as "tg_cloud", so it passes the same
        // question about leaving the cloner.
        if (account != nullptr && cloudPage != nullptr)
            say ("tg_cloud", true);
        return true;
    }
    if (! isViewMessage (message))
        return false;
    if (! mayLeaveCloner (message))
        return true;

    if (message == "tg_cloner")
    {
        // A second click on CLONER leaves the run as it is.
        if (clonerViewActive)
            return true;
        hideCloningViews();
        if (auto* frame = clonerWizard.getComponent(); frame != nullptr && isTrue (value1))
            showCloningView (*frame, true);
        tellTitleBarView (message);
        clonerViewActive = true;
    }
    else if (message == "tg_super_clone_assembler")
    {
        hideCloningViews();
        if (auto* frame = superCloneWizard.getComponent(); frame != nullptr && isTrue (value1))
            showCloningView (*frame, true);
        tellTitleBarView (message);
        clonerViewActive = false;
    }
    else if (message == "tg_player")
    {
        // The player has no view of its own in this list: hiding the others uncovers it.
        hideCloningViews();
        tellTitleBarView (message);
        clonerViewActive = false;
    }
    else if (message == "tg_cloud")
    {
        // A cloud page already on show is left untouched, so a repeated click does not hide and
        // raise it again.
        if (cloudPage != nullptr && cloudPage->isVisible())
            return true;
        hideCloningViews();
        if (auto* page = cloudPage.getComponent(); page != nullptr && isTrue (value1))
            showCloningView (*page, false);
        clonerViewActive = false;
    }
    else // "tg_presetmanager"
    {
        hideCloningViews();
        showCloneManager (value1);
        tellTitleBarView (message);
        clonerViewActive = false;
    }
    return true;
}
