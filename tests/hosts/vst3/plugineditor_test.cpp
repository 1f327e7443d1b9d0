#include "tests/support/guitest.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace plugineditor_tests
{
namespace
{

// The plug-in's own editor in a host process of its own: qv-vst3host opens
// it through JUCE's VST3 hosting in a window on a virtual display while an
// audio thread plays a tone through the plug-in, closes it, reopens it and
// shows a second instance's editor beside it. What the display server shows
// is grabbed into PNGs and read back here, pixel by pixel.
namespace
{
const juce::File sourceDir (qvtest::sourcePath());
const juce::File binaryDir (qvtest::binaryPath());
const juce::File bundle (qvtest::vst3BundleText);
const juce::File host = binaryDir.getChildFile ("tools/qv-vst3host/qv-vst3host");
const juce::File demoPreset = sourceDir.getChildFile ("data/examples/green_into_crunch.preset");

// The amp view's background, where no module is.
const juce::Colour ampViewBackground (0xff13131b);

struct Level
{
    double rms = 0.0;
    int blocks = 0;
};

// "level before editor 0.2767 (94 blocks)" and the like, by phase name.
std::map<juce::String, Level> levelsOf (const juce::String& printed)
{
    std::map<juce::String, Level> levels;
    for (const auto& line : juce::StringArray::fromLines (printed))
    {
        if (! line.startsWith ("level ") || ! line.endsWith (" blocks)"))
            continue;
        const auto head = line.upToLastOccurrenceOf (" (", false, false);
        const auto name = head.fromFirstOccurrenceOf ("level ", false, false).upToLastOccurrenceOf (" ", false, false);
        Level l;
        l.rms = head.fromLastOccurrenceOf (" ", false, false).getDoubleValue();
        l.blocks = line.fromLastOccurrenceOf ("(", false, false).getIntValue();
        levels[name] = l;
    }
    return levels;
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// The share of pixels in the area brighter than the threshold: text, icons
// and module art, against the dark backgrounds of the views.
float brightShare (const juce::Image& image, juce::Rectangle<int> area, float threshold = 0.5f)
{
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return 0.0f;
    int bright = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            bright += image.getPixelAt (x, y).getBrightness() > threshold ? 1 : 0;
    return (float) bright / (float) (area.getWidth() * area.getHeight());
}

class PluginEditorInHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (bundle.getChildFile ("Contents/x86_64-linux/Quorvane.so").existsAsFile()) << bundle.getFullPathName();
        ASSERT_TRUE (host.existsAsFile());
        ASSERT_TRUE (qvtest::ensureGui());
        // Other tests of this program take DISPLAY away to prove they need
        // none; the host started here inherits the test's own display.
        ::setenv ("DISPLAY", qvtest::guiDisplayName().toRawUTF8(), 1);
        // The plug-in reads its gui_scaling from the build's shared folder;
        // the sizes below are those of the default scaling.
        ASSERT_FALSE (binaryDir.getChildFile ("shared/Q5_options.xml").existsAsFile())
            << "an options file in the build's shared folder changes the editor's size";
    }

    qvtest::ProgramRun hostRun (const juce::StringArray& more)
    {
        juce::StringArray args { "--plugin", bundle.getFullPathName() };
        args.addArray (more);
        return qvtest::runProgram (host, args);
    }

    qvtest::TempFolder folder;
};
} // namespace

TEST_F (PluginEditorInHost, ShowsItsEditorOnScreenAndKeepsPlayingWhileItComesAndGoes)
{
    const auto shot = folder.file ("editor.png");
    const auto shotOfTwo = folder.file ("editor-two.png");
    const auto run = hostRun ({ "--state", demoPreset.getFullPathName(), "--editor", shot.getFullPathName() });
    ASSERT_EQ (run.code, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("second editor distinct")) << run.printed;

    const auto screen = juce::ImageFileFormat::loadFrom (shot);
    const auto screenOfTwo = juce::ImageFileFormat::loadFrom (shotOfTwo);
    ASSERT_TRUE (screen.isValid()) << run.printed;
    ASSERT_TRUE (screenOfTwo.isValid()) << run.printed;

    // 750 x 800 points at the default gui_scaling of 1.5, no taller than the
    // screen less an eighth of it; the grab is of the whole screen.
    const int width = 1125;
    const int screenHeight = screen.getHeight();
    const int height = juce::jmin (screenHeight - (int) (screenHeight * 0.125), 1200);
    const auto size = juce::String (width) + "x" + juce::String (height);
    EXPECT_TRUE (run.printed.contains ("\neditor " + size + "\n")) << run.printed;
    EXPECT_TRUE (run.printed.contains ("\nreopened " + size + "\n")) << run.printed;
    ASSERT_GT (screen.getWidth(), width + 420);
    ASSERT_GT (screenHeight, height);

    {
        SCOPED_TRACE ("the audio thread's tone through the preset, phase by phase");
        const auto levels = levelsOf (run.printed);
        const char* phases[] = { "before editor", "with editor", "after closing", "after reopening",
                                 "of first with two editors" };
        ASSERT_EQ (levels.count ("before editor"), 1u) << run.printed;
        const double before = levels.at ("before editor").rms;
        for (const auto* phase : phases)
        {
            SCOPED_TRACE (phase);
            ASSERT_EQ (levels.count (phase), 1u) << run.printed;
            const auto& l = levels.at (phase);
            EXPECT_GT (l.blocks, 0) << "the plug-in stopped playing";
            EXPECT_GT (l.rms, 0.05);
            // The dry 0.25 sine has an RMS of 0.177: the preset shapes it.
            EXPECT_GT (std::abs (l.rms - 0.1768), 0.02) << "the output is the dry input";
            // The editor coming and going does not change what is played.
            EXPECT_NEAR (l.rms, before, 0.03 * before);
        }
    }

    {
        SCOPED_TRACE ("the first editor on screen, at the window's place (0, 0)");
        // Its lower right corner is the amp view's empty background (the
        // view's add button sits in the middle below the amplifier and its
        // cabinet), and the pixels just past it are the bare screen: the
        // window is as large on screen as the editor said.
        EXPECT_TRUE (near (qvtest::pixel (screen, width - 10, height - 10), ampViewBackground))
            << qvtest::pixel (screen, width - 10, height - 10).toDisplayString (false);
        EXPECT_TRUE (near (qvtest::pixel (screen, width / 4, height - 1), ampViewBackground))
            << qvtest::pixel (screen, width / 4, height - 1).toDisplayString (false);
        EXPECT_EQ (qvtest::pixel (screen, width + 5, height / 2).getBrightness(), 0.0f);
        EXPECT_EQ (qvtest::pixel (screen, width / 2, height + 5).getBrightness(), 0.0f);
        // The title bar's art: the product's name, the preset field, icons
        // and the chain tabs.
        const float title = brightShare (screen, { 0, 0, width, 110 });
        EXPECT_GT (title, 0.03f) << title;
        // The restored preset's amplifier, the first module of the amp view.
        const float amp = brightShare (screen, { 0, 110, width, 400 });
        EXPECT_GT (amp, 0.1f) << amp;
    }

    {
        SCOPED_TRACE ("a second instance's editor beside the first, at (400, 0)");
        // Where only the second window reaches.
        EXPECT_TRUE (near (qvtest::pixel (screenOfTwo, width + 390, height - 10), ampViewBackground));
        EXPECT_EQ (qvtest::pixel (screenOfTwo, width + 405, height / 2).getBrightness(), 0.0f);
        const float title = brightShare (screenOfTwo, { 400, 0, width, 110 });
        EXPECT_GT (title, 0.03f) << title;
        // That instance has no state: its amp view is empty, not a copy of
        // the first's.
        const float amp = brightShare (screenOfTwo, { 400, 110, width, 400 });
        EXPECT_LT (amp, 0.02f) << amp;
        // And the first editor still shows its amplifier left of it.
        EXPECT_GT (brightShare (screenOfTwo, { 0, 110, 400, 400 }), 0.15f);
    }
}

// Tried by hand, the host gets a bare virtual display from `xvfb-run -a`:
// no window manager has made the atoms its windows and the plug-in's set
// properties with, and the host makes them itself before either connects.
TEST_F (PluginEditorInHost, ShowsItsEditorOnTheBareDisplayOfXvfbRun)
{
    const juce::File xvfbRun ("/usr/bin/xvfb-run");
    ASSERT_TRUE (xvfbRun.existsAsFile()) << "xvfb-run comes with the xvfb package";
    const auto shot = folder.file ("bare.png");
    const auto run = qvtest::runProgram (juce::StringArray { xvfbRun.getFullPathName(), "-a", host.getFullPathName(),
                                                             "--plugin", bundle.getFullPathName(), "--state",
                                                             demoPreset.getFullPathName(), "--editor",
                                                             shot.getFullPathName() });
    ASSERT_EQ (run.code, 0) << run.printed;
    EXPECT_FALSE (run.printed.contains ("BadAtom")) << run.printed;
    EXPECT_TRUE (run.printed.contains ("screenshot written")) << run.printed;
    EXPECT_TRUE (run.printed.contains ("second editor distinct")) << run.printed;
    const auto screen = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (screen.isValid()) << run.printed;
    // The title bar's art and the restored preset's amplifier, on however
    // small a screen xvfb-run gives.
    const int w = screen.getWidth();
    EXPECT_GT (brightShare (screen, { 0, 0, w, 110 }), 0.03f);
    EXPECT_GT (brightShare (screen, { 0, 110, w, 300 }), 0.1f);
}

TEST_F (PluginEditorInHost, RefusesToOpenTheEditorWithoutADisplay)
{
    ::unsetenv ("DISPLAY");
    const auto run = hostRun ({ "--editor", folder.file ("none.png").getFullPathName() });
    ::setenv ("DISPLAY", qvtest::guiDisplayName().toRawUTF8(), 1);
    EXPECT_EQ (run.code, 5) << run.printed;
    EXPECT_TRUE (run.printed.contains ("--editor needs a display")) << run.printed;
    EXPECT_FALSE (folder.file ("none.png").exists());
}
} // namespace
} // namespace plugineditor_tests
