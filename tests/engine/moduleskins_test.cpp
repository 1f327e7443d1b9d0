/*
 * Drives a module through text messages and checks what loading skins and importing impulse files
 * leave behind. The fixture points the shared data folder at a temporary one, so a test writes
 * skin files or archives there, sends a message with say, and reads the outcome from the module's
 * state tree. The import tests put a chooser, and in one case a free-space query, in place of the
 * real ones, then compare the copied files and the engine's notifications. The shared path and
 * both replacements outlive a single test, so they are put back after each one. The line parser
 * for skin files is also tested directly.
 */
#include "tests/engine/modulefixture.h"

namespace moduleskins_tests
{
namespace
{

using namespace moduletest;

namespace
{
// Module tests with a shared data folder of their own, and the file chooser
// and free-space query of the import replaced.
class ModuleSkinTest : public ModuleTest
{
protected:
    // The path in force after the base set-up is kept before it is overwritten, so that TearDown
    // can restore exactly that value.
    void SetUp() override
    {
        ModuleTest::SetUp();
        previousShared = sharedFolderPath;
        sharedFolderPath = shared.folder().getFullPathName();
    }

    // Empty functions take the replacements out. The lambdas the tests install mostly capture
    // locals by reference, so they must not stay installed once the test body has returned.
    void TearDown() override
    {
        qv::setUserIrChooserForTests ({});
        qv::setFreeSpaceQueryForTests ({});
        sharedFolderPath = previousShared;
        ModuleTest::TearDown();
    }

    // A module whose archive holds the pedal description and its view 2
    // variant, so that the customisation keys follow the view.
    madeModule skinnable (const juce::String& network = lineNetwork ({}))
    {
        // With view 0 the module's description is gui_pedal.xml and with view 2 it is
        // gui_pedal_S2.xml. Customisation keys end in that name, so the tests can tell for which
        // view a key was written.
        return make (archive (network, {}, {},
                              { { "gui_pedal.xml", bytesOf ("<p/>") }, { "gui_pedal_S2.xml", bytesOf ("<p/>") } }));
    }

    // An absent property comes back as a void var, which converts to 0 or to an empty string.
    // Where absence itself matters the tests ask hasProperty or skinPropertyNames instead.
    juce::var state (jcModule& module, const char* name) { return module.getStateTree().getProperty (name); }

    // Prefixes match in any case, so a leftover such as CK_Stale would show up. Sorting makes the
    // result independent of the order in which properties were set. The view, the shifts and the
    // ring scale are not collected and need their own checks.
    juce::StringArray skinPropertyNames (jcModule& module)
    {
        juce::StringArray names;
        auto tree = module.getStateTree();
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto n = tree.getPropertyName (i).toString();
            if (n.startsWithIgnoreCase ("cb_") || n.startsWithIgnoreCase ("ck_") || n == "text_and_vector_colour")
                names.add (n);
        }
        names.sort (true);
        return names;
    }

    // Where the import puts its copies. This only names the path; the folder exists only once a
    // test or an import has made it.
    juce::File userImpulses() const { return shared.file ("impulses/User Impulses"); }

    // Stands in for the shared data folder. The folder named outside holds what lies elsewhere on
    // the disk: the files offered to the import and the archives given by full path.
    qvtest::TempFolder shared;
    qvtest::TempFolder outside;
    juce::String previousShared;
};

// The same size and seed give the same bytes again, so a test can rebuild the expected content
// instead of keeping a copy. Different seeds keep the files distinguishable.
juce::MemoryBlock noise (int size, int seed)
{
    juce::Random random (seed);
    juce::MemoryBlock bytes (static_cast<size_t> (size));
    for (int i = 0; i < size; ++i)
        static_cast<uint8_t*> (bytes.getData())[i] = static_cast<uint8_t> (random.nextInt (256));
    return bytes;
}

// A file that cannot be read gives an empty block. A missing copy therefore differs from a source
// with content, but not from an empty one, which is why the empty file is checked by existence and
// size.
juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
} // namespace

TEST (ParseKeyValueLines, TrimsSplitsAtTheFirstEqualsAndKeepsTheFirstOfAKey)
{
    // The second view line must lose to the first, and "title = a = b" must keep "a = b" as its
    // value. Spaces inside a key survive; only the ends are trimmed.
    const auto m = parseKeyValueLines ({ "  view =  2  ", "view = 1", "colour=#ff00ff", "title = a = b", "lonely",
                                         "  spaced key  =  spaced value ", "", "empty =" });
    // A line without an equals sign becomes a key with an empty value, and the blank line becomes
    // an empty key.
    const std::map<juce::String, juce::String> expected = {
        { "view", "2" },       { "colour", "#ff00ff" }, { "title", "a = b" }, { "lonely", "" },
        { "spaced key", "spaced value" }, { "", "" },          { "empty", "" },
    };
    EXPECT_EQ (m, expected);
}

TEST_F (ModuleSkinTest, SkinFromTheCustomisationsFolderSetsTheViewAndItsKeys)
{
    // The view is given twice, so a result of 2 shows that the first one wins in a real skin file
    // too.
    shared.writeText ("presets/customizations/blue.txt",
                      "  view =  2  \nview = 1\ncolour = ff2040c0\nfrom_knob = knob.png\nto_knob = blue_knob.png\n"
                      "knob_ring = ring.png\nshift_x = 1.5\nshift_y = -3\nscale_ring_percent = 80\n");
    auto module = skinnable();
    // Leftovers of an earlier skin: a key for the view 0 description, one with an upper-case
    // prefix, and a shift in lower case. Property names are case sensitive, so fshiftx would live
    // on beside fShiftX if it were not removed.
    module->setStateProperty ("cb_gui_pedal.xml", "old");
    module->setStateProperty ("CK_Stale", "old");
    module->setStateProperty ("fshiftx", "7");

    EXPECT_TRUE (module->say ("Load Skin", "blue", false));

    EXPECT_EQ (state (*module, "MODULE_SPECIALIZED_VIEW"), juce::var (2));
    // Comparison of vars converts between types, so a string holding 2 would pass the check above.
    // This one pins the stored type.
    EXPECT_TRUE (state (*module, "MODULE_SPECIALIZED_VIEW").isInt());
    EXPECT_EQ (module->getGuiDescriptionName(), "gui_pedal_S2.xml");
    EXPECT_DOUBLE_EQ (static_cast<double> (state (*module, "fShiftX")), 1.5);
    EXPECT_DOUBLE_EQ (static_cast<double> (state (*module, "fShiftY")), -3.0);
    EXPECT_EQ (static_cast<int> (state (*module, "scale_ring_percent")), 80);
    EXPECT_EQ (state (*module, "text_and_vector_colour").toString(), "ff2040c0");
    EXPECT_EQ (state (*module, "ck_from").toString(), "knob.png");
    // The key ends in the description of the view this skin chose, not of the view shown before
    // the load. A key built before the view was set would end in gui_pedal.xml.
    EXPECT_EQ (state (*module, "ck_gui_pedal_S2.xml").toString(), "blue_knob.png");
    EXPECT_EQ (state (*module, "ck_back").toString(), "ring.png");
    EXPECT_EQ (state (*module, "cb_gui_pedal_S2.xml").toString(), "blue");
    // The old customisation went, whatever the case of its name.
    EXPECT_EQ (skinPropertyNames (*module),
               juce::StringArray ({ "cb_gui_pedal_S2.xml", "ck_back", "ck_from", "ck_gui_pedal_S2.xml",
                                    "text_and_vector_colour" }));
    EXPECT_FALSE (module->getStateTree().hasProperty ("fshiftx"));
    juce::StringArray images;
    // The list holds the skin's own name, not the knob and ring images it refers to.
    module->getCustomizationImages (images);
    EXPECT_EQ (images, juce::StringArray ({ "blue" }));
    release (module);
}

TEST_F (ModuleSkinTest, RelativeSkinsComeFromTheArchiveAtTheSkinLocation)
{
    // Both places hold a skin called blue, with different colours, so the colour tells which one
    // was read: green from the folder, red from the archive.
    shared.writeText ("presets/customizations/blue.txt", "colour = green\n");
    // The carriage return must not end up in the value, and the last line has no line end at all.
    const auto skins = packArchive (outside.file ("skins.sa"),
                                    { { "blue.txt", bytesOf ("colour = red\r\nview = 2") } });
    auto module = skinnable();
    module->say ("load skin location", skins.getFullPathName(), false);
    EXPECT_EQ (module->getSkinLocation(), skins.getFullPathName());

    module->say ("load skin", "%REL%blue", false);
    EXPECT_EQ (state (*module, "text_and_vector_colour").toString(), "red");
    EXPECT_EQ (state (*module, "MODULE_SPECIALIZED_VIEW"), juce::var (2));
    // The mark is kept in the stored name, which tells this blue from the one in the folder.
    EXPECT_EQ (state (*module, "cb_gui_pedal_S2.xml").toString(), "%REL%blue");

    module->say ("load skin", "blue", false);
    EXPECT_EQ (state (*module, "text_and_vector_colour").toString(), "green");
    // The folder's blue has no view line, so the view goes back to 0 instead of keeping the 2 of
    // the skin before it. The skin location is still set here, but a name without the mark ignores
    // it.
    EXPECT_EQ (state (*module, "MODULE_SPECIALIZED_VIEW"), juce::var (0));

    // The mark is found whatever its case; without a skin location a
    // relative skin reads nothing.
    module->say ("load skin", "%rel%blue", false);
    EXPECT_EQ (state (*module, "text_and_vector_colour").toString(), "red");
    module->say ("load skin location", "", false);
    module->say ("load skin", "%REL%blue", false);
    EXPECT_FALSE (module->getStateTree().hasProperty ("text_and_vector_colour"));

    // A location without a root lies in the shared data folder (what a
    // preset keeps names no folder of the machine it was saved on); one that
    // would leave it reads nothing.
    packArchive (shared.file ("clones/pack.sa"), { { "blue.txt", bytesOf ("colour = teal") } });
    module->say ("load skin location", "clones/pack.sa", false);
    module->say ("load skin", "%REL%blue", false);
    EXPECT_EQ (state (*module, "text_and_vector_colour").toString(), "teal");
    module->say ("load skin location", "../clones/pack.sa", false);
    module->say ("load skin", "%REL%blue", false);
    EXPECT_FALSE (module->getStateTree().hasProperty ("text_and_vector_colour"));
    release (module);
}

// A skin that cannot be read, or whose name would leave its folder, puts
// every skin property back to its default; only a name inside the folder is
// kept as the customisation's name.
TEST_F (ModuleSkinTest, MissingOrHostileSkinsFallBackToTheDefaults)
{
    // Sets every property a skin can set in these tests to something other than its default, so a
    // value left over from it cannot pass for a default.
    const juce::String full = "view = 2\ncolour = red\nfrom_knob = a\nto_knob = b\nknob_ring = r\nshift_x = 4\n"
                              "shift_y = 5\nscale_ring_percent = 90\n";
    shared.writeText ("presets/customizations/full.txt", full);
    // What the hostile names would reach if they were followed.
    shared.writeText ("presets/evil.txt", full);
    // This one lies inside the folder and may be loaded as sub/evil. It is also what "sub//evil"
    // would reach if the doubled slash were collapsed.
    shared.writeText ("presets/customizations/sub/evil.txt", full);
    // The archive has an entry literally named ../evil.txt, so a relative name that climbs out
    // would find content if it were looked up as it stands.
    const auto skins = packArchive (outside.file ("skins.sa"), { { "../evil.txt", bytesOf (full) },
                                                                 { "sub/evil.txt", bytesOf (full) } });

    // Loads the full skin first every time, so each name has to undo real values. The last
    // argument lists the skin properties that may remain afterwards. A failed ASSERT leaves only
    // this lambda, and the test goes on with the next name.
    auto expectDefaults = [this] (jcModule& module, const juce::String& skin, const juce::StringArray& kept) {
        SCOPED_TRACE (skin);
        module.say ("load skin", "full", false);
        ASSERT_EQ (state (module, "MODULE_SPECIALIZED_VIEW"), juce::var (2));
        module.say ("load skin", skin, false);
        EXPECT_EQ (state (module, "MODULE_SPECIALIZED_VIEW"), juce::var (0));
        EXPECT_DOUBLE_EQ (static_cast<double> (state (module, "fShiftX")), 0.0);
        EXPECT_DOUBLE_EQ (static_cast<double> (state (module, "fShiftY")), 0.0);
        EXPECT_EQ (static_cast<int> (state (module, "scale_ring_percent")), 0);
        EXPECT_EQ (skinPropertyNames (module), kept);
    };

    auto module = skinnable();
    module->say ("load skin location", skins.getFullPathName(), false);
    // The name is acceptable although no such file exists, so it is kept. Its key has no _S2
    // because the view has already gone back to 0.
    expectDefaults (*module, "nosuch", { "cb_gui_pedal.xml" });
    EXPECT_EQ (state (*module, "cb_gui_pedal.xml").toString(), "nosuch");
    expectDefaults (*module, "%REL%nosuch", { "cb_gui_pedal.xml" });
    // For example, "sub/../../evil" taken from presets/customizations goes into sub, up twice, and
    // arrives at presets/evil.txt. The empty list expects that not even the skin's name is kept.
    for (const char* hostile : { "../evil", "%REL%../evil", "sub/../../evil", "/abs/evil", "sub//evil", "..\\evil", "..",
                                 "%REL%.." })
        expectDefaults (*module, hostile, {});
    // A skin in a folder of its kind stays inside: it is read, and kept.
    for (const char* below : { "sub/evil", "%REL%sub/evil" })
    {
        SCOPED_TRACE (below);
        module->say ("load skin", below, false);
        EXPECT_EQ (state (*module, "MODULE_SPECIALIZED_VIEW"), juce::var (2));
        EXPECT_EQ (state (*module, "cb_gui_pedal_S2.xml").toString(), below);
    }
    release (module);
}

// Import ----------------------------------------------------------------------------------

TEST_F (ModuleSkinTest, ImportCopiesTheChosenFilesWholeAndListsTheFailures)
{
    // Sizes of 70000, 3 and 0 bytes, compared byte for byte below, show that a copy is neither cut
    // short nor padded.
    const auto a = outside.write ("in/a.wav", noise (70000, 1));
    const auto b = outside.write ("in/b.opus", noise (3, 2));
    const auto empty = outside.file ("in/empty.ogg");
    ASSERT_TRUE (empty.create().wasOk());
    const auto gone = outside.file ("in/gone.wav");
    // Exists under a plausible name but is a directory, so a test for existence alone would let it
    // through.
    const auto folder = outside.file ("in/folder.wav");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // A file of the user's own that shares no name with the chosen ones, and
    // one an earlier import left that is replaced.
    shared.write ("impulses/User Impulses/mine.wav", noise (10, 3));
    // Shorter than the new a.wav, 5 bytes against 70000, and made from another seed, so the old
    // content cannot be mistaken for the new.
    shared.write ("impulses/User Impulses/a.wav", noise (5, 4));

    int asked = 0;
    qv::setUserIrChooserForTests ([&] {
        ++asked;
        // The two that fail stand between ones that work, so a failure must not stop the files
        // after it. The notification names them in this order.
        return std::optional<juce::Array<juce::File>> ({ a, gone, b, folder, empty });
    });
    auto module = make (archive (lineNetwork ({})));
    // The message counts as handled even though two of the files could not be copied.
    EXPECT_TRUE (module->say ("IMPORT_USER_IRS", 1, false));

    EXPECT_EQ (asked, 1);
    EXPECT_EQ (contentsOf (userImpulses().getChildFile ("a.wav")), contentsOf (a));
    EXPECT_EQ (contentsOf (userImpulses().getChildFile ("b.opus")), contentsOf (b));
    EXPECT_TRUE (userImpulses().getChildFile ("empty.ogg").existsAsFile());
    EXPECT_EQ (userImpulses().getChildFile ("empty.ogg").getSize(), 0);
    EXPECT_EQ (contentsOf (userImpulses().getChildFile ("mine.wav")), noise (10, 3));
    // Nothing else is left behind: no partial or temporary files.
    juce::StringArray names;
    const int visible = juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles;
    for (const auto& f : userImpulses().findChildFiles (visible, false))
        names.add (f.getFileName());
    names.sort (true);
    EXPECT_EQ (names, juce::StringArray ({ "a.wav", "b.opus", "empty.ogg", "mine.wav" }));
    // This count includes hidden entries, which the list above leaves out, so a hidden leftover
    // would make it 5.
    EXPECT_EQ (userImpulses().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 4);

    // One notification covers both failures. The empty file is not among them, since copying zero
    // bytes is a success.
    EXPECT_EQ (engine.getNotifications(),
               juce::StringArray ({ "Some files failed import\nThe following files failed to import:\n"
                                    "- gone.wav\n- folder.wav\n" }));
    release (module);
}

TEST_F (ModuleSkinTest, ImportMakesTheFolderOrAbortsWhenItCannot)
{
    const auto a = outside.write ("a.wav", noise (100, 5));
    qv::setUserIrChooserForTests ([&] { return std::optional<juce::Array<juce::File>> ({ a }); });
    auto module = make (archive (lineNetwork ({})));

    // Neither impulses nor User Impulses exists yet, so the import has to make both levels.
    ASSERT_FALSE (shared.file ("impulses").exists());
    EXPECT_TRUE (module->say ("import_user_irs", 0, false));
    EXPECT_EQ (contentsOf (userImpulses().getChildFile ("a.wav")), contentsOf (a));
    EXPECT_TRUE (engine.getNotifications().isEmpty());

    // A file where the folder should be.
    ASSERT_TRUE (shared.file ("impulses").deleteRecursively());
    // With a plain file called impulses in the way, User Impulses cannot be created below it. The
    // message then returns false and nothing is copied.
    shared.writeText ("impulses", "not a folder");
    EXPECT_FALSE (module->say ("import_user_irs", 0, false));
    EXPECT_EQ (engine.getNotifications(),
               juce::StringArray ({ "Unable to create directory\n"
                                    "Unable to create User Impulses directory, import has been aborted" }));
    release (module);
}

TEST_F (ModuleSkinTest, ImportNeedsRoomForAllTheFilesBeforeCopyingAny)
{
    const auto a = outside.write ("a.wav", noise (3000, 6));
    const auto b = outside.write ("b.wav", noise (2000, 7));
    qv::setUserIrChooserForTests ([&] { return std::optional<juce::Array<juce::File>> ({ a, b }); });
    // The files take 3000 + 2000 = 5000 bytes, so this is one byte short. Each would fit alone, so
    // only a check of the sum refuses them before the first copy.
    juce::int64 room = 4999;
    juce::File asked;
    // Reads room by reference, so the later change to 5000 takes effect without installing the
    // query again.
    qv::setFreeSpaceQueryForTests ([&] (const juce::File& f) {
        asked = f;
        return room;
    });
    auto module = make (archive (lineNetwork ({})));

    EXPECT_FALSE (module->say ("import_user_irs", 0, false));
    // The space is asked for at the destination, not at the folder the files come from.
    EXPECT_EQ (asked, userImpulses());
    EXPECT_EQ (userImpulses().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (engine.getNotifications(),
               juce::StringArray ({ "Not enough free space\n"
                                    "You do not have enough space on this drive, import has been aborted" }));

    room = 5000; // exactly enough
    EXPECT_TRUE (module->say ("import_user_irs", 0, false));
    EXPECT_EQ (userImpulses().getNumberOfChildFiles (juce::File::findFiles), 2);
    // Still the one message from the refused attempt; the successful import adds none.
    EXPECT_EQ (engine.getNotifications().size(), 1);
    release (module);
}

// A cancelled chooser leaves the message to the circuits; an import that
// ran does not pass it on.
TEST_F (ModuleSkinTest, CancelledImportGoesOnToTheCircuits)
{
    // The source's offset listens to the same name as the import message, so its value shows
    // whether the message got past the import.
    const auto network = lineNetwork ({ "qvtest source" }, "<parametermap fOffset=\"import_user_irs\"/>");
    auto module = make (archive (network));
    auto* offsetCircuit = dynamic_cast<source<float>*> (module->findCircuit (2));
    ASSERT_NE (offsetCircuit, nullptr);

    // No value at all means the chooser was cancelled, which differs from an empty list of files,
    // tried below.
    qv::setUserIrChooserForTests ([] { return std::optional<juce::Array<juce::File>>(); });
    EXPECT_TRUE (module->say ("import_user_irs", 0.75, false));
    EXPECT_FLOAT_EQ (offsetCircuit->offsetNow(), 0.75f);
    // A cancelled import leaves the disk alone: the folder is not made before the choice is known.
    EXPECT_FALSE (userImpulses().exists());

    // An empty list counts as an import that ran with nothing to copy. The folder is made and the
    // message stops there, so the offset stays at 0.75 instead of taking 0.25.
    qv::setUserIrChooserForTests ([] { return std::optional<juce::Array<juce::File>> (juce::Array<juce::File>()); });
    EXPECT_TRUE (module->say ("import_user_irs", 0.25, false));
    EXPECT_FLOAT_EQ (offsetCircuit->offsetNow(), 0.75f);
    EXPECT_TRUE (userImpulses().isDirectory());
    release (module);
}
} // namespace
} // namespace moduleskins_tests
