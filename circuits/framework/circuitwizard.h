#pragma once

#include "circuits/framework/genericlistener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class II_circuit;

// A circuit that leads the user through a chain of pages over the editor
// (the amp profiler's wizard). The circuits live below the GUI, so the pages
// themselves are made by the GUI: it registers a page factory under a wizard
// name and installs the host that shows and closes pages. Without a GUI (a
// render tool, a test without windows) no factory is registered, every page
// turn fails and a wizard ends as soon as it starts.
//
// Message thread only.

namespace qv
{
// What the wizard needs of the GUI's dialogs; the GUI installs one at start-up.
class WizardHost
{
public:
    virtual ~WizardHost() = default;

    // The component the pages open over when a circuit asks for them over
    // this one: the GUI answers the editor that holds it, so that a module
    // view rebuilt meanwhile (a new skin chosen on a page) does not take the
    // wizard with it.
    virtual juce::Component* pageParentFor (juce::Component& requested) { return &requested; }

    // Page mode: the page (a dialog the factory made over its parent) loses
    // its title and button bars and becomes visible.
    virtual void showPage (juce::Component& page) = 0;

    // Message mode: a small dialog over the parent with the title and a
    // button per non-empty text; a button closes the dialog with
    // ("jControl", its text) to the listener, except that the only button,
    // or one labelled "Close", closes it with "Done". Answers the dialog.
    virtual juce::Component* showMessagePage (juce::Component& parent, genericlistener& listener,
                                              const juce::String& title, const juce::StringArray& buttonTexts) = 0;

    // Closes a page without telling its listener anything; the page stops
    // using its circuit at once and is deleted on the message loop.
    virtual void closePage (juce::Component& page) = 0;
};

// Installs the host (null: none) and answers the previous one.
WizardHost* setWizardHost (WizardHost* host) noexcept;
WizardHost* getWizardHost() noexcept;

// Makes the page of that name for the circuit, with the listener every page
// closes to; null for a name the wizard does not know.
using WizardPageFactory = std::function<juce::Component* (const juce::String& pageName, II_circuit& circuit,
                                                          genericlistener* listener)>;

// Registers (or, with an empty factory, removes) the pages of a wizard.
void registerWizardPages (const juce::String& wizardName, WizardPageFactory factory);

// The page from the wizard's registered factory; null when nothing is
// registered under that name or the factory does not know the page.
juce::Component* createWizardPage (const juce::String& wizardName, const juce::String& pageName,
                                   II_circuit& circuit, genericlistener* listener);
} // namespace qv

// The circuit side of a wizard. A circuit derives from it, opens the wizard
// with startWizard and learns from onWizardClosed that it ended. Each page
// closes with ("jControl", name of the next page); a name for which no page
// can be made ends the wizard.
//
// The callback never owns its pages (they are dialogs, deleted when they
// close). A circuit that goes away while a page is open must not leave the
// page behind with a dangling pointer: the editor calls closeWizard before it
// deletes a module's circuits, and the destructor does it as well.
class circuitwizardcallback
{
public:
    // The listener of every page: value 1 of a page's close message, as
    // text, names the page to turn to.
    class genericlistenerAdaptor : public genericlistener
    {
    public:
        void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
                  const juce::var& value3 = {}) override;

        circuitwizardcallback* owner = nullptr;
        // The page shown last; empty once it has been deleted.
        juce::Component::SafePointer<juce::Component> currentPage;
    };

    circuitwizardcallback();
    virtual ~circuitwizardcallback();

    // Message mode: fills the message title and texts for the page of that
    // name; false ends the wizard. The default knows no page.
    virtual bool prepareMessagePage (const juce::String& pageName);

    // Page mode: a new page of that name over the wizard's parent, closing
    // to the listener; null ends the wizard. The default makes none.
    virtual juce::Component* createPage (const juce::String& pageName, genericlistener* listener);

    // The wizard has ended (a page closed towards a page that cannot be
    // made). Not called when closeWizard ends it.
    virtual void onWizardClosed();

    // Opens the wizard over the parent at its page "start". False when a
    // wizard is open already (nothing changes) or when no page could be
    // shown.
    bool startWizard (juce::Component* parentComponent, bool useMessageMode);

    // Shows the current page (page mode) or builds the message page from the
    // message title and texts (message mode).
    void showPage();

    // Whether a wizard is open: its parent still exists.
    bool isWizardOpen() const;

    // Ends an open wizard without turning to another page and without
    // onWizardClosed: the open page is closed without telling anyone and
    // stops using the circuit. Nothing when no wizard is open.
    void closeWizard();

    juce::Component* getCurrentPage() const { return adaptor.currentPage.getComponent(); }
    juce::Component* getWizardParent() const { return parent.getComponent(); }
    bool isMessageMode() const noexcept { return messageMode; }

protected:
    // The parent reference is live exactly while the wizard is open.
    juce::Component::SafePointer<juce::Component> parent;
    juce::StringArray messageTexts;
    juce::String messageTitle;
    juce::String secondMessageText;
    genericlistenerAdaptor adaptor;
    bool messageMode = false;

private:
    friend class genericlistenerAdaptor;
    void turnTo (const juce::String& pageName);

    JUCE_DECLARE_WEAK_REFERENCEABLE (circuitwizardcallback)
    JUCE_DECLARE_NON_COPYABLE (circuitwizardcallback)
};
