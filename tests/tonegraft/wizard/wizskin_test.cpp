// The Skin pages of both wizards over a shared folder of the test's own:
// which files become thumbnails, the grid's geometry for amps and pedals,
// choosing a skin with a real click, and Next; and over the build's shared
// folder, whose factory skins fill both grids.

#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"
#include "tests/tonegraft/wizard/fakecloning.h"
#include "tonegraft/wizard/clonerwizarddata.h"
#include "tonegraft/wizard/wizskin.h"

#include <gtest/gtest.h>

namespace wizskin_test
{
// A faceplate-like picture, so that the screenshots show something.
juce::MemoryBlock skinPng (int w, int h, juce::Colour colour, const juce::String& label)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (colour.brighter (0.4f), 0.0f, 0.0f, colour.darker (0.6f), 0.0f,
                                                 (float) h, false));
        g.fillRoundedRectangle (image.getBounds().toFloat().reduced (2.0f), 8.0f);
        g.setColour (juce::Colours::white);
        g.setFont ((float) h * 0.18f);
        g.drawFittedText (label, image.getBounds().reduced (6), juce::Justification::centred, 2);
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

class SkinPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        ASSERT_TRUE (qvtest::builtShared ("gui/TG.sa").existsAsFile()) << "build qv_shared_data";
        shared.set (folder.folder());
        common = std::make_unique<jSimpleArchive> (qvtest::builtShared ("gui/shared.sa").getFullPathName());
        product = std::make_unique<jSimpleArchive> (qvtest::builtShared ("gui/TG.sa").getFullPathName());
        product->setFallback (common.get(), false);
        previousArchive = guiArchive;
        guiArchive = product.get();

        record.resetForRun();
        record.cloning = &cloning;
        record.cloneType = 0;
    }

    void TearDown() override
    {
        window.reset();
        page.reset();
        record.cloning = nullptr;
        guiArchive = previousArchive;
        shared.restore();
    }

    juce::File skinFolder (const char* kind) const
    {
        return folder.folder().getChildFile ("presets/customizations").getChildFile (kind);
    }

    // Skin files named after the test, so that the process's skin cache,
    // which keeps one thumbnail per name, never hands another test's out.
    void addSkins (const char* kind, int count, const juce::String& stem)
    {
        const bool stomp = juce::String (kind) == "tg_stomps";
        for (int i = 0; i < count; ++i)
        {
            const auto file = skinFolder (kind).getChildFile (stem + " " + juce::String (i + 1) + ".png");
            file.getParentDirectory().createDirectory();
            const auto colour = juce::Colour::fromHSV ((float) i / (float) count, 0.55f, 0.6f, 1.0f);
            const auto bytes = skinPng (stomp ? 120 : 360, stomp ? 200 : 160, colour, stem + " " + juce::String (i + 1));
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        }
    }

    // The page over the wizard's dark floor, as the frame shows it.
    void show (juce::Component& c)
    {
        backdrop.setSize (750, 600);
        backdrop.addAndMakeVisible (c);
        window = std::make_unique<qvtest::TestWindow> (backdrop);
        qvtest::pump (50);
    }

    struct Backdrop final : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF16161F)); }
    };

    qvtest::TempFolder folder;
    clonerWizardData record;
    qvtest::FakeCloning cloning;
    std::unique_ptr<SkinPageBase> page;
    Backdrop backdrop;
    std::unique_ptr<qvtest::TestWindow> window;
    std::unique_ptr<jSimpleArchive> common, product;
    qvtest::scopedSharedFolder shared;

private:
    jSimpleArchive* previousArchive = nullptr;
};

// The skin files themselves, nothing beside them: variants, companions and
// notes stay out; sub-folders come in with their folder in the name; a
// file that is no picture still gets its cell.
TEST_F (SkinPage, ListsTheSkinImagesOfTheClonesKindOnly)
{
    const auto amps = skinFolder ("tg_amps");
    addSkins ("tg_amps", 1, "Listed");
    for (const auto* companion : { "GUIx2 Listed 1.png", "thumbnail Listed 1.png", "Listed 1.txt", "Notes.TXT" })
        ASSERT_TRUE (amps.getChildFile (companion).replaceWithText ("x"));
    // Only the exact prefixes are companions.
    ASSERT_TRUE (amps.getChildFile ("guix2 Odd.png").replaceWithText ("not a picture"));
    ASSERT_TRUE (amps.getChildFile ("Deep/er/Stack.png").getParentDirectory().createDirectory());
    ASSERT_TRUE (amps.getChildFile ("Deep/er/Stack.png").replaceWithText ("not a picture"));
    addSkins ("tg_stomps", 2, "Pedal");

    EXPECT_EQ (SkinPageBase::listSkins (0),
               juce::StringArray ({ "tg_amps/Deep/er/Stack.png", "tg_amps/guix2 Odd.png", "tg_amps/Listed 1.png" }));
    EXPECT_EQ (SkinPageBase::listSkins (1), SkinPageBase::listSkins (0));
    EXPECT_EQ (SkinPageBase::listSkins (2), juce::StringArray ({ "tg_stomps/Pedal 1.png", "tg_stomps/Pedal 2.png" }));

    page = std::make_unique<tgWizSkin> (1.0f, record);
    page->onEnter();
    ASSERT_EQ (page->getNumPieces(), 3);
    EXPECT_EQ (page->getPiece (0)->getName(), "tg_amps/Deep/er/Stack.png");
    EXPECT_TRUE (page->getPiece (2)->getImage().isValid());
    // The processor idles while the player chooses.
    EXPECT_EQ (cloning.modes, std::vector<int> { 4 });
}

TEST_F (SkinPage, NoSkinFolderGivesAnEmptyGridAndNoNext)
{
    page = std::make_unique<tgWizSkin> (1.0f, record);
    page->onEnter();
    EXPECT_EQ (page->getNumPieces(), 0);
    EXPECT_EQ (page->getContent().getBounds(), juce::Rectangle<int>());
    EXPECT_FALSE (page->getNextButton().isEnabled());
    // A skin chosen before stays chosen.
    record.skin = "tg_amps/Gone.png";
    page->onEnter();
    EXPECT_TRUE (page->getNextButton().isEnabled());
}

// Three amp faceplates or five pedal faces a row, filled row by row.
TEST_F (SkinPage, LaysTheGridOutByKind)
{
    struct Case
    {
        int cloneType, count, pitchX, pieceW, pieceH, contentW, contentH;
    };
    addSkins ("tg_amps", 7, "Grid amp");
    addSkins ("tg_stomps", 11, "Grid pedal");
    for (const auto& c : { Case { 0, 7, 230, 230, 115, 690, 345 }, Case { 1, 7, 230, 230, 115, 690, 345 },
                           Case { 2, 11, 138, 91, 172, 4 * 138 + 91, 3 * 172 } })
    {
        SCOPED_TRACE (c.cloneType);
        record.cloneType = c.cloneType;
        page = std::make_unique<tgWizSkin> (1.0f, record);
        page->onEnter();
        ASSERT_EQ (page->getNumPieces(), c.count);
        const int columns = c.cloneType == 2 ? 5 : 3;
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ (page->getPiece (i)->getBounds(),
                       juce::Rectangle<int> (c.pitchX * (i % columns), c.pieceH * (i / columns), c.pieceW, c.pieceH))
                << i;
        EXPECT_EQ (page->getContent().getBounds(), juce::Rectangle<int> (0, 0, c.contentW, c.contentH));
        EXPECT_EQ (page->getViewport().getBounds(), juce::Rectangle<int> (25, 120, 700, 360));
        // Amp faceplates sit inside a margin, pedal faces overhang their cell.
        const auto area = page->getPiece (0)->getImageArea();
        EXPECT_EQ (area, c.cloneType == 2 ? juce::Rectangle<int> (-3, -3, 97, 178) : juce::Rectangle<int> (17, 17, 196, 81));
    }
}

// A real click chooses the skin and enables Next; the highlight follows the
// choice, and coming back shows it again.
TEST_F (SkinPage, ClickingAThumbnailChoosesItsSkin)
{
    addSkins ("tg_amps", 5, "Chosen");
    page = std::make_unique<tgWizSkin> (1.0f, record);
    show (*page);
    page->onEnter();
    qvtest::pump (30);
    EXPECT_FALSE (page->getNextButton().isEnabled());

    auto* second = page->getPiece (1);
    qvtest::mouseMove (*second, { 40.0f, 40.0f });
    EXPECT_TRUE (second->isHovered());
    qvtest::click (*second, { 40.0f, 40.0f });
    EXPECT_EQ (record.skin, "tg_amps/Chosen 2.png");
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return page->getNextButton().isEnabled(); }, 1000));
    EXPECT_TRUE (second->isSelected());
    EXPECT_FALSE (page->getPiece (0)->isSelected());

    // The selected fill shows in the margin around the faceplate.
    auto shot = qvtest::snapshot (backdrop);
    const auto at = second->getBounds().getTopLeft() + page->getViewport().getPosition() + juce::Point<int> (8, 8);
    EXPECT_EQ (qvtest::pixel (shot, at.x, at.y), juce::Colour (skinPiece::selectedFill));

    qvtest::click (*page->getPiece (4), { 40.0f, 40.0f });
    EXPECT_EQ (record.skin, "tg_amps/Chosen 5.png");
    EXPECT_FALSE (second->isSelected());

    page->onEnter();
    ASSERT_EQ (page->getNumPieces(), 5);
    EXPECT_TRUE (page->getPiece (4)->isSelected());
    EXPECT_TRUE (page->getNextButton().isEnabled());
    qvtest::pump (50);
    EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (backdrop), qvtest::screenshotFile ("tonegraft_wizard_skin")));
}

// The super-clone wizard's page reads and writes whatever its choice is
// wired to, and drives no engine.
TEST_F (SkinPage, TheSuperCloneTwinWorksOnItsOwnChoice)
{
    addSkins ("tg_stomps", 7, "Twin");
    int templateType = 2;
    juce::String templateSkin;
    SkinChoice choice;
    choice.cloneType = [&] { return templateType; };
    choice.skin = [&] { return templateSkin; };
    choice.setSkin = [&] (const juce::String& s) { templateSkin = s; };

    auto twin = std::make_unique<scAssemblerWizSkin> (1.0f, choice);
    EXPECT_EQ (twin->getBackButton().getBounds(), juce::Rectangle<int> (45, 530, 100, 24));
    show (*twin);
    twin->onEnter();
    ASSERT_EQ (twin->getNumPieces(), 7);
    EXPECT_EQ (twin->getPiece (1)->getBounds(), juce::Rectangle<int> (138, 0, 91, 172));
    qvtest::click (*twin->getPiece (6), { 30.0f, 60.0f });
    EXPECT_EQ (templateSkin, "tg_stomps/Twin 7.png");
    EXPECT_TRUE (record.skin.isEmpty());
    EXPECT_TRUE (cloning.modes.empty());
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return twin->getNextButton().isEnabled(); }, 1000));
    twin->getViewport().setViewPosition (0, 0);
    qvtest::pump (50);
    EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (backdrop), qvtest::screenshotFile ("tonegraft_superclone_skin")));
    window.reset();
}
// The factory skins the build puts into its shared folder: every grid has
// them, each one a Clone Player panel's face at its size, with its GUIx2
// variant, its thumbnail and the description "load skin" reads; the stock
// skins a copied clone falls back to are among them.
TEST_F (SkinPage, TheBuiltFactorySkinsFillTheGridsOfEveryKind)
{
    const auto customizations = qvtest::builtShared ("presets/customizations");
    shared.set (qvtest::builtShared());
    struct Case
    {
        int cloneType;
        const char* stock;
        int width, height;
        const char* screenshot;
    };
    for (const auto& c : { Case { 0, "tg_amps/Default V2.jpg", 750, 200, "tonegraft_wizard_skin_factory_amps" },
                           Case { 1, "tg_amps/Default V2.jpg", 750, 200, nullptr },
                           Case { 2, "tg_stomps/Generic Style Silver [2].png", 360, 360,
                                  "tonegraft_wizard_skin_factory_stomps" } })
    {
        SCOPED_TRACE (c.cloneType);
        const auto names = SkinPageBase::listSkins (c.cloneType);
        EXPECT_GE (names.size(), 6);
        EXPECT_TRUE (names.contains (c.stock));
        for (const auto& name : names)
        {
            SCOPED_TRACE (name);
            const auto file = customizations.getChildFile (name);
            const auto image = juce::ImageFileFormat::loadFrom (file);
            EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (c.width, c.height));
            const auto twice = juce::ImageFileFormat::loadFrom (file.getSiblingFile ("GUIx2 " + file.getFileName()));
            EXPECT_EQ (twice.getBounds(), juce::Rectangle<int> (2 * c.width, 2 * c.height));
            const auto thumbnail =
                juce::ImageFileFormat::loadFrom (file.getSiblingFile ("thumbnail " + file.getFileName()));
            EXPECT_TRUE (thumbnail.isValid());
            // Proportions kept, to the pixel.
            EXPECT_NEAR (thumbnail.getHeight(), (double) thumbnail.getWidth() * c.height / c.width, 1.0);
            EXPECT_TRUE (file.getSiblingFile (file.getFileName() + ".txt").loadFileAsString().startsWith ("colour = "));
            // A face, not a blank: the corner is the panel's edge, the middle
            // is lettered and lit.
            EXPECT_GT (image.getPixelAt (c.width / 2, c.height / 2).getAlpha(), 250);
        }

        record.cloneType = c.cloneType;
        record.skin = {};
        page = std::make_unique<tgWizSkin> (1.0f, record);
        show (*page);
        page->onEnter();
        ASSERT_EQ (page->getNumPieces(), names.size());
        for (int i = 0; i < page->getNumPieces(); ++i)
            EXPECT_TRUE (page->getPiece (i)->getImage().isValid()) << page->getPiece (i)->getName();
        qvtest::click (*page->getPiece (0), { 30.0f, 30.0f });
        EXPECT_EQ (record.skin, names[0]);
        EXPECT_TRUE (qvtest::pumpUntil ([&] { return page->getNextButton().isEnabled(); }, 1000));
        if (c.screenshot != nullptr)
        {
            qvtest::pump (50);
            EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (backdrop), qvtest::screenshotFile (c.screenshot)));
        }
        window.reset();
        backdrop.removeAllChildren();
        page.reset();
    }
}
} // namespace wizskin_test
