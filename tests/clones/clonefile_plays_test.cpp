#include "clones/clonefilereader.h"
#include "clones/cloneloading.h"
#include "clones/whmodela.h"
#include "tests/clones/clonefileedits.h"
#include "tests/support/buildpaths.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>

// Clones whose every number lies in its range and still play nothing: the
// words that say how a filter is made, old versions' tables, and values that
// silence the chain; and the bundled clones, alone and in super clones, that
// must keep playing. The damaged files are copies of the bundled ones.
namespace clonefile_plays_test
{
const char* const bundledNames[] = { "default.tg",       "british_crunch.tg", "granite_bass.tg",
                                     "modern_highgain.tg", "blackface_clean.tg", "classa_chime.tg" };

using namespace clonefileedits;

// A super clone of bundled clones, built as the morph build reads its clones;
// with `tables`, its morph gain tables hold a gain of 0.5 at each hundredth
// of the morph, as measured tables would.
std::string superOf (const std::vector<const char*>& names, bool tables = false)
{
    auto model = std::make_unique<kvtTG::WHModelA<float>>();
    model->prepare (48000.0f);
    for (size_t i = 0; i < names.size(); ++i)
    {
        kvtTG::MorphEntry<float> e;
        e.filePath = bundledFile (names[i]).getFullPathName().toStdString();
        e.name = names[i];
        e.tag = static_cast<int32_t> (i);
        model->morphEntries.push_back (e);
    }
    ::testing::internal::CaptureStdout();
    const bool built = model->buildMorph (true);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE (built);
    if (tables)
        for (auto* table : { &model->params.postGainTable, &model->params.postGainCabTable,
                             &model->params.postMinusCabGainTable })
            table->assign (101, 0.5f);
    return kvtTG::writeCloneModel (*model);
}

// The player's load: true when it would play the clone; `problem` says why not.
template <typename T>
bool playerLoads (const std::string& bytes, T rate, std::string& problem)
{
    auto model = std::make_unique<kvtTG::WHModelA<T>>();
    std::istringstream in (bytes);
    problem.clear();
    ::testing::internal::CaptureStdout();
    const bool ok = kvtTG::loadCloneForPlaying (*model, in, rate, &problem);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ (ok, model->ready);
    return ok;
}

// The RMS in dB of the second half of a 440 Hz tone at 0.1 through the loaded
// clone at `morph` (none for a plain clone); -inf for silence, NaN for
// samples that are not numbers.
template <typename T>
double playedDb (const std::string& bytes, T rate, double morph = -1.0)
{
    auto model = std::make_unique<kvtTG::WHModelA<T>>();
    std::istringstream in (bytes);
    std::string problem;
    ::testing::internal::CaptureStdout();
    const bool ok = kvtTG::loadCloneForPlaying (*model, in, rate, &problem);
    if (ok && morph >= 0.0)
    {
        model->params.morph = static_cast<T> (morph);
        model->setup (false);
    }
    ::testing::internal::GetCapturedStdout();
    if (! ok)
    {
        ADD_FAILURE() << problem;
        return std::numeric_limits<double>::quiet_NaN();
    }
    const int n = static_cast<int> (rate) / 10;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double y = static_cast<double> (
            model->processSample (static_cast<T> (0.1 * std::sin (2.0 * M_PI * 440.0 * i / static_cast<double> (rate)))));
        if (i >= n / 2)
            sum += y * y;
    }
    return 10.0 * std::log10 (sum / (n - n / 2));
}

// The words that say how each FIR is made: the model makes a FIR from its
// points only when the word is 1, and every rate but the stored one needs
// that, so any other value is refused where the word lies, in both precisions.
TEST (ClonePlays, AFilterMadeFromNothingIsRefusedAtTheWordThatSaysHow)
{
    for (const char* name : { "default.tg", "british_crunch.tg", "granite_bass.tg" })
    {
        const auto good = bundled (name);
        const auto steps = elementsOf (good);
        for (const char* word : { "preDistDesignSource", "postDistDesignSource" })
            for (const uint32_t value : { 0u, 2u, 0xffffffffu })
            {
                SCOPED_TRACE (std::string (name) + " " + word + " " + std::to_string (value));
                auto bytes = good;
                const auto at = offsetOf (steps, word, 4, 0);
                putWord (bytes, at, value);
                for (const bool wide : { false, true })
                {
                    const auto r = wide ? readAt<double> (bytes, 44100.0).error : readAt<float> (bytes, 48000.0f).error;
                    EXPECT_EQ (r.element, word);
                    EXPECT_EQ (r.offset, at);
                    EXPECT_NE (r.message.find ("is not 1"), std::string::npos) << r.message;
                }
            }
    }
}

// Files of every version the reader takes keep every check: a version-8 main
// table of 1e30 is refused, and a super clone's entries get the old files'
// repair of their tables (rebuilt from their points) and then the check, so
// a table of NaN or infinity plays the entry's own curve, never silence.
TEST (ClonePlays, OldVersionsKeepEveryCheckOnEveryBiasTable)
{
    auto plain = bundled ("default.tg");
    const auto plainSteps = elementsOf (plain);
    putWord (plain, 0, 8);
    putDouble (plain, offsetOf (plainSteps, "biasSettings.biasTable", 8, 40), 1e30);
    const auto refused = readAt<float> (plain, 48000.0f);
    EXPECT_FALSE (refused.ok);
    EXPECT_EQ (refused.error.element, "biasSettings.biasTable");
    EXPECT_NE (refused.error.message.find ("is outside the usable range -100 to 100"), std::string::npos)
        << refused.error.message;

    const auto super = superOf ({ "default.tg", "british_crunch.tg", "granite_bass.tg" });
    const auto steps = elementsOf (super);
    const std::string entryTable = "morphEntries[1].biasSettings.biasTable";
    const double damage[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() };
    for (const uint32_t version : { 0u, 3u, 5u, 7u, 8u })
        for (const double bad : damage)
        {
            SCOPED_TRACE ("version " + std::to_string (version) + " table value " + std::to_string (bad));
            auto bytes = asVersion (super, steps, version);
            putDouble (bytes, offsetOf (steps, entryTable, 8, 0), bad);
            putDouble (bytes, offsetOf (steps, entryTable, 8, 50), bad);
            for (const double morph : { 0.0, 0.5, 1.0 })
            {
                const double db = playedDb (bytes, 48000.0f, morph);
                EXPECT_TRUE (std::isfinite (db) && db > -60.0) << "morph " << morph << ": " << db << " dB";
            }
        }

    // A finite value past the bias range in a kept version-8 table of an
    // entry is refused with the entry named.
    auto bytes = super;
    putWord (bytes, 0, 8);
    putDouble (bytes, offsetOf (steps, entryTable, 8, 7), 1e30);
    const auto r = readAt<float> (bytes, 48000.0f);
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.error.element, entryTable);
    EXPECT_EQ (r.error.offset, offsetOf (steps, entryTable, 8, 0) - 8);
}

// Values inside their ranges that silence the clone, or blast it, are found
// by playing a test tone through the clone when it is read: the player's
// load refuses it with the reason, at every rate, in both precisions.
TEST (ClonePlays, ACloneThatPlaysNothingIsRefusedWithTheReason)
{
    const auto good = bundled ("default.tg");
    const auto steps = elementsOf (good);
    const auto level = [&] (int index) { return offsetOf (steps, "MorphingParameters.levels", 8, index); };
    const auto super = superOf ({ "default.tg", "british_crunch.tg" });
    const auto superSteps = elementsOf (super);
    const auto tabled = superOf ({ "default.tg", "british_crunch.tg" }, true);
    const auto tabledSteps = elementsOf (tabled);
    const struct
    {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        { "the post gains -5.5e-305", [&] {
              auto b = good;
              putDouble (b, level (5), -5.5e-305);
              putDouble (b, level (7), -5.5e-305);
              return b;
          }(), "it plays silence on a test tone" },
        { "the post gains 0", [&] {
              auto b = good;
              putDouble (b, level (5), 0);
              putDouble (b, level (7), 0);
              return b;
          }(), "it plays silence on a test tone (no signal at all)" },
        { "the post gains at the range's 1000", [&] {
              auto b = good;
              putDouble (b, level (5), 1000);
              putDouble (b, level (7), 1000);
              return b;
          }(), "far louder than any fit makes a clone" },
        { "a super clone's cabinet gain table 0 at a clone's position", [&] {
              auto b = tabled;
              putDouble (b, offsetOf (tabledSteps, "postGainCabTable", 8, 100), 0);
              return b;
          }(), nullptr },
        { "a super clone's second clone's first level 0", [&] {
              auto b = super;
              putDouble (b, offsetOf (superSteps, "morphEntries[1].MorphingParameters.levels", 8, 0), 0);
              return b;
          }(), "morphEntries[1], the super clone's clone 2 of 2: it plays silence" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.reason == nullptr)
        {
            // A gain table holds a gain per hundredth of the morph: one near 0
            // is refused where it lies, wherever it is.
            const auto r = readAt<float> (c.bytes, 48000.0f);
            EXPECT_FALSE (r.ok);
            EXPECT_EQ (r.error.element, "postGainCabTable");
            EXPECT_NE (r.error.message.find ("would silence the super clone at morph position 100%"),
                       std::string::npos)
                << r.error.message;
            continue;
        }
        ASSERT_TRUE (readAt<float> (c.bytes, 48000.0f).ok) << "every number is in its range";
        std::string problem;
        for (const float rate : { 8000.0f, 44100.0f, 48000.0f, 192000.0f })
        {
            EXPECT_FALSE (playerLoads (c.bytes, rate, problem)) << rate;
            EXPECT_NE (problem.find (c.reason), std::string::npos) << rate << ": " << problem;
        }
        EXPECT_FALSE (playerLoads (c.bytes, 44100.0, problem));
        EXPECT_NE (problem.find (c.reason), std::string::npos) << problem;
    }
}

// The bundled clones and the super clones made of them pass the check at the
// rates a player runs at, and a load hands back the model as it was without
// the check: the first samples it plays are the same as a second load's.
TEST (ClonePlays, TheBundledClonesAndTheirSuperClonesPlay)
{
    std::vector<std::string> files;
    for (const char* name : bundledNames)
        files.push_back (bundled (name));
    files.push_back (superOf ({ "default.tg", "british_crunch.tg", "granite_bass.tg" }));
    files.push_back (superOf (std::vector<const char*> (std::begin (bundledNames), std::end (bundledNames))));
    files.push_back (superOf ({ "default.tg", "default.tg", "granite_bass.tg", "modern_highgain.tg", "default.tg" }));
    for (size_t k = 0; k < files.size(); ++k)
        for (const float rate : { 8000.0f, 44100.0f, 48000.0f, 96000.0f, 384000.0f })
        {
            std::string problem;
            EXPECT_TRUE (playerLoads (files[k], rate, problem)) << "file " << k << " at " << rate << ": " << problem;
        }
    std::string problem;
    EXPECT_TRUE (playerLoads (files.back(), 44100.0, problem)) << problem;
}

// A version word lowered reads an image short of its file: the elements the
// later versions added are left unread before the package (a plain clone's
// gain, its drive's scaling; a super clone's gain tables), and so is anything
// after a package's trailer. Such a file is refused, naming where the image
// ended; an image written at the older version, which ends where its file's
// model data does, still loads and plays.
TEST (ClonePlays, BytesAnImageLeavesUnreadAreRefusedAndOldVersionsStillPlay)
{
    const auto plain = bundled ("default.tg");
    const auto plainSteps = elementsOf (plain);
    const auto super = superOf ({ "default.tg", "british_crunch.tg" }, true);
    const auto superSteps = elementsOf (super);
    const auto imageOf = [] (const std::string& bytes) { return readAt<float> (bytes, 48000.0f).bytesRead; };
    const uint64_t plainImage = imageOf (plain);
    const struct
    {
        const char* what;
        std::string bytes;
        std::string reason;
    } cases[] = {
        { "a plain clone's version 15 word lowered to 14", [&] { auto b = plain; putWord (b, 0, 14); return b; }(),
          "end of image at byte " + std::to_string (plainImage - 1) + ": 1 byte of model data follow what a version 14 "
          "image holds, up to its package at byte " + std::to_string (plainImage) },
        { "lowered to 3", [&] { auto b = plain; putWord (b, 0, 3); return b; }(), "what a version 3 image holds, up to its package" },
        { "a byte after the package's trailer", plain + std::string (1, '\0'),
          "end of image at byte " + std::to_string (plainImage) + ": " + std::to_string (plain.size() + 1 - plainImage)
              + " bytes of model data follow what a version 15 image holds, up to the end of the file" },
        { "a super clone's version lowered to 3", [&] { auto b = super; putWord (b, 0, 3); return b; }(),
          "what a version 3 image holds, up to the end of the file" },
        { "lowered to 11, before its gain tables", [&] { auto b = super; putWord (b, 0, 11); return b; }(),
          "what a version 11 image holds" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (readAt<float> (c.bytes, 48000.0f).ok) << "the image alone reads";
        std::string problem;
        for (const float rate : { 44100.0f, 48000.0f })
        {
            EXPECT_FALSE (playerLoads (c.bytes, rate, problem));
            EXPECT_NE (problem.find (c.reason), std::string::npos) << problem;
        }
        EXPECT_FALSE (playerLoads (c.bytes, 96000.0, problem));
    }
    for (const uint32_t version : { 14u, 11u, 9u, 3u, 0u })
    {
        SCOPED_TRACE ("an image of version " + std::to_string (version));
        std::string problem;
        EXPECT_TRUE (playerLoads (asVersion (plain, plainSteps, version), 48000.0f, problem)) << problem;
        EXPECT_TRUE (playerLoads (asVersion (super, superSteps, version), 44100.0f, problem)) << problem;
    }
}

// A super clone's level tables hold a gain at each hundredth of the morph.
// Each plays near the line its fit measured between the two clones it lies
// between: a gain past what a fit gives a clone, a step no fit measures and
// a rise or fall between the clones are refused, on the path the player's
// cabinet switch plays as on the other, at every rate and in both
// precisions.
TEST (ClonePlays, EveryGainOfASuperClonesTablesPlaysNearItsClones)
{
    const auto tabled = superOf ({ "default.tg", "british_crunch.tg" }, true);
    const auto steps = elementsOf (tabled);
    // Gains moved by `db` from 0.5 at the table's hundredth `at`, tapering
    // by 3 dB a step either side, as a smooth curve would.
    const auto raised = [&] (const char* table, int at, double db) {
        auto b = tabled;
        for (int k = 0; k <= 100; ++k)
        {
            const double by = std::max (0.0, std::abs (db) - 3.0 * std::abs (k - at)) * (db < 0 ? -1 : 1);
            putDouble (b, offsetOf (steps, table, 8, k), 0.5 * std::pow (10.0, by / 20.0));
        }
        return b;
    };
    const struct
    {
        const char* what;
        std::string bytes;
        const char* element;  // a reader's refusal names its table
        const char* reason;
    } cases[] = {
        { "the cabinet table's middle gain 1e6 (every sample at full scale)", [&] {
              auto b = tabled;
              putDouble (b, offsetOf (steps, "postGainCabTable", 8, 50), 1e6);
              return b;
          }(), "postGainCabTable", "value 50 (1000000) is past the largest gain, 1000, a fit gives a clone" },
        { "one gain 30 dB above its neighbours", [&] {
              auto b = tabled;
              putDouble (b, offsetOf (steps, "postGainCabTable", 8, 53), 0.5 * 31.6);
              return b;
          }(), "postGainCabTable", "value 53 (15.8000002) moves the super clone's level 29.99" },
        { "a rise of 30 dB in the middle", raised ("postGainCabTable", 50, 30), nullptr,
          " dB above the louder of them, where a fit's morph stays within 8 dB" },
        { "a fall of 30 dB", raised ("postGainCabTable", 30, -30), nullptr, " dB below the quieter of them" },
        { "a rise on the path without the cabinet", raised ("postMinusCabGainTable", 70, 24), nullptr,
          "with the cabinet off, at morph position 6" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = readAt<float> (c.bytes, 48000.0f);
        if (c.element != nullptr)
        {
            EXPECT_FALSE (r.ok);
            EXPECT_EQ (r.error.element, c.element);
            EXPECT_NE (r.error.message.find (c.reason), std::string::npos) << r.error.message;
            continue;
        }
        ASSERT_TRUE (r.ok) << r.error.message;
        std::string problem;
        for (const float rate : { 22050.0f, 48000.0f, 96000.0f })
        {
            EXPECT_FALSE (playerLoads (c.bytes, rate, problem)) << rate;
            EXPECT_NE (problem.find (c.reason), std::string::npos) << rate << ": " << problem;
        }
        EXPECT_FALSE (playerLoads (c.bytes, 44100.0, problem));
        EXPECT_NE (problem.find (c.reason), std::string::npos) << problem;
    }
    // The tables as measured play.
    std::string problem;
    EXPECT_TRUE (playerLoads (tabled, 48000.0f, problem)) << problem;
}

// A value that only some rates play: the model body's EQ-match kernel and its
// gains play at every rate but the fit's 48 kHz, where the stored kernels
// do. Played at one rate against the other the clone's level must agree, so
// a file is refused at the rate that plays the damage and at the fit's rate
// alike, however far inside the reader's ranges the value lies.
TEST (ClonePlays, AValueOnlyOneRatePlaysIsRefusedAtEveryRate)
{
    const auto good = bundled ("default.tg");
    const auto steps = elementsOf (good);
    const struct
    {
        const char* what;
        const char* element;
        int index;
        double value;
    } cases[] = {
        { "an EQ-match tap from 0.00028 to 2", "eqMatchIR", 636, 2.0 },
        { "a stored kernel's EQ-match tap 2", "MorphingParameters.postDistEQMatchTaps", 636, 2.0 },
        { "the first EQ-match gain 3 (the FIR 11 dB down)", "eqMatchIRMagnitude", 0, 3.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto bytes = good;
        putDouble (bytes, offsetOf (steps, c.element, 8, c.index), c.value);
        ASSERT_TRUE (readAt<float> (bytes, 44100.0f).ok);
        std::string problem;
        for (const float rate : { 8000.0f, 44100.0f, 48000.0f, 96000.0f })
        {
            EXPECT_FALSE (playerLoads (bytes, rate, problem)) << rate;
            EXPECT_NE (problem.find (" dB louder at ") == std::string::npos ? problem.find (" dB quieter at ")
                                                                            : problem.find (" dB louder at "),
                       std::string::npos)
                << rate << ": " << problem;
        }
        EXPECT_FALSE (playerLoads (bytes, 44100.0, problem));
        EXPECT_NE (problem.find ("than at 48000 Hz, where a fit plays alike within 3 dB"), std::string::npos) << problem;
    }
}
} // namespace clonefile_plays_test
