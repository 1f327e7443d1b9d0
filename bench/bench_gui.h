#pragma once

// The start-up the GUI benchmarks share: a virtual display, JUCE's GUI, the
// built shared folder as a program's data folder and the program's look.
#include "gui/controls/base/lookandfeelquorvane.h"
#include "presets/sharedfolder.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace qvbench
{
[[noreturn]] inline void fail (const char* bench, const char* what)
{
    std::fprintf (stderr, "%s: %s\n", bench, what);
    std::abort();
}

// Once per process. prefix is the program's ("Q5", "TG"): its GUI archive
// must be in the built shared folder.
inline void startGui (const char* bench, const char* prefix)
{
    static bool started = [&] {
        if (! qvtest::ensureGui())
            fail (bench, "no display (is Xvfb installed?)");
        // Kept to the end of the process and never shut down: a static one
        // would be destroyed after JUCE's own list of objects deleted at
        // shutdown (made later, so destroyed first), and its shutdown would
        // then walk freed memory.
        new juce::ScopedJuceInitialiser_GUI();
        const juce::File shared (qvtest::binaryPath() + "/shared");
        if (! shared.getChildFile ("gui/" + juce::String (prefix) + ".sa").existsAsFile())
            fail (bench, "the built shared folder is missing (build the qv_shared_data target)");
        const auto path = shared.getFullPathName();
        qv::initSharedFolderIn (qv::processSharedFolderState(), prefix, {},
                                [path] (const juce::String&, const juce::String&) { return path; });
        qv::installQuorvaneLookAndFeel();
        return true;
    }();
    (void) started;
}
} // namespace qvbench
