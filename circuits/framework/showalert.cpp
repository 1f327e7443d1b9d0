#include "circuits/framework/showalert.h"

#include "presets/hostservices.h"

#include <mutex>

// showAlert itself is the program's one alert of the shell's helpers
// (presets/hostservices): a second definition here would collide with it in
// every binary that links both. The sink rides on the shell's handler.

namespace
{
std::mutex& sinkLock()
{
    static std::mutex lock;
    return lock;
}

qv::AlertSink& currentSink()
{
    static qv::AlertSink sink;
    return sink;
}
} // namespace

qv::AlertSink qv::setAlertSink (AlertSink sink)
{
    const std::lock_guard<std::mutex> guard (sinkLock());
    const bool installing = static_cast<bool> (sink);
    std::swap (currentSink(), sink);

    if (installing)
        qv::setAlertHandler ([] (const juce::String&, const juce::String& text) {
            qv::AlertSink target;
            {
                const std::lock_guard<std::mutex> inner (sinkLock());
                target = currentSink();
            }
            if (target)
                target (text);
        });
    else
        qv::setAlertHandler ({});
    return sink;
}
