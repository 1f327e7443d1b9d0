#include "circuits/framework/showalert.h"

#include <iostream>
#include <mutex>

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

void showAlert (const juce::String& text)
{
    qv::AlertSink sink;
    {
        const std::lock_guard<std::mutex> guard (sinkLock());
        sink = currentSink();
    }

    if (sink)
        sink (text);
    else
        std::cerr << text << std::endl;
}

qv::AlertSink qv::setAlertSink (AlertSink sink)
{
    const std::lock_guard<std::mutex> guard (sinkLock());
    std::swap (currentSink(), sink);
    return sink;
}
