// fxprobe: scans one plug-in family's folders for a host (scanner/fxprobe.h).
#include "common/jlog/jlog.h"
#include "scanner/fxprobe.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// A windowless application: the whole scan runs inside initialise, then it
// quits with the scan's exit code.
class FxprobeApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "App"; }
    const juce::String getApplicationVersion() override { return "0.99"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        setApplicationReturnValue (fxprobe::DOSTUFF (getCommandLineParameterArray()));
        jlog::shutdown();
        quit();
    }

    void shutdown() override {}
    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted (const juce::String&) override {}
};
} // namespace

START_JUCE_APPLICATION (FxprobeApplication)
