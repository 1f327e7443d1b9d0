#pragma once

// The messages between the driver and a simulator worker process. Both ends
// are built from the same sources, so values travel as their own bytes:
// doubles arrive bit for bit as they left. Every message on the socket is a
// 32-bit length followed by that many bytes; the first byte names the kind.

#include "circuits/netlist/spicedriver.h"

#include <cstdint>
#include <string>

namespace qv
{
constexpr std::uint32_t kSpiceWireMagic = 0x57535651;   // "QVSW"
constexpr std::uint32_t kSpiceWireVersion = 2;
/** Nothing the driver sends comes near this; a longer length means the stream is broken. */
constexpr std::uint32_t kSpiceWireMaxMessage = 256u << 20;

enum class spicewirekind : std::uint8_t
{
    hello = 1,     ///< worker to driver once started: magic, version, state, failure text
    run = 2,       ///< one SpiceRunNetlist call
    restart = 3,   ///< restart the library in place
    result = 4     ///< the answer to run or restart
};

/** Test faults a run request can carry: the worker hangs, dies by a signal,
    waits a while before it runs the deck, or reaches for the network (as a
    fault in the simulator might) before it runs the deck. */
enum class spiceworkerfault : std::uint8_t { none = 0, hang = 1, crash = 2, delay = 3, escape = 4 };

/** The arguments of one SpiceRunNetlist call, pointers as the caller gave them. */
struct spicerunargs
{
    const juce::StringArray* lines = nullptr;
    juce::String startNode;
    spicetransfers* transfers = nullptr;
    spicepolezeros* poleZeros = nullptr;
    spicedcsweep* dcSweep = nullptr;
    spiceoutputimpedance* outputImpedance = nullptr;
    spicevaluelist* values = nullptr;
    spiceallpass* allpass = nullptr;
    const spicenodealiases* aliases = nullptr;
};

class spicewirewriter
{
public:
    explicit spicewirewriter (spicewirekind kind) { put ((std::uint8_t) kind); }

    template <typename T>
    void put (T v)
    {
        const auto* p = reinterpret_cast<const char*> (&v);
        bytes.append (p, sizeof (T));
    }
    void put (const std::string& s);
    void put (const juce::String& s) { put (s.toStdString()); }
    void put (const juce::StringArray& a);
    void put (const std::vector<double>& v);
    void put (const std::vector<spicecomplex>& v);
    void put (const spicevaluelist& list);

    const std::string& data() const { return bytes; }

private:
    std::string bytes;
};

/** Reads what a writer wrote; any read past the end or any implausible count
    leaves the reader failed, and every later read gives zeros. */
class spicewirereader
{
public:
    spicewirereader (const std::string& message) : bytes (message) {}

    spicewirekind kind();

    template <typename T>
    T get()
    {
        T v {};
        if (! take (&v, sizeof (T)))
            return T {};
        return v;
    }
    std::string getString();
    juce::String getJuceString() { return juce::String::fromUTF8 (getString().c_str()); }
    juce::StringArray getStringArray();
    std::vector<double> getDoubles();
    std::vector<spicecomplex> getComplexes();
    spicevaluelist getValueList();

    bool ok() const { return good; }
    bool atEnd() const { return offset == bytes.size(); }

private:
    bool take (void* out, size_t n);
    bool count (std::uint32_t& n, size_t elementSize);

    const std::string& bytes;
    size_t offset = 0;
    bool good = true;
};

/** The request for one run; 'fault' is for tests only. */
std::string spiceEncodeRun (const spicerunargs& args, spiceworkerfault fault, std::uint32_t faultMilliseconds);
/** Reads a run request into storage the decoder owns; 'args' points into it. */
struct spicedecodedrun
{
    juce::StringArray lines;
    spicetransfers transfers;
    spicepolezeros poleZeros;
    spicedcsweep dcSweep;
    spiceoutputimpedance outputImpedance;
    spicevaluelist values;
    spiceallpass allpass;
    spicenodealiases aliases;
    spicerunargs args;
    spiceworkerfault fault = spiceworkerfault::none;
    std::uint32_t faultMilliseconds = 0;
};
bool spiceDecodeRun (spicewirereader& in, spicedecodedrun& out);

/** The answer: the run's code, the library's failure text, how often the
    worker's library restarted in all, its state, and every result set the
    request carried, written back whole. */
struct spicerunanswer
{
    int code = 0;
    std::string failure;
    std::int32_t restarts = 0;
    spicesimulatorstate state = spicesimulatorstate::notStarted;
};
std::string spiceEncodeAnswer (const spicerunanswer& answer, const spicerunargs& args);
/** Writes the result sets back into the caller's; false when the message is broken. */
bool spiceDecodeAnswer (spicewirereader& in, spicerunanswer& answer, const spicerunargs& args);

/** Writes one framed message; false when the peer is gone. Never raises SIGPIPE. */
bool spiceSendMessage (int socket, const std::string& message);

enum class spicereadresult { ok, closed, timedOut, broken };
/** Reads one framed message, waiting at most until the deadline (milliseconds
    of juce::Time::getMillisecondCounterHiRes; negative waits for ever). */
spicereadresult spiceReadMessage (int socket, std::string& message, double deadlineMs);
} // namespace qv
