#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/support/alloccount.h"
#include "tests/support/hostilemodules.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace archive_bounds_tests
{
namespace
{

namespace
{
constexpr int32_t MB = 1 << 20;

// The shared data folder's globals for a test, given back however it ends.
struct SharedFolderAs
{
    juce::String savedShared = sharedFolderPath, savedInstalled = installedFolderPath;
    SharedFolderAs (const juce::File& shared, const juce::File& installed)
    {
        sharedFolderPath = shared.getFullPathName();
        installedFolderPath = installed.getFullPathName();
    }
    ~SharedFolderAs()
    {
        sharedFolderPath = savedShared;
        installedFolderPath = savedInstalled;
    }
};

// What the reader answers, read on a thread of its own: a reader still
// waiting after a few seconds (on a FIFO) fails the test instead of hanging
// it (the test's FifoRelease lets it go at the end).
juce::String readOrTimeOut (const std::function<juce::String()>& read)
{
    auto answer = std::make_shared<std::promise<juce::String>>();
    auto done = answer->get_future();
    std::thread ([answer, read] { answer->set_value (read()); }).detach();
    if (done.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        return "<still waiting>";
    return done.get();
}
}

// Each entry is measured against the bound of what it is before any of it is
// read: a record that states (and, sparse, holds) 2,000,000,000 bytes was
// read whole into memory by every reader. Nothing near the entries' sizes
// is allocated, each refusal names the archive and the entry, and an entry
// at its bound is read.
TEST (ArchiveBounds, EveryReaderMeasuresAnEntryAgainstTheBoundOfWhatItIs)
{
    qvtest::TempFolder tmp;
    qvtest::AlertRecorder alerts;
    const auto file = tmp.file ("bounds.sa");
    // Offsets are 32-bit: the largest entry comes last.
    ASSERT_TRUE (qvtest::writeSparseArchive (file, { { "lines.txt", 16 * MB + 1, "a\nb" },
                                                     { "gui.xml", 16 * MB + 1, "<panel/>" },
                                                     { "tree.vt", 64 * MB + 1, "" },
                                                     { "icon.svg", 16 * MB + 1, "<svg/>" },
                                                     { "knob.png", 129 * MB + 1, "\x89PNG" },
                                                     { "strip.filmstrip", 129 * MB + 1, "" },
                                                     { "ir.wav", 256 * MB + 1, "RIFF" },
                                                     { "exact.txt", 16 * MB, "at the bound" },
                                                     { "meta.xml", 2000000000, "<module name=\"x\"" } }));

    jSimpleArchive a (file.getFullPathName());
    ASSERT_TRUE (a.isValid());
    struct Row
    {
        const char* what;
        std::function<bool()> refused;   // the reader gave nothing
        const char* alert;
    };
    juce::MemoryBlock block;
    int frames = 0, width = 0, height = 0;
    const Row rows[] = {
        { "a document of 2,000,000,000 bytes", [&] { return a.readEntryAsString ("meta.xml").isEmpty(); },
          "Error loading bounds.sa: meta.xml: it is larger than 16 MB" },
        { "lines", [&] { return a.readEntryAsLines ("lines.txt").isEmpty(); },
          "Error loading bounds.sa: lines.txt: it is larger than 16 MB" },
        { "XML", [&] { return a.readXml ("gui.xml") == nullptr; },
          "Error loading bounds.sa: gui.xml: it is larger than 16 MB" },
        { "a value tree", [&] { return ! a.readEntryAsValueTree ("tree.vt").isValid(); },
          "Error loading bounds.sa: tree.vt: it is larger than 64 MB" },
        { "a drawing", [&] { return ! a.getImage ("icon.svg").isValid(); },
          "Error loading bounds.sa: icon.svg: it is larger than 16 MB" },
        { "a picture", [&] { return ! a.getImage ("knob.png").isValid(); },
          "Error loading bounds.sa: knob.png: it is larger than 129 MB" },
        { "a filmstrip",
          [&] { return a.loadFilmstrip ("strip.filmstrip", frames, width, height) == nullptr; },
          "Error loading bounds.sa: strip.filmstrip: it is larger than 129 MB" },
        { "any entry", [&] { return ! a.readEntry ("ir.wav", block); },
          "Error loading bounds.sa: ir.wav: it is larger than 256 MB" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        alerts.clear();
        qvtest::AllocationCount count;
        EXPECT_TRUE (row.refused());
        if (qvtest::AllocationCount::counting())
        {
            EXPECT_LT (qvtest::AllocationCount::largestAllocation(), (size_t) MB);
        }
        EXPECT_EQ (alerts.texts(), std::vector<juce::String> ({ row.alert }));
    }

    alerts.clear();
    juce::String refusal;
    EXPECT_EQ (a.readEntryWithin ("exact.txt", qv::kMaxDocumentEntryBytes, block, refusal),
               jSimpleArchive::EntryRead::read);
    EXPECT_EQ ((juce::int64) block.getSize(), qv::kMaxDocumentEntryBytes);
    EXPECT_EQ (block.toString().substring (0, 12), "at the bound");
    EXPECT_EQ (a.readEntryWithin ("exact.txt", 1000, block, refusal), jSimpleArchive::EntryRead::refused);
    EXPECT_EQ (refusal, "exact.txt: it is larger than 1000 bytes");
    EXPECT_EQ (block.getSize(), 0u);
    EXPECT_EQ (a.readEntryWithin ("absent.txt", 1000, block, refusal), jSimpleArchive::EntryRead::absent);
    EXPECT_TRUE (refusal.isEmpty());
    EXPECT_TRUE (alerts.texts().empty());
}

// A record may state more than its file holds: the bytes that exist are what
// is read, and the stated size is what is measured.
TEST (ArchiveBounds, AStatedSizeBeyondTheBoundIsRefusedWhateverTheFileHolds)
{
    qvtest::TempFolder tmp;
    qvtest::AlertRecorder alerts;
    ASSERT_TRUE (qvtest::writeSparseArchive (tmp.file ("cut.sa"), { { "tail.txt", 4, "tail" } }));
    // The record is rewritten to state 20 MB; the file ends 4 bytes after it.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (tmp.file ("cut.sa").loadFileAsData (bytes));
    auto* p = static_cast<uint8_t*> (bytes.getData()) + 8 + 156 + 64;
    const uint32_t stated = 20u << 20;
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t) (stated >> (8 * i));
    tmp.write ("cut.sa", bytes);

    jSimpleArchive a (tmp.file ("cut.sa").getFullPathName());
    juce::MemoryBlock block;
    juce::String refusal;
    EXPECT_EQ (a.readEntryWithin ("tail.txt", 16 * MB, block, refusal), jSimpleArchive::EntryRead::refused);
    EXPECT_EQ (refusal, "tail.txt: it is larger than 16 MB");
    EXPECT_EQ (a.readEntryWithin ("tail.txt", 32 * MB, block, refusal), jSimpleArchive::EntryRead::read);
    EXPECT_EQ (block.toString(), "tail");
}

// A module's folder is read as regular files inside it: a name that leads
// through a link out of the folder (to a device, to the player's files, to
// a folder elsewhere), a FIFO (opening it waited for good) or a sparse 4 GB
// file is refused by name, before any of it is read; links that stay inside
// are followed. A folder below the shared data folder's modules folder is
// held so from its opening.
TEST (ArchiveBounds, AModulesFolderIsReadAsRegularFilesInsideIt)
{
    qvtest::TempFolder tmp;
    qvtest::AlertRecorder alerts;
    qvtest::FifoRelease fifos;
    const auto m = tmp.file ("shared/modules/mine/m");
    tmp.writeText ("shared/modules/mine/m/good.txt", "good");
    tmp.writeText ("shared/modules/mine/m/sub/inner.txt", "inner");
    tmp.writeText ("shared/modules/mine/other.txt", "beside the folder");
    tmp.writeText ("outside/secret.txt", "secret");
    ASSERT_TRUE (qvtest::link ("sub/inner.txt", m.getChildFile ("inside")));
    ASSERT_TRUE (qvtest::link ("../m/good.txt", m.getChildFile ("around")));
    ASSERT_TRUE (qvtest::link ("/dev/zero", m.getChildFile ("zero.xml")));
    ASSERT_TRUE (qvtest::link (tmp.file ("outside/secret.txt").getFullPathName(), m.getChildFile ("secret.h")));
    ASSERT_TRUE (qvtest::link ("../other.txt", m.getChildFile ("up.txt")));
    ASSERT_TRUE (qvtest::link (tmp.file ("outside").getFullPathName(), m.getChildFile ("far")));
    ASSERT_TRUE (qvtest::makeFifo (m.getChildFile ("fifo.xml")));
    fifos.fifos.push_back (m.getChildFile ("fifo.xml"));
    ASSERT_TRUE (qvtest::writeSparseFile (m.getChildFile ("sparse.xml"), (int64_t) 4 << 30, "<module"));

    const SharedFolderAs shared (tmp.file ("shared"), tmp.file ("shared"));
    jSimpleArchiveDirectory folder (m.getFullPathName());
    struct Row
    {
        const char* name;
        const char* text;   // what is read, or the alert
        bool exists;        // a regular file inside, whatever its size
    };
    const Row rows[] = {
        { "good.txt", "good", true },
        { "INSIDE", "inner", true },
        { "around", "good", true },
        { "zero.xml", "Error loading m: zero.xml: it is a link that leads out of its folder", false },
        { "secret.h", "Error loading m: secret.h: it is a link that leads out of its folder", false },
        { "up.txt", "Error loading m: up.txt: it is a link that leads out of its folder", false },
        { "far/secret.txt", "Error loading m: far/secret.txt: it is a link that leads out of its folder", false },
        { "fifo.xml", "Error loading m: fifo.xml: it is a FIFO, not a regular file", false },
        { "sparse.xml", "Error loading m: sparse.xml: it is larger than 16 MB", true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        alerts.clear();
        const auto text = readOrTimeOut ([&] { return folder.readEntryAsString (row.name); });
        const bool refused = juce::String (row.text).startsWith ("Error");
        if (refused)
        {
            EXPECT_EQ (text, "");
            EXPECT_EQ (alerts.texts(), std::vector<juce::String> ({ row.text }));
        }
        else
        {
            EXPECT_EQ (text, row.text);
            EXPECT_TRUE (alerts.texts().empty());
        }
        EXPECT_EQ (readOrTimeOut ([&] { return juce::String ((int) folder.exists (row.name)); }), row.exists ? "1" : "0");
    }
}

// A module's own files, the fallback not asked: what only the chain holds
// is absent, what the folder refuses is refused with its reason.
TEST (ArchiveBounds, OwnEntriesAreReadWithoutTheFallback)
{
    qvtest::TempFolder tmp;
    tmp.writeText ("m/own.h", "own");
    tmp.writeText ("gui/only_there.h", "chain");
    tmp.writeText ("outside.h", "outside");
    ASSERT_TRUE (qvtest::link (tmp.file ("outside.h").getFullPathName(), tmp.file ("m/k.h")));
    jSimpleArchiveDirectory module (tmp.file ("m").getFullPathName());
    module.confineLinks();
    jSimpleArchiveDirectory chain (tmp.file ("gui").getFullPathName());
    module.setFallback (&chain, false);

    juce::MemoryBlock block;
    juce::String refusal;
    EXPECT_EQ (module.readOwnEntryWithin ("own.h", 100, block, refusal), jSimpleArchive::EntryRead::read);
    EXPECT_EQ (block.toString(), "own");
    EXPECT_EQ (module.readOwnEntryWithin ("only_there.h", 100, block, refusal), jSimpleArchive::EntryRead::absent);
    EXPECT_EQ (module.readEntryWithin ("only_there.h", 100, block, refusal), jSimpleArchive::EntryRead::read);
    EXPECT_EQ (module.readOwnEntryWithin ("k.h", 100, block, refusal), jSimpleArchive::EntryRead::refused);
    EXPECT_EQ (refusal, "k.h: it is a link that leads out of its folder");
    EXPECT_EQ (module.readOwnEntryWithin ("own.h", 2, block, refusal), jSimpleArchive::EntryRead::refused);
    EXPECT_EQ (refusal, "own.h: it is larger than 2 bytes");
}

// A folder that holds no module follows its links as before (the shared
// folder's own content is linked in by its maker), but reads regular files
// only.
TEST (ArchiveBounds, AnyFolderReadsRegularFilesOnly)
{
    qvtest::TempFolder tmp;
    qvtest::AlertRecorder alerts;
    qvtest::FifoRelease fifos;
    tmp.writeText ("outside/art.txt", "art");
    ASSERT_TRUE (qvtest::link (tmp.file ("outside/art.txt").getFullPathName(), tmp.file ("gui/art.txt")));
    ASSERT_TRUE (qvtest::makeFifo (tmp.file ("gui/fifo.txt")));
    fifos.fifos.push_back (tmp.file ("gui/fifo.txt"));

    jSimpleArchiveDirectory folder (tmp.file ("gui").getFullPathName());
    EXPECT_EQ (folder.readEntryAsString ("art.txt"), "art");
    EXPECT_EQ (readOrTimeOut ([&] { return folder.readEntryAsString ("fifo.txt"); }), "");
    EXPECT_EQ (alerts.texts(), std::vector<juce::String> ({ "Error loading gui: fifo.txt: it is a FIFO, not a regular file" }));
}

// A player's data folder shows the installation through links, which lead
// out of every folder of it: into the installation they are followed, as
// the module's own files.
TEST (ArchiveBounds, LinksIntoTheInstallationBehindThePlayersFolderAreFollowed)
{
    qvtest::TempFolder tmp;
    qvtest::AlertRecorder alerts;
    tmp.writeText ("installed/modules/m/meta.xml", "<module/>");
    tmp.writeText ("elsewhere/meta.xml", "<module/>");
    ASSERT_TRUE (qvtest::link (tmp.file ("installed/modules/m/meta.xml").getFullPathName(),
                               tmp.file ("user/modules/m/meta.xml")));
    ASSERT_TRUE (qvtest::link (tmp.file ("elsewhere/meta.xml").getFullPathName(), tmp.file ("user/modules/n/meta.xml")));

    const SharedFolderAs shared (tmp.file ("user"), tmp.file ("installed"));
    EXPECT_EQ (jSimpleArchiveDirectory (tmp.file ("user/modules/m").getFullPathName()).readEntryAsString ("meta.xml"),
               "<module/>");
    EXPECT_EQ (jSimpleArchiveDirectory (tmp.file ("user/modules/n").getFullPathName()).readEntryAsString ("meta.xml"),
               "");
    EXPECT_EQ (alerts.texts(), std::vector<juce::String> ({ "Error loading n: meta.xml: it is a link that leads out of its folder" }));
}

// A FIFO in the place of a packed archive is refused when it is opened,
// where opening it waited for a writer that never came.
TEST (ArchiveBounds, AFifoInThePlaceOfAnArchiveIsRefused)
{
    qvtest::TempFolder tmp;
    qvtest::AlertRecorder alerts;
    qv::resetArchiveFailureNoticeForTesting();
    qvtest::FifoRelease fifos;
    ASSERT_TRUE (qvtest::makeFifo (tmp.file ("waiting.sa")));
    fifos.fifos.push_back (tmp.file ("waiting.sa"));
    const auto opened = readOrTimeOut ([&] {
        jSimpleArchive a (tmp.file ("waiting.sa").getFullPathName());
        return juce::String ((int) a.hasFailed());
    });
    EXPECT_EQ (opened, "1");
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_TRUE (alerts.texts()[0].startsWith ("Failed to open waiting.sa"));
}
} // namespace
} // namespace archive_bounds_tests
