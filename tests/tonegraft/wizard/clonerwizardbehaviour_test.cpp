// What a cloning run does to the engine, the program's device setup and its
// menu when it starts and ends, alone and through the wizard's frame.

#include "tests/tonegraft/wizard/clonerwizardfixture.h"

#include <algorithm>

namespace clonerwizardbehaviour_test
{
using Calls = std::vector<juce::String>;
const juce::String resetAlert = juce::String ("alert ") + clonerWizardDefaultBehaviour::resetMessage;

class ClonerWizardBehaviour : public qvtest::ClonerWizardFixture
{
protected:
    // A record full of a finished run's answers.
    static void fillRecord()
    {
        auto& r = record();
        r.deviceKind = clonerWizardData::softwareDevice;
        r.cloneType = clonerWizardData::stompClone;
        r.instrument = clonerWizardData::bass;
        r.matchValues = { 1.0f, 2.0f, 3.0f, 4.0f };
        r.refineValues = { 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f };
        r.outputLevelDb = -3.5f;
        r.cloneFilePath = "/clones/old.tg";
        r.skin = "Tweed";
    }
};

TEST_F (ClonerWizardBehaviour, StartIdlesTheEngineGreysTheDeviceMenuAndResetsTheRecord)
{
    fillRecord();
    setFlags (true, true, true);
    juce::Component editorStandIn;
    record().parent = &editorStandIn;

    clonerWizardDefaultBehaviour behaviour (&record());
    behaviour.onStart();

    EXPECT_EQ (cloning.take(), (Calls { "refreshMainMenu", "setMode(4)" }));
    EXPECT_FALSE (qv::clonerWizardFlags().runStarted);
    EXPECT_FALSE (qv::clonerWizardFlags().globalAudioMenu);
    const auto& r = record();
    EXPECT_EQ (r.deviceKind, clonerWizardData::hardwareDevice);
    EXPECT_EQ (r.cloneType, clonerWizardData::noCloneType);
    EXPECT_EQ (r.instrument, clonerWizardData::noInstrument);
    EXPECT_EQ (r.matchValues, (std::array<float, 4> { 50.0f, 50.0f, 50.0f, 50.0f }));
    EXPECT_EQ (r.refineValues, (std::array<float, 8> { 50.0f, 50.0f, 50.0f, 0.0f, 0.0f, 0.0f, 0.0f, 50.0f }));
    EXPECT_TRUE (r.cloneFilePath.isEmpty());
    EXPECT_TRUE (r.skin.isEmpty());
    // The Routing page sets the level; until then the last run's stays.
    EXPECT_EQ (r.outputLevelDb, -3.5f);
    EXPECT_EQ (r.cloning, &cloning);
    EXPECT_EQ (r.parent, &editorStandIn);
    record().parent = nullptr;
}

TEST_F (ClonerWizardBehaviour, FinishRestoresTheGlobalSetupOnlyWhenARoutingReplacedIt)
{
    struct Case
    {
        bool globalSetup;
        Calls calls;
    };
    const Case cases[] = {
        { true, { "setMode(4)", "destroyEngine()", "setPluginDUT()", "setMode(0)", "refreshMainMenu" } },
        { false,
          { "setMode(4)", "destroyEngine()", "setPluginDUT()", resetAlert, "loadDeviceSetup", "setMode(0)",
            "refreshMainMenu" } },
    };
    clonerWizardDefaultBehaviour behaviour (&record());
    for (const auto& c : cases)
    {
        setFlags (true, false, c.globalSetup);
        cloning.calls.clear();
        behaviour.onFinish();
        EXPECT_EQ (cloning.take(), c.calls) << c.globalSetup;
        EXPECT_FALSE (qv::clonerWizardFlags().runStarted);
        EXPECT_TRUE (qv::clonerWizardFlags().globalAudioMenu);
        EXPECT_TRUE (qv::clonerWizardFlags().globalSetup);
    }
}

// The simulator programs have no cloning interface: the run still resets
// the record and the flags.
TEST_F (ClonerWizardBehaviour, WithoutACloningInterfaceOnlyTheRecordAndFlagsChange)
{
    fillRecord();
    record().cloning = nullptr;
    clonerWizardDefaultBehaviour behaviour (&record());
    behaviour.onStart();
    EXPECT_EQ (record().cloneType, clonerWizardData::noCloneType);
    EXPECT_FALSE (qv::clonerWizardFlags().globalAudioMenu);
    qv::clonerWizardFlags().globalSetup = false;
    behaviour.onFinish();
    EXPECT_EQ (cloning.take(), (Calls { "refreshMainMenu", resetAlert, "loadDeviceSetup", "refreshMainMenu" }));
    EXPECT_TRUE (qv::clonerWizardFlags().globalAudioMenu);
}

// Ending a run that applied a routing, by running out of pages or by the
// editor hiding the wizard, shows the reset message once each time.
TEST_F (ClonerWizardBehaviour, EndingARoutedRunThroughTheFrameResetsTheInterfaceOnce)
{
    openWizard();
    EXPECT_FALSE (qv::clonerWizardFlags().globalAudioMenu);
    EXPECT_EQ (cloning.take(), (Calls { "refreshMainMenu", "setMode(4)", "setMode(4)" }));

    for (bool byHiding : { true, false })
    {
        qv::clonerWizardFlags().globalSetup = false; // as the Routing page leaves it
        if (byHiding)
            frame->setVisible (false);
        else
        {
            frame->setTargetIndex (frame->getNumPages());
            frame->showRequestedPage();
        }
        qvtest::pump (30);
        const auto calls = cloning.take();
        EXPECT_EQ (std::count (calls.begin(), calls.end(), resetAlert), 1) << byHiding;
        EXPECT_EQ (std::count (calls.begin(), calls.end(), "setMode(0)"), 1) << byHiding;
        EXPECT_TRUE (qv::clonerWizardFlags().globalAudioMenu);
        if (byHiding)
            startRun();
        else
            EXPECT_FALSE (frame->isVisible());
        cloning.calls.clear();
    }

    // A run that never applied a routing leaves the devices alone.
    startRun();
    cloning.calls.clear();
    frame->setVisible (false);
    EXPECT_EQ (cloning.take(), (Calls { "setMode(4)", "destroyEngine()", "setPluginDUT()", "setMode(0)", "refreshMainMenu" }));
}
} // namespace clonerwizardbehaviour_test
