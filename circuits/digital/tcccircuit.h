#pragma once

// The user C-program circuit: a module's circuit whose processing is a C
// program from the module's archive (the stored property "m_cProgramName"
// names the entry). The program is compiled and run in a worker process
// (tccsession.h); a crash, a hang or a forbidden call there mutes this
// circuit, the module says why and the host plays on. Samples pass to the
// worker in blocks of tcc::kBlock, so the circuit delays its input by one
// block.
//
// A model update (under the engine's processing lock) only hands the program
// to the circuit's builder thread, which compiles and starts it in a fresh
// worker and then swaps it in under the lock; the program that played goes
// on until then. A program that crashed or hung stays muted, saying why,
// until its text changes or the player asks for a new start (the source-code
// editor's test compile).
//
// Pins: input 0 "In", output 0 "Out" (left and right of each in stereo).
// Parameters: "m_cProgramName" (text); then every name of the program's
// g_pcAllDoubleParameters and g_pcAllIntParameters, set as numbers.

#include "circuits/digital/tccsession.h"
#include "circuits/framework/standarddigital.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class jSimpleArchive;

// One message of the compiler: whether it is an error, its text and line.
struct compilerMessage
{
    bool isError = false;
    juce::String text;
    int line = 0;
};

// What the C-program circuit is for its editors, whatever its precision:
// the test compile and the parameter names found by the last successful
// compile.
class tcc_if
{
public:
    virtual ~tcc_if();

    /** Compiles the source (included files from the archive), runs its
        initProgram and keeps it ready until release. True when the program
        compiled completely. */
    bool compile (const juce::String& source, jSimpleArchive* sourceArchive);

    /** Reads the program file of the archive (readProgram) and compiles it;
        a file that may not be read fails the compile, and the report says why. */
    bool compileFile (const juce::String& name, jSimpleArchive* sourceArchive);

    /** "Compilation successful!" or "Compilation failed!", then the messages. */
    juce::String getCompileReport() const;

    /** Wraps the program up (wrapupProgram) and ends its worker. */
    void release();

    /** The player wants the program started afresh at the next model update,
        also when it is the same text and was muted. Nothing for a plain
        wrapper. */
    virtual void requestNewStart() {}

    bool isCompiled() const noexcept { return compiled.load(); }
    /** For the thread that compiled (a wrapper's own compile). */
    const std::vector<compilerMessage>& getMessages() const noexcept { return messages; }

    /** The names of the program's parameters, floating-point ones first, as
        the last successful compile found them. */
    juce::StringArray getInternalParameterNames() const;
    int getDoubleParameterCount() const;
    void setInternalParameterNames (const juce::StringArray& names, int doubleCount);

    /** Reads one compiler diagnostic the way the report shows it. */
    static compilerMessage parseCompilerMessage (const juce::String& message);

    /** A module's program and the files it includes are the module's own:
        each is read from the archive itself (never its fallback), from a
        folder as a regular file inside it (through no link that leads out
        of it), and of bounded size (tcc::kMaxModuleTextBytes for a program,
        tcc::kMaxIncludeBytes for an include, that for all together). A file
        that is none of these is refused by name, and nothing of it is read. */

    /** The program file 'name': false when it is missing or refused, with
        why in 'refusal' ("prog.c is not read: ..."). */
    static bool readProgram (jSimpleArchive* archive, const juce::String& name, juce::String& source,
                             juce::String& refusal);

    /** Every file of the archive the source includes (by a plain name),
        directly or through another include. Each one refused is left out
        and its reason added to 'refusals'; 'alreadyRead' is the size of the
        program, counted against what all may take together. */
    static std::vector<std::pair<std::string, std::string>> gatherIncludes (const juce::String& source,
                                                                            jSimpleArchive* sourceArchive,
                                                                            juce::StringArray* refusals = nullptr,
                                                                            std::uint64_t alreadyRead = 0);

    /** When set, a missing required function is shown as an alert (the
        editor's test compile) rather than on the module's display. */
    bool alertMissingFunctions = true;

protected:
    /** What one compile in a worker gave. */
    struct compileoutcome
    {
        bool missingCompiler = false;
        bool compiled = false;
        std::vector<compilerMessage> messages;
        juce::StringArray missing;   // the alert text per missing required function
        juce::StringArray names;
        int doubleNames = 0;
    };
    /** Compiles in the worker; with refusals (of files the source
        includes) the compile fails with them as its errors, no worker run. */
    static compileoutcome compileIn (qv::tccsession& worker, const juce::String& source,
                                     const std::vector<std::pair<std::string, std::string>>& includes,
                                     const juce::StringArray& refusals, bool doublePrecision);

    virtual bool isDoublePrecision() const = 0;
    virtual void reportMissing (const juce::String& text);

    std::unique_ptr<qv::tccsession> session;
    mutable std::mutex sessionLock;   // guards 'session' and 'messages' between threads
    std::vector<compilerMessage> messages;
    std::atomic<bool> compiled { false };

private:
    mutable std::mutex namesLock;
    juce::StringArray internalNames;
    int doubleNames = 0;
};

template <typename T>
class tcc_circuit : public standard_digital<T>, public tcc_if
{
public:
    tcc_circuit (const juce::String& typeName, int suid, juce::ValueTree properties,
                 jSimpleArchive* archive, jcModuleServices* module);
    ~tcc_circuit() override;

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void declareParameters() override;
    void updateModel() override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<tcc_circuit> (mono); }
    void processMono() override;
    void processStereo() override;
    juce::var ask (const juce::String& message, const juce::var& v1 = {}, const juce::var& v2 = {},
                   const juce::var& v3 = {}) override;
    bool usesParameter (const juce::String& name) override;

    void requestNewStart() override { newStartAsked.store (true); }

    /** The running program's state, for the module display and tests. */
    bool isMuted() const;
    juce::String getMuteReason() const;
    int getLateBlocks() const;
    int getWorkerProcessId() const;

protected:
    bool isDoublePrecision() const override { return std::is_same_v<T, double>; }
    void reportMissing (const juce::String& text) override;

private:
    // One program for the builder: its text and files, the rate to start it
    // at, and the model update that asked for it.
    struct buildjob
    {
        juce::String name;
        juce::String source;
        juce::String refusal;   // why the program file itself was not read
        std::vector<std::pair<std::string, std::string>> includes;
        juce::StringArray refusals;   // of the files it includes
        double rate = 48000.0;
        std::uint64_t generation = 0;
    };

    void runBlock (int channels) noexcept;
    void pushParameters();
    void swapLive (qv::tccsession* next);
    void builderLoop();
    void build (const buildjob& job);
    bool isCurrent (std::uint64_t jobGeneration);
    void stopBuilder();

    std::atomic<qv::tccsession*> live { nullptr };
    std::atomic<bool> audioInside { false };
    std::atomic<bool> newStartAsked { false };
    // What the last model update asked for (model updates only).
    juce::String builtSource;
    double builtRate = 0.0;

    std::thread builder;
    std::mutex buildLock;   // guards what follows
    std::condition_variable buildWake;
    std::optional<buildjob> queued;
    qv::tccsession* building = nullptr;   // the builder's session under way
    qv::tccsession* releasing = nullptr;  // the program it wraps up, hurried only when the circuit goes
    std::uint64_t generation = 0;         // of the newest job asked for
    bool busy = false;                    // a job is queued or being built
    bool quitting = false;

    int position = 0;
    T inBlock[2][qv::tcc::kBlock] {};
    T outBlock[2][qv::tcc::kBlock] {};
};

extern template class tcc_circuit<float>;
extern template class tcc_circuit<double>;

/** Adds "tcc_circuit" to the circuit registry. */
void registerTccCircuit();

namespace qv
{
/** Waits (at most the time given) until no C-program circuit of the process
    has a program being compiled or started: what an offline render or a
    test harness calls after preparing, so that it plays what a player
    would hear once the programs run. True when none is left. Never from a
    thread that holds the engine's lock. */
bool tccAwaitPrograms (double seconds = 60.0);
} // namespace qv
