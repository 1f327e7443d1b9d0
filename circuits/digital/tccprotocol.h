#pragma once

// What the C-program circuit and its worker process (qv-tccworker) share:
// the messages on their socket and the block of shared memory through which
// audio and parameter values pass. Both ends are built from these sources,
// so values travel as their own bytes. The host reads nothing from the
// shared block but samples and the worker's done counter, and checks both.
//
// The program contract (tFLOAT is float or double, as the circuit's
// precision):
//   void hookUpInport (int pin, const tFLOAT* block);   pins 0 and 1
//   void hookUpOutport (int pin, tFLOAT* block);
//   void processMono (int count);     in 0 -> out 0
//   void processStereo (int count);   in 0, 1 -> out 0, 1
//   double getParameterDouble (int index);  int getParameterInt (int index);
//   void setParameterDouble (int index, double value);
//   void setParameterInt (int index, int value);
//   void start (double sampleRate);   void stop (void);
//   char g_pcAllDoubleParameters[], g_pcAllIntParameters[]: names
//   separated by white space; indexes count within each list.
//   Optional: void initProgram (void), void wrapupProgram (void).

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qv::tcc
{
constexpr std::uint32_t kMagic = 0x43435651;   // "QVCC"
constexpr std::uint32_t kVersion = 1;
/** Samples per block handed to the worker: also the circuit's latency. */
constexpr int kBlock = 64;
constexpr int kMaxParameters = 64;
constexpr std::uint32_t kMaxMessage = 16u << 20;
constexpr std::uint32_t kMaxIncludeFiles = 64;
constexpr std::uint32_t kMaxIncludeBytes = 1u << 20;
/** What the host reads of a module for one compile: the program file and
    the files it includes together, well within one message. */
constexpr std::uint32_t kMaxModuleTextBytes = 8u << 20;
/** The address space one worker may take: its program, the compiler, the
    worker itself. The host bounds how many of these run at once. */
constexpr std::uint64_t kProgramMemoryBytes = 128ull << 20;

enum class kind : std::uint8_t
{
    hello = 1,     ///< worker to host once started: magic, version
    compile = 2,   ///< precision, source, include files
    start = 3,     ///< sample rate, stereo: hooks the pins up and starts
    release = 4,   ///< stop, wrap up and leave
    answer = 5
};

/** The shared block. The counters are futex words. */
struct sharedblock
{
    std::atomic<std::uint32_t> request;   ///< blocks posted by the host
    std::atomic<std::uint32_t> done;      ///< blocks the worker finished
    std::atomic<std::uint32_t> count;     ///< samples in the posted block
    std::atomic<std::uint32_t> parameterGeneration[kMaxParameters];
    std::atomic<std::uint64_t> parameterBits[kMaxParameters];   ///< doubles' bit patterns
    alignas (64) double in[2][kBlock];    ///< read as tFLOAT arrays
    alignas (64) double out[2][kBlock];
    /** Set by the worker once the compiler has placed the program, before
        any of the program's code runs: a compile that fails after it is the
        program's, before it the compiler's. Only wording hangs on it. */
    std::atomic<std::uint32_t> compilerDone;
};
static_assert (std::atomic<std::uint32_t>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free,
               "the shared counters must work between processes");

class writer
{
public:
    explicit writer (kind k) { put ((std::uint8_t) k); }
    template <typename T>
    void put (T v)
    {
        bytes.append (reinterpret_cast<const char*> (&v), sizeof (T));
    }
    void put (const std::string& s)
    {
        put ((std::uint32_t) s.size());
        bytes += s;
    }
    void put (const std::vector<std::string>& list)
    {
        put ((std::uint32_t) list.size());
        for (const auto& s : list)
            put (s);
    }
    const std::string& data() const { return bytes; }

private:
    std::string bytes;
};

/** Any read past the end leaves the reader failed; later reads give zeros. */
class reader
{
public:
    explicit reader (const std::string& message) : bytes (message) {}
    kind getKind() { return (kind) get<std::uint8_t>(); }
    template <typename T>
    T get()
    {
        T v {};
        if (good && offset + sizeof (T) <= bytes.size())
        {
            std::memcpy (&v, bytes.data() + offset, sizeof (T));
            offset += sizeof (T);
        }
        else
            good = false;
        return v;
    }
    std::string getString (std::uint32_t limit = kMaxMessage)
    {
        const auto n = get<std::uint32_t>();
        if (! good || n > limit || n > bytes.size() - offset)
        {
            good = false;
            return {};
        }
        std::string s (bytes.data() + offset, n);
        offset += n;
        return s;
    }
    std::vector<std::string> getStrings (std::uint32_t maxCount, std::uint32_t limit = kMaxMessage)
    {
        const auto n = get<std::uint32_t>();
        std::vector<std::string> list;
        if (n > maxCount)
        {
            good = false;
            return list;
        }
        for (std::uint32_t i = 0; i < n && good; ++i)
            list.push_back (getString (limit));
        return list;
    }
    bool ok() const { return good; }

private:
    const std::string& bytes;
    size_t offset = 0;
    bool good = true;
};

/** A name a program may include: a plain file name of the module's own
    (no folder, no leading dot). The host reads no other, the worker's
    compiler finds no other. */
inline bool isPlainFileName (const std::string& name)
{
    if (name.empty() || name.size() > 128 || name[0] == '.')
        return false;
    for (char c : name)
        if (! ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == '.'))
            return false;
    return true;
}

/** The answer to a compile. */
struct compileanswer
{
    bool compiled = false;               ///< compiled, relocated, every required symbol found
    std::vector<std::string> messages;   ///< the compiler's diagnostics, in order
    std::vector<std::string> missing;    ///< required symbols not found
    std::string doubleParameters;        ///< the two parameter texts as the program has them
    std::string intParameters;
};

/** The required symbols, in the order they are looked up. */
inline const char* const kRequiredSymbols[] = {
    "processMono", "processStereo", "hookUpInport", "hookUpOutport",
    "getParameterDouble", "getParameterInt", "setParameterDouble", "setParameterInt",
    "start", "stop", "g_pcAllDoubleParameters", "g_pcAllIntParameters"
};
} // namespace qv::tcc
