/*
 * Runs the real editor, engine and processor together and checks what a player would see: sizes,
 * layouts, inserted modules, dialogs, and what happens when modules, circuits or threads go away
 * mid-work. EditorEnvironment first fills a temporary shared folder with bundled and made-up
 * modules and has one engine fill the process-wide module library. The MainEditor fixture then
 * gives a test a processor, its engine and the editor made from it, and puts the option flags and
 * options file back afterwards. Work posted from another thread shows its effect only once the
 * test pumps the message loop, so such checks wait with pumpUntil().
 */
#include "gui/editor/enginegui.h"
#include "tests/support/buildpaths.h"

#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/standarddigital.h"
#include "engine/audioprocessor.h"
#include "engine/circuitregistryfill.h"
#include "engine/engine.h"
#include "engine/module.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/notificationdialog.h"
#include "gui/controls/base/programutilities.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/controls/widgets/rtguidialog.h"
#include "gui/editor/editorviews.h"
#include "gui/editor/modulepicker.h"
#include "gui/editor/moduleview.h"
#include "gui/editor/placementoverlay.h"
#include "gui/editor/profiledialogs.h"
#include "gui/editor/profilerwizard.h"
#include "gui/editor/titlebar.h"
#include "gui/editor/options.h"
#include "engine/modulelibrary.h"
#include "presets/imagebounds.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchivecreate.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/gui/editor/wizardtestcircuit.h"
#include "tests/support/alloccount.h"
#include "tests/support/guitest.h"
#include "tests/support/presetstreams.h"
#include "tests/support/qvtestfiles.h"
#include "tests/support/testcircuits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

namespace enginegui_tests
{
namespace
{

// The main editor on a real (virtual) display, with a processor, its engine,
// the bundled modules and a few modules of this test: amplifiers of the
// "Amps" category, a branch family and a module whose construction looks at
// the locks the editor holds.
namespace
{
constexpr const char* ampUuid = "e0000000-0000-4000-8000-000000000001";     // "Edtest Amp", Amps
constexpr const char* irAmpUuid = "e0000000-0000-4000-8000-000000000002";   // "Edtest IR Amp", Amps, rir_ir
constexpr const char* twoCatUuid = "e0000000-0000-4000-8000-000000000003";  // "Edtest Crunch", Amps|Crunch
// The family bases end in 0 because uuidWithSuffix() swaps that last character for the member
// number: ...010 gives ...011, ...012 and ...013 for Fam's three members. Leave these digits free
// when adding another module, or two archives would share one file name.
constexpr const char* famUuid = "e0000000-0000-4000-8000-000000000010";     // "Fam" with [1] [2] [3]
constexpr const char* soloUuid = "e0000000-0000-4000-8000-000000000020";    // "Solo" with [1] only
constexpr const char* lockUuid = "e0000000-0000-4000-8000-000000000030";    // "Lockfam" with [1] [2]
constexpr const char* wizardUuid = "e0000000-0000-4000-8000-000000000040";  // "Edtest Wizard", a profiler's pages
// Written without dashes, like irCabUuid below, because both are compared as they stand with the
// output of uuidsOf(), which strips dashes. The ids with dashes go through plain() before such a
// comparison.
constexpr const char* cabMicUuid = "241a1f58bd2e875fa6ae034d39e41034";
constexpr const char* irCabUuid = "9ecf4a05a340c80b1d5aa3c904cfeb76";
constexpr const char* thruUuid = "194cea47-04e0-431b-b768-0c75d2698897";
constexpr const char* greenUuid = "22eb5fc0-3cfe-4c78-89f4-05e06620dbc9";
constexpr const char* britishUuid = "d7767d4b-610b-4562-b325-9952b6757da9";

// What the lock probe saw while its module was being built.
std::atomic<juce::AudioProcessor*> probedProcessor { nullptr };
// Both pointers are null except while the family-building test has them set. A lock probe built at
// another time, such as when the library is filled, sees null and returns without starting a
// thread or counting.
std::atomic<jcEngine*> probedEngine { nullptr };
// In the order declared: probes built while watched, times the host's lock was free to another
// thread, times the busy counter was raised, and blocks that came out silent. They are atomic
// because two of them are raised on the helper thread. Building one family of three should bring
// each to 3.
std::atomic<int> probeBuilt { 0 }, probeCallbackFree { 0 }, probeBusy { 0 }, probeSilent { 0 };

// A circuit whose constructor is the test. It runs at the moment a module is half built, which a
// test cannot reach from outside, and records the state of the locks there. Its process methods
// are empty, so nothing it plays later influences the result.
template <typename T>
class lockProbe final : public standard_digital<T>
{
public:
    lockProbe (const juce::String& typeName, int suid, juce::ValueTree properties, jSimpleArchive* archive,
               jcModuleServices* module)
        : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
    {
        // These pin names match the In and Out attributes that network() writes into the nodemap
        // of the middle circuit.
        this->inputs[0].name = "In";
        this->outputs[0].name = "Out";
        auto* processor = probedProcessor.load();
        auto* engine = probedEngine.load();
        if (processor == nullptr || engine == nullptr)
            return;
        ++probeBuilt;
        // Another thread plays a block as a host's audio thread would: it
        // takes the host's lock and must get silence, not a half-built family.
        std::thread other ([processor, engine] {
            // The try has to come from a second thread. JUCE's CriticalSection is re-entrant, so a
            // try on the building thread would succeed even if that very thread held the lock, and
            // the check would prove nothing.
            if (processor->getCallbackLock().tryEnter())
            {
                ++probeCallbackFree;
                // The output starts at 1.0 and the input at 0.5, so zeros can only come from the
                // engine writing silence. A block left untouched would still hold ones, and one
                // passed straight through would hold 0.5.
                std::vector<float> in (64, 0.5f), out (64, 1.0f);
                const float* ins[2] = { in.data(), nullptr };
                float* outs[2] = { out.data(), nullptr };
                engine->processBlock (ins, outs, 64);
                if (std::all_of (out.begin(), out.end(), [] (float x) { return x == 0.0f; }))
                    ++probeSilent;
                processor->getCallbackLock().exit();
            }
        });
        // Joining inside the constructor keeps the whole block within the build. It also means
        // that a processBlock() which waited for the building thread would hang here, since that
        // thread is waiting for the block.
        other.join();
        if (engine->getBusyCounter() > 0)
            ++probeBusy;
    }
    void reset() override {}
    // The template keyword is needed because standard_digital<T> depends on T; without it the
    // compiler would read the following bracket as a less-than sign.
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<lockProbe> (mono); }
    void processMono() override {}
    void processStereo() override {}
};

void describeLockProbe (juce::String& keywords, juce::String& category, juce::String& description, juce::String& date)
{
    keywords = "test";
    category = "";
    description = "Looks at the editor's locks.";
    date = "240101";
}

using qvtest::bytesOf;

// A three-step chain: the module's input drives node a, the middle circuit reads a and writes b,
// and b feeds the module's output. The name passed in goes into the XML unescaped and should be a
// circuit type that is in the registry, which is why the environment registers its test circuits
// first.
juce::String network (const char* middle)
{
    return juce::String ("<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/>"
                         "</circuit><circuit stockname=\"")
           + middle
           + "\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/></circuit>"
             "<circuit stockname=\"moduleoutput\" SUID=\"3\"><nodemap MODULEOUTPUT=\"b\"/></circuit></circuitnetwork>";
}

// Writes one module as <uuid>.sa with a description and a network. The strings are pasted into XML
// attributes without escaping, so they must not hold quotes, ampersands or angle brackets. What
// comes in extra is one or more whole attributes, as with rir_ir for the impulse-response amp.
// Each module gets type="amp", also those meant for the stomps, so tests tell them apart by
// category and name.
void packModule (const juce::File& folder, const juce::String& uuid, const juce::String& name,
                 const juce::String& categories, const juce::String& extra = {}, const char* circuit = "qvtest probe")
{
    const auto file = folder.getChildFile (uuid + ".sa");
    jSimpleArchiveCreate writer (file.getFullPathName());
    writer.getQueue().push_back ({ "meta.xml", bytesOf ("<module UUID=\"" + uuid + "\" name=\"" + name
                                                        + "\" type=\"amp\" categories=\"" + categories
                                                        + "\" resample_preference=\"0\" " + extra + "/>") });
    writer.getQueue().push_back ({ "circuitnetwork.xml", bytesOf (network (circuit)) });
}

// Replaces one character, so k has to be a single digit from 0 to 9. With 10 the id would grow by
// a character and no longer have the form of a UUID.
juce::String uuidWithSuffix (const char* base, int k)
{
    return juce::String (base).dropLastCharacters (1) + juce::String (k);
}

// The process's shared data folder: the build's packed modules, GUI archives
// and cabinets, and the modules above. The module library is filled once per
// process, by the first engine, so this runs before every test.
class EditorEnvironment final : public ::testing::Environment
{
public:
    // The order matters: circuit types go into the registry, then the modules naming them are
    // written, then the shared path is set, and last an engine reads it all. Since the library is
    // filled once per process, a module written after that point would not be in it.
    void SetUp() override
    {
        fillCircuitRegistry();
        qvtest::registerTestCircuits();
        // The name has to equal the one passed to packModule() for the Lockfam modules below. Both
        // a float and a double creator are given, so the probe can be built in either precision.
        circuitRegistry::add (circuitregistryentry ("edtest lockprobe", &qv::createCircuit<lockProbe<float>>,
                                                    &qv::createCircuit<lockProbe<double>>, &describeLockProbe));
        circuitRegistry::add (circuitregistryentry (qvtest::wizardProbe<float>::typeName,
                                                    &qv::createCircuit<qvtest::wizardProbe<float>>,
                                                    &qv::createCircuit<qvtest::wizardProbe<double>>,
                                                    &qvtest::describeWizardProbe));

        // The tests work on a copy because some write below the shared folder, for example the
        // instrument profile test with its profile file. The build's own folder stays as it was.
        const juce::File built (qvtest::binaryPath() + "/shared");
        auto modules = shared.file ("modules");
        modules.createDirectory();
        // A short list instead of the whole modules folder: these are the bundled modules the
        // library gets here, next to the made-up ones. A test that needs another bundled module
        // has to add its name to this list.
        for (const auto* name : { "cabmic", "ircab", "thru", "greenod", "britishamp", "ampprofiler", "eqmatch" })
            built.getChildFile ("modules").getChildFile (juce::String (name) + ".sa")
                .copyFileTo (modules.getChildFile (juce::String (name) + ".sa"));
        built.getChildFile ("gui").copyDirectoryTo (shared.file ("gui"));
        // The cabinet behind an amp shows and plays the bundled cabinets and
        // microphones, as a player's editor does.
        for (const auto* folder : { "composite ir", "impulses" })
            built.getChildFile (folder).copyDirectoryTo (shared.file (folder));
        // The profilers' stimuli and analysis settings, for the profiling run.
        built.getChildFile ("profiles/revexil_templates").copyDirectoryTo (shared.file ("profiles/revexil_templates"));
        built.getChildFile ("Q5_vexil.xml").copyFileTo (shared.file ("Q5_vexil.xml"));

        packModule (modules, ampUuid, "Edtest Amp", "Amps");
        packModule (modules, irAmpUuid, "Edtest IR Amp", "Amps", "rir_ir=\"/irs/room.wav\"");
        // Two categories joined by a bar. This module checks that an amp with more than one
        // category does not get a cabinet added behind it.
        packModule (modules, twoCatUuid, "Edtest Crunch", "Amps|Crunch");
        // A family is the plain name plus members whose names end in [1], [2] and so on, each
        // packed as a module of its own. Fam has three members, Lockfam two, and Solo has just a
        // [1], which is not enough to count as a family.
        packModule (modules, famUuid, "Fam", "Test");
        for (int k = 1; k <= 3; ++k)
            packModule (modules, uuidWithSuffix (famUuid, k), "Fam [" + juce::String (k) + "]", "Test");
        packModule (modules, soloUuid, "Solo", "Test");
        packModule (modules, uuidWithSuffix (soloUuid, 1), "Solo [1]", "Test");
        packModule (modules, wizardUuid, "Edtest Wizard", "Amps", {}, qvtest::wizardProbe<float>::typeName);
        packModule (modules, lockUuid, "Lockfam", "Test", {}, "edtest lockprobe");
        qvtest::writeTinkerGainModule (modules);
        for (int k = 1; k <= 2; ++k)
            packModule (modules, uuidWithSuffix (lockUuid, k), "Lockfam [" + juce::String (k) + "]", "Test", {},
                        "edtest lockprobe");

        // Another test in the same program may have set the process's path already, and then it is
        // left alone. Otherwise the lambda answers each question about the location with the
        // temporary folder, whatever it is asked, so no real installation is looked up.
        if (sharedFolderPath.isEmpty())
        {
            const auto path = shared.folder().getFullPathName();
            qv::initSharedFolderIn (qv::processSharedFolderState(), "Q5", {},
                                    [path] (const juce::String&, const juce::String&) { return path; });
        }
        // Two conditions have to hold: the process points at this folder, and no engine has filled
        // the library yet. With either one missing, the made-up modules could be absent from the
        // library, and the MainEditor tests skip themselves instead of failing.
        ownFolder = sharedFolderPath == shared.folder().getFullPathName() && ! qv::processModuleLibrary().isScanned();
        if (ownFolder)
        {
            // The first engine fills the library, here and now.
            jcOfflineEngineHost host;
            // Needed for its side effect alone. The engine goes at the end of this block, while
            // the library it filled belongs to the process and serves the engines the tests make
            // later.
            jcEngine first (&host);
        }
    }

    // Static, so that MainEditor::SetUp() can read it without a pointer to the environment object.
    // It stays false until SetUp() above has run.
    static inline bool ownFolder = false;
    qvtest::TempFolder shared;
};

// Registered while the program's globals are set up, because googletest wants its environments
// before RUN_ALL_TESTS(). Googletest then owns the object, so the temporary folder inside it lives
// until the run is over, and nothing here may delete it.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new EditorEnvironment);

int moduleCount (jcEngine& e, int chain, int sub) { return e.getNumModules (chain, sub); }

// Lists a sub-chain in playing order with the dashes taken out, so that one comparison checks the
// count, the order and the identity of the modules together.
juce::StringArray uuidsOf (jcEngine& e, int chain, int sub)
{
    juce::StringArray r;
    for (int i = 0; i < e.getNumModules (chain, sub); ++i)
        r.add (e.getModule (chain, sub, i)->getUuid().removeCharacters ("-"));
    return r;
}

juce::String plain (const juce::String& uuid) { return uuid.removeCharacters ("-"); }

juce::StringArray list (std::initializer_list<juce::String> items)
{
    juce::StringArray r;
    for (const auto& i : items)
        r.add (i);
    return r;
}
} // namespace

//==============================================================================
TEST (EditorSize, FollowsTheScaleAndTheDisplayHeight)
{
    struct Case
    {
        double guiScaling, desktop;
        int display;
        int width, height;
        double scale;
    };
    // The base size is 750 by 800. At 1.5 this gives 1125 by 1200, which fits under 87.5 % of a
    // 1440 display (1260). At 2.0 the height would be 1600 and is cut to 1260, while the width
    // stays 1500, so the limit does not keep the proportions. With a desktop scale of 2.0 on a
    // 2160 display, 1.5 becomes 3.0: the clamp to 2.0 applies to the player's factor, before the
    // display's own is multiplied in.
    const Case cases[] = {
        { 1.5, 1.0, 1440, 1125, 1200, 1.5 },  // the usual scale
        { 2.0, 1.0, 1440, 1500, 1260, 2.0 },  // 87.5 % of the display
        { 1.0, 1.0, 1440, 750, 800, 1.0 },
        { 1.0, 0.995, 1440, 750, 800, 1.0 },  // close to 1 counts as 1
        { 3.0, 1.0, 1440, 1500, 1260, 2.0 },  // clamped to 2.0
        { 0.2, 1.0, 1440, 375, 400, 0.5 },    // clamped to 0.5
        { 1.5, 2.0, 2160, 2250, 1890, 3.0 },  // the display's own scale multiplies
    };
    for (const auto& c : cases)
    {
        const auto size = jEngineGUI::computeEditorSize (c.guiScaling, c.desktop, c.display);
        EXPECT_EQ (size.width, c.width) << c.guiScaling << " " << c.desktop;
        EXPECT_EQ (size.height, c.height) << c.guiScaling << " " << c.desktop;
        EXPECT_DOUBLE_EQ (size.scale, c.scale);
    }
    EXPECT_EQ (jEngineGUI::archiveScaleForWidth (750), 1.0);
    EXPECT_EQ (jEngineGUI::archiveScaleForWidth (750 + 0), 1.0);
    // The archive scale is the width over the base width: 1125 / 750 = 1.5. The height is no use
    // for this, since the display may have cut it.
    EXPECT_DOUBLE_EQ (jEngineGUI::archiveScaleForWidth (1125), 1.5);
}

TEST (EditorAutoScroll, StepsUpToTwentyPixelsNearAnEdge)
{
    EXPECT_EQ (jEngineGUI::autoScrollStep (0), 20);
    EXPECT_EQ (jEngineGUI::autoScrollStep (50), 5);   // 0.05 x 10^2
    // The sign of the distance is ignored and the step is positive on both sides, so the direction
    // of the scroll is not in this result.
    EXPECT_EQ (jEngineGUI::autoScrollStep (-50), 5);
    EXPECT_EQ (jEngineGUI::autoScrollStep (100), 0);
    EXPECT_EQ (jEngineGUI::autoScrollStep (300), 0);
}

//==============================================================================
class MainEditor : public ::testing::Test
{
protected:
    // Puts the process in a known state before an editor exists. The look-and-feel and the view
    // factory are installed ahead of open(), and the options are taken away so that a test sees
    // default values unless it calls writeOptions().
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        // These tests insert modules by the ids packed above. With a library filled from some
        // other folder those ids might be unknown, so skipping is more honest than failing.
        if (! EditorEnvironment::ownFolder)
            GTEST_SKIP() << "another test filled the module library first";
        qv::installQuorvaneLookAndFeel();
        qv::installEditorViews();
        options = qv::optionsFile();
        savedOptions = options.existsAsFile() ? options.loadFileAsString() : juce::String();
        // Kept apart from the saved text, because an empty string could mean an empty file or none
        // at all. TearDown() needs the difference to decide between writing the file back and
        // deleting it.
        hadOptions = options.existsAsFile();
        options.deleteFile();
        // A flag left behind would make the next editor ask whether to keep the changed scale, in
        // the middle of a test about something else.
        qv::keepGuiSettingsFile().deleteFile();
        probedProcessor = nullptr;
        probedEngine = nullptr;
        // The position in this array is the link to TearDown(), which restores by index. A flag
        // added here needs its setter there at the same index, and the array size has to grow with
        // it.
        flags = { getQualityModeIgnoreSR(), getIRNormalization(), getIgnoreOldVexilProfiles(), getVexilComboDemo(),
                  getAlwaysOnTopPlugins(), getRetainTextEditorFocus() };
    }

    void TearDown() override
    {
        // Cleared first, since an answerer set by a test may hold references to locals of that
        // test, which are gone by now.
        qv::setOkCancelAnswerer ({});
        // Outside in: the window shows the editor, the editor detaches itself from the engine when
        // it goes, and the engine is reached through the processor. Reversing this would leave the
        // editor detaching from an engine that no longer exists. The pump afterwards lets messages
        // still in the queue run before the options are put back.
        window.reset();
        editor.reset();
        processor.reset();
        qvtest::pump (20);
        if (hadOptions)
            options.replaceWithText (savedOptions);
        else
            options.deleteFile();
        // The option flags are the process's: other tests see them as they were.
        setQualityModeIgnoreSR (flags[0]);
        setIRNormalization (flags[1]);
        setIgnoreOldVexilProfiles (flags[2]);
        setVexilComboDemo (flags[3]);
        setAlwaysOnTopPlugins (flags[4]);
        setRetainTextEditorFocus (flags[5]);
    }

    // Has to be called before open() to have an effect on the editor being made. The attributes
    // are pasted in as they are, so the caller supplies valid XML attributes with their quotes.
    void writeOptions (const juce::String& attributes)
    {
        options.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<options " + attributes + "/>\n");
    }

    // Makes the editor the way a host does, through the engine's createEditor(). Without a window
    // the editor is never on screen, which is enough for tests of chains and messages; those that
    // look at painting, visibility or clicks need the window. An ASSERT in here leaves this
    // helper, not the test that called it.
    void open (bool withWindow = true)
    {
        processor = std::make_unique<jAudioProcessor>();
        engine = processor->getEngine();
        auto* made = engine->createEditor (*processor);
        ASSERT_NE (made, nullptr);
        editor.reset (dynamic_cast<jEngineGUI*> (made));
        ASSERT_NE (editor, nullptr);
        if (withWindow)
            window = std::make_unique<qvtest::TestWindow> (*editor);
    }

    // Goes straight to the engine and so past the editor's own insert message: no cabinet follows
    // an amp and no family members are added. Tests use it to set up an exact chain, then call
    // showView() or refreshModuleViews() before they look at the views. A failed insert is
    // reported but still returns null.
    jcModule* add (const juce::String& uuid, int chain, int sub)
    {
        auto* m = engine->insertModule (uuid, chain, sub, {}, {}, {}, -1, false, true);
        EXPECT_NE (m, nullptr) << uuid;
        return m;
    }

    // Null when there is no module at that index or when the module has no view yet, so callers
    // check the result before using it.
    juce::Component* viewOf (int chain, int sub, int index)
    {
        auto* m = engine->getModule (chain, sub, index);
        return m != nullptr && m->getGUI() != nullptr ? &m->getGUI()->getViewComponent() : nullptr;
    }

    juce::File options;
    std::array<bool, 6> flags {};
    juce::String savedOptions;
    bool hadOptions = false;
    std::unique_ptr<jAudioProcessor> processor;
    // Borrowed from the processor and valid as long as that lives. It is set by open(), or by a
    // test that makes the processor itself.
    jcEngine* engine = nullptr;
    std::unique_ptr<jEngineGUI> editor;
    // Declared after the editor and the processor because members are destroyed in reverse order:
    // the window goes before the editor it shows, and the editor before the processor.
    std::unique_ptr<qvtest::TestWindow> window;
};

TEST_F (MainEditor, TakesItsSizeAndScaleFromTheOptionsFile)
{
    writeOptions ("gui_scaling=\"1.0\" bRetainTextEditorFocus=\"1\"");
    open();
    // The expected size is computed from the display the test runs on, so the test holds on a
    // small virtual screen as well as on a large one.
    const int display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea.getHeight();
    const auto expected = jEngineGUI::computeEditorSize (1.0, getOriginalDesktopScale(), display);
    EXPECT_EQ (editor->getWidth(), expected.width);
    EXPECT_EQ (editor->getHeight(), expected.height);
    if (expected.width == 750)
    {
        EXPECT_EQ (editor->getArchive().getScale(), 1.0);
    }
    EXPECT_TRUE (getRetainTextEditorFocus());
    EXPECT_EQ ((double) editor->getProperties()["GUISCALING"], editor->getArchive().getScale());
    EXPECT_EQ (engine->getEditorHooks(), editor.get());
    // The second call hands back the same object, which the fixture already owns. Putting this
    // result into another owner would delete the editor twice.
    EXPECT_EQ (engine->createEditor (*processor), editor.get()) << "one editor while it lives";
    // A fresh editor shows chain 0, sub-chain 1, the amps. In the next check -1 stands for any
    // chain and any sub-chain. Several tests below rely on this starting view and insert without
    // calling showView() first.
    EXPECT_TRUE (editor->isCurrentView (0, 1));
    EXPECT_TRUE (editor->isCurrentView (-1, -1));
    EXPECT_FALSE (editor->isCurrentView (1, 1));

    window.reset();
    editor.reset();
    EXPECT_EQ (engine->getEditorHooks(), nullptr) << "the editor detaches when it goes";
}

// The editor is a session of notices: a picture refused each time its
// panel is built (for each scale and view) is told once while the editor
// is open, and again once the next editor opens.
TEST_F (MainEditor, ARefusedPictureIsToldOnceWhileItIsOpen)
{
    qvtest::AlertRecorder alerts;
    const juce::String why = "the PNG picture is damaged (IHDR: CRC error)";
    open (false);
    for (int build = 0; build < 3; ++build)
        qv::tellPictureRefused ("face.png", why);
    EXPECT_EQ (alerts.texts(), std::vector<juce::String> ({ "Error loading face.png: " + why }));
    editor.reset();
    // A new editor starts a new session, so the same file and reason count as news again and the
    // number of alerts goes from one to two.
    open (false);
    qv::tellPictureRefused ("face.png", why);
    EXPECT_EQ (alerts.texts().size(), 2u);
}

TEST_F (MainEditor, LaysThePedalboardOutFromSeventyPixels)
{
    writeOptions ("gui_scaling=\"1.0\"");
    open();
    add (thruUuid, 0, 0);
    add (greenUuid, 0, 0);
    editor->showView (0, jEngineGUI::pedalView);
    auto* board = editor->getPedalBackground();
    ASSERT_NE (board, nullptr);
    EXPECT_TRUE (editor->getPedalViewport()->isVisible());
    EXPECT_TRUE (editor->getFiller()->isVisible());
    EXPECT_FALSE (editor->getAmpViewport()->isVisible());

    auto* first = viewOf (0, 0, 0);
    auto* second = viewOf (0, 0, 1);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (first->getParentComponent(), board);
    EXPECT_EQ (first->getPosition(), juce::Point<int> (70, board->getModuleRow()));
    // The views stand side by side without a gap. If the first were 160 wide, the second would
    // start at 70 + 160 = 230. The 70 pixels on the left are not part of getModulesWidth().
    EXPECT_EQ (second->getPosition(), juce::Point<int> (70 + first->getWidth(), board->getModuleRow()));
    EXPECT_EQ (board->getModulesWidth(), first->getWidth() + second->getWidth());
    EXPECT_GE (board->getHeight(), 620);

    // A second rebuild keeps the views where they were and counts a change.
    const int changes = engine->getChangeCounter();
    const auto before = second->getBounds();
    editor->refreshModuleViews();
    EXPECT_EQ (viewOf (0, 0, 1), second);
    EXPECT_EQ (second->getBounds(), before);
    EXPECT_EQ (engine->getChangeCounter(), changes + 1);

    // Insertion marker: a bar at the module row, before a module or after the last.
    const int h = (int) (288.0 * editor->getArchive().getScale());
    EXPECT_EQ (editor->getInsertionMarkerBounds (board, 1, false),
               juce::Rectangle<int> (second->getX(), board->getModuleRow(), 2, h));
    EXPECT_EQ (editor->getInsertionMarkerBounds (board, 2, false),
               juce::Rectangle<int> (second->getRight(), board->getModuleRow(), 2, h));
    // With the last argument true the marker covers the module itself instead of the gap before
    // it. Index 5 names no module on a board of two, so the next check gets an empty rectangle.
    EXPECT_EQ (editor->getInsertionMarkerBounds (board, 0, true), first->getBounds());
    EXPECT_TRUE (editor->getInsertionMarkerBounds (board, 5, true).isEmpty());
}

TEST_F (MainEditor, AnEmptyPedalboardShowsOnlyTheAddButton)
{
    open();
    editor->showView (1, jEngineGUI::pedalView);
    auto* board = editor->getPedalBackground();
    auto& button = board->getAddButton();
    EXPECT_TRUE (button.isVisible());
    // The board is at least as wide as its viewport and leaves 200 pixels to the right of the add
    // button when that is more.
    EXPECT_EQ (board->getWidth(), juce::jmax (editor->getPedalViewport()->getWidth(), button.getRight() + 200));
    EXPECT_GE (board->getHeight(), 620);
    // Neither value can be a real answer, so the checks below show that both are written even when
    // no module is found.
    int view = -5, index = -5;
    EXPECT_EQ (editor->findModuleAtPoint ({ 100, 300 }, view, index, false), nullptr);
    EXPECT_EQ (view, 0);
    EXPECT_EQ (index, -1) << "-1 only for an empty sub-chain";
}

TEST_F (MainEditor, StacksAmpsTopToBottomAndHitTestsThem)
{
    writeOptions ("gui_scaling=\"1.0\"");
    open();
    add (britishUuid, 0, 1);
    add (cabMicUuid, 0, 1);
    editor->refreshModuleViews();
    auto* stack = editor->getAmpBackground();
    auto* amp = viewOf (0, 1, 0);
    auto* cab = viewOf (0, 1, 1);
    ASSERT_NE (amp, nullptr);
    ASSERT_NE (cab, nullptr);
    EXPECT_EQ (amp->getPosition(), juce::Point<int> (0, 0));
    EXPECT_EQ (cab->getPosition(), juce::Point<int> (0, amp->getHeight()));
    const int sum = amp->getHeight() + cab->getHeight();
    EXPECT_EQ (stack->getModulesHeight(), sum);
    // Room for the add button below the stack. With a scale of 1.0 and modules 500 high, L is 700;
    // in a viewport lower than that the stack becomes 764 high. When L fits in the viewport this
    // height does not apply, hence the condition.
    const int L = (int) (200.0 * editor->getArchive().getScale() + sum);
    if (L > editor->getAmpViewport()->getHeight())
    {
        EXPECT_EQ (stack->getHeight(), L + 64);
    }
    EXPECT_EQ (stack->getAddButton().getY(), sum + 100);

    int view = -1, index = -1;
    // findModuleAtPoint() takes points in the editor's coordinates, so a spot inside the cabinet's
    // view is converted first.
    const auto inCab = editor->getLocalPoint (cab, juce::Point<int> (5, 5));
    EXPECT_EQ (editor->findModuleAtPoint (inCab, view, index, false), engine->getModule (0, 1, 1));
    EXPECT_EQ (view, 1);
    EXPECT_EQ (index, 1);
    const auto below = editor->getLocalPoint (stack, juce::Point<int> (5, sum + 5));
    EXPECT_EQ (editor->findModuleAtPoint (below, view, index, false), nullptr);
    EXPECT_EQ (index, 2) << "one past the last module";

    EXPECT_EQ (editor->getInsertionMarkerBounds (stack, 1, false), juce::Rectangle<int> (0, cab->getY(), stack->getWidth(), 2));
    EXPECT_EQ (editor->getInsertionMarkerBounds (stack, 2, false), juce::Rectangle<int> (0, sum, stack->getWidth(), 2));
}

TEST_F (MainEditor, InsertingAnAmpAddsTheMatchingCabinet)
{
    open (false);
    editor->say ("Insert UUID", ampUuid, 0);
    // The amp names no impulse response and gets the microphone cabinet. The one in the next step
    // carries the rir_ir attribute and gets the impulse-response cabinet instead.
    EXPECT_EQ (uuidsOf (*engine, 0, 1), list ({ plain (ampUuid), cabMicUuid }));

    editor->showView (1, jEngineGUI::ampView);
    editor->say ("Insert UUID", irAmpUuid, 0);
    EXPECT_EQ (uuidsOf (*engine, 1, 1), list ({ plain (irAmpUuid), irCabUuid }));

    // No second cabinet into a sub-chain that has one, none for an amp of
    // two categories, none into the stomps.
    editor->showView (0, jEngineGUI::ampView);
    editor->say ("Insert UUID", ampUuid, 0);
    // Two amps and the one cabinet from the first insert: 1 + 1 + 1 = 3.
    EXPECT_EQ (moduleCount (*engine, 0, 1), 3);
    // Index 0 is deleted again and again because the modules behind it move up. This empties the
    // sub-chain, so the cabinet from before cannot be the reason why none is added next.
    while (moduleCount (*engine, 1, 1) > 0)
        engine->deleteModule (engine->getModule (1, 1, 0), false);
    editor->showView (1, jEngineGUI::ampView);
    editor->say ("Insert UUID", twoCatUuid, 0);
    EXPECT_EQ (uuidsOf (*engine, 1, 1), list ({ plain (twoCatUuid) }));
    editor->showView (1, jEngineGUI::pedalView);
    editor->say ("Insert UUID", ampUuid, 0);
    EXPECT_EQ (uuidsOf (*engine, 1, 0), list ({ plain (ampUuid) }));

    // A replace never adds one.
    editor->showView (1, jEngineGUI::ampView);
    // A replace names the module by its name, an insert by its id. Index 0 is the two-category
    // amp, and a single-category amp takes its place, which on an insert would have brought a
    // cabinet.
    editor->say ("Replace module", "Edtest Amp", 0);
    EXPECT_EQ (uuidsOf (*engine, 1, 1), list ({ plain (ampUuid) }));
    EXPECT_EQ (engine->getBusyCounter(), 0);
}

TEST_F (MainEditor, InsertsABranchFamilyInSuffixOrderBeforeItsModule)
{
    open (false);
    editor->showView (0, jEngineGUI::pedalView);
    add (thruUuid, 0, 0);
    add (thruUuid, 0, 0);
    // Index 2 on a board of two modules is the end. The family's own module lands last with its
    // members before it in the order 1, 2, 3.
    editor->say ("Insert UUID", famUuid, 2);
    EXPECT_EQ (uuidsOf (*engine, 0, 0),
               list ({ plain (thruUuid), plain (thruUuid), plain (uuidWithSuffix (famUuid, 1)),
                                    plain (uuidWithSuffix (famUuid, 2)), plain (uuidWithSuffix (famUuid, 3)),
                                    plain (famUuid) }));

    editor->showView (1, jEngineGUI::pedalView);
    add (thruUuid, 1, 0);
    editor->say ("Insert UUID", famUuid, -1);
    // Four modules of the family plus the thru that was there: the -1 puts the family in front, at
    // 0 to 3, and moves the thru to 4.
    ASSERT_EQ (moduleCount (*engine, 1, 0), 5);
    EXPECT_EQ (plain (engine->getModule (1, 0, 0)->getUuid()), plain (uuidWithSuffix (famUuid, 1)));
    EXPECT_EQ (plain (engine->getModule (1, 0, 3)->getUuid()), plain (famUuid));
    EXPECT_EQ (plain (engine->getModule (1, 0, 4)->getUuid()), plain (thruUuid));

    // " [1]" without " [2]" is no family.
    editor->showView (0, jEngineGUI::rackView);
    editor->say ("Insert UUID", soloUuid, 0);
    EXPECT_EQ (uuidsOf (*engine, 0, 2), list ({ plain (soloUuid) }));

    // Replacing the family's module puts the members back before it.
    editor->showView (0, jEngineGUI::rackView);
    editor->say ("Replace module", "Fam", 0);
    // The Solo at index 0 is gone and Fam with its three members stands in its place, so the
    // module asked for ends up at index 3.
    ASSERT_EQ (moduleCount (*engine, 0, 2), 4);
    EXPECT_EQ (plain (engine->getModule (0, 2, 3)->getUuid()), plain (famUuid));
}

TEST_F (MainEditor, BuildsAFamilyUnderTheBusyCounterWithoutBlockingTheHost)
{
    open (false);
    // Set after open() and cleared right after the insert, so the counts cover the modules of this
    // one insert and nothing built before or later.
    probedProcessor = processor.get();
    probedEngine = engine;
    probeBuilt = probeCallbackFree = probeBusy = probeSilent = 0;
    editor->say ("Insert UUID", lockUuid, 0);
    probedProcessor = nullptr;
    probedEngine = nullptr;
    EXPECT_EQ (moduleCount (*engine, 0, 1), 3);
    EXPECT_EQ (probeBuilt.load(), 3);
    EXPECT_EQ (probeBusy.load(), 3) << "the busy counter is raised for every member";
    EXPECT_EQ (probeCallbackFree.load(), 3) << "the host's audio thread is never blocked by an insert";
    EXPECT_EQ (probeSilent.load(), 3) << "a block during the build plays silence";
    // The lock is re-entrant, so this try on the message thread shows that no other thread still
    // holds it. The exit must follow, or the lock would stay taken.
    EXPECT_TRUE (processor->getCallbackLock().tryEnter());
    processor->getCallbackLock().exit();
    EXPECT_EQ (engine->getBusyCounter(), 0);
}

TEST_F (MainEditor, ReplaysQueuedSayMessagesNewestFirst)
{
    open (false);
    editor->queueSayMessage ({ "reset_input_vexil_on_reload", 0, {}, {} });
    editor->queueSayMessage ({ "reset_input_vexil_on_reload", 1, {}, {} });
    EXPECT_EQ (editor->getNumQueuedSayMessages(), 2);
    // Nothing is replayed until the loop is pumped. Newest first means that 1 is applied and then
    // 0 over it, so the older value is the one that remains.
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return editor->getNumQueuedSayMessages() == 0; }, 2000));
    EXPECT_EQ ((int) editor->ask ("reset_input_vexil_on_reload"), 0) << "the older message lands last";
}

TEST_F (MainEditor, ShowsNotificationsFromOtherThreadsOneByOne)
{
    open();
    qv::clearNotifications();
    std::thread other ([this] {
        for (const auto* text : { "first", "second", "third" })
            showNotificationDialog (editor.get(), text);
    });
    other.join();
    auto shown = [this] {
        // Each notice sits in an overlay of its own, a direct child of the editor. JUCE keeps
        // children from back to front, so the list comes out in the order in which the notices
        // were put up.
        juce::StringArray texts;
        for (auto* child : editor->getChildren())
            if (auto* overlay = dynamic_cast<jInvisibleComponent*> (child))
                if (auto* d = dynamic_cast<mindlessMessageDialog*> (overlay->getDialog()))
                    texts.add (d->getMessage());
        return texts;
    };
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return shown().size() == 3; }, 3000));
    EXPECT_EQ (shown(), list ({ "first", "second", "third" }));
    EXPECT_EQ (qv::pendingNotificationCount(), 0);
}

TEST_F (MainEditor, AppliesOnlyTheLastTrailingCabinetRequest)
{
    open (false);
    auto* amp = add (britishUuid, 0, 1);
    auto* cab = add (cabMicUuid, 0, 1);
    editor->scheduleEnforceTrailingCabType (amp, 2);
    // There is one slot for a pending request, and the later call overwrites both the module and
    // the type. The amp's request for type 2 is never applied.
    editor->scheduleEnforceTrailingCabType (cab, 1);
    EXPECT_EQ (editor->getPendingCabModule(), cab);
    EXPECT_EQ (editor->getPendingCabType(), 1);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return editor->getPendingCabModule() == nullptr; }, 2000));

    // A module that goes takes its pending request and its clean-up entry along.
    editor->scheduleEnforceTrailingCabType (amp, 0);
    editor->scheduleModuleGUIDeletion (amp);
    EXPECT_EQ (editor->getNumModulesToCleanUp(), 1);
    // Both entries refer to the module and would be used later from the message loop. They have to
    // be dropped before the module is deleted, or that later step would work on a dangling
    // pointer.
    editor->forgetModule (amp);
    EXPECT_EQ (editor->getPendingCabModule(), nullptr);
    EXPECT_EQ (editor->getNumModulesToCleanUp(), 0);
}

TEST_F (MainEditor, DimsADisabledSubChainUnlessADialogIsOpen)
{
    open();
    qvtest::pump (50);
    auto* stack = editor->getAmpViewport();
    const auto area = stack->getBounds().withTrimmedTop (10).reduced (20);
    const float lit = qvtest::meanBrightness (qvtest::snapshot (*editor), area);
    engine->setGlobalSetting ("bEnableAmpsA", false, true, true);
    EXPECT_FALSE (editor->isShownSubChainEnabled());
    const float dimmed = qvtest::meanBrightness (qvtest::snapshot (*editor), area);
    // Half the brightness, with room for parts that do not scale exactly. If the lit area measured
    // 0.4, the dimmed one should be 0.2, give or take 0.02 + 0.04 = 0.06.
    EXPECT_NEAR (dimmed, lit * 0.5f, 0.02f + lit * 0.1f);
    EXPECT_LT (dimmed, lit);

    auto* note = showNotificationDialog (editor.get(), "over it");
    ASSERT_NE (note, nullptr);
    EXPECT_TRUE (isAnyDialogOpen());
    auto withDialog = qvtest::snapshot (*editor);
    // Away from the dialog the stack is drawn as it is.
    const float corner = qvtest::meanBrightness (withDialog, area.withHeight (8));
    EXPECT_GT (corner, dimmed * 0.5f);
    engine->setGlobalSetting ("bEnableAmpsA", true, true, true);
}

TEST_F (MainEditor, DropsTheRequestsOfACircuitThatGoes)
{
    open();
    auto* module = add (ampUuid, 0, 1);
    ASSERT_FALSE (module->getCircuits().empty());
    II_circuit* circuit = nullptr;
    // The module also holds its input and output circuits, and the probe may have been built in
    // float or in double. Both casts are tried, here and when its calls are counted.
    for (auto* c : module->getCircuits())
        if (dynamic_cast<qvtest::probe<float>*> (c) != nullptr || dynamic_cast<qvtest::probe<double>*> (c) != nullptr)
            circuit = c;
    ASSERT_NE (circuit, nullptr);
    auto calls = [circuit] {
        if (auto* p = dynamic_cast<qvtest::probe<float>*> (circuit))
            return p->calls.size();
        return dynamic_cast<qvtest::probe<double>*> (circuit)->calls.size();
    };

    // Through the engine's forwarder, as a circuit on another thread would.
    std::thread other ([this, circuit] {
        if (auto* services = engine->getEditor())
            services->beginProgress (circuit, "job", "", "Working", "Cancel", "Next", "");
    });
    other.join();
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return editor->getRequestList().getWindow ("job") != nullptr; }, 2000));
    editor->updateRTGUIProgress ("job", "Step", 0.0, 0.0, 10.0, "s");
    // Negative bounds and an empty unit leave what was set before. The value moves to 4 while the
    // upper end stays at 10 and the unit stays "s", as the three questions below confirm.
    editor->updateRTGUIProgress ("job", "Step", 4.0, -1.0, -1.0, {});
    EXPECT_EQ ((double) editor->ask ("RTGUI", "job", "PROGRESS_VALUE"), 4.0);
    EXPECT_EQ ((double) editor->ask ("RTGUI", "job", "PROGRESS_TO"), 10.0);
    EXPECT_EQ (editor->ask ("RTGUI", "job", "PROGRESS_UNIT").toString(), "s");

    // A SafePointer turns null when its component is deleted, so the test can ask whether the
    // window is gone without touching freed memory.
    juce::Component::SafePointer<rtgui_generic> window (editor->getRequestList().getWindow ("job"));
    // Only the editor forgets the module; the engine still owns it. The circuit pointer therefore
    // stays valid, and its list of calls can be read afterwards to see that no answer was sent.
    editor->forgetModule (module);
    EXPECT_EQ (window.getComponent(), nullptr) << "its window closes";
    EXPECT_EQ (editor->getRequestList().getNumRequests(), 0);
    qvtest::pump (50);
    EXPECT_EQ (calls(), 0u) << "nothing answers a circuit that is gone";

    // From another thread the window goes with the next command 999.
    editor->beginRTGUIRequest (circuit, "late", "", "Wait", "Cancel", "", "");
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return editor->getRequestList().getWindow ("late") != nullptr; }, 2000));
    juce::Component::SafePointer<rtgui_generic> late (editor->getRequestList().getWindow ("late"));
    std::thread purge ([this, circuit] { editor->forgetCircuit (circuit); });
    purge.join();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return late.getComponent() == nullptr; }, 2000));
    EXPECT_EQ (calls(), 0u);
}

TEST_F (MainEditor, ResetOfTheScaleRewritesOnlyThatOption)
{
    // The second attribute is one the editor does not know. It is there to show that a reset edits
    // the file in place instead of writing a fresh one.
    writeOptions ("gui_scaling=\"2.0\" laterOption=\"kept\"");
    qv::keepGuiSettingsFile().replaceWithText ("1");
    qvtest::AlertRecorder alerts;
    open (false);
    EXPECT_FALSE (qv::keepGuiSettingsFile().exists()) << "the flag is taken";
    juce::StringArray asked;
    qv::setOkCancelAnswerer ([&] (const juce::String& message, const juce::String& first, const juce::String& second,
                                  const juce::String& title) {
        asked.add (message + "|" + first + "|" + second + "|" + title);
        // False is the second button, Reset. The answerer holds a reference to the list above, so
        // it is taken away as soon as the question has come.
        return false;
    });
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! asked.isEmpty(); }, 3000));
    qv::setOkCancelAnswerer ({});
    EXPECT_EQ (asked, juce::StringArray ("You have changed the GUI scale factor.\n\nDo you wish to keep the setting "
                                         "or reset to normal?|Keep|Reset|Quorvane"));
    auto xml = juce::parseXML (options);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getDoubleAttribute ("gui_scaling"), 1.5);
    EXPECT_EQ (xml->getStringAttribute ("laterOption"), "kept");
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_EQ (alerts.texts()[0], "The GUI scaling has been reset.\n\nIt will be applied the next time you open the GUI.");

    // Without an options file "Reset" writes and says nothing.
    options.deleteFile();
    alerts.clear();
    EXPECT_FALSE (editor->resetGuiScaling());
    EXPECT_FALSE (options.exists());
    EXPECT_TRUE (alerts.texts().empty());
}

// The clone manager opens over a clone player (tests/account/cloud); a
// place that holds no module opens nothing.
TEST_F (MainEditor, TheCloneManagerNeedsAModuleAtThePlaceNamed)
{
    open();
    editor->say ("q5_clonemanager", 0);
    editor->say ("q5_clonemanager", -1);
    qvtest::pump (20);
    for (auto* child : editor->getChildren())
        EXPECT_EQ (dynamic_cast<jInvisibleComponent*> (child), nullptr) << "no dialog";
}

// A preset loaded by a program change takes modules out of the chains on the
// parameter thread while the editor may be painting their views: the module
// and its view go on the message thread, and whatever the module's circuits
// asked of the editor goes with them.
TEST_F (MainEditor, AModuleRemovedOnAnotherThreadGoesOnTheMessageThreadWithItsRequests)
{
    open();
    editor->showView (0, jEngineGUI::ampView);
    auto* module = add (ampUuid, 0, 1);
    editor->refreshModuleViews();
    ASSERT_NE (module->getGUI(), nullptr);
    juce::Component::SafePointer<juce::Component> view (&module->getGUI()->getViewComponent());
    II_circuit* circuit = module->getCircuits().front();

    std::thread worker ([this, circuit] {
        if (auto* services = engine->getEditor())
            services->beginProgress (circuit, "gone", "", "Working", "Cancel", "", "");
    });
    worker.join();
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return editor->getRequestList().getWindow ("gone") != nullptr; }, 2000));
    juce::Component::SafePointer<rtgui_generic> window (editor->getRequestList().getWindow ("gone"));

    // From here on the module pointer must not be used, because the engine may delete the module
    // as soon as the message loop runs. The checks below go through the engine and through
    // SafePointers instead.
    std::thread loader ([this, module] { engine->deleteModule (module, true); });
    loader.join();
    // The module has left the chain by the time the call returns, before a message is pumped. Its
    // view still exists at this point and goes later, on the message thread.
    EXPECT_EQ (engine->getNumModules (0, 1), 0);
    EXPECT_NE (view.getComponent(), nullptr) << "a view is never deleted off the message thread";

    ASSERT_TRUE (qvtest::pumpUntil ([&] { return view.getComponent() == nullptr; }, 2000));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return window.getComponent() == nullptr; }, 2000));
    EXPECT_EQ (editor->getRequestList().getNumRequests(), 0);
    // The deferred rebuild shows the empty rack without the module.
    qvtest::pump (50);
    EXPECT_EQ (editor->getNumShownModules(), 0);
}

// A profiler's wizard is open over the editor when its module goes: on the
// message thread (the player deletes it) or from another (a program change
// loads a preset), its page closes before the circuit is deleted.
TEST_F (MainEditor, AWizardPageClosesBeforeItsModuleGoes)
{
    open();
    editor->showView (0, jEngineGUI::ampView);
    // Both ways of deleting run the same checks. The second round starts from an empty sub-chain,
    // which the count at the end of the first one confirms.
    for (bool fromAnotherThread : { false, true })
    {
        SCOPED_TRACE (fromAnotherThread ? "program change" : "deleted by the player");
        auto* module = add (wizardUuid, 0, 1);
        editor->refreshModuleViews();
        qvtest::wizardProbe<float>* circuit = nullptr;
        for (auto* c : module->getCircuits())
            if (auto* w = dynamic_cast<qvtest::wizardProbe<float>*> (c))
                circuit = w;
        ASSERT_NE (circuit, nullptr);
        circuit->running = true;
        circuit->setParameter ("iOpenCloningWizard", 1);
        ASSERT_TRUE (circuit->isWizardOpen());
        EXPECT_EQ (circuit->getWizardParent(), editor.get()) << "over the editor, not the module's view";
        auto* start = dynamic_cast<wizard_vexilprofiler_v3_start*> (circuit->getCurrentPage());
        ASSERT_NE (start, nullptr);
        qvtest::click (start->getContinueButton(), start->getContinueButton().getLocalBounds().getCentre().toFloat());
        // Taken after the click, because Continue replaces the start page with the analysis page
        // and it is that second page which must not outlive the module.
        juce::Component::SafePointer<juce::Component> page (circuit->getCurrentPage());
        ASSERT_NE (dynamic_cast<wizard_vexilprofiler_v3_analyze*> (page.getComponent()), nullptr);
        circuit->updateProgress ("analysis", 50.0, 1);   // on its way when the module goes

        if (fromAnotherThread)
        {
            std::thread loader ([this, module] { engine->deleteModule (module, true); });
            loader.join();
        }
        else
        {
            engine->deleteModule (module, true);
        }
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return page.getComponent() == nullptr; }, 2000));
        qvtest::pump (250);   // the page's timer and the posted progress find nothing
        EXPECT_EQ (engine->getNumModules (0, 1), 0);
    }
}

// The instrument profile's questions: after a measurement that offered to
// save, and when a preset made with one of the player's profiles arrives,
// from the message thread or from a program change on another.
TEST_F (MainEditor, TheEngineAsksTheInstrumentProfileQuestionsOverTheEditor)
{
    open();
    // The argument is a null pointer that carries nothing but a type: decltype turns it into the
    // dialog class to count. This is why saveKind and applyKind are never set.
    const auto shown = [this] (auto* kind) {
        using Dialog = std::remove_pointer_t<decltype (kind)>;
        return (int) qvtest::openDialogs<Dialog> (*editor).size();
    };
    vexil_description_entry* saveKind = nullptr;
    input_vexil_reset_ir* applyKind = nullptr;

    // No device runs, so the run ends at once; its end offers to save.
    engine->setGlobalSetting ("pickupprofilenow", 1, true, true);
    engine->finishInputProfiling (false);
    qvtest::pump (30);
    EXPECT_EQ (shown (saveKind), 0) << "a cancelled run has nothing to save";
    // The cancelled run is over, so a new one has to be started before it can be finished with
    // success.
    engine->setGlobalSetting ("pickupprofilenow", 1, true, true);
    engine->finishInputProfiling (true);
    ASSERT_EQ (shown (saveKind), 1);
    auto* save = qvtest::openDialogs<vexil_description_entry> (*editor).front();
    save->getNameEditor().setText ("", false);
    save->closeWithDone();
    qvtest::pump (30);

    const juce::File profile (sharedFolderPath + "/profiles/input_options/Mine.vexilprofile");
    profile.getParentDirectory().createDirectory();
    profile.replaceWithText ("profile");
    const auto preset = qvtest::inputProfilePresetStream (profile.getFullPathName(), 1);
    // Loaded on the message thread, the question is already open when the call returns. The load
    // from another thread further down has to be pumped for.
    ASSERT_TRUE (engine->setPresetToEngine (preset, true, "", ""));
    ASSERT_EQ (shown (applyKind), 1);
    EXPECT_TRUE (qvtest::openDialogs<input_vexil_reset_ir> (*editor).front()->getAskToggle().getToggleState());
    qvtest::openDialogs<input_vexil_reset_ir> (*editor).front()->closeWithDone();
    qvtest::pump (30);
    EXPECT_EQ (shown (applyKind), 0);

    std::thread programChange ([this, &preset] { engine->setPresetToEngine (preset, true, "", ""); });
    programChange.join();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return shown (applyKind) == 1; }, 2000));
    qvtest::openDialogs<input_vexil_reset_ir> (*editor).front()->closeWithDone();
    qvtest::pump (30);

    // Not asked when the preset says so, or when the profile is not here.
    ASSERT_TRUE (engine->setPresetToEngine (qvtest::inputProfilePresetStream (profile.getFullPathName(), 0), true, "", ""));
    ASSERT_TRUE (engine->setPresetToEngine (qvtest::inputProfilePresetStream (sharedFolderPath + "/gone.vexilprofile", 1),
                                            true, "", ""));
    qvtest::pump (50);
    EXPECT_EQ (shown (applyKind), 0);
    profile.deleteFile();
}

// Circuits on a worker thread keep asking for dialogs while the editor is
// opened and closed: they reach it only while it exists.
TEST_F (MainEditor, WorkerRequestsMeetTheEditorOnlyWhileItExists)
{
    // Made by hand instead of through open(), since the engine has to exist before the worker
    // starts while editors come and go over it.
    processor = std::make_unique<jAudioProcessor>();
    engine = processor->getEngine();
    std::atomic<bool> stop { false };
    std::atomic<int> delivered { 0 };
    std::thread worker ([&] {
        while (! stop.load())
        {
            // Null while no editor exists, so it is asked for anew in each turn instead of being
            // kept. The pointer held here is what keeps a request and a closing editor apart.
            if (auto* services = engine->getEditor())
            {
                // No request has this name, so the calls do their full trip to the editor without
                // opening or changing a window.
                services->updateProgress ("nobody", "Step", 1.0, 0.0, 2.0, {});
                services->postRTGUIMessage (nullptr, "nobody", "Done");
                ++delivered;
            }
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 5; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> made (engine->createEditor (*processor));
        ASSERT_NE (made, nullptr);
        qvtest::pump (30);
        made.reset();
        EXPECT_EQ (engine->getEditor(), nullptr);
        qvtest::pump (10);
    }
    stop = true;
    worker.join();
    // Without this the test could pass when the worker never once met an open editor.
    EXPECT_GT (delivered.load(), 0);
}

// Adding a module as a player does: the add button opens the picker of the
// shown view, the search narrows it, a tile is chosen, the overlay follows
// the pointer and a click below the last module places it there.
TEST_F (MainEditor, AModuleChosenInThePickerIsPlacedWhereThePlayerClicks)
{
    open();
    editor->showView (0, jEngineGUI::ampView);
    add (britishUuid, 0, 1);
    editor->refreshModuleViews();
    const int before = engine->getNumModules (0, 1);
    ASSERT_GE (before, 1);

    auto& button = editor->getAmpBackground()->getAddButton();
    qvtest::click (button, button.getLocalBounds().getCentre().toFloat());
    auto* picker = editor->getTitleBar()->getModulePicker (jEngineGUI::ampView);
    ASSERT_NE (picker, nullptr);
    ASSERT_TRUE (picker->isVisible());
    EXPECT_TRUE (picker->getViewCategories().contains ("Amps"));

    // The text is typed in capitals and cut off inside the last word, yet it finds "Impulse
    // Response Cabinet": the search ignores case and accepts part of a name. The second argument
    // makes the field report the change, which runs the search.
    picker->getSearchComponent().getField().setText ("IMPULSE RESPONSE CAB", true);
    qvtest::pump (20);
    const auto tiles = picker->getShownTiles();
    ASSERT_EQ (tiles.size(), 1u);
    EXPECT_EQ (tiles[0]->getModuleName(), "Impulse Response Cabinet");
    tiles[0]->touchBegan ({ 10.0f, 10.0f });
    qvtest::pump (30);
    EXPECT_FALSE (picker->isShowing()) << "the picker is kept, hidden";

    // The overlay may be a direct child of the editor or sit inside one of its children, so both
    // levels are searched.
    moduleselectoverlay* overlay = nullptr;
    for (auto* child : editor->getChildren())
        for (auto* inner : child->getChildren())
            if (auto* o = dynamic_cast<moduleselectoverlay*> (inner))
                overlay = o;
    for (auto* child : editor->getChildren())
        if (auto* o = dynamic_cast<moduleselectoverlay*> (child))
            overlay = o;
    ASSERT_NE (overlay, nullptr);

    // Below the last module: the end of the stack.
    auto* last = viewOf (0, 1, before - 1);
    ASSERT_NE (last, nullptr);
    const auto below = overlay->getLocalPoint (last, juce::Point<int> (40, last->getHeight() + 20)).toFloat();
    qvtest::mouseMove (*overlay, below);
    // The position counts from 0, so a value equal to the old number of modules is the place after
    // the last one.
    EXPECT_EQ (overlay->getPosition(), before);
    qvtest::click (*overlay, below);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return engine->getNumModules (0, 1) == before + 1; }, 3000));
    EXPECT_EQ (plain (engine->getModule (0, 1, before)->getUuid()), plain (irCabUuid));
    qvtest::pump (30);
    EXPECT_NE (viewOf (0, 1, before), nullptr) << "the new module is shown";
}

// The audio thread with the editor on screen: the views poll, meter and
// repaint on the message thread, and a knob is turned there, while the host
// plays; the audio thread allocates nothing.
TEST_F (MainEditor, TheAudioThreadAllocatesNothingWhileTheEditorShows)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "a sanitizer owns the allocator in this build";
    open();
    editor->showView (0, jEngineGUI::ampView);
    add (britishUuid, 0, 1);
    add (cabMicUuid, 0, 1);
    editor->refreshModuleViews();
    processor->prepareToPlay (48000.0, 256);

    // Made before the counting starts, so that their memory is not charged to the audio thread.
    // The input is written again for each block because processBlock() puts its output into the
    // same buffer.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    auto play = [&] (int blocks) {
        double phase = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 256; ++i)
            {
                const auto x = static_cast<float> (0.2 * std::sin (phase));
                // At 48000 samples a second, 0.0288 radians a sample make a tone of about 220 Hz.
                // The phase runs on from block to block, so there are no jumps at their borders.
                phase += 0.0288;
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            processor->processBlock (buffer, midi);
        }
    };
    // The first blocks grow what the audio thread keeps.
    std::thread warm ([&] { play (200); });
    warm.join();
    qvtest::pump (100);

    std::atomic<bool> done { false };
    // Starting at -1 makes the test fail if the counts were never taken. They are plain values,
    // written by the audio thread and read after the join.
    long allocations = -1, frees = -1;
    std::thread audio ([&] {
        const qvtest::AllocationCount count;
        play (400);
        allocations = qvtest::AllocationCount::allocations();
        frees = qvtest::AllocationCount::frees();
        done = true;
    });
    auto* amp = viewOf (0, 1, 0);
    ASSERT_NE (amp, nullptr);
    auto* view = dynamic_cast<jModuleGUI*> (amp);
    ASSERT_NE (view, nullptr);
    // Drives the interface for as long as the audio plays, so painting, polling and the turning
    // knob overlap the counted blocks. The drag goes 30 pixels up; if the view has no such
    // control, the loop still pumps.
    while (! done.load())
    {
        if (auto* knob = view->findControlByMapName ("fGain", false))
        {
            const auto centre = knob->getBounds().getCentre().toFloat();
            qvtest::drag (*view, centre, centre.translated (0.0f, -30.0f));
        }
        qvtest::pump (20);
    }
    audio.join();
    processor->releaseResources();
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
}
} // namespace
} // namespace enginegui_tests
