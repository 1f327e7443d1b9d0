/*
 * Checks the plain data the capture tests are built from: the records and their defaults, the list
 * and map that hold them, and the block exchanged with a component. Tests are looked up by id in
 * ordered lists, while results are filed in a map that stamps the id into each one as its mark of
 * validity. A minimal component covers what the interface supplies by itself. The last cases
 * follow the block's package and its short texts through being written, cut, read and emptied.
 */
#include "tonegraft/engine/capture/itgstimcapcomponent.h"
#include "tonegraft/engine/capture/stimcaplists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace capture_records_test
{
using namespace kvtTG;

TEST (StimCapRecords, DefaultsAreAFrequencyResponseTestAndAnUnfiledResult)
{
    const TGStimCap_Test t;
    EXPECT_EQ (t.type, 0u);
    EXPECT_EQ (t.id, 0u);
    EXPECT_EQ (t.flag, 1u);
    // level and levelDb are not two views of one value: 0.1 is -20 dB, yet levelDb starts at -1.
    EXPECT_FLOAT_EQ (t.level, 0.1f);
    EXPECT_FLOAT_EQ (t.levelDb, -1.0f);
    EXPECT_FLOAT_EQ (t.lowerBound, -0.707f);

    const StimCapTestResult r;
    EXPECT_EQ (r.format, 2u);
    EXPECT_FALSE (r.isValid());
    EXPECT_EQ (r.wave.flag, 2u);
    EXPECT_EQ (r.wave.statistics.flag, 1u);
    EXPECT_FLOAT_EQ (r.wave.segment.floorDb, -120.0f);
    EXPECT_EQ (r.wave.segment.mode, 3u);
    EXPECT_EQ (r.latency.flag, 1u);
    const auto& l = r.levels;
    EXPECT_EQ (l.flag, 1u);
    EXPECT_EQ (l.stats.flag, 1u);
    EXPECT_FLOAT_EQ (l.gain, 1.0f);
    EXPECT_FLOAT_EQ (l.gainDb, 0.0f);
    EXPECT_FLOAT_EQ (l.further[0], 1.0f);
    EXPECT_FLOAT_EQ (l.further[1], -1.0f);

    // A missing id reads as exactly that default, field by field.
    StimCapResultMap map;
    // The lookup must not insert, as operator[] of a std::map would; the size of 0 below shows
    // that asking left no entry behind.
    EXPECT_TRUE (map.get (99) == StimCapTestResult {});
    EXPECT_EQ (map.size(), 0u);
}

TEST (StimCapRecords, EqualityCoversNestedSequencesAndCopiesAreDeep)
{
    StimCapTestResult a;
    // The differences sit two levels down, in a vector inside a vector element and in one slot of
    // the harmonics, so a comparison that stopped at sizes or at the outer fields would miss them.
    a.steps.spectra.resize (2);
    a.steps.spectra[1].magnitude = { 1.0f, 2.0f };
    a.frequencyResponse.harmonics[3].push_back ({ 5000.0f, -40.0f, 0.01f, 0, 0, 0 });
    StimCapTestResult b = a;
    EXPECT_TRUE (a == b);
    b.steps.spectra[1].magnitude[1] = 2.5f;
    EXPECT_TRUE (a != b);
    EXPECT_FLOAT_EQ (a.steps.spectra[1].magnitude[1], 2.0f);
    // Each fresh assignment makes the two equal again, so the next change is the only difference
    // the comparison can find.
    b = a;
    b.frequencyResponse.harmonics[3][0].levelDb = -41.0f;
    EXPECT_FALSE (a == b);
    b = a;
    b.test.name = L"clean.wav";
    EXPECT_FALSE (a == b);
}

TEST (StimCapRecords, TestListReplacesInPlaceOfTheFirstAndRemovesOne)
{
    StimCapTestList list;
    TGStimCap_Test t;
    for (uint32_t id : { 1u, 2u, 3u })
    {
        t.id = id;
        list.addTest (t);
    }
    t.id = 2;
    t.type = 11;
    list.addTest (t);  // replaces 2, now last
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].id, 1u);
    EXPECT_EQ (list[1].id, 3u);
    EXPECT_EQ (list[2].id, 2u);
    EXPECT_EQ (list.find (2)->type, 11u);
    // The order goes from 1, 3, 2 to 3, 2. The second call finds no 1 left and reports false.
    EXPECT_TRUE (list.removeTest (1));
    EXPECT_FALSE (list.removeTest (1));
    EXPECT_EQ (list[0].id, 3u);
    EXPECT_EQ (list.find (7), nullptr);
}

TEST (StimCapRecords, ResultsAreFiledOnceUnlessReplaced)
{
    StimCapResultMap map;
    StimCapTestResult r;
    r.levels.gainDb = -3.0f;
    EXPECT_TRUE (map.store (9, r));
    // The test never sets valid in r, so the 9 was written by the map when it filed the result.
    EXPECT_EQ (map.get (9).valid, 9u);
    r.levels.gainDb = -6.0f;
    EXPECT_FALSE (map.store (9, r));  // a second run keeps the first measurement
    EXPECT_FLOAT_EQ (map.get (9).levels.gainDb, -3.0f);
    map.replace (9, r);
    EXPECT_FLOAT_EQ (map.get (9).levels.gainDb, -6.0f);
    EXPECT_EQ (map.get (9).valid, 9u);
    // A latency result is filed under 0 and so stays "not valid".
    map.store (0, StimCapTestResult {});
    // contains() is needed here because get() answers a missing id with a default result, which is
    // not valid either.
    EXPECT_TRUE (map.contains (0));
    EXPECT_FALSE (map.get (0).isValid());
}

TEST (StimCapRecords, DefaultListsOfBothUnits)
{
    StimCapTestList first, second, none;
    first.addDefaultTests (0, 2.0f);
    second.addDefaultTests (1, 2.0f);
    // A unit other than 0 and 1 adds nothing, rather than falling back to one of the two lists.
    none.addDefaultTests (2);
    EXPECT_TRUE (none.empty());

    struct Row { uint32_t type, id; float amplitude, frequency, levelDb; };
    const Row firstRows[] = { { 16, 45, 0.1f, 1000, -3 }, { 22, 137, -1, -1, -1 }, { 4, 9, -1, 200, -1 } };
    // Amplitude and levelDb must be checked separately, as neither follows from the other: 0.3162
    // is the -10 dB of its row, but 0.891251 is about -1 dB beside a levelDb of -3.
    const Row secondRows[] = { { 15, 7, 0.891251f, 200, -3 }, { 21, 125, 0.3162f, 200, -10 }, { 4, 10, -1, 200, -1 } };
    for (int unit = 0; unit < 2; ++unit)
    {
        const auto& list = unit == 0 ? first : second;
        const Row* rows = unit == 0 ? firstRows : secondRows;
        ASSERT_EQ (list.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
        {
            SCOPED_TRACE (testing::Message() << "unit " << unit << " row " << i);
            EXPECT_EQ (list[i].type, rows[i].type);
            EXPECT_EQ (list[i].id, rows[i].id);
            EXPECT_FLOAT_EQ (list[i].amplitude, rows[i].amplitude);
            EXPECT_FLOAT_EQ (list[i].frequency, rows[i].frequency);
            EXPECT_FLOAT_EQ (list[i].levelDb, rows[i].levelDb);
            EXPECT_FLOAT_EQ (list[i].level, 0.1f);  // untouched default
        }
    }
}

TEST (StimCapRecords, ModelTestsAreFoundInTheRunListThenTheOfflineList)
{
    StimCapTestList run, offline;
    run.addDefaultTests (0);
    offline.addDefaultTests (1);
    TGStimCap_Test wave;
    wave.type = 11;
    wave.id = 39;
    offline.addTest (wave);

    // 7, 10 and 125 come from the default tests of unit 1 and 39 was added by hand. The run list
    // holds 45, 137 and 9, so a hit must come from the second list.
    for (uint32_t id : { 7u, 10u, 39u, 125u })
    {
        const auto* t = findModelTest (run, offline, id);
        ASSERT_NE (t, nullptr) << id;
        EXPECT_EQ (t->id, id);
        EXPECT_EQ (run.find (id), nullptr) << "only in the offline list: " << id;
    }
    EXPECT_EQ (findModelTest (run, offline, 9)->type, 4u);
    // Comparing addresses shows that the answer points into the run list itself, so it must not be
    // used after that list is changed or gone.
    EXPECT_EQ (findModelTest (run, offline, 9), run.find (9));  // the run's own copy first
    EXPECT_EQ (findModelTest (run, offline, 500), nullptr);
}
} // namespace capture_records_test

namespace capture_records_test
{
using namespace kvtTG;

// The smallest component: only what the interface leaves abstract.
struct NullComponent : ITGStimCapComponent
{
    bool prepare (double) override { return true; }
    void reset() override {}
    bool process (CloningBlock& b) override
    {
        b.status = stimCapIdle;
        return true;
    }
    // Tells only whether a buffer was given and writes nothing to it; the null call at the end of
    // the next test relies on this.
    bool renderStimulus (float* s, uint32_t) override { return s != nullptr; }
    bool analyseResponse (const float* s, uint32_t) override { return s != nullptr; }
    bool beginTest() override { return false; }
    int32_t getState() const override { return stimCapStateIdle; }
    bool startTest (uint32_t) override { return false; }
};

TEST (StimCapComponent, BaseFieldsAndSharedOperations)
{
    NullComponent c;
    EXPECT_FLOAT_EQ (c.inputGain, 1.0f);
    // The two latency defaults agree at 48 kHz, where 48000 samples are 1000 ms.
    EXPECT_EQ (c.latencySamples, 48000);
    EXPECT_FLOAT_EQ (c.latencyMs, 1000.0f);
    EXPECT_EQ (c.progressDivisor, 0u);
    c.setInputGain (0.25f);
    EXPECT_FLOAT_EQ (c.inputGain, 0.25f);
    c.resetInputGain();
    EXPECT_FLOAT_EQ (c.inputGain, 1.0f);

    // One counter serves all three callbacks, so a setter that called what it was given would show
    // up as a count above 0.
    int calls = 0;
    c.setTestRequestCallback ([&] (const TGStimCap_Test&) { return ++calls > 0; });
    c.setTestQueueCallback ([&] (const TGStimCap_Test&) { ++calls; });
    c.setTestIdCallback ([&] (uint32_t) { ++calls; });
    EXPECT_EQ (calls, 0) << "stored, not called";
    ASSERT_TRUE (c.testRequestCallback && c.testQueueCallback && c.testIdCallback);
    c.arm();  // the root's third slot does nothing by default
    EXPECT_FALSE (c.renderStimulus (nullptr, 4));
}

TEST (CloningBlockRecord, DefaultsAndTheEmptiedPackage)
{
    CloningBlock b;
    EXPECT_EQ (b.sampleCount, 64u);
    EXPECT_EQ (b.command, 18);
    // 'D' is 68, the code of a stopped test, and 18 is the value the device loop tests pass to
    // bring a component to idle, so a new block starts out stopped.
    EXPECT_EQ (b.status, 'D');
    EXPECT_EQ (b.stage.load(), 5);
    EXPECT_EQ (b.progress.load(), 0.0f);
    EXPECT_TRUE (b.statusText.isEmpty() && b.failureText.isEmpty() && b.countdownText.isEmpty());
    EXPECT_EQ (b.guitarPeak + b.returnPeak + b.monitorPeak + b.outputPeak, 0.0f);
    EXPECT_EQ (b.package.status, -1);
    EXPECT_STREQ (b.package.marker, ClonePackageTrailer().marker);
    // Without this check the comparison above would also pass if both markers were empty.
    EXPECT_NE (b.package.marker[0], 0);

    // Dirties the head, the user words and an entry with its file name, so that emptying has
    // something to clear in each part. Status goes back to -1, not to 0, which is the value set
    // here.
    b.package.reservedWord = 9;
    b.package.totalSize = 4000;
    b.package.status = 0;
    b.package.userWords[15] = 3;
    b.package.entries[4].dataSize = 10;
    b.package.entries[4].fileName[0] = 'm';
    b.emptyPackage();
    EXPECT_EQ (b.package.reservedWord, 9u) << "the first word is kept";
    EXPECT_EQ (b.package.totalSize, 0u);
    EXPECT_EQ (b.package.status, -1);
    EXPECT_EQ (b.package.userWords[15], 0u);
    EXPECT_EQ (b.package.entries[4].dataSize, 0u);
    EXPECT_EQ (b.package.entries[4].fileName[0], 0);
    EXPECT_STREQ (b.package.marker, ClonePackageTrailer().marker);
}

TEST (CloningBlockRecord, TextsAreCutAtTheirCapacityOnACharacterBoundary)
{
    BlockText t;
    t.set ("Recording - Hush!");
    EXPECT_EQ (t.get(), juce::String ("Recording - Hush!"));
    // 254 ASCII bytes and then a two-byte character that does not fit whole.
    std::string longText (BlockText::capacity - 2, 'a');
    // A hex escape runs on through every hex digit after it; the "t" ends this one, while a letter
    // from a to f would be taken into it.
    longText += "\xc3\xa9tail";
    t.set (longText.c_str());
    EXPECT_EQ (t.get().getNumBytesAsUTF8(), BlockText::capacity - 2);
    EXPECT_TRUE (t.get().containsOnly ("a"));
    // The cast selects the const char* overload. Null empties the text, which still held the 254
    // letters.
    t.set (static_cast<const char*> (nullptr));
    EXPECT_TRUE (t.isEmpty());
    t.set (juce::String (juce::CharPointer_UTF8 ("A dropout was detected! Check cables,\ndisable noise gate")));
    EXPECT_TRUE (t.get().contains ("\n"));
}

// The audio thread's side and the message thread's side of a text: a read
// answers whichever was written last, and a take empties both.
TEST (CloningBlockRecord, ATextAnswersItsLatestWriterOfEitherThread)
{
    BlockText t;
    // set() writes the audio thread's side and post() the other. The order of the steps matters:
    // each write must win over the one before, whichever side that was on.
    const std::pair<const char*, std::function<void()>> steps[] = {
        { "audio", [&] { t.set ("audio"); } },
        { "wizard", [&] { t.post ("wizard"); } },
        { "audio again", [&] { t.set ("audio again"); } },
    };
    for (const auto& [expected, write] : steps)
    {
        write();
        EXPECT_EQ (t.get(), expected);
    }
    EXPECT_EQ (t.take(), "audio again");
    // If take() cleared only the side it read, the older "wizard" would come back here.
    EXPECT_TRUE (t.isEmpty());
    t.set ("failed");
    EXPECT_EQ (t.take(), "failed") << "a text written after a take";
}
} // namespace capture_records_test
