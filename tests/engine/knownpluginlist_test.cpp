/*
 * Tests the shared plug-in list from its XML files to a playable instance. Each test writes files
 * into the fixture's shared folder, and jKnownPluginList, whose state is static, takes them up on
 * reload(); the read functions go to the files directly, so the two can differ until then.
 * Identifiers taken from the loaded list then lead to menu choices and to createPluginInstance,
 * whose failures arrive as recorded alerts. The last two tests load a real VST3 bundle, on the
 * message thread and from a worker.
 */
#include "engine/modulelibrary.h"
#include "tests/support/buildpaths.h"
#include "tests/support/pluginlistfixture.h"
#include "tests/support/guitest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>

namespace knownpluginlist_tests
{
namespace
{

namespace
{
using qvtest::PluginEntry;

struct KnownPluginListTest : qvtest::PluginListFixture
{
};

// Gives one "TAG:label" string per child in document order, so a single comparison covers which
// entries were kept and their sequence. Blacklisted entries carry their path in id and have no
// name, hence the choice of attribute.
juce::StringArray tagsOf (const juce::XmlElement& e)
{
    juce::StringArray tags;
    for (auto* c : e.getChildIterator())
        tags.add (c->getTagName() + ":" + c->getStringAttribute (c->hasTagName ("BLACKLISTED") ? "id" : "name"));
    return tags;
}

// Sorted, so the comparisons do not depend on the order in which the list holds its plug-ins.
juce::StringArray namesOf (const juce::Array<juce::PluginDescription>& types)
{
    juce::StringArray names;
    for (const auto& t : types)
        names.add (t.name);
    names.sort (false);
    return names;
}

const juce::File testGainBundle (qvtest::binaryPath() + "/testplugins/QVTestGain.vst3");
} // namespace

TEST_F (KnownPluginListTest, FilesAreNamedInTheSharedFolder)
{
    EXPECT_EQ (jKnownPluginList::getKnownPluginsFile(), shared.file ("VST_plugins_64bit.xml"));
    EXPECT_EQ (jKnownPluginList::getKnownPluginsFile (true), shared.file ("AU_plugins_64bit.xml"));
    EXPECT_EQ (jKnownPluginList::getDoNotUseFile(), shared.file ("ignore_plugins_64bit.xml"));

    // Without a shared folder there are no files, rather than files at the root.
    sharedFolderPath = {};
    // An empty path must give the empty File, and reading must still return an element, only
    // without children, so callers need no null check here.
    EXPECT_EQ (jKnownPluginList::getDoNotUseFile(), juce::File());
    EXPECT_EQ (jKnownPluginList::readKnownPluginsXml (true)->getNumChildElements(), 0);
    sharedFolderPath = shared.folder().getFullPathName();
}

TEST_F (KnownPluginListTest, ReadsPluginsOfBothFilesAndLeavesBlacklistedEntriesOut)
{
    writeKnown (qvtest::pluginXml ({ "Delay", "Acme", "/usr/lib/vst3/Delay.vst3" })
                + "<OTHER name=\"x\"/>" + qvtest::blacklistedXml ("/usr/lib/vst/crash.so")
                + qvtest::pluginXml ({ "Comp", "Bravo", "/usr/lib/vst/comp.so", "VST", "00000042" }));
    writeKnown (qvtest::pluginXml ({ "Filter", "Cesium", "AudioUnit:Effects/aufx,filt,Cesm", "AudioUnit" }),
                "AU_plugins_64bit.xml");

    // The children of both files end up under one root, the VST file's first. The argument true
    // keeps BLACKLISTED entries, while OTHER is dropped either way.
    const auto all = jKnownPluginList::readKnownPluginsXml (true);
    EXPECT_TRUE (all->hasTagName ("KNOWNPLUGINS"));
    EXPECT_EQ (tagsOf (*all), juce::StringArray ({ "PLUGIN:Delay", "BLACKLISTED:/usr/lib/vst/crash.so",
                                                   "PLUGIN:Comp", "PLUGIN:Filter" }));
    EXPECT_EQ (tagsOf (*jKnownPluginList::readKnownPluginsXml (false)),
               juce::StringArray ({ "PLUGIN:Delay", "PLUGIN:Comp", "PLUGIN:Filter" }));

    // The list only changes on reload.
    EXPECT_EQ (types().size(), 0);
    jKnownPluginList::reload();
    EXPECT_EQ (namesOf (types()), juce::StringArray ({ "Comp", "Delay", "Filter" }));
    {
        // The list is shared between threads, so it is read directly only while listLock is held.
        const juce::ScopedLock sl (jKnownPluginList::listLock);
        EXPECT_TRUE (jKnownPluginList::getInstance().getBlacklistedFiles().isEmpty());
    }
    const auto comp = types()[positionOf ("Comp")];
    EXPECT_EQ (comp.manufacturerName, "Bravo");
    EXPECT_EQ (comp.pluginFormatName, "VST");
    EXPECT_EQ (comp.fileOrIdentifier, "/usr/lib/vst/comp.so");
    // The uid attribute is hexadecimal text: "00000042" becomes 0x42, which is 66.
    EXPECT_EQ (comp.uniqueId, 0x42);
}

TEST_F (KnownPluginListTest, UnusableFilesGiveAnEmptyList)
{
    // Three ways to be unusable: no content, XML cut off inside an attribute, and well-formed XML
    // under another root, whose PLUGIN child must not be picked up.
    for (const auto* content : { "", "<KNOWNPLUGINS><PLUGIN name=\"Cut", "<PLUGINS><PLUGIN name=\"A\" file=\"/a\"/></PLUGINS>" })
    {
        shared.writeText ("VST_plugins_64bit.xml", content);
        jKnownPluginList::reload();
        EXPECT_EQ (types().size(), 0) << content;
        EXPECT_EQ (jKnownPluginList::readKnownPluginsXml (true)->getNumChildElements(), 0) << content;
    }
}

TEST_F (KnownPluginListTest, ReadsTheDoNotUseFilesOnReload)
{
    // With no file there is a null result, unlike readKnownPluginsXml, which returns an empty
    // element.
    EXPECT_EQ (jKnownPluginList::readDoNotUseList(), nullptr);
    shared.writeText ("ignore_plugins_64bit.xml",
                      "<IGNOREPLUGINS><PLUGIN file=\"/a.vst3\"/><OTHER file=\"/b\"/><PLUGIN name=\"no file\"/>"
                      "<PLUGIN file=\"/c.so\"/></IGNOREPLUGINS>");
    EXPECT_TRUE (ignoredFiles().isEmpty());
    jKnownPluginList::reload();
    // OTHER is skipped, but a PLUGIN without a file attribute still counts and adds an empty
    // string, so three entries remain.
    EXPECT_EQ (ignoredFiles(), juce::StringArray ({ "/a.vst3", "", "/c.so" }));

    // Another root, or a file that does not parse, empties the list again.
    shared.writeText ("ignore_plugins_64bit.xml", "<KNOWNPLUGINS><PLUGIN file=\"/a.vst3\"/></KNOWNPLUGINS>");
    jKnownPluginList::reload();
    EXPECT_TRUE (ignoredFiles().isEmpty());
    shared.writeText ("ignore_plugins_64bit.xml", "<IGNOREPLUGINS><PLUGIN");
    // This reads the file itself, so no reload is needed to see the parse failure.
    EXPECT_EQ (jKnownPluginList::readDoNotUseList(), nullptr);
}

TEST_F (KnownPluginListTest, MenuResultsGiveTheIdentifierOfThatPosition)
{
    writeKnown ({ { "Delay", "Acme", "/usr/lib/vst3/Delay.vst3", "VST3", "0000abcd" },
                  { "Comp", "Bravo", "/usr/lib/vst/comp.so", "VST", "00000042" } });
    jKnownPluginList::reload();
    const auto all = types();
    ASSERT_EQ (all.size(), 2);

    // Menu results start at 0x324503F4, and the offset from there is the position in the list.
    // With two plug-ins only offsets 0 and 1 are valid.
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ (jKnownPluginList::getIdentifierChosenByMenu (0x324503F4 + i), all[i].createIdentifierString());
    // Format, name, the file's hash and the unique id, joined by "-".
    const auto delay = all[positionOf ("Delay")];
    // The unique id is written in hexadecimal without leading zeros, so "0000abcd" in the file
    // ends the identifier as "-abcd".
    EXPECT_EQ (delay.createIdentifierString(),
               "VST3-Delay-" + juce::String::toHexString (juce::String ("/usr/lib/vst3/Delay.vst3").hashCode()) + "-abcd");

    // Offsets -1 and 2 are the nearest misses on each side. INT_MIN minus the base does not fit an
    // int, so a lookup that subtracted before checking the range would overflow on it.
    for (const int other : { 1, 0, 0x324503F4 - 1, 0x324503F4 + 2, INT_MIN, INT_MAX })
        EXPECT_EQ (jKnownPluginList::getIdentifierChosenByMenu (other), juce::String()) << other;
}

TEST_F (KnownPluginListTest, MissingPluginsAreReportedAndGiveNoInstance)
{
    writeKnown ({ { "Gone", "Acme", "/nowhere/Gone.vst3" }, { "Odd", "Acme", "/nowhere/odd.xyz", "Bogus" } });
    jKnownPluginList::reload();
    const auto gone = types()[positionOf ("Gone")].createIdentifierString();
    const auto odd = types()[positionOf ("Odd")].createIdentifierString();

    // Three different failures, each adding one alert in call order: an identifier not in the
    // list, a listed plug-in whose format "Bogus" nobody handles, and a known format whose file
    // does not exist.
    EXPECT_EQ (jKnownPluginList::createPluginInstance ("VST3-Nothing-1-2", 48000.0), nullptr);
    EXPECT_EQ (jKnownPluginList::createPluginInstance (odd, 48000.0), nullptr);
    EXPECT_EQ (jKnownPluginList::createPluginInstance (gone, 44100.0, 256), nullptr);

    const auto texts = alerts.texts();
    ASSERT_EQ (texts.size(), 3u);
    EXPECT_EQ (texts[0], "The 3rd party plug-in with the identifier \"VST3-Nothing-1-2\" was not found. Was it uninstalled?");
    EXPECT_EQ (texts[1], "The 3rd party plug-in \"Odd\" could not be loaded. "
                         "No compatible plug-in format exists for this plug-in");
    // Only the beginning is compared, since the reason that follows comes from the attempt to load
    // the file.
    EXPECT_TRUE (texts[2].startsWith ("The 3rd party plug-in \"Gone\" could not be loaded. ")) << texts[2];
    EXPECT_EQ (alerts.titles()[0], "Quorvane");

    // A list rescanned without the plug-in no longer knows its identifier,
    // but only once it has been reloaded.
    writeKnown (std::vector<PluginEntry>());
    alerts.clear();
    // The file is now empty but the loaded list still holds the plug-in, so the lookup succeeds
    // and it is the loading that fails. After the reload below the same call fails at the lookup,
    // with the other message.
    EXPECT_EQ (jKnownPluginList::createPluginInstance (gone, 48000.0), nullptr);
    EXPECT_TRUE (alerts.texts()[0].contains ("could not be loaded"));
    EXPECT_EQ (jKnownPluginList::getIdentifierChosenByMenu (0x324503F4), types()[0].createIdentifierString());
    jKnownPluginList::reload();
    alerts.clear();
    EXPECT_EQ (jKnownPluginList::createPluginInstance (gone, 48000.0), nullptr);
    EXPECT_EQ (alerts.texts()[0], "The 3rd party plug-in with the identifier \"" + gone
                                      + "\" was not found. Was it uninstalled?");
}

// The in-tree gain plug-in, described as the scanner describes it.
struct KnownPluginListRealPluginTest : KnownPluginListTest
{
    // Set at the end of SetUp, once the list holds the plug-in; the tests pass it to
    // createPluginInstance.
    juce::String identifier;

    // Scans the bundle, writes its description as the known-plugins file and reloads. The base
    // class goes first because it provides the shared folder. A skip or a failed assertion here
    // keeps the test body from running.
    void SetUp() override
    {
        KnownPluginListTest::SetUp();
        if (! testGainBundle.isDirectory())
            GTEST_SKIP() << "no test plug-in at " << testGainBundle.getFullPathName();

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, testGainBundle.getFullPathName());
        ASSERT_EQ (found.size(), 1);
        // The header is left out because this element goes inside another document, where an XML
        // declaration is not allowed.
        writeKnown (found[0]->createXml()->toString (juce::XmlElement::TextFormat().withoutHeader()));
        jKnownPluginList::reload();
        identifier = found[0]->createIdentifierString();
    }

    // Plays one block of constant 0.8 and divides the last right-hand sample by 0.8, so an output
    // of 0.4 means a gain of 0.5. The layout and rate are set before prepareToPlay, and the
    // plug-in is released again afterwards.
    static float gainOf (juce::AudioPluginInstance& plugin)
    {
        plugin.setPlayConfigDetails (2, 2, 48000.0, 64);
        plugin.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.8f, 64);
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
        plugin.releaseResources();
        return buffer.getSample (1, 63) / 0.8f;
    }
};

TEST_F (KnownPluginListRealPluginTest, CreatesTheInstanceOfAnIdentifier)
{
    auto plugin = jKnownPluginList::createPluginInstance (identifier, 48000.0);
    ASSERT_NE (plugin, nullptr) << (alerts.texts().empty() ? juce::String() : alerts.texts()[0]);
    EXPECT_EQ (plugin->getName(), "QV Test Gain");
    // The plug-in's default gain is -6.0206 dB.
    EXPECT_NEAR (gainOf (*plugin), 0.5f, 1e-4f);
    EXPECT_TRUE (alerts.texts().empty());
}

TEST_F (KnownPluginListRealPluginTest, CreatesInstancesOffTheMessageThread)
{
    // The module creates its plug-in on a worker; JUCE's formats then build
    // it on the message thread while the worker waits, so that thread must
    // keep running meanwhile.
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    // Written after plugin, so seeing true means the creation has returned. plugin itself is read
    // only after the join.
    std::atomic<bool> done { false };
    std::thread worker ([&] {
        plugin = jKnownPluginList::createPluginInstance (identifier, 44100.0, 512);
        done = true;
    });
    // While the worker waits for this thread, the list stays free for it (a
    // menu opened meanwhile must not wait for the worker that waits for it).
    juce::Thread::sleep (200);
    // Sleeping dispatches no messages, so the worker must still be waiting for this thread at this
    // point.
    EXPECT_FALSE (done.load());
    // The lock is re-entrant, but this thread does not hold it yet, so success shows that the
    // worker is not holding it while it waits.
    EXPECT_TRUE (jKnownPluginList::listLock.tryEnter());
    jKnownPluginList::listLock.exit();
    const bool finished = qvtest::pumpUntil ([&] { return done.load(); }, 20000);
    // Even after the timeout the messages must keep running: a join without them would block for
    // good, as the worker waits for this thread.
    while (! done)
        qvtest::pump (10);
    // The join comes before the assertions because a fatal one returns at once, and destroying a
    // thread that is still joinable ends the program.
    worker.join();
    EXPECT_TRUE (finished);
    ASSERT_NE (plugin, nullptr);
    EXPECT_NEAR (gainOf (*plugin), 0.5f, 1e-4f);
}
} // namespace
} // namespace knownpluginlist_tests
