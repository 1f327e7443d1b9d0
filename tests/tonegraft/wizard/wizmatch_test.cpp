// The cloning wizard's Match page in its frame: the sliders shown for the
// clone type, their values from and into the record, and what the Clone
// page finds there when Start Clone moves on.

#include "tests/tonegraft/wizard/clonerwizardfixture.h"

namespace wizmatch_test
{
using Calls = std::vector<juce::String>;
using Match = std::array<float, 4>;

class MatchPage : public qvtest::ClonerWizardFixture
{
protected:
    void SetUp() override
    {
        ClonerWizardFixture::SetUp();
        openWizard();
    }

    // The Type page's answers, then on to the Match page.
    void enterAs (int cloneType)
    {
        record().cloneType = cloneType;
        record().instrument = clonerWizardData::guitar;
        go (matchPage);
    }

    // Which sliders show: bass middle treble presence tone.
    juce::String visible()
    {
        juce::String s;
        for (auto* slider : { &match().getBassSlider(), &match().getMiddleSlider(), &match().getTrebleSlider(),
                              &match().getPresenceSlider(), &match().getToneSlider() })
            s << (slider->isVisible() ? "1" : "0");
        return s;
    }
};

TEST_F (MatchPage, AnAmpShowsFourSlidersAtTheResetValuesAndStartCloneHandsThemOn)
{
    cloning.calls.clear();
    enterAs (clonerWizardData::stackClone);
    EXPECT_EQ (cloning.take(), (Calls { "setMode(4)", "showPluginDUTEditor(true)" }));
    EXPECT_EQ (visible(), "11110");
    for (auto* s : { &match().getBassSlider(), &match().getMiddleSlider(), &match().getTrebleSlider(),
                     &match().getPresenceSlider(), &match().getToneSlider() })
    {
        EXPECT_EQ (s->getValue(), 50.0);
        EXPECT_EQ (s->getMinimum(), 0.0);
        EXPECT_EQ (s->getMaximum(), 100.0);
        EXPECT_EQ (s->getInterval(), 0.01);
        EXPECT_EQ (s->getCommandId(), -1);
    }

    match().getBassSlider().setValue (12.5);
    match().getMiddleSlider().setValue (33.0);
    match().getTrebleSlider().setValue (71.25);
    match().getPresenceSlider().setValue (100.0);
    match().getToneSlider().setValue (5.0); // hidden: not an amp's control
    press (match().getStartButton());
    settleOn (clonePage);
    // Stored before the Clone page was shown, which reads them at once.
    EXPECT_EQ (clone().matchAtEnter, (Match { 12.5f, 33.0f, 71.25f, 100.0f }));
    EXPECT_EQ (record().matchValues, (Match { 12.5f, 33.0f, 71.25f, 100.0f }));
}

TEST_F (MatchPage, APedalsToneTakesTheTreblePlaceAndBackStoresToo)
{
    record().matchValues = { 20.0f, 30.0f, 40.0f, 60.0f };
    enterAs (clonerWizardData::stompClone);
    EXPECT_EQ (visible(), "00001");
    EXPECT_EQ (match().getToneSlider().getValue(), 40.0);

    match().getToneSlider().setValue (87.5);
    press (match().getBackButton());
    settleOn (routingPage);
    EXPECT_EQ (record().matchValues, (Match { 20.0f, 30.0f, 87.5f, 60.0f }));

    // The player goes back and makes it an amp: the pedal's tone is its
    // treble now.
    record().cloneType = clonerWizardData::stackClone;
    go (matchPage);
    EXPECT_EQ (visible(), "11110");
    EXPECT_EQ (match().getTrebleSlider().getValue(), 87.5);

    // Hiding the wizard while the page is on show keeps the values too.
    match().getMiddleSlider().setValue (1.0);
    frame->setVisible (false);
    EXPECT_EQ (record().matchValues[1], 1.0f);
}

TEST_F (MatchPage, Screenshot)
{
    frame->setVisible (false);
    frame.reset();
    window.reset();
    openWizard (2.0f);
    record().matchValues = { 35.0f, 62.5f, 48.0f, 70.0f };
    enterAs (clonerWizardData::stackClone);
    screenshot ("tonegraft_wizard_match_2x");
}
} // namespace wizmatch_test
