// Module look customisation: the background picture, the knob filmstrip, the
// knob backdrop and the text colour stored in the module's state, the view
// built again with them, repeating and removing a customisation, the store of
// pictures, and the colour swatch with its selector.

#include "gui/editor/coloureditor.h"
#include "gui/editor/editorviews.h"
#include "gui/editor/modalmenu.h"
#include "gui/editor/modulecustomization.h"
#include "gui/editor/moduleview.h"

#include "engine/engine.h"
#include "engine/enginehost.h"
#include "engine/module.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/programutilities.h"
#include "presets/hostservices.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <cstdlib>

namespace modulecustomization_tests
{
namespace
{

namespace
{
using qvtest::builtShared;
using qvtest::encoded;
using qvtest::near;
using qvtest::solid;

constexpr const char* customUuid = "33333333-cccc-4000-8000-000000000001";

// What a popup menu held when it was shown.
struct ShownItem
{
    int id = 0;
    int imageWidth = 0, imageHeight = 0;
    juce::Colour centre;
};

std::vector<ShownItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<ShownItem> out;
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
    {
        ShownItem s;
        s.id = it.getItem().itemID;
        if (auto* d = dynamic_cast<juce::DrawableImage*> (it.getItem().image.get()))
        {
            const auto image = d->getImage();
            s.imageWidth = image.getWidth();
            s.imageHeight = image.getHeight();
            if (image.isValid())
                s.centre = image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
        }
        out.push_back (s);
    }
    return out;
}

std::vector<int> idsOf (const std::vector<ShownItem>& items)
{
    std::vector<int> ids;
    for (const auto& i : items)
        ids.push_back (i.id);
    return ids;
}
} // namespace

//==============================================================================

class ModuleCustomization : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        lookAndFeel.install();
        qv::installEditorViews();
        qv::installCustomizationImageSource();
        sharedFolder.set (shared.folder());
        // The product's art (module faces) over the shared controls (knobs).
        ASSERT_TRUE (guiArchives.install());

        // The resource entries the menus offer: written before the folder
        // is opened, so that it is a valid (non-empty) archive.
        files.write ("resources/icon_delete_discrete.png", encoded (solid (40, 40, juce::Colours::red), false));
        resources = std::make_unique<jSimpleArchiveDirectory> (files.file ("resources").getFullPathName());
        // They sit in front of the product's art, where the engine's own GUI
        // archive looks for what it lacks.
        resources->setFallback (guiArchive, false);
        guiArchive = resources.get();

        window = std::make_unique<qvtest::TestWindow> (owner);
        engine = std::make_unique<jcEngine> (&host);

        qv::setModalMenuRunner ([this] (juce::PopupMenu& menu, const juce::PopupMenu::Options& options) {
            shownMenus.push_back (itemsOf (menu));
            lastColumns = options.getMinimumNumColumns();
            lastItemHeight = options.getStandardItemHeight();
            return onMenu ? onMenu (menu) : 0;
        });
        qv::setOkCancelAnswerer ([this] (const juce::String& message, const juce::String& first,
                                        const juce::String& second, const juce::String& title) {
            questions.add (message + "|" + first + "|" + second + "|" + title);
            return answer;
        });
        jModuleGUI::forgetLastCustomization();
    }

    void TearDown() override
    {
        for (auto* m : made)
            if (engine != nullptr && engine->containsModule (m))
                m->deleteGUI();
        qvtest::pump (20);
        engine.reset();
        window.reset();
        qv::setModalMenuRunner ({});
        qv::setOkCancelAnswerer ({});
        jModuleGUI::forgetLastCustomization();
        guiArchives.restore();
        sharedFolder.restore();
        lookAndFeel.remove();
    }

    // A module of the customisable kind: the bundled overdrive's network and
    // faces under a UUID of its own, its pedal face also as the channel-2
    // variant. knob replaces the face's knob filmstrip.
    jcModule* addModule (const juce::String& knob = "knob_round_m", int channel = 2)
    {
        const auto folder = files.file ("module" + juce::String (++modules));
        jSimpleArchive bundled (builtShared ("modules/greenod.sa").getFullPathName());
        juce::StringArray entries;
        bundled.findEntries ("*", entries, true);
        for (const auto& entry : entries)
        {
            juce::MemoryBlock bytes;
            if (auto in = bundled.createInputStream (entry))
                in->readIntoMemoryBlock (bytes);
            files.write (folder.getFileName() + "/" + entry, bytes);
        }
        const auto face = bundled.readEntryAsString ("gui_pedal.xml").replace ("knob_round_m", knob);
        files.writeText (folder.getFileName() + "/gui_pedal.xml", face);
        files.writeText (folder.getFileName() + "/gui_pedal_C2.xml", face);
        files.writeText (folder.getFileName() + "/meta.xml",
                         juce::String ("<module UUID=\"") + customUuid
                             + "\" name=\"Custom Overdrive\" type=\"stomp\" bAllowUserCustomizationOfGUI=\"1\"/>");

        auto* archive = new jSimpleArchiveDirectory (folder.getFullPathName());
        archive->setFallback (guiArchives.product.get(), false);
        auto state = archive->readEntryAsValueTree ("default_preset.vt");
        if (! state.isValid())
            state = juce::ValueTree ("module");
        state.setProperty ("CHANNEL", channel, nullptr);
        auto* m = new jcModule (engine.get(), archive, state, {}, customUuid, 0, qv::kStomps, false);
        engine->insertModuleInList (m, qv::kChainA, qv::kStomps, -1, false);
        made.push_back (m);
        return m;
    }

    // The module's view, made afresh from its state as the editor's rebuild does.
    jModuleGUI* rebuild (jcModule* m)
    {
        m->deleteGUI();
        auto* c = m->createGUI (&owner, true);
        auto* view = dynamic_cast<jModuleGUI*> (c);
        if (view != nullptr)
        {
            owner.addAndMakeVisible (view);
            qvtest::pump (20);
        }
        return view;
    }

    juce::String state (jcModule* m, const char* key) { return m->getStateTree().getProperty (key).toString(); }
    bool has (jcModule* m, const juce::String& key) { return m->getStateTree().hasProperty (key); }

    juce::File picture (const juce::String& name, int w, int h, juce::Colour c = juce::Colours::red)
    {
        return files.write ("pictures/" + name, encoded (solid (w, h, c), true));
    }

    // A square knob thumbnail of the given size in the resource archive.
    void thumbnail (const juce::String& entry, int size)
    {
        files.write ("resources/" + entry, encoded (solid (size, size, juce::Colours::blue), false));
    }

    qvtest::scopedLookAndFeel lookAndFeel;
    qvtest::TempFolder shared, files;
    qvtest::AlertRecorder alerts;
    qvtest::scopedSharedFolder sharedFolder;
    qvtest::scopedGuiArchives guiArchives;
    std::unique_ptr<jSimpleArchiveDirectory> resources;
    qvtest::ownerStandIn owner { 600, 500, juce::Colours::white };
    std::unique_ptr<qvtest::TestWindow> window;
    jcOfflineEngineHost host;
    std::unique_ptr<jcEngine> engine;
    std::vector<jcModule*> made;
    int modules = 0;

    std::function<int (juce::PopupMenu&)> onMenu;
    std::vector<std::vector<ShownItem>> shownMenus;
    int lastColumns = 0, lastItemHeight = 0;
    juce::StringArray questions;
    bool answer = false;
};

// The size rule and its two messages: W or 2W wide, with a height within 20
// (or 40 at 2W) of a required height.
TEST_F (ModuleCustomization, PictureSizeRule)
{
    struct Case
    {
        int w, h, requiredW, requiredH;
        bool ok;
    };
    const Case cases[] = {
        { 750, 300, 750, 0, true },   { 1500, 600, 750, 0, true },  { 749, 300, 750, 0, false },
        { 751, 300, 750, 0, false },  { 0, 0, 750, 0, false },      { 100, 119, 100, 100, true },
        { 100, 120, 100, 100, false }, { 200, 239, 100, 100, true }, { 200, 240, 100, 100, false },
        { 200, 161, 100, 100, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (qv::isSuitableBackgroundSize (c.w, c.h, c.requiredW, c.requiredH), c.ok)
            << c.w << "x" << c.h << " for " << c.requiredW << "x" << c.requiredH;

    EXPECT_EQ (qv::unsuitableBackgroundText (750, 0),
               "The image dimensions are unsuitable. Please use an image with width 750 pixels.");
    EXPECT_EQ (qv::unsuitableBackgroundText (750, 300),
               "The image dimensions are unsuitable. Please use an image with dimensions 750x300 pixels.");
}

// Accepted pictures are stored by content and named in the state under the
// base name (all views) or the view's entry name; the view built again shows
// the picture. Rejected ones change nothing and say why.
TEST_F (ModuleCustomization, BackgroundPictureIsStoredAndShown)
{
    auto* m = addModule();
    auto* view = rebuild (m);
    ASSERT_NE (view, nullptr);
    ASSERT_EQ (view->getBaseName(), "gui_pedal.xml");
    ASSERT_EQ (view->getEntryName(), "gui_pedal_C2.xml");

    view->checkBackgroundImage (picture ("narrow.jpg", 749, 300), 750, 0, true, false);
    view->checkBackgroundImage (files.writeText ("pictures/notes.jpg", "not a picture"), 750, 0, true, false);
    EXPECT_EQ (alerts.texts(), (std::vector<juce::String> { qv::unsuitableBackgroundText (750, 0),
                                                            qv::unsuitableBackgroundText (750, 0) }));
    EXPECT_FALSE (has (m, "cb_gui_pedal.xml"));
    EXPECT_FALSE (qv::customizationImageFolder().exists());

    const auto wide = picture ("wide.jpg", 1500, 600, juce::Colours::green);
    view->checkBackgroundImage (wide, 750, 0, false, false);
    const auto forThisView = state (m, "cb_gui_pedal_C2.xml");
    juce::MemoryBlock original;
    ASSERT_TRUE (wide.loadFileAsData (original));
    EXPECT_EQ (forThisView, juce::MD5 (original).toHexString() + ".jpg");
    EXPECT_FALSE (has (m, "cb_gui_pedal.xml"));

    const auto red = picture ("red.jpg", 750, 300);
    view->checkBackgroundImage (red, 750, 0, true, false);
    const auto forAllViews = state (m, "cb_gui_pedal.xml");
    ASSERT_TRUE (forAllViews.endsWith (".jpg"));
    juce::MemoryBlock stored;
    ASSERT_TRUE (qv::customizationImageFolder().getChildFile (forAllViews).loadFileAsData (stored));
    EXPECT_EQ (stored, [&] { juce::MemoryBlock b; red.loadFileAsData (b); return b; }());
    EXPECT_EQ (jModuleGUI::getRememberedCustomization().backgroundPath, red.getFullPathName());
    EXPECT_EQ (jModuleGUI::getRememberedCustomization().lastFolder, red.getParentDirectory());
    EXPECT_EQ (alerts.texts().size(), 2u);

    // The entry name's picture wins for this view; the panel scales it to
    // the face's width.
    view = rebuild (m);
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getBackgroundName(), forThisView);
    EXPECT_EQ (view->jControlPanel::backgroundName, "customizations/" + forThisView);
    EXPECT_EQ (view->backgroundImage.getWidth(), 210);
    EXPECT_TRUE (near (view->backgroundImage.getPixelAt (105, 40), juce::Colours::green, 12));

    // Without it, every view uses the base name's.
    m->removeStatePropertiesMatching ("cb_gui_pedal_C2.xml");
    view = rebuild (m);
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getBackgroundName(), forAllViews);
    EXPECT_TRUE (near (view->backgroundImage.getPixelAt (105, 40), juce::Colours::red, 12));
}

// The question comes first; "Cancel" opens no chooser.
TEST_F (ModuleCustomization, BackgroundQuestionCancelled)
{
    auto* view = rebuild (addModule());
    ASSERT_NE (view, nullptr);
    view->customizeBackgroundImage (true, true);
    view->customizeBackgroundImage (false, true);
    ASSERT_EQ (questions.size(), 2);
    const juce::String start = "The background image & knobs of the \"" + view->getModule()->getName() + "\" module type";
    EXPECT_TRUE (questions[0].startsWith (start));
    EXPECT_TRUE (questions[0].contains ("please continue customizing using the context menu.\n\n\n\nNow, please select "
                                        "a *.jpg background image with 750 pixels width.|Pick image...|Cancel|"
                                        + qv::productName()));
    EXPECT_TRUE (questions[1].contains ("This will only customize the particular view currently displayed.\n\n\n\n"));
    // Where the picture is kept, and that a reinstall keeps it.
    EXPECT_TRUE (questions[0].contains ("kept in your data folder (" + qv::customizationImageFolder().getFullPathName() + ")"))
        << questions[0];
    EXPECT_FALSE (questions[0].contains ("likely to be lost")) << questions[0];
    EXPECT_EQ (view->getFileBrowser().getChooser(), nullptr);

    // "Pick image..." opens the chooser.
    answer = true;
    jModuleGUI::getRememberedCustomization().lastFolder = files.folder();
    view->customizeBackgroundImage (true, true);
    ASSERT_NE (view->getFileBrowser().getChooser(), nullptr);
    view->getFileBrowser().reset();
}

// The knob menu offers the delete item and the square thumbnails within a
// pixel of the view's largest knob, switches and size variants left out; the
// choice is stored with the knob it replaces and the view built again draws
// the new filmstrip.
TEST_F (ModuleCustomization, KnobMenuAndChoice)
{
    auto* m = addModule();
    auto* view = rebuild (m);
    ASSERT_NE (view, nullptr);
    const int size = view->largestFrameHeight;
    ASSERT_GT (size, 10);
    ASSERT_EQ (view->largestFilmstripName, "knob_round_m");

    // Archive order: the directory lists names sorted.
    thumbnail ("a_jcontrolfilmstrip_thumbnail.png", size + 2);            // too large
    thumbnail ("flipswitch 2cm_jcontrolfilmstrip_thumbnail.png", size);    // a switch
    thumbnail ("GUIx2 knob_chicken_m_jcontrolfilmstrip_thumbnail.png", 2 * size);
    thumbnail ("knob_chicken_m_jcontrolfilmstrip_thumbnail.png", size + 1);
    thumbnail ("knob_chicken_s_jcontrolFilmstrip_thumbnail.png", size);
    files.write ("resources/oblong_jcontrolfilmstrip_thumbnail.png", encoded (solid (size, size + 4, juce::Colours::blue), false));

    const auto before = qvtest::snapshot (*view->findControlByMapName ("fDrive", false));

    // Candidates a, knob_chicken_m, knob_chicken_s, oblong: ids 2..5.
    onMenu = [] (juce::PopupMenu&) { return 3; };
    view->customizeKnobImages (true, false);
    ASSERT_EQ (shownMenus.size(), 1u);
    EXPECT_EQ (idsOf (shownMenus[0]), (std::vector<int> { 1, 3, 4 }));
    EXPECT_EQ (shownMenus[0][0].imageWidth, 32);
    EXPECT_EQ (shownMenus[0][1].imageWidth, 48);
    EXPECT_EQ (lastColumns, 3);
    EXPECT_EQ (lastItemHeight, 48);
    EXPECT_EQ (state (m, "ck_from"), "knob_round_m");
    EXPECT_EQ (state (m, "ck_gui_pedal.xml"), "knob_chicken_m");
    EXPECT_EQ (jModuleGUI::getRememberedCustomization().knobName, "knob_chicken_m");

    view = rebuild (m);
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getKnobFrom(), "knob_round_m");
    EXPECT_EQ (view->getKnobName(), "knob_chicken_m");
    auto* knob = view->findControlByMapName ("fDrive", false);
    ASSERT_NE (knob, nullptr);
    const auto after = qvtest::snapshot (*knob);
    int differing = 0;
    for (int y = 0; y < juce::jmin (before.getHeight(), after.getHeight()); ++y)
        for (int x = 0; x < juce::jmin (before.getWidth(), after.getWidth()); ++x)
            differing += near (before.getPixelAt (x, y), after.getPixelAt (x, y), 8) ? 0 : 1;
    EXPECT_GT (differing, 100);

    // A dismissed menu keeps the knob; the delete item clears it for this view only.
    onMenu = [] (juce::PopupMenu&) { return 0; };
    view->customizeKnobImages (false, false);
    EXPECT_FALSE (has (m, "ck_gui_pedal_C2.xml"));
    EXPECT_EQ (state (m, "ck_gui_pedal.xml"), "knob_chicken_m");
    onMenu = [] (juce::PopupMenu&) { return 1; };
    view->customizeKnobImages (false, false);
    EXPECT_TRUE (has (m, "ck_gui_pedal_C2.xml"));
    EXPECT_EQ (state (m, "ck_gui_pedal_C2.xml"), "");

    // A view without knobs shows no menu and clears the knob.
    shownMenus.clear();
    view->largestFrameHeight = 0;
    view->customizeKnobImages (true, false);
    EXPECT_TRUE (shownMenus.empty());
    EXPECT_EQ (state (m, "ck_gui_pedal.xml"), "");
}

// The backdrop menu lists every "*.bg.png" as a white silhouette of at most
// 64 pixels; a dismissed menu clears the backdrop like the delete item.
TEST_F (ModuleCustomization, KnobBackdropMenu)
{
    auto* m = addModule();
    auto* view = rebuild (m);
    ASSERT_NE (view, nullptr);
    files.write ("resources/plate.bg.png", encoded (solid (128, 100, juce::Colour (0xff336699)), false));
    files.write ("resources/ring.bg.png", encoded (solid (50, 50, juce::Colour (0x80ff0000)), false));

    onMenu = [] (juce::PopupMenu&) { return 3; };
    view->customizeKnobBackground (false);
    ASSERT_EQ (shownMenus.size(), 1u);
    const auto& items = shownMenus[0];
    EXPECT_EQ (idsOf (items), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (items[0].imageWidth, 40); // the delete icon at its own size
    EXPECT_EQ (items[1].imageWidth, 64);
    EXPECT_EQ (items[1].imageHeight, 50);
    EXPECT_TRUE (near (items[1].centre, juce::Colours::white));
    EXPECT_TRUE (near (items[2].centre, juce::Colours::white.withAlpha ((juce::uint8) 0x80), 4));
    EXPECT_EQ (lastColumns, 3);
    EXPECT_EQ (state (m, "ck_back"), "ring.bg.png");
    EXPECT_EQ (jModuleGUI::getRememberedCustomization().knobBackground, "ring.bg.png");

    onMenu = [] (juce::PopupMenu&) { return 0; };
    view->customizeKnobBackground (false);
    EXPECT_TRUE (has (m, "ck_back"));
    EXPECT_EQ (state (m, "ck_back"), "");
}

// The colour menu holds one swatch starting black when nothing is stored;
// closing it unchanged writes nothing, a new colour is stored and recolours
// the captions of the view built again.
TEST_F (ModuleCustomization, TextAndVectorColour)
{
    auto* m = addModule();
    auto* view = rebuild (m);
    ASSERT_NE (view, nullptr);

    juce::Colour seen;
    juce::Colour pick;
    onMenu = [&] (juce::PopupMenu& menu) {
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
        {
            auto* custom = it.getItem().customComponent.get();
            EXPECT_EQ (it.getItem().itemID, 455);
            if (auto* swatch = custom != nullptr ? dynamic_cast<ColourEditorComponent*> (custom->getChildComponent (0))
                                                 : nullptr)
            {
                int w = 0, h = 0;
                custom->getIdealSize (w, h);
                EXPECT_EQ (juce::Point<int> (w, h), juce::Point<int> (96, 48));
                EXPECT_FALSE (custom->isTriggeredAutomatically());
                seen = swatch->getColour();
                if (! pick.isTransparent())
                    swatch->setColour (pick);
            }
        }
        return 0;
    };

    view->setTextAndVectorColour();
    EXPECT_EQ (seen, juce::Colour (0xff000000));
    EXPECT_FALSE (has (m, "text_and_vector_colour"));
    EXPECT_EQ (jModuleGUI::getRememberedCustomization().colour, 0xff000000u);

    pick = juce::Colour (0xff12ab34);
    view->setTextAndVectorColour();
    EXPECT_EQ (state (m, "text_and_vector_colour"), "ff12ab34");

    view = rebuild (m);
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getTextAndVectorColour(), "ff12ab34");
    EXPECT_EQ (view->labelColour, juce::Colour (0xff12ab34));
    pick = juce::Colour();
    view->setTextAndVectorColour();
    EXPECT_EQ (seen, juce::Colour (0xff12ab34));
}

// Repeating on a second module writes the same stored picture, the same
// knob with that module's own largest knob as "ck_from", the backdrop and
// the colour; removing takes every customisation key and nothing else.
TEST_F (ModuleCustomization, RepeatOnAnotherModuleThenRemove)
{
    auto* first = addModule();
    auto* view = rebuild (first);
    ASSERT_NE (view, nullptr);
    thumbnail ("knob_chicken_m_jcontrolfilmstrip_thumbnail.png", view->largestFrameHeight);
    files.write ("resources/ring.bg.png", encoded (solid (50, 50, juce::Colours::red), false));

    EXPECT_FALSE (jModuleGUI::hasRememberedCustomization());
    view->checkBackgroundImage (picture ("red.jpg", 750, 300), 750, 0, true, false);
    onMenu = [] (juce::PopupMenu&) { return 2; };
    view->customizeKnobImages (false, false);
    view->customizeKnobBackground (false);
    jModuleGUI::getRememberedCustomization().colour = 0xff204060;
    EXPECT_TRUE (jModuleGUI::hasRememberedCustomization());

    auto* second = addModule ("knob_chicken_s", 5);
    auto* other = rebuild (second);
    ASSERT_NE (other, nullptr);
    ASSERT_EQ (other->getEntryName(), "gui_pedal.xml");
    ASSERT_EQ (other->largestFilmstripName, "knob_chicken_s");
    other->repeatLastCustomization();
    EXPECT_EQ (state (second, "cb_gui_pedal.xml"), state (first, "cb_gui_pedal.xml"));
    EXPECT_EQ (state (second, "ck_from"), "knob_chicken_s");
    EXPECT_EQ (state (second, "ck_gui_pedal.xml"), "knob_chicken_m"); // entry name of this view
    EXPECT_EQ (state (second, "ck_back"), "ring.bg.png");
    EXPECT_EQ (state (second, "text_and_vector_colour"), "ff204060");
    EXPECT_EQ (qv::customizationImageFolder().getNumberOfChildFiles (juce::File::findFiles), 1);

    second->setStateProperty ("CK_extra", "x");
    second->setStateProperty ("keep_me", "1");
    other->removeCustomization (false);
    for (const char* key : { "cb_gui_pedal.xml", "ck_from", "ck_back", "ck_gui_pedal.xml", "CK_extra",
                             "text_and_vector_colour" })
        EXPECT_FALSE (has (second, key)) << key;
    EXPECT_TRUE (has (second, "keep_me"));

    jModuleGUI::forgetLastCustomization();
    EXPECT_FALSE (jModuleGUI::hasRememberedCustomization());
    EXPECT_EQ (jModuleGUI::getRememberedCustomization().lastFolder, files.file ("pictures"));
}

// The store names pictures by content and never rewrites one; the reader
// refuses names that leave the store and keeps proportions when it scales.
TEST_F (ModuleCustomization, PictureStore)
{
    const auto a = picture ("a.JPG", 750, 300);
    const auto copy = files.write ("pictures/b.jpg", [&] { juce::MemoryBlock b; a.loadFileAsData (b); return b; }());
    const auto name = qv::storeCustomizationImage (a);
    ASSERT_TRUE (name.endsWith (".jpg"));
    const auto file = qv::customizationImageFolder().getChildFile (name);
    file.setLastModificationTime (juce::Time (2001, 0, 1, 0, 0));
    EXPECT_EQ (qv::storeCustomizationImage (copy), name);
    EXPECT_EQ (file.getLastModificationTime(), juce::Time (2001, 0, 1, 0, 0));
    EXPECT_NE (qv::storeCustomizationImage (picture ("c.jpg", 750, 300, juce::Colours::blue)), name);
    EXPECT_EQ (qv::storeCustomizationImage (files.file ("pictures/missing.jpg")), "");

    int w = 375, h = -1;
    const auto half = qv::readCustomizationImage (name, w, h);
    EXPECT_EQ (juce::Point<int> (half.getWidth(), half.getHeight()), juce::Point<int> (375, 150));
    EXPECT_EQ (juce::Point<int> (w, h), juce::Point<int> (375, 150));
    w = -1;
    EXPECT_EQ (qv::readCustomizationImage (name, w, h).getWidth(), 750);
    files.write ("outside.jpg", encoded (solid (10, 10, juce::Colours::red), true));
    sharedFolderPath = files.file ("pictures").getFullPathName();
    for (const char* hostile : { "../outside.jpg", "../../outside.jpg", "/etc/passwd", ".", "", "tg_amps/../../../outside.jpg" })
    {
        w = -1;
        EXPECT_FALSE (qv::readCustomizationImage (hostile, w, h).isValid()) << hostile;
    }
    // The cloning program's skins sit in a folder of their kind.
    files.write ("pictures/presets/customizations/tg_amps/plate.jpg",
                 encoded (solid (750, 200, juce::Colours::gold), true));
    w = -1;
    EXPECT_EQ (qv::readCustomizationImage ("tg_amps/plate.jpg", w, h).getHeight(), 200);

    // Without a shared data folder nothing is stored.
    sharedFolderPath = {};
    EXPECT_EQ (qv::storeCustomizationImage (a), "");
}

//==============================================================================
// The colour swatch

namespace
{
class resettingEditor : public ColourEditorComponent
{
public:
    resettingEditor() : ColourEditorComponent (true) {}
    void resetToDefault() override { ColourEditorComponent::setColour (juce::Colour (0xff445566)); }
};

struct countingListener : ColourEditorComponent::ColourListener
{
    void colourEditorChanged (ColourEditorComponent&) override { ++told; }
    int told = 0;
};
} // namespace

class ColourEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        lookAndFeel.install();
    }
    void TearDown() override
    {
        qv::setModalMenuRunner ({});
        lookAndFeel.remove();
    }
    qvtest::scopedLookAndFeel lookAndFeel;
};

// Grey rim, a checkerboard of the colour over light grey and over white,
// and the colour's ARGB text in the contrasting colour.
TEST_F (ColourEditor, PaintsRimCheckerboardAndText)
{
    ColourEditorComponent swatch;
    swatch.setSize (64, 32);
    const juce::Colour colour (0x80ff0000);
    swatch.setColour (colour);
    const auto image = qvtest::snapshot (swatch);
    EXPECT_TRUE (near (image.getPixelAt (0, 0), juce::Colour (0xff808080), 1));
    EXPECT_TRUE (near (image.getPixelAt (1, 20), juce::Colour (0xff808080), 1));
    EXPECT_TRUE (near (image.getPixelAt (63, 31), juce::Colour (0xff808080), 1));
    EXPECT_TRUE (near (image.getPixelAt (4, 3), juce::Colour (0xffdddddd).overlaidWith (colour), 2));
    EXPECT_TRUE (near (image.getPixelAt (14, 3), juce::Colours::white.overlaidWith (colour), 2));
    EXPECT_TRUE (near (image.getPixelAt (24, 3), juce::Colour (0xffdddddd).overlaidWith (colour), 2));
    EXPECT_EQ (colour.toDisplayString (true), "80FF0000");

    // Some pixels of the text, in the colour that contrasts with the swatch.
    const auto textColour = juce::Colours::white.overlaidWith (colour).contrasting (1.0f);
    int textPixels = 0;
    for (int y = 8; y < 26; ++y)
        for (int x = 4; x < 60; ++x)
            textPixels += near (image.getPixelAt (x, y), textColour, 40) ? 1 : 0;
    EXPECT_GT (textPixels, 20);
}

// A click opens the selector in a menu item that does not trigger the menu;
// changes made in the selector reach the swatch and its listener; the reset
// button restores the owner's default.
TEST_F (ColourEditor, SelectorChangesAndResets)
{
    resettingEditor swatch;
    swatch.setSize (64, 32);
    swatch.setColour (juce::Colour (0xff102030));
    countingListener listener;
    swatch.colourListener = &listener;
    qvtest::TestWindow window (swatch);

    int runs = 0;
    qv::setModalMenuRunner ([&] (juce::PopupMenu& menu, const juce::PopupMenu::Options& options) {
        ++runs;
        EXPECT_EQ (options.getTargetComponent(), &swatch);
        juce::PopupMenu::MenuItemIterator it (menu);
        EXPECT_TRUE (it.next());
        EXPECT_EQ (it.getItem().itemID, 1234);
        auto* custom = it.getItem().customComponent.get();
        EXPECT_NE (custom, nullptr);
        if (custom == nullptr)
            return 0;
        EXPECT_FALSE (custom->isTriggeredAutomatically());
        int w = 0, h = 0;
        custom->getIdealSize (w, h);
        EXPECT_EQ (juce::Point<int> (w, h), juce::Point<int> (300, 400));
        custom->setBounds (0, 0, w, h);
        auto* comp = dynamic_cast<ColourEditorComponent::ColourSelectorComp*> (custom->getChildComponent (0));
        EXPECT_NE (comp, nullptr);
        if (comp == nullptr)
            return 0;
        auto& selector = comp->getSelector();
        EXPECT_EQ (selector.getName(), "Colour");
        EXPECT_EQ (selector.getCurrentColour(), juce::Colour (0xff102030));
        EXPECT_EQ (selector.getNumSwatches(), 0);
        auto* reset = comp->getResetButton();
        EXPECT_NE (reset, nullptr);
        if (reset == nullptr)
            return 0;
        EXPECT_EQ (reset->getButtonText(), "Reset to Default");
        EXPECT_EQ (reset->getPosition(), juce::Point<int> (10, 400 - 26));
        EXPECT_EQ (reset->getHeight(), 22);
        EXPECT_EQ (selector.getBounds(), juce::Rectangle<int> (0, 0, 300, 370));

        qvtest::pump (30); // the notification of opening
        listener.told = 0;
        selector.setCurrentColour (juce::Colour (0x80abcdef), juce::sendNotification);
        qvtest::pump (30);
        EXPECT_EQ (swatch.getColour(), juce::Colour (0x80abcdef));
        EXPECT_EQ (listener.told, 1);

        reset->triggerClick();
        qvtest::pump (30);
        EXPECT_EQ (swatch.getColour(), juce::Colour (0xff445566));
        EXPECT_EQ (selector.getCurrentColour(), juce::Colour (0xff445566));
        return 0;
    });
    qvtest::click (swatch, { 20.0f, 10.0f });
    EXPECT_EQ (runs, 1);
    EXPECT_EQ (swatch.getColour(), juce::Colour (0xff445566));

    // A plain swatch's selector has no reset button and fills the item.
    ColourEditorComponent plain;
    ColourEditorComponent::ColourSelectorComp comp (&plain, false);
    comp.setBounds (0, 0, 300, 400);
    EXPECT_EQ (comp.getResetButton(), nullptr);
    EXPECT_EQ (comp.getSelector().getBounds(), juce::Rectangle<int> (0, 0, 300, 400));
}
} // namespace
} // namespace modulecustomization_tests
