// The bundled Clone Player's panels as the build packs them: the clone
// selector shows the playing clone's name and thumbnail, lists the library's
// clones, and a pick reaches the player, which loads the clone and answers
// its name.

#include "gui/controls/panel/jcontrolpanel.h"
#include "gui/controls/panel/moduleparameterlistener.h"
#include "gui/controls/widgets/jcontrolclone.h"
#include "presets/sharedfolder.h"
#include "tests/engine/modulefixture.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/support/listenerpanel.h"

namespace cloneplayerpanel_tests
{
namespace
{
const juce::File builtShared (qvtest::binaryPath() + "/shared");
class ClonePlayerPanel : public moduletest::PlayingModuleTest
{
protected:
    void SetUp() override
    {
        PlayingModuleTest::SetUp();
        ASSERT_TRUE (builtShared.getChildFile ("clones/british_crunch.tg").existsAsFile())
            << "no bundled clones in " << builtShared.getFullPathName() << " (build the qv_shared_data target)";
        previousShared = sharedFolderPath;
        sharedFolderPath = builtShared.getFullPathName();
    }
    void TearDown() override
    {
        sharedFolderPath = previousShared;
        PlayingModuleTest::TearDown();
    }

    // The pixels of the control's area in a snapshot of the whole panel.
    static juce::Image areaOf (const juce::Image& shot, const juce::Component& c)
    {
        return shot.getClippedImage (c.getBounds()).createCopy();
    }

    static double difference (const juce::Image& a, const juce::Image& b)
    {
        double sum = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                sum += std::abs (p.getFloatRed() - q.getFloatRed()) + std::abs (p.getFloatGreen() - q.getFloatGreen())
                       + std::abs (p.getFloatBlue() - q.getFloatBlue());
            }
        return sum / (a.getWidth() * a.getHeight());
    }

    juce::String previousShared;
};

TEST_F (ClonePlayerPanel, ShowsTheClonesNameAndThumbnailAndPicksAnother)
{
    ASSERT_TRUE (qvtest::ensureGui());
    jSimpleArchive common (builtShared.getChildFile ("gui/shared.sa").getFullPathName());
    jSimpleArchive product (builtShared.getChildFile ("gui/Q5.sa").getFullPathName());
    product.setFallback (&common, false);

    for (const char* view : { "pedal", "rack" })
    {
        SCOPED_TRACE (view);
        auto module = openBundled ("cloneplayer", "Clone Player");
        EXPECT_EQ (module->getMessageValue ("cCloneFile").toString(), "default.tg");

        jSimpleArchive archive (moduletest::packedModule ("cloneplayer").getFullPathName());
        archive.setFallback (&product, false);
        moduleParameterListener listener (module.get());
        juce::Component owner;
        qvtest::ListenerPanel panel (listener, &owner, &archive);
        ASSERT_TRUE (panel.loadPanel (&archive, juce::String ("gui_") + view + ".xml"));
        owner.setSize (panel.getWidth(), panel.getHeight());
        owner.addAndMakeVisible (panel);
        qvtest::TestWindow window (owner);
        panel.refreshControls (false);
        qvtest::pump (400);

        std::vector<jControl*> controls;
        panel.getControls (controls);
        jControlCloneSelector* selector = nullptr;
        for (auto* c : controls)
            if (auto* s = dynamic_cast<jControlCloneSelector*> (c))
                selector = s;
        ASSERT_NE (selector, nullptr);
        EXPECT_EQ (selector->getShownPath(), "default.tg");
        EXPECT_EQ (selector->getShownName(), "Default Clean");
        ASSERT_TRUE (selector->getThumbnail().isValid());
        EXPECT_EQ (selector->getThumbnail().getWidth(), 128);

        // The list holds the bundled clones by name, without the default.
        juce::StringArray paths, names;
        selector->listClones (paths, names);
        for (const char* clone : { "blackface_clean.tg", "british_crunch.tg", "classa_chime.tg", "granite_bass.tg",
                                   "modern_highgain.tg" })
            EXPECT_TRUE (paths.contains (clone)) << clone;
        EXPECT_FALSE (paths.contains ("default.tg"));
        EXPECT_TRUE (names.contains ("British Crunch"));
        EXPECT_TRUE (names.contains ("Modern High Gain"));

        const auto before = qvtest::snapshot (owner);
        const juce::String suffix = juce::String (view) == "pedal" ? "" : "_rack";
        EXPECT_TRUE (qvtest::savePng (before, qvtest::screenshotFile ("panel_cloneplayer_default" + suffix)));

        // A pick reaches the player, which loads the clone, answers its
        // name and shows the knobs stored in it: the mid turned away first
        // comes back to the 5 the clone was fitted at
        // (data/clonegen/factory.xml).
        module->say ("fMid", 2.0, false);
        engine.deliverQueuedMessages();
        qvtest::pump (100);
        ASSERT_NEAR ((double) module->getMessageValue ("fMid"), 2.0, 1e-4);
        selector->choose ("british_crunch.tg");
        engine.deliverQueuedMessages();
        qvtest::pump (600);
        EXPECT_EQ (module->getMessageValue ("cCloneFile").toString(), "british_crunch.tg");
        EXPECT_EQ (module->getMessageValue ("cCloneName").toString(), "British Crunch");
        EXPECT_NEAR ((double) module->getMessageValue ("fMid"), 5.0, 1e-4);
        EXPECT_EQ (selector->getShownName(), "British Crunch");
        // The module view refreshes its panel when the player asks for a
        // repaint; the knobs then show the clone's settings.
        panel.refreshControls (false);
        qvtest::pump (200);
        for (auto* c : controls)
            if (c->getMapName (0) == "fMid")
            {
                EXPECT_NEAR ((double) c->bindings[0].value, 5.0, 1e-4);
            }

        const auto after = qvtest::snapshot (owner);
        EXPECT_TRUE (qvtest::savePng (after, qvtest::screenshotFile ("panel_cloneplayer_british_crunch" + suffix)));
        // The selector's picture and name changed; the face around it did not.
        EXPECT_GT (difference (areaOf (before, *selector), areaOf (after, *selector)), 0.02);

        listener.setModule (nullptr);
        owner.removeChildComponent (&panel);
        release (module);
    }
}
} // namespace
} // namespace cloneplayerpanel_tests
