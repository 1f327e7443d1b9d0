/*
 * Drives a wizard frame through start, next, back, retry, finish and hide, and compares the order
 * of the callbacks with the state the frame reports. Pages and behaviour append to one shared log,
 * which the tests drain between steps, so a mixed-up order shows as a different list. Time comes
 * from two numbers the tests move by hand: one carries the cross-fade, the other tells a real hide
 * from one in the millisecond of the show. A further fixture puts a grey picture behind the frame
 * and reads its dimming from pixels.
 */
#include "presets/sharedfolder.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"
#include "tonegraft/wizard/wizardframe.h"

#include <gtest/gtest.h>

#include <vector>

namespace wizardframe_test
{
using Log = std::vector<juce::String>;

// Writes its callbacks into the log under its own index, so a list such as enter1, leave0 shows
// which page was called and when. The log is held by reference and must outlive the page.
class RecordingPage : public genWizardPage
{
public:
    RecordingPage (Log& l, int i, float scale = 1.0f) : genWizardPage (scale), log (l), index (i) {}

    void onEnter() override { log.push_back ("enter" + juce::String (index)); }
    void onLeave (bool closing) override
    {
        log.push_back ("leave" + juce::String (index) + (closing ? "(closing)" : ""));
    }
    void reset() override { log.push_back ("reset" + juce::String (index)); }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xFF393B40));
        paintPageImage (g);
    }

    Log& log;
    int index;
};

class RecordingBehaviour : public genWizardDefaultBehaviour
{
public:
    explicit RecordingBehaviour (Log& l) : log (l) {}
    void onStart() override { log.push_back ("start"); }
    void onFinish() override { log.push_back ("finish"); }
    Log& log;
};

// Keeps the command ids the frame sends to its parent. They arrive through the message queue, so a
// test has to pump before it reads them.
class CommandParent : public juce::Component
{
public:
    void handleCommandMessage (int id) override { commands.push_back (id); }
    std::vector<int> commands;
};

// A frame on fake clocks inside a parent, with recording pages.
class WizardFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        savedArchive = guiArchive;
        guiArchive = nullptr;
        parent.setSize (800, 600);
    }

    void TearDown() override
    {
        // The frame goes first because its pages hold a reference to log, which is declared after
        // frame and would otherwise be destroyed before it.
        frame.reset();
        guiArchive = savedArchive;
        qv::clearWizardFonts();
    }

    void makeFrame (int pageCount, float scale = 1.0f)
    {
        frame = std::make_unique<wizTurquise> (&parent, 0, 0, 800, 600, scale);
        // Both clocks read the fixture's members at the moment they are called, so adding to hiRes
        // or approx is all it takes to move time.
        frame->setClocks ([this] { return hiRes; }, [this] { return approx; });
        for (int i = 0; i < pageCount; ++i)
            frame->addPage ("Page" + juce::String (i), std::make_unique<RecordingPage> (log, i));
        frame->setBehaviour (std::make_unique<RecordingBehaviour> (log));
    }

    // Shows the frame a while after "now", as the editor does before 2023.
    void show()
    {
        approx += 5.0;
        frame->setVisible (true);
        // A hide at the clock value of the show does not end a run, so time has to move on before
        // a test may hide the frame and expect onFinish.
        approx += 5.0;
    }

    // Runs a whole cross-fade on the fake clock.
    void finishTransition()
    {
        // A fade lasts 200 ms, so 250 takes one callback past its end wherever the fade stood
        // before.
        hiRes += 250.0;
        frame->timerCallback();
    }

    // Dereferences without a check: i has to name a slot that holds a page, not one added with
    // nullptr.
    genWizardPage& page (int i) { return *frame->getPage (i); }

    Log take()
    {
        auto l = log;
        log.clear();
        return l;
    }

    jSimpleArchive* savedArchive = nullptr;
    CommandParent parent;
    std::unique_ptr<wizTurquise> frame;
    Log log;
    double hiRes = 1000.0, approx = 1000.0;
};

TEST_F (WizardFrameTest, PagesAreOwnedHiddenScaledAndNamedInOrder)
{
    makeFrame (3, 1.5f);
    ASSERT_EQ (frame->getNumPages(), 3);
    EXPECT_EQ (frame->getParentComponent(), &parent);
    EXPECT_FALSE (frame->isVisible());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (frame->getPageName (i), "Page" + juce::String (i));
        EXPECT_EQ (page (i).getFrame(), frame.get());
        EXPECT_FALSE (page (i).isVisible());
        EXPECT_EQ (page (i).getParentComponent(), frame.get());
        EXPECT_NE (page (i).getCachedComponentImage(), nullptr);
        // The pages were built with their own scale left at 1, so the 1.5 can only come from the
        // frame.
        EXPECT_EQ (page (i).getTransform(), juce::AffineTransform::scale (1.5f));
    }
    // -1 stands for no page in both indexes, and a progress of 1 for no fade under way.
    EXPECT_EQ (frame->getCurrentIndex(), -1);
    EXPECT_EQ (frame->getTargetIndex(), -1);
    EXPECT_EQ (frame->getTransitionProgress(), 1.0f);
}

TEST_F (WizardFrameTest, StartNextBackAndRetryFadeInOrder)
{
    makeFrame (3);
    show();
    frame->startWizard();
    // The pages are reset before onStart, and the first is entered as its fade begins, not when it
    // ends: the current index is still -1 here.
    EXPECT_EQ (take(), (Log { "reset0", "reset1", "reset2", "start", "enter0" }));
    EXPECT_EQ (frame->getCurrentIndex(), -1);
    EXPECT_EQ (frame->getTargetIndex(), 0);
    EXPECT_TRUE (page (0).isVisible());
    EXPECT_EQ (page (0).getAlpha(), 0.0f);

    // Half-way: the incoming page is at sqrt (progress) and takes no clicks.
    hiRes += 100.0;
    frame->timerCallback();
    EXPECT_FLOAT_EQ (frame->getTransitionProgress(), 0.5f);
    EXPECT_NEAR (page (0).getAlpha(), std::sqrt (0.5f), 0.01f);
    EXPECT_FALSE (page (0).isEnabled());

    finishTransition();
    EXPECT_EQ (frame->getCurrentIndex(), 0);
    EXPECT_EQ (frame->getTargetIndex(), -1);
    EXPECT_FALSE (frame->isInTransition());
    EXPECT_TRUE (page (0).isEnabled());
    EXPECT_EQ (page (0).getAlpha(), 1.0f);
    EXPECT_FALSE (frame->isTimerRunning());

    // Next: both pages on show and disabled during the fade; the outgoing one
    // is left only when the fade ends.
    frame->setTargetIndex (frame->getCurrentIndex() + 1);
    frame->showRequestedPage();
    EXPECT_TRUE (frame->isTimerRunning());
    EXPECT_EQ (take(), (Log { "enter1" }));
    hiRes += 50.0;
    frame->timerCallback();
    EXPECT_TRUE (page (0).isVisible());
    EXPECT_FALSE (page (0).isEnabled());
    EXPECT_FALSE (page (1).isEnabled());
    // 50 of 200 ms is a progress of 0.25: the outgoing page is at 1 - 0.25 = 0.75, the incoming
    // one at sqrt (0.25) = 0.5.
    EXPECT_NEAR (page (0).getAlpha(), 0.75f, 0.01f);
    EXPECT_NEAR (page (1).getAlpha(), 0.5f, 0.01f);
    EXPECT_TRUE (take().empty());
    finishTransition();
    EXPECT_EQ (take(), (Log { "leave0" }));
    EXPECT_FALSE (page (0).isVisible());
    EXPECT_TRUE (page (1).isVisible());
    EXPECT_TRUE (page (1).isEnabled());
    EXPECT_EQ (frame->getCurrentIndex(), 1);

    // Back.
    frame->setTargetIndex (0);
    frame->showRequestedPage();
    finishTransition();
    EXPECT_EQ (take(), (Log { "enter0", "leave1" }));
    EXPECT_TRUE (page (0).isEnabled());

    // Retry: the page fades in over itself and stays on show, not left.
    frame->setTargetIndex (0);
    frame->showRequestedPage();
    // Target and current are the same page here, so it drops from full to no opacity at once and
    // has to be kept visible when the fade ends.
    EXPECT_EQ (page (0).getAlpha(), 0.0f);
    finishTransition();
    EXPECT_EQ (take(), (Log { "enter0" }));
    EXPECT_TRUE (page (0).isVisible());
    EXPECT_EQ (page (0).getAlpha(), 1.0f);
    EXPECT_EQ (frame->getCurrentIndex(), 0);
}

TEST_F (WizardFrameTest, NextOnTheLastPageEndsTheRunOnce)
{
    makeFrame (2);
    show();
    frame->startWizard();
    finishTransition();
    frame->setTargetIndex (1);
    frame->showRequestedPage();
    finishTransition();
    take();

    // One past the last index asks for a page that does not exist, which is how a run ends
    // normally; the pages are reset and onFinish follows.
    frame->setTargetIndex (frame->getNumPages());
    frame->showRequestedPage();
    // The last page is no longer current when the frame hides: no onLeave (true).
    EXPECT_EQ (take(), (Log { "reset0", "reset1", "finish" }));
    EXPECT_FALSE (frame->isVisible());
    EXPECT_EQ (frame->getCurrentIndex(), -1);
    EXPECT_EQ (frame->getTargetIndex(), -1);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! parent.commands.empty(); }, 2000));
    EXPECT_EQ (parent.commands, (std::vector<int> { genWizard::finishedCommand }));

    // It is still shown until the next run starts, which hides it.
    EXPECT_TRUE (page (1).isVisible());
    show();
    frame->postCommandMessage (genWizard::startCommand);
    // A posted command does the same as calling startWizard, but only once the queue is served.
    // The fade cannot run on while pumping because hiRes stands still, so the target stays at 0
    // for the checks below.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return frame->getTargetIndex() == 0; }, 2000));
    EXPECT_FALSE (page (1).isVisible());
    EXPECT_EQ (take(), (Log { "reset0", "reset1", "start", "enter0" }));
}

TEST_F (WizardFrameTest, HidingEndsTheRunUnlessInTheMillisecondItWasShown)
{
    makeFrame (3);
    show();
    frame->startWizard();
    finishTransition();
    frame->setTargetIndex (1);
    frame->showRequestedPage();
    finishTransition();
    take();

    // Hiding part-way tells the current page that it is closing and resets no page, unlike running
    // past the last one.
    frame->setVisible (false);
    EXPECT_EQ (take(), (Log { "leave1(closing)", "finish" }));
    EXPECT_FALSE (page (1).isVisible());
    EXPECT_EQ (frame->getCurrentIndex(), -1);
    EXPECT_TRUE (parent.commands.empty());

    // The editor showing and hiding its views while it lays them out.
    frame->setVisible (true);
    // approx has not moved since the show, so this counts as the same millisecond and neither a
    // page nor the behaviour hears of it.
    frame->setVisible (false);
    EXPECT_TRUE (take().empty());

    // Out of range or empty page slots end the run like running out of pages.
    frame->addPage ("Empty", nullptr);
    show();
    frame->startWizard();
    take();
    // Index 3 is in range but holds no page, since makeFrame filled 0 to 2 before the null one was
    // added.
    frame->setTargetIndex (3);
    frame->showRequestedPage();
    EXPECT_FALSE (frame->isVisible());
    EXPECT_EQ (take().back(), "finish");
    show();
    frame->setTargetIndex (-1);
    frame->showRequestedPage();
    EXPECT_FALSE (frame->isVisible());
}

TEST_F (WizardFrameTest, RealTimerFadesInAboutTwoHundredMilliseconds)
{
    makeFrame (2);
    // Real time replaces the fake clocks, so setVisible is called directly: show() would move only
    // numbers that no clock reads any more.
    frame->setClocks ([] { return juce::Time::getMillisecondCounterHiRes(); },
                      [] { return (double) juce::Time::getApproximateMillisecondCounter(); });
    frame->setVisible (true);
    const double start = juce::Time::getMillisecondCounterHiRes();
    frame->startWizard();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return frame->getCurrentIndex() == 0; }, 3000));
    const double took = juce::Time::getMillisecondCounterHiRes() - start;
    // The fade itself takes 200 ms; the bounds leave 5 ms of slack below it and plenty above for a
    // busy message loop.
    EXPECT_GE (took, 195.0);
    EXPECT_LT (took, 1500.0);
    EXPECT_FALSE (frame->isTimerRunning());
}

// The background picture from a folder archive, a flat grey so that its
// brightness reads straight off the frame's pixels.
class WizardBackgroundTest : public WizardFrameTest
{
protected:
    void SetUp() override
    {
        // Has to come first, since it sets guiArchive to nullptr and saves the earlier value for
        // TearDown. Frames are built later, so they find the grey picture.
        WizardFrameTest::SetUp();
        juce::Image grey (juce::Image::ARGB, 100, 50, true);
        grey.clear (grey.getBounds(), juce::Colour (0xFFC8C8C8));
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (grey, png);
        folder.write (wizTurquise::backgroundEntry, png.getMemoryBlock());
        archive = std::make_unique<jSimpleArchiveDirectory> (folder.folder().getFullPathName());
        guiArchive = archive.get();
    }

    float drawnBrightness()
    {
        // (10, 10) lies beside the centred page, which starts at x 213 at scale 0.5 and at x 25 at
        // scale 1, so the frame's own background is read.
        auto image = qvtest::snapshot (*frame);
        return qvtest::brightness (image, 10, 10);
    }

    qvtest::TempFolder folder;
    std::unique_ptr<jSimpleArchiveDirectory> archive;
};

TEST_F (WizardBackgroundTest, FillsTheWidthAndDimsWhileLeavingTheFirstPage)
{
    makeFrame (3, 0.5f);
    ASSERT_TRUE (frame->getBackgroundImage().isValid());
    EXPECT_EQ (frame->getBackgroundImage().getWidth(), 800);
    // 100 x 50 stretched to a width of 800 keeps its 2:1 shape, hence 400 and not the frame's 600.
    EXPECT_EQ (frame->getBackgroundImage().getHeight(), 400);
    const float full = juce::Colour (0xFFC8C8C8).getBrightness();

    struct Step
    {
        // -1 asks for nothing and carries on with the fade the step before began.
        int target;
        double advance; // ms into the fade, -1 = to its end
        float brightness;
    };
    show();
    frame->startWizard();
    EXPECT_FLOAT_EQ (frame->getBackgroundBrightness(), 1.0f);
    finishTransition();
    // Pages are centred: 750 x 0.5 wide in an 800 wide frame.
    EXPECT_EQ (page (0).getBoundsInParent().getX(), 400 - 375 / 2);
    EXPECT_EQ (page (0).getBoundsInParent().getWidth(), 375);

    // Leaving page 0 dims along with the fade: 0.665 at half-way, 0.33 at the end. Coming back is
    // not the mirror image: the picture is still at 0.33 half-way and at full brightness once the
    // fade is over.
    const Step steps[] = {
        { 1, 100.0, 1.0f - 0.5f + 0.5f * 0.33f }, { -1, -1.0, 0.33f },
        { 0, 100.0, 0.33f },                       { -1, -1.0, 1.0f },
    };
    for (const auto& s : steps)
    {
        if (s.target >= 0)
        {
            frame->setTargetIndex (s.target);
            frame->showRequestedPage();
        }
        if (s.advance < 0)
            finishTransition();
        else
        {
            hiRes += s.advance;
            frame->timerCallback();
        }
        EXPECT_NEAR (frame->getBackgroundBrightness(), s.brightness, 1e-4f) << s.target << " " << s.advance;
    }

    page (0).setVisible (false);
    EXPECT_NEAR (drawnBrightness(), full, 0.02f);
    frame->setTargetIndex (1);
    frame->showRequestedPage();
    finishTransition();
    page (1).setVisible (false);
    EXPECT_NEAR (drawnBrightness(), full * 0.33f, 0.02f);
    // The super-clone wizard's picture at half of that.
    frame->setBackgroundOpacity (0.5f);
    // The opacity multiplies with the dimming rather than replacing it: 0.784 x 0.33 x 0.5 is
    // about 0.129.
    EXPECT_NEAR (drawnBrightness(), full * 0.33f * 0.5f, 0.02f);
}

TEST_F (WizardBackgroundTest, MissingPicturesDrawNothing)
{
    guiArchive = nullptr;
    makeFrame (1);
    EXPECT_FALSE (frame->getBackgroundImage().isValid());
    EXPECT_NEAR (drawnBrightness(), 0.0f, 0.01f);
    page (0).setPageImage ("absent.png");
    EXPECT_FALSE (page (0).getPageImage().isValid());
}

TEST_F (WizardBackgroundTest, PageImageIsReadAtTheGuiScaleAndCentredTwentyDown)
{
    juce::Image white (juce::Image::ARGB, 200, 100, true);
    white.clear (white.getBounds(), juce::Colours::white);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (white, png);
    folder.write ("header.png", png.getMemoryBlock());

    Log l;
    RecordingPage p (l, 0);
    p.setPageImage ("header.png");
    ASSERT_TRUE (p.getPageImage().isValid());
    EXPECT_EQ (p.getImageScale(), 1.0f);
    auto shot = qvtest::snapshot (p);
    // (375 - 100, 20) to (475, 120) is white, outside it the page's grey.
    EXPECT_GT (qvtest::brightness (shot, 276, 21), 0.95f);
    EXPECT_GT (qvtest::brightness (shot, 474, 119), 0.95f);
    EXPECT_LT (qvtest::brightness (shot, 273, 60), 0.5f);
    EXPECT_LT (qvtest::brightness (shot, 477, 60), 0.5f);
    EXPECT_LT (qvtest::brightness (shot, 400, 18), 0.5f);
    EXPECT_LT (qvtest::brightness (shot, 400, 122), 0.5f);

    RecordingPage big (l, 1, 2.0f);
    big.setPageImage ("header.png");
    // At twice the scale the 200 pixel picture is held 400 pixels wide, and the image scale of 2
    // records by how much.
    EXPECT_EQ (big.getImageScale(), 2.0f);
    EXPECT_EQ (big.getPageImage().getWidth(), 400);
}

// The typefaces the build makes into the packed GUI resources.
TEST (WizardFont, FindsTheArchivesTypefacesIgnoringCase)
{
    const auto shared = qvtest::binaryDir().getChildFile ("shared/gui/shared.sa");
    ASSERT_TRUE (shared.existsAsFile()) << "build the qv_shared_data target";
    jSimpleArchive archive (shared.getFullPathName());
    auto* saved = guiArchive;
    guiArchive = &archive;
    qv::clearWizardFonts();

    const auto regular = getWizardFont ("Roboto Regular", 14.0f);
    EXPECT_EQ (regular.getTypefaceName(), "Roboto");
    EXPECT_EQ (regular.getTypefaceStyle(), "Regular");
    EXPECT_EQ (getWizardFont ("rOBOTO rEGULAR", 14.0f).getTypefacePtr(), regular.getTypefacePtr());
    const auto bold = getWizardFont ("Roboto bold", 14.0f);
    EXPECT_EQ (bold.getTypefaceName(), "Roboto");
    EXPECT_EQ (bold.getTypefaceStyle(), "Bold");
    // Point sizes: the height is the size over the typeface's factor.
    EXPECT_NEAR (regular.getHeight() * regular.getTypefacePtr()->getHeightToPointsFactor(), 14.0f, 1e-3f);
    EXPECT_NE (getWizardFont ("No Such Face", 14.0f).getTypefaceName(), "Roboto");

    guiArchive = saved;
    qv::clearWizardFonts();
    // Without an archive: the default font, and the list is filled again
    // later.
    guiArchive = nullptr;
    EXPECT_NE (getWizardFont ("Roboto Regular", 10.0f).getTypefaceName(), "Roboto");
    // No clearing between the two calls: a lookup made without an archive must not leave an empty
    // list that later lookups would keep using.
    guiArchive = &archive;
    EXPECT_EQ (getWizardFont ("Roboto Regular", 10.0f).getTypefaceName(), "Roboto");
    // archive is a local object, so the global pointer has to let go of it before this scope ends,
    // and the typefaces read from it go too.
    guiArchive = saved;
    qv::clearWizardFonts();
}
} // namespace wizardframe_test
