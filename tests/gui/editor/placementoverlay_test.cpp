/*
 * Drives the placement overlay with mouse events over a real editor and checks what it draws,
 * which position it finds and which message it sends its listener. The fixture writes small
 * archives and images to temporary folders, points the process-wide paths at them, then builds
 * engine, editor and window in that order. A test adds modules, shows their view, opens an
 * overlay, moves the pointer and usually clicks; the recorded messages carry the outcome. Views
 * must be shown before an overlay is aimed at them, because the pointer positions are worked out
 * from the live module views.
 */
#include "gui/editor/placementoverlay.h"

#include "engine/editorhooks.h"
#include "engine/engine.h"
#include "engine/enginehost.h"
#include "engine/module.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/editor/editorviews.h"
#include "gui/editor/enginegui.h"
#include "gui/editor/titlebar.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"
#include "tests/gui/controls/controltestsupport.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

namespace placementoverlay_tests
{
namespace
{


namespace
{
// The split start must be known to the module library by its name. The
// library is scanned once per process, from this test's folder only when no
// earlier test scanned another.
constexpr const char* splitStartUuid = "33333333-cccc-4000-8000-000000000001";
// The splitter test relies on the "[1]" in this name: it marks the module as a split start, and
// the fallback search there looks for the same text.
constexpr const char* splitStartName = "Fixture Split [1]";

// A single module input keeps modules with this network from counting as mergers. The split start
// in the shared folder uses it too, so its name alone sets it apart.
const char* plainNetwork = "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"/>"
                           "<circuit stockname=\"moduleoutput\" SUID=\"2\"/></circuitnetwork>";
// Two module inputs make a merger.
const char* mergerNetwork = "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"/>"
                            "<circuit stockname=\"moduleinput\" SUID=\"3\"/>"
                            "<circuit stockname=\"moduleoutput\" SUID=\"2\"/></circuitnetwork>";

using qvtest::bytesOf;
using qvtest::silentProcessor;

// An event delivered straight to a handler, for what the peer cannot do
// (a press that no move preceded).
juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> p)
{
    // One time and one point serve both the event and its mouse-down, so it reads as a single
    // click without a drag. The modifiers are empty: no button is reported as held.
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now,
             1, false };
}

// Pixels of the image inside the area that are not fully transparent.
int paintedPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    // An area reaching past the image counts only its inner part, and one wholly outside leaves
    // nothing to loop over and gives 0.
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return n;
}
} // namespace

// A real editor over an engine whose modules come from the test's own
// folders; the glow images are opaque white bars.
class PlacementOverlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        lookAndFeel.install();
        // These globals belong to the whole process, so the old values are kept for TearDown to
        // put back for later tests.
        savedShared = sharedFolderPath;
        savedStandalone = standaloneProgram;
        standaloneProgram = false;

        {
            // Entries are only queued here and nothing writes them explicitly, so the archive is
            // finished when the writer goes out of scope. The block must therefore end before
            // anything reads split.sa.
            jSimpleArchiveCreate w (shared.file ("modules/split.sa").getFullPathName());
            w.getQueue().push_back ({ "meta.xml", bytesOf ("<module UUID=\"" + juce::String (splitStartUuid)
                                                           + "\" name=\"" + splitStartName + "\" categories=\"Pedals\"/>") });
            w.getQueue().push_back ({ "circuitnetwork.xml", bytesOf (plainNetwork) });
        }
        sharedFolderPath = shared.folder().getFullPathName();

        // The pedal glow stands upright and the rack glow lies flat, matching markers that are 2
        // pixels wide between pedals and 2 pixels high between rack modules.
        qvtest::writePng (art, "insertpedal_glow.png", qvtest::solid (10, 40, juce::Colours::white));
        qvtest::writePng (art, "insertrack_glow.png", qvtest::solid (60, 8, juce::Colours::white));
        module.writeText ("m/circuitnetwork.xml", plainNetwork);
        module.writeText ("m/gui_pedal.xml", "<jControlPanel cx=\"80\" cy=\"120\"/>");
        // Folder "m" has both panels and so serves pedal and rack sub-chains; "merger" has only a
        // pedal panel and fits the stomps alone.
        module.writeText ("m/gui_rack.xml", "<jControlPanel cx=\"750\" cy=\"80\"/>");
        module.writeText ("merger/circuitnetwork.xml", mergerNetwork);
        module.writeText ("merger/gui_pedal.xml", "<jControlPanel cx=\"80\" cy=\"120\"/>");
        // The module being placed: a rack panel only, two thumbnails.
        qvtest::writePng (module, "placed/pedal_thumb.png", qvtest::solid (12, 12, juce::Colours::red));
        qvtest::writePng (module, "placed/rack_thumb.png", qvtest::solid (16, 6, juce::Colours::blue));

        // The editor reads what its engine's archive lacks from the global
        // GUI archive, here the test's art.
        qv::installEditorViews();
        savedGui = guiArchive;
        artArchive = std::make_unique<jSimpleArchiveDirectory> (art.folder().getFullPathName());
        // The global is a plain pointer; artArchive owns the object and lives until the fixture is
        // destroyed, after TearDown has dropped the engine and restored the old pointer.
        guiArchive = artArchive.get();
        engine = std::make_unique<jcEngine> (&host);

        editor = std::make_unique<jEngineGUI> (*engine, processor);
        window = std::make_unique<qvtest::TestWindow> (*editor, 20, 20);
        qvtest::pump (50);
    }

    void TearDown() override
    {
        // An overlay that was clicked may have deleted itself already. Its SafePointer is then
        // null and the delete does nothing.
        for (auto& o : overlays)
            delete o.getComponent();
        qvtest::pump (20);
        // Taken down in the reverse order of building: the window shows the editor, and the editor
        // refers to the engine.
        window.reset();
        editor.reset();
        engine.reset();
        guiArchive = savedGui;
        sharedFolderPath = savedShared;
        standaloneProgram = savedStandalone;
        lookAndFeel.remove();
    }

    // folder "m" or "merger"; kind 0 pedal look, 2 rack look.
    void addModule (int subChain, const juce::String& folder = "m", const juce::String& uuid = "22222222-bbbb-4000-8000-00000000000a")
    {
        auto* m = new jcModule (engine.get(), new jSimpleArchiveDirectory (module.file (folder).getFullPathName()), {}, {},
                                uuid, 0, subChain == qv::kStomps ? 0 : 2, false);
        // Position -1 appends, so modules stand in the order of the calls; the index checks in the
        // tests depend on that.
        engine->insertModuleInList (m, qv::kChainA, subChain, -1, false);
    }

    void showView (int view)
    {
        editor->showView (qv::kChainA, view);
        // Lets the view's pending messages run before a test reads module positions from it.
        qvtest::pump (30);
    }

    ModuleLibraryEntry entry (bool pedalPanel, bool rackPanel, const juce::String& name = "Placed")
    {
        ModuleLibraryEntry e;
        e.uuid = "uuid-placed";
        e.name = name;
        // The "placed" folder holds only thumbnails, so the two flags alone say which panels the
        // module has.
        e.archivePath = module.file ("placed").getFullPathName();
        e.hasPedalPanel = pedalPanel;
        e.hasRackPanel = rackPanel;
        return e;
    }

    // With move set, a click reports "Move module" instead of "Insert UUID". The overlay deletes
    // itself after closing, so the returned pointer must not be used once messages have been
    // pumped after a click.
    moduleselectoverlay* open (const ModuleLibraryEntry& e, bool move = false)
    {
        auto* o = new moduleselectoverlay (editor.get(), &listener, &engine->getResourceArchive());
        if (move)
            o->startMove (editor.get(), e);
        else
            o->startInsert (editor.get(), e);
        o->show();
        overlays.push_back (o);
        qvtest::pump (20);
        return o;
    }

    // The module must exist and its view must have been made, so addModule and showView come
    // first.
    juce::Component& viewOf (int subChain, int index)
    {
        return engine->getModule (qv::kChainA, subChain, index)->getGUI()->getViewComponent();
    }

    // The centre of a module view, in the overlay's coordinates.
    juce::Point<float> over (moduleselectoverlay& o, int subChain, int index)
    {
        auto& v = viewOf (subChain, index);
        return o.getLocalPoint (&v, v.getLocalBounds().getCentre()).toFloat();
    }

    qvtest::scopedLookAndFeel lookAndFeel;
    jSimpleArchive* savedGui = nullptr;
    std::unique_ptr<jSimpleArchive> artArchive;
    juce::String savedShared;
    bool savedStandalone = false;
    qvtest::TempFolder shared, art, module;
    // Host and processor are declared before the engine and editor that hold references to them,
    // so they are destroyed later.
    jcOfflineEngineHost host;
    silentProcessor processor;
    std::unique_ptr<jcEngine> engine;
    std::unique_ptr<jEngineGUI> editor;
    std::unique_ptr<qvtest::TestWindow> window;
    qvtest::recordingListener listener;
    std::vector<juce::Component::SafePointer<moduleselectoverlay>> overlays;
};

TEST_F (PlacementOverlayTest, RackOnlyModuleOverStompsIsRefusedAndClickCancels)
{
    addModule (qv::kStomps);
    showView (qv::kStomps);
    auto* o = open (entry (false, true, "Rack Thing"));
    EXPECT_EQ (o->getBounds(), editor->getLocalBounds());

    const juce::Point<float> p (300.0f, 100.0f);
    qvtest::mouseMove (*o, p);
    EXPECT_EQ (o->getSubChain(), 0);
    EXPECT_FALSE (o->isPositionAllowed());
    EXPECT_EQ (o->getRefusalText(), "Rack Thing can't be placed here.");

    // Only the refusal next to the pointer is drawn: no marker, no thumbnail.
    const auto img = qvtest::snapshot (*o);
    // The text starts to the right of and below the pointer: from (300, 100) the box begins 30
    // pixels across and 15 down.
    EXPECT_GT (paintedPixels (img, { 330, 115, 250, 20 }), 20);
    // Equal counts for the whole image and for a box around the text prove that nothing is painted
    // elsewhere.
    EXPECT_EQ (paintedPixels (img, img.getBounds()), paintedPixels (img, { 330, 110, 400, 30 }));
    EXPECT_EQ (o->getMarkerCompositionCount(), 0);

    qvtest::click (*o, p);
    ASSERT_EQ (listener.messages.size(), 1u);
    EXPECT_EQ (listener.messages[0].name, "Cancel");
    EXPECT_TRUE (listener.messages[0].v1.isVoid() && listener.messages[0].v2.isVoid()
                 && listener.messages[0].v3.isVoid());
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return overlays.back() == nullptr; }, 2000)) << "deleted after closing";
}

TEST_F (PlacementOverlayTest, ClickBeforeAnyMoveCancels)
{
    showView (qv::kAmps);
    // The pointer was last seen over another window, away from the editor,
    // so that the overlay appearing does not count as a move over it.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    juce::Component elsewhere;
    elsewhere.setSize (20, 20);
    qvtest::TestWindow away (elsewhere, screen.getRight() - 30, screen.getBottom() - 30);
    qvtest::mouseMove (elsewhere, { 5.0f, 5.0f });
    qvtest::pump (50);
    auto* o = open (entry (true, true));
    qvtest::pump (50);
    // Calls the handler directly so that no move comes first. The entry has both panels, so a
    // refused place cannot be the reason for the cancel.
    o->mouseDown (eventAt (*o, { 200.0f, 300.0f }));
    ASSERT_EQ (listener.messages.size(), 1u);
    EXPECT_EQ (listener.messages[0].name, "Cancel");
}

TEST_F (PlacementOverlayTest, EmptySubChainInsertsAtMinusOne)
{
    showView (qv::kAmps);
    auto* o = open (entry (false, true));
    qvtest::mouseMove (*o, { 200.0f, 300.0f });
    EXPECT_EQ (o->getSubChain(), 1);
    // An empty sub-chain gives -1, not 0, and the click passes that value on unchanged as v2, with
    // the sub-chain in v3.
    EXPECT_EQ (o->getPosition(), -1);

    qvtest::click (*o, { 200.0f, 300.0f });
    ASSERT_EQ (listener.messages.size(), 1u);
    EXPECT_EQ (listener.messages[0].name, "Insert UUID");
    EXPECT_EQ (listener.messages[0].v1.toString(), "uuid-placed");
    EXPECT_EQ ((int) listener.messages[0].v2, -1);
    EXPECT_EQ ((int) listener.messages[0].v3, 1);
}

TEST_F (PlacementOverlayTest, PositionFollowsTheModulesAndPastTheEndIsTheCount)
{
    addModule (qv::kEffects);
    addModule (qv::kEffects);
    showView (qv::kEffects);
    auto* o = open (entry (false, true), true);

    for (int i = 0; i < 2; ++i)
    {
        qvtest::mouseMove (*o, over (*o, qv::kEffects, i));
        EXPECT_EQ (o->getPosition(), i);
        // A bar along the top of the module pointed at.
        const auto bar = o->getMarkerBounds();
        EXPECT_EQ (bar.getHeight(), 2);
        EXPECT_EQ (bar.getY(), o->getLocalPoint (&viewOf (qv::kEffects, i), juce::Point<int>()).y);
    }

    auto& last = viewOf (qv::kEffects, 1);
    // A point 40 pixels below the last module's lower edge: past the end, yet still in the same
    // view.
    const auto below = o->getLocalPoint (&last, juce::Point<int> (20, last.getHeight() + 40)).toFloat();
    qvtest::mouseMove (*o, below);
    EXPECT_EQ (o->getPosition(), 2);
    EXPECT_EQ (o->getMarkerBounds().getY(), o->getLocalPoint (&last, juce::Point<int> (0, last.getHeight())).y);

    // Leaving the overlay hides the marker.
    o->mouseExit (eventAt (*o, below));
    EXPECT_EQ (o->getMarkerBounds().getWidth(), 0);

    qvtest::click (*o, below);
    ASSERT_EQ (listener.messages.size(), 1u);
    EXPECT_EQ (listener.messages[0].name, "Move module");
    EXPECT_EQ ((int) listener.messages[0].v1, 2);
    EXPECT_EQ ((int) listener.messages[0].v2, 2);
    // A move carries no UUID: it sends two numbers, both 2 in this set-up, and leaves v3 empty.
    EXPECT_TRUE (listener.messages[0].v3.isVoid());
}

TEST_F (PlacementOverlayTest, MarkerBlinksAndIsComposedOncePerGap)
{
    addModule (qv::kStomps);
    addModule (qv::kStomps);
    showView (qv::kStomps);
    auto* o = open (entry (true, false));
    EXPECT_EQ (o->getBlinkInterval(), moduleselectoverlay::blinkIntervalMs);

    qvtest::mouseMove (*o, over (*o, qv::kStomps, 1));
    ASSERT_EQ (o->getPosition(), 1);
    const auto bar = o->getMarkerBounds();
    EXPECT_EQ (bar.getWidth(), 2);
    ASSERT_TRUE (editor->getPedalGlow().isValid());

    // Shown for one phase, hidden for the next, and the same composition each time.
    const bool first = o->getBlinkState();
    // Waits for the opposite phase and back again, which proves a full blink cycle; the third wait
    // ends in the visible phase that the snapshot needs.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return o->getBlinkState() != first; }, 2000));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return o->getBlinkState() == first; }, 2000));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return o->getBlinkState(); }, 2000));
    auto shown = qvtest::snapshot (*o);
    const juce::Point<int> centre (bar.getX() + bar.getWidth() / 2, bar.getY() + bar.getHeight() / 2);
    EXPECT_EQ (o->getCachedMarkerCentre(), centre);
    // (The pointer may have entered elsewhere before it reached this gap.)
    const int composed = o->getMarkerCompositionCount();
    EXPECT_GE (composed, 1);

    // The editor's own fill (0x33, d = 0.2) lit by the glow (colour c,
    // alpha a): multiplied at 1.5, d + c d 1.5a, then added at 0.125,
    // + c 0.125a. An opaque white glow gives 0.5, then 0.625 of full.
    const auto& glow = editor->getPedalGlow();
    // The cached picture has the size of the glow, not of the 2-pixel bar, and is centred on the
    // bar.
    ASSERT_EQ (o->getCachedMarker().getBounds(), glow.getBounds());
    const int gx = glow.getWidth() / 2, gy = glow.getHeight() / 2;
    const auto gp = glow.getPixelAt (gx, gy);
    const double d = 0x33 / 255.0, c = gp.getFloatRed(), a = gp.getFloatAlpha();
    // Both passes are capped at 1. For opaque white: 0.2 + 0.2 * 1.5 = 0.5, then + 0.125 = 0.625,
    // or about 159 of 255; the tolerance of 2 absorbs 8-bit rounding.
    const double expected = juce::jmin (1.0, juce::jmin (1.0, d + c * d * 1.5 * a) + c * 0.125 * a);
    const auto lit = o->getCachedMarker().getPixelAt (gx, gy);
    EXPECT_NEAR (lit.getRed(), expected * 255, 2.0);
    EXPECT_EQ (lit.getAlpha(), 255);
    EXPECT_TRUE (qvtest::near (shown.getPixelAt (centre.x, centre.y), lit));

    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! o->getBlinkState(); }, 2000));
    auto hidden = qvtest::snapshot (*o);
    EXPECT_EQ (hidden.getPixelAt (centre.x, centre.y).getAlpha(), 0);

    // Another point over the same module: the same gap, no new composition.
    qvtest::mouseMove (*o, over (*o, qv::kStomps, 1) + juce::Point<float> (3.0f, 10.0f));
    // A composition that must not happen gives nothing to wait for, so a fixed time is pumped
    // before the count is compared.
    qvtest::pump (450);
    EXPECT_EQ (o->getPosition(), 1);
    EXPECT_EQ (o->getMarkerCompositionCount(), composed);

    // Another gap composes again.
    qvtest::mouseMove (*o, over (*o, qv::kStomps, 0));
    EXPECT_EQ (o->getPosition(), 0);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return o->getMarkerCompositionCount() == composed + 1; }, 2000));
    EXPECT_NE (o->getCachedMarkerCentre(), centre);
}

TEST_F (PlacementOverlayTest, SplitterStaysOutOfSplitGroups)
{
    // Any module named with "[1]" starts a split group.
    juce::String splitUuid = splitStartUuid;
    if (jKnownPluginList::findModule (splitUuid) == nullptr)
    {
        splitUuid = {};
        // The loop ends when getModuleAt returns null past the last entry; splitUuid then stays
        // empty and the test is skipped.
        for (int i = 0; auto* e = jKnownPluginList::getModuleAt (i); ++i)
            if (e->name.contains ("[1]"))
            {
                splitUuid = e->uuid;
                break;
            }
    }
    if (splitUuid.isEmpty())
        GTEST_SKIP() << "the process's module library, scanned by an earlier test, holds no split start";

    // plain | split start | plain | merger | plain
    addModule (qv::kStomps);
    addModule (qv::kStomps, "m", splitUuid);
    addModule (qv::kStomps);
    addModule (qv::kStomps, "merger");
    addModule (qv::kStomps);
    showView (qv::kStomps);

    // Position i means in front of module i. With the split start at 1 and the merger at 3,
    // position 1 is still before the group, 2 and 3 fall inside it, and 4 comes after the merger.
    const struct
    {
        int index;   // 5: past the last module
        bool blocked;
    } cases[] = { { 0, false }, { 1, false }, { 2, true }, { 3, true }, { 4, false }, { 5, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        // The listener is shared by all rounds, so old messages must go for the size check below
        // to hold.
        listener.messages.clear();
        // The odd capitals show that a splitter is recognised by name without regard to case.
        auto* o = open (entry (true, false, "sPLITTER Two"));
        EXPECT_TRUE (o->isSplitter());
        juce::Point<float> p;
        if (c.index < 5)
            p = over (*o, qv::kStomps, c.index);
        else
        {
            auto& last = viewOf (qv::kStomps, 4);
            p = o->getLocalPoint (&last, juce::Point<int> (last.getWidth() + 30, 40)).toFloat();
        }
        qvtest::mouseMove (*o, p);
        ASSERT_EQ (o->getPosition(), c.index);
        EXPECT_EQ (o->getMarkerBounds().getWidth(), c.blocked ? 0 : 2);

        qvtest::click (*o, p);
        ASSERT_EQ (listener.messages.size(), 1u);
        // A click inside the group ends with "Done", unlike the "Cancel" sent where the module's
        // panel does not fit.
        EXPECT_EQ (listener.messages[0].name, c.blocked ? "Done" : "Insert UUID");
        if (! c.blocked)
        {
            EXPECT_EQ ((int) listener.messages[0].v2, c.index);
        }
        // Gives the closed overlay time to delete itself before the next round opens another over
        // the same editor.
        qvtest::pump (20);
    }
}
} // namespace
} // namespace placementoverlay_tests
