/*
 * Writes small module archives and folders into a temporary folder, lets qv::ModuleLibrary scan
 * them and compares what it lists, finds, opens and reports. The fixture holds the files, the
 * recorded alerts and a table of circuit dates, so a module's acceptance depends on data set here
 * and not on the real circuits. A test first writes its files, then scans, then queries: a library
 * is empty before its scan and keeps the result of that scan whatever changes on disk later. Tests
 * that point the global folder paths at the temporary folder put the old values back before their
 * first check.
 */
#include "engine/modulelibrary.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchivecreate.h"
#include "tests/support/hostilemodules.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>

namespace modulelibrary_tests
{
namespace
{

namespace
{
// The smallest network that still needs a date lookup: one circuit, dated 240101 in the fixture's
// table, so a module with it is accepted unless something else is wrong with it.
const char* const oneGain = "<circuitnetwork><circuit stockname=\"gain_circuit\"/></circuitnetwork>";

// What one test archive is made of. An empty network or bdr leaves that entry out of the archive
// altogether, which is a different case from an entry with nothing in it.
struct ModuleFiles
{
    juce::String meta;   // attributes of <module>, or a whole document when it starts with '<'
    juce::String network;
    juce::String bdr;    // bdr.txt content, none when empty
    bool pedal, rack;
};

// Builds the usual valid module from its meta attributes. It leaves bdr empty, so a test that
// wants a minimum build date sets that field on the result before passing it to add.
ModuleFiles moduleFiles (const juce::String& meta, const juce::String& network = oneGain, bool pedal = true, bool rack = false)
{
    return { meta, network, {}, pedal, rack };
}

// Gives a test its own folder, alert recorder and date table, so nothing written or reported by
// one test reaches the next.
struct ModuleLibraryTest : ::testing::Test
{
    qvtest::TempFolder tmp;
    qvtest::AlertRecorder alerts;
    // Dates on both sides of the program's own, which the cases of MinimumBuildDates place at
    // 241211: the first two circuits can run, future_circuit cannot. One date is written with dots
    // so that both spellings go through the comparison.
    std::map<juce::String, juce::String> dates { { "gain_circuit", "240101" },
                                                 { "tube_stage", "24.12.11" },
                                                 { "future_circuit", "250101" } };

    // Answers from the table above and gives 000000 for a type that is not in it. That value means
    // unknown and not very old: a module with such a circuit is left out, although 000000 would
    // sort before the program's date.
    qv::CircuitDateLookup lookup()
    {
        return [this] (const juce::String& type)
        {
            auto it = dates.find (type);
            return it != dates.end() ? it->second : juce::String ("000000");
        };
    }

    // Packs one module below the given folder of the temporary folder. The entries are just queued
    // here and no write is called, so the file has to be complete once w is destroyed at the
    // closing brace: tests scan straight afterwards.
    void add (const juce::String& file, const ModuleFiles& m, const juce::String& folder = "modules/")
    {
        jSimpleArchiveCreate w (tmp.file (folder + file).getFullPathName());
        auto put = [&w] (const juce::String& name, const juce::String& text)
        { w.getQueue().push_back ({ name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()) }); };
        // Attributes are wrapped, so UUID="a" becomes <module UUID="a"/>. Text that starts with
        // '<' goes in untouched, which is how tests supply a wrong root or broken XML.
        put ("meta.xml", m.meta.startsWithChar ('<') ? m.meta : "<module " + m.meta + "/>");
        if (m.network.isNotEmpty())
            put ("circuitnetwork.xml", m.network);
        if (m.bdr.isNotEmpty())
            put ("bdr.txt", m.bdr);
        if (m.pedal)
            put ("gui_pedal.xml", "<panel/>");
        // Upper case on purpose: the chorus module is expected to have a rack panel, so entry
        // names have to match whatever their case.
        if (m.rack)
            put ("GUI_RACK.XML", "<panel/>");
    }

    // Collects names in the library's own order until getModuleAt returns null past the end.
    // Comparing the result with a list therefore checks the sorting as well as the content.
    juce::StringArray names (const qv::ModuleLibrary& lib)
    {
        juce::StringArray out;
        for (int i = 0; const auto* e = lib.getModuleAt (i); ++i)
            out.add (e->name);
        return out;
    }
};
}

// Three of the modules below can be listed; the others each have one reason to be left out, so a
// failure points at a single rule.
TEST_F (ModuleLibraryTest, ScanReadsMetaAndLeavesOutWhatCannotRun)
{
    // The flags are spelled yes, 1, false and 0 to cover the accepted forms of a boolean, and the
    // unknown attribute must do no harm.
    add ("drive.sa", moduleFiles ("UUID=\"AA11\" PresetFamilyUUID=\"FAM1\" name=\"Drive\" description=\"A drive\" "
                       "categories=\"Amps|Drive\" type=\"pedal\" resample_preference=\"2\" bDisableWhenOutputVexil=\"yes\" "
                       "bAllowUserCustomizationOfGUI=\"1\" bEnableSchematicView=\"false\" bEnableStereoProcessing=\"0\" "
                       "unknown=\"x\""));
    // Covers several things at once: a folder two levels down, an extension in upper case, a
    // network without circuits, and a meta.xml with nothing but UUID and name, which shows the
    // default of each other field.
    add ("sub/deep/chorus.SA", moduleFiles ("UUID=\"bb22\" name=\"chorus\"", "<circuitnetwork/>", false, true));
    // The link element between the circuits is no circuit and must not be looked up as one.
    // tube_stage has the very date of the program, which is still early enough.
    add ("Amp.sa", moduleFiles ("UUID=\"cc33\" name=\"Amp\"",
                     "<circuitnetwork><circuit stockname=\"tube_stage\"/><link/><circuit stockname=\"gain_circuit\"/>"
                     "</circuitnetwork>"));
    add ("hidden.sa", moduleFiles ("UUID=\"dd44\" name=\"Hidden\" bVisibleInsideQ4=\"0\""));
    // One unknown circuit is enough to leave the module out, even beside a known one.
    add ("unknown.sa", moduleFiles ("UUID=\"ee55\" name=\"Unknown\"",
                         "<circuitnetwork><circuit stockname=\"gain_circuit\"/><circuit stockname=\"no_such\"/>"
                         "</circuitnetwork>"));
    add ("future.sa", moduleFiles ("UUID=\"ff66\" name=\"Future\"",
                        "<circuitnetwork><circuit stockname=\"future_circuit\"/></circuitnetwork>"));
    // No circuitnetwork.xml at all, unlike chorus, whose empty network is valid.
    add ("nonet.sa", moduleFiles ("UUID=\"gg77\" name=\"NoNet\"", {}));
    // The root differs from the expected one just in case, so element names are compared exactly
    // although entry names are not.
    add ("wrongroot.sa", moduleFiles ("UUID=\"hh88\" name=\"WrongRoot\"", "<CircuitNetwork/>"));
    add ("nometa.sa", moduleFiles ("<other UUID=\"ii99\" name=\"NoMeta\"/>"));
    add ("badmeta.sa", moduleFiles ("<<module UUID=\"jj00\" name=\"Bad\"/>"));
    tmp.writeText ("modules/readme.txt", "not a module");
    tmp.write ("modules/broken.sa", juce::MemoryBlock ("\x09\x00\x00\x00", 4));

    qv::ModuleLibrary lib (lookup());
    EXPECT_EQ (lib.getModuleAt (0), nullptr);   // nothing before the scan
    lib.scan (tmp.file ("modules"));

    // The order ignores case: by character codes Drive would come before chorus.
    EXPECT_EQ (names (lib), juce::StringArray ({ "Amp", "chorus", "Drive" }));
    const auto* d = lib.findModule ("AA11");
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->archivePath, tmp.file ("modules/drive.sa").getFullPathName());
    EXPECT_EQ (d->presetFamilyUuid, "FAM1");
    EXPECT_EQ (d->description, "A drive");
    EXPECT_EQ (d->categories, juce::StringArray ({ "Amps", "Drive" }));
    EXPECT_EQ (d->type, "pedal");
    EXPECT_EQ (d->resamplePreference, 2);
    EXPECT_TRUE (d->disableWhenOutputVexil);
    EXPECT_TRUE (d->allowUserCustomizationOfGUI);
    EXPECT_FALSE (d->enableSchematicView);
    EXPECT_FALSE (d->enableStereoProcessing);
    EXPECT_TRUE (d->hasPedalPanel);
    EXPECT_FALSE (d->hasRackPanel);

    const auto* c = lib.findModule ("bb22");
    ASSERT_NE (c, nullptr);
    EXPECT_FALSE (c->hasPedalPanel);
    EXPECT_TRUE (c->hasRackPanel);
    EXPECT_EQ (c->resamplePreference, 0);
    EXPECT_FALSE (c->disableWhenOutputVexil);
    EXPECT_TRUE (c->visible);
    EXPECT_TRUE (c->enableSchematicView);
    EXPECT_TRUE (c->enableStereoProcessing);
    EXPECT_TRUE (c->categories.isEmpty());

    // The damaged archive is reported by the reader, once; the scan itself is silent.
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_TRUE (alerts.texts()[0].startsWith ("Failed to open broken.sa"));
}

// A module being built is a folder of its entries: listed like a packed one
// and opened as a folder, so an edit of one of its files is read as it is
// now. A folder without its network is no module.
TEST_F (ModuleLibraryTest, AModuleFolderIsListedAndOpenedAsAFolder)
{
    tmp.writeText ("modules/mine/Clipper/meta.xml", "<module UUID=\"kk11\" name=\"Clipper\"/>");
    tmp.writeText ("modules/mine/Clipper/circuitnetwork.xml", oneGain);
    tmp.writeText ("modules/mine/Clipper/clip.c", "/* first */");
    // Has a description but no circuitnetwork.xml, so it must not appear in the list.
    tmp.writeText ("modules/Notes/meta.xml", "<module UUID=\"ll22\" name=\"Notes\"/>");
    add ("drive.sa", moduleFiles ("UUID=\"AA11\" name=\"Drive\""));

    qv::ModuleLibrary lib (lookup());
    lib.scan (tmp.file ("modules"));
    EXPECT_EQ (names (lib), juce::StringArray ({ "Clipper", "Drive" }));
    const auto* e = lib.findModule ("kk11");
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (e->archivePath, tmp.file ("modules/mine/Clipper").getFullPathName());

    auto archive = lib.openModuleArchive ("kk11", nullptr);
    ASSERT_NE (archive, nullptr);
    EXPECT_TRUE (archive->isDirectory());
    EXPECT_EQ (archive->readEntryAsString ("clip.c"), "/* first */");
    // The archive was opened before this edit. The new text is longer than the old, so a size
    // remembered from opening would show up as a truncated string.
    tmp.writeText ("modules/mine/Clipper/clip.c", "/* second, longer than the first */");
    EXPECT_EQ (archive->readEntryAsString ("clip.c"), "/* second, longer than the first */");
    EXPECT_FALSE (lib.openModuleArchive ("AA11", nullptr)->isDirectory());
}

// A module whose description or network nests tens of thousands of elements
// (a few hundred KB) overflowed the stack of every program that scans the
// modules folder. It is left out by name, and the others are listed.
TEST_F (ModuleLibraryTest, AFileTooDeepToParseLeavesOnlyItsModuleOut)
{
    // Opens the given number of elements and closes none. The text is thus also malformed, yet the
    // expected message speaks of depth: the limit has to be noticed before the missing end tags
    // are.
    const auto deep = [] (const juce::String& tag, int levels) {
        juce::String s;
        // A level takes 11 characters besides the tag, so 12 leaves one to spare. For "module"
        // that reserves 35000 * 18 = 630,000 bytes at once instead of growing the string step by
        // step.
        s.preallocateBytes ((size_t) levels * (size_t) (tag.length() + 12));
        for (int i = 0; i < levels; ++i)
            s << "<" << tag << " name=\"x\">";
        return s;
    };
    add ("drive.sa", moduleFiles ("UUID=\"AA11\" name=\"Drive\""));
    // The text starts with '<', so add stores it as the whole meta.xml.
    add ("deepmeta.sa", moduleFiles (deep ("module", 35000)));
    add ("deepnet.sa", moduleFiles ("UUID=\"bb22\" name=\"DeepNet\"", "<circuitnetwork>" + deep ("circuit", 35000)));
    tmp.writeText ("modules/mine/Folder/meta.xml", deep ("module", 35000));
    tmp.writeText ("modules/mine/Folder/circuitnetwork.xml", oneGain);

    qv::ModuleLibrary lib (lookup());
    lib.scan (tmp.file ("modules"));
    EXPECT_EQ (names (lib), juce::StringArray ({ "Drive" }));
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_EQ (alerts.texts()[0], "These modules were left out:\n"
                                  "deepmeta.sa: meta.xml: its elements nest deeper than 256 levels\n"
                                  "deepnet.sa: circuitnetwork.xml: its elements nest deeper than 256 levels\n"
                                  "Folder: meta.xml: its elements nest deeper than 256 levels");
}

// What a stranger's module may bring is refused before a byte of it is read,
// and named with its module: a meta.xml whose record states 2,000,000,000
// bytes (it took every start 9.8 s and 5.9 GB), links to /dev/zero and
// /dev/urandom, FIFOs in the place of a meta.xml and of a packed module
// (each hung the start for good), a sparse 4 GB meta.xml, a link to /usr
// (walked through on every start) and a zero byte inside name= (the module
// was left out unnamed). The modules beside them are listed.
TEST_F (ModuleLibraryTest, WhatAStrangersModuleBringsIsNamedAndTheRestIsListed)
{
    add ("drive.sa", moduleFiles ("UUID=\"AA11\" name=\"Drive\""));
    qvtest::writePlainModuleFolder (tmp.file ("modules/mine/Clipper"), "kk11", "Clipper");

    qv::ModuleLibrary lib (lookup());
    // Declared before fifos because locals are destroyed in reverse order. The destructor of a
    // future from std::async waits for its task, so after a failed wait the FIFOs must be released
    // first or the test itself would hang.
    std::future<void> scanned;
    qvtest::FifoRelease fifos;   // goes first, so a scan that waits on a FIFO ends
    const auto refusals = qvtest::writeHostileModules (tmp.file ("modules"), fifos);
    // Runs on another thread so that a scan that blocks becomes a failure after 30 seconds and
    // does not stop the whole test program.
    scanned = std::async (std::launch::async, [&] { lib.scan (tmp.file ("modules")); });
    ASSERT_EQ (scanned.wait_for (std::chrono::seconds (30)), std::future_status::ready) << "the scan hangs";

    EXPECT_EQ (names (lib), juce::StringArray ({ "Clipper", "Drive" }));
    EXPECT_EQ (alerts.texts(), std::vector<juce::String> ({ "These modules were left out:\n" + refusals.joinIntoString ("\n") }));
}

// A player's data folder shows the installation's modules through links,
// which lead out of its modules folder: into the installation they are
// followed, anywhere else not.
TEST_F (ModuleLibraryTest, LinksIntoTheInstallationBehindThePlayersFolderAreFollowed)
{
    add ("packed.sa", moduleFiles ("UUID=\"pp11\" name=\"Packed\""), "installed/modules/");
    qvtest::writePlainModuleFolder (tmp.file ("installed/modules/Folder"), "ff11", "Folder");
    add ("stray.sa", moduleFiles ("UUID=\"ss11\" name=\"Stray\""), "elsewhere/");
    const auto user = tmp.file ("user");
    ASSERT_TRUE (qvtest::link (tmp.file ("installed/modules/packed.sa").getFullPathName(), user.getChildFile ("modules/packed.sa")));
    // Here the module folder itself is a real one in the player's folder and its two entries are
    // the links, while packed.sa is a link to a whole archive.
    for (const char* name : { "meta.xml", "circuitnetwork.xml" })
        ASSERT_TRUE (qvtest::link (tmp.file ("installed/modules/Folder").getChildFile (name).getFullPathName(),
                                   user.getChildFile ("modules/Folder").getChildFile (name)));
    ASSERT_TRUE (qvtest::link (tmp.file ("elsewhere/stray.sa").getFullPathName(), user.getChildFile ("modules/stray.sa")));

    // Both paths are global, so they are saved here and put back before the checks. The module is
    // opened and read while they are still set, which covers following the links on reading as
    // well as on scanning.
    const auto savedShared = sharedFolderPath, savedInstalled = installedFolderPath;
    sharedFolderPath = user.getFullPathName();
    installedFolderPath = tmp.file ("installed").getFullPathName();
    qv::ModuleLibrary lib (lookup());
    lib.scan (user.getChildFile ("modules"));
    const auto folder = lib.openModuleArchive ("ff11", nullptr);
    // A null archive gives an empty string, so a failed open is reported by the last check and the
    // paths are still restored.
    const auto network = folder != nullptr ? folder->readEntryAsString ("circuitnetwork.xml") : juce::String();
    sharedFolderPath = savedShared;
    installedFolderPath = savedInstalled;

    EXPECT_EQ (names (lib), juce::StringArray ({ "Folder", "Packed" }));
    EXPECT_EQ (alerts.texts(),
               std::vector<juce::String> ({ "These modules were left out:\nstray.sa: it is a link that leads out of the modules folder" }));
    EXPECT_TRUE (network.contains ("gain_circuit"));
}

// A type dated after the program would leave every module that uses it out
// of the library: none of the program's own is.
TEST (ModuleLibraryDates, NoRegisteredCircuitIsDatedAfterTheProgram)
{
    // Has to come first: with an empty registry the loop would pass without checking a single
    // type.
    fillCircuitRegistry();
    for (int i = 0; i < circuitRegistry::size(); ++i)
    {
        const juce::String type = circuitRegistry::get (i).typeName;
        // False for equal dates too, so a circuit may carry the program's own date.
        EXPECT_FALSE (qv::buildDateSortsBefore (qv::programBuildDate, getCircuitDate (type))) << type;
    }
}

// Gives seven modules different bdr.txt contents and checks which are accepted by the program's
// date.
TEST_F (ModuleLibraryTest, MinimumBuildDates)
{
    // Dots and surrounding white space do not count: " 24.12.11 " reads as 241211 and is accepted,
    // while 24.12.12 is a day too late. The empty string makes add leave bdr.txt out, so that
    // module states no minimum. 991231 is refused as a later date, with no wrap to the last
    // century, and so is the seven-digit 2412111.
    const std::vector<std::pair<juce::String, bool>> cases {
        { "24.12.12", false }, { "241211", true }, { " 24.12.11 ", true }, { "240101\r\n", true },
        { "", true }, { "991231", false }, { "2412111", false },
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        // The case's index goes into UUID, name and file name, so the modules cannot collide and
        // the loop below can find each result again.
        auto m = moduleFiles ("UUID=\"u" + juce::String ((int) i) + "\" name=\"m" + juce::String ((int) i) + "\"");
        m.bdr = cases[i].first;
        add ("m" + juce::String ((int) i) + ".sa", m);
    }
    qv::ModuleLibrary lib (lookup());
    lib.scan (tmp.file ("modules"));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ (lib.isModuleInstalled ("u" + juce::String ((int) i)), cases[i].second) << cases[i].first;

    // The comparison is strict: 241211 is before 241212, but not before itself in another
    // spelling.
    EXPECT_TRUE (qv::buildDateSortsBefore ("241211", "24.12.12"));
    EXPECT_FALSE (qv::buildDateSortsBefore ("241211", " 241211 "));
}

// Checks how lookups treat case, empty and unknown ids, and an id that is both a UUID and a
// family.
TEST_F (ModuleLibraryTest, LookupsByIdFamilyAndName)
{
    // One module's family equals another's UUID.
    add ("a.sa", moduleFiles ("UUID=\"SHARED\" name=\"Zed\""));
    // Its family is the UUID of a.sa in lower case, which makes "shared" ambiguous for the lookups
    // below.
    add ("b.sa", moduleFiles ("UUID=\"B-UUID\" PresetFamilyUUID=\"shared\" name=\"Alpha\" categories=\"Amps|Drive\""));
    add ("c.sa", moduleFiles ("UUID=\"C-UUID\" name=\"Mid\" bAllowUserCustomizationOfGUI=\"true\""));
    qv::ModuleLibrary lib (lookup());
    lib.scan (tmp.file ("modules"));
    ASSERT_EQ (names (lib), juce::StringArray ({ "Alpha", "Mid", "Zed" }));

    // findModule goes by UUID alone and gives Zed. resolveModuleUUID also accepts a family, so
    // both Zed and Alpha match and Alpha comes first by name. An id that matches nothing is
    // returned unchanged.
    EXPECT_EQ (lib.findModule ("shared")->name, "Zed");
    EXPECT_EQ (lib.getModuleName ("Shared"), "Zed");
    EXPECT_EQ (lib.resolveModuleUUID ("shared"), "B-UUID");   // first in name order
    EXPECT_EQ (lib.resolveModuleUUID ("c-uuid"), "C-UUID");
    EXPECT_EQ (lib.resolveModuleUUID ("gone"), "gone");
    EXPECT_EQ (lib.resolveModuleUUID (""), "");
    EXPECT_EQ (lib.findModule (""), nullptr);
    EXPECT_EQ (lib.getModuleName ("gone"), "");

    EXPECT_EQ (lib.getPresetFamilyUUID ("b-uuid"), "shared");
    // A module without a family of its own answers with its UUID, and an id that is not installed
    // comes back as it is.
    EXPECT_EQ (lib.getPresetFamilyUUID ("C-UUID"), "C-UUID");
    EXPECT_EQ (lib.getPresetFamilyUUID ("not-installed"), "not-installed");
    EXPECT_EQ (lib.getPresetFamilyUUID (""), "");

    EXPECT_TRUE (lib.isModuleInstalled ("C-UUID"));
    // isModuleInstalled compares case exactly, unlike findModule on the next line, so the two
    // cannot be swapped for one another.
    EXPECT_FALSE (lib.isModuleInstalled ("c-uuid"));
    EXPECT_NE (lib.findModule ("c-uuid"), nullptr);

    EXPECT_EQ (lib.findModuleByName ("mid")->uuid, "C-UUID");
    EXPECT_EQ (lib.getModuleUUID ("ALPHA"), "B-UUID");
    EXPECT_EQ (lib.getModuleUUID ("nobody"), "");
    // Three modules occupy indices 0 to 2, so -1 and 3 are the nearest values outside the range;
    // both give null.
    EXPECT_EQ (lib.getModuleAt (-1), nullptr);
    EXPECT_EQ (lib.getModuleAt (3), nullptr);

    EXPECT_TRUE (lib.moduleHasCategory ("B-UUID", "amps"));
    EXPECT_FALSE (lib.moduleHasCategory ("B-UUID", "Delay"));
    EXPECT_FALSE (lib.moduleHasCategory ("gone", "Amps"));
    EXPECT_TRUE (lib.allowsGUICustomization ("c-uuid"));
    EXPECT_FALSE (lib.allowsGUICustomization ("B-UUID"));
    EXPECT_FALSE (lib.allowsGUICustomization ("gone"));

    // Declared before archive, so it is still there when the archive that points to it as its
    // fallback is destroyed.
    jSimpleArchive parent;
    auto archive = lib.openModuleArchive ("b-uuid", &parent);
    ASSERT_NE (archive, nullptr);
    EXPECT_TRUE (archive->exists ("meta.xml"));
    EXPECT_EQ (archive->getFallback(), &parent);
    EXPECT_EQ (lib.openModuleArchive ("gone", &parent), nullptr);
}

// Of two modules with one UUID only the first could ever be found: the
// other is left out and both are named, each name on its one line however
// the module spells it.
TEST_F (ModuleLibraryTest, AModuleWhoseUuidIsTakenIsLeftOutAndBothAreNamed)
{
    add ("first.sa", moduleFiles ("UUID=\"SAME\" name=\"Alpha\""));
    // &#10; is a line feed once the XML is parsed. Printed as it is, it would start a line of its
    // own in the alert, so the message must show it as \x0a. The UUID differs from the first just
    // in case and still counts as taken.
    add ("second.sa", moduleFiles ("UUID=\"same\" name=\"Beta&#10;OK to continue\""));
    add ("other.sa", moduleFiles ("UUID=\"OTHER\" name=\"Gamma\""));
    qv::ModuleLibrary lib (lookup());
    lib.scan (tmp.file ("modules"));
    EXPECT_EQ (names (lib), juce::StringArray ({ "Alpha", "Gamma" }));
    EXPECT_EQ (alerts.texts(), std::vector<juce::String> ({ "These modules were left out:\nsecond.sa (Beta\\x0aOK to "
                                                           "continue): its UUID same is already that of first.sa (Alpha)" }));
}

// Two threads scan one library together; both must find it complete, with the archives read a
// single time.
TEST_F (ModuleLibraryTest, ScanRunsOnceEvenFromTwoThreadsAtOnce)
{
    for (int i = 0; i < 40; ++i)
        add ("m" + juce::String (i) + ".sa", moduleFiles ("UUID=\"id" + juce::String (i) + "\" name=\"M" + juce::String (i) + "\""));

    // Every module has one circuit, so the number of lookups equals the number of archives read:
    // 40 for one scan, 80 if both threads scanned. It is atomic because either thread may run the
    // scan.
    std::atomic<int> lookups { 0 };
    qv::ModuleLibrary lib ([&lookups] (const juce::String&) { ++lookups; return juce::String ("240101"); });
    // Holds both threads back until they exist, so that their scans overlap as far as possible.
    std::atomic<bool> go { false };
    // Each thread writes its own element and the test reads them after both joins, so no lock is
    // needed.
    int seen[2] = { -1, -1 };
    // Counts as soon as scan returns. A second caller that was let through while the first was
    // still scanning would see fewer than 40 modules.
    auto instance = [&] (int k)
    {
        while (! go)
            std::this_thread::yield();
        lib.scan (tmp.file ("modules"));
        int n = 0;
        while (lib.getModuleAt (n) != nullptr)
            ++n;
        seen[k] = n;
    };
    std::thread a (instance, 0), b (instance, 1);
    go = true;
    a.join();
    b.join();
    EXPECT_EQ (seen[0], 40);
    EXPECT_EQ (seen[1], 40);
    EXPECT_EQ (lookups.load(), 40);   // each archive read once

    // Later scans change nothing, whatever is installed meanwhile.
    tmp.file ("modules/m0.sa").deleteFile();
    // One module is removed and one added before the repeated scan: id0 must still be listed and
    // late must not be.
    add ("late.sa", moduleFiles ("UUID=\"late\" name=\"Late\""));
    lib.scan (tmp.file ("modules"));
    EXPECT_TRUE (lib.isModuleInstalled ("id0"));
    EXPECT_FALSE (lib.isModuleInstalled ("late"));
}

// Goes through the static jKnownPluginList calls, which take no folder: the scan has to find the
// modules folder below sharedFolderPath.
TEST_F (ModuleLibraryTest, ProcessLibraryUsesTheSharedFolder)
{
    add ("p.sa", moduleFiles ("UUID=\"proc\" name=\"Proc\""));
    const auto saved = sharedFolderPath;
    sharedFolderPath = tmp.folder().getFullPathName();
    // Must precede the scan, since without a date lookup gain_circuit counts as unknown and the
    // module would be left out.
    jKnownPluginList::setCircuitDateLookup (lookup());
    jKnownPluginList::scanModuleLibrary();
    sharedFolderPath = saved;

    EXPECT_TRUE (jKnownPluginList::isModuleInstalled ("proc"));
    EXPECT_EQ (jKnownPluginList::getModuleName ("PROC"), "Proc");
    EXPECT_EQ (jKnownPluginList::getModuleAt (0)->uuid, "proc");
}

// A library built without a lookup still lists a module whose network is empty, because there is
// no circuit to ask about; even gain_circuit is refused.
TEST_F (ModuleLibraryTest, WithoutDateLookupEveryCircuitIsUnknown)
{
    add ("a.sa", moduleFiles ("UUID=\"a\" name=\"A\""));
    add ("b.sa", moduleFiles ("UUID=\"b\" name=\"B\"", "<circuitnetwork/>"));
    qv::ModuleLibrary lib;
    lib.scan (tmp.file ("modules"));
    EXPECT_FALSE (lib.isModuleInstalled ("a"));
    EXPECT_TRUE (lib.isModuleInstalled ("b"));
}
} // namespace
} // namespace modulelibrary_tests
