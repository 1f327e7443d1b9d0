#pragma once

// A stand-in for the debug log's viewer: a local server that keeps every
// 548-byte record its clients send, decoded by the record table's offsets.
#include "common/jlog/jlog.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace qvtest
{
struct ViewerRecord
{
    juce::uint32 size = 0;
    juce::String type;
    juce::uint32 sequence = 0;
    juce::uint32 zero12 = 0;
    int depth = 0;
    int line = 0;
    int level = 0;
    juce::String text;
    juce::String file;
    juce::String tag;
};

inline juce::uint32 readU32 (const std::uint8_t* p)
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

inline juce::String readText (const std::uint8_t* p, size_t field)
{
    size_t n = 0;
    while (n < field && p[n] != 0)
        ++n;
    return juce::String::fromUTF8 ((const char*) p, (int) n);
}

inline ViewerRecord decodeRecord (const std::uint8_t* p)
{
    ViewerRecord r;
    r.size = readU32 (p);
    r.type = juce::String::fromUTF8 ((const char*) p + 4, 4);
    r.sequence = readU32 (p + 8);
    r.zero12 = readU32 (p + 12);
    r.depth = (int) readU32 (p + 16);
    r.line = (int) readU32 (p + 20);
    r.level = (int) readU32 (p + 24);
    r.text = readText (p + 28, 256);
    r.file = readText (p + 284, 254);
    r.tag = readText (p + 540, 8);
    return r;
}

class TestViewer final : private juce::InterprocessConnectionServer
{
public:
    ~TestViewer() override { close(); }

    // On a free port of the address; false when nothing could be bound.
    bool start (const juce::String& address = "127.0.0.1") { return beginWaitingForSocket (0, address); }
    int port() const { return getBoundPort(); }

    void close()
    {
        stop();
        // Disconnected outside the lock: a connection's thread may be
        // waiting for it with a record.
        juce::OwnedArray<Connection> closing;
        {
            const juce::ScopedLock sl (lock);
            closing.swapWith (connections);
        }
        closing.clear();
    }

    int connectionCount() const
    {
        const juce::ScopedLock sl (lock);
        return connections.size();
    }

    std::vector<ViewerRecord> records() const
    {
        const juce::ScopedLock sl (lock);
        return received;
    }

    int wrongSizedMessages() const
    {
        const juce::ScopedLock sl (lock);
        return wrongSize;
    }

    // Polls until the records satisfy the test or the time is up.
    bool waitFor (const std::function<bool (const std::vector<ViewerRecord>&)>& test, int timeoutMs = 10000) const
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (test (records()))
                return true;
            juce::Thread::sleep (10);
        }
        return test (records());
    }

    // The first record with exactly this text, or null.
    static const ViewerRecord* find (const std::vector<ViewerRecord>& rs, const juce::String& text)
    {
        for (const auto& r : rs)
            if (r.text == text)
                return &r;
        return nullptr;
    }

private:
    class Connection final : public juce::InterprocessConnection
    {
    public:
        explicit Connection (TestViewer& v) : juce::InterprocessConnection (false, jlog::connectionMagic), viewer (v) {}
        ~Connection() override { disconnect(); }
        void connectionMade() override {}
        void connectionLost() override {}
        void messageReceived (const juce::MemoryBlock& m) override
        {
            const juce::ScopedLock sl (viewer.lock);
            if (m.getSize() == (size_t) jlog::recordSize)
                viewer.received.push_back (decodeRecord (static_cast<const std::uint8_t*> (m.getData())));
            else
                ++viewer.wrongSize;
        }

    private:
        TestViewer& viewer;
    };

    juce::InterprocessConnection* createConnectionObject() override
    {
        const juce::ScopedLock sl (lock);
        return connections.add (new Connection (*this));
    }

    juce::CriticalSection lock;
    juce::OwnedArray<Connection> connections;
    std::vector<ViewerRecord> received;
    int wrongSize = 0;
};
} // namespace qvtest
