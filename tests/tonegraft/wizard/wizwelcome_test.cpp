// The cloning wizard's Welcome and Type pages in their frame: the start
// button, the Type page's answers in the record, its Next and hint, and what
// it shows again after Back and after a new run.

#include "tests/tonegraft/wizard/clonerwizardfixture.h"

namespace wizwelcome_test
{
using Calls = std::vector<juce::String>;

class StartPages : public qvtest::ClonerWizardFixture
{
protected:
    void SetUp() override
    {
        ClonerWizardFixture::SetUp();
        openWizard();
        cloning.calls.clear();
        press (welcome().getStartButton());
        settleOn (typePage);
    }

    // Which buttons of the Type page are on: stack pre stomp | guitar bass |
    // hardware software, as "100|01|10".
    juce::String shown()
    {
        auto& t = type();
        auto bit = [] (juce::Button& b) { return b.getToggleState() ? "1" : "0"; };
        return juce::String() + bit (t.getTypeButton (0)) + bit (t.getTypeButton (1)) + bit (t.getTypeButton (2)) + "|"
               + bit (t.getInstrumentButton (0)) + bit (t.getInstrumentButton (1)) + "|" + bit (t.getHardwareButton())
               + bit (t.getSoftwareButton());
    }

    bool nextEnabled() { return type().getNextButton().isEnabled(); }
    bool hintShown() { return type().getHint().isVisible(); }
};

TEST_F (StartPages, GetStartedMarksTheRunAndShowsAnEmptyTypePage)
{
    EXPECT_TRUE (qv::clonerWizardFlags().runStarted);
    // The Type page idles the engine; turning Hardware on closes any plug-in.
    EXPECT_EQ (cloning.take(), (Calls { "setMode(4)", "setPluginDUT()" }));
    EXPECT_EQ (shown(), "000|00|10");
    EXPECT_FALSE (nextEnabled());
    EXPECT_TRUE (hintShown());
    EXPECT_EQ (type().getHint().getText(), tgWizSelectCloneType::hintText);

    // A disabled Next takes no click.
    press (type().getNextButton());
    qvtest::pump (50);
    EXPECT_EQ (frame->getCurrentIndex(), (int) typePage);
    EXPECT_FALSE (frame->isInTransition());

    press (type().getBackButton());
    settleOn (welcomePage);
    EXPECT_EQ (cloning.take(), (Calls { "setMode(4)" }));
}

TEST_F (StartPages, ATypeAndAnInstrumentAreEnoughForNext)
{
    struct Step
    {
        std::function<juce::Button&()> button;
        juce::String shown;
        int cloneType, instrument;
        bool complete;
    };
    auto& t = type();
    const Step steps[] = {
        { [&]() -> juce::Button& { return t.getTypeButton (1); }, "010|00|10", 1, -1, false },
        { [&]() -> juce::Button& { return t.getTypeButton (2); }, "001|00|10", 2, -1, false },
        { [&]() -> juce::Button& { return t.getInstrumentButton (1); }, "001|01|10", 2, 1, true },
        { [&]() -> juce::Button& { return t.getTypeButton (0); }, "100|01|10", 0, 1, true },
        { [&]() -> juce::Button& { return t.getInstrumentButton (0); }, "100|10|10", 0, 0, true },
        // A second click keeps a picture on: it is a choice, not a switch.
        { [&]() -> juce::Button& { return t.getInstrumentButton (0); }, "100|10|10", 0, 0, true },
        { [&]() -> juce::Button& { return t.getSoftwareButton(); }, "100|10|01", 0, 0, true },
    };
    for (const auto& s : steps)
    {
        press (s.button());
        EXPECT_EQ (shown(), s.shown);
        EXPECT_EQ (record().cloneType, s.cloneType) << s.shown;
        EXPECT_EQ (record().instrument, s.instrument) << s.shown;
        EXPECT_EQ (nextEnabled(), s.complete) << s.shown;
        EXPECT_EQ (hintShown(), ! s.complete) << s.shown;
    }
    EXPECT_EQ (record().deviceKind, clonerWizardData::softwareDevice);

    press (t.getNextButton());
    settleOn (routingPage);
}

TEST_F (StartPages, HardwareClosesThePluginChosenOnAnEarlierVisit)
{
    auto& t = type();
    cloning.calls.clear();
    press (t.getSoftwareButton());
    EXPECT_EQ (record().deviceKind, clonerWizardData::softwareDevice);
    EXPECT_TRUE (cloning.take().empty());

    press (t.getTypeButton (0));
    press (t.getInstrumentButton (0));
    press (t.getNextButton());
    settleOn (routingPage);
    cloning.setPluginDUT ("Amp Plug-in"); // chosen on the Routing page
    go (typePage);
    cloning.calls.clear();

    press (t.getHardwareButton());
    EXPECT_EQ (record().deviceKind, clonerWizardData::hardwareDevice);
    EXPECT_EQ (shown(), "100|10|10");
    EXPECT_EQ (cloning.take(), (Calls { "setPluginDUT()" }));
    EXPECT_TRUE (cloning.pluginName.isEmpty());
}

TEST_F (StartPages, BackShowsTheEarlierAnswersAndANewRunShowsNone)
{
    auto& t = type();
    press (t.getTypeButton (2));
    press (t.getInstrumentButton (1));
    press (t.getSoftwareButton());
    press (t.getNextButton());
    settleOn (routingPage);
    // Left: the pictures are off while the answers stay in the record.
    EXPECT_EQ (shown(), "000|00|01");
    cloning.setPluginDUT ("Pedal Plug-in");
    cloning.calls.clear();

    go (typePage);
    EXPECT_EQ (shown(), "001|01|01");
    EXPECT_TRUE (nextEnabled());
    EXPECT_FALSE (hintShown());
    // Showing the answers again leaves the chosen plug-in open.
    EXPECT_EQ (cloning.take(), (Calls { "setMode(4)" }));

    frame->setVisible (false);
    startRun();
    EXPECT_FALSE (qv::clonerWizardFlags().runStarted);
    press (welcome().getStartButton());
    settleOn (typePage);
    EXPECT_EQ (shown(), "000|00|10");
    EXPECT_FALSE (nextEnabled());
    EXPECT_TRUE (hintShown());
    EXPECT_EQ (record().deviceKind, clonerWizardData::hardwareDevice);
}

TEST_F (StartPages, Screenshots)
{
    frame->setVisible (false);
    frame.reset();
    window.reset();
    openWizard (2.0f);
    screenshot ("tonegraft_wizard_welcome_2x");
    press (welcome().getStartButton());
    settleOn (typePage);
    press (type().getTypeButton (0));
    press (type().getHardwareButton());
    qvtest::mouseMove (type().getInstrumentButton (1), { 65.0f, 65.0f });
    screenshot ("tonegraft_wizard_type_2x");
}
} // namespace wizwelcome_test
