/*
 * Exercises the reading, rewriting and applying of the XML options file in the shared data folder.
 * Before each test the fixture points the global folder path and product prefix at a temporary
 * folder; afterwards it puts them and the six flags back. In between, a test writes XML there,
 * calls the qv functions on it and looks at the flag getters, the returned scale or the file
 * itself. Flags, path and prefix are process-wide state, so tests in one process must not overlap.
 */
#include "gui/editor/options.h"

#include "presets/sharedfolder.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace options_tests
{
namespace
{

namespace
{
// The six flags, saved and put back so that no test leaks its choices.
struct SavedFlags
{
    // The initialisers call the getters when the struct is built. googletest builds a new fixture
    // object for each test, so the flags member holds the values from before SetUp and the test
    // body.
    bool combo = getVexilComboDemo(), ir = getIRNormalization(), old = getIgnoreOldVexilProfiles(),
         onTop = getAlwaysOnTopPlugins(), quality = getQualityModeIgnoreSR(), focus = getRetainTextEditorFocus();

    void restore() const
    {
        setVexilComboDemo (combo);
        setIRNormalization (ir);
        setIgnoreOldVexilProfiles (old);
        setAlwaysOnTopPlugins (onTop);
        setQualityModeIgnoreSR (quality);
        setRetainTextEditorFocus (focus);
    }
};

void setAllFlags (bool on)
{
    setVexilComboDemo (on);
    setIRNormalization (on);
    setIgnoreOldVexilProfiles (on);
    setAlwaysOnTopPlugins (on);
    setQualityModeIgnoreSR (on);
    setRetainTextEditorFocus (on);
}

class OptionsFileTest : public ::testing::Test
{
protected:
    // Saves both globals before overwriting them. The prefix has to be Q5 because file() and
    // writeOptions() spell out Q5_options.xml, the name qv::optionsFile() is expected to build.
    void SetUp() override
    {
        savedShared = sharedFolderPath;
        savedPrefix = productPrefix;
        sharedFolderPath = shared.folder().getFullPathName();
        productPrefix = "Q5";
    }
    void TearDown() override
    {
        flags.restore();
        sharedFolderPath = savedShared;
        productPrefix = savedPrefix;
    }

    juce::File file() const { return shared.file ("Q5_options.xml"); }
    void writeOptions (const juce::String& xml) const { shared.writeText ("Q5_options.xml", xml); }
    // Parses the file afresh at each call. The result is null for a missing or malformed file, but
    // any root tag is accepted, so tests check the tag themselves.
    std::unique_ptr<juce::XmlElement> parsed() const { return juce::parseXML (file()); }

    qvtest::TempFolder shared;
    juce::String savedShared, savedPrefix;
    SavedFlags flags;
};
} // namespace

TEST_F (OptionsFileTest, FlagsBeforeAnyFileOnlyNormaliseImpulseResponses)
{
    // Values of a process that has read no options file (the fixture puts
    // back whatever other tests chose, so these are the start values).
    EXPECT_FALSE (getVexilComboDemo());
    EXPECT_TRUE (getIRNormalization());
    EXPECT_FALSE (getIgnoreOldVexilProfiles());
    EXPECT_FALSE (getAlwaysOnTopPlugins());
    EXPECT_FALSE (getQualityModeIgnoreSR());
    EXPECT_FALSE (getRetainTextEditorFocus());
}

TEST_F (OptionsFileTest, FileNamesFollowTheSharedFolderAndPrefix)
{
    EXPECT_EQ (qv::optionsFile(), file());
    EXPECT_EQ (qv::keepGuiSettingsFile(), shared.file ("keepguisettings"));
    productPrefix = "TG";
    EXPECT_EQ (qv::optionsFile(), shared.file ("TG_options.xml"));
    // With no shared folder the result is an empty juce::File, not a path relative to the working
    // directory, and updateOptions turns such a target down with false.
    sharedFolderPath = {};
    EXPECT_EQ (qv::optionsFile(), juce::File());
    EXPECT_EQ (qv::keepGuiSettingsFile(), juce::File());
    EXPECT_FALSE (qv::updateOptions (qv::optionsFile(), {}));
}

// An unusable file differs from a usable one that lacks attributes: here no flag may change, while
// a missing attribute sets its flag to the default.
TEST_F (OptionsFileTest, UnusableFilesLeaveFlagsAndGiveNormalScale)
{
    // JUCE's parser forgives a root that is never closed, but not tags that
    // do not match.
    const char* const unusable[] = { nullptr, "", "<options bIRnormalization=\"0\"><x></options>",
                                     "<settings bIRnormalization=\"0\"/>", "not xml at all" };
    for (const char* content : unusable)
    {
        SCOPED_TRACE (content == nullptr ? "missing" : content);
        file().deleteFile();
        if (content != nullptr)
            writeOptions (content);
        // The settings row is well-formed XML, so it can only be turned down for its root tag,
        // which must be options.
        EXPECT_EQ (qv::readOptions (file()), nullptr);

        // Every flag the opposite of its default: none may move.
        setVexilComboDemo (true);
        setIRNormalization (false);
        setIgnoreOldVexilProfiles (true);
        setQualityModeIgnoreSR (true);
        setAlwaysOnTopPlugins (true);
        setRetainTextEditorFocus (true);
        qv::applyEngineOptions (file());
        EXPECT_DOUBLE_EQ (qv::applyEditorOptions (file(), 0), 1.5);
        EXPECT_DOUBLE_EQ (qv::splashGuiScaling (file()), 1.5);
        EXPECT_TRUE (getVexilComboDemo());
        EXPECT_FALSE (getIRNormalization());
        EXPECT_TRUE (getIgnoreOldVexilProfiles());
        EXPECT_TRUE (getQualityModeIgnoreSR());
        EXPECT_TRUE (getAlwaysOnTopPlugins());
        EXPECT_TRUE (getRetainTextEditorFocus());
    }
}

TEST_F (OptionsFileTest, BooleanTextsAndMissingAttributes)
{
    struct Case
    {
        const char* text;   // nullptr: attribute missing
        bool expected;      // for an attribute whose default is on
        bool expectedOff;   // for an attribute whose default is off
    };
    // The rows fit JUCE's boolean attribute rule: the first character after leading white space
    // decides, and 1, t, T, y and Y mean true. So "2" is false, and an empty text is false even
    // for the flag whose default is on.
    const Case cases[] = { { "1", true, true },       { "true", true, true },   { "yes", true, true },
                           { "  Y", true, true },     { "T", true, true },      { "0", false, false },
                           { "false", false, false }, { "no", false, false },   { "", false, false },
                           { "2", false, false },     { nullptr, true, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text == nullptr ? "missing" : c.text);
        juce::XmlElement options ("options");
        if (c.text != nullptr)
            for (auto* name : { "bIRnormalization", "bQualityModeIgnoreSR", "bIgnoreOldVexilProfiles",
                                "bVexilcomboDemo", "bRetainTextEditorFocus", "bAlwaysOnTopPlugins" })
                options.setAttribute (name, c.text);
        writeOptions (options.toString());

        // Each flag starts as the opposite of what is expected, so a flag that is never written
        // fails the test. This also shows that a missing attribute writes the default instead of
        // leaving the flag alone.
        setAllFlags (! c.expectedOff);
        // Has to follow setAllFlags, which sets this flag too. In the missing row that call leaves
        // it on, already the expected value, and the check would prove nothing.
        setIRNormalization (! c.expected);
        qv::applyEngineOptions (file());
        qv::applyEditorOptions (file(), 0);
        EXPECT_EQ (getIRNormalization(), c.expected);
        EXPECT_EQ (getQualityModeIgnoreSR(), c.expectedOff);
        EXPECT_EQ (getIgnoreOldVexilProfiles(), c.expectedOff);
        EXPECT_EQ (getVexilComboDemo(), c.expectedOff);
        EXPECT_EQ (getRetainTextEditorFocus(), c.expectedOff);
        EXPECT_EQ (getAlwaysOnTopPlugins(), c.expectedOff);
    }
}

TEST_F (OptionsFileTest, ScaleIsClampedForEditorAndSplashOnly)
{
    struct Case
    {
        const char* stored;   // nullptr: attribute missing
        double asStored, clamped;
    };
    // "nan" gives 1.5 already in the asStored column, so it is replaced while reading, before the
    // limits of 0.5 and 2.0 apply. A negative number is still a number: -1 is handed out as -1.0
    // and then raised to 0.5.
    const Case cases[] = { { "3", 3.0, 2.0 },     { "0.25", 0.25, 0.5 }, { "1.0", 1.0, 1.0 },
                           { "1.75", 1.75, 1.75 }, { "2", 2.0, 2.0 },     { nullptr, 1.5, 1.5 },
                           { "nan", 1.5, 1.5 },   { "-1", -1.0, 0.5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored == nullptr ? "missing" : c.stored);
        writeOptions (c.stored == nullptr ? juce::String ("<options/>")
                                          : "<options gui_scaling=\"" + juce::String (c.stored) + "\"/>");
        const auto options = qv::readOptions (file());
        ASSERT_NE (options, nullptr);
        EXPECT_DOUBLE_EQ (qv::storedGuiScaling (options.get()), c.asStored);
        EXPECT_DOUBLE_EQ (qv::applyEditorOptions (file(), 0), c.clamped);
        EXPECT_DOUBLE_EQ (qv::splashGuiScaling (file()), c.clamped);
    }
}

TEST_F (OptionsFileTest, TabletAndCompactEditorsReadNothing)
{
    writeOptions ("<options gui_scaling=\"2\" bRetainTextEditorFocus=\"1\" bAlwaysOnTopPlugins=\"1\"/>");
    for (int platform : { 1, 2 })
    {
        setAllFlags (false);
        EXPECT_DOUBLE_EQ (qv::applyEditorOptions (file(), platform), 1.5);
        EXPECT_FALSE (getRetainTextEditorFocus());
        EXPECT_FALSE (getAlwaysOnTopPlugins());
    }
    // The same file gives its values with platform 0, which proves that the platform, not the
    // file, silenced the rounds above.
    EXPECT_DOUBLE_EQ (qv::applyEditorOptions (file(), 0), 2.0);
    EXPECT_TRUE (getRetainTextEditorFocus());
    EXPECT_TRUE (getAlwaysOnTopPlugins());
}

TEST_F (OptionsFileTest, WriterKeepsAttributesItDoesNotOwn)
{
    // The entity in futureOption must be decoded once and encoded once on the way through, and
    // gui_scaling must stay the text "1.0" instead of being turned into a number and printed
    // again.
    writeOptions ("<?xml version=\"1.0\"?>\n<options bIRnormalization=\"0\" futureOption=\"x &amp; y\" "
                  "gui_scaling=\"1.0\"><kept/></options>");
    ASSERT_TRUE (qv::updateOptions (file(), [] (juce::XmlElement& o) { o.setAttribute ("bQualityModeIgnoreSR", "1"); }));

    const auto text = file().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_FALSE (text.contains ("<!DOCTYPE"));
    const auto xml = parsed();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "options");
    EXPECT_EQ (xml->getStringAttribute ("bIRnormalization"), "0");
    EXPECT_EQ (xml->getStringAttribute ("futureOption"), "x & y");
    EXPECT_EQ (xml->getStringAttribute ("gui_scaling"), "1.0");
    EXPECT_EQ (xml->getStringAttribute ("bQualityModeIgnoreSR"), "1");
    EXPECT_NE (xml->getChildByName ("kept"), nullptr);
    EXPECT_FALSE (shared.file ("Q5_options.xml.bak").exists());

    // The engine takes the hand-set attribute the writer kept.
    setIRNormalization (true);
    qv::applyEngineOptions (file());
    EXPECT_FALSE (getIRNormalization());
    EXPECT_TRUE (getQualityModeIgnoreSR());
}

TEST_F (OptionsFileTest, UnusableFileIsReplacedButItsContentKept)
{
    const juce::String damaged[] = { "<options gui_scaling=\"2\"><x></options>", "<config gui_scaling=\"2\"/>" };
    for (const auto& content : damaged)
    {
        SCOPED_TRACE (content);
        writeOptions (content);
        ASSERT_TRUE (qv::updateOptions (file(), [] (juce::XmlElement& o) { o.setAttribute ("bIRnormalization", "1"); }));
        const auto xml = parsed();
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "options");
        // The new file starts from an empty options element: gui_scaling="2" is not carried over,
        // even from the well-formed config file.
        EXPECT_EQ (xml->getNumAttributes(), 1);
        EXPECT_EQ (xml->getStringAttribute ("bIRnormalization"), "1");
    }
    // Both earlier contents survive beside the file, the first not
    // overwritten by the second.
    EXPECT_EQ (shared.file ("Q5_options.xml.bak").loadFileAsString(), damaged[0]);
    // In the second round Q5_options.xml.bak is already taken by the first content, so the backup
    // name gets a number before its extension.
    EXPECT_EQ (shared.file ("Q5_options.xml (2).bak").loadFileAsString(), damaged[1]);

    // A missing file is simply created.
    file().deleteFile();
    ASSERT_TRUE (qv::updateOptions (file(), [] (juce::XmlElement& o) { o.setAttribute ("gui_scaling", 1.0); }));
    ASSERT_NE (parsed(), nullptr);
    EXPECT_DOUBLE_EQ (parsed()->getDoubleAttribute ("gui_scaling"), 1.0);
}

TEST_F (OptionsFileTest, FolderInTheWayIsAnErrorNotACrash)
{
    // The folder sits at the options file's own path. The update has to report this through its
    // false result and the optional message, and a read falls back to the normal scale.
    ASSERT_TRUE (file().createDirectory());
    juce::String problem;
    EXPECT_FALSE (qv::updateOptions (file(), [] (juce::XmlElement& o) { o.setAttribute ("gui_scaling", 1.0); }, &problem));
    EXPECT_TRUE (problem.contains ("folder")) << problem;
    EXPECT_DOUBLE_EQ (qv::applyEditorOptions (file(), 0), 1.5);
}

TEST_F (OptionsFileTest, ResetWritesOnlyIntoAUsableFile)
{
    // Unlike updateOptions, the reset neither creates a missing file nor replaces an unusable one;
    // both already give the normal scale when read.
    EXPECT_FALSE (qv::resetGuiScalingToNormal (file()));
    EXPECT_FALSE (file().exists());

    writeOptions ("<preferences gui_scaling=\"2\"/>");
    EXPECT_FALSE (qv::resetGuiScalingToNormal (file()));
    EXPECT_EQ (file().loadFileAsString(), "<preferences gui_scaling=\"2\"/>");

    writeOptions ("<options gui_scaling=\"2\" bAlwaysOnTopPlugins=\"1\"/>");
    EXPECT_TRUE (qv::resetGuiScalingToNormal (file()));
    const auto xml = parsed();
    ASSERT_NE (xml, nullptr);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("gui_scaling"), 1.5);
    EXPECT_EQ (xml->getStringAttribute ("bAlwaysOnTopPlugins"), "1");
}

TEST_F (OptionsFileTest, KeepGuiSettingsFlagFile)
{
    const auto flag = qv::keepGuiSettingsFile();
    EXPECT_FALSE (qv::takeKeepGuiSettingsFlag (flag));

    // The steps share one flag file, so their order matters. The second 2.0 checks that an
    // existing flag survives another request, 1.51 deletes it, and 1.0 makes it anew because
    // smaller sizes count as well. The margin around 1.5 thus lies between 0.01 and 0.03. The last
    // step leaves the file in place for the checks after the loop.
    struct Step
    {
        double chosen;
        bool exists;
    };
    // 1.51 is still the normal scale; 1.53 is not.
    for (auto step : { Step { 2.0, true }, Step { 2.0, true }, Step { 1.51, false }, Step { 1.0, true },
                       Step { 1.5, false }, Step { 1.53, true } })
    {
        qv::updateKeepGuiSettingsFlag (flag, step.chosen);
        EXPECT_EQ (flag.existsAsFile(), step.exists) << step.chosen;
    }
    EXPECT_EQ (flag.getSize(), 0);
    EXPECT_TRUE (qv::takeKeepGuiSettingsFlag (flag));
    EXPECT_FALSE (flag.exists());
    EXPECT_FALSE (qv::takeKeepGuiSettingsFlag (flag));

    // A folder of that name is not the flag and stays.
    ASSERT_TRUE (flag.createDirectory());
    EXPECT_FALSE (qv::takeKeepGuiSettingsFlag (flag));
    EXPECT_TRUE (flag.isDirectory());
}

TEST_F (OptionsFileTest, ConcurrentWritersKeepEachOthersAttributes)
{
    writeOptions ("<options handSet=\"kept\"/>");
    constexpr int rounds = 150;
    std::atomic<bool> running { true };
    std::atomic<int> unusableReads { 0 };

    // A reader in parallel must never meet a half-written file.
    std::thread reader ([&]
                        {
                            while (running)
                                if (qv::readOptions (file()) == nullptr)
                                    ++unusableReads;
                        });
    auto writer = [&] (const char* name)
    {
        // Each update reads the file, sets one attribute and writes everything back. If another
        // writer could get in between, a copy read before writerB's round 150 might be written
        // after it and leave writerB at 149.
        for (int i = 1; i <= rounds; ++i)
            qv::updateOptions (file(), [&] (juce::XmlElement& o) { o.setAttribute (name, i); });
    };
    std::thread a (writer, "writerA");
    std::thread b (writer, "writerB");
    a.join();
    b.join();
    // Cleared only after both writers have ended, so the reader covers their whole run. The
    // threads are joined before the first ASSERT, because leaving the function with a joinable
    // std::thread would terminate the process.
    running = false;
    reader.join();

    const auto xml = parsed();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("writerA"), rounds);
    EXPECT_EQ (xml->getIntAttribute ("writerB"), rounds);
    EXPECT_EQ (xml->getStringAttribute ("handSet"), "kept");
    EXPECT_EQ (unusableReads.load(), 0);
    // A backup here would mean that a writer had once found the file unusable and started over
    // from an empty element.
    EXPECT_FALSE (shared.file ("Q5_options.xml.bak").exists());
}
} // namespace
} // namespace options_tests
