/*
 * Checks the factory bank at each stage of its way to the player. The generator runs on the
 * committed description and its output is compared with the committed files, whose layout is then
 * checked by itself; broken descriptions must leave nothing behind. The last two tests start from
 * the packed archive instead, which packedPresets() reads in the order of Q5_sort.txt: one plays
 * each preset through the renderer, the other compares the archive with what the preset store
 * lists. The generator and renderer run as child processes, so those tests judge exit codes,
 * printed text and the files written. The tests share constant paths and no results, so they can
 * run in any order.
 */
#include "presets/simplearchive.h"
#include "tests/support/buildpaths.h"
#include "presets/store/presetmanager.h"
#include "presets/store/storefiles.h"
#include "tests/support/audiotest.h"
#include "tests/support/qvtestfiles.h"
#include "tools/common/toolaudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace factorybank_tests
{
namespace
{

// The factory bank is made by qv-factorybank from its description, packed by
// the build into shared/presets_packed/factory.sa, and played by qv-render:
// each runs in its own process, as the bank's makers and players do.
namespace
{
// These paths are built from one another while the program starts, and constants of one source
// file are initialised from top to bottom: sourceDir and binaryDir have to stay above the paths
// made from them.
const juce::File sourceDir (qvtest::sourcePath());
const juce::File binaryDir (qvtest::binaryPath());
const juce::File generator = binaryDir.getChildFile ("tools/qv-factorybank/qv-factorybank");
const juce::File renderer = binaryDir.getChildFile ("tools/qv-render/qv-render");
const juce::File shared = binaryDir.getChildFile ("shared");
// Lies in the build tree, while committed below lies in the source tree. A change to the committed
// files reaches the tests of the packed bank only once the build has packed it again.
const juce::File packedBank = shared.getChildFile ("presets_packed/factory.sa");
const juce::File committed = sourceDir.getChildFile ("data/presets_packed/factory");
// Sits inside the committed folder itself, which is why filesBelow() has to leave it out: the
// generator's output is compared with the rest of that folder.
const juce::File description = committed.getChildFile ("[nopack]factory.xml");
const juce::File guitarDi = sourceDir.getChildFile ("data/examples/guitar_di.wav");
constexpr double pi = 3.141592653589793;

// Returns the run whether it succeeded or not, since one caller expects exit code 0 and another
// expects 1 with a reason in the printed text.
qvtest::ProgramRun generate (const juce::File& bank, const juce::File& out)
{
    return qvtest::runProgram (generator, { "--shared", shared.getFullPathName(), "--bank", bank.getFullPathName(),
                                            "--out", out.getFullPathName() });
}

// Every file below the folder by its relative path, the description left
// out (the archive leaves it out too).
std::map<juce::String, juce::MemoryBlock> filesBelow (const juce::File& folder)
{
    // The map sorts by relative path, so two folders with the same files give the same list of
    // names, whatever order the file system returns them in.
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true))
    {
        // The mark is looked for in the whole relative path, so a folder with [nopack] in its name
        // would drop out with everything below it.
        const auto relative = f.getRelativePathFrom (folder);
        if (relative.contains ("[nopack]"))
            continue;
        // The subscript makes the entry before the file is read: a file that cannot be read still
        // shows up under its name, with an empty block, and does not vanish from the comparison.
        f.loadFileAsData (files[relative]);
    }
    return files;
}

// The bundled modules' UUIDs in the store's written form, from their meta.xml.
juce::StringArray bundledModules()
{
    juce::StringArray uuids;
    // Searches the subfolders too. A meta.xml that does not parse gives a null pointer and is
    // passed over, so a preset that uses its module then fails as using one that is not installed.
    for (const auto& meta : sourceDir.getChildFile ("data/modules").findChildFiles (juce::File::findFiles, true, "meta.xml"))
        if (auto xml = juce::parseXML (meta))
            uuids.add (qv::store::canonicalUuid (xml->getStringAttribute ("UUID")));
    return uuids;
}

// One preset as the archive holds it: the line of the sort file that names it, the name from its
// meta.vt, and the unparsed bytes of its preset.dat.
struct FactoryPreset
{
    juce::String uuid, name;
    juce::MemoryBlock stream;
};

// The presets of the packed bank in its sort file's order.
std::vector<FactoryPreset> packedPresets()
{
    std::vector<FactoryPreset> presets;
    // An archive that cannot be opened gives an empty list and no failure here. The playing test
    // turns that into one by asserting at least six presets.
    jSimpleArchive archive (packedBank.getFullPathName());
    if (! archive.isValid())
        return presets;
    for (const auto& line : archive.readEntryAsLines ("Q5_sort.txt"))
    {
        // A blank line, such as one left after the last line end, is not a preset.
        if (line.trim().isEmpty())
            continue;
        FactoryPreset p;
        // The line is also the preset's folder name in the archive, so white space left on it
        // would spoil both entry paths below.
        p.uuid = line.trim();
        p.name = archive.readEntryAsValueTree (p.uuid + "/meta.vt").getProperty ("name").toString();
        // The outcome of this read is not reported here; the playing test asserts that the stream
        // is not empty before it writes it out.
        archive.readEntry (p.uuid + "/preset.dat", p.stream);
        presets.push_back (std::move (p));
    }
    return presets;
}

// Power of harmonics 2 to 8 against the fundamental, in dB, over the second
// half of a steady tone (whole periods).
double harmonicsDb (const juce::AudioBuffer<float>& audio, double hz, double rate)
{
    const int half = audio.getNumSamples() / 2;
    // Cuts the half down to whole periods and turns them back into samples, so that no broken
    // period smears the fundamental into the harmonics. At 250 Hz and 48000 Hz a period is 192
    // samples: a half of 24100 samples holds 125.5 periods, of which 125 are kept, giving a count
    // of 24000.
    const int count = static_cast<int> (std::lround (std::floor (half * hz / rate) * rate / hz));
    // The window is counted back from the last sample of channel 0, which keeps the onset of the
    // tone out of the measurement.
    const float* x = audio.getReadPointer (0) + audio.getNumSamples() - count;
    double harmonics = 0.0;
    // Amplitudes are squared before they are added, because powers of different frequencies add up
    // whatever their phases. For a 250 Hz tone this covers 500 Hz to 2000 Hz.
    for (int k = 2; k <= 8; ++k)
        harmonics += std::pow (qvtest::amplitudeAt (x, count, k * hz, rate), 2.0);
    // A ratio of powers, hence the factor 10 and not 20: harmonics with a hundredth of the
    // fundamental's power give -20 dB.
    return 10.0 * std::log10 (harmonics / std::pow (qvtest::amplitudeAt (x, count, hz, rate), 2.0));
}

class FactoryBank : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp() keeps the test's body from running. It applies to every test of the
        // fixture, including the layout and store tests, which start neither program.
        if (! generator.existsAsFile() || ! renderer.existsAsFile())
            GTEST_SKIP() << "qv-factorybank or qv-render is not built";
    }

    // GoogleTest makes a new fixture object for each test, so files written by one test are not in
    // the way of the next.
    qvtest::TempFolder folder;
};

// The committed files are what the generator makes of the description with
// this build's modules: a change to a module or the engine that alters a
// preset shows here.
TEST_F (FactoryBank, TheCommittedBankIsWhatTheGeneratorMakes)
{
    const auto out = folder.file ("factory");
    const auto run = generate (description, out);
    ASSERT_EQ (run.code, 0) << run.printed;
    // Exit code 0 is not enough: a run that succeeds but prints this text fails the test as well.
    EXPECT_FALSE (run.printed.contains ("not described")) << run.printed;

    const auto made = filesBelow (out);
    const auto kept = filesBelow (committed);
    juce::StringArray madeNames, keptNames;
    for (const auto& [name, bytes] : made)
        madeNames.add (name);
    for (const auto& [name, bytes] : kept)
        keptNames.add (name);
    // Has to stop the test on a difference, because the loop below looks up each made name with
    // kept.at(), which throws when the name is missing.
    ASSERT_EQ (madeNames, keptNames);
    // Bank files, and three per preset.
    EXPECT_EQ (madeNames.size() % 3, 0);
    // Three bank files (meta.vt, Q5_sort.txt, modules.txt) and, for each of at least six presets,
    // meta.vt, modules.txt and preset.dat: 21 files or more.
    EXPECT_GE (madeNames.size(), 3 + 3 * 6);
    for (const auto& [name, bytes] : made)
        EXPECT_TRUE (bytes == kept.at (name))
            << name << " is stale: make the bank again with the command in " << description.getFullPathName();
}

// Files as the store reads them: lists with CR LF, identifiers in the
// written form, the trees of the types the store lists.
TEST_F (FactoryBank, TheFilesFollowTheBankLayout)
{
    auto readTree = [] (const juce::File& f) { return qv::store::readValueTreeFile (f); };
    const auto bankMeta = readTree (committed.getChildFile ("meta.vt"));
    EXPECT_TRUE (bankMeta.hasType ("bank"));
    EXPECT_EQ (bankMeta.getProperty ("name").toString(), "Factory");

    juce::String sortText = committed.getChildFile ("Q5_sort.txt").loadFileAsString();
    // Checked on the raw text, since splitting it into lines drops the line ends.
    EXPECT_TRUE (sortText.endsWith ("\r\n"));
    // Without trimEnd() the closing CR LF would leave an empty last entry, which the loop below
    // would take for a preset.
    const auto order = juce::StringArray::fromLines (sortText.trimEnd());
    EXPECT_GE (order.size(), 6);

    const auto installed = bundledModules();
    juce::StringArray bankModules = qv::store::readLines (committed.getChildFile ("modules.txt"));
    juce::StringArray used, names;
    for (const auto& uuid : order)
    {
        EXPECT_TRUE (qv::store::isPlainUuid (uuid) && uuid == uuid.toLowerCase()) << uuid;
        const auto presetFolder = committed.getChildFile (uuid);
        const auto meta = readTree (presetFolder.getChildFile ("meta.vt"));
        EXPECT_TRUE (meta.hasType ("preset")) << uuid;
        EXPECT_TRUE (meta.getProperty ("description").toString().isNotEmpty()) << uuid;
        names.add (meta.getProperty ("name").toString());
        const auto modules = qv::store::readLines (presetFolder.getChildFile ("modules.txt"));
        // Every amplifier is followed by a cabinet; a clone carries its own.
        if (modules.contains (qv::store::canonicalUuid ("40728c91-3bc7-4116-9af5-129ea82c44f4")))
        {
            // A preset with this module is not searched for an amplifier and cabinet, but its
            // modules must still be installed and still count towards the bank's own list.
            for (const auto& m : modules)
            {
                EXPECT_TRUE (installed.contains (m)) << uuid << " " << m;
                used.addIfNotAlreadyThere (m);
            }
            continue;
        }
        // Stays -1 until a listed amplifier is found.
        int ampAt = -1;
        // The first UUID of this list that the preset contains decides, not the first amplifier in
        // the preset's own order. canonicalUuid() brings the hyphenated text into the form the
        // lines of modules.txt have; indexOf() gives -1 for an absent one, so the search goes on.
        // An amplifier missing from this list makes its presets fail below, so a new one has to be
        // added here.
        for (const char* amp : { "d7767d4b-610b-4562-b325-9952b6757da9", "8e2de89b-f449-4aa5-afd9-f31c8d58bb76",
                                 "6548f97f-c547-49b3-afd3-ace7d968ee8e", "5267fc4f-d2ea-4ef6-a680-45e36da0ad9c",
                                 "35b7c4b2-f9de-467d-b4ee-612b9c0548e8", "176d8a70-2ff3-44f0-a82b-e70ce5395c69",
                                 "5568ddd3-7f75-43c1-871f-49609575db4f", "c64d4090-0c5c-4c4e-a6c9-b9f19a2dd691",
                                 "41644b06-d7b3-4ff0-be57-4774ad784872", "7174a059-bcb9-4570-9b49-f609e0bd3641", "668d083a-4cdd-4cb4-bbef-c684f5407bce",
                                 "a6bd1a98-fedd-4753-b547-8ef11e685349", "27319c86-13c5-4908-be4a-a30ab4ec9269", "6ab2b2e1-ddd7-4f53-b9da-a742afb1727f",
                                 "131de53a-f687-47f0-851f-725c354bd109", "1fd79cef-2cdd-4aec-805a-308cb866b881", "388bcab0-2674-456c-8978-3ce0dd47129c",
                                 "b4dbae63-6f01-467d-ba9d-0f4457ab39b1", "b6455780-f36c-4d9f-9d0d-55ee6a822099", "68536484-c504-4f94-bea4-a9440930378c",
                                 "13b44e73-41a4-4852-8404-d267cfc1ed6d", "96891117-e2f2-4197-9833-87392e3a7439", "e72f5c72-87c9-4d44-bddd-37453ecd6114",
                                 "e6d00f43-72f1-43a9-8401-dfab28a2aefc", "861eb2ed-3ff6-4048-9ef8-dce9c6580b2e", "149578e3-e47f-41b7-b2ab-c29546e0044d",
                                 "0aac3ac9-912d-44e4-9a8d-7c16a734fc54", "017c249d-67d5-4a17-b9b2-6816e5513199", "3af1133d-ae7e-469d-9e74-b4b5a7fad814",
                                 "73bd26ce-33a3-4959-b1e7-570318930aec", "368791fe-22ac-4e9d-a706-501f3363ae6d", "536a2cae-ea81-428e-b36f-5a842d5fb86c",
                                 "b3d8089a-1fc9-48fb-a914-fc60356dfed9", "a9e58f2b-1474-4914-9f96-3c8f157b0e03", "6c7c9f87-8b43-477d-b810-7c4217749b4c",
                                 "912df92b-0fad-45f4-b965-4f2339dfe466", "2f543391-4219-4075-95eb-018c9afb4290", "85e81d24-1934-4a64-9d3b-990c005895f4",
                                 "fd4f403c-ab8f-4d1e-8a78-4f01d0ef850d", "59410c1a-fb82-44c7-8e59-03d542425ddd", "e036eefa-fcd3-4974-a129-cb66a0aacaaf",
                                 "cb47c52b-d9f1-4294-8725-8c59a258e38b", "0e1b9c0b-2e52-479c-87a7-765f50628f79", "f8d0565b-affc-4f61-9b21-8fe9644b448c",
                                 "b464dbbe-74d5-40c5-9b98-8856ec8b1e8c" })
            if (ampAt < 0)
                ampAt = modules.indexOf (qv::store::canonicalUuid (amp));
        ASSERT_GE (ampAt, 0) << uuid;
        // The amplifier must not be the last module, or there would be no next entry to look at:
        // with five modules and the amplifier at index 4, 5 < 5 fails.
        ASSERT_LT (ampAt + 1, modules.size()) << uuid;
        // The very next module has to be one of these four; a cabinet further down the list does
        // not satisfy the check. They are compared as they stand, so they must be written without
        // hyphens.
        EXPECT_TRUE (juce::StringArray ({ "4d4c9cd4294a4baf977e00e20d73e094", "c8d5bd11126a4cef8aabd38693eeac72",
                                          "9ecf4a05a340c80b1d5aa3c904cfeb76", "241a1f58bd2e875fa6ae034d39e41034" })
                         .contains (modules[ampAt + 1]))
            << uuid;
        for (const auto& m : modules)
        {
            EXPECT_TRUE (installed.contains (m)) << uuid << " " << m;
            used.addIfNotAlreadyThere (m);
        }
    }
    // Compares the order as well as the content. The bank's modules.txt must list each module
    // once, in the order the presets first use them: presets with modules A, B and then B, C
    // require A, B, C.
    EXPECT_EQ (bankModules, used);
    // Names beyond these are accepted, but a preset that is dropped or renamed fails. "Clean" and
    // "Lead" are also looked up by name in the playing test.
    for (const char* wanted : { "Clean", "Crunch", "Lead", "Overdrive into Amp", "Edge of Breakup", "Rat into Clean Amp",
                                "Sher'ff Crunch", "Zenman Lead", "Om Drive", "Gated ACM Lead", "Loaded 4x12 Crunch",
                                "Tessel Room", "Raised Chords in the Tank", "Octave Bend Lead", "Tuned Down Crunch",
                                "Grinding Bass Rig", "Sustained Gilded Lead", "Stacked Amber and Skyline Crunch",
                                "Wah into Crunch", "Swirling Echo Lead", "Bent Chords in the Atrium", "Howling Octave Lead",
                                "Spinning Organ Clean", "Fuzz and Wah Lead", "Swelling Shimmer Pad", "Doubled Acoustic Strum",
                                "Backwards Ambient Lead", "Crushed Lo-Fi Riff", "Quacking Funk Rhythm",
                                "Sub Octave Riff", "Prism Chorus Clean", "Crystal Stereo Chorus", "Vibrato in the Spring",
                                "Compressed Bass DI", "Growling Pocket Bass", "Punchy Granite Bass", "Boosted Granite Bass",
                                "Crystal Chorus into Crunch", "Fixed Chorus Sparkle",
                                "Tweed Tremolo", "Chiming Class-A", "Plexi Crunch", "Modern High-Gain Lead",
                                "Blackface Reverb Clean", "Vintage Studio Bass", "Californian Lead", "Cloned Crunch",
                                "Cloned High Gain" })
        EXPECT_TRUE (names.contains (wanted)) << wanted;
}

// Each case spoils one thing in a small description and expects exit code 1, a message that names
// the trouble, and no bank files.
TEST_F (FactoryBank, ABrokenDescriptionMakesNothing)
{
    // The two placeholders are filled in by with(); the cases for the UUID and the sub-chain edit
    // the finished text afterwards.
    const juce::String good = "<bank name=\"B\"><preset uuid=\"0123456789abcdef0123456789abcdef\" name=\"P\">"
                              "<module chain=\"A\" subchain=\"amps\" id=\"%MODULE%\">%SETTINGS%</module>"
                              "</preset></bank>";
    struct Case
    {
        const char* what;
        juce::String xml;
        // A fragment of the expected message, so the wording around it may change.
        const char* said;
    };
    auto with = [&] (const juce::String& module, const juce::String& settings) {
        return good.replace ("%MODULE%", module).replace ("%SETTINGS%", settings);
    };
    // In the first case the closing quote is part of the search text, so only the end of the UUID
    // changes, to 0123456789abcdef0123456789ABCDEF; the same letters in its middle stay
    // lower-case.
    const Case cases[] = {
        { "capital letters in the uuid", with ("British Crunch Amp", "").replace ("abcdef\"", "ABCDEF\""),
          "32 lower-case hexadecimal digits" },
        { "a module the library lacks", with ("No Such Amp", ""), "holds no module No Such Amp" },
        { "a knob the module lacks", with ("British Crunch Amp", "<set name=\"fNoSuchKnob\" value=\"3\"/>"),
          "fNoSuchKnob" },
        { "a cabinet that is not installed",
          with ("Cabinet and Microphone", "<send name=\"cab_name\" value=\"No Such Cab\"/>"),
          "\"No Such Cab\" was not found" },
        { "no sub-chain", with ("British Crunch Amp", "").replace ("subchain=\"amps\"", ""),
          "subchain must be stomps, amps or effects" },
    };
    for (const auto& c : cases)
    {
        const auto bank = folder.writeText (juce::String ("bank.xml"), c.xml);
        // No case may write here, so one folder name serves them all.
        const auto out = folder.file ("out");
        const auto run = generate (bank, out);
        EXPECT_EQ (run.code, 1) << c.what << "\n" << run.printed;
        EXPECT_TRUE (run.printed.contains (c.said)) << c.what << "\n" << run.printed;
        // Looks for the bank's own file and, below, for the preset's folder, so output that was
        // only begun is caught too.
        EXPECT_FALSE (out.getChildFile ("meta.vt").exists()) << c.what;
        EXPECT_FALSE (out.getChildFile ("0123456789abcdef0123456789abcdef").exists()) << c.what;
    }
}

// Every preset as the player gets it (from the packed bank) plays the guitar
// without a word from the engine, at a sane level; the lead distorts far
// more than the clean.
TEST_F (FactoryBank, EveryPackedPresetPlaysThroughQvRender)
{
    const auto presets = packedPresets();
    ASSERT_GE (presets.size(), 6u) << packedBank.getFullPathName();

    // A steady 250 Hz tone at a guitar's level, one second.
    juce::AudioBuffer<float> sine (1, 48000);
    // An amplitude of 0.1 is a peak of -20 dBFS. One period is exactly 192 samples, so
    // harmonicsDb() can cut its window at whole periods without rounding.
    for (int i = 0; i < sine.getNumSamples(); ++i)
        sine.setSample (0, i, static_cast<float> (0.1 * std::sin (2.0 * pi * 250.0 * i / 48000.0)));
    const auto sineFile = folder.file ("sine.wav");
    juce::String problem;
    ASSERT_TRUE (qv::writeWav (sineFile, sine, 48000.0, 32, problem)) << problem;

    // Filled by the tone runs alone and keyed by the preset's name, so the names have to differ
    // for each to keep its own figure.
    std::map<juce::String, double> harmonics;
    for (const auto& p : presets)
    {
        ASSERT_GT (p.stream.getSize(), 0u) << p.name;
        // The renderer takes a preset as a file, so the bytes from the archive are written out
        // unchanged first.
        const auto stream = folder.write (p.uuid + ".preset", p.stream);
        for (const auto& [input, tag] : { std::pair { guitarDi, "di" }, std::pair { sineFile, "tone" } })
        {
            // The UUID and the tag keep the two outputs of each preset apart from each other and
            // from those of the other presets.
            const auto out = folder.file (p.uuid + "-" + tag + ".wav");
            const auto run = qvtest::runProgram (renderer, { "--shared", shared.getFullPathName(), "--preset",
                                                             stream.getFullPathName(), "--in", input.getFullPathName(),
                                                             "--out", out.getFullPathName(), "--bits", "32" });
            // Ends the whole test at the first preset that does not render, as there would be no
            // output to measure; the level checks further down let the loop carry on.
            ASSERT_EQ (run.code, 0) << p.name << "\n" << run.printed;
            // Only the two level lines: no notification, warning or problem.
            auto lines = juce::StringArray::fromLines (run.printed.trimEnd());
            // Blank lines must not count towards the two expected. The loop that follows runs
            // backwards, so that removing a line does not shift those it has yet to look at.
            lines.removeEmptyStrings();
            // A clone model reports each FIR it designs on standard output.
            for (int i = lines.size(); --i >= 0;)
                if (lines[i].endsWith (".setupFreqSampFIR") || lines[i].endsWith (".setIRDirect"))
                    lines.remove (i);
            EXPECT_EQ (lines.size(), 2) << p.name << "\n" << run.printed;
            for (const auto& line : lines)
                EXPECT_TRUE (line.startsWith ("input: ") || line.startsWith ("output: ")) << p.name << ": " << line;

            const auto audio = qvtest::readWav (out);
            ASSERT_GT (audio.getNumSamples(), 0) << p.name;
            // Each sample of each channel is looked at, because a NaN compares false with
            // everything and can slip past a peak search. Gathering the result in one flag gives
            // one failure per file and not one per sample.
            bool finite = true;
            for (int c = 0; c < audio.getNumChannels(); ++c)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    finite = finite && std::isfinite (audio.getSample (c, i));
            EXPECT_TRUE (finite) << p.name;
            // Peak and RMS are both taken from channel 0 alone, over its full length.
            const double peak = audio.getMagnitude (0, 0, audio.getNumSamples());
            const double rms = audio.getRMSLevel (0, 0, audio.getNumSamples());
            // The tag is a plain character pointer, so it is wrapped in a juce::String to compare
            // the text and not the addresses.
            if (juce::String (tag) == "di")
            {
                // For reading these figures against the limits below: an RMS of -32 dBFS is about
                // 0.025 of full scale, and a peak of 0.75 is about -2.5 dBFS. Silence gives minus
                // infinity and so fails the lower limit.
                std::printf ("[factory] %-20s on the DI: peak %.1f dBFS, RMS %.1f dBFS\n", p.name.toRawUTF8(),
                             20.0 * std::log10 (peak), 20.0 * std::log10 (rms));
                // Loud enough to play, and under the output limiter's
                // ceiling (0.75) with room.
                EXPECT_GT (20.0 * std::log10 (rms), -32.0) << p.name;
                EXPECT_LT (peak, 0.75) << p.name;
            }
            else
            {
                // Measured at the rate the tone was written with; another rate here would put the
                // harmonics at the wrong places.
                harmonics[p.name] = harmonicsDb (audio, 250.0, 48000.0);
            }
        }
    }
    // These checks have to come before the subscripts below, which would add a missing name with
    // 0.0 and so compare a figure that was never measured.
    ASSERT_EQ (harmonics.count ("Clean"), 1u);
    ASSERT_EQ (harmonics.count ("Lead"), 1u);
    std::printf ("[factory] harmonics 2-8 against the fundamental on a 250 Hz tone: Clean %.1f dB, Lead %.1f dB\n",
                 harmonics["Clean"], harmonics["Lead"]);
    // 10 dB is ten times the harmonic power relative to the fundamental: with Clean at -30 dB,
    // Lead has to lie above -20 dB.
    EXPECT_GT (harmonics["Lead"], harmonics["Clean"] + 10.0);
}

// A store over this build's shared folder lists the packed bank, read-only,
// with every preset in the sort file's order and the names of their meta.
TEST_F (FactoryBank, TheStoreListsThePackedBank)
{
    const auto installed = bundledModules();
    // The store learns through this callback which modules are installed. The lambda holds its own
    // copy of the list, so it does not depend on the local variable.
    jPresetManager store (shared, [installed] (const juce::String& uuid) { return installed.contains (uuid); });
    std::vector<bankinfo> banks;
    store.getBanks (banks);
    // Points into banks, so that vector must not be changed while the pointer is in use.
    const bankinfo* factory = nullptr;
    for (const auto& b : banks)
        if (b.getIdentifier().equalsIgnoreCase ("factory.sa"))
            factory = &b;
    // Stops the test when the bank is not listed, since the checks below go through the pointer.
    ASSERT_NE (factory, nullptr) << "banks listed: " << banks.size();
    EXPECT_TRUE (factory->packed);
    EXPECT_FALSE (factory->writable);
    EXPECT_TRUE (jPresetManager::isReadOnlyBank (*factory));
    EXPECT_EQ (store.getBankName ("factory.sa"), "Factory");

    // Read straight from the archive without the store, as an independent account to hold the
    // store's answers against.
    const auto presets = packedPresets();
    // Equal sizes are asserted first because the loop uses one index for both lists.
    ASSERT_EQ (factory->presets.size(), presets.size());
    // Comparing by position checks the order along with the content. The store's lookups by UUID
    // and by index have to agree with the list it handed out.
    for (size_t i = 0; i < presets.size(); ++i)
    {
        EXPECT_EQ (factory->presets[i].uuid, presets[i].uuid) << i;
        EXPECT_TRUE (factory->presets[i].readOnly) << i;
        EXPECT_EQ (store.getPresetName ("factory.sa", presets[i].uuid), presets[i].name) << i;
        EXPECT_EQ (store.getPresetUUIDAt ("factory.sa", static_cast<int> (i)), presets[i].uuid) << i;
    }
}
} // namespace
} // namespace
} // namespace factorybank_tests
