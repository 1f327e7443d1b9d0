// The clone player's factory clones, captured from our own amps by
// qv-clone factory: the committed files play in the Clone Player module at a
// usable level, a clone made again from its list is the committed file byte
// for byte, and a wrong list is refused before anything is captured or
// written.

#include "tests/support/audiotest.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

namespace factoryclones_tests
{
namespace
{
const juce::File tool = qvtest::binaryDir().getChildFile ("tools/qv-clone/qv-clone");
const juce::File render = qvtest::binaryDir().getChildFile ("tools/qv-render/qv-render");
const juce::File builtShared = qvtest::binaryDir().getChildFile ("shared");
const juce::File list = qvtest::sourceDir().getChildFile ("data/clonegen/factory.xml");
const juce::File committed = qvtest::sourceDir().getChildFile ("data/clones");

// The names the factory presets and a new player refer to.
const char* const factoryNames[] = { "default.tg",      "blackface_clean.tg", "british_crunch.tg",
                                     "modern_highgain.tg", "classa_chime.tg",    "granite_bass.tg" };

qvtest::ProgramRun factory (juce::StringArray args)
{
    args.insert (0, "factory");
    return qvtest::runProgram (tool, args);
}

// A list of two clones; each case changes one part of it.
juce::String listText (const juce::String& amp, const juce::String& cab, const juce::String& fit = "<fit tone=\"5,5,5,5\"/>",
                       const juce::String& secondFile = "british_crunch.tg")
{
    const juce::String face = "<face body=\"111111\" panel=\"222222\" grille=\"333333\" knob=\"444444\" trim=\"555555\"/>";
    return "<factory>"
           "<clone file=\"default.tg\" name=\"Clean\" amp=\"Amp\" cab=\"Cab\" type=\"Clean\">"
           "<module name=\"British Crunch Amp\"><set name=\"fGain\" value=\"2\"/></module>"
           + face + "<fit/></clone>"
           "<clone file=\"" + secondFile + "\" name=\"Crunch\" amp=\"Amp\" cab=\"Cab\" type=\"Crunch\">"
           + amp + cab + fit + face + "</clone></factory>";
}

const juce::String britishAmp = "<module name=\"British Crunch Amp\"><set name=\"fGain\" value=\"6\"/></module>";
const juce::String cabinet = "<module name=\"Impulse Response Cabinet\"><set name=\"cFileName\" "
                             "value=\"impulses/Vantry Collection [z]/7410 4x12/mdx421 (a).ogg\"/></module>";
} // namespace

// A well-formed list passes the check, so the refusals below are each the
// one fault put into it.
TEST (FactoryClones, AWrongListIsRefusedAndNothingIsWritten)
{
    ASSERT_TRUE (tool.existsAsFile() && builtShared.isDirectory());
    const qvtest::TempFolder temp;
    {
        const auto good = temp.writeText ("good.xml", listText (britishAmp, cabinet));
        const auto run = factory ({ "--list", good.getFullPathName(), "--shared", builtShared.getFullPathName(), "--check" });
        EXPECT_EQ (run.code, 0) << run.printed;
        EXPECT_TRUE (run.printed.contains ("2 chains are usable")) << run.printed;
    }
    struct Case
    {
        const char* what;
        juce::String text;
        const char* says;
    };
    const auto amp = [] (const char* set) {
        return juce::String ("<module name=\"British Crunch Amp\">") + set + "</module>";
    };
    const Case cases[] = {
        { "an unknown module", listText ("<module name=\"No Such Amp\"/>", cabinet),
          "module \"No Such Amp\": the module library of" },
        { "a knob past its range", listText (amp ("<set name=\"fGain\" value=\"11\"/>"), cabinet),
          "fGain wants a number from 0 to 10, not \"11\"" },
        { "a knob given a word", listText (amp ("<set name=\"fGain\" value=\"loud\"/>"), cabinet),
          "fGain wants a number from 0 to 10, not \"loud\"" },
        { "a switch between its positions",
          listText ("<module name=\"Modern High-Gain Head\"><set name=\"iChannel\" value=\"1.5\"/></module>", cabinet),
          "iChannel wants a whole number" },
        { "a control the module lacks", listText (amp ("<set name=\"fWobble\" value=\"1\"/>"), cabinet),
          "the module has no control fWobble" },
        { "a cabinet file the shared folder lacks",
          listText (britishAmp, "<module name=\"Impulse Response Cabinet\"><set name=\"cFileName\" "
                                "value=\"impulses/none/gone.ogg\"/></module>"),
          "which the shared folder does not hold" },
        { "three tone knobs", listText (britishAmp, cabinet, "<fit tone=\"5,5,5\"/>"), "tone wants four knob positions" },
        { "a seed that is no number", listText (britishAmp, cabinet, "<fit seed=\"-1\"/>"), "seed wants a whole number" },
        { "no fit", listText (britishAmp, cabinet, ""), "<fit> is missing" },
        { "no module", listText ("", ""), "no <module> to capture" },
        { "a file name leaving its folder", listText (britishAmp, cabinet, "<fit/>", "../crunch.tg"),
          "file wants a plain name ending in .tg" },
        { "a file name twice", listText (britishAmp, cabinet, "<fit/>", "default.tg"), "default.tg is used twice" },
        { "no default clone",
          listText (britishAmp, cabinet).replace ("file=\"default.tg\"", "file=\"other.tg\""), "has no default.tg" },
        { "not a list", "<clones/>", "is not a <factory> list" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto description = temp.writeText ("list.xml", c.text);
        const auto out = temp.file ("out");
        out.deleteRecursively();
        const auto kept = temp.writeText ("out/default.tg", "an earlier clone");
        const auto run = factory ({ "--list", description.getFullPathName(), "--shared", builtShared.getFullPathName(),
                                    "--out", out.getFullPathName() });
        EXPECT_EQ (run.code, 1) << run.printed;
        EXPECT_TRUE (run.printed.contains (c.says)) << run.printed;
        EXPECT_FALSE (run.printed.contains ("Recording")) << "refused before any capture";
        EXPECT_EQ (kept.loadFileAsString(), "an earlier clone");
        EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }

    const auto good = temp.writeText ("good.xml", listText (britishAmp, cabinet));
    const auto unknown = factory ({ "--list", good.getFullPathName(), "--out", temp.file ("o").getFullPathName(),
                                    "--only", "nowhere.tg" });
    EXPECT_EQ (unknown.code, 1);
    EXPECT_TRUE (unknown.printed.contains ("--only nowhere.tg: the list has no such clone")) << unknown.printed;
    EXPECT_FALSE (temp.file ("o").exists());
    const auto noOut = factory ({ "--list", good.getFullPathName() });
    EXPECT_EQ (noOut.code, 2);
    EXPECT_TRUE (noOut.printed.contains ("qv-clone factory --list data/clonegen/factory.xml --out data/clones"))
        << "the usage says how the committed clones are made again\n" << noOut.printed;
}

// Each committed clone, under the name the presets use, loads in the Clone
// Player module and plays the bundled DI at a level a player can use. The
// shared folder is the build's with copies of the repository's clones, so
// the files tested are the committed ones.
// The build's shared folder, in `shared`, with copies of the committed
// clones: copied, not linked, as the clone library writes its cache beside
// them.
void makeSharedWithCommittedClones (const qvtest::TempFolder& temp, juce::File& shared)
{
    ASSERT_TRUE (render.existsAsFile() && builtShared.isDirectory());
    shared = temp.file ("shared");
    ASSERT_TRUE (shared.createDirectory());
    for (const auto& entry : builtShared.findChildFiles (juce::File::findFilesAndDirectories, false))
    {
        if (entry.getFileName() == "clones")
            continue;
        ASSERT_TRUE (entry.createSymbolicLink (shared.getChildFile (entry.getFileName()), true));
    }
    ASSERT_TRUE (shared.getChildFile ("clones").createDirectory());
    for (const char* name : factoryNames)
        ASSERT_TRUE (committed.getChildFile (name).copyFileTo (shared.getChildFile ("clones").getChildFile (name)));
}

TEST (FactoryClones, TheCommittedClonesSoundInTheClonePlayer)
{
    const qvtest::TempFolder temp;
    juce::File shared;
    makeSharedWithCommittedClones (temp, shared);
    if (HasFatalFailure())
        return;

    const auto di = builtShared.getChildFile ("examples/guitar_di.wav");
    for (const char* name : factoryNames)
    {
        SCOPED_TRACE (name);
        const auto out = temp.file (juce::String (name) + ".wav");
        const auto run = qvtest::runProgram (render, { "--shared", shared.getFullPathName(), "--chain",
                                                       "A:amps:Clone Player", "--set", juce::String ("0:cCloneFile=") + name,
                                                       "--in", di.getFullPathName(), "--out", out.getFullPathName() });
        ASSERT_EQ (run.code, 0) << run.printed;
        EXPECT_FALSE (run.printed.contains ("Error")) << run.printed;
        const auto audio = qvtest::readWav (out);
        ASSERT_GT (audio.getNumSamples(), 48000);
        double sum = 0.0, peak = 0.0;
        bool finite = true;
        const float* x = audio.getReadPointer (0);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            finite = finite && std::isfinite (x[i]);
            sum += (double) x[i] * x[i];
            peak = std::max (peak, (double) std::abs (x[i]));
        }
        EXPECT_TRUE (finite);
        const double rmsDb = 10.0 * std::log10 (sum / audio.getNumSamples() + 1e-30);
        EXPECT_GT (rmsDb, -42.0);
        EXPECT_LT (rmsDb, -12.0);
        EXPECT_GT (peak, 0.05);
        std::cout << name << ": RMS " << rmsDb << " dB, peak " << peak << "\n";
    }
}

// A Clone Player whose clone cannot be played says why through the engine's
// notifications, which qv-render prints once each, and the render goes on
// with the input passed through: a clone missing, damaged, too big, a pipe,
// a folder, a link loop, an empty file, outside the clone library or no
// clone at all. A name from the preset reaches the terminal escaped.
TEST (FactoryClones, TheClonePlayersProblemsArePrintedByARender)
{
    const qvtest::TempFolder temp;
    juce::File shared;
    makeSharedWithCommittedClones (temp, shared);
    if (HasFatalFailure())
        return;
    const auto clones = shared.getChildFile ("clones");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (committed.getChildFile ("default.tg").loadFileAsData (bytes));
    // The word that says how the pre-distortion FIR is made, at 0.
    static_cast<char*> (bytes.getData())[1420] = 0;
    ASSERT_TRUE (clones.getChildFile ("unmade.tg").replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_EQ (::mkfifo (clones.getChildFile ("pipe.tg").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (clones.getChildFile ("folder.tg").createDirectory());
    ASSERT_EQ (::symlink ("loop.tg", clones.getChildFile ("loop.tg").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (clones.getChildFile ("empty.tg").create());
    {
        juce::FileOutputStream huge (clones.getChildFile ("huge.tg"));
        ASSERT_TRUE (huge.openedOk());
        huge.write (bytes.getData(), bytes.getSize());
    }
    ASSERT_EQ (::truncate (clones.getChildFile ("huge.tg").getFullPathName().toRawUTF8(), (int64_t (64) << 20) + 1), 0);

    const struct
    {
        const char* clone;
        const char* printed;
    } cases[] = {
        { "nowhere.tg", "Error. Could not find\nnowhere.tg\nin clone cache." },
        { "unmade.tg", "preDistDesignSource at byte 1420: value 0 is not 1" },
        { "huge.tg", "Error. Could not" },
        { "pipe.tg", "Error. Could not load clone pipe.tg\npipe.tg is a pipe, not a clone file." },
        { "folder.tg", "Error. Could not load clone folder.tg\nfolder.tg is a folder, not a clone file." },
        { "loop.tg", "Error. Could not load clone loop.tg\nloop.tg is a link that leads round in a loop." },
        { "empty.tg", "Error. Could not load clone empty.tg\nempty.tg is empty." },
        { "../../etc/passwd", "Error. Could not find\n../../etc/passwd\nin clone cache." },
        { "/etc/passwd", "Error. Could not find\n/etc/passwd\nin clone cache." },
        { "\x1b]0;owned\x07\x1b[2J.tg", "Error. Could not find\n\\x1b]0;owned\\x07\\x1b[2J.tg\nin clone cache." },
    };
    const auto di = builtShared.getChildFile ("examples/guitar_di.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.clone);
        const auto out = temp.file ("out.wav");
        const auto run = qvtest::runProgram (render, { "--shared", shared.getFullPathName(), "--chain",
                                                       "A:amps:Clone Player", "--set", juce::String ("0:cCloneFile=") + c.clone,
                                                       "--in", di.getFullPathName(), "--out", out.getFullPathName() },
                                             60000);
        EXPECT_EQ (run.code, 0) << run.printed;
        EXPECT_TRUE (run.printed.contains (c.printed)) << run.printed;
        EXPECT_FALSE (run.printed.containsChar (0x1b)) << run.printed;
        // The chain is set up and then played from the preset it makes: a
        // second player meets the same problem, which is no second one.
        EXPECT_EQ (run.printed.indexOf ("Error. Could not"), run.printed.lastIndexOf ("Error. Could not")) << run.printed;
        EXPECT_TRUE (out.existsAsFile());
    }
}

// The committed data cannot drift from its generator: one clone made again
// from the list is the committed file to the byte.
TEST (FactoryClonesLong, ARegeneratedCloneEqualsItsCommittedBytes)
{
    ASSERT_TRUE (tool.existsAsFile());
    const qvtest::TempFolder temp;
    const auto run = factory ({ "--list", list.getFullPathName(), "--shared", builtShared.getFullPathName(), "--out",
                                temp.folder().getFullPathName(), "--only", "british_crunch.tg" });
    ASSERT_EQ (run.code, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("british_crunch.tg: ESR ")) << run.printed;
    juce::MemoryBlock made, kept;
    ASSERT_TRUE (temp.file ("british_crunch.tg").loadFileAsData (made));
    ASSERT_TRUE (committed.getChildFile ("british_crunch.tg").loadFileAsData (kept));
    EXPECT_TRUE (made == kept) << "data/clones/british_crunch.tg is stale: make the clones again with the command in "
                               << list.getFullPathName();
    EXPECT_EQ (temp.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "only the clone asked for";
}
} // namespace factoryclones_tests
