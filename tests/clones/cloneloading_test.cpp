/*
 * Checks that clone images load into a WHModelA that plays properly, in memory, from files and
 * through the qv-clone tool. The fixture builds an image, writes it to bytes, and the bytes reach
 * the model through a stream or a file on disk. A model is taken through a fixed order: prepare
 * with the rate, load or build the morph, setup, set ready, then processSample for each input
 * sample. Playback is judged by sample difference, by peak or by RMS level. Standard output is
 * captured around setup and buildMorph, and in one test the captured text is itself the
 * expectation.
 */
#include "clones/cloneloading.h"
#include "clones/whmodela.h"
#include "tests/clones/clonefilewriter.h"
#include "tests/clones/clonemodelfixture.h"
#include "tests/support/buildpaths.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace cloneloading_test
{
using kvtTG::WHModelA;

// The model comes back even when the load fails, so a caller can inspect what a refused image left
// behind; ok alone carries the outcome. Neither setup nor ready is touched here, so the caller has
// to do both before it plays samples.
template <typename T>
std::unique_ptr<WHModelA<T>> loaded (const std::string& bytes, double rate, bool& ok)
{
    auto m = std::make_unique<WHModelA<T>>();
    m->prepare (static_cast<T> (rate), true);
    std::istringstream in (bytes);
    ok = kvtTG::loadCloneModel (*m, in);
    return m;
}

// An empty fixture: it exists so that each TYPED_TEST below is instantiated once for float and
// once for double.
template <typename T>
class CloneLoading : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (CloneLoading, SampleTypes);

TYPED_TEST (CloneLoading, AClonePlaysAsTheSameParametersFilledInDirectly)
{
    const auto bytes = clonefixture::write (clonefixture::ampCloneImage());
    bool ok = false;
    auto fromFile = loaded<TypeParam> (bytes, 48000.0, ok);
    ASSERT_TRUE (ok);
    // The load is expected to leave these two filters marked dirty; the design calls show up in
    // the output of setup further down.
    EXPECT_TRUE (fromFile->params.preDistFIRDirty);
    EXPECT_TRUE (fromFile->params.postDistFIRDirty);
    EXPECT_FALSE (fromFile->isMorphing());
    ::testing::internal::CaptureStdout();
    fromFile->setup (false);
    // The whole text is compared, so a filter step that is added, dropped or run in another order
    // fails here.
    EXPECT_EQ (::testing::internal::GetCapturedStdout(),
               "preDistFIR.setupFreqSampFIR\npostDistFIR.setupFreqSampFIR\n"
               "postDistEQMatchFIR.setIRDirect\npostDistMinusCabFIR.setupFreqSampFIR\n");
    fromFile->ready = true;

    auto direct = std::make_unique<WHModelA<TypeParam>>();
    ::testing::internal::CaptureStdout();
    // Whatever this prints is captured and dropped. The capture has to be ended before another
    // starts, since GoogleTest allows one stdout capture at a time.
    clonefixture::playAmpClone (*direct, 48000.0);
    ::testing::internal::GetCapturedStdout();

    // The file's values pass through single and double precision and the
    // reader fades the EQ-match tail: close, not bit-equal.
    const auto in = clonefixture::guitarSignal (48000.0, 0.1);
    // Both models get the same samples in step, so any filter state they hold advances together
    // and the outputs can be compared index by index.
    double peak = 0.0, worst = 0.0;
    for (const float x : in)
    {
        const double a = static_cast<double> (fromFile->processSample (static_cast<TypeParam> (x)));
        const double b = static_cast<double> (direct->processSample (static_cast<TypeParam> (x)));
        peak = std::max (peak, std::abs (b));
        worst = std::max (worst, std::abs (a - b));
    }
    // The floor on the peak rules out agreement between two silent outputs. The error bound is
    // relative: with a peak of 0.5, no sample may differ by 0.001 or more.
    EXPECT_GT (peak, 0.02);
    EXPECT_LT (worst / peak, 2e-3);
}

TYPED_TEST (CloneLoading, ASuperCloneLoadsItsEntriesAtTheModelsRateAndBuildsItsMorph)
{
    // One rate below and one above the 48 kHz of the stored taps, so both shortening and
    // lengthening are covered.
    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto bytes = clonefixture::write (clonefixture::superCloneImage (3));
        bool ok = false;
        auto m = loaded<TypeParam> (bytes, rate, ok);
        ASSERT_TRUE (ok);
        ASSERT_TRUE (m->isMorphing());
        ASSERT_EQ (m->morphEntries.size(), 3u);
        EXPECT_EQ (m->indexA, 0);
        EXPECT_EQ (m->indexB, 1);
        // 300 taps at 48 kHz, the longest, brought to the rate and padded.
        const auto longest = static_cast<size_t> (static_cast<float> (300) * static_cast<float> (rate / 48000.0));
        for (const auto& e : m->morphEntries)
            EXPECT_EQ (e.params.postDistTaps.size(), longest);
        EXPECT_EQ (m->getNames (true), (std::vector<std::string> { "Amp 1", "Amp 2", "Amp 3" }));

        ::testing::internal::CaptureStdout();
        ASSERT_TRUE (m->buildMorph (false));
        // Three entries span two intervals, so 0.75 * 2 = 1.5: the pair moves from entries 0 and 1
        // to 1 and 2, halfway between them. The value is set before setup, and the indices are
        // read after it.
        m->params.morph = TypeParam (0.75);
        m->setup (true);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ (m->indexA, 1);
        EXPECT_EQ (m->indexB, 2);
        EXPECT_NEAR (m->genericDistortion.position, 0.5, 1e-6);
        m->ready = true;
        double peak = 0.0;
        for (const float x : clonefixture::guitarSignal (rate, 0.05))
        {
            const double y = static_cast<double> (m->processSample (static_cast<TypeParam> (x)));
            // Tested before the peak is updated because std::max (peak, NaN) returns peak, which
            // would hide a NaN.
            ASSERT_TRUE (std::isfinite (y));
            peak = std::max (peak, std::abs (y));
        }
        EXPECT_GT (peak, 0.01);
    }
}

TYPED_TEST (CloneLoading, ImagesThatCannotPlayAreRefused)
{
    // A morph list of one entry has no pair to morph between.
    bool ok = true;
    // ok starts as true, so the false expected below must come from the load itself.
    auto single = loaded<TypeParam> (clonefixture::write (clonefixture::superCloneImage (1)), 48000.0, ok);
    EXPECT_FALSE (ok);
    EXPECT_FALSE (single->ready);

    // A short image, cut inside the response points.
    const auto bytes = clonefixture::write (clonefixture::ampCloneImage());
    auto cut = loaded<TypeParam> (bytes.substr (0, 40), 48000.0, ok);
    EXPECT_FALSE (ok);

    // A file that is not there leaves the model as it was.
    auto m = std::make_unique<WHModelA<TypeParam>>();
    m->prepare (48000.0);
    // A marker value, set after prepare, that would reveal a failed load having reset or
    // overwritten the parameters.
    m->params.driveDb = TypeParam (7);
    EXPECT_FALSE (kvtTG::loadCloneModelFile (*m, "/nonexistent/clone.tg"));
    EXPECT_EQ (m->params.driveDb, TypeParam (7));
}

TEST (CloneMorphBuild, BuildingFromFilesReadsEachCloneAndRefusesAMissingOne)
{
    // createTempFile picks an unused name without creating anything, so the directory has to be
    // made separately.
    const auto dir = juce::File::createTempFile ("clone_build");
    dir.createDirectory();
    std::vector<std::string> paths;
    for (int k = 0; k < 2; ++k)
    {
        auto image = clonefixture::ampCloneImage();
        // Drive becomes 1.5 and 2.5 and the first level 1.0 and 2.0, so entries that are swapped
        // or read twice from one file show up below.
        image.head.distortion.v[4] = 1.5 + k; // drive
        image.head.levels[0] = 1.0 + k;
        const auto bytes = clonefixture::write (image);
        const auto f = dir.getChildFile ("amp" + juce::String (k) + ".tg");
        f.replaceWithData (bytes.data(), bytes.size());
        paths.push_back (f.getFullPathName().toStdString());
    }
    // Makes entries that hold just a path and a name; their parameters have to come from
    // buildMorph (true) reading the files.
    const auto table = [&] (const std::vector<std::string>& files) {
        std::vector<kvtTG::MorphEntry<float>> entries;
        for (const auto& path : files)
        {
            kvtTG::MorphEntry<float> e;
            e.filePath = path;
            e.name = juce::File (path).getFileNameWithoutExtension().toStdString();
            entries.push_back (e);
        }
        return entries;
    };

    auto m = std::make_unique<WHModelA<float>>();
    m->prepare (48000.0);
    m->morphEntries = table (paths);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE (m->buildMorph (true));
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE (m->isMorphing());
    ASSERT_EQ (m->morphEntries.size(), 2u);
    for (int k = 0; k < 2; ++k)
    {
        const auto& e = m->morphEntries[static_cast<size_t> (k)].params;
        EXPECT_FLOAT_EQ (e.distortionSettings.drive, 1.5f + static_cast<float> (k));
        EXPECT_FLOAT_EQ (e.levels[0], 1.0f + static_cast<float> (k));
        EXPECT_EQ (e.levels[7], 1.0f);
        // The designed FIRs' taps, one common length.
        EXPECT_EQ (e.preDistTaps.size(), 1024u);
        EXPECT_EQ (e.postDistEQMatchTaps.size(), 1024u);
        // The right length alone could be a zero-filled vector, so a tap value is checked too.
        EXPECT_NE (e.preDistTaps[0], 0.0f);
    }

    // A clone that cannot be read fails the build and leaves the list alone.
    auto broken = std::make_unique<WHModelA<float>>();
    broken->prepare (48000.0);
    // The readable clone comes first, so the failure arises at the second entry, whose taps must
    // still be empty afterwards.
    broken->morphEntries = table ({ paths[0], dir.getChildFile ("missing.tg").getFullPathName().toStdString() });
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE (broken->buildMorph (true));
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ (broken->morphEntries.size(), 2u);
    EXPECT_TRUE (broken->morphEntries[1].params.preDistTaps.empty());
    dir.deleteRecursively();
}

// qv-clone render on a WAV: the clone's level, neither silent nor clipped.
class CloneRender : public ::testing::Test
{
protected:
    // The input is written at 44.1 kHz while the render test asks for 48 kHz, so that render has
    // to convert the rate.
    void SetUp() override
    {
        dir = juce::File::createTempFile ("clone_render");
        dir.createDirectory();
        clone = dir.getChildFile ("amp.tg");
        clone.replaceWithData (bytes.data(), bytes.size());
        input = dir.getChildFile ("in.wav");
        writeWav (input, clonefixture::guitarSignal (44100.0, 0.5), 44100.0);
    }
    // GoogleTest calls this even after a failed ASSERT in the test body, so the directory is
    // removed either way.
    void TearDown() override { dir.deleteRecursively(); }

    // Returns void because the ASSERT macros leave the function with a plain return.
    static void writeWav (const juce::File& f, const std::vector<float>& x, double rate)
    {
        juce::WavAudioFormat wav;
        auto stream = f.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), rate, 1, 24, {}, 0));
        ASSERT_NE (w, nullptr);
        // The writer owns the stream once it has been created, but not if creation failed.
        // Releasing before the null check would leak the stream on failure; not releasing would
        // delete it twice.
        stream.release();
        const float* channels[] = { x.data() };
        // The writer completes the file when it is destroyed on return, so the WAV is whole before
        // the tool opens it.
        ASSERT_TRUE (w->writeFromFloatArrays (channels, 1, static_cast<int> (x.size())));
    }

    // Runs qv-clone; the exit code, with its output in `output`.
    int run (const juce::StringArray& args, juce::String& output)
    {
        const auto tool = qvtest::binaryDir().getChildFile ("tools/qv-clone/qv-clone");
        juce::StringArray command { tool.getFullPathName() };
        command.addArray (args);
        juce::ChildProcess p;
        // A tool that cannot start, or does not finish in time, gives -1, which is distinct from
        // the 0, 1 and 2 the tests expect.
        if (! p.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return -1;
        // Read before waiting: a child that fills the pipe would otherwise block and never exit.
        // The 60 seconds below start once the output has closed.
        output = p.readAllProcessOutput();
        // The output can close before the process is reaped; its exit code
        // is only known after.
        if (! p.waitForProcessToFinish (60000))
            return -1;
        return static_cast<int> (p.getExitCode());
    }

    // An unreadable file gives an empty buffer and leaves rate untouched, so a caller that starts
    // with rate 0 and checks the channel count notices.
    juce::AudioBuffer<float> readWav (const juce::File& f, double& rate)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> r (formats.createReaderFor (f));
        juce::AudioBuffer<float> b;
        if (r == nullptr)
            return b;
        rate = r->sampleRate;
        b.setSize (static_cast<int> (r->numChannels), static_cast<int> (r->lengthInSamples));
        r->read (&b, 0, b.getNumSamples(), 0, true, true);
        return b;
    }

    // Initialised before SetUp runs, which writes it to disk; the render test also streams the
    // same bytes straight into a model.
    const std::string bytes = clonefixture::write (clonefixture::ampCloneImage());
    juce::File dir, clone, input;
};

TEST_F (CloneRender, TheRenderHasTheClonesLevelAndIsNeitherSilentNorClipped)
{
    for (const bool useDouble : { false, true })
    {
        SCOPED_TRACE (useDouble ? "double" : "float");
        const auto out = dir.getChildFile (useDouble ? "out64.wav" : "out32.wav");
        juce::StringArray args { "render", clone.getFullPathName(), "--in", input.getFullPathName(), "--out",
                                 out.getFullPathName(), "--rate", "48000" };
        if (useDouble)
            args.add ("--double");
        juce::String output;
        ASSERT_EQ (run (args, output), 0) << output;

        double rate = 0.0;
        const auto audio = readWav (out, rate);
        EXPECT_EQ (rate, 48000.0);
        ASSERT_EQ (audio.getNumChannels(), 1);
        // Half a second in is 22050 samples, and 22050 * 48000 / 44100 = 24000; two samples either
        // way are allowed.
        EXPECT_NEAR (audio.getNumSamples(), 24000, 2);
        const float peak = audio.getMagnitude (0, 0, audio.getNumSamples());
        const float rms = audio.getRMSLevel (0, 0, audio.getNumSamples());
        EXPECT_GT (rms, 0.01f) << "silent";
        EXPECT_LT (peak, 0.99f) << "clipped";

        // The same clone in the model directly, at the same rate, on the
        // resampled input would match only approximately; the level must.
        auto m = std::make_unique<WHModelA<float>>();
        // The reference runs in float for both passes, so the double render is held to the same
        // level.
        m->prepare (48000.0f, true);
        std::istringstream in (bytes);
        ASSERT_TRUE (kvtTG::loadCloneModel (*m, in));
        ::testing::internal::CaptureStdout();
        m->setup (false);
        ::testing::internal::GetCapturedStdout();
        m->ready = true;
        double sum = 0.0;
        const auto x = clonefixture::guitarSignal (48000.0, 0.5);
        for (const float v : x)
        {
            const double y = m->processSample (v);
            sum += y * y;
        }
        const double directRms = std::sqrt (sum / static_cast<double> (x.size()));
        // Half a decibel is a ratio of about 0.944 to 1.059: a direct RMS of 0.1 accepts a render
        // between roughly 0.0944 and 0.1059.
        EXPECT_NEAR (20.0 * std::log10 (rms / directRms), 0.0, 0.5);
    }
}

TEST_F (CloneRender, BadInputIsRefusedWithAReason)
{
    juce::String output;
    const auto out = dir.getChildFile ("out.wav").getFullPathName();
    const auto junk = dir.getChildFile ("junk.tg");
    junk.replaceWithText ("not a clone");
    // Exit code 1 is expected for files that cannot be used, together with a message; 2 is
    // expected for arguments that are missing or out of range.
    EXPECT_EQ (run ({ "render", junk.getFullPathName(), "--in", input.getFullPathName(), "--out", out }, output), 1);
    EXPECT_TRUE (output.contains ("could not be read")) << output;
    // The clone stands in as the input, a file that exists but is not audio, so the refusal is
    // about its content and not its path.
    EXPECT_EQ (run ({ "render", clone.getFullPathName(), "--in", clone.getFullPathName(), "--out", out }, output), 1);
    EXPECT_TRUE (output.contains ("as audio")) << output;
    // No --out is given here, and the next call has its paths in order but a rate of 12.
    EXPECT_EQ (run ({ "render", clone.getFullPathName(), "--in", input.getFullPathName() }, output), 2);
    EXPECT_EQ (run ({ "render", clone.getFullPathName(), "--in", input.getFullPathName(), "--out", out, "--rate", "12" },
                    output),
               2);
}
} // namespace cloneloading_test
