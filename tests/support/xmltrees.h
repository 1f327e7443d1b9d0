#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace qvtest
{
// An element tree as one line of text to compare: every element with its
// attributes in order and its children, text elements quoted, control
// characters shown by number.
inline juce::String describeXml (const juce::XmlElement* e)
{
    if (e == nullptr)
        return "(none)";
    auto quoted = [] (const juce::String& s) {
        juce::String out ("\"");
        for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (c < 0x20 || c == '\\' || c == '"' || c >= 0x7f)
                out << "\\u" << juce::String::toHexString ((int) c);
            else
                out << juce::String::charToString (c);
        }
        return out + "\"";
    };
    if (e->isTextElement())
        return quoted (e->getText());
    juce::String out (e->getTagName());
    if (e->getNumAttributes() > 0)
    {
        out << "{";
        for (int i = 0; i < e->getNumAttributes(); ++i)
            out << (i > 0 ? " " : "") << e->getAttributeName (i) << "=" << quoted (e->getAttributeValue (i));
        out << "}";
    }
    if (e->getFirstChildElement() != nullptr)
    {
        out << "[";
        bool first = true;
        for (const auto* c : e->getChildIterator())
        {
            out << (first ? "" : ",") << describeXml (c);
            first = false;
        }
        out << "]";
    }
    return out;
}

// Runs work on a thread of its own and waits for it at most ms: a reader
// that never returns fails the test that asked rather than holding the
// whole run. The thread is left to itself then, which is why work owns
// everything it touches.
inline bool finishesWithin (int ms, std::function<void()> work)
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    std::thread ([done, work = std::move (work)] {
        work();
        done->store (true);
    }).detach();
    const auto until = juce::Time::getMillisecondCounterHiRes() + ms;
    while (! done->load() && juce::Time::getMillisecondCounterHiRes() < until)
        juce::Thread::sleep (2);
    return done->load();
}
// An XML text wrapped as JUCE wraps a host state of a plug-in: a magic
// number, the text's length with its terminator, the text and a zero.
inline juce::MemoryBlock xmlAsHostState (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace qvtest
