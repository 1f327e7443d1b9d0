/*
 * These tests drive the audition preview of a file chooser and watch what it tells its listener.
 * The first passes a recording listener and checks which chosen files enable the button, which
 * path is kept and which message goes out. The second passes a real engine instead, presses the
 * button through buttonClicked and reads the engine's own setting to see whether a file plays.
 * Both write a short tone to a temporary folder for a file that can be auditioned.
 */
#include "circuits/framework/auditionpreview.h"
#include "engine/engine.h"
#include "engine/enginehost.h"
#include "presets/sharedfolder.h"
#include "tests/support/qvtestfiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <memory>

namespace auditionpreview_tests
{
namespace
{
// Stands in for the engine as listener. It keeps the message and its first value, in order of
// arrival, and drops the other two values.
class Recorder final : public genericlistener
{
public:
    void say (const juce::String& message, const juce::var& value1, const juce::var&, const juce::var&) override
    {
        // Numbers as numbers, so 0.0 reads "0".
        said.add (message + "=" + (value1.isDouble() ? juce::String ((double) value1) : value1.toString()));
    }
    juce::StringArray said;
};

juce::File writeTone (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> buffer (1, 4410);
    // 0.0628 radians a sample at 44100 Hz is about 441 Hz, and 4410 samples last 0.1 s.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, 0.5f * std::sin (0.0628f * (float) i));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1,
                                                                          16, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}
} // namespace

TEST (AuditionPreview, OnlyExistingFilesWithTheThreeLowerCaseExtensionsCanBeAuditioned)
{
    qvtest::TempFolder temp;
    const auto folder = temp.folder();
    struct Case
    {
        const char* name;
        bool exists, auditionable;
    };
    const Case cases[] = {
        { "take.wav", true, true },   { "take.ogg", true, true },      { "take.opus", true, true },
        { "take.WAV", true, false },  { "take.Opus", true, false },    { "take.mp3", true, false },
        { "take", true, false },      { "missing.wav", false, false }, { "take.wav.txt", true, false },
    };

    Recorder listener;
    audioAuditionFilePreviewComponent preview (&listener);
    // The joined text must match whole, so a second message from the constructor would fail here
    // too.
    EXPECT_EQ (listener.said.joinIntoString (","), "audition_gain=0");
    EXPECT_FALSE (preview.getButton().isEnabled());
    EXPECT_EQ (preview.getWidth(), 64);
    EXPECT_EQ (preview.getHeight(), 26);
    preview.setSize (120, 26);
    // The button keeps 8 pixels free at the left and 4 at the top and reaches the other two edges:
    // 8 + 112 = 120, 4 + 22 = 26.
    EXPECT_EQ (preview.getButton().getBounds(), juce::Rectangle<int> (8, 4, 112, 22));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (c.name);
        // One letter is no audio, yet "take.wav" is expected to pass: the choice rests on name and
        // existence, not on content.
        if (c.exists)
            file.replaceWithText ("x");
        // Enabled first by a good file, so each case shows the change.
        preview.selectedFileChanged (writeTone (folder.getChildFile ("good.wav")));
        // Drops what the constructor and the good file said, leaving only the messages of the case
        // itself.
        listener.said.clear();

        preview.selectedFileChanged (file);
        EXPECT_EQ (preview.getButton().isEnabled(), c.auditionable);
        EXPECT_EQ (preview.getAuditionPath(), c.auditionable ? file.getFullPathName() : juce::String());
        // A running audition stops whatever was chosen.
        EXPECT_EQ (listener.said.joinIntoString (","), "audition_absolute_path=");
    }
}

TEST (AuditionPreview, PressingTwiceStartsAndStopsTheEnginesPlayerAndClosingStopsIt)
{
    qvtest::TempFolder shared;
    const auto savedShared = sharedFolderPath;
    sharedFolderPath = shared.folder().getFullPathName();
    const auto tone = writeTone (shared.file ("take.wav"));
    // Declared after the folder and before the previews, so host and engine outlive each preview
    // that points to the engine and are gone before the folder is.
    jcOfflineEngineHost host;
    jcEngine engine (&host);
    engine.setSampleRate (44100.0f);
    const auto playing = [&engine] { return static_cast<bool> (engine.getGlobalSetting ("audition")); };

    {
        audioAuditionFilePreviewComponent preview (&engine);
        preview.selectedFileChanged (tone);
        ASSERT_TRUE (preview.getButton().isEnabled());
        preview.buttonClicked (&preview.getButton());
        EXPECT_TRUE (playing());
        preview.buttonClicked (&preview.getButton());
        EXPECT_FALSE (playing());

        // Left playing on purpose, so that only the preview's destruction at the end of this scope
        // can stop it.
        preview.buttonClicked (&preview.getButton());
        EXPECT_TRUE (playing());
    }
    // The chooser closed with its preview: the file stops.
    EXPECT_FALSE (playing());

    // Another choice stops the file that plays.
    audioAuditionFilePreviewComponent preview (&engine);
    preview.selectedFileChanged (tone);
    preview.buttonClicked (&preview.getButton());
    ASSERT_TRUE (playing());
    // An empty File names nothing that exists, so it both stops the player and disables the
    // button.
    preview.selectedFileChanged (juce::File());
    EXPECT_FALSE (playing());
    EXPECT_FALSE (preview.getButton().isEnabled());
    sharedFolderPath = savedShared;
}
} // namespace auditionpreview_tests
