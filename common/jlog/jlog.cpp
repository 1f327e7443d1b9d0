/*
 * Packs log texts into fixed-size records and hands them to a background thread that sends them to
 * a viewer over a local socket. One shared state holds the queue, the link's status, the settings
 * and the table of calling threads. A log call checks two atomics, then queues its records under
 * the log lock, starts the sender if there is none yet, and wakes it. The sender connects,
 * announces itself and empties the queue from the front. A failed connection or a stop sets a flag
 * that later log calls test first, and configure() clears it again.
 */
#include "common/jlog/jlog.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <deque>
#include <memory>
#include <vector>

namespace jlog
{
namespace
{
// The link moves forward through these values, skipping connected when no viewer answers; only
// configure() sets it back to none.
enum class Link
{
    none,        // no sender yet
    connecting,  // the sender is trying the viewer addresses
    connected,
    closed       // no viewer, connection lost, or stopped
};

struct ThreadEntry
{
    juce::uint64 id = 0;
    juce::String tag;
    int depth = 0;
};

class Sender;

struct State
{
    ~State();

    // Guards the queue, sequence, flag, link, settings and sender. Where both locks are held, this
    // one is taken before registryLock; the opposite order could deadlock.
    juce::CriticalSection logLock;
    std::deque<Record> queue;
    juce::uint32 sequence = 0;
    bool shutdownFlag = false;
    Link link = Link::none;
    Settings settings;
    std::unique_ptr<Sender> sender;

    // 0 not read yet, 1 off, 2 on; read without the lock by every log call.
    std::atomic<int> enabled { 0 };
    // Mirrors shutdownFlag, so a switched-off client costs one load.
    std::atomic<bool> off { false };

    juce::CriticalSection registryLock;
    std::vector<ThreadEntry> registry;
};

State& state()
{
    static State s;
    return s;
}

juce::uint64 currentThreadKey()
{
    return (juce::uint64) (juce::pointer_sized_uint) juce::Thread::getCurrentThreadId();
}

// The calling thread's entry; a new thread is appended. Caller holds the
// registry lock.
ThreadEntry& entryForCallingThread (State& st)
{
    // The returned reference points into the vector, so it holds only until another thread's entry
    // is appended; callers use it within the registry lock. The tag takes the size before the
    // append, so the first thread is "T = 0" and the second "T = 1".
    const auto id = currentThreadKey();
    for (auto& e : st.registry)
        if (e.id == id)
            return e;
    ThreadEntry e;
    e.id = id;
    e.tag = "T = " + juce::String ((int) st.registry.size());
    st.registry.push_back (e);
    return st.registry.back();
}

// Writes the bytes by shifting, so the order is little-endian on every machine: 548 (0x224)
// becomes 24 02 00 00.
void putU32 (Record& r, size_t offset, juce::uint32 v)
{
    r[offset] = (std::uint8_t) (v & 0xff);
    r[offset + 1] = (std::uint8_t) ((v >> 8) & 0xff);
    r[offset + 2] = (std::uint8_t) ((v >> 16) & 0xff);
    r[offset + 3] = (std::uint8_t) ((v >> 24) & 0xff);
}

// The longest prefix of at most maxBytes that ends on a character boundary.
size_t utf8Prefix (const char* utf8, size_t length, size_t maxBytes)
{
    if (length <= maxBytes)
        return length;
    size_t n = maxBytes;
    // utf8[n] is the first byte left out. If it continues a character, that character would be
    // split, so the cut moves back to its lead byte: with a limit of 255 and a two-byte character
    // at 254 and 255, n goes to 254 and the whole character is dropped.
    while (n > 0 && (((unsigned char) utf8[n]) & 0xc0) == 0x80)
        --n;
    return n;
}

// Appends one record; the caller holds the log lock.
void queueLocked (State& st, const juce::String& text, const char* file, int line, int level)
{
    // Tested before the sequence number is raised, so a dropped record leaves no gap in the
    // numbers the viewer sees.
    if (st.queue.size() >= (size_t) queueLimit)
        return;
    int depth = 0;
    juce::String tag;
    {
        const juce::ScopedLock rl (st.registryLock);
        auto& e = entryForCallingThread (st);
        depth = e.depth;
        tag = e.tag;
    }
    st.queue.push_back (makeRecord (++st.sequence, depth, line, level, text, file, tag));
}

// "Jan 5 2024" and "240105" from the compiler's "Jan  5 2024".
juce::String buildDateWords()
{
    const juce::String d (__DATE__);
    // The day is padded with a space below 10: characters 4 and 5 are " 5", which trims and parses
    // to 5.
    return d.substring (0, 3) + " " + juce::String (d.substring (4, 6).trim().getIntValue()) + " " + d.substring (7);
}

juce::String buildDateDigits()
{
    const juce::String d (__DATE__);
    const juce::StringArray months { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    // indexOf counts from 0, so "Jan" gives 0 + 1 = 1; the year 2024 is reduced to 24.
    const int month = months.indexOf (d.substring (0, 3)) + 1;
    const int day = d.substring (4, 6).trim().getIntValue();
    const int year = d.substring (7).getIntValue() % 100;
    return juce::String::formatted ("%02d%02d%02d", year, month, day);
}

class ViewerConnection final : public juce::InterprocessConnection
{
public:
    // The false makes JUCE call back on the connection's own thread rather than the message
    // thread, so connectionLost() has to take the log lock.
    ViewerConnection() : juce::InterprocessConnection (false, connectionMagic) {}
    // Disconnecting here, while this class is still whole, keeps a callback from reaching an
    // object whose derived part is gone.
    ~ViewerConnection() override { disconnect(); }

    bool connectToViewer (const Settings& settings)
    {
        if (connectToSocket ("127.0.0.1", settings.port, 100))
            return true;
        // Settings given to configure() have not been through the environment's filter, so the
        // address is checked again before use.
        if (settings.secondaryAddress.isNotEmpty() && isLoopbackAddress (settings.secondaryAddress))
            return connectToSocket (settings.secondaryAddress, settings.port, 1000);
        return false;
    }

    void connectionMade() override {}

    void connectionLost() override
    {
        auto& st = state();
        const juce::ScopedLock sl (st.logLock);
        // A loss while still connecting changes nothing here; run() finds it when a send fails and
        // the connection reports itself closed.
        if (st.link == Link::connected)
            st.link = Link::closed;
    }

    void messageReceived (const juce::MemoryBlock&) override {}
};

class Sender final : public juce::Thread
{
public:
    explicit Sender (const Settings& s)
        : juce::Thread ("logger"), settings (s), connection (std::make_unique<ViewerConnection>())
    {
    }

    ~Sender() override
    {
        // The thread uses the connection until run() returns, so it is stopped before the
        // connection is destroyed.
        stopThread (2000);
        connection.reset();
    }

    // Closes the socket under a send that a stalled viewer keeps waiting.
    void interruptConnection() { connection->disconnect(); }

    void run() override
    {
        // A viewer that goes away must not take the process with it: a write
        // to its closed socket fails here instead of raising SIGPIPE.
        sigset_t pipeSignal;
        sigemptyset (&pipeSignal);
        sigaddset (&pipeSignal, SIGPIPE);
        pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);

        auto& st = state();
        // Connecting can take over a second with both addresses, so it is done without the lock;
        // meanwhile callers go on queueing.
        const bool ok = connection->connectToViewer (settings);
        {
            const juce::ScopedLock sl (st.logLock);
            // The link is no longer connecting if stopSender() closed it during the attempt; a
            // late success must not reopen it.
            if (! ok || st.link != Link::connecting)
            {
                // No viewer: logging is off from here on.
                st.link = Link::closed;
                st.queue.clear();
                st.shutdownFlag = true;
                st.off = true;
                return;
            }
            st.link = Link::connected;
        }
        // Sent directly rather than queued, so it comes before the records that gathered while
        // connecting. The lines of queueBanner() go behind those.
        const auto banner = makeRecord (0, 0, -1, clientMessage, "Sending process: Established connection!", nullptr, {});
        connection->sendMessage (juce::MemoryBlock (banner.data(), banner.size()));
        queueBanner (st);

        while (! threadShouldExit())
        {
            Record next;
            bool have = false;
            {
                const juce::ScopedLock sl (st.logLock);
                if (st.link != Link::connected)
                {
                    st.queue.clear();
                    st.shutdownFlag = true;
                    st.off = true;
                    return;
                }
                if (! st.queue.empty())
                {
                    // The record is copied and stays in the queue until it is sent. A failed send
                    // can then be repeated, and shutdown() still counts it as waiting.
                    next = st.queue.front();
                    have = true;
                }
            }
            if (! have)
            {
                // A notify() from log() ends this wait early; the second is only the longest an
                // idle thread sleeps between checks.
                wait (1000);
                continue;
            }
            // Sent without the lock, so a slow viewer does not hold up threads that log. They only
            // append at the back, so the front is still this record when it is popped.
            if (connection->sendMessage (juce::MemoryBlock (next.data(), next.size())))
            {
                const juce::ScopedLock sl (st.logLock);
                if (! st.queue.empty())
                    st.queue.pop_front();
            }
            else if (! connection->isConnected())
            {
                const juce::ScopedLock sl (st.logLock);
                // The next turn of the loop sees the closed link, empties the queue and ends the
                // thread.
                st.link = Link::closed;
            }
            else
            {
                // Still connected, so the same record is tried again after a short pause.
                wait (10);
            }
        }
        const juce::ScopedLock sl (st.logLock);
        st.queue.clear();
    }

private:
    void queueBanner (State& st)
    {
        // The lines are put together before the lock is taken, so the system lookups do not delay
        // other threads' logging.
        const juce::StringArray lines {
            "__DATE__: " + buildDateWords(),
            "VANTRY_APP_BUILD_DATE_STRING: " + buildDateDigits(),
            "Juce version: " + juce::SystemStats::getJUCEVersion(),
#if defined(NDEBUG)
            "Release build",
#else
            "Debug build",
#endif
            juce::String (sizeof (void*) == 8 ? "64" : "32") + " bit build",
            "Juce reports OS as: " + juce::SystemStats::getOperatingSystemName(),
            "currentApplicationFile: " + juce::File::getSpecialLocation (juce::File::currentApplicationFile).getFullPathName(),
            "hostApplicationPath: " + juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName(),
            "User name: " + juce::SystemStats::getLogonName(),
        };
        const juce::ScopedLock sl (st.logLock);
        for (const auto& l : lines)
            queueLocked (st, l, nullptr, -1, clientMessage);
    }

    Settings settings;
    std::unique_ptr<ViewerConnection> connection;
};

// Takes the sender out of the state and stops it outside the lock (its
// thread takes the lock itself on the way out).
void stopSender (State& st)
{
    std::unique_ptr<Sender> s;
    {
        const juce::ScopedLock sl (st.logLock);
        s = std::move (st.sender);
        st.shutdownFlag = true;
        st.off = true;
        if (st.link != Link::none)
            st.link = Link::closed;
    }
    if (s != nullptr)
    {
        // The exit flag comes first, so that a thread woken by notify() or by the closed socket
        // finds it set. The reset then waits for the thread to end.
        s->signalThreadShouldExit();
        s->notify();
        s->interruptConnection();
        s.reset();
    }
}

State::~State()
{
    // Done in the destructor's body because the sender's thread still uses the locks and the
    // queue, which are destroyed after it.
    stopSender (*this);
}

bool loggingOn (State& st)
{
    int e = st.enabled.load();
    if (e == 0)
    {
        const juce::ScopedLock sl (st.logLock);
        // Checked again under the lock, so that of several threads arriving at once only the first
        // reads the environment.
        if (st.enabled.load() == 0)
        {
            st.settings = settingsFromEnvironment();
            st.enabled = st.settings.enabled ? 2 : 1;
        }
        e = st.enabled.load();
    }
    return e == 2 && ! st.off.load();
}

// False when logging is off, which leaves depths as they are.
bool changeDepth (int delta)
{
    auto& st = state();
    if (! loggingOn (st))
        return false;
    const juce::ScopedLock sl (st.logLock);
    // Logging may have been switched off between the check above and taking the lock.
    if (st.shutdownFlag)
        return false;
    const juce::ScopedLock rl (st.registryLock);
    auto& e = entryForCallingThread (st);
    // configure() can forget the registry inside an open scope. The thread then starts again at
    // depth 0, and leaving that scope gives 0 - 1, held at 0.
    e.depth = juce::jmax (0, e.depth + delta);
    return true;
}
} // namespace

Settings settingsFromEnvironment()
{
    Settings s;
    const auto on = juce::SystemStats::getEnvironmentVariable ("QV_JLOG", {}).trim();
    s.enabled = on == "1" || on.equalsIgnoreCase ("on") || on.equalsIgnoreCase ("yes") || on.equalsIgnoreCase ("true");
    // An unset variable or text without a number parses to 0, which fails the range test and
    // leaves the default port.
    const int port = juce::SystemStats::getEnvironmentVariable ("QV_JLOG_PORT", {}).trim().getIntValue();
    if (port > 0 && port < 65536)
        s.port = port;
    const auto secondary = juce::SystemStats::getEnvironmentVariable ("QV_JLOG_SECONDARY", {}).trim();
    if (isLoopbackAddress (secondary))
        s.secondaryAddress = secondary;
    return s;
}

bool isLoopbackAddress (const juce::String& address)
{
    const auto a = address.trim();
    if (a.equalsIgnoreCase ("localhost") || a == "::1")
        return true;
    juce::StringArray parts;
    parts.addTokens (a, ".", {});
    if (parts.size() != 4 || parts[0] != "127")
        return false;
    for (const auto& p : parts)
        if (p.isEmpty() || p.length() > 3 || ! p.containsOnly ("0123456789") || p.getIntValue() > 255)
            return false;
    return true;
}

void configure (const Settings& settings)
{
    auto& st = state();
    // The old sender must be gone before the reset, or it could still be working on the queue and
    // link being cleared.
    stopSender (st);
    const juce::ScopedLock sl (st.logLock);
    st.queue.clear();
    st.sequence = 0;
    st.shutdownFlag = false;
    st.off = false;
    st.link = Link::none;
    st.settings = settings;
    st.enabled = settings.enabled ? 2 : 1;
    const juce::ScopedLock rl (st.registryLock);
    st.registry.clear();
}

void log (const juce::String& text, const char* sourceFile, int line, int level)
{
    auto& st = state();
    if (! loggingOn (st))
        return;
    const juce::ScopedLock sl (st.logLock);
    if (st.shutdownFlag)
        return;
    const int length = text.length();
    if (length <= piecesOfCharacters)
    {
        queueLocked (st, text, sourceFile, line, level);
    }
    else
    {
        // All pieces are queued under one hold of the lock, so no other thread's record falls
        // between them. A text of 330 characters gives pieces of 150, 150 and 30, with lines line,
        // -1 and -1.
        for (int from = 0; from < length; from += piecesOfCharacters)
            queueLocked (st, text.substring (from, from + piecesOfCharacters), sourceFile, from == 0 ? line : -1, level);
    }
    if (st.sender == nullptr)
    {
        // Set before the thread starts, since run() gives up unless it finds the link connecting.
        st.link = Link::connecting;
        st.sender = std::make_unique<Sender> (st.settings);
        st.sender->startThread();
    }
    st.sender->notify();
}

// Unlike log(), this neither looks at the enabled setting nor starts a sender; without one, the
// record waits in the queue.
void queueRecord (const juce::String& text, const char* sourceFile, int line, int level)
{
    auto& st = state();
    const juce::ScopedLock sl (st.logLock);
    if (! st.shutdownFlag)
        queueLocked (st, text, sourceFile, line, level);
}

void shutdown (int drainMilliseconds)
{
    auto& st = state();
    {
        const juce::ScopedLock sl (st.logLock);
        if (st.sender != nullptr && ! st.shutdownFlag)
        {
            queueLocked (st, "jLog thread shutting down. Messages will end...", nullptr, -1, clientMessage);
            st.sender->notify();
        }
    }
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, drainMilliseconds);
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        {
            const juce::ScopedLock sl (st.logLock);
            // While connecting, the queue cannot shrink yet, so that counts as waiting too. A
            // closed link or an empty queue ends the wait before the deadline.
            const bool waiting = st.sender != nullptr
                                 && (st.link == Link::connecting || (st.link == Link::connected && ! st.queue.empty()));
            if (! waiting)
                break;
        }
        juce::Thread::sleep (2);
    }
    stopSender (st);
}

bool isConnected()
{
    auto& st = state();
    const juce::ScopedLock sl (st.logLock);
    return st.link == Link::connected;
}

int pendingRecords()
{
    auto& st = state();
    const juce::ScopedLock sl (st.logLock);
    return (int) st.queue.size();
}

bool isSwitchedOff()
{
    auto& st = state();
    const juce::ScopedLock sl (st.logLock);
    // Logging that the settings leave disabled does not count as switched off here.
    return st.shutdownFlag;
}

Record makeRecord (juce::uint32 sequence, int depth, int line, int level, const juce::String& text,
                   const char* sourceFile, const juce::String& threadTag)
{
    // The zero fill supplies the NUL after each text and the two unused fields, so the copies
    // below need only stay within their limits: the text ends by 28 + 255 = 283, the path by 284 +
    // 254 = 538 and the tag by 540 + 7 = 547.
    Record r {};
    putU32 (r, 0, (juce::uint32) recordSize);
    std::memcpy (r.data() + 4, "text", 4);
    putU32 (r, 8, sequence);
    putU32 (r, 16, (juce::uint32) depth);
    putU32 (r, 20, (juce::uint32) line);
    putU32 (r, 24, (juce::uint32) level);

    const char* t = text.toRawUTF8();
    std::memcpy (r.data() + 28, t, utf8Prefix (t, std::strlen (t), 255));

    if (sourceFile != nullptr)
        std::memcpy (r.data() + 284, sourceFile, juce::jmin ((size_t) 254, std::strlen (sourceFile)));

    const char* tag = threadTag.toRawUTF8();
    std::memcpy (r.data() + 540, tag, utf8Prefix (tag, std::strlen (tag), 7));
    return r;
}
} // namespace jlog

jlogScope::jlogScope (const char* scopeName, const char* sourceFile, int sourceLine, int scopeMode)
    : file (sourceFile), line (sourceLine), mode (scopeMode), name (scopeName)
{
    // Only scope traces (mode 1) exist so far.
    juce::ignoreUnused (mode);
    // Logged before the depth is raised: in a scope opened at depth 2, this line shows 2 and the
    // records inside show 3.
    jlog::log ("-> Entering scope   [ " + name + " ]", file, line, jlog::scopeTrace);
    entered = jlog::changeDepth (1);
}

jlogScope::~jlogScope()
{
    // Lowered only if the constructor raised it, so a scope entered while logging was off does not
    // take a level from an outer one. It comes before the log call so that the leaving line
    // matches the entering one.
    if (entered)
        jlog::changeDepth (-1);
    jlog::log ("<- Leaving scope   [ " + name + " ]", file, line, jlog::scopeTrace);
}
