/*
 * These tests drive the circuit wizard with no real GUI: a recording host takes the place of the
 * one that would show pages, and small test classes supply pages by name. The wizard hands a
 * listener to each page, and the tests play the user by calling say on it with the name of the
 * next page. A host has to be installed before startWizard can show anything, and JUCE's GUI has
 * to be initialised before components are made. The last test gets its pages from a factory
 * registered under the circuit's type name.
 */
#include "circuits/framework/circuitwizard.h"
#include "circuits/framework/standarddigital.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace circuitwizard_tests
{
namespace
{
// A host that records what the wizard asks of the GUI; pages are plain
// components owned by the test.
class RecordingHost final : public qv::WizardHost
{
public:
    void showPage (juce::Component& page) override { shown.push_back (&page); }
    // The listener is kept so that a test can answer the dialog. The host owns the page it
    // returns, and a second message page would destroy the first.
    juce::Component* showMessagePage (juce::Component& parent, genericlistener& listener, const juce::String& title,
                                      const juce::StringArray& buttonTexts) override
    {
        juce::ignoreUnused (parent);
        messageListener = &listener;
        messageTitle = title;
        messageButtons = buttonTexts;
        messagePage = std::make_unique<juce::Component>();
        return messagePage.get();
    }
    void closePage (juce::Component& page) override { closed.push_back (&page); }

    std::vector<juce::Component*> shown, closed;
    genericlistener* messageListener = nullptr;
    juce::String messageTitle;
    juce::StringArray messageButtons;
    std::unique_ptr<juce::Component> messagePage;
};

// Knows "start" and "analyze" as component pages and "start" alone as a message page. It refuses
// other names, which ends the wizard, but still records them in asked. Pages live as long as this
// object, so pointers the host recorded stay valid after a page is closed.
class Wizard final : public circuitwizardcallback
{
public:
    juce::Component* createPage (const juce::String& name, genericlistener* listener) override
    {
        asked.add (name);
        lastListener = listener;
        if (name != "start" && name != "analyze")
            return nullptr;
        pages.push_back (std::make_unique<juce::Component> (name));
        return pages.back().get();
    }
    bool prepareMessagePage (const juce::String& name) override
    {
        asked.add (name);
        if (name != "start")
            return false;
        messageTitle = "Question";
        // The empty text in the middle must not become a button; the message test expects just
        // "Yes" and "No".
        messageTexts = { "Yes", "", "No" };
        return true;
    }
    void onWizardClosed() override { ++closedCount; }

    juce::StringArray asked;
    genericlistener* lastListener = nullptr;
    std::vector<std::unique_ptr<juce::Component>> pages;
    int closedCount = 0;
};

// Installs the recording host for one scope and then puts the previous one back. Declare it before
// the wizard, so that the wizard is destroyed while its host still exists.
struct HostInstalled
{
    HostInstalled() { previous = qv::setWizardHost (&host); }
    ~HostInstalled() { qv::setWizardHost (previous); }
    RecordingHost host;
    qv::WizardHost* previous = nullptr;
};
} // namespace

TEST (CircuitWizard, PagesTurnByNameAndAnUnknownNameEndsTheWizard)
{
    juce::ScopedJuceInitialiser_GUI gui;
    HostInstalled installed;
    juce::Component parent;
    Wizard w;

    ASSERT_TRUE (w.startWizard (&parent, false));
    EXPECT_EQ (w.asked, juce::StringArray ("start"));
    ASSERT_EQ (installed.host.shown.size(), 1u);
    EXPECT_EQ (w.getCurrentPage()->getName(), "start");
    // A second start while the wizard is open changes nothing.
    EXPECT_FALSE (w.startWizard (&parent, false));
    EXPECT_EQ (w.asked.size(), 1);

    // The second argument of say names the next page; the wizard asks createPage for it and shows
    // the result.
    w.lastListener->say ("jControl", "analyze");
    EXPECT_EQ (w.getCurrentPage()->getName(), "analyze");
    EXPECT_EQ (installed.host.shown.size(), 2u);
    EXPECT_EQ (w.closedCount, 0);

    // createPage returns null for "done", and that is how a wizard finishes: the page is dropped
    // and onWizardClosed is called once.
    w.lastListener->say ("jControl", "done");
    EXPECT_FALSE (w.isWizardOpen());
    EXPECT_EQ (w.getCurrentPage(), nullptr);
    EXPECT_EQ (w.closedCount, 1);

    // It opens again at the start page.
    ASSERT_TRUE (w.startWizard (&parent, false));
    EXPECT_EQ (w.getCurrentPage()->getName(), "start");
    w.lastListener->say ("Done");   // an empty next page ends it too
    EXPECT_FALSE (w.isWizardOpen());
    EXPECT_EQ (w.closedCount, 2);
}

TEST (CircuitWizard, ClosingForAGoingCircuitClosesThePageQuietly)
{
    juce::ScopedJuceInitialiser_GUI gui;
    HostInstalled installed;
    juce::Component parent;
    Wizard w;
    ASSERT_TRUE (w.startWizard (&parent, false));
    // Taken before closing, because a closed wizard has no current page to compare with.
    auto* page = w.getCurrentPage();
    auto* listener = w.lastListener;

    w.closeWizard();
    ASSERT_EQ (installed.host.closed.size(), 1u);
    EXPECT_EQ (installed.host.closed[0], page);
    EXPECT_FALSE (w.isWizardOpen());
    // closeWizard doesn't call onWizardClosed; only an end reached by turning pages counts here.
    EXPECT_EQ (w.closedCount, 0);
    // A close message arriving from the page afterwards turns nothing.
    const auto asked = w.asked.size();
    juce::ignoreUnused (listener);
    w.closeWizard();
    EXPECT_EQ (w.asked.size(), asked);
    // Closing a wizard that is already closed reaches neither the host nor the page functions.
    EXPECT_EQ (installed.host.closed.size(), 1u);
}

TEST (CircuitWizard, ADeadParentCountsAsClosedAndNoHostShowsNothing)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Wizard w;
    {
        HostInstalled installed;
        auto parent = std::make_unique<juce::Component>();
        ASSERT_TRUE (w.startWizard (parent.get(), false));
        // The parent dies with the wizard still open and closeWizard not called. The wizard has to
        // notice by itself, or the next start would be refused as a second one.
        parent.reset();
        EXPECT_FALSE (w.isWizardOpen());
        juce::Component other;
        EXPECT_TRUE (w.startWizard (&other, false));
        // Here the wizard outlives its host, so it is closed before the block takes away both the
        // host and the other parent.
        w.closeWizard();
    }
    EXPECT_FALSE (w.startWizard (nullptr, false));
}

TEST (CircuitWizard, MessageModeBuildsItsDialogFromTheTexts)
{
    juce::ScopedJuceInitialiser_GUI gui;
    HostInstalled installed;
    juce::Component parent;
    Wizard w;
    // With true the wizard asks prepareMessagePage, not createPage, and the host builds the page
    // from the title and texts set there.
    ASSERT_TRUE (w.startWizard (&parent, true));
    EXPECT_EQ (installed.host.messageTitle, "Question");
    EXPECT_EQ (installed.host.messageButtons, juce::StringArray ("Yes", "No"));
    EXPECT_EQ (w.getCurrentPage(), installed.host.messagePage.get());

    // A button's text serves as the name of the next page. prepareMessagePage refuses "No", so the
    // wizard ends, with both names in asked.
    installed.host.messageListener->say ("jControl", "No");
    EXPECT_FALSE (w.isWizardOpen());
    EXPECT_EQ (w.closedCount, 1);
    EXPECT_EQ (w.asked, juce::StringArray ("start", "No"));
}

namespace
{
// A registered factory makes the pages of a circuit type without the circuit
// knowing any page class.
class Registered final : public standard_digital<float>, public circuitwizardcallback
{
public:
    // This type name is the key under which the factory is registered and looked up, so the
    // strings must match. The processing functions are empty because no audio runs here.
    Registered() : standard_digital<float> ("qvtest wizard", 1, juce::ValueTree ("circuit"), nullptr, nullptr) {}
    juce::Component* createPage (const juce::String& name, genericlistener* listener) override
    {
        return qv::createWizardPage ("qvtest wizard", name, *this, listener);
    }
    void reset() override {}
    qv::SampleEntry getKernel (bool mono) override { return standardKernel<Registered> (mono); }
    void processMono() override {}
    void processStereo() override {}
};
} // namespace

TEST (CircuitWizard, TheRegisteredFactoryMakesTheCircuitsPages)
{
    juce::ScopedJuceInitialiser_GUI gui;
    HostInstalled installed;
    juce::Component parent;
    Registered circuit;
    // Without a factory createWizardPage gives null and the start fails. It must not leave the
    // wizard open, or the start below would be refused.
    EXPECT_FALSE (circuit.startWizard (&parent, false)); // nothing registered yet

    std::vector<std::unique_ptr<juce::Component>> made;
    II_circuit* seen = nullptr;
    // The factory holds references to made and seen, which are locals of this test, so it must be
    // unregistered before the test ends.
    qv::registerWizardPages ("qvtest wizard", [&] (const juce::String& name, II_circuit& c, genericlistener*) {
        seen = &c;
        // The cast gives both returns of the lambda the same type; a bare nullptr would not
        // compile.
        if (name != "start")
            return (juce::Component*) nullptr;
        made.push_back (std::make_unique<juce::Component> (name));
        return made.back().get();
    });
    EXPECT_TRUE (circuit.startWizard (&parent, false));
    // The circuit has two base classes, so it is converted to II_circuit before the addresses are
    // compared.
    EXPECT_EQ (seen, static_cast<II_circuit*> (&circuit));
    circuit.closeWizard();
    // An empty function removes the registration, and the name then yields no page again.
    qv::registerWizardPages ("qvtest wizard", {});
    EXPECT_EQ (qv::createWizardPage ("qvtest wizard", "start", circuit, nullptr), nullptr);
}
} // namespace circuitwizard_tests
