#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

// Debug log of the plug-in scanner: scoped traces and log lines packed into
// fixed 548-byte records and sent to a log viewer on this machine.
//
// Off unless asked for: the environment variable QV_JLOG set to "1" turns it
// on (read once, at the first log call, unless configure() was called).
//   QV_JLOG_PORT       the viewer's port (default 19741)
//   QV_JLOG_SECONDARY  a second viewer address, tried when 127.0.0.1 does not
//                      answer; only loopback addresses (127.x.x.x, "localhost")
//                      are accepted, anything else is ignored
//
// Logging never blocks the caller: records go into a bounded queue that one
// sender thread ("logger") empties; a full queue drops new records. When no
// viewer answers the first connection attempt, or the connection is lost,
// logging switches itself off for the rest of the process and every later
// call returns at once.
//
// Record (little-endian):
//   0   u32  record size, 548
//   4   4    "text"
//   8   u32  sequence number (0 in the connection record)
//   12  u32  0
//   16  i32  scope depth of the sending thread
//   20  i32  source line; -1 for a continuation piece or no source place
//   24  i32  level: 0 log line, 1 scope entry or exit, 3 client message
//   28  256  text, UTF-8, NUL-terminated (at most 255 bytes)
//   284 254  source file path, NUL-padded
//   538 2    0
//   540 8    thread tag, UTF-8, NUL-terminated (at most 7 bytes)
namespace jlog
{
constexpr int recordSize = 548;
constexpr int defaultViewerPort = 19741;
constexpr juce::uint32 connectionMagic = 0xf2b49e2cu;
// Longer texts are sent as several records of this many characters.
constexpr int piecesOfCharacters = 150;
// Records waiting for the sender beyond this are dropped.
constexpr int queueLimit = 8192;

enum Level
{
    logLine = 0,
    scopeTrace = 1,
    clientMessage = 3
};

using Record = std::array<std::uint8_t, recordSize>;

struct Settings
{
    bool enabled = false;
    int port = defaultViewerPort;
    // Empty: only 127.0.0.1 is tried.
    juce::String secondaryAddress;
};

// QV_JLOG, QV_JLOG_PORT and QV_JLOG_SECONDARY (see above).
Settings settingsFromEnvironment();

// True for the addresses the client may talk to: 127.x.x.x and "localhost".
bool isLoopbackAddress (const juce::String& address);

// Stops any sender (dropping what it had not sent), forgets the queue, the
// thread registry and the switched-off state, and takes the settings for
// the next log call.
void configure (const Settings& settings);

// Queues a log line; texts longer than piecesOfCharacters go out as several
// records, the first with the line, the others with -1.
void log (const juce::String& text, const char* sourceFile = nullptr, int line = -1, int level = logLine);

// Appends one record to the queue (the caller holds no lock of the client).
void queueRecord (const juce::String& text, const char* sourceFile, int line, int level);

// Gives the sender up to drainMilliseconds to send what is queued (with the
// shut-down notice last), then stops it; logging is off afterwards.
void shutdown (int drainMilliseconds = 500);

// True while the sender is connected to a viewer.
bool isConnected();
// True once logging switched itself off (no viewer, connection lost, shut down).
bool isSwitchedOff();
// Records queued and not yet sent.
int pendingRecords();

// One record as the table above lays it out; the text is cut at 255 bytes
// (on a character boundary), the path at 254 and the tag at 7.
Record makeRecord (juce::uint32 sequence, int depth, int line, int level, const juce::String& text,
                   const char* sourceFile, const juce::String& threadTag);
} // namespace jlog

// A scope trace: "-> Entering scope   [ name ]" when made and
// "<- Leaving scope   [ name ]" when left, both at the depth outside it; the
// thread's records in between are one deeper.
class jlogScope
{
public:
    jlogScope (const char* name, const char* sourceFile, int line, int mode = 1);
    ~jlogScope();

    jlogScope (const jlogScope&) = delete;
    jlogScope& operator= (const jlogScope&) = delete;

private:
    const char* file;
    int line;
    int mode;
    juce::String name;
    bool entered = false;
};

#define JLOG_CONCAT_INNER(a, b) a##b
#define JLOG_CONCAT(a, b) JLOG_CONCAT_INNER (a, b)
#define JLOG(text) ::jlog::log ((text), __FILE__, __LINE__, ::jlog::logLine)
#define JLOG_SCOPE(name) ::jlogScope JLOG_CONCAT (jlogScopeAt, __LINE__) ((name), __FILE__, __LINE__, 1)
