/*
 * Drives the request dialogs and the about box in real windows and checks their layout, drawn
 * pixels, replies and lifetime. In the dialog tests a request opened on the editor's list gets its
 * window once messages are pumped; its end is then looked for in two places, the probe circuit's
 * calls and the editor's recorded messages. Both fixtures install the look-and-feel before
 * building components and remove it after them, and TearDown depends on that order. Dialogs delete
 * themselves on closing, so a plain pointer to one is good only until its request ends.
 */
#include "gui/controls/widgets/rtguidialog.h"

#include "circuits/framework/circuitregistry.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/systemopener.h"
#include "gui/controls/widgets/aboutbox.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/support/testcircuits.h"

#include <gtest/gtest.h>

#include <thread>

namespace rtgui_tests
{
namespace
{

namespace
{
// A folder archive with solid-colour PNG pictures.
class pictureFolder
{
public:
    // createTempFile only picks an unused name and creates nothing, so the folder has to be made
    // before a picture can be written into it.
    pictureFolder() { folder.createDirectory(); }
    ~pictureFolder() { folder.deleteRecursively(); }

    // The ASSERT inside needs a void function and leaves only this one: after a failed open the
    // caller carries on without the picture. Use each name once per folder, because
    // FileOutputStream appends to an existing file instead of replacing it.
    void addPicture (const juce::String& name, int w, int h, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        image.clear (image.getBounds(), colour);
        juce::FileOutputStream out (folder.getChildFile (name));
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    juce::String path() const { return folder.getFullPathName(); }

private:
    juce::File folder = juce::File::createTempFile ("rtguipictures");
};

// Stands in for the editor: the request list routes its commands and the
// "RTGUI" messages, and every message a dialog says is recorded.
class rtEditor : public juce::Component, public genericlistener
{
public:
    explicit rtEditor (jSimpleArchive* archive) : requests (this, archive, this) { setSize (900, 700); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
    void handleCommandMessage (int id) override { requests.handleCommand (id); }

    void say (const juce::String& message, const juce::var& v1, const juce::var& v2, const juce::var& v3) override
    {
        // Recorded before it is passed on, so messages that the request list says in response land
        // after this one. Void arguments become empty text but keep their bars: a message without
        // arguments reads "Finished|||".
        said.add (message + "|" + v1.toString() + "|" + v2.toString() + "|" + v3.toString());
        requests.say (message, v1, v2, v3);
    }
    juce::var ask (const juce::String& message, const juce::var& v1, const juce::var& v2, const juce::var& v3) override
    {
        return requests.ask (message, v1, v2, v3);
    }

    rtguiRequests requests;
    juce::StringArray said;
};

class RtGuiDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        laf = std::make_unique<lookAndFeelQuorvane>();
        juce::Desktop::getInstance().setDefaultLookAndFeel (laf.get());
        qvtest::registerTestCircuits();
        circuit = createFloatCircuit ("qvtest probe", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
        ASSERT_NE (circuit, nullptr);
        // A view into the object that circuit owns, valid only as long as circuit is. The cast
        // gives null if the registry returned another type, which the next check catches.
        probe = dynamic_cast<qvtest::probe<float>*> (circuit.get());
        ASSERT_NE (probe, nullptr);

        // The two widths sit on either side of a layout choice: 400 changes the width of the
        // dialog, 200 does not.
        pictures.addPicture ("wide.png", 400, 60, juce::Colours::red);
        pictures.addPicture ("narrow.png", 200, 40, juce::Colours::blue);
        archive = std::make_unique<jSimpleArchiveDirectory> (pictures.path());
        editor = std::make_unique<rtEditor> (archive.get());
        window = std::make_unique<qvtest::TestWindow> (*editor);
    }

    // Also runs when an ASSERT in SetUp stopped halfway, so any of these pointers may still be
    // null; reset() accepts that.
    void TearDown() override
    {
        // The window was built on a reference to the editor and has to go first. Pumping after
        // both are gone lets messages still queued for them drain while the look-and-feel exists.
        window.reset();
        editor.reset();
        qvtest::pump (30);
        // JUCE expects a look-and-feel to be out of use when it is destroyed, so the desktop lets
        // go of it before laf is reset.
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
        laf.reset();
    }

    // Returns null if the window does not appear in time, so callers assert on the result before
    // using it. The image comes last here but goes before the text in openRequest.
    rtgui_generic* openAndShow (const juce::String& id, const juce::String& text, const juce::String& l1,
                                const juce::String& l2 = {}, const juce::String& l3 = {}, const juce::String& image = {})
    {
        editor->requests.openRequest (circuit.get(), id, image, text, l1, l2, l3);
        qvtest::pumpUntil ([&] { return editor->requests.getWindow (id) != nullptr; }, 1000);
        // The window exists by now; this extra time lets its pending layout and painting finish
        // before a test measures or clicks it.
        qvtest::pump (40);
        return editor->requests.getWindow (id);
    }

    juce::StringArray circuitHeard() const
    {
        juce::StringArray calls;
        for (const auto& c : probe->calls)
            calls.add (c.name + "=" + c.value.toString());
        return calls;
    }

    // In the component's own coordinates, which is what the click helper is given along with the
    // component.
    static juce::Point<float> centreOf (juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); }

    std::unique_ptr<lookAndFeelQuorvane> laf;   // the program's, as the shell installs it
    pictureFolder pictures;
    std::unique_ptr<jSimpleArchiveDirectory> archive;
    std::unique_ptr<II_circuit> circuit;
    qvtest::probe<float>* probe = nullptr;
    std::unique_ptr<rtEditor> editor;
    std::unique_ptr<qvtest::TestWindow> window;
};

TEST_F (RtGuiDialog, ProgressReadsAsPercentOrValueWithUnit)
{
    struct row
    {
        double value, from, to;
        const char* unit;
        double fraction;
        const char* label;
    };
    // The fraction is (value - from) / (to - from) held to 0..1: 30 of 120 gives 0.25, and the
    // falling range gives (3 - 10) / (0 - 10) = 0.7. An empty range has nothing to divide by, so
    // it is full above its start and empty at it. Only "%" prints the fraction; other units print
    // the value itself with one decimal.
    const row rows[] = {
        { 30, 0, 120, "%", 0.25, "25%" },
        { 30, 0, 120, "dB", 0.25, "30.0 dB" },
        { 500, 0, 120, "%", 1.0, "100%" },      // beyond the end: full
        { -5, 0, 120, "%", 0.0, "0%" },
        { 6, 5, 5, "%", 1.0, "100%" },          // empty range, above its start
        { 5, 5, 5, "%", 0.0, "0%" },
        { 3, 10, 0, "s", 0.7, "3.0 s" },        // a falling range
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.label);
        EXPECT_NEAR (rtgui_generic::progressFraction (r.value, r.from, r.to), r.fraction, 1e-12);
        EXPECT_EQ (rtgui_generic::progressLabel (r.value, r.from, r.to, r.unit), r.label);
    }
}

TEST_F (RtGuiDialog, ShowsTextAndProgressAndTheClickedButtonReachesTheCircuit)
{
    auto* dialog = openAndShow ("capture", "Play a few chords on your guitar.", "Retry", "Cancel");
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getText(), "Play a few chords on your guitar.");
    EXPECT_TRUE (dialog->getProgressHeader().isEmpty());
    // The third label was left empty and makes no button.
    ASSERT_EQ (dialog->getButtonBar()->getNumButtons(), 2);
    EXPECT_EQ (dialog->getButtonBar()->getButton (1)->getTooltip(), "Cancel");

    editor->requests.setProgress ("capture", "Capturing", 30.0, 0.0, 120.0, "%");
    qvtest::pump (60);
    EXPECT_EQ (dialog->getProgressHeader(), "Capturing");
    EXPECT_DOUBLE_EQ (dialog->getProgressTo(), 120.0);

    const auto layout = dialog->computeLayout (dialog->getWidth());
    EXPECT_EQ (dialog->getWidth(), 600);
    EXPECT_EQ (dialog->getHeight(), layout.height);
    // The bar is the 600 wide dialog less 60, and the fill is a quarter of it, 30 of 120: 540 x
    // 0.25 = 135.
    EXPECT_EQ (layout.progressBar.getWidth(), 540);
    EXPECT_EQ (layout.progressFill.getWidth(), 135);
    EXPECT_GT (layout.textBox.getHeight(), 10.0f);
    EXPECT_GT (layout.progressBar.getY(), (int) layout.textBox.getBottom());

    const auto shot = qvtest::snapshot (*editor);
    qvtest::savePng (shot, qvtest::screenshotFile ("rtgui_progress"));
    // The dialog's position is relative to its overlay and the overlay's to the editor. Their sum
    // turns layout rectangles into snapshot coordinates.
    const auto origin = dialog->getBounds().getPosition() + dialog->getOverlay()->getPosition();
    const auto bar = layout.progressBar + origin;
    // The filled part is bluer than the rest of the bar; the bar has a black outline.
    const auto filled = qvtest::pixel (shot, bar.getX() + 20, bar.getY() + 4);
    // The fill ends 135 pixels into the bar, so a point 20 from the right end lies well in the
    // unfilled part.
    const auto empty = qvtest::pixel (shot, bar.getRight() - 20, bar.getY() + 4);
    EXPECT_GT ((int) filled.getBlue(), (int) empty.getBlue() + 25);
    EXPECT_LT (qvtest::brightness (shot, bar.getX() + 100, bar.getY()), 0.05f);
    // Text pixels in the light text colour.
    const auto text = layout.textBox.getSmallestIntegerContainer() + origin;
    // The reference is a strip 8 high that ends 4 pixels above the text box, so it holds
    // background without text.
    EXPECT_GT (qvtest::meanBrightness (shot, text), qvtest::meanBrightness (shot, text.translated (0, -12).withHeight (8)) + 0.05f);

    auto* retry = dialog->getButtonBar()->getButton (0);
    qvtest::click (*retry, centreOf (*retry));
    qvtest::pump (40);

    EXPECT_EQ (circuitHeard(), juce::StringArray ("capture=Retry"));
    // StringArray::contains compares whole entries, so this also proves that the last field is
    // empty. It reads "async" when the circuit ends the request instead of a click.
    EXPECT_TRUE (editor->said.contains ("RTGUI|capture|Retry|"));
    EXPECT_EQ (editor->requests.getNumRequests(), 0);
    EXPECT_EQ (editor->getNumChildComponents(), 0);
}

TEST_F (RtGuiDialog, TheCircuitEndingTheRequestClosesItWithAnAsyncReply)
{
    // The dialog is deleted while the test still watches it; the SafePointer turns null then,
    // where a plain pointer would dangle.
    juce::Component::SafePointer<rtgui_generic> dialog (openAndShow ("analysis", "Analysing...", "Cancel", "Skip"));
    ASSERT_NE (dialog.getComponent(), nullptr);

    // From the circuit's own thread, in the form the circuit framework calls.
    std::thread ([this] { editor->requests.postRTGUIMessage (circuit.get(), "analysis", "Finished"); }).join();
    qvtest::pumpUntil ([&] { return dialog == nullptr; }, 1000);

    EXPECT_EQ (dialog.getComponent(), nullptr);
    EXPECT_EQ (circuitHeard(), juce::StringArray ("analysis=Finished"));
    // The end is said twice: once as the "RTGUI" message with id, reply and "async", then with the
    // reply text as a message of its own.
    EXPECT_EQ (editor->said, juce::StringArray ({ "RTGUI|analysis|Finished|async", "Finished|||" }));
    EXPECT_EQ (editor->requests.getNumRequests(), 0);

    // A second end of the same request finds nothing to do.
    editor->requests.postRTGUIMessage ("analysis", "Again");
    qvtest::pump (30);
    EXPECT_EQ (probe->calls.size(), 1u);
}

TEST_F (RtGuiDialog, ARequestEndedBeforeItsWindowOpenedGetsItsReplyAndNoWindow)
{
    editor->requests.openRequest (circuit.get(), "quick", {}, "Short job", "Cancel", {}, {});
    // Nothing is pumped between opening and ending, so the message loop has had no chance to
    // create the window.
    editor->requests.postRTGUIMessage ("quick", "Done quickly");
    qvtest::pump (60);

    EXPECT_EQ (circuitHeard(), juce::StringArray ("quick=Done quickly"));
    EXPECT_EQ (editor->getNumChildComponents(), 0);
    EXPECT_EQ (editor->requests.getNumRequests(), 0);
}

TEST_F (RtGuiDialog, OneButtonRepliesItsLabelAndAClickOutsideRepliesDone)
{
    auto* dialog = openAndShow ("one", "Waiting", "Stop");
    ASSERT_NE (dialog, nullptr);
    auto* stop = dialog->getButtonBar()->getButton (0);
    qvtest::click (*stop, centreOf (*stop));
    qvtest::pump (30);

    // The click closed the first dialog, so the pointer has to be fetched again.
    dialog = openAndShow ("two", "Waiting", "Stop", "Go");
    ASSERT_NE (dialog, nullptr);
    // A corner of the editor outside the dialog. The reply "Done" is neither of the two labels.
    qvtest::click (*editor, { 10.0f, 10.0f });
    qvtest::pump (30);

    EXPECT_EQ (circuitHeard(), juce::StringArray ({ "one=Stop", "two=Done" }));
    EXPECT_EQ (editor->requests.getNumRequests(), 0);
}

TEST_F (RtGuiDialog, LayoutFollowsThePictureAndTheEmptyRequestIsAFlatStrip)
{
    auto* dialog = openAndShow ("pic", {}, "Close");
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getWidth(), 600);
    // With neither text nor picture only a 15 pixel strip is left.
    EXPECT_EQ (dialog->getHeight(), 15);

    // Opening an id that is already open updates its dialog in place, which is why the pointer
    // from above stays in use.
    editor->requests.openRequest (circuit.get(), "pic", "wide.png", {}, "Close", {}, {});
    qvtest::pump (60);
    ASSERT_TRUE (dialog->getImage().isValid());
    auto layout = dialog->computeLayout (dialog->getWidth());
    // The picture's 400 plus 120. It is then centred: (520 - 400) / 2 = 60 from the left, with 15
    // above and below.
    EXPECT_EQ (dialog->getWidth(), 520);
    EXPECT_EQ (layout.textWidth, 460);
    EXPECT_EQ (layout.imagePosition, juce::Point<int> (60, 15));
    EXPECT_EQ (dialog->getHeight(), 60 + 15 + 15);

    const auto shot = qvtest::snapshot (*editor);
    const auto origin = dialog->getBounds().getPosition() + dialog->getOverlay()->getPosition();
    // The middle of the picture: half of 520 across, and 15 plus half of 60 down.
    EXPECT_EQ (qvtest::pixel (shot, origin.x + 260, origin.y + 45), juce::Colours::red);

    editor->requests.openRequest (circuit.get(), "pic", "narrow.png", {}, "Close", {}, {});
    qvtest::pump (60);
    EXPECT_EQ (dialog->getImageName(), "narrow.png");
    EXPECT_EQ (dialog->getWidth(), 520);   // a narrow picture keeps the width
    layout = dialog->computeLayout (dialog->getWidth());
    EXPECT_EQ (layout.textWidth, 540);
    // Centred in the kept width: (520 - 200) / 2 = 160.
    EXPECT_EQ (layout.imagePosition, juce::Point<int> (160, 15));

    // A missing entry shows no picture.
    editor->requests.openRequest (circuit.get(), "pic", "missing.png", {}, "Close", {}, {});
    qvtest::pump (60);
    EXPECT_FALSE (dialog->getImage().isValid());
    EXPECT_EQ (dialog->getHeight(), 15);
}

TEST_F (RtGuiDialog, TheRequestListAnswersOnlyOpenRequestsAndKnownKeys)
{
    // The worker is joined before anything is pumped, so the answers below come from the request
    // list itself, with no window involved yet.
    std::thread ([this] {
        editor->requests.openRequest (circuit.get(), "bg", "wide.png", "From a worker", "OK", {}, {});
        editor->requests.setProgress ("bg", "Level", 2.5, 1.0, 4.0, "dB");
    }).join();

    auto& r = editor->requests;
    EXPECT_EQ (r.askRequest ("bg", "TEXT").toString(), "From a worker");
    EXPECT_EQ (r.askRequest ("bg", "IMAGE").toString(), "wide.png");
    EXPECT_EQ (r.askRequest ("bg", "PROGRESS_HEADER").toString(), "Level");
    EXPECT_EQ (r.askRequest ("bg", "PROGRESS_UNIT").toString(), "dB");
    EXPECT_TRUE (r.askRequest ("bg", "PROGRESS_VALUE").isDouble());
    EXPECT_DOUBLE_EQ ((double) r.askRequest ("bg", "PROGRESS_FROM"), 1.0);
    EXPECT_DOUBLE_EQ ((double) r.askRequest ("bg", "PROGRESS_TO"), 4.0);
    // Three ways to get a void answer: an unknown key, an id that is not open, and a message other
    // than "RTGUI".
    EXPECT_TRUE (r.askRequest ("bg", "COLOUR").isVoid());
    EXPECT_TRUE (r.askRequest ("other", "TEXT").isVoid());
    EXPECT_TRUE (r.ask ("jControl", "bg", "TEXT").isVoid());

    ASSERT_TRUE (qvtest::pumpUntil ([&] { return r.getWindow ("bg") != nullptr; }, 1000));
    qvtest::pump (40);
    EXPECT_EQ (r.getWindow ("bg")->getProgressUnit(), "dB");
    EXPECT_EQ (rtgui_generic::progressLabel (2.5, 1.0, 4.0, "dB"), "2.5 dB");

    // A reply with the wrong marker takes nothing.
    EXPECT_FALSE (r.reply ("bg", "x", true));
    // The refused reply left the request open, so TearDown destroys the editor with a dialog still
    // showing.
    EXPECT_EQ (r.getNumRequests(), 1);
}

//==============================================================================
class AboutBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        laf = std::make_unique<lookAndFeelQuorvane>();
        juce::Desktop::getInstance().setDefaultLookAndFeel (laf.get());
        // Large enough to hold the box at scale 2, which is 1200 by 600.
        owner.setSize (1300, 800);
        window = std::make_unique<qvtest::TestWindow> (owner);
    }
    void TearDown() override
    {
        // A box the test left open is freed here, since a JUCE component does not delete its
        // children. Counting down matters: each deletion removes the child from the owner and
        // would shift the indices of later ones.
        for (int i = owner.getNumChildComponents(); --i >= 0;)
            delete owner.getChildComponent (i);
        qvtest::pump (30);
        window.reset();
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
        laf.reset();
    }

    std::unique_ptr<lookAndFeelQuorvane> laf;
    juce::Component owner;
    std::unique_ptr<qvtest::TestWindow> window;
};

TEST_F (AboutBox, ShowsTheSplashWithTheBuildLinesAndCloses)
{
    pictureFolder folder;
    folder.addPicture ("GUIx2 Q5_splash.png", 600, 300, juce::Colour (0xff203060));
    jSimpleArchiveDirectory archive (folder.path());
    // The scale multiplies a base of 600 by 300 with 14 high text, giving the 1200, 600 and 28
    // below.
    archive.setScale (2.0);

    juce::Component::SafePointer<AboutModal> about (new AboutModal (&owner, &archive));
    EXPECT_EQ (about->getWidth(), 1200);
    EXPECT_EQ (about->getHeight(), 600);
    EXPECT_FLOAT_EQ (about->getFontHeight(), 28.0f);
    EXPECT_EQ (about->getTitleBar()->getTitle(), "About Quorvane");
    ASSERT_EQ (about->getButtonBar()->getNumButtons(), 1);
    EXPECT_EQ (about->getButtonBar()->getButton (0)->getButtonText(), "Close");
    // The version the build itself carries, and what the GPL asks an
    // interactive program to show: no warranty, the licence and where it is.
    const auto project = juce::File (qvtest::sourcePath()).getChildFile ("CMakeLists.txt").loadFileAsString();
    // Reading the version from the build script keeps the expectation right when the version
    // changes. If the marker is not found the result is empty, and since containsOnly accepts an
    // empty string, isNotEmpty is checked as well.
    const auto version = project.fromFirstOccurrenceOf ("project(Quorvane VERSION ", false, false).upToFirstOccurrenceOf (" ", false, false);
    ASSERT_TRUE (version.containsOnly ("0123456789.") && version.isNotEmpty()) << version;
    EXPECT_EQ (AboutModal::versionLine(), "Version: " + version + " [64 bit]");
    // sharedFolderPath is global, so it is put back for later tests. Until then only EXPECT checks
    // are used, because a failing ASSERT would return and skip the restore.
    const auto savedShared = sharedFolderPath;
    sharedFolderPath = qvtest::binaryPath() + "/shared";
    const auto legal = AboutModal::legalLines().joinIntoString (" ");
    EXPECT_TRUE (AboutModal::legalLines()[0].contains (juce::String (juce::Time::getCurrentTime().getYear())));
    for (const auto* words : { "GNU General Public License", "version 3", "NO WARRANTY" })
        EXPECT_TRUE (legal.contains (words)) << legal;
    EXPECT_FALSE (legal.contains ("All rights reserved")) << legal;
    // The documentation is expected beside the shared folder, not in it: "/shared" gives way to
    // "/doc/quorvane". The full stop ends the sentence in the legal text.
    EXPECT_TRUE (legal.contains (juce::File (qvtest::binaryPath()).getChildFile ("doc/quorvane").getFullPathName() + "."))
        << legal;
    sharedFolderPath = savedShared;
    // A margin of 36 on three sides: 1200 - 2 x 36 = 1128 wide, and the bottom at 396 + 168 = 564,
    // which is 600 - 36.
    EXPECT_EQ (about->getTextArea(), juce::Rectangle<int> (36, 396, 1128, 168));
    qvtest::pump (40);

    const auto shot = qvtest::snapshot (owner);
    qvtest::savePng (shot, qvtest::screenshotFile ("about_box"));
    const auto origin = about->getBounds().getPosition();
    // Well above the text area, which starts at 396, so only the splash colour is seen.
    EXPECT_EQ (qvtest::pixel (shot, origin.x + 100, origin.y + 100), juce::Colour (0xff203060));
    // The build lines are drawn in the light label colour over the picture's lower part.
    int light = 0;
    const auto textArea = about->getTextArea() + origin;
    for (int y = textArea.getY(); y < textArea.getBottom(); ++y)
        for (int x = textArea.getX(); x < textArea.getRight(); ++x)
            if (qvtest::brightness (shot, x, y) > 0.6f)
                ++light;
    // The splash's strongest channel is 0x60 of 0xff, about 0.38, so the background stays under
    // the 0.6 limit and only text pixels are counted.
    EXPECT_GT (light, 200);

    auto* close = about->getButtonBar()->getButton (0);
    qvtest::click (*close, close->getLocalBounds().getCentre().toFloat());
    qvtest::pump (40);
    EXPECT_EQ (about.getComponent(), nullptr);
    EXPECT_EQ (owner.getNumChildComponents(), 0);
}

TEST_F (AboutBox, SizesByTheArchiveScaleAndSurvivesAMissingSplash)
{
    pictureFolder folder;
    jSimpleArchiveDirectory archive (folder.path());
    archive.setScale (1.5);
    // This box is never closed by the test; TearDown deletes it as a child of owner.
    auto* about = new AboutModal (&owner, &archive);
    // 600 x 1.5 and 300 x 1.5: the size holds without a splash, so it does not come from the
    // picture.
    EXPECT_EQ (about->getWidth(), 900);
    EXPECT_EQ (about->getHeight(), 450);
    EXPECT_FALSE (about->getSplash().isValid());
    qvtest::pump (30);
    EXPECT_FALSE (qvtest::snapshot (owner).isNull());
}
} // namespace
} // namespace
} // namespace rtgui_tests
