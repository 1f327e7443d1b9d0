#include "schematic/editors/tweaksourcecode.h"

#include "circuits/digital/tcccircuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "gui/controls/base/notificationdialog.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "schematic/circuitpanel.h"
#include "schematic/editordispatch.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tweaksourcecodetest
{
using qvtest::openDialogs;

void clickCentre (juce::Component& c)
{
    qvtest::click (c, c.getLocalBounds().toFloat().getCentre());
}

// A real window over a host component, and a C-program circuit made by the
// registry from a module archive (a folder) holding its program.
class TweakSourceCodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        lookAndFeel.install();
        fillCircuitRegistry();
        const auto programs = qvtest::sourceDir().getChildFile ("tests/circuits/digital/tccprograms");
        for (auto* name : { "gainpole.c", "gainpole.h" })
            archiveFolder.writeText (name, programs.getChildFile (name).loadFileAsString());
        archive = std::make_unique<jSimpleArchiveDirectory> (archiveFolder.folder().getFullPathName());
        circuit = createDoubleCircuit ("tcc_circuit", 1, juce::ValueTree ("circuit"), archive.get(), nullptr);
        ASSERT_NE (circuit, nullptr);
        host = std::make_unique<qvtest::ownerStandIn> (700, 420, juce::Colours::darkgrey);
        window = std::make_unique<qvtest::TestWindow> (*host);
    }

    void TearDown() override
    {
        for (auto& d : openDialogs<jpseudomodaldialog> (*host))
            d->close ({});
        qvtest::pump (30);
        window.reset();
        host.reset();
    }

    tweak_sourcecode* openEditor()
    {
        auto* editor = new tweak_sourcecode (circuit.get(), host.get(), &listener);
        qvtest::pump (30);
        return editor;
    }

    // Presses "Compile..." and answers the report the message dialog shows.
    juce::String compileAndRead (tweak_sourcecode& editor)
    {
        const auto before = openDialogs<mindlessMessageDialog> (*host).size();
        clickCentre (editor.getCompileButton());
        EXPECT_TRUE (qvtest::pumpUntil ([&] { return openDialogs<mindlessMessageDialog> (*host).size() > before; }, 5000));
        auto shown = openDialogs<mindlessMessageDialog> (*host);
        return shown.empty() ? juce::String() : shown.back()->getMessage();
    }

    void shoot (const juce::String& name)
    {
        qvtest::pump (50);
        EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (*host), qvtest::screenshotFile (name)));
    }

    qvtest::scopedLookAndFeel lookAndFeel;
    qvtest::TempFolder archiveFolder;
    std::unique_ptr<jSimpleArchiveDirectory> archive;
    std::unique_ptr<II_circuit> circuit;
    std::unique_ptr<qvtest::ownerStandIn> host;
    std::unique_ptr<qvtest::TestWindow> window;
    qvtest::recordingListener listener;
    qvtest::AlertRecorder alerts;
};

// The editor names the file; each press of "Compile..." is a test compile of
// its own with its own report, and the names it found stay on the circuit.
TEST_F (TweakSourceCodeTest, NamesTheFileAndReportsEachTestCompile)
{
    circuit->addParameter ("m_cProgramName", "gainpole.c", true);
    auto* editor = openEditor();
    EXPECT_EQ (editor->getFileText(), "Source code file: gainpole.c");
    EXPECT_EQ (editor->getCompileButton().getTooltip(), "This will only do a test compilation to check the code for errors.");
    shoot ("tweak_sourcecode");
    EXPECT_TRUE (circuit->ask ("parameter internal", 0).isVoid());

    EXPECT_EQ (compileAndRead (*editor), "Compilation successful!");
    shoot ("tweak_sourcecode_report");
    EXPECT_EQ (circuit->ask ("parameter internal", 0).toString(), "fGain");
    EXPECT_EQ (circuit->ask ("parameter internal", 2).toString(), "iBypass");

    // A broken program: the second report is its own, and the names of the
    // last successful compile stay.
    for (auto* d : openDialogs<mindlessMessageDialog> (*host))
        d->closeWithDone();
    qvtest::pump (30);
    archiveFolder.writeText ("gainpole.c", "int broken (void) { return undeclared; }\n");
    EXPECT_TRUE (compileAndRead (*editor).startsWith ("Compilation failed!\n\nError: Line 1: "));
    shoot ("tweak_sourcecode_report_error");
    EXPECT_EQ (circuit->ask ("parameter internal", 1).toString(), "fCutoffHz");
}

// The test compile reads the module's own files only: a program file, or a
// file it includes, that is a link out of the module's folder is refused by
// name, and the report quotes nothing of what it leads to (before, the
// outside file was compiled and its words came back in the errors).
TEST_F (TweakSourceCodeTest, TheTestCompileRefusesALinkOutOfTheModule)
{
    qvtest::TempFolder outside;
    // Words the compiler quotes back in its error.
    const auto words = outside.writeText ("words.txt", "int leak = hiddenword;\n");
    const std::string program = archiveFolder.folder().getChildFile ("gainpole.c").loadFileAsString().toStdString();
    struct row
    {
        const char* name;
        const char* link;   // the module's file made a link to the outside words
        const char* report;
    };
    const row rows[] = {
        { "the program", "prog.c", "prog.c is not read: it is a link that leads out of its folder" },
        { "an include", "gainpole.h", "gainpole.h is not read: it is a link that leads out of its folder" },
    };
    circuit->addParameter ("m_cProgramName", "prog.c", true);
    auto* editor = openEditor();
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        archiveFolder.file ("prog.c").deleteFile();
        archiveFolder.writeText ("prog.c", program);
        archiveFolder.file (r.link).deleteFile();
        ASSERT_EQ (::symlink (words.getFullPathName().toRawUTF8(), archiveFolder.file (r.link).getFullPathName().toRawUTF8()), 0);
        const auto report = compileAndRead (*editor);
        EXPECT_TRUE (report.startsWith ("Compilation failed!")) << report;
        EXPECT_TRUE (report.contains (r.report)) << report;
        EXPECT_FALSE (report.contains ("hiddenword")) << report;
        for (auto* d : openDialogs<mindlessMessageDialog> (*host))
            d->closeWithDone();
        qvtest::pump (30);
    }
}

TEST_F (TweakSourceCodeTest, WithoutAProgramTheCompileFailsWithNothingMore)
{
    auto* editor = openEditor();
    EXPECT_EQ (editor->getFileText(), "Source code file: ");
    EXPECT_EQ (compileAndRead (*editor), "Compilation failed!");
}

// The mapping dialog lists the compiled names with their global names and
// writes every row on close: a typed name maps, a cleared one unmaps.
TEST_F (TweakSourceCodeTest, ParameterMappingListsTheCompiledNamesAndWritesEveryRow)
{
    circuit->addParameter ("m_cProgramName", "gainpole.c", true);
    auto* editor = openEditor();
    clickCentre (editor->getMappingButton());
    auto empty = openDialogs<tweak_sourcecode_all_parameters> (*host);
    ASSERT_EQ (empty.size(), 1u);
    EXPECT_EQ (empty[0]->getRowCount(), 0);
    empty[0]->closeWithDone();
    qvtest::pump (30);
    EXPECT_TRUE (openDialogs<tweak_sourcecode_all_parameters> (*host).empty());

    ASSERT_EQ (compileAndRead (*editor), "Compilation successful!");
    for (auto* d : openDialogs<mindlessMessageDialog> (*host))
        d->closeWithDone();
    // The report goes on the next message-loop turn; until then its overlay
    // takes the click.
    qvtest::pump (30);
    circuit->setParameterMapEntry ("fCutoffHz", "Tone", true);
    circuit->setParameterMapEntry ("iBypass", "Bypass", true);
    clickCentre (editor->getMappingButton());
    auto shown = openDialogs<tweak_sourcecode_all_parameters> (*host);
    ASSERT_EQ (shown.size(), 1u);
    auto* mapping = shown[0];
    ASSERT_EQ (mapping->getRowCount(), 3);
    EXPECT_EQ (mapping->getRowName (0), "fGain");
    EXPECT_EQ (mapping->getRowEditor (1).getText(), "Tone");
    mapping->getRowEditor (0).setText ("Gain");
    mapping->getRowEditor (1).setText ("");
    shoot ("tweak_sourcecode_all_parameters");
    mapping->closeWithDone();
    qvtest::pump (30);
    EXPECT_EQ (circuit->findParameterMapEntry ("fGain"), "Gain");
    EXPECT_EQ (circuit->findParameterMapEntry ("fCutoffHz"), "");
    EXPECT_EQ (circuit->findParameterMapEntry ("iBypass"), "Bypass");
}

// A module removed (its circuit destroyed) while the dialogs are open: both
// close, writing nothing.
TEST_F (TweakSourceCodeTest, DialogsCloseWhenTheirCircuitGoes)
{
    circuit->addParameter ("m_cProgramName", "gainpole.c", true);
    juce::Component::SafePointer<tweak_sourcecode> editor (openEditor());
    clickCentre (editor->getMappingButton());
    ASSERT_EQ (openDialogs<tweak_sourcecode_all_parameters> (*host).size(), 1u);
    circuit.reset();
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return openDialogs<jpseudomodaldialog> (*host).empty(); }, 2000));
}
// A click on the drawing's source-code symbol opens the editor for the
// panel's circuit over the panel's host.
TEST_F (TweakSourceCodeTest, PanelClickOnTheSourceSymbolOpensTheEditor)
{
    circuit->addParameter ("m_cProgramName", "gainpole.c", true);
    qvtest::TempFolder shared;
    shared.writeText ("gui/circuits/" + circuit->getName() + ".asc",
                      "RECTANGLE Normal 0 0 400 300\nSYMBOL tweak_sourcecode 100 100 R0\nSYMATTR InstName SOURCE\n");
    const juce::String savedShared = sharedFolderPath;
    sharedFolderPath = shared.folder().getFullPathName();
    {
        qv::SymbolDrawableCache cache;
        circuitpanel panel (circuit->getName(), circuit.get(), host.get(), nullptr, nullptr, -1, nullptr, true, &cache);
        const SchematicElement* source = nullptr;
        for (const auto& e : panel.getElements())
            if (e.kind == SchematicElement::Kind::tweakSourceCode)
                source = &e;
        ASSERT_NE (source, nullptr);
        EXPECT_TRUE (panel.openEditorAt (source->bounds.getCentre()));
        qvtest::pump (30);
        auto editors = openDialogs<tweak_sourcecode> (*host);
        ASSERT_EQ (editors.size(), 1u);
        EXPECT_EQ (editors[0]->getFileText(), "Source code file: gainpole.c");
        editors[0]->closeWithDone();
        qvtest::pump (30);
    }
    sharedFolderPath = savedShared;
}
} // namespace tweaksourcecodetest
