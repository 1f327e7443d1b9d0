#pragma once

// What the editor's GUI tests share: the shared data folder the build fills,
// scoped replacements of the process-wide look-and-feel, shared folder and
// GUI archive, a fixture of an engine over the bundled modules, a processor
// without audio, component searches and archive bytes.

#include "engine/engine.h"
#include "tests/support/buildpaths.h"
#include "tests/support/cprogramtext.h"
#include "engine/enginehost.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/notificationdialog.h"
#include "gui/editor/editorviews.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/gui/controls/controltestsupport.h"
#include "tests/support/guitest.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace qvtest
{
// The shared data folder of the build (the qv_shared_data target packs the
// bundled modules and the GUI archives into it), or a file below it.
inline juce::File builtShared (const juce::String& relative = {})
{
    const juce::File root = qvtest::binaryDir().getChildFile ("shared");
    return relative.isEmpty() ? root : root.getChildFile (relative);
}

// A module a player made: a folder in the modules folder holding its
// description, its network (a C-program circuit between the module's input
// and output), the program's name as its default and the program, a gain.
constexpr const char* tinkerGainUuid = "6f1c2b7e-3a94-4d5e-8b21-c07a9e4d15f3";

// A C program whose output is its input times gain.
inline juce::String tinkerGainProgram (const juce::String& gain)
{
    return "/* Tinker gain: the input times a constant. */\n"
           "char g_pcAllDoubleParameters[] = \"fTrim\";\n"
           "char g_pcAllIntParameters[] = \"iMode\";\n"
           "static const tFLOAT* in[2];\n"
           "static tFLOAT* out[2];\n"
           "void hookUpInport (int pin, const tFLOAT* b) { if (pin >= 0 && pin < 2) in[pin] = b; }\n"
           "void hookUpOutport (int pin, tFLOAT* b) { if (pin >= 0 && pin < 2) out[pin] = b; }\n"
           "static void run (int c, int n) { int i; for (i = 0; i < n; ++i) out[c][i] = "
           + gain + " * in[c][i]; }\n"
           "void processMono (int n) { run (0, n); }\n"
           "void processStereo (int n) { run (0, n); run (1, n); }\n"
           + qvtest::kIgnoredParameters +
           "void start (double rate) {}\n"
           "void stop (void) {}\n";
}

inline void writeTinkerGainModule (const juce::File& modulesFolder)
{
    const auto folder = modulesFolder.getChildFile ("mine/Tinker Gain");
    folder.createDirectory();
    folder.getChildFile ("meta.xml").replaceWithText ("<module UUID=\"" + juce::String (tinkerGainUuid)
                                                      + "\" name=\"Tinker Gain\" description=\"A C program of my own\" "
                                                        "categories=\"Tinker\"/>");
    folder.getChildFile ("circuitnetwork.xml")
        .replaceWithText ("<circuitnetwork>"
                          "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
                          "<circuit stockname=\"tcc_circuit\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/></circuit>"
                          "<circuit stockname=\"moduleoutput\" SUID=\"3\"><nodemap MODULEOUTPUT=\"b\"/></circuit>"
                          "</circuitnetwork>");
    // A pedal with its LED and footswitch only: the program has no knobs yet.
    folder.getChildFile ("gui_pedal.xml")
        .replaceWithText ("<jControlPanel cx=\"160\" cy=\"320\">"
                          "<jControlLED x=\"63\" y=\"140\" bg=\"led_green.png\" MapName=\"MODULE_ENABLE\" iCondition1=\"1\"/>"
                          "<jControlButton x=\"48\" y=\"222\" filmstrip_p=\"footswitch\" MapName=\"MODULE_ENABLE\" "
                          "iMin=\"0\" iMax=\"1\" bToggle=\"1\" tipformat=\"Bypassed&#10;On\"/>"
                          "</jControlPanel>");
    juce::ValueTree defaults ("module"), program ("circuit");
    program.setProperty ("circuitname", "tcc_circuit", nullptr);
    program.setProperty ("suid", 2, nullptr);
    program.setProperty ("m_cProgramName", "gain.c", nullptr);
    defaults.appendChild (program, nullptr);
    juce::FileOutputStream out (folder.getChildFile ("default_preset.vt"));
    if (out.openedOk())
    {
        out.setPosition (0);
        out.truncate();
        defaults.writeToStream (out);
    }
    folder.getChildFile ("gain.c").replaceWithText (tinkerGainProgram ("2.0"));
}

//==============================================================================
// The program's look-and-feel as JUCE's default. install() after
// ensureGui() (the look-and-feel reads the desktop); remove() or the
// destructor puts the default back.
class scopedLookAndFeel
{
public:
    ~scopedLookAndFeel() { remove(); }

    void install()
    {
        laf = std::make_unique<lookAndFeelQuorvane>();
        juce::Desktop::getInstance().setDefaultLookAndFeel (laf.get());
    }
    void remove()
    {
        if (laf == nullptr)
            return;
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        laf.reset();
    }

    std::unique_ptr<lookAndFeelQuorvane> laf;
};

// The process's shared data folder path, replaced until restore() or the
// destructor.
class scopedSharedFolder
{
public:
    ~scopedSharedFolder() { restore(); }

    void set (const juce::File& folder)
    {
        if (! active)
            previous = sharedFolderPath;
        active = true;
        sharedFolderPath = folder.getFullPathName();
    }
    void restore()
    {
        if (active)
            sharedFolderPath = previous;
        active = false;
    }

private:
    juce::String previous;
    bool active = false;
};

// The built product art over the shared controls as the process's GUI
// archive, chained the way the program opens them; undone by restore() or
// the destructor.
class scopedGuiArchives
{
public:
    ~scopedGuiArchives() { restore(); }

    // False when the build's archives are not usable.
    bool install()
    {
        common = std::make_unique<jSimpleArchive> (builtShared ("gui/shared.sa").getFullPathName());
        product = std::make_unique<jSimpleArchive> (builtShared ("gui/Q5.sa").getFullPathName());
        product->setFallback (common.get(), false);
        if (! active)
            previous = guiArchive;
        active = true;
        guiArchive = product.get();
        return common->isValid() && product->isValid();
    }
    void restore()
    {
        if (active)
            guiArchive = previous;
        active = false;
    }

    std::unique_ptr<jSimpleArchive> common, product;

private:
    jSimpleArchive* previous = nullptr;
    bool active = false;
};

//==============================================================================
// A real engine over the built shared folder with the bundled modules and
// the editor library's view factory; views made on owner live in a window
// that a test opens with showOwner(). With withGuiArchives the built
// archives are the process's GUI archive before the engine is made.
class bundledEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (ensureGui());
        ASSERT_TRUE (builtShared ("gui/Q5.sa").existsAsFile()) << "build the qv_shared_data target";
        lookAndFeel.install();
        shared.set (builtShared());
        if (withGuiArchives)
            guiArchives.install();
        qv::installEditorViews();
        engine = std::make_unique<jcEngine> (&host);
    }

    void TearDown() override
    {
        pump (20);
        engine.reset(); // the modules take their views with them
        window.reset();
        guiArchives.restore();
        shared.restore();
        lookAndFeel.remove();
    }

    void showOwner (int width, int height)
    {
        owner.setSize (width, height);
        window = std::make_unique<TestWindow> (owner);
    }

    bool withGuiArchives = false;
    scopedLookAndFeel lookAndFeel;
    scopedSharedFolder shared;
    scopedGuiArchives guiArchives;
    jcOfflineEngineHost host;
    std::unique_ptr<jcEngine> engine;
    juce::Component owner;
    std::unique_ptr<TestWindow> window;
};

//==============================================================================
// Stands in for the component that owns views and dialogs: a fixed size,
// filled with one colour unless that is transparent.
class ownerStandIn : public juce::Component
{
public:
    ownerStandIn (int width, int height, juce::Colour fillColour = {}) : fill (fillColour) { setSize (width, height); }
    void paint (juce::Graphics& g) override
    {
        if (! fill.isTransparent())
            g.fillAll (fill);
    }

private:
    juce::Colour fill;
};

//==============================================================================
// A processor that makes no sound and has no editor of its own.
class silentProcessor : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

//==============================================================================
// Every component of a kind at or below the root, depth first.
template <typename T>
std::vector<T*> findAll (juce::Component& root)
{
    std::vector<T*> out;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c) {
        if (auto* t = dynamic_cast<T*> (&c))
            out.push_back (t);
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (root);
    return out;
}

// The first of them, or null.
template <typename T>
T* findInside (juce::Component& root)
{
    const auto all = findAll<T> (root);
    return all.empty() ? nullptr : all.front();
}

// The dialogs of a kind below the root that are shown (closed ones and ones
// kept hidden do not count).
template <typename T>
std::vector<T*> openDialogs (juce::Component& root)
{
    std::vector<T*> out;
    for (auto* d : findAll<T> (root))
        if (! d->isClosing() && d->isShowing())
            out.push_back (d);
    return out;
}

// Notices a test leaves open. A notice is deleted when it closes, never with
// the component it is shown over, so a fixture closes those below its root
// before it takes the root down.
inline void closeNotices (juce::Component& root)
{
    for (auto* notice : findAll<mindlessMessageDialog> (root))
        if (! notice->isClosing())
            notice->closeWithDone();
    pumpUntil ([&] { return findAll<mindlessMessageDialog> (root).empty(); }, 2000);
}

//==============================================================================
// Archive entry bytes.
inline juce::MemoryBlock bytesOf (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

inline juce::MemoryBlock encoded (const juce::Image& image, bool jpeg)
{
    if (! jpeg)
        return png (image);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// A PNG of one colour.
inline juce::MemoryBlock pngOf (int w, int h, juce::Colour colour)
{
    return png (solid (w, h, colour));
}
} // namespace qvtest
