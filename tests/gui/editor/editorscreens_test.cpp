#include "gui/editor/enginegui.h"

#include "engine/audioprocessor.h"
#include "engine/engine.h"
#include "engine/module.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/widgets/jcontrolcabmic.h"
#include "gui/controls/widgets/jcontrolcombo.h"
#include "gui/editor/editorviews.h"
#include "gui/editor/moduleview.h"
#include "gui/editor/options.h"
#include "gui/editor/titlebar.h"
#include "engine/modulelibrary.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/support/guitest.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

namespace editorscreens_tests
{
namespace
{

// The whole editor as a player sees it, at two GUI scales: a processor whose
// chain A holds the British Crunch Amp (with the cabinet the editor adds) in
// its amps and the Green Overdrive in its stomps. The pictures go to the
// build's screenshot folder; the checks look at chosen pixels of them.
// The process's shared folder (bundled modules, GUI archives) is the one the
// environment of enginegui_test.cpp prepares before any test runs.
namespace
{
constexpr const char* britishUuid = "d7767d4b-610b-4562-b325-9952b6757da9";
constexpr const char* greenUuid = "22eb5fc0-3cfe-4c78-89f4-05e06620dbc9";
constexpr const char* cabMicUuid = "241a1f58bd2e875fa6ae034d39e41034";

// Largest channel difference of two colours.
int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

// How many of the image's pixels in the area differ from the colour by more
// than the tolerance, as a share of the area.
float shareUnlike (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 6)
{
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return 0.0f;
    int unlike = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (colourDistance (image.getPixelAt (x, y), colour) > tolerance)
                ++unlike;
    return (float) unlike / (float) (area.getWidth() * area.getHeight());
}

// Mean channel difference between an area of b and the same area of a with
// b's origin at atA, over the pixels that b covers fully (its see-through parts show what lies beneath).
float meanDifference (const juce::Image& a, juce::Point<int> atA, const juce::Image& b, juce::Rectangle<int> areaB)
{
    double sum = 0.0;
    int n = 0;
    for (int y = areaB.getY(); y < areaB.getBottom(); ++y)
        for (int x = areaB.getX(); x < areaB.getRight(); ++x)
        {
            const auto pb = b.getPixelAt (x, y);
            if (pb.getAlpha() < 255)
                continue;
            const auto pa = a.getPixelAt (atA.x + x, atA.y + y);
            sum += std::abs ((int) pa.getRed() - (int) pb.getRed()) + std::abs ((int) pa.getGreen() - (int) pb.getGreen())
                   + std::abs ((int) pa.getBlue() - (int) pb.getBlue());
            n += 3;
        }
    return n > 0 ? (float) (sum / n) : 255.0f;
}

// What one editor showed at one scale.
struct Shot
{
    double archiveScale = 0.0;
    int editorWidth = 0, editorHeight = 0, titleHeight = 0;
    juce::Rectangle<int> ampBounds, cabBounds, pedalBounds; // in editor coordinates
    int pedalXOnBoard = 0, moduleRow = 0, boardTop = 0;
};
} // namespace

class EditorScreens : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        if (jKnownPluginList::findModule (britishUuid) == nullptr || jKnownPluginList::findModule (greenUuid) == nullptr)
            GTEST_SKIP() << "the module library was filled from a folder without the bundled modules";
        qv::installQuorvaneLookAndFeel();
        qv::installEditorViews();
        options = qv::optionsFile();
        hadOptions = options.existsAsFile();
        savedOptions = hadOptions ? options.loadFileAsString() : juce::String();
        // The flag would ask the scale question a second after the editor opens.
        qv::keepGuiSettingsFile().deleteFile();
        flags = { getAlwaysOnTopPlugins(), getRetainTextEditorFocus() };
    }

    void TearDown() override
    {
        close();
        if (options == juce::File())
            return;
        if (hadOptions)
            options.replaceWithText (savedOptions);
        else
            options.deleteFile();
        // The editor reads these from the file; other tests see them as they were.
        setAlwaysOnTopPlugins (flags[0]);
        setRetainTextEditorFocus (flags[1]);
    }

    void open (double guiScaling)
    {
        options.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<options gui_scaling=\""
                                 + juce::String (guiScaling, 1) + "\"/>\n");
        processor = std::make_unique<jAudioProcessor>();
        engine = processor->getEngine();
        auto* made = engine->createEditor (*processor);
        ASSERT_NE (made, nullptr);
        editor.reset (dynamic_cast<jEngineGUI*> (made));
        ASSERT_NE (editor, nullptr);
        ASSERT_EQ (editor->getCurrentView(), jEngineGUI::ampView);
        // Through the editor, as the picker does it: the amp brings its cabinet.
        editor->say ("Insert UUID", britishUuid, 0);
        ASSERT_EQ (engine->getNumModules (0, 1), 2);
        ASSERT_EQ (engine->getModule (0, 1, 1)->getUuid().removeCharacters ("-"), cabMicUuid);
        ASSERT_NE (engine->insertModule (greenUuid, 0, 0, {}, {}, {}, -1, false, false), nullptr);
        window = std::make_unique<qvtest::TestWindow> (*editor);
        qvtest::pump (150);
    }

    void close()
    {
        window.reset();
        editor.reset();
        processor.reset();
        engine = nullptr;
        qvtest::pump (20);
    }

    juce::Component* viewOf (int sub, int index)
    {
        auto* m = engine->getModule (0, sub, index);
        return m != nullptr && m->getGUI() != nullptr ? &m->getGUI()->getViewComponent() : nullptr;
    }

    juce::Rectangle<int> inEditor (juce::Component* c) { return editor->getLocalArea (c, c->getLocalBounds()); }

    static juce::String scaleName (double guiScaling) { return guiScaling == 1.0 ? "scale1" : "scale1_5"; }

    // Opens the editor at a scale, photographs both views, checks what must be
    // where, and returns the geometry for the comparison across scales.
    Shot photograph (double guiScaling)
    {
        Shot shot;
        open (guiScaling);
        if (HasFatalFailure())
            return shot;
        const auto name = scaleName (guiScaling);
        shot.archiveScale = editor->getArchive().getScale();
        shot.editorWidth = editor->getWidth();
        shot.editorHeight = editor->getHeight();
        auto* title = editor->getTitleBar();
        EXPECT_NE (title, nullptr);
        if (title == nullptr)
            return shot;
        shot.titleHeight = title->getHeight();

        // ---- the amp view ----
        auto* amp = viewOf (1, 0);
        auto* cab = viewOf (1, 1);
        EXPECT_NE (amp, nullptr);
        EXPECT_NE (cab, nullptr);
        if (amp == nullptr || cab == nullptr)
            return shot;
        shot.ampBounds = inEditor (amp);
        shot.cabBounds = inEditor (cab);
        auto amps = qvtest::snapshot (*editor);
        EXPECT_TRUE (qvtest::savePng (amps, qvtest::screenshotFile ("editor_amps_" + name)));
        if (auto grab = qvtest::screenGrab (*editor); grab.isValid())
            qvtest::savePng (grab, qvtest::screenshotFile ("editor_amps_" + name + "_screen"));

        checkTitleArt (amps, name);
        // The amp's face right below the title bar, the cabinet below it:
        // the editor's picture there is the view's own.
        EXPECT_EQ (shot.ampBounds.getPosition(), juce::Point<int> (0, shot.titleHeight)) << name;
        EXPECT_EQ (shot.cabBounds.getPosition(), juce::Point<int> (0, shot.ampBounds.getBottom())) << name;
        const auto ampFace = qvtest::snapshot (*amp);
        EXPECT_LT (meanDifference (amps, shot.ampBounds.getPosition(), ampFace, ampFace.getBounds().reduced (4)), 2.0f)
            << name;
        const auto cabFace = qvtest::snapshot (*cab);
        EXPECT_LT (meanDifference (amps, shot.cabBounds.getPosition(), cabFace, cabFace.getBounds().reduced (4)), 2.0f)
            << name;
        // Below the stack the backdrop, away from the add button and its caption.
        const int s10 = (int) (10 * shot.archiveScale);
        const auto below = juce::Rectangle<int> (s10, shot.cabBounds.getBottom() + s10, 4 * s10, 4 * s10);
        EXPECT_LT (below.getBottom(), shot.editorHeight) << name;
        EXPECT_EQ (shareUnlike (amps, below, juce::Colour (0xff13131b), 0), 0.0f) << name;
        EXPECT_GT (shareUnlike (amps, shot.ampBounds.reduced (s10), juce::Colour (0xff13131b)), 0.9f)
            << "the amp's face covers the backdrop";

        // ---- the pedal view ----
        // Through the title bar's button, as a player gets there, so the
        // picture shows the stomps tab lit over the board.
        title->say ("jControl", "stomps_a", 1);
        qvtest::pump (100);
        EXPECT_TRUE (editor->isCurrentView (0, jEngineGUI::pedalView)) << name;
        auto* pedal = viewOf (0, 0);
        EXPECT_NE (pedal, nullptr);
        auto* board = editor->getPedalBackground();
        if (pedal == nullptr || board == nullptr)
            return shot;
        shot.pedalBounds = inEditor (pedal);
        shot.pedalXOnBoard = pedal->getX();
        shot.moduleRow = board->getModuleRow();
        shot.boardTop = board->getBoardTop();
        auto pedals = qvtest::snapshot (*editor);
        EXPECT_TRUE (qvtest::savePng (pedals, qvtest::screenshotFile ("editor_pedals_" + name)));
        if (auto grab = qvtest::screenGrab (*editor); grab.isValid())
            qvtest::savePng (grab, qvtest::screenshotFile ("editor_pedals_" + name + "_screen"));

        checkTitleArt (pedals, name);
        EXPECT_EQ (pedal->getParentComponent(), board);
        EXPECT_EQ (shot.pedalXOnBoard, 70) << "the first pedal sits 70 pixels in, at every scale";
        EXPECT_EQ (pedal->getY(), shot.moduleRow);
        const auto pedalFace = qvtest::snapshot (*pedal);
        EXPECT_LT (meanDifference (pedals, shot.pedalBounds.getPosition(), pedalFace, pedalFace.getBounds().reduced (4)),
                   3.0f)
            << name;
        checkBoardArt (pedals, *board, shot, name);
        return shot;
    }

    // The title bar's own picture from the resource archive across the top,
    // at points no control covers.
    void checkTitleArt (const juce::Image& shot, const juce::String& name)
    {
        auto& archive = editor->getArchive();
        const auto art = archive.getImage ("TitleBar/titlebar.png");
        ASSERT_TRUE (art.isValid()) << "the title bar's art is in the resource archive";
        EXPECT_EQ (art.getWidth(), editor->getWidth()) << name;
        EXPECT_NEAR (art.getHeight(), editor->getTitleBar()->getHeight(), 1) << name;
        const auto s = archive.getScale();
        for (auto p : { juce::Point<int> (140, 14), juce::Point<int> (200, 20), juce::Point<int> (745, 3),
                        juce::Point<int> (4, 3) })
        {
            const int x = (int) (p.x * s), y = (int) (p.y * s);
            EXPECT_LE (colourDistance (shot.getPixelAt (x, y), art.getPixelAt (x, y)), 3)
                << name << " title art at (" << x << ", " << y << ")";
        }
    }

    // The board's left end piece is drawn at (0, board top); within it, away
    // from the view's left edge and left of the first pedal (which covers
    // part of it at larger scales), the picture is the art's.
    void checkBoardArt (const juce::Image& shot, jComponentWithPedalBackground& board, const Shot& geometry,
                        const juce::String& name)
    {
        const auto& left = board.getImage (jComponentWithPedalBackground::boardLeft);
        ASSERT_TRUE (left.isValid()) << name;
        const auto origin = editor->getLocalPoint (&board, juce::Point<int> (0, geometry.boardTop));
        int compared = 0, alike = 0;
        for (int y = left.getHeight() / 4; y < left.getHeight() * 3 / 4; y += 7)
            for (int x = left.getWidth() / 2; x < juce::jmin (left.getWidth(), geometry.pedalXOnBoard); x += 3)
            {
                const auto art = left.getPixelAt (x, y);
                if (art.getAlpha() < 255)
                    continue;
                ++compared;
                // The view's edge shadows and highlights shade the art a little.
                const auto seen = shot.getPixelAt (origin.x + x, origin.y + y);
                auto within = [] (juce::uint8 drawn, juce::uint8 source) {
                    return std::abs ((int) drawn - (int) source) <= juce::jmax (12, (int) source * 3 / 10);
                };
                if (within (seen.getRed(), art.getRed()) && within (seen.getGreen(), art.getGreen())
                    && within (seen.getBlue(), art.getBlue()))
                    ++alike;
            }
        ASSERT_GT (compared, 10) << name;
        EXPECT_GT ((float) alike / (float) compared, 0.8f) << name << ": the board's end piece is where it belongs";
    }

    juce::File options;
    juce::String savedOptions;
    bool hadOptions = false;
    std::array<bool, 2> flags {};
    std::unique_ptr<jAudioProcessor> processor;
    jcEngine* engine = nullptr;
    std::unique_ptr<jEngineGUI> editor;
    std::unique_ptr<qvtest::TestWindow> window;
};

TEST_F (EditorScreens, AmpAndPedalViewsAtScaleOneAndOneAndAHalf)
{
    const auto one = photograph (1.0);
    if (HasFatalFailure())
        return;
    close();
    const auto big = photograph (1.5);
    if (HasFatalFailure())
        return;
    if (std::abs (getOriginalDesktopScale() - 1.0f) > 0.01f)
        GTEST_SKIP() << "the display has a scale of its own";

    EXPECT_EQ (one.archiveScale, 1.0);
    EXPECT_EQ (big.archiveScale, 1.5);
    EXPECT_EQ (one.editorWidth, 750);
    EXPECT_EQ (big.editorWidth, 1125);
    // Everything else grows by the same factor, give or take the truncation:
    // the module views too, which read their geometry from their own archives.
    auto near = [] (int scaled, int base, const char* what) {
        EXPECT_NEAR (scaled, base * 1.5, 1.0) << what << " at GUI scale 1.5";
    };
    near (big.titleHeight, one.titleHeight, "title bar height");
    near (big.ampBounds.getY(), one.ampBounds.getY(), "amp top");
    near (big.ampBounds.getWidth(), one.ampBounds.getWidth(), "amp width");
    near (big.ampBounds.getHeight(), one.ampBounds.getHeight(), "amp height");
    near (big.cabBounds.getHeight(), one.cabBounds.getHeight(), "cabinet height");
    near (big.pedalBounds.getWidth(), one.pedalBounds.getWidth(), "pedal width");
    near (big.pedalBounds.getHeight(), one.pedalBounds.getHeight(), "pedal height");
    near (big.moduleRow - big.boardTop, one.moduleRow - one.boardTop, "module row below the board top");
    EXPECT_EQ (big.pedalXOnBoard, one.pedalXOnBoard) << "the 70 pixels are not scaled";
}

TEST_F (EditorScreens, TurningAnAmpKnobInTheEditorChangesTheParameter)
{
    open (1.0);
    if (HasFatalFailure())
        return;
    auto* module = engine->getModule (0, 1, 0);
    auto* view = dynamic_cast<jModuleGUI*> (viewOf (1, 0));
    ASSERT_NE (view, nullptr);
    auto* knob = view->findControlByMapName ("fGain", false);
    ASSERT_NE (knob, nullptr);

    auto value = [&] {
        engine->runParameterWork();
        return (double) module->getMessageValue ("fGain");
    };
    const double before = value();
    const int changes = engine->getChangeCounter();
    const auto centre = knob->getBounds().getCentre().toFloat();
    qvtest::drag (*view, centre, centre.translated (0.0f, -80.0f));
    qvtest::pumpUntil ([&] { return value() > before + 0.5; }, 1000);
    EXPECT_GT (value(), before + 0.5);
    EXPECT_GT (engine->getChangeCounter(), changes);

    // And back down past where it started.
    qvtest::drag (*view, centre, centre.translated (0.0f, 120.0f));
    qvtest::pumpUntil ([&] { return value() < before - 0.5; }, 1000);
    EXPECT_LT (value(), before - 0.5);
}

// The cabinet the editor puts behind the amp shows its cabinet and
// microphone by name and picture, and a cabinet the player picks from its
// list is the one the module then plays.
TEST_F (EditorScreens, TheCabinetBehindTheAmpShowsItsCabinetAndTakesThePlayersPick)
{
    open (1.0);
    if (HasFatalFailure())
        return;
    auto* module = engine->getModule (0, 1, 1);
    auto* view = dynamic_cast<jModuleGUI*> (viewOf (1, 1));
    ASSERT_NE (view, nullptr);
    std::vector<jControl*> controls;
    view->getControls (controls);
    auto listOf = [&] (const char* name) -> jControlComboFolderWildcard* {
        for (auto* c : controls)
            if (auto* list = dynamic_cast<jControlComboFolderWildcard*> (c); list != nullptr && c->getMapName (0) == name)
                return list;
        return nullptr;
    };
    auto* cabinets = listOf ("cab_name");
    auto* microphones = listOf ("mike_name");
    ASSERT_NE (cabinets, nullptr);
    ASSERT_NE (microphones, nullptr);
    jControlCab* picture = nullptr;
    for (auto* c : controls)
        if (auto* cab = dynamic_cast<jControlCab*> (c); cab != nullptr && cab->useCabImage)
            picture = cab;
    ASSERT_NE (picture, nullptr);

    EXPECT_EQ (cabinets->getBox().getText(), "Brackenrig 4x12 (BL)");
    EXPECT_EQ (microphones->getBox().getText(), "MD421 (M)");
    EXPECT_TRUE (picture->displayImage.isValid()) << "the cabinet's picture";

    int dunmore = 0;
    for (int i = 0; i < cabinets->getBox().getNumItems(); ++i)
        if (cabinets->getBox().getItemText (i) == "Dunmore 4x10 Bass")
            dunmore = cabinets->getBox().getItemId (i);
    ASSERT_NE (dunmore, 0) << "the bundled cabinets are listed";
    const auto before = picture->displayImage.createCopy();
    cabinets->getBox().setSelectedId (dunmore, juce::sendNotificationSync);
    qvtest::pumpUntil ([&] { return module->queryCircuits ("cab_name").toString() == "Dunmore 4x10 Bass"; }, 1000);
    EXPECT_EQ (module->queryCircuits ("cab_name").toString(), "Dunmore 4x10 Bass");
    EXPECT_EQ (module->getMessageValue ("cab_name").toString(), "Dunmore 4x10 Bass");
    auto pictureMoved = [&] {
        return picture->displayImage.isValid()
               && meanDifference (before, {}, picture->displayImage, picture->displayImage.getBounds()) > 0.0f;
    };
    qvtest::pumpUntil (pictureMoved, 2000);
    EXPECT_TRUE (pictureMoved()) << "the picture follows the pick";
}
} // namespace
} // namespace editorscreens_tests
