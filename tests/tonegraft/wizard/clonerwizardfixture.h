#pragma once

// The cloning wizard's first pages in a real frame and window, over the GUI
// resources the build packs, with a recording CloningInterface and a
// recording program shell. The Routing and Clone pages are stand-ins that
// note what they saw when they were shown.

#include "circuits/framework/showalert.h"
#include "presets/sharedfolder.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/tonegraft/wizard/fakecloning.h"
#include "tonegraft/wizard/clonerwizardbehaviour.h"
#include "tonegraft/wizard/wizardframe.h"
#include "tonegraft/wizard/wizmatch.h"
#include "tonegraft/wizard/wizwelcome.h"

#include <gtest/gtest.h>

namespace qvtest
{
class StandInPage : public genWizardPage
{
public:
    StandInPage (float scale, clonerWizardData& r) : genWizardPage (scale), record (r) {}
    void onEnter() override
    {
        ++entered;
        matchAtEnter = record.matchValues;
    }
    void onLeave (bool) override {}

    clonerWizardData& record;
    int entered = 0;
    std::array<float, 4> matchAtEnter {};
};

class ClonerWizardFixture : public ::testing::Test
{
protected:
    enum PageIndex { welcomePage, typePage, routingPage, matchPage, clonePage };

    void SetUp() override
    {
        ASSERT_TRUE (ensureGui());
        const auto gui = binaryDir().getChildFile ("shared/gui");
        ASSERT_TRUE (gui.getChildFile ("TG.sa").existsAsFile()) << "build the qv_shared_data target";
        shared.open (gui.getChildFile ("shared.sa").getFullPathName());
        product.open (gui.getChildFile ("TG.sa").getFullPathName());
        product.setFallback (&shared, false);
        savedArchive = guiArchive;
        guiArchive = &product;
        qv::clearWizardFonts();

        // The shell's hooks and alerts go into the interface's log, so that
        // one list shows the order of everything a run does.
        qv::TonegraftWizardHost host;
        host.loadDeviceSetup = [this] {
            cloning.calls.push_back ("loadDeviceSetup");
            qv::clonerWizardFlags().globalSetup = true;
        };
        host.refreshMainMenu = [this] { cloning.calls.push_back ("refreshMainMenu"); };
        qv::setTonegraftWizardHost (host);
        savedSink = qv::setAlertSink ([this] (const juce::String& text) { cloning.calls.push_back ("alert " + text); });

        record().cloning = &cloning;
        setFlags (false, true, true);
    }

    void TearDown() override
    {
        frame.reset();
        window.reset();
        editor.reset();
        pump (20);
        record().cloning = nullptr;
        record().resetForRun();
        setFlags (false, true, true);
        qv::setAlertSink (savedSink);
        qv::setTonegraftWizardHost ({});
        guiArchive = savedArchive;
        qv::clearWizardFonts();
    }

    static clonerWizardData& record() { return clonerWizardData::get(); }

    static void setFlags (bool runStarted, bool globalAudioMenu, bool globalSetup)
    {
        auto& f = qv::clonerWizardFlags();
        f.runStarted = runStarted;
        f.globalAudioMenu = globalAudioMenu;
        f.globalSetup = globalSetup;
    }

    // The frame as the factory builds it, with stand-ins for the pages that
    // are not under test, shown and started on the Welcome page.
    void openWizard (float scale = 1.0f)
    {
        editor = std::make_unique<juce::Component>();
        editor->setSize ((int) (800 * scale), (int) (620 * scale));
        frame = std::make_unique<wizTurquise> (editor.get(), 0, 0, editor->getWidth(), editor->getHeight(), scale);
        frame->addPage ("Welcome", std::make_unique<tgWizWelcome> (scale, &record()));
        frame->addPage ("Type", std::make_unique<tgWizSelectCloneType> (scale, &record()));
        frame->addPage ("Routing", std::make_unique<StandInPage> (scale, record()));
        frame->addPage ("Match", std::make_unique<tgWizMatch> (scale, &record()));
        frame->addPage ("Clone", std::make_unique<StandInPage> (scale, record()));
        frame->setBehaviour (std::make_unique<clonerWizardDefaultBehaviour> (&record()));
        window = std::make_unique<TestWindow> (*editor);
        startRun();
    }

    void startRun()
    {
        frame->setVisible (true);
        pump (20);
        frame->startWizard();
        settleOn (welcomePage);
    }

    void settleOn (int index)
    {
        ASSERT_TRUE (pumpUntil ([&] { return frame->getCurrentIndex() == index && ! frame->isInTransition(); }, 3000))
            << "on page " << frame->getCurrentIndex() << ", wanted " << index;
    }

    // As a player would press it; disabled buttons take no clicks.
    static void press (juce::Button& b)
    {
        click (b, b.getLocalBounds().getCentre().toFloat());
        pump (10);
    }

    // Moves on as the stand-in pages' own buttons would.
    void go (int index)
    {
        frame->setTargetIndex (index);
        frame->showRequestedPage();
        settleOn (index);
    }

    tgWizWelcome& welcome() { return *static_cast<tgWizWelcome*> (frame->getPage (welcomePage)); }
    tgWizSelectCloneType& type() { return *static_cast<tgWizSelectCloneType*> (frame->getPage (typePage)); }
    tgWizMatch& match() { return *static_cast<tgWizMatch*> (frame->getPage (matchPage)); }
    StandInPage& clone() { return *static_cast<StandInPage*> (frame->getPage (clonePage)); }

    void screenshot (const juce::String& name)
    {
        pump (60);
        EXPECT_TRUE (savePng (snapshot (*editor), screenshotFile (name)));
    }

    FakeCloning cloning;
    std::unique_ptr<juce::Component> editor;
    std::unique_ptr<TestWindow> window;
    std::unique_ptr<wizTurquise> frame;

private:
    jSimpleArchive shared, product;
    jSimpleArchive* savedArchive = nullptr;
    qv::AlertSink savedSink;
};
} // namespace qvtest
