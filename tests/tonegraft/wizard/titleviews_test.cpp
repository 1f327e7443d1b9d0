// The cloning program's title-bar view buttons and the editor's views behind
// them: a real editor over an engine run as the cloning program, in a real
// window, with its real library page and a stand-in for the cloning wizard.

#include "engine/engine.h"
#include "engine/enginehost.h"
#include "engine/warningbox.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/editor/cloningviews.h"
#include "gui/editor/editorviews.h"
#include "gui/editor/enginegui.h"
#include "gui/editor/titlebar.h"
#include "presets/hostservices.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/gui/controls/controltestsupport.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/hosts/standalone/standalonetestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"
#include "tonegraft/wizard/clonemanagerpage.h"
#include "tonegraft/wizard/clonerwizarddata.h"
#include "tonegraft/wizard/tonegraftviews.h"

#include <gtest/gtest.h>

namespace titleviews_tests
{
namespace
{
// Evaluated during static initialisation, before any test runs. SetUp reads the built gui archives
// from here, while the shared folder the tests run with is the scratch one made below.
const juce::File builtShared (qvtest::binaryPath() + "/shared");
using Look = jTitleGUI::TonegraftCategoryButton::TonegraftCategoryButtonLookAndFeel;

// Both statics are built on the first call and last for the whole process, so the tests here share
// one folder, and what one test leaves in it is there for the next. The scratch folder is declared
// first, so it is destroyed last.
juce::File viewsSharedFolder()
{
    static qvtest::scratchFolder folder ("qvtgviews");
    static const juce::File shared = qvtest::makeSharedFolder (folder.getFile().getChildFile ("shared"));
    return shared;
}

// Stands in for a wizard frame: records the commands it is sent.
class FakeFrame final : public juce::Component
{
public:
    // Keeps order and repeats, which lets a test tell a second start (another entry) from a run
    // left alone (no new entry).
    void handleCommandMessage (int id) override { commands.push_back (id); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF16161F)); }
    std::vector<int> commands;
};

// Pixels of a colour within an area of an image.
int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    // Only exact ARGB matches count. Blended pixels at the edges of glyphs are missed, so callers
    // test for more than 20 matches rather than an exact number.
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += image.getPixelAt (x, y).getARGB() == colour.getARGB() ? 1 : 0;
    return n;
}

// Puts a real editor in a window with the program's global state switched over to the cloning
// program, then puts that state back. Globals are set before the editor is made and restored after
// it is gone, because the editor is built against them.
class TitleViews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here skips the test body, but googletest still calls TearDown, which
        // therefore has to cope with a half-built fixture.
        ASSERT_TRUE (qvtest::ensureGui());
        ASSERT_TRUE (builtShared.getChildFile ("gui/TG.sa").existsAsFile()) << "build qv_shared_data";
        shared.set (viewsSharedFolder());
        qv::installQuorvaneLookAndFeel();
        qv::installEditorViews();
        previousWarnings = qv::setWarningBoxHandler ([] (const juce::String&, const juce::String&, const juce::String&) {});
        common = std::make_unique<jSimpleArchive> (builtShared.getChildFile ("gui/shared.sa").getFullPathName());
        simulator = std::make_unique<jSimpleArchive> (builtShared.getChildFile ("gui/Q5.sa").getFullPathName());
        // Builds a chain by pointer: product falls back to simulator, and simulator to common.
        // Each archive has to stay alive as long as the one that points to it.
        simulator->setFallback (common.get(), false);
        product = std::make_unique<jSimpleArchive> (builtShared.getChildFile ("gui/TG.sa").getFullPathName());
        product->setFallback (simulator.get(), false);
        previousGuiArchive = guiArchive;
        guiArchive = product.get();
        savedPrefix = productPrefix;
        productPrefix = "TG";
        // The flag is global, so a run marked as started in one test would otherwise make the next
        // one ask questions.
        qv::clonerWizardFlags().runStarted = false;

        // Installed first, so that the makers copied on the next line are the real ones. Only
        // clonerWizard is then replaced, and the library page stays real.
        qv::installTonegraftViews();
        auto makers = qv::getCloningViewMakers();
        // The lambda captures this, so TearDown has to clear the makers before the fixture is
        // destroyed. The fixture keeps only a SafePointer to the frame it returns, which turns
        // null when the frame is deleted.
        makers.clonerWizard = [this] (jEngineGUI&, juce::Rectangle<int> area) -> juce::Component* {
            auto* frame = new FakeFrame();
            frame->setBounds (area);
            cloner = frame;
            return frame;
        };
        qv::setCloningViewMakers (makers);

        engine = std::make_unique<jcEngine> (&host);
        // If the created editor is of another type, the cast gives null and the assertion below
        // stops the test.
        editor.reset (dynamic_cast<jEngineGUI*> (engine->createEditor (processor)));
        ASSERT_NE (editor, nullptr);
        window = std::make_unique<qvtest::TestWindow> (*editor);
        ASSERT_NE (bar(), nullptr);
        // The player view is not set as soon as the editor exists; it arrives through the message
        // loop. Waiting up to two seconds gives each test the same starting point, with PLAYER on.
        ASSERT_TRUE (qvtest::pumpUntil ([this] { return bar()->getCurrentView() == "tg_player"; }, 2000));
    }

    void TearDown() override
    {
        // The answerer installed by answerWith captures the fixture, so it must not outlive it.
        qv::setOkCancelAnswerer ({});
        qv::clonerWizardFlags().runStarted = false;
        if (editor != nullptr)
            qvtest::closeNotices (*editor);
        // The window refers to the editor and the editor to the engine, so they go in that order.
        // The pump lets messages still queued after the editor's end be handled while the engine
        // exists.
        window.reset();
        editor.reset();
        qvtest::pump (30);
        engine.reset();
        qv::setCloningViewMakers ({});
        productPrefix = savedPrefix;
        qv::setWarningBoxHandler (previousWarnings);
        // Done before the fixture's archives are destroyed, so the global does not keep pointing
        // at product.
        guiArchive = previousGuiArchive;
        shared.restore();
    }

    jTitleGUI* bar() const { return editor->getTitleBar(); }
    // Dereferences without a check, so view has to be one of the names in categoryButtonSpecs.
    jTitleGUI::TonegraftCategoryButton& button (const char* view) { return *bar()->getCategoryButton (view); }

    // A real click in the middle of a view button.
    void click (const char* view)
    {
        auto& b = button (view);
        qvtest::click (b, b.getLocalBounds().getCentre().toFloat());
        qvtest::pump (20);
    }

    // Joins the texts of the lit buttons in spec order. Two lit buttons would give two words and
    // none an empty string, so comparing with "PLAYER" also proves that the others are off.
    juce::String onButtons()
    {
        juce::StringArray on;
        for (const auto& spec : jTitleGUI::categoryButtonSpecs)
            if (button (spec.view).getToggleState())
                on.add (spec.text);
        return on.joinIntoString (" ");
    }

    // The questions asked, answered by answer.
    juce::StringArray answerWith (bool answer)
    {
        questions.clear();
        // Each question is stored as "message|first|second", so a test checks the wording and the
        // button texts in one comparison. The answerer stays installed, with its answer fixed,
        // until the next call or TearDown.
        qv::setOkCancelAnswerer ([this, answer] (const juce::String& message, const juce::String& first,
                                                 const juce::String& second, const juce::String&) {
            questions.add (message + "|" + first + "|" + second);
            return answer;
        });
        return questions;
    }

    void shot (const juce::String& name)
    {
        qvtest::pump (80);
        EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (*editor), qvtest::screenshotFile (name)));
    }

    jcOfflineEngineHost host;
    qvtest::silentProcessor processor;
    std::unique_ptr<jcEngine> engine;
    std::unique_ptr<jEngineGUI> editor;
    std::unique_ptr<qvtest::TestWindow> window;
    // Set by the clonerWizard maker when the editor asks for its wizard.
    juce::Component::SafePointer<FakeFrame> cloner;
    juce::StringArray questions;
    // Members are destroyed in reverse order: product, then simulator, then common, so no archive
    // outlives its fallback.
    std::unique_ptr<jSimpleArchive> common, simulator, product;

private:
    qvtest::scopedSharedFolder shared;
    juce::String savedPrefix;
    qv::WarningBoxHandler previousWarnings;
    jSimpleArchive* previousGuiArchive = nullptr;
};

//==============================================================================
TEST_F (TitleViews, FiveButtonsReplaceTheViewButtonsAndPlayerIsLitAtStart)
{
    const double s = bar()->getGuiScale();
    for (const auto& spec : jTitleGUI::categoryButtonSpecs)
    {
        SCOPED_TRACE (spec.text);
        auto& b = button (spec.view);
        EXPECT_EQ (b.getButtonText(), spec.text);
        EXPECT_EQ (b.getRadioGroupId(), 1);
        // Each edge is scaled and truncated separately, not rounded: at a scale of 1.5, an x of 7
        // gives 10.5 and so 10.
        EXPECT_EQ (b.getBounds(), juce::Rectangle<int> ((int) (spec.x * s), (int) (spec.y * s), (int) (spec.width * s),
                                                        (int) (spec.height * s)));
    }
    for (const auto* name : jTitleGUI::viewButtonNames)
        EXPECT_EQ (bar()->getViewButton (name), nullptr) << name;
    EXPECT_EQ (bar()->getHeight(), (int) (36 * s)) << "the cloning program's one-row bar";
    EXPECT_EQ (onButtons(), "PLAYER");
    EXPECT_FALSE (bar()->getPresetManagerButton()->isVisible());

    // PLAYER filled and teal; the others white on the bar's own background.
    qvtest::pump (40);
    // The snapshot is of the bar alone, so a button's bounds within the bar serve directly as
    // pixel coordinates.
    const auto image = qvtest::snapshot (*bar());
    const auto player = button ("tg_player").getBounds();
    // Two pixels in from the corner, to read the button's fill and not its centred text.
    EXPECT_EQ (image.getPixelAt (player.getX() + 2, player.getY() + 2).getARGB(), Look::litFill);
    EXPECT_GT (countColour (image, player, juce::Colour (Look::litText)), 20);
    const auto browser = button ("tg_presetmanager").getBounds();
    EXPECT_NE (image.getPixelAt (browser.getX() + 2, browser.getY() + 2).getARGB(), Look::litFill);
    EXPECT_EQ (countColour (image, browser, juce::Colour (Look::litText)), 0);
    EXPECT_GT (countColour (image, browser, juce::Colours::white), 20);
    shot ("tonegraft_title_buttons_start");

    // Hovered, a button lights up without going on.
    auto& cloud = button ("tg_cloud");
    // The pointer moves but nothing is pressed, so the fill changes while the toggle state stays
    // with PLAYER.
    qvtest::mouseMove (cloud, cloud.getLocalBounds().getCentre().toFloat());
    qvtest::pump (40);
    const auto hovered = qvtest::snapshot (*bar());
    EXPECT_EQ (hovered.getPixelAt (cloud.getX() + 2, cloud.getY() + 2).getARGB(), Look::litFill);
    EXPECT_EQ (onButtons(), "PLAYER");
}

// What each click sends its listener, and that one button is on at a time.
TEST_F (TitleViews, EachClickSendsItsViewMessageAndBrowserOnlyOnce)
{
    qvtest::recordingListener heard;
    juce::Component owner;
    owner.setSize (750, 300);
    // This bar reports to a recorder and not to an editor, so the test sees what a click sends
    // without anything acting on it.
    jTitleGUI standalone (&owner, &heard, engine.get());
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! heard.messages.empty(); }, 2000));
    auto& bar = standalone;
    // Writes each message as "name(v1,v2)" and empties the record, so a call returns only what
    // came since the last one. A bool gets a "b": true reads "1b", while an empty value reads as
    // nothing, as in "tg_player(,)".
    auto take = [&] {
        juce::StringArray out;
        for (const auto& m : heard.messages)
            out.add (m.name + "(" + m.v1.toString() + (m.v1.isBool() ? "b" : "") + "," + m.v2.toString() + ")");
        heard.messages.clear();
        return out.joinIntoString (" ");
    };
    EXPECT_EQ (take(), "tg_player(,)") << "the start's click on PLAYER";

    struct Case
    {
        const char* view;
        const char* sent;
    };
    // The rows run in order on one bar, and each depends on the view left by the row before. The
    // last row sends again because PLAYER came between, unlike the second row, where the browser
    // was still current.
    const Case cases[] = {
        { "tg_presetmanager", "tg_presetmanager(clones,1)" },
        { "tg_presetmanager", "" }, // its page is shown already
        { "tg_cloner", "tg_cloner(1b,)" },
        { "tg_cloner", "tg_cloner(1b,)" }, // the editor ignores it
        { "tg_super_clone_assembler", "tg_super_clone_assembler(1b,)" },
        { "tg_cloud", "tg_cloud(1b,)" },
        { "tg_player", "tg_player(,)" },
        { "tg_presetmanager", "tg_presetmanager(clones,1)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.view);
        auto* b = bar.getCategoryButton (c.view);
        ASSERT_NE (b, nullptr);
        // triggerClick only posts the click; the pump below delivers it.
        b->triggerClick();
        qvtest::pump (20);
        EXPECT_EQ (take(), c.sent);
        EXPECT_EQ (bar.getCurrentView(), c.view);
        for (const auto& spec : jTitleGUI::categoryButtonSpecs)
            EXPECT_EQ (bar.getCategoryButton (spec.view)->getToggleState(), juce::String (spec.view) == c.view) << spec.text;
    }

    // The editor's "jControl" with value 1 picks a view as its button would.
    bar.say ("jControl", "tg_player", 1);
    EXPECT_EQ (take(), "tg_player(,)");
    EXPECT_TRUE (bar.getCategoryButton ("tg_player")->getToggleState());
}

TEST_F (TitleViews, ClonerStartsTheWizardOnceAndLeavingARunAsksFirst)
{
    ASSERT_NE (cloner, nullptr) << "made with the editor's first layout";
    const double s = bar()->getGuiScale();
    // The wizard gets everything under the bar: at a scale of 2 it starts at y = 72 and is 72
    // shorter than the editor.
    EXPECT_EQ (cloner->getBounds(), juce::Rectangle<int> (0, (int) (36 * s), editor->getWidth(),
                                                          editor->getHeight() - (int) (36 * s)));
    EXPECT_FALSE (cloner->isVisible());

    click ("tg_cloner");
    EXPECT_TRUE (cloner->isVisible());
    EXPECT_EQ (cloner->commands, std::vector<int> { 2023 });
    EXPECT_TRUE (editor->isClonerViewActive());
    EXPECT_EQ (onButtons(), "CLONER");
    shot ("tonegraft_title_cloner_view");

    // Again, while shown: the run goes on untouched.
    click ("tg_cloner");
    // The bar does send its message for this second click, so it is the editor that leaves the
    // shown wizard alone.
    EXPECT_EQ (cloner->commands, std::vector<int> { 2023 });

    // Before a run has started the player leaves without a question.
    answerWith (true);
    // A "Yes" is ready, but runStarted is still false, so the answerer is never called.
    click ("tg_player");
    EXPECT_TRUE (questions.isEmpty());
    EXPECT_FALSE (cloner->isVisible());
    EXPECT_FALSE (editor->isClonerViewActive());

    click ("tg_cloner");
    EXPECT_EQ (cloner->commands, (std::vector<int> { 2023, 2023 })) << "shown again, it starts again";
    // Set by hand, since the fake frame only records commands and never starts a run.
    qv::clonerWizardFlags().runStarted = true;
    const juce::String asked = juce::String (qv::leaveClonerQuestion) + "|Yes|No";

    // "No" keeps the run and puts CLONER back on, for every other view.
    answerWith (false);
    // Questions are cleared on each pass, so exactly one has to be asked per refused click.
    for (const auto* view : { "tg_cloud", "tg_player", "tg_super_clone_assembler", "tg_presetmanager" })
    {
        SCOPED_TRACE (view);
        questions.clear();
        click (view);
        EXPECT_EQ (questions, juce::StringArray { asked });
        EXPECT_TRUE (cloner->isVisible());
        EXPECT_EQ (onButtons(), "CLONER");
        EXPECT_EQ (bar()->getCurrentView(), "tg_cloner");
        EXPECT_TRUE (editor->isClonerViewActive());
    }
    EXPECT_EQ (editor->getCloneManagerPage(), nullptr) << "declined, nothing was made";
    // Putting CLONER back on after a "No" must not count as showing the wizard anew, or a third
    // 2023 would be here.
    EXPECT_EQ (cloner->commands.size(), 2u);

    // "Yes" leaves: the wizard is hidden (which ends its run).
    answerWith (true);
    click ("tg_cloud");
    EXPECT_EQ (questions, juce::StringArray { asked });
    EXPECT_FALSE (cloner->isVisible());
    EXPECT_EQ (onButtons(), "CLOUD");
    EXPECT_FALSE (editor->isClonerViewActive());
    // Off the cloner view no question is asked, run or not.
    questions.clear();
    // runStarted is still true at this point, so the silence comes from the wizard no longer being
    // the current view.
    click ("tg_player");
    EXPECT_TRUE (questions.isEmpty());
}

TEST_F (TitleViews, AFinishedWizardReturnsToThePlayer)
{
    click ("tg_cloner");
    ASSERT_TRUE (cloner->isVisible());
    // Posted, as a wizard's end would be, so the editor handles it only once the pump runs.
    editor->postCommandMessage (jEngineGUI::wizardFinishedCommand);
    qvtest::pump (40);
    EXPECT_FALSE (cloner->isVisible());
    EXPECT_EQ (onButtons(), "PLAYER");
    EXPECT_EQ (bar()->getCurrentView(), "tg_player");
    EXPECT_FALSE (editor->isClonerViewActive());
}

TEST_F (TitleViews, BrowserOpensTheLibraryOnItsClonesEachTime)
{
    click ("tg_presetmanager");
    auto* page = dynamic_cast<TonegraftPresetManager*> (editor->getCloneManagerPage());
    ASSERT_NE (page, nullptr);
    // Counted after the first click has made the page, so the comparison at the end shows that
    // reopening adds no view.
    const auto viewsMade = editor->getCloningViews().size();
    const double s = bar()->getGuiScale();
    const int top = bar()->getHeight();
    EXPECT_EQ (page->getBounds(), juce::Rectangle<int> (0, top, (int) (s * 750), editor->getHeight() - top));
    EXPECT_TRUE (page->isVisible());
    // The browser inside the page appears some time after the click, so the category is read only
    // once it exists.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return page->getClonesBrowser() != nullptr; }, 3000));
    qvtest::pump (60);
    EXPECT_EQ (page->getCategory(), TonegraftPresetManager::clonesCategory);
    shot ("tonegraft_title_browser_view");

    // The player picks the presets; BROWSER again while shown changes nothing.
    page->setCategory (TonegraftPresetManager::presetsCategory);
    qvtest::pump (30);
    click ("tg_presetmanager");
    EXPECT_EQ (page->getCategory(), TonegraftPresetManager::presetsCategory);

    // The page's own way back to the player (a clone loaded) shows on the bar.
    editor->say ("tg_player");
    EXPECT_FALSE (page->isVisible());
    EXPECT_EQ (onButtons(), "PLAYER");

    click ("tg_presetmanager");
    // The same pointer proves the page was hidden and reused, which also keeps page valid
    // throughout the test.
    EXPECT_EQ (editor->getCloneManagerPage(), page) << "kept, not made again";
    EXPECT_TRUE (page->isVisible());
    qvtest::pump (30);
    // Coming from another view resets the page to its clones, although it was left on the presets;
    // the click made while it was showing did not.
    EXPECT_EQ (page->getCategory(), TonegraftPresetManager::clonesCategory);
    EXPECT_EQ (editor->getCloningViews().size(), viewsMade);
}
} // namespace
} // namespace titleviews_tests
