#pragma once

// What the preset browser's tests share: a fake engine over a store of a
// temporary shared data folder that records what the browser asks of it, a
// listener that records the messages it receives, a GUI archive holding the
// browser's descriptions, and a test bed tying them together with the
// process-wide shared folder path pointed at the temporary folder.

#include "circuits/framework/genericlistener.h"
#include "tests/support/buildpaths.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/editor/editorbackgrounds.h"
#include "presets/browser/bankpanel.h"
#include "presets/browser/browserengine.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "presets/store/presetmanager.h"
#include "tests/presets/store/storetestsupport.h"
#include "tests/support/guitest.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace qvtest
{
//==============================================================================
// One message as a listener or the engine received it.
struct BrowserMessage
{
    juce::String message;
    juce::var value1, value2, value3;
};

// Records every say and ask; asks are answered by `answer` (void without).
class RecordingListener : public genericlistener
{
public:
    void say (const juce::String& message, const juce::var& v1 = {}, const juce::var& v2 = {},
              const juce::var& v3 = {}) override
    {
        said.push_back ({ message, v1, v2, v3 });
        if (onSay)
            onSay (said.back());
    }

    juce::var ask (const juce::String& message, const juce::var& v1 = {}, const juce::var& v2 = {},
                   const juce::var& v3 = {}) override
    {
        asked.push_back ({ message, v1, v2, v3 });
        return answer ? answer (asked.back()) : juce::var();
    }

    int count (const juce::String& message) const { return countIn (said, message); }
    int countAsked (const juce::String& message) const { return countIn (asked, message); }
    bool has (const juce::String& message) const { return count (message) > 0; }
    // The last say of that message, null when none came.
    const BrowserMessage* last (const juce::String& message) const
    {
        for (auto it = said.rbegin(); it != said.rend(); ++it)
            if (it->message == message)
                return &*it;
        return nullptr;
    }
    juce::StringArray names() const
    {
        juce::StringArray n;
        for (const auto& m : said)
            n.add (m.message);
        return n;
    }
    void clear()
    {
        said.clear();
        asked.clear();
    }

    std::vector<BrowserMessage> said, asked;
    std::function<juce::var (const BrowserMessage&)> answer;
    std::function<void (const BrowserMessage&)> onSay;

private:
    static int countIn (const std::vector<BrowserMessage>& list, const juce::String& message)
    {
        int n = 0;
        for (const auto& m : list)
            n += m.message == message ? 1 : 0;
        return n;
    }
};

//==============================================================================
// An engine that plays nothing: it keeps the running preset's identifiers
// and the global settings a test gives it, runs every file operation on the
// store it was made with, and records each call with its arguments.
class FakeBrowserEngine : public jPresetBrowserEngine
{
public:
    struct Call
    {
        juce::String name;
        juce::StringArray args;
        ImportAnswer answer = ImportAnswer::noClash;
    };

    FakeBrowserEngine (jPresetManager& s, jSimpleArchive& a) : store (s), archive (a) {}

    jSimpleArchive& getArchive() override { return archive; }
    jPresetManager& getPresetStore() override { return store; }
    std::pair<juce::String, juce::String> getPresetIds() override { return { bankId, presetUuid }; }
    juce::var getGlobalSetting (const juce::String& name) override
    {
        const auto it = settings.find (name);
        return it != settings.end() ? it->second : juce::var();
    }

    bool loadPreset (const juce::String& bank, const juce::String& preset) override
    {
        record ("loadPreset", { bank, preset });
        juce::MemoryBlock bytes;
        const auto uuid = store.readPreset (bank, preset, bytes);
        if (bytes.getSize() == 0)
            return false;
        bankId = bank;
        presetUuid = uuid;
        return true;
    }

    juce::String savePresetToBank (const juce::String& bank, const juce::String& name, bool asNew) override
    {
        record ("savePresetToBank", { bank, name, asNew ? "new" : "existing" });
        const auto uuid = asNew || presetUuid.isEmpty() ? juce::Uuid().toString() : presetUuid;
        juce::String reason;
        const juce::StringArray modules { moduleId (1) };
        if (! store.savePreset (bank, uuid, name, presetRecord (moduleId (1), 8, 0), juce::Image(), modules, reason))
            return {};
        bankId = bank;
        presetUuid = uuid;
        return uuid;
    }

    bool renewPresetCaption() override
    {
        record ("renewPresetCaption", {});
        return knowsRunningPreset();
    }

    bool deletePreset (const juce::String& bank, const juce::String& preset) override
    {
        record ("deletePreset", { bank, preset });
        const bool done = store.deletePreset (bank, preset);
        // The running preset that was deleted is forgotten, as the engine does.
        if (done && bank.equalsIgnoreCase (bankId) && preset.equalsIgnoreCase (presetUuid))
            bankId = presetUuid = {};
        return done;
    }

    void forgetMissingPreset() override
    {
        record ("forgetMissingPreset", {});
        if (bankId.isNotEmpty() && presetUuid.isNotEmpty() && ! knowsRunningPreset())
            bankId = presetUuid = {};
    }

    bool exportBank (const juce::String& bank, const juce::String& target) override
    {
        record ("exportBank", { bank, target });
        return store.exportBank (bank, target);
    }

    bool exportPreset (const juce::String& bank, const juce::String& preset, const juce::String& target) override
    {
        record ("exportPreset", { bank, preset, target });
        return store.exportPreset (bank, preset, target);
    }

    bool importBank (const juce::String& path, ImportAnswer answer) override
    {
        record ("importBank", { path }, answer);
        return store.importBank (path, answer);
    }

    bool importPreset (const juce::String& bank, const juce::String& path, ImportAnswer answer) override
    {
        record ("importPreset", { bank, path }, answer);
        return store.importPreset (bank, path, answer);
    }

    //==========================================================================
    int count (const juce::String& name) const
    {
        int n = 0;
        for (const auto& c : calls)
            n += c.name == name ? 1 : 0;
        return n;
    }
    // The last call of that name, null when none came.
    const Call* last (const juce::String& name) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->name == name)
                return &*it;
        return nullptr;
    }
    juce::StringArray callNames() const
    {
        juce::StringArray n;
        for (const auto& c : calls)
            n.add (c.name);
        return n;
    }

    void setRunning (const juce::String& bank, const juce::String& preset)
    {
        bankId = bank;
        presetUuid = preset;
    }

    jPresetManager& store;
    jSimpleArchive& archive;
    juce::String bankId, presetUuid;
    std::map<juce::String, juce::var> settings;
    std::vector<Call> calls;
    // Runs inside every recorded call, after it was recorded.
    std::function<void (const Call&)> onCall;

private:
    void record (const juce::String& name, const juce::StringArray& args, ImportAnswer answer = ImportAnswer::noClash)
    {
        calls.push_back ({ name, args, answer });
        if (onCall)
            onCall (calls.back());
    }

    bool knowsRunningPreset()
    {
        if (bankId.isEmpty() || presetUuid.isEmpty())
            return false;
        for (const auto& p : store.getPresets (bankId))
            if (p.uuid.equalsIgnoreCase (presetUuid))
                return true;
        return false;
    }
};

//==============================================================================
// The browser's GUI descriptions, written by hand into a temporary folder
// opened as a directory archive: just the controls the strips bind by name,
// at fixed places (buttons from x = 300 on, so strips are at least 480 wide).
// Controls are text buttons: "unfold" toggles 0/1, the others are momentary.
class BrowserArchive
{
public:
    BrowserArchive()
    {
        const auto label = [] (const char* name, int x) {
            return juce::String ("<jControlTextLabel x=\"") + juce::String (x)
                 + "\" y=\"6\" cx=\"240\" cy=\"18\" fLabelSize=\"13\" colLabel=\"ffb7b7b7\" MapName=\"" + name
                 + "\"/>";
        };
        const auto toggle = [] (const char* name, int x) {
            return juce::String ("<jControlButtonText x=\"") + juce::String (x)
                 + "\" y=\"4\" cx=\"24\" cy=\"22\" cBottomLabel=\"+\" iMin=\"0\" iMax=\"1\" iInitialValue=\"0\""
                   " MapName=\""
                 + name + "\"/>";
        };
        const auto button = [] (const char* name, int x) {
            return juce::String ("<jControlButtonText x=\"") + juce::String (x)
                 + "\" y=\"4\" cx=\"36\" cy=\"22\" cBottomLabel=\"" + juce::String (name).substring (0, 3)
                 + "\" bToggle=\"0\" iMin=\"0\" iMax=\"1\" iInitialValue=\"0\" MapName=\"" + name + "\"/>";
        };
        const auto panel = [] (const juce::String& body, int cx = 480, int cy = 30) {
            return "<jControlPanel cx=\"" + juce::String (cx) + "\" cy=\"" + juce::String (cy) + "\" col=\"00000000\">"
                 + body + "</jControlPanel>";
        };

        folder.write ("Inter Regular.ctf", typefaceEntry());
        folder.writeText ("bankstrip.xml", panel (toggle ("unfold", 5) + label ("bankname", 45) + button ("delete", 300)
                                                  + button ("export_bank", 340) + button ("import_bank", 380)));
        folder.writeText ("bankstrip_loadonly.xml", panel (toggle ("unfold", 5) + label ("bankname", 45)));
        folder.writeText ("bankstrip_searchfilter.xml", panel (label ("bankname", 45)));
        folder.writeText ("presetstrip.xml", panel (toggle ("unfold", 5) + label ("presetname", 45)
                                                    + button ("delete", 300) + button ("export_preset", 340)
                                                    + button ("load", 380)));
        folder.writeText ("presetstrip_loadonly.xml",
                          panel (toggle ("unfold", 5) + label ("presetname", 45) + button ("load", 380)));
        folder.writeText ("presetstrip_salibrary.xml", panel (toggle ("unfold", 5) + label ("presetname", 45)));
        folder.writeText ("presetmanager_panel.xml", panel ({}, 640, 400));

        archive = std::make_unique<jSimpleArchiveDirectory> (folder.folder().getFullPathName());
    }

    jSimpleArchive& get() { return *archive; }

    // A typeface entry made from the system's sans-serif face, so that the
    // labels and text buttons have glyphs (and no typeface notice appears).
    static juce::MemoryBlock typefaceEntry()
    {
        juce::CustomTypeface face;
        face.setCharacteristics ("Inter", 0.8f, false, false, ' ');
        juce::Font source (juce::Font::getDefaultSansSerifFontName(), 20.0f, juce::Font::plain);
        if (auto typeface = source.getTypefacePtr())
            face.addGlyphsFromOtherTypeface (*typeface, ' ', 95);
        juce::MemoryOutputStream out;
        face.writeToStream (out);
        return out.getMemoryBlock();
    }
    juce::File file (const juce::String& name) const { return folder.file (name); }

    // Every entry the browser's strips and dialogs load, for checking that
    // another archive (the built one) can stand in for this one.
    static juce::StringArray descriptionNames()
    {
        return { "bankstrip.xml",     "bankstrip_loadonly.xml",   "bankstrip_searchfilter.xml", "presetstrip.xml",
                 "presetstrip_loadonly.xml", "presetstrip_salibrary.xml", "presetmanager_panel.xml" };
    }

private:
    TempFolder folder;
    std::unique_ptr<jSimpleArchive> archive;
};

// The built GUI archives of the build folder (product art over the shared
// resources, as the program chains them) when they hold every browser
// description; null otherwise.
inline std::unique_ptr<jSimpleArchive> openBuiltBrowserArchive (std::unique_ptr<jSimpleArchive>& sharedPart)
{
    const auto root = qvtest::binaryDir().getChildFile ("shared/gui");
    sharedPart = std::make_unique<jSimpleArchive> (root.getChildFile ("shared.sa").getFullPathName());
    auto product = std::make_unique<jSimpleArchive> (root.getChildFile ("Q5.sa").getFullPathName());
    if (! sharedPart->isValid() || ! product->isValid())
        return {};
    product->setFallback (sharedPart.get(), false);
    for (const auto& name : BrowserArchive::descriptionNames())
        if (! product->exists (name))
            return {};
    return product;
}

//==============================================================================
// A temporary shared data folder (the process's sharedFolderPath points at
// it while the bed lives), a store over it, a GUI archive, the fake engine,
// and helpers for banks and presets written straight to disk. Presets use
// module 1, which the store's module check knows.
class BrowserTestBed
{
public:
    // With builtArchive the build's GUI archives are used when they hold the
    // browser's descriptions; otherwise (and always without) the hand-made
    // one.
    explicit BrowserTestBed (bool builtArchive = false)
    {
        previousShared = sharedFolderPath;
        sharedFolderPath = files.shared().getFullPathName();
        files.install (moduleId (1));
        store = files.makeStore();
        if (builtArchive)
            built = openBuiltBrowserArchive (builtShared);
        engine = std::make_unique<FakeBrowserEngine> (*store, archive());
    }

    ~BrowserTestBed() { sharedFolderPath = previousShared; }

    jSimpleArchive& archive() { return built != nullptr ? *built : handMade.get(); }
    bool usesBuiltArchive() const { return built != nullptr; }

    // A user bank with presets in the given order (sort file written); preset
    // names and descriptions by index, "Preset <last two digits>" and "" when
    // not given.
    juce::File userBank (const juce::String& id, const juce::String& name, const juce::StringArray& presetIds,
                         const juce::StringArray& presetNames = {}, const juce::StringArray& descriptions = {})
    {
        auto bank = files.makeBank (id, name, &modules);
        for (int i = 0; i < presetIds.size(); ++i)
        {
            const auto& p = presetIds[i];
            const auto presetName = i < presetNames.size() ? presetNames[i] : "Preset " + p.getLastCharacters (2);
            files.makePreset (bank, p, presetName, &modules, presetRecord (moduleId (1), 8, 4), descriptions[i]);
        }
        writeSortFile (bank.getChildFile ("Q5_sort.txt"), presetIds);
        return bank;
    }

    // The bank order of /presets.
    void bankOrder (const juce::StringArray& ids) { writeSortFile (files.presets().getChildFile ("Q5_sort.txt"), ids); }

    // A packed (factory) bank "<name>.sa" with the given presets.
    juce::File packedBank (const juce::String& name, const juce::StringArray& presetIds)
    {
        return files.packBank (name + ".sa", StoreFixture::packedBankEntries (name, modules, presetIds));
    }

    // What the store lists now (it rescans when sync.txt changed).
    juce::StringArray presetOrder (const juce::String& bankId) { return uuidsOf (store->getPresets (bankId)); }
    juce::StringArray banksListed()
    {
        std::vector<bankinfo> banks;
        store->getBanks (banks);
        return idsOf (banks);
    }
    // The lines of a sort file without the empty one after the last CR LF.
    static juce::StringArray sortLines (const juce::File& file)
    {
        juce::StringArray lines;
        lines.addTokens (file.loadFileAsString(), "\r\n", {});
        lines.removeEmptyStrings();
        return lines;
    }

    const juce::StringArray modules { moduleId (1) };
    StoreFixture files;
    std::unique_ptr<jPresetManager> store;
    BrowserArchive handMade;
    std::unique_ptr<jSimpleArchive> builtShared, built;
    std::unique_ptr<FakeBrowserEngine> engine;

private:
    juce::String previousShared;
};

//==============================================================================
// A GoogleTest fixture for the browser's GUI tests: a display, the program's
// look-and-feel as JUCE's default, a test bed and a host component that a
// test puts into a real window with showHost().
class BrowserGuiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (ensureGui());
        laf = std::make_unique<lookAndFeelQuorvane>();
        juce::Desktop::getInstance().setDefaultLookAndFeel (laf.get());
        bed = std::make_unique<BrowserTestBed> (useBuiltArchive);
    }

    void TearDown() override
    {
        pump (20);
        window.reset();
        pump (5);
        bed.reset();
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        laf.reset();
    }

    void showHost (int width, int height)
    {
        host.setSize (width, height);
        window = std::make_unique<TestWindow> (host);
    }

    FakeBrowserEngine& engine() { return *bed->engine; }
    jPresetManager& store() { return *bed->store; }

    bool useBuiltArchive = false;
    std::unique_ptr<lookAndFeelQuorvane> laf;
    std::unique_ptr<BrowserTestBed> bed;
    juce::Component host;
    std::unique_ptr<TestWindow> window;
};

//==============================================================================
// The browser's GUI tests of the bank list: a touch viewport filling the
// shown host and a list of the test bed's banks in it.
class BankListGuiTest : public BrowserGuiTest
{
protected:
    // Shows the host and puts the viewport into it.
    void showListHost (int width, int height)
    {
        showHost (width, height);
        // Made here, after the display is set up: a component made earlier
        // would tie JUCE to no display.
        viewportHolder = std::make_unique<touchScreenViewport> ("Presets", false, true);
        viewport().setBounds (host.getLocalBounds());
        host.addAndMakeVisible (viewport());
    }

    void TearDown() override
    {
        if (viewportHolder != nullptr)
            viewport().setViewedComponent (nullptr, false);
        theList.reset();
        viewportHolder.reset();
        BrowserGuiTest::TearDown();
    }

    // A new list (520 wide) in the viewport, after an empty search.
    bankbackgroundpanel& showList (genericlistener* up, int minHeight)
    {
        viewport().setViewedComponent (nullptr, false);
        theList = std::make_unique<bankbackgroundpanelPRESETS> (&host, &engine(), up, 520, minHeight, "", "", false);
        viewport().setViewedComponent (theList.get(), false);
        theList->setViewport (&viewport());
        theList->say ("searchfilter", juce::String());
        return *theList;
    }

    bankwithpresetspanel& row (const juce::String& bankId)
    {
        auto* r = theList->findPanel (bankId);
        EXPECT_NE (r, nullptr) << bankId;
        return *r;
    }

    const juce::String bankA = fixedUuid (1), bankB = fixedUuid (2), bankC = fixedUuid (3);
    const juce::String a1 = fixedUuid (11), a2 = fixedUuid (12), a3 = fixedUuid (13);
    const juce::String b1 = fixedUuid (21), b2 = fixedUuid (22);

    touchScreenViewport& viewport() { return *viewportHolder; }
    std::unique_ptr<touchScreenViewport> viewportHolder;
    std::unique_ptr<bankbackgroundpanelPRESETS> theList;
};
} // namespace qvtest
