#pragma once

#include "gui/controls/base/systemopener.h"
#include "tests/support/qvtestfiles.h"

#include <juce_core/juce_core.h>

namespace qvtest
{
// The desktop's opener replaced, while the object lives, by a script that
// notes each argument it is handed, one a line.
class RecordingOpener
{
public:
    RecordingOpener()
    {
        auto script = folder.writeText ("opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log().getFullPathName() + "'\n");
        script.setExecutePermission (true);
        qv::setOpenerProgram (script.getFullPathName());
    }
    ~RecordingOpener()
    {
        qv::waitForOpeners (5000);
        qv::setOpenerProgram ({});
    }

    // What was opened so far, once every opener started has finished.
    juce::StringArray opened() const
    {
        qv::waitForOpeners (5000);
        juce::StringArray lines;
        log().readLines (lines);
        lines.removeEmptyStrings();
        return lines;
    }

private:
    juce::File log() const { return folder.file ("opened.txt"); }
    TempFolder folder;
};
} // namespace qvtest
