#include "clones/clonefilereader.h"
#include "clones/cloneloading.h"
#include "clones/clonepackage.h"
#include "tests/support/qvtestfiles.h"
#include "tests/support/unwritablefolder.h"
#include "tests/tonegraft/engine/clonefiles_fixture.h"
#include "tonegraft/engine/clonefiles/clonesave.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

namespace clonefiles_writer_test
{
using namespace clonefilestest;
using kvtTG::saveCloneFile;

std::vector<uint8_t> fileBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::vector<uint8_t> ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

uint32_t word (const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t (b[at]) | uint32_t (b[at + 1]) << 8 | uint32_t (b[at + 2]) << 16 | uint32_t (b[at + 3]) << 24;
}
uint64_t word64 (const std::vector<uint8_t>& b, size_t at)
{
    return uint64_t (word (b, at)) | uint64_t (word (b, at + 4)) << 32;
}
double float64 (const std::vector<uint8_t>& b, size_t at)
{
    const uint64_t bits = word64 (b, at);
    double d;
    std::memcpy (&d, &bits, 8);
    return d;
}
float float32 (const std::vector<uint8_t>& b, size_t at)
{
    const uint32_t bits = word (b, at);
    float f;
    std::memcpy (&f, &bits, 4);
    return f;
}

std::string pathIn (const qvtest::TempFolder& temp, const char* name)
{
    return temp.file (name).getFullPathName().toStdString();
}

// A fitted clone written by the save command reads back, field for field,
// through the clone player's reader, as a clone file of the newest version
// with the program's package; saving again gives the same bytes.
TEST (CloneWriter, AFittedCloneReadsBackFieldForField)
{
    qvtest::TempFolder temp;
    auto model = fittedModel();
    const auto saved = saveCloneFile (*model, true, pathIn (temp, "British Crunch.wav"));
    ASSERT_TRUE (saved.ok) << saved.error;
    EXPECT_EQ (saved.path, pathIn (temp, "British Crunch.tg"));
    EXPECT_FALSE (temp.file ("British Crunch.wav").exists());

    const juce::File file (saved.path);
    uint32_t version = 0;
    EXPECT_TRUE (kvtTG::isValidCloneFile (file, &version));
    EXPECT_EQ (version, 15u);
    kvtTG::ClonePackageTrailer package;
    ASSERT_TRUE (kvtTG::loadClonePackageTrailer (file, package));
    EXPECT_EQ (package.reservedWord, kvtTG::engineCloneMarkA);
    EXPECT_EQ (package.userWords[0], kvtTG::engineCloneMarkB);
    EXPECT_EQ (package.totalSize, file.getSize());
    for (const auto& e : package.entries)
        EXPECT_EQ (e.dataSize, 0u);
    const auto bytes = fileBytes (saved.path);
    ASSERT_GE (bytes.size(), kvtTG::clonePackageTrailerSize);
    EXPECT_TRUE (std::equal (saved.storedPackage.begin(), saved.storedPackage.end(),
                             bytes.end() - kvtTG::clonePackageTrailerSize));

    // Saving captured the FIRs' taps into the set; that set is what must come back.
    EXPECT_EQ (model->params.preDistTaps, taps (64, 0.9f));
    EXPECT_EQ (model->params.postDistMinusCabTaps, taps (64, 0.6f));

    Model back;
    back.prepare (48000.0f, true);
    ASSERT_TRUE (kvtTG::loadCloneModelFile (back, saved.path));
    expectSameFileFields (model->params, back.params);
    EXPECT_EQ (back.fileExtraWord, model->fileExtraWord);
    EXPECT_EQ (back.modelRevision, 15);
    EXPECT_FALSE (back.isMorphing());
    EXPECT_TRUE (back.morphEntries.empty());
    EXPECT_EQ (back.preDistFIR.getTaps(), model->params.preDistTaps);
    EXPECT_EQ (back.postDistFIR.getTaps(), model->params.postDistTaps);

    const auto again = saveCloneFile (*model, true, saved.path);
    ASSERT_TRUE (again.ok) << again.error;
    EXPECT_EQ (fileBytes (saved.path), bytes);
    // And the clone as read writes the same model image once more.
    EXPECT_EQ (kvtTG::writeCloneModel (back), kvtTG::writeCloneModel (*model));
}

// The bytes of a clone whose lists are all empty, at the offsets the layout
// table gives: 4 + 555 bytes of version and model block, 403 of the fields
// after it, then the 1260-byte package.
TEST (CloneWriter, TheModelSectionLiesWhereTheLayoutPutsIt)
{
    qvtest::TempFolder temp;
    Model m;
    m.prepare (48000.0f, true);
    auto& p = m.params;
    p.preDistDesignSource = 1;
    p.preDistFIRLength = 0x0401;
    p.preDistFIRDirty = true;
    p.preGainDb = -3.5f;
    p.levelDb4 = -18.25f;
    p.morph = 0.75f;
    p.cabFlag = false;
    p.sagAmount = 0.25f;
    p.chugAmount = 0.5f;
    p.masterDb = -6.0f;
    for (uint32_t i = 0; i < 5; ++i)
        p.settingsV9[i] = i;
    p.valueV9A = 4;
    p.valueV9B = 1;
    m.modelRevision = 15;
    p.levelCurve = 7;
    p.unscaledDrive = true;
    const auto saved = saveCloneFile (m, true, pathIn (temp, "plain"));
    ASSERT_TRUE (saved.ok) << saved.error;
    EXPECT_EQ (saved.path, pathIn (temp, "plain.tg"));
    const auto b = fileBytes (saved.path);
    ASSERT_EQ (b.size(), 962u + 1260u);

    EXPECT_EQ (word (b, 0), 15u);                     // version
    EXPECT_EQ (word64 (b, 4), 0u);                    // point list 1: no points
    EXPECT_EQ (word (b, 12), 1u);                     // count 1
    EXPECT_EQ (word (b, 16), 0x0401u);                // value 1
    EXPECT_EQ (b[20], 1);                             // switch 1
    EXPECT_EQ (float64 (b, 4 + 106 - 40), -3.5);     // the first of the five levels
    EXPECT_EQ (float64 (b, 4 + 106 - 8), -18.25);    // the fifth
    EXPECT_EQ (float64 (b, 4 + 106), 0.75);           // morph position
    EXPECT_EQ (b[4 + 146], 0);                        // switch A
    EXPECT_EQ (word (b, 4 + 147), 3u);                // parameter set: tag 3
    EXPECT_EQ (word (b, 4 + 147 + 52), 0u);           // tag 0 after the five vectors
    // The first of the ten values: the linear form of the first level.
    EXPECT_FLOAT_EQ (static_cast<float> (float64 (b, 4 + 147 + 56)), std::pow (10.0f, -3.5f * 0.05f));
    EXPECT_EQ (word (b, 4 + 147 + 136), 1u);          // record E: tag 1
    EXPECT_EQ (word (b, 4 + 147 + 249), 3u);          // bias record: tag 3
    EXPECT_EQ (word (b, 4 + 476), 2u);                // tone record: tag 2
    EXPECT_EQ (b[4 + 476 + 70], 0);                   // morphing
    EXPECT_EQ (word64 (b, 4 + 476 + 71), 0u);         // no morph entries
    const size_t after = 4 + 555;
    EXPECT_EQ (float32 (b, after + 15), 0.25f);       // sag
    EXPECT_EQ (float32 (b, after + 19), 0.5f);        // chug
    EXPECT_EQ (float32 (b, after + 23), -6.0f);       // master
    EXPECT_EQ (word (b, after + 27), 0u);             // reserved
    EXPECT_EQ (word (b, after + 31), 0u);             // tag 0
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ (word (b, after + 35 + 4 * i), i);  // capture qualities
    EXPECT_EQ (word (b, after + 55), 0u);             // record F: tag 0
    EXPECT_EQ (word (b, after + 147), 4u);            // overall capture quality
    EXPECT_EQ (word (b, after + 151), 1u);            // fit result
    EXPECT_EQ (word (b, after + 159), 15u);           // fit counter
    EXPECT_EQ (word (b, after + 163), 0u);            // reserved
    EXPECT_EQ (word64 (b, after + 167), 0u);          // morph gain table 1, empty
    EXPECT_EQ (word (b, after + 195), 7u);            // morph type
    EXPECT_EQ (word (b, after + 225), 0u);            // record P: tag 0
    EXPECT_EQ (b[961], 1);                            // flag Q, the last byte of the model section

    kvtTG::ClonePackageTrailer package;
    ASSERT_TRUE (kvtTG::decodeClonePackageTrailer (b.data() + 962, package));
    EXPECT_EQ (package.totalSize, b.size());
}

// The float64 fields are floats widened: every one narrows back unchanged,
// also values a decimal text would not carry.
TEST (CloneWriter, FloatsWidenedToDoublesNarrowBackExactly)
{
    qvtest::TempFolder temp;
    auto model = fittedModel();
    // Within the range a gain table may hold.
    const float awkward[] = { 0.1f, 1.0f / 3.0f, 1e-38f, -999999.94f, -0.0f, 16385.002f };
    std::vector<float> values (std::begin (awkward), std::end (awkward));
    model->params.postGainTable = values;
    model->params.gain = 1.0f / 3.0f;
    const auto saved = saveCloneFile (*model, true, pathIn (temp, "awkward.tg"));
    ASSERT_TRUE (saved.ok) << saved.error;
    Model back;
    back.prepare (48000.0f, true);
    ASSERT_TRUE (kvtTG::loadCloneModelFile (back, saved.path));
    ASSERT_EQ (back.params.postGainTable.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (std::memcmp (&back.params.postGainTable[i], &values[i], 4), 0) << i;
    EXPECT_EQ (back.params.gain, 1.0f / 3.0f);
}

// Lets this process write files of at most `bytes` bytes while it lives, so
// a write stops part of the way as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        active = setrlimit (RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }
    bool isActive() const { return active; }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
    bool active = false;
};

// A clone already saved in a folder of its own, and another to save over it.
struct SavedClone
{
    SavedClone()
    {
        EXPECT_TRUE (folder.createDirectory().wasOk());
        EXPECT_TRUE (saveCloneFile (*first, true, path).ok);
        before = fileBytes (path);
    }
    void expectUnchanged() const
    {
        EXPECT_EQ (fileBytes (path), before);
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 1) << "no temporary file left behind";
    }

    qvtest::TempFolder temp;
    juce::File folder = temp.file ("clones");
    std::string path = folder.getChildFile ("Lead.tg").getFullPathName().toStdString();
    std::unique_ptr<Model> first = fittedModel (1.0f);
    std::unique_ptr<Model> other = fittedModel (2.0f);
    std::vector<uint8_t> before;
};

// A save that cannot complete says why and leaves the clone already on disk
// byte for byte; nothing throws.
TEST (CloneWriter, AnUnwritableFolderFailsTheSaveAndKeepsTheClone)
{
    SavedClone saved;
    qvtest::UnwritableFolder guard (saved.folder);
    REQUIRE_UNWRITABLE (guard);
    kvtTG::CloneSaveResult result;
    EXPECT_NO_THROW (result = saveCloneFile (*saved.other, true, saved.path));
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (result.error.contains ("could not be saved")) << result.error;
    saved.expectUnchanged();
}

TEST (CloneWriter, AShortWriteFailsTheSaveAndKeepsTheClone)
{
    SavedClone saved;
    {
        FileSizeLimit full (saved.before.size() / 2);
        ASSERT_TRUE (full.isActive());
        kvtTG::CloneSaveResult result;
        EXPECT_NO_THROW (result = saveCloneFile (*saved.other, true, saved.path));
        EXPECT_FALSE (result.ok);
        EXPECT_TRUE (result.error.contains ("bytes were written")) << result.error;
    }
    saved.expectUnchanged();
}

TEST (CloneWriter, NoCloneOrNoPathWritesNothing)
{
    SavedClone saved;
    // A model that holds no finished clone is refused before anything is written.
    const auto fresh = saved.folder.getChildFile ("New.tg");
    EXPECT_FALSE (saveCloneFile (*saved.other, false, fresh.getFullPathName().toStdString()).ok);
    EXPECT_FALSE (fresh.exists());
    EXPECT_FALSE (saveCloneFile (*saved.other, false, saved.path).ok);
    EXPECT_FALSE (saveCloneFile (*saved.other, true, "").ok);
    EXPECT_FALSE (saveCloneFile (*saved.other, true, saved.folder.getFullPathName().toStdString() + "/").ok);
    EXPECT_FALSE (saved.folder.getChildFile (".tg").exists());
    saved.expectUnchanged();
}

TEST (CloneWriter, TheExtensionFollowsTheKindOfClone)
{
    struct Case
    {
        const char* path;
        bool super;
        const char* expected;
    };
    const Case cases[] = {
        { "/c/Crunch.wav", false, "/c/Crunch.tg" }, { "/c/Crunch.wav", true, "/c/Crunch.sc" },
        { "/c/Crunch", false, "/c/Crunch.tg" },     { "/c/Crunch.sc", false, "/c/Crunch.tg" },
        { "/c/v1.2/Lead", true, "/c/v1.2/Lead.sc" }, { "/c/Lead.old.tg", false, "/c/Lead.old.tg" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kvtTG::cloneFilePathFor (c.path, c.super), c.expected) << c.path;
}
} // namespace clonefiles_writer_test
