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

juce::String qv::shownOnOneLine (const juce::String& text)
{
    juce::String out;
    for (const auto c : text)
    {
        if (c == '\\')
            out << "\\\\";
        else if (c < 0x20 || c == 0x7f)
            out << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
        else if ((c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029)
            out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
        else
            out << juce::String::charToString (c);
    }
    return out;
}
