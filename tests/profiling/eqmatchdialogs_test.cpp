// EQ Match's file choosers as the player meets them: the program's own
// dialog over the editor, opened by the command and answered later, with no
// engine lock held while it is open.

#include "profiling/vexilprofilerv2.h"

#include "gui/controls/base/lookandfeelquorvane.h"
#include "profiling/frequencymatcher.h"
#include "tests/profiling/eqmatchfixture.h"
#include "tests/support/guitest.h"

#include <gtest/gtest.h>

#include <memory>

namespace eqmatchdialogs_tests
{
namespace
{
constexpr double rate = 48000.0;

template <class C>
C* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* c = dynamic_cast<C*> (child))
            return c;
        if (auto* c = findChild<C> (*child))
            return c;
    }
    return nullptr;
}

juce::TextButton* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            return b;
        if (auto* b = findButton (*child, text))
            return b;
    }
    return nullptr;
}

// What the audition preview stands for here: the GUI installs the real one.
class PreviewStandIn final : public juce::FilePreviewComponent
{
public:
    // The program's layout keeps a preview's own height.
    PreviewStandIn() { setSize (120, 28); }
    void selectedFileChanged (const juce::File& file) override { shown = file; }
    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::orange);
        g.drawRect (getLocalBounds());
        g.drawText ("audition", getLocalBounds(), juce::Justification::centred);
    }
    juce::File shown;
};

class EqMatchDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        laf = std::make_unique<lookAndFeelQuorvane>();
        juce::Desktop::getInstance().setDefaultLookAndFeel (laf.get());
        editor.setSize (900, 640);
        window = std::make_unique<qvtest::TestWindow> (editor);
        module.editor = &editor;
        previousFactory = qv::setAuditionPreviewFactory ([this] (genericlistener* listener) {
            previewListener = listener;
            return std::make_unique<PreviewStandIn>();
        });

        eq = std::make_unique<vexil_profiler_v2<float>> ("vexil_profiler_v2", 5, juce::ValueTree ("circuit"), nullptr,
                                                         &module);
        eq->declareParameters();
        eq->getInputPin (0)->value = in;
        module.attach (eq.get());
        eq->sampleRate = rate;
        eq->updateModel();
        eq->reset();
    }

    void TearDown() override
    {
        eq.reset();
        qvtest::pump (30);
        qv::setAuditionPreviewFactory (std::move (previousFactory));
        window.reset();
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
        laf.reset();
    }

    // Records a profile from noise, as the panel would.
    void recordTarget()
    {
        eq->addParameter ("iModeTarget", 1, true);
        eq->setParameter ("iModeTarget", 1);
        const auto noise = eqmatchtest::whiteNoise (int (11 * rate), 31);
        const juce::ScopedLock lock (module.processingLock);
        for (size_t i = 0; i < noise.size() && eq->getMode() != 1; ++i)
        {
            in[0] = in[1] = noise[i];
            module.mono();
            if (i % 512 == 0)
                eq->getStoredValue ("fProfilingProgress");
        }
    }

    eqmatchtest::SharedFolder shared;
    qvtest::AlertRecorder alerts;
    std::unique_ptr<lookAndFeelQuorvane> laf;
    juce::Component editor;
    std::unique_ptr<qvtest::TestWindow> window;
    eqmatchtest::FakeEngine engine;
    eqmatchtest::FakeModule module { engine };
    std::unique_ptr<vexil_profiler_v2<float>> eq;
    float in[2] {};
    qv::AuditionPreviewFactory previousFactory;
    genericlistener* previewListener = nullptr;
};

// The load chooser opens over the editor with its title, the audio and
// profile patterns and the audition preview; the command returns at once and
// the engine is free while the dialog is open. Cancelling changes nothing.
TEST_F (EqMatchDialogs, LoadChooserOpensOverTheEditorWithThePreview)
{
    // It starts where the last file was taken from, showing what it can load.
    const juce::File takes = shared.temp.file ("takes");
    for (const char* name : { "Reference Strat.wav", "neck pickup.opus", "clean.vexilprofile", "notes.txt" })
        takes.getChildFile (name).create();
    writeSharedSetting ("revexil_userprofile_import_folder", takes.getFullPathName());

    eq->addParameter ("iLoadSource", 1, true);
    eq->setParameter ("iLoadSource", 1);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return findChild<juce::FileChooserDialogBox> (editor) != nullptr; }, 5000));
    auto* box = findChild<juce::FileChooserDialogBox> (editor);
    EXPECT_EQ (box->getName(), "Load a pre-recorded Vexil profile, or an audio file (*.wav *.ogg *.opus)...");
    EXPECT_EQ (engine.busy.load(), 0);
    EXPECT_TRUE (module.processingLock.tryEnter());
    module.processingLock.exit();
    EXPECT_NE (findChild<PreviewStandIn> (*box), nullptr);
    auto* browser = findChild<juce::FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), takes);
    EXPECT_EQ (previewListener, static_cast<genericlistener*> (&engine));
    qvtest::pump (200);
    qvtest::savePng (qvtest::snapshot (editor), qvtest::screenshotFile ("eqmatch_load_chooser"));

    auto* cancel = findButton (*box, "Cancel");
    ASSERT_NE (cancel, nullptr);
    cancel->triggerClick();
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return findChild<juce::FileChooserDialogBox> (editor) == nullptr; }, 5000));
    EXPECT_EQ (eq->getStoredValue ("iHasSourceProfile"), juce::var (0));
    EXPECT_TRUE (alerts.texts().empty());
}

// The save chooser writes the profile where the player typed, with the
// extension added, after the dialog has closed.
TEST_F (EqMatchDialogs, SaveChooserWritesTheProfileWhenAnswered)
{
    recordTarget();
    ASSERT_EQ (eq->getStoredValue ("iHasTargetProfile"), juce::var (1));
    const juce::File folder = shared.temp.file ("my profiles");
    folder.createDirectory();
    writeSharedSetting ("revexil_userprofile_folder", folder.getFullPathName());

    eq->addParameter ("iSaveTarget", 1, true);
    eq->setParameter ("iSaveTarget", 1);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return findChild<juce::FileChooserDialogBox> (editor) != nullptr; }, 5000));
    auto* box = findChild<juce::FileChooserDialogBox> (editor);
    EXPECT_EQ (box->getName(), "Save PROFILE...");
    auto* browser = findChild<juce::FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), folder);
    browser->setFileName ("reference strat");
    qvtest::pump (200);
    qvtest::savePng (qvtest::snapshot (editor), qvtest::screenshotFile ("eqmatch_save_chooser"));

    auto* save = findButton (*box, "Save");
    ASSERT_NE (save, nullptr);
    save->triggerClick();
    const juce::File written = folder.getChildFile ("reference strat.vexilprofile");
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return written.existsAsFile(); }, 5000));
    EXPECT_EQ (findChild<juce::FileChooserDialogBox> (editor), nullptr);
    EXPECT_TRUE (alerts.texts().empty());
}

// A module that goes while its dialog is open takes the dialog with it; no
// answer reaches the circuit that is gone.
TEST_F (EqMatchDialogs, ADeletedModuleTakesItsDialogAlong)
{
    eq->addParameter ("iLoadTarget", 1, true);
    eq->setParameter ("iLoadTarget", 1);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return findChild<juce::FileChooserDialogBox> (editor) != nullptr; }, 5000));
    eq.reset();
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return findChild<juce::FileChooserDialogBox> (editor) == nullptr; }, 5000));
    qvtest::pump (100);
}
} // namespace
} // namespace eqmatchdialogs_tests
