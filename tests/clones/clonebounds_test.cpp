// What a clone file may ask of the program: how many morph entries it may
// hold, what the player and qv-clone spend on the most it may ask, and what
// becomes of a super clone's morph state when a damaged file follows it into
// the same model.

#include "clones/clonefilereader.h"
#include "clones/cloneloading.h"
#include "clones/whmodela.h"
#include "tests/clones/clonefilewriter.h"
#include "tests/clones/clonemodelfixture.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace clonebounds_test
{
juce::File cloneTool() { return qvtest::binaryDir().getChildFile ("tools/qv-clone/qv-clone"); }

struct Peak
{
    int code = -1;
    long peakKiB = 0;
    juce::String printed;
};

// Runs qv-clone and answers its exit code, what it printed and the peak
// resident size of its own process. A child that the test process starts
// takes that process's peak as its own from the start (the kernel carries
// it over the exec), so a small Python process starts qv-clone and reports
// the peak of its only child.
Peak runMeasured (const qvtest::TempFolder& tmp, const std::vector<std::string>& args)
{
    static const char* const script = R"(
import os, resource, sys
out = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
pid = os.fork()
if pid == 0:
    os.dup2(out, 1)
    os.dup2(out, 2)
    os.execv(sys.argv[2], sys.argv[2:])
_, status = os.waitpid(pid, 0)
print("measured", os.waitstatus_to_exitcode(status), resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
)";
    const auto log = tmp.file ("run.log");
    juce::StringArray command { "/usr/bin/python3", "-c", script, log.getFullPathName(), cloneTool().getFullPathName() };
    for (const auto& a : args)
        command.add (a);
    const auto run = qvtest::runProgram (command);
    Peak result;
    result.printed = log.loadFileAsString();
    auto words = juce::StringArray::fromTokens (run.printed.fromLastOccurrenceOf ("measured", false, false), false);
    words.removeEmptyStrings();
    if (run.code == 0 && words.size() == 2)
    {
        result.code = words[0].getIntValue();
        result.peakKiB = static_cast<long> (words[1].getLargeIntValue());
    }
    else
        result.printed = run.printed;
    return result;
}

// A super clone of n entries of which only the first holds kernels, the
// longest the player keeps; the others are as small as an entry can be.
std::string sparseSuperClone (int n)
{
    auto c = clonefixture::superCloneImage (2);
    auto& full = c.entries[0].params;
    for (int kind = 0; kind < 4; ++kind)
    {
        full.kernels[kind].assign (2048, 0.0);
        for (size_t i = 0; i < 2048; ++i)
            full.kernels[kind][i] = std::exp (-static_cast<double> (i) / 300.0) * (i % 3 == 0 ? 0.4 : -0.1);
    }
    // The others hold a single tap each, so each still plays.
    clonefixture::Entry empty;
    empty.params.bias = {};
    empty.params.bias.version = 0;
    for (int kind = 0; kind < 4; ++kind)
        empty.params.kernels[kind].assign (1, 0.5);
    c.entries.resize (1);
    c.entries.resize (static_cast<size_t> (n), empty);
    return clonefixture::write (c);
}

juce::File writeBytes (const qvtest::TempFolder& tmp, const juce::String& name, const std::string& bytes)
{
    return tmp.write (name, juce::MemoryBlock (bytes.data(), bytes.size()));
}

juce::File writeInputWav (const qvtest::TempFolder& tmp)
{
    const auto file = tmp.file ("in.wav");
    const auto x = clonefixture::guitarSignal (48000.0, 0.05);
    juce::AudioBuffer<float> audio (1, static_cast<int> (x.size()));
    std::copy (x.begin(), x.end(), audio.getWritePointer (0));
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 24, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}
} // namespace clonebounds_test

using namespace clonebounds_test;

// A super clone made of one clone's kernels and thousands of empty entries
// is a small file; read by qv-clone info or played by qv-clone render (the
// player's load) it must cost about what a two-entry super clone costs.
// Beyond the entry limit it is refused, and a file at the limit whose
// entries are padded to one clone's kernels stays within the same bound.
TEST (CloneFileBounds, QvClonePeakMemoryStaysNearThatOfATwoEntrySuperClone)
{
    if (! cloneTool().existsAsFile())
        GTEST_SKIP() << "qv-clone is not built";
    qvtest::TempFolder tmp;
    const auto input = writeInputWav (tmp);
    ASSERT_TRUE (input.existsAsFile());
    const auto two = writeBytes (tmp, "two.sc", clonefixture::write (clonefixture::superCloneImage (2)));
    const auto atLimit = writeBytes (tmp, "limit.sc", sparseSuperClone (static_cast<int> (kvtTG::maxMorphEntries)));
    const auto many = writeBytes (tmp, "many.sc", sparseSuperClone (5000));
    const auto fewer = writeBytes (tmp, "fewer.sc", sparseSuperClone (2000));
    EXPECT_LT (many.getSize(), 2 << 20);

    const auto path = [] (const juce::File& f) { return f.getFullPathName().toStdString(); };
    const auto info = [&] (const juce::File& f) { return runMeasured (tmp, { "info", path (f) }); };
    const auto render = [&] (const juce::File& f) {
        return runMeasured (tmp, { "render", path (f), "--in", path (input), "--out", path (tmp.file ("out.wav")) });
    };

    const auto infoTwo = info (two);
    const auto renderTwo = render (two);
    ASSERT_EQ (infoTwo.code, 0) << infoTwo.printed;
    ASSERT_EQ (renderTwo.code, 0) << renderTwo.printed;

    const struct
    {
        const char* what;
        Peak run;
        const Peak& reference;
        bool refused;
    } cases[] = {
        { "info at the limit", info (atLimit), infoTwo, false },
        { "render at the limit", render (atLimit), renderTwo, false },
        { "info of 5000 entries", info (many), infoTwo, true },
        { "render of 2000 entries", render (fewer), renderTwo, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (c.run.code, c.refused ? 1 : 0) << c.run.printed.substring (0, 2000);
        if (c.refused)
        {
            EXPECT_TRUE (c.run.printed.contains ("more than the " + juce::String ((int) kvtTG::maxMorphEntries)
                                                 + " a super clone can hold"))
                << c.run.printed.getLastCharacters (2000);
        }
        EXPECT_LE (c.run.peakKiB, c.reference.peakKiB * 5 / 4)
            << "peak " << c.run.peakKiB << " KiB against " << c.reference.peakKiB << " KiB for two entries";
    }
}

// Limits of the morph list as the reader meets them: the most a super clone
// may hold is read, one more is refused at its count, however short the
// file, and a morph flag over an empty list is no super clone.
TEST (CloneFileBounds, TheMorphListHoldsAtMostItsLimit)
{
    const auto limit = static_cast<int> (kvtTG::maxMorphEntries);
    const struct
    {
        int entries;
        bool morphFlag;
        bool ok;
        bool morphing;
    } cases[] = {
        { limit, true, true, true },
        { limit + 1, true, false, false },
        { 5000, false, false, false },
        { 2, true, true, true },
        { 0, true, true, false },
        { 0, false, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.entries << " entries, morph flag " << c.morphFlag);
        auto image = clonefixture::superCloneImage (0);
        image.morphEnabled = c.morphFlag;
        clonefixture::Entry entry;
        image.entries.assign (static_cast<size_t> (c.entries), entry);
        std::vector<clonefixture::Writer::Mark> marks;
        const auto bytes = clonefixture::write (image, &marks);
        size_t countAt = 0;
        for (const auto& m : marks)
            if (m.element == "morphEntries")
                countAt = m.offset;

        kvtTG::WHModelParameters<float> params;
        kvtTG::CloneModelState<float> state;
        std::istringstream in (bytes);
        const auto result = kvtTG::readCloneModelParameters (in, params, state, 48000.0f);
        EXPECT_EQ (result.ok, c.ok) << result.error.element << ": " << result.error.message;
        if (c.ok)
            EXPECT_EQ (state.morphEnabled, c.morphing);
        else
        {
            EXPECT_EQ (result.error.element, "morphEntries");
            EXPECT_EQ (result.error.offset, countAt);
            EXPECT_EQ (result.error.message, std::to_string (c.entries) + " morph entries, more than the "
                                                 + std::to_string (limit) + " a super clone can hold");
            // Refused at the count: no entry was made for the list.
            EXPECT_TRUE (state.morphEntries.empty());
        }
    }
}

namespace clonebounds_test
{
template <typename T>
struct CloneSlotReuse : ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;

template <typename T>
bool loadForPlaying (kvtTG::WHModelA<T>& model, const std::string& bytes)
{
    std::istringstream in (bytes);
    return kvtTG::loadCloneForPlaying (model, in, T (48000));
}

template <typename T>
std::vector<float> playThrough (kvtTG::WHModelA<T>& model, const std::vector<float>& x)
{
    std::vector<float> y (x.size());
    for (size_t n = 0; n < x.size(); ++n)
        y[n] = static_cast<float> (model.processSample (static_cast<T> (x[n])));
    return y;
}

template <typename T>
void expectNoMorphPair (kvtTG::WHModelA<T>& model)
{
    for (const kvtTG::IMorphingComponent<T>* part :
         { static_cast<const kvtTG::IMorphingComponent<T>*> (&model),
           static_cast<const kvtTG::IMorphingComponent<T>*> (&model.genericDistortion),
           static_cast<const kvtTG::IMorphingComponent<T>*> (&model.dynamicBias),
           static_cast<const kvtTG::IMorphingComponent<T>*> (&model.preDistFIR),
           static_cast<const kvtTG::IMorphingComponent<T>*> (&model.postDistEQMatchFIR) })
    {
        EXPECT_FALSE (part->morphingEnabled);
        EXPECT_EQ (part->paramsA, nullptr);
        EXPECT_EQ (part->paramsB, nullptr);
    }
}
} // namespace clonebounds_test

TYPED_TEST_SUITE (CloneSlotReuse, SampleTypes);

// A clone whose morph flag is set over an empty morph list, loaded the
// player's way into a model that played a super clone, plays as the same
// clone without the flag in a fresh model; nothing of the model or its
// parts points into the super clone's freed list (under ASan, reading it
// ends the run).
TYPED_TEST (CloneSlotReuse, AMorphFlagWithoutEntriesPlaysAsAPlainClone)
{
    using T = TypeParam;
    const auto super = clonefixture::write (clonefixture::superCloneImage (3));
    auto flagged = clonefixture::ampCloneImage();
    flagged.morphEnabled = true;
    auto plain = flagged;
    plain.morphEnabled = false;
    const auto x = clonefixture::guitarSignal (48000.0, 0.1);

    auto used = std::make_unique<kvtTG::WHModelA<T>>();
    ASSERT_TRUE (loadForPlaying (*used, super));
    ASSERT_TRUE (used->isMorphing());
    playThrough (*used, x);
    ASSERT_TRUE (loadForPlaying (*used, clonefixture::write (flagged)));
    EXPECT_FALSE (used->isMorphing());
    expectNoMorphPair (*used);
    used->params.morph = T (0.7);
    used->setup (true);

    auto fresh = std::make_unique<kvtTG::WHModelA<T>>();
    ASSERT_TRUE (loadForPlaying (*fresh, clonefixture::write (plain)));
    fresh->params.morph = T (0.7);
    fresh->setup (true);
    const auto expected = playThrough (*fresh, x);
    const auto got = playThrough (*used, x);
    for (size_t n = 0; n < x.size(); ++n)
        ASSERT_EQ (got[n], expected[n]) << "at " << n;

    // A super clone again, then a model whose load fails: no pair is left
    // into the list the failed load freed.
    ASSERT_TRUE (loadForPlaying (*used, super));
    auto cut = clonefixture::write (plain);
    cut.resize (cut.size() / 2);
    EXPECT_FALSE (loadForPlaying (*used, cut));
    expectNoMorphPair (*used);
}

// A super clone whose morph position is no number plays its first pair, as
// a position below the morph does, rather than a pair picked by converting
// the number to an index. A file that stores such a position is refused.
TYPED_TEST (CloneSlotReuse, AMorphPositionThatIsNoNumberPlaysTheFirstPair)
{
    using T = TypeParam;
    auto image = clonefixture::superCloneImage (3);
    image.morphPosition = 0.75;
    auto model = std::make_unique<kvtTG::WHModelA<T>>();
    ASSERT_TRUE (loadForPlaying (*model, clonefixture::write (image)));
    ASSERT_TRUE (model->isMorphing());
    model->params.morph = std::numeric_limits<T>::quiet_NaN();
    model->setup (true);
    EXPECT_EQ (model->indexA, 0);
    EXPECT_EQ (model->indexB, 1);
    EXPECT_EQ (model->morphFraction(), T (0));
    const auto y = playThrough (*model, clonefixture::guitarSignal (48000.0, 0.05));
    float peak = 0;
    for (float v : y)
        peak = std::max (peak, std::abs (v));
    EXPECT_TRUE (std::isfinite (peak));
    EXPECT_GT (peak, 0.0f);

    image.morphPosition = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE (loadForPlaying (*model, clonefixture::write (image)));
}
