#include "tonegraft/engine/capture/stimcaplists.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace kvtTG;

TEST (StimCapRecords, DefaultsAreAFrequencyResponseTestAndAnUnfiledResult)
{
    const TGStimCap_Test t;
    EXPECT_EQ (t.type, 0u);
    EXPECT_EQ (t.id, 0u);
    EXPECT_EQ (t.flag, 1u);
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
    EXPECT_TRUE (map.get (99) == StimCapTestResult {});
    EXPECT_EQ (map.size(), 0u);
}

TEST (StimCapRecords, EqualityCoversNestedSequencesAndCopiesAreDeep)
{
    StimCapTestResult a;
    a.steps.spectra.resize (2);
    a.steps.spectra[1].magnitude = { 1.0f, 2.0f };
    a.frequencyResponse.harmonics[3].push_back ({ 5000.0f, -40.0f, 0.01f, 0, 0, 0 });
    StimCapTestResult b = a;
    EXPECT_TRUE (a == b);
    b.steps.spectra[1].magnitude[1] = 2.5f;
    EXPECT_TRUE (a != b);
    EXPECT_FLOAT_EQ (a.steps.spectra[1].magnitude[1], 2.0f);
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
    EXPECT_EQ (map.get (9).valid, 9u);
    r.levels.gainDb = -6.0f;
    EXPECT_FALSE (map.store (9, r));  // a second run keeps the first measurement
    EXPECT_FLOAT_EQ (map.get (9).levels.gainDb, -3.0f);
    map.replace (9, r);
    EXPECT_FLOAT_EQ (map.get (9).levels.gainDb, -6.0f);
    EXPECT_EQ (map.get (9).valid, 9u);
    // A latency result is filed under 0 and so stays "not valid".
    map.store (0, StimCapTestResult {});
    EXPECT_TRUE (map.contains (0));
    EXPECT_FALSE (map.get (0).isValid());
}

TEST (StimCapRecords, DefaultListsOfBothUnits)
{
    StimCapTestList first, second, none;
    first.addDefaultTests (0, 2.0f);
    second.addDefaultTests (1, 2.0f);
    none.addDefaultTests (2);
    EXPECT_TRUE (none.empty());

    struct Row { uint32_t type, id; float amplitude, frequency, levelDb; };
    const Row firstRows[] = { { 16, 45, 0.1f, 1000, -3 }, { 22, 137, -1, -1, -1 }, { 4, 9, -1, 200, -1 } };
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

    for (uint32_t id : { 7u, 10u, 39u, 125u })
    {
        const auto* t = findModelTest (run, offline, id);
        ASSERT_NE (t, nullptr) << id;
        EXPECT_EQ (t->id, id);
        EXPECT_EQ (run.find (id), nullptr) << "only in the offline list: " << id;
    }
    EXPECT_EQ (findModelTest (run, offline, 9)->type, 4u);
    EXPECT_EQ (findModelTest (run, offline, 9), run.find (9));  // the run's own copy first
    EXPECT_EQ (findModelTest (run, offline, 500), nullptr);
}
} // namespace
