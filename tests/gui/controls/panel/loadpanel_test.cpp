// Panels built from hand-written GUI descriptions in a folder archive: their
// size (given, from the background, from the children), the archive's scale
// and the loader's offsets, backgrounds and customisations, the control
// types the factory knows, names that try to leave the archive, and how a
// small panel looks in a real window.

#include "gui/controls/base/jcontrol.h"
#include "presets/imagebounds.h"
#include "tests/gui/controls/controltestsupport.h"
#include "tests/support/picturemaking.h"

#include <gtest/gtest.h>

namespace loadpanel_tests
{
namespace
{

namespace
{
using qvtest::filmstripEntry;
using qvtest::png;
using qvtest::solid;

// A filmstrip entry of frames in rising greys.
juce::MemoryBlock filmstripBytes (int frameWidth, int frameHeight, int frames)
{
    // Frames lie one under another, so the strip is frameHeight * frames tall. Frame i is filled
    // with grey i / frames: with 4 frames the levels are 0, 0.25, 0.5 and 0.75, so the last one
    // stays short of white.
    juce::Image strip (juce::Image::ARGB, frameWidth, frameHeight * frames, true);
    for (int i = 0; i < frames; ++i)
        strip.clear ({ 0, i * frameHeight, frameWidth, frameHeight }, juce::Colour::greyLevel ((float) i / (float) frames));
    return filmstripEntry (strip, frameWidth, frameHeight, frames);
}

// The archive is rooted at the "gui" subfolder of a temporary folder. The write helpers place
// entries inside it, while a file written through folder directly lands beside it, which the tests
// on escaping names and on "%REL%" rely on. SetUp and TearDown also guard two process-wide
// settings, the shared folder path and the customisation image source, so that a test may change
// them.
class LoadPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        // Panels load only once the shared data folder is known.
        previousShared = sharedFolderPath;
        // A path already set is kept, and the empty temporary folder stands in only when there is
        // none. The old value is saved first because TearDown writes it back in either case.
        if (sharedFolderPath.isEmpty())
            sharedFolderPath = shared.folder().getFullPathName();
        folder.file ("gui").createDirectory();
        gui = std::make_unique<jSimpleArchiveDirectory> (folder.file ("gui").getFullPathName());
    }

    void TearDown() override
    {
        // CustomisedBackgrounds installs a lambda that captures a local list by reference. Left in
        // place after the test it would refer to a dead object, so the source is cleared here
        // whether or not the test set one.
        qv::setCustomizationImageSource ({});
        sharedFolderPath = previousShared;
    }

    void write (const juce::String& name, const juce::String& text) { folder.writeText ("gui/" + name, text); }
    void write (const juce::String& name, const juce::MemoryBlock& bytes) { folder.write ("gui/" + name, bytes); }

    // The list holds the jControl children and leaves out plain JUCE components such as a
    // TextButton. That is why a panel can have three children and two controls in
    // ElementNamesAndUnknownTags.
    std::vector<jControl*> controlsOf (jControlPanel& panel)
    {
        std::vector<jControl*> list;
        panel.getControls (list);
        return list;
    }

    // Looks through the panel's direct children by component name, which the loader takes from the
    // label attribute. The comparison is exact, the first match wins, and the answer is null when
    // there is none.
    juce::TextButton* button (jControlPanel& panel, const juce::String& name)
    {
        for (auto* child : panel.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
                if (b->getName() == name)
                    return b;
        return nullptr;
    }

    // Members are destroyed in reverse order, so the archive in gui goes before the temporary
    // folder it reads from. Keep folder declared ahead of gui.
    qvtest::TempFolder folder, shared;
    qvtest::AlertRecorder alerts;
    std::unique_ptr<jSimpleArchiveDirectory> gui;
    juce::String previousShared;
};
} // namespace

TEST_F (LoadPanelTest, SizeComesFromTheRootTheBackgroundOrTheChildren)
{
    write ("back.png", png (solid (64, 48, juce::Colours::blue)));
    struct Case
    {
        const char* root;
        int width, height;
        // Also the expected return value of loadPanel: true when the root or its background
        // settles the size, false when the size had to be worked out from the children.
        bool sizeGiven;
    };
    // The two buttons cover 10 to 120 across and 5 to 60 down. Repeating the left margin of 10 and
    // the top margin of 5 on the far sides gives 130 by 65. A cx without a cy counts as nothing
    // given, so the 300 in the last case is ignored.
    const Case cases[] = {
        // Given: whatever the children's bounds.
        { R"(cx="400" cy="200")", 400, 200, true },
        // The background's size overrides cx and cy.
        { R"(cx="100" cy="100" background="back.png")", 64, 48, true },
        // A missing background: cx and cy stand.
        { R"(cx="120" cy="80" background="absent.png")", 120, 80, true },
        // Nothing given: the children's union with its margins repeated.
        { R"()", 130, 65, false },
        { R"(cx="300")", 130, 65, false },
    };
    for (const auto& c : cases)
    {
        write ("panel.xml", juce::String ("<jControlPanel ") + c.root + ">"
                                + R"(<TextButton x="10" y="20" cx="30" cy="40" label="a"/>
                                     <TextButton x="100" y="5" cx="20" cy="20" label="b"/></jControlPanel>)");
        // Each case needs a new panel, because loading into an existing one adds to the children
        // it already has.
        jControlPanel panel (nullptr, gui.get());
        EXPECT_EQ (panel.loadPanel (gui.get(), "panel.xml"), c.sizeGiven) << c.root;
        EXPECT_EQ (panel.getWidth(), c.width) << c.root;
        EXPECT_EQ (panel.getHeight(), c.height) << c.root;
        // However the panel got its size, the children stay at the bounds they were described
        // with.
        EXPECT_EQ (button (panel, "b")->getBounds(), juce::Rectangle<int> (100, 5, 20, 20)) << c.root;
    }
    EXPECT_TRUE (alerts.texts().empty());
}

TEST_F (LoadPanelTest, ScaleAndOffsetsPlaceEveryElement)
{
    write ("panel.xml", R"(<jControlPanel cx="100" cy="50">
                             <TextButton x="10" y="20" cx="30" cy="15" label="Go"/>
                             <jControlColouredField x="7" y="3" cx="11" cy="9" colLabel="ff00ff00"/>
                           </jControlPanel>)");
    gui->setScale (1.5);
    jControlPanel panel (nullptr, gui.get());
    // The last two arguments are offsets in the description's own units, added before scaling.
    // Added afterwards, the button would land at x = 10 x 1.5 + 4 = 19 and not at 21.
    EXPECT_TRUE (panel.loadPanel (gui.get(), "panel.xml", {}, {}, {}, 4.0, 2.0));
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 150, 75)) << "the root is scaled, not offset";
    // (10 + 4) x 1.5, (20 + 2) x 1.5, 30 x 1.5, 15 x 1.5 = 22.5 cut to 22.
    EXPECT_EQ (button (panel, "Go")->getBounds(), juce::Rectangle<int> (21, 33, 45, 22));
    // The text button is no jControl, so the coloured field is the single entry. Its position and
    // size are each cut to whole pixels separately: x 16.5 becomes 16 and width 16.5 becomes 16,
    // so its right edge is at 32 and not at 33.
    ASSERT_EQ (controlsOf (panel).size(), 1u);
    // (7 + 4) x 1.5 = 16.5, (3 + 2) x 1.5 = 7.5, 16.5, 13.5.
    EXPECT_EQ (controlsOf (panel)[0]->getBounds(), juce::Rectangle<int> (16, 7, 16, 13));
}

TEST_F (LoadPanelTest, ElementNamesAndUnknownTags)
{
    // The tags are written in mixed case on purpose, as the factory matches them without regard to
    // case. The field has no cx or cy, which shows the default size of 64 by 64, and the filmstrip
    // names a strip that does not exist.
    write ("panel.xml", R"(<jControlPanel cx="200" cy="100">
                             <jcontrolcolouredfield x="1" y="2" MapName="Gain"/>
                             <Knob x="5" y="5" cx="50" cy="50" MapName="Ghost"/>
                             <textbutton x="50" y="60" cx="40" cy="20"/>
                             <jControlFilmstrip x="0" y="0" filmstrip_p="nothing here" MapName="Missing"/>
                             <JCONTROLLED x="3" y="4" MapName="Lamp"/>
                           </jControlPanel>)");
    jControlPanel panel (nullptr, gui.get());
    EXPECT_TRUE (panel.loadPanel (gui.get(), "panel.xml"));

    // Controls come back in the order of the description, with the elements that made nothing
    // simply absent, so the lamp follows the field directly at index 1.
    const auto list = controlsOf (panel);
    ASSERT_EQ (list.size(), 2u) << "the unknown tag and the strip-less filmstrip make nothing";
    EXPECT_EQ (list[0]->getMapName (0), "Gain");
    EXPECT_EQ (list[0]->getBounds(), juce::Rectangle<int> (1, 2, 64, 64));
    EXPECT_EQ (list[1]->getMapName (0), "Lamp");
    // The lookup ignores case as well: the description says "Gain" and "gain" finds it.
    EXPECT_EQ (panel.findControl ("gain"), list[0]);
    EXPECT_EQ (panel.findControl ("Ghost"), nullptr);
    EXPECT_EQ (panel.findControl ("Missing"), nullptr);
    EXPECT_EQ (panel.getNumChildComponents(), 3) << "two controls and the text button";

    // Without a label the button gets "<error>" as both its name and its text, which is why the
    // helper can find it under that string.
    auto* plain = button (panel, "<error>");
    ASSERT_NE (plain, nullptr) << "a text button without label";
    EXPECT_EQ (plain->getButtonText(), "<error>");
    EXPECT_EQ (plain->getBounds(), juce::Rectangle<int> (50, 60, 40, 20));
    EXPECT_TRUE (alerts.texts().empty()) << "skipped without a message";

    // The panel is every control's channel.
    EXPECT_EQ (list[0]->listener, static_cast<genericlistener*> (&panel));
    EXPECT_EQ (list[0]->notificationTarget, &panel);
}

TEST_F (LoadPanelTest, RefusalsLeaveThePanelAsItWas)
{
    write ("panel.xml", R"(<jControlPanel cx="90" cy="40" background="back.png"><TextButton label="x"/></jControlPanel>)");
    write ("back.png", png (solid (60, 30, juce::Colours::red)));
    write ("other.xml", R"(<somethingElse cx="10" cy="10"/>)");
    write ("broken.xml", "no markup in here");

    jControlPanel panel (nullptr, gui.get());
    // This first load gives the state the refusals are compared with: one child and a size of 60
    // by 30, taken from the background in place of the 90 by 40 in the root.
    ASSERT_TRUE (panel.loadPanel (gui.get(), "panel.xml"));
    EXPECT_EQ (panel.backgroundName, "back.png");
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 60, 30));

    // Four ways to fail: no name, no such entry, a root element of another kind, and text that is
    // no XML.
    for (const char* entry : { "", "absent.xml", "other.xml", "broken.xml" })
    {
        // No window paints this panel, so the flag is raised by hand. The check at the end of the
        // test, that a successful load lowers it, would otherwise prove nothing.
        panel.paintedSinceLoad = true;
        EXPECT_FALSE (panel.loadPanel (gui.get(), entry)) << entry;
        // The name is the one thing a refused load does change. It is emptied while the old
        // picture, size and child stay, so an empty backgroundName does not mean that the panel
        // has no background image.
        EXPECT_EQ (panel.backgroundName, "") << entry;
        EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 60, 30)) << entry;
        EXPECT_EQ (panel.getNumChildComponents(), 1) << entry;
        EXPECT_TRUE (panel.backgroundImage.isValid()) << entry;
    }
    EXPECT_FALSE (panel.loadPanel (nullptr, "panel.xml"));

    // Without a shared data folder nothing loads.
    const auto known = sharedFolderPath;
    // The setting is process-wide and the rest of the test loads again, so it is put back right
    // after this one attempt.
    sharedFolderPath = {};
    EXPECT_FALSE (panel.loadPanel (gui.get(), "panel.xml"));
    sharedFolderPath = known;
    EXPECT_TRUE (alerts.texts().empty());

    // Loading again adds children and replaces the background.
    write ("more.xml", R"(<jControlPanel cx="50" cy="50"><TextButton label="y"/></jControlPanel>)");
    // The description names no background, so the picture from the first load is dropped, while
    // its button stays beside the new one.
    EXPECT_TRUE (panel.loadPanel (gui.get(), "more.xml"));
    EXPECT_EQ (panel.getNumChildComponents(), 2);
    EXPECT_FALSE (panel.backgroundImage.isValid());
    EXPECT_FALSE (panel.paintedSinceLoad);
}

// A panel's SVG background is drawn within bounds: one whose <use> names
// itself (it crashed the editor) is left out and named while the panel
// loads, and one drawing a picture from beside it in the module's folder
// shows that picture.
TEST_F (LoadPanelTest, AnSvgBackgroundIsDrawnWithinBounds)
{
    const juce::String head ("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                             "width=\"40\" height=\"20\">");
    write ("pics/face.png", png (solid (40, 20, juce::Colours::red)));
    write ("loop.svg", head + "<g><g><use id=\"a\" xlink:href=\"#a\"/></g></g></svg>");
    write ("face.svg", head + "<image xlink:href=\"pics/face.png\"/></svg>");
    write ("loop.xml", R"(<jControlPanel cx="90" cy="40" background="loop.svg"><TextButton label="x"/></jControlPanel>)");
    write ("face.xml", R"(<jControlPanel background="face.svg"><TextButton label="x"/></jControlPanel>)");

    jControlPanel looping (nullptr, gui.get());
    // A background that cannot be drawn does not fail the load. The panel keeps its cx and cy of
    // 90 by 40, and the problem is told in an alert.
    EXPECT_TRUE (looping.loadPanel (gui.get(), "loop.xml"));
    EXPECT_FALSE (looping.backgroundImage.isValid());
    EXPECT_EQ (looping.getBounds(), juce::Rectangle<int> (0, 0, 90, 40));
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_TRUE (alerts.texts()[0].startsWith ("Error loading ")) << alerts.texts()[0];
    EXPECT_TRUE (alerts.texts()[0].contains (": loop.svg: its references loop")) << alerts.texts()[0];

    jControlPanel face (nullptr, gui.get());
    EXPECT_TRUE (face.loadPanel (gui.get(), "face.xml"));
    ASSERT_TRUE (face.backgroundImage.isValid());
    EXPECT_EQ (face.backgroundImage.getBounds(), juce::Rectangle<int> (0, 0, 40, 20));
    EXPECT_EQ (face.backgroundImage.getPixelAt (20, 10), juce::Colours::red);
    // Still the one alert from the looping file: the second panel loaded without adding any. It
    // gives no cx or cy, so its size has to come from the SVG.
    EXPECT_EQ (alerts.texts().size(), 1u);
}

TEST_F (LoadPanelTest, NamesThatLeaveTheArchiveAreRefused)
{
    // Real files beside the archive folder, which a name with ".." would reach.
    folder.write ("secret.png", png (solid (300, 300, juce::Colours::green)));
    // The description says "../knob", and with the strip suffix added that leads to this file.
    // Since the file exists, a missing control shows a refused name and not merely an absent
    // entry.
    folder.write ("knob_E.r.filmstrip", filmstripBytes (20, 20, 4));
    folder.writeText ("outside.xml", R"(<jControlPanel cx="10" cy="10"/>)");
    write ("panel.xml", R"(<jControlPanel cx="80" cy="60" background="../secret.png">
                             <jControlFilmstrip x="0" y="0" filmstrip_p="../knob" MapName="Drive"/>
                             <jControlColouredField x="0" y="0" cx="5" cy="5" bg="/etc/passwd" MapName="Field"/>
                             <jControlColouredField x="0" y="0" cx="5" cy="5" MapName="Fine"/>
                           </jControlPanel>)");

    jControlPanel panel (nullptr, gui.get());
    EXPECT_TRUE (panel.loadPanel (gui.get(), "panel.xml"));
    EXPECT_FALSE (panel.backgroundImage.isValid());
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 80, 60));
    const auto list = controlsOf (panel);
    // An element whose picture name is refused is left out entirely, even a coloured field that
    // could be drawn without its bg. A refused panel background costs just the picture.
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0]->getMapName (0), "Fine");

    const auto texts = alerts.texts();
    // One alert for each refused name, in loading order: the background first, then the elements
    // as they stand in the description.
    ASSERT_EQ (texts.size(), 3u);
    EXPECT_TRUE (texts[0].contains ("\"../secret.png\"")) << texts[0];
    EXPECT_TRUE (texts[1].contains ("\"../knob\"")) << texts[1];
    EXPECT_TRUE (texts[2].contains ("\"/etc/passwd\"")) << texts[2];
    for (const auto& t : texts)
        EXPECT_TRUE (t.contains ("outside its archive folder")) << t;

    alerts.clear();
    jControlPanel other (nullptr, gui.get());
    // Here the description itself lies outside the archive, so there is nothing to build and the
    // load fails, unlike the refused pictures above.
    EXPECT_FALSE (other.loadPanel (gui.get(), "../outside.xml"));
    EXPECT_EQ (alerts.texts().size(), 1u);
    // A refused customisation falls back to the description's background,
    // which is refused as well.
    EXPECT_TRUE (other.loadPanel (gui.get(), "panel.xml", "../../secret.png"));
    EXPECT_FALSE (other.backgroundImage.isValid());
    EXPECT_EQ (other.getBounds(), juce::Rectangle<int> (0, 0, 80, 60));
}

TEST_F (LoadPanelTest, CustomisedBackgrounds)
{
    write ("panel.xml", R"(<jControlPanel cx="100" cy="100" background="own.png"/>)");
    write ("own.png", png (solid (90, 70, juce::Colours::grey)));

    // The preset manager's store: (name, in-out width, in-out height).
    juce::StringArray asked;
    // The store receives cx and cy, 100 by 100 here, and may change both in place. This one sets h
    // to 100 / 2 = 50, and the panel ends up 100 by 50. A null image for an unknown name sends the
    // loader back to the description's own background.
    qv::setCustomizationImageSource ([&] (const juce::String& name, int& w, int& h) {
        asked.add (name + " " + juce::String (w) + "x" + juce::String (h));
        if (name != "0123abcd")
            return juce::Image();
        h = w / 2;
        return solid (w, h, juce::Colours::orange);
    });

    jControlPanel panel (nullptr, gui.get());
    EXPECT_TRUE (panel.loadPanel (gui.get(), "panel.xml", "0123abcd"));
    // Exactly one entry: the store is asked once per load, and before it has altered the size.
    EXPECT_EQ (asked, (juce::StringArray { "0123abcd 100x100" }));
    EXPECT_EQ (panel.backgroundName, "customizations/0123abcd");
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 100, 50));

    // Not in the store: the description's own background.
    jControlPanel fallback (nullptr, gui.get());
    EXPECT_TRUE (fallback.loadPanel (gui.get(), "panel.xml", "ffffeeee"));
    EXPECT_EQ (fallback.backgroundName, "own.png");
    EXPECT_EQ (fallback.getBounds(), juce::Rectangle<int> (0, 0, 90, 70));

    // "%REL%": an entry of the module's own archive, fitted into cx by cy.
    folder.write ("module/skins/wide.png", png (solid (400, 100, juce::Colours::purple)));
    // The prefix is accepted in either case, and the path after it is looked up in the folder
    // given as the last argument. The 400 by 100 picture is shrunk by a factor of 4 to fit 100 by
    // 100 with its proportions kept, giving 100 by 25.
    jControlPanel relative (nullptr, gui.get());
    EXPECT_TRUE (relative.loadPanel (gui.get(), "panel.xml", "%rel%skins/wide.png", {},
                                     folder.file ("module").getFullPathName()));
    EXPECT_EQ (relative.getBounds(), juce::Rectangle<int> (0, 0, 100, 25));
    EXPECT_EQ (relative.backgroundImage.getPixelAt (50, 12), juce::Colours::purple);

    jControlPanel missing (nullptr, gui.get());
    EXPECT_TRUE (missing.loadPanel (gui.get(), "panel.xml", "%REL%skins/none.png", {},
                                    folder.file ("module").getFullPathName()));
    EXPECT_EQ (missing.backgroundName, "own.png");
}

TEST_F (LoadPanelTest, FilmstripsPickTheirPerspectiveAndTheLargestFrameIsKept)
{
    // Distinct frame widths tell which variant a control loaded.
    write ("knob_A.r.filmstrip", filmstripBytes (31, 40, 3));
    write ("knob_E.r.filmstrip", filmstripBytes (35, 44, 3));
    write ("knob_J.r.filmstrip", filmstripBytes (39, 36, 3));
    write ("big_E.r.filmstrip", filmstripBytes (50, 60, 2));
    // Right and Left both give cx="60", so their heights, 40 and 36, tell the variants apart.
    // Middle gives no size and takes that of the _E frame, 35 by 44.
    write ("panel.xml", R"(<jControlPanel cx="1000" cy="200" bPanelUsesPerspective="1">
                             <jControlFilmstrip x="930" y="0" cx="60" filmstrip_p="knob" MapName="Right"/>
                             <jControlFilmstrip x="0" y="0" cx="60" filmstrip_p="knob" MapName="Left"/>
                             <jControlFilmstrip x="470" y="0" filmstrip_p="knob" MapName="Middle"/>
                             <jControlFilmstrip x="300" y="0" filmstrip_p="trim" MapName="Swapped"/>
                           </jControlPanel>)");

    jControlPanel panel (nullptr, gui.get());
    // Both names must be set before the load. No strip called "trim" exists, so the control
    // appears only if the substitution took place, and the capitals show that the match ignores
    // case.
    panel.substituteFilmstripFrom = "TRIM";
    panel.substituteFilmstripTo = "big";
    ASSERT_TRUE (panel.loadPanel (gui.get(), "panel.xml"));
    ASSERT_NE (panel.findControl ("Right"), nullptr);
    EXPECT_EQ (panel.findControl ("Right")->getHeight(), 40) << "_A at the right edge";
    EXPECT_EQ (panel.findControl ("Left")->getHeight(), 36) << "_J at the left edge";
    EXPECT_EQ (panel.findControl ("Middle")->getBounds(), juce::Rectangle<int> (470, 0, 35, 44));
    ASSERT_NE (panel.findControl ("Swapped"), nullptr);
    EXPECT_EQ (panel.findControl ("Swapped")->getWidth(), 50);
    // The frames in use are 40, 36, 44 and 60 high, so the substituted strip holds the maximum.
    EXPECT_EQ (panel.largestFrameHeight, 60);
    EXPECT_EQ (panel.largestFilmstripName, "trim") << "the name the description gave";
}

TEST_F (LoadPanelTest, SingleControlPanels)
{
    jControlPanel panel (nullptr, gui.get());
    EXPECT_TRUE (panel.loadSingleControl (R"(<jControlColouredField x="50" y="60" cx="20" cy="10" MapName="One"/>)"));
    ASSERT_EQ (controlsOf (panel).size(), 1u);
    // A control loaded alone is moved from (50, 60) to the origin, and the panel takes the
    // control's size.
    EXPECT_EQ (controlsOf (panel)[0]->getBounds(), juce::Rectangle<int> (0, 0, 20, 10));
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 20, 10));

    jControlPanel broken (nullptr, gui.get());
    EXPECT_FALSE (broken.loadSingleControl ("this is < not xml"));
    EXPECT_FALSE (broken.loadSingleControl ("<Knob/>"));
    EXPECT_EQ (broken.getNumChildComponents(), 0);

    // Without an archive of its own the panel builds nothing (no fallback).
    jControlPanel bare (nullptr, nullptr);
    EXPECT_FALSE (bare.loadSingleControl (R"(<jControlColouredField cx="20" cy="10"/>)"));

    jControlPanel shown (nullptr, gui.get());
    shown.setVisible (false);
    // The same unknown tag that loadSingleControl refuses is no failure here: the panel is made
    // visible and the answer is true.
    EXPECT_TRUE (shown.showSingleControl ("<Knob/>"));
    EXPECT_TRUE (shown.isVisible());
}

TEST_F (LoadPanelTest, LabelColourOverrideReachesTheCaptions)
{
    write ("panel.xml", R"(<jControlPanel cx="100" cy="100">
                             <jControlColouredField cx="10" cy="10" colLabel="80ffffff" MapName="Half"/>
                             <jControlColouredField cx="10" cy="10" MapName="Default"/>
                           </jControlPanel>)");
    jControlPanel panel (nullptr, gui.get());
    ASSERT_TRUE (panel.loadPanel (gui.get(), "panel.xml", {}, "ff0000ff"));
    EXPECT_EQ (panel.labelColour, juce::Colour (0xff0000ffu));
    // The override replaces red, green and blue but keeps the control's own alpha of 80. A control
    // without a colour takes the override whole.
    EXPECT_EQ (panel.findControl ("Half")->description.colLabel, "800000ff");
    EXPECT_EQ (panel.findControl ("Default")->description.colLabel, "ff0000ff");

    jControlPanel plain (nullptr, gui.get());
    ASSERT_TRUE (plain.loadPanel (gui.get(), "panel.xml"));
    // With no override the label colour is fully transparent, and the descriptions keep the
    // colours they were written with.
    EXPECT_EQ (plain.labelColour.getAlpha(), 0);
    EXPECT_EQ (plain.findControl ("Half")->description.colLabel, "80ffffff");
}

TEST_F (LoadPanelTest, SmallPanelInARealWindow)
{
    // A two-tone background, a fill over part of it in a second panel, a
    // coloured field, a text button and a text label.
    juce::Image back (juce::Image::ARGB, 160, 90, true);
    back.clear ({ 0, 0, 80, 90 }, juce::Colour (0xff203040u));
    back.clear ({ 80, 0, 80, 90 }, juce::Colour (0xffd0c0a0u));
    write ("back.png", png (back));
    write ("panel.xml", R"(<jControlPanel background="back.png">
                             <jControlColouredField x="10" y="10" cx="30" cy="20" colLabel="ffff0000" MapName="Field"/>
                             <TextButton x="90" y="50" cx="60" cy="30" label="Press"/>
                             <jControlTextLabel x="10" y="60" fLabelSize="14" colLabel="ffffffff" cTopLabel="Drive"/>
                           </jControlPanel>)");
    write ("black.xml", R"(<jControlPanel background="back.png" col="ff000000"/>)");

    jControlPanel panel (nullptr, gui.get());
    ASSERT_TRUE (panel.loadPanel (gui.get(), "panel.xml"));
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 160, 90));
    // The panel has to be in a window and the message loop has to run for a real paint to happen,
    // which is what raises paintedSinceLoad.
    qvtest::TestWindow window (panel);
    qvtest::pump (100);
    const auto shot = qvtest::snapshot (panel);
    qvtest::savePng (shot, qvtest::screenshotFile ("panel_small"));
    EXPECT_TRUE (panel.paintedSinceLoad);

    // The first two points avoid the children: the field covers x 10 to 39 and y 10 to 29, and the
    // button starts at y 50. The third is the middle of the field.
    EXPECT_EQ (qvtest::pixel (shot, 60, 5), juce::Colour (0xff203040u)) << "background, left";
    EXPECT_EQ (qvtest::pixel (shot, 120, 10), juce::Colour (0xffd0c0a0u)) << "background, right";
    EXPECT_EQ (qvtest::pixel (shot, 25, 20), juce::Colour (0xffff0000u)) << "the coloured field";
    // The button's look is left to the look and feel, so the test asks only that its middle is not
    // the background colour.
    EXPECT_NE (qvtest::pixel (shot, 120, 65), juce::Colour (0xffd0c0a0u)) << "the text button covers its area";
    // Some of the label's white glyphs lie on the dark half.
    EXPECT_GT (qvtest::meanBrightness (shot, { 10, 60, 40, 16 }), qvtest::meanBrightness (shot, { 10, 45, 40, 12 }));

    // col paints over the background.
    jControlPanel black (nullptr, gui.get());
    ASSERT_TRUE (black.loadPanel (gui.get(), "black.xml"));
    const auto dark = qvtest::snapshot (black);
    EXPECT_EQ (qvtest::pixel (dark, 120, 10), juce::Colours::black);
}

TEST_F (LoadPanelTest, GeneratedBackgroundFillsThePanel)
{
    write ("panel.xml", R"(<jControlPanel cx="120" cy="60" background_look_and_feel="1"/>)");
    jControlPanel panel (nullptr, gui.get());
    ASSERT_TRUE (panel.loadPanel (gui.get(), "panel.xml"));
    ASSERT_TRUE (panel.generatedBackground.isValid());
    EXPECT_EQ (panel.generatedBackground.getBounds(), juce::Rectangle<int> (0, 0, 120, 60));
    const auto shot = qvtest::snapshot (panel);
    EXPECT_EQ (qvtest::pixel (shot, 60, 30).getAlpha(), 255) << "the generated panel is opaque";

    write ("plain.xml", R"(<jControlPanel cx="120" cy="60"/>)");
    // Reusing the same panel shows that a generated background does not survive the next load.
    ASSERT_TRUE (panel.loadPanel (gui.get(), "plain.xml"));
    EXPECT_FALSE (panel.generatedBackground.isValid());
}
// Twelve decorations of 3700 x 3700 pixels, each within the bounds of one
// picture (55 MB once decoded), took the editor past 1.5 GB: the panel
// decodes those that fit its budget, tells in one notice which it left out,
// and in an editor session tells it once however often the panel is built.
TEST_F (LoadPanelTest, APanelsPicturesTogetherStayWithinItsBudget)
{
    juce::String xml = R"(<jControlPanel cx="400" cy="300">)";
    for (int i = 0; i < 12; ++i)
    {
        // Two colours a pixel: a megabyte and a half each, decoded in a blink.
        write ("d" + juce::String (i) + ".png", qvtest::pictures::makePng ({ 3700 + i, 3700, 3, 1 }));
        xml << R"(<jControlDecoration x="0" y="0" bg="d)" << i << R"(.png"/>)";
    }
    write ("panel.xml", xml + "</jControlPanel>");

    // The session must outlive the three builds, since it is what keeps the repeated notice down
    // to one.
    qv::PictureNoticeSession editor;
    for (int build = 0; build < 3; ++build)
    {
        jControlPanel panel (nullptr, gui.get());
        ASSERT_TRUE (panel.loadPanel (gui.get(), "panel.xml"));
        int shown = 0;
        // A decoration without cx and cy takes the size of its picture, so a width of 3700 or more
        // marks one that was decoded. Four of them take about 219 million bytes, and a fifth would
        // go past the budget.
        for (auto* c : controlsOf (panel))
            shown += c->getWidth() >= 3700 ? 1 : 0;
        EXPECT_EQ (shown, 4) << "as many as 256 MB hold";
        EXPECT_LE (panel.pictureBytes, qv::kMaxPanelPictureBytes);
        EXPECT_GT (panel.pictureBytes, qv::kMaxPanelPictureBytes * 3 / 4);
        EXPECT_EQ (controlsOf (panel).size(), 12u) << "the others stand empty";
    }
    // Pictures are taken in the order of the description, so d0 to d3 are kept and d4 to d11 left
    // out. The notice names the first five and counts the other three.
    EXPECT_EQ (alerts.texts(), std::vector<juce::String> ({
                                   "Error loading gui/panel.xml: 8 pictures were left out (d4.png, d5.png, d6.png, "
                                   "d7.png, d8.png and 3 more): the panel's pictures would take more than the 256 MB "
                                   "one panel's pictures may take together" }));
}
// No panel the program ships holds more than a few dozen controls: a
// description of more than the bound is shown without its controls and
// told, once in an editor session, however often it is built.
TEST_F (LoadPanelTest, APanelOfMoreControlsThanAnyRealPanelIsShownWithoutThem)
{
    // The bound itself is still allowed: 500 controls are built in full and raise no notice, while
    // one more drops the lot and not just the surplus.
    for (const int count : { jControlPanel::maxControls, jControlPanel::maxControls + 1 })
    {
        juce::String xml = R"(<jControlPanel cx="400" cy="300" col="ff102030">)";
        // Forty fields of 10 pixels fill the panel's width of 400. The last one, i = 500, sits at
        // x 200 and y 120, so the whole grid stays inside the panel.
        for (int i = 0; i < count; ++i)
            xml << R"(<jControlColouredField x=")" << (i % 40) * 10 << R"(" y=")" << (i / 40) * 10
                << R"(" cx="10" cy="10"/>)";
        write ("many.xml", xml + "</jControlPanel>");
        qv::PictureNoticeSession editor;
        for (int build = 0; build < 2; ++build)
        {
            jControlPanel panel (nullptr, gui.get());
            EXPECT_TRUE (panel.loadPanel (gui.get(), "many.xml"));
            EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 400, 300)) << "its face stays";
            EXPECT_EQ ((int) controlsOf (panel).size(), count <= jControlPanel::maxControls ? count : 0);
        }
    }
    // The alerts of both counts are gathered here, so a single text shows two things: the panel at
    // the bound was silent, and the second build of the larger one did not repeat the notice.
    EXPECT_EQ (alerts.texts(), std::vector<juce::String> ({ "The panel gui/many.xml describes 501 controls, more than "
                                                            "the 500 a panel may hold: it is shown without them." }));
}
} // namespace
} // namespace loadpanel_tests
