#pragma once

// What the wizard tests that show the clone library share: the cloning
// program's art as the GUI archive (its own archive, then the simulator's,
// then the shared one, as the program reads them), no warning boxes, and a
// clones folder of the test's own clones, each a built factory clone under
// another name and kind.
#include "clones/clonefileaccess.h"
#include "clones/clonelibrary.h"
#include "clones/clonepackage.h"
#include "engine/warningbox.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/notificationdialog.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"

#include <gtest/gtest.h>

#include <memory>

namespace qvtest
{
class CloneLibrarySetup
{
public:
    // Call with ASSERT_NO_FATAL_FAILURE: a missing display or shared folder
    // fails the test.
    void setUp()
    {
        ASSERT_TRUE (qvtest::ensureGui());
        ASSERT_TRUE (factoryClone().existsAsFile()) << "build qv_shared_data";
        qv::installQuorvaneLookAndFeel();
        qv::installNotificationDialogs();
        previousWarnings = qv::setWarningBoxHandler ([] (const juce::String&, const juce::String&, const juce::String&) {});
        common = std::make_unique<jSimpleArchive> (shared().getChildFile ("gui/shared.sa").getFullPathName());
        simulator = std::make_unique<jSimpleArchive> (shared().getChildFile ("gui/Q5.sa").getFullPathName());
        product = std::make_unique<jSimpleArchive> (shared().getChildFile ("gui/TG.sa").getFullPathName());
        product->appendFallback (simulator.get(), false);
        product->appendFallback (common.get(), false);
        previousGuiArchive = guiArchive;
        guiArchive = product.get();

        clones().deleteRecursively();
        clones().createDirectory();
        kvtTG::clonesPackedFolder().deleteRecursively();
    }

    void tearDown()
    {
        qv::setWarningBoxHandler (previousWarnings);
        guiArchive = previousGuiArchive;
    }

    jSimpleArchive* archive() const { return product.get(); }

    static juce::File clones() { return kvtTG::clonesFolder(); }

    // A copy of a factory clone in the clones folder, named and of a kind
    // (0 stack, 1 pre, 2 stomp).
    static juce::File makeClone (const juce::String& file, const juce::String& name, int device)
    {
        const auto f = clones().getChildFile (file);
        factoryClone().copyFileTo (f);
        kvtTG::ClonePackageUpdate update;
        update.clonePath = f.getFullPathName();
        update.meta = { { "name", name }, { "device", juce::String (device) }, { "amp", name } };
        EXPECT_TRUE (kvtTG::updateClonePackage (update, false)) << file;
        return f;
    }

private:
    static juce::File shared() { return juce::File (qvtest::binaryPath() + "/shared"); }
    static juce::File factoryClone() { return shared().getChildFile ("clones/british_crunch.tg"); }

    std::unique_ptr<jSimpleArchive> common, simulator, product;
    qv::WarningBoxHandler previousWarnings;
    jSimpleArchive* previousGuiArchive = nullptr;
};
} // namespace qvtest
