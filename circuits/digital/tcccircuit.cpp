/*
 * Plays a C program from the module's archive as a circuit, compiled and run through a worker
 * session. The tcc_if part reads the files, gathers includes, turns compiler output into messages
 * and can compile on the caller's thread. In tcc_circuit, updateModel reads the files and queues a
 * job, a builder thread compiles and starts it and swaps the new session in, and the process
 * methods trade blocks with the session through the atomic live pointer. sessionLock guards the
 * session and messages, namesLock the parameter names, and buildLock the job queue with its
 * generation number.
 */
#include "circuits/digital/tcccircuit.h"

#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/showalert.h"
#include "presets/regularfile.h"
#include "presets/simplearchive.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace
{
constexpr const char* kProgramName = "m_cProgramName";

// Shared by all circuits of the process, so a missing compiler is announced once and not once per
// circuit.
std::atomic<bool> missingReported { false };

// The circuits with a program queued or being built, for tccAwaitPrograms.
std::mutex busyLock;
std::condition_variable busyChanged;
int busyCircuits = 0;

// Called with a circuit's buildLock held, so busyLock is the inner lock and code that holds it
// must not take a buildLock. The notice goes out after unlocking, so a woken waiter does not run
// straight into the held lock.
void countBusy (int change)
{
    {
        std::lock_guard<std::mutex> l (busyLock);
        busyCircuits += change;
    }
    busyChanged.notify_all();
}

// Whole units, rounded down: 3000000 bytes read as 2 MB and 1536 bytes as 1 KB.
juce::String sizeText (std::uint64_t bytes)
{
    return bytes >= (1u << 20) ? juce::String ((juce::int64) (bytes >> 20)) + " MB"
                               : juce::String ((juce::int64) (bytes >> 10)) + " KB";
}

// A missing include is left for the compiler to report, while a refused one stops the compile and
// gives its reason.
enum class fileread
{
    read,
    missing,
    refused
};

/** Reads the module's own file 'name' into 'text', as the module's archive
    gives its own entries: a regular file of at most 'limit' bytes inside the
    module's folder, through no link that leads out of it, or an entry of at
    most that size of its packed archive. Never the archive's fallback: a
    module's program reads the module's files and nothing else. A file it
    may not read is refused by name in 'refusal' (never read, never quoted). */
fileread readModuleFile (const jSimpleArchive& archive, const juce::String& name, std::uint64_t limit,
                         std::string& text, juce::String& refusal)
{
    text.clear();
    // Turns a name such as \sub\a.c into sub/a.c, relative to the module's folder. Whether the
    // path may be opened is decided by openOwnConfined.
    auto relative = name.replaceCharacter ('\\', '/');
    while (relative.startsWithChar ('/'))
        relative = relative.substring (1);
    if (relative.isEmpty())
        return fileread::missing;

    juce::String why;
    auto in = archive.openOwnConfined (relative, why);
    juce::MemoryBlock block;
    // A failed read drops the stream, so a file that cannot be opened and one that cannot be read
    // within the limit end in the same branch, where the reason tells missing from refused.
    if (in != nullptr && ! qv::readWithin (*in, (juce::int64) limit, block, why))
        in = nullptr;
    if (in == nullptr)
    {
        if (why.isEmpty())
            return fileread::missing;
        refusal = name + " is not read: " + why;
        return fileread::refused;
    }
    text.assign (static_cast<const char*> (block.getData()), block.getSize());
    return fileread::read;
}

/** The names of a parameter text: separated by blanks, tabs, CR and LF;
    quotes mean nothing. */
juce::StringArray splitNames (const std::string& text)
{
    juce::StringArray names;
    names.addTokens (juce::String::fromUTF8 (text.c_str()), " \t\r\n", "");
    // A name's position in this list is its parameter index, so the empty strings between doubled
    // separators must not count.
    names.removeEmptyStrings();
    return names;
}
} // namespace

// tcc_if ------------------------------------------------------------------------

tcc_if::~tcc_if()
{
    release();
}

compilerMessage tcc_if::parseCompilerMessage (const juce::String& message)
{
    compilerMessage m;
    const juce::String afterFirst = message.contains (":") ? message.fromFirstOccurrenceOf (":", false, false) : juce::String();
    m.line = (int) std::atol (afterFirst.toRawUTF8());
    m.text = afterFirst.contains (":") ? afterFirst.fromFirstOccurrenceOf (":", false, false) : juce::String();
    m.isError = message.contains ("error:");
    return m;
}

// Walks the quoted includes breadth first, from the program into each file found, and returns
// names with their texts. The scan is purely textual: an include inside a comment or a disabled
// #if block is gathered too, and one in angle brackets is not. Without an archive the result is
// empty.
std::vector<std::pair<std::string, std::string>> tcc_if::gatherIncludes (const juce::String& source,
                                                                         jSimpleArchive* sourceArchive,
                                                                         juce::StringArray* refusals,
                                                                         std::uint64_t alreadyRead)
{
    std::vector<std::pair<std::string, std::string>> found;
    if (sourceArchive == nullptr)
        return found;
    juce::StringArray pending, seen;
    auto scan = [&pending] (const juce::String& text) {
        for (const auto& rawLine : juce::StringArray::fromLines (text))
        {
            const auto line = rawLine.trimStart();
            if (! line.startsWith ("#"))
                continue;
            const auto rest = line.substring (1).trimStart();
            if (! rest.startsWith ("include"))
                continue;
            // Skips the 7 letters of "include"; blanks around the # and before the quote are
            // allowed.
            const auto quoted = rest.substring (7).trimStart();
            if (quoted.startsWith ("\""))
                pending.add (quoted.substring (1).upToFirstOccurrenceOf ("\"", false, false));
        }
    };
    scan (source);
    std::uint64_t total = alreadyRead;
    while (! pending.isEmpty() && found.size() < qv::tcc::kMaxIncludeFiles)
    {
        const auto name = pending[0];
        pending.remove (0);
        // Each name is handled once, which ends the walk for files that include each other.
        if (seen.contains (name) || name.isEmpty())
            continue;
        seen.add (name);
        // Any other name the worker refuses with its own words, unread.
        if (! qv::tcc::isPlainFileName (name.toStdString()))
            continue;
        std::string bytes;
        juce::String refusal;
        const auto r = readModuleFile (*sourceArchive, name, qv::tcc::kMaxIncludeBytes, bytes, refusal);
        if (r == fileread::missing)
            continue;   // the compiler says the file is missing
        // The total starts with the size of the program itself. A file that would exceed the limit
        // is refused and not counted, so a smaller one after it can still be accepted.
        if (r == fileread::read && total + bytes.size() > qv::tcc::kMaxModuleTextBytes)
            refusal = name + " is not read: with the program and the files it includes before, it would take more than the "
                      + sizeText (qv::tcc::kMaxModuleTextBytes) + " a C program's files may take together";
        if (refusal.isNotEmpty())
        {
            if (refusals != nullptr)
                refusals->add (refusal);
            continue;
        }
        total += bytes.size();
        // As a text: a byte-order mark is no part of it.
        const auto text = juce::String::createStringFromData (bytes.data(), (int) bytes.size());
        scan (text);
        found.emplace_back (name.toStdString(), text.toStdString());
    }
    return found;
}

// On false, the refusal tells the cases apart: empty means no archive, no name or no such file,
// otherwise it says why the file was not read. compileFile and updateModel rely on this.
bool tcc_if::readProgram (jSimpleArchive* archive, const juce::String& name, juce::String& source, juce::String& refusal)
{
    source.clear();
    refusal.clear();
    if (archive == nullptr || name.isEmpty())
        return false;
    std::string text;
    if (readModuleFile (*archive, name, qv::tcc::kMaxModuleTextBytes, text, refusal) != fileread::read)
        return false;
    source = juce::String::createStringFromData (text.data(), (int) text.size());
    return true;
}

void tcc_if::reportMissing (const juce::String& text)
{
    showAlert (text);
}

// Works on its arguments and returned outcome only, so the builder can run it with no lock held.
// With a refusal present the worker is not asked at all, since the program would be compiled
// without a file it names.
tcc_if::compileoutcome tcc_if::compileIn (qv::tccsession& worker, const juce::String& source,
                                          const std::vector<std::pair<std::string, std::string>>& includes,
                                          const juce::StringArray& refusals, bool doublePrecision)
{
    compileoutcome o;
    if (! refusals.isEmpty())
    {
        for (const auto& r : refusals)
            o.messages.push_back ({ true, " " + r, 0 });
        return o;
    }
    qv::tcc::compileanswer answer;
    juce::String why;
    if (! worker.compile (source.toStdString(), includes, doublePrecision, answer, why, o.missingCompiler))
    {
        // A missing compiler adds no message here; the callers announce it themselves, once.
        if (! o.missingCompiler)
            o.messages.push_back ({ true, why, 0 });
        return o;
    }
    for (const auto& m : answer.messages)
        o.messages.push_back (parseCompilerMessage (juce::String::fromUTF8 (m.c_str())));
    for (const auto& name : answer.missing)
        o.missing.add ("The required function: " + juce::String (name)
                       + " could not be found in the C-program and it will now be disabled. Please add this function to your program.");
    o.compiled = answer.compiled;
    if (o.compiled)
    {
        // Doubles come first and ints after them, in one index space: doubles "a b" and int "n"
        // give a, b, n with doubleNames 2, so n has index 2.
        o.names = splitNames (answer.doubleParameters);
        o.doubleNames = o.names.size();
        o.names.addArray (splitNames (answer.intParameters));
    }
    return o;
}

// Compiles on the caller's thread in a session of its own and installs it only on success. After a
// failure the session member keeps what it held, compiled is false and the messages tell why.
bool tcc_if::compile (const juce::String& source, jSimpleArchive* sourceArchive)
{
    compiled = false;
    {
        std::lock_guard<std::mutex> l (sessionLock);
        messages.clear();
    }
    if (source.isEmpty())
        return false;

    auto next = std::make_unique<qv::tccsession>();
    juce::StringArray refusals;
    const auto includes = gatherIncludes (source, sourceArchive, &refusals, (std::uint64_t) source.getNumBytesAsUTF8());
    auto o = compileIn (*next, source, includes, refusals, isDoublePrecision());
    if (o.missingCompiler && ! missingReported.exchange (true))
        showAlert (qv::kTccMissingText);
    // Alerts are shown before sessionLock is taken, so nobody waits for the lock while one is put
    // up.
    for (const auto& text : o.missing)
        reportMissing (text);
    std::lock_guard<std::mutex> l (sessionLock);
    messages = std::move (o.messages);
    if (! o.compiled)
        return false;
    // Takes namesLock inside sessionLock, as build and pushParameters do. Code that holds
    // namesLock must therefore never ask for sessionLock.
    setInternalParameterNames (o.names, o.doubleNames);
    session = std::move (next);
    compiled = true;
    return true;
}

bool tcc_if::compileFile (const juce::String& name, jSimpleArchive* sourceArchive)
{
    juce::String source, refusal;
    // A file that is simply missing goes on with an empty source, for which compile clears the
    // messages and returns false. Only a refusal leaves a message.
    if (readProgram (sourceArchive, name, source, refusal) || refusal.isEmpty())
        return compile (source, sourceArchive);
    compiled = false;
    std::lock_guard<std::mutex> l (sessionLock);
    messages = { { true, " " + refusal, 0 } };
    return false;
}

juce::String tcc_if::getCompileReport() const
{
    std::lock_guard<std::mutex> l (sessionLock);
    juce::String report = compiled ? "Compilation successful!" : "Compilation failed!";
    if (! messages.empty())
    {
        report << "\n\n";
        for (const auto& m : messages)
            report << (m.isError ? "Error: Line " : "Warning: Line ") << m.line << ": " << m.text << "\n";
    }
    return report;
}

void tcc_if::release()
{
    std::unique_ptr<qv::tccsession> old;
    {
        std::lock_guard<std::mutex> l (sessionLock);
        // Moved out under the lock and released outside it, so other threads do not wait for
        // sessionLock while the worker shuts down. A second call finds no session and does nothing
        // more.
        old = std::move (session);
    }
    if (old != nullptr)
        old->release();
    compiled = false;
}

juce::StringArray tcc_if::getInternalParameterNames() const
{
    std::lock_guard<std::mutex> l (namesLock);
    return internalNames;
}

int tcc_if::getDoubleParameterCount() const
{
    std::lock_guard<std::mutex> l (namesLock);
    return doubleNames;
}

void tcc_if::setInternalParameterNames (const juce::StringArray& names, int doubleCount)
{
    std::lock_guard<std::mutex> l (namesLock);
    internalNames = names;
    // Keeps the border between double and int names inside the list whatever count is passed.
    doubleNames = juce::jlimit (0, names.size(), doubleCount);
}

// tcc_circuit -------------------------------------------------------------------

template <typename T>
tcc_circuit<T>::tcc_circuit (const juce::String& typeName, int suid, juce::ValueTree properties,
                             jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
    alertMissingFunctions = false;
}

// The order matters: the builder could still install a session, so it ends first. Then the audio
// thread is made to let go of the live session, and only then is that session released.
template <typename T>
tcc_circuit<T>::~tcc_circuit()
{
    stopBuilder();
    swapLive (nullptr);
    release();
}

template <typename T>
void tcc_circuit<T>::stopBuilder()
{
    {
        std::lock_guard<std::mutex> l (buildLock);
        // Set under buildLock, so the builder either sees it before it waits or is woken by the
        // notice. Cancelling the sessions it may be working with shortens the join below.
        quitting = true;
        queued.reset();
        if (building != nullptr)
            building->cancel();
        if (releasing != nullptr)
            releasing->cancel();
        // Gives back this circuit's share of the busy count. Clearing busy keeps builderLoop from
        // giving it back a second time.
        if (busy)
        {
            busy = false;
            countBusy (-1);
        }
    }
    buildWake.notify_all();
    // Joined without buildLock, which the builder still needs on its way out.
    if (builder.joinable())
        builder.join();
}

template <typename T>
void tcc_circuit<T>::declareParameters()
{
    this->addParameter (kProgramName, juce::String(), false);
}

template <typename T>
void tcc_circuit<T>::reportMissing (const juce::String& text)
{
    if (alertMissingFunctions)
        tcc_if::reportMissing (text);
    else
        this->reportProblem (text, text);
}

template <typename T>
void tcc_circuit<T>::swapLive (qv::tccsession* next)
{
    // Pairs with runBlock, which sets audioInside before it loads live. With both sides
    // sequentially consistent, either the audio thread sees the new pointer or this thread sees it
    // inside and waits. Weaker ordering would allow both to miss each other, and the old session
    // could be released in use.
    live.store (next, std::memory_order_seq_cst);
    // The audio thread's exchange is bounded: it leaves soon.
    while (audioInside.load (std::memory_order_seq_cst))
        std::this_thread::yield();
}

// With sessionLock held: a setter that comes meanwhile waits and then goes
// to this session, after these values.
template <typename T>
void tcc_circuit<T>::pushParameters()
{
    const auto names = getInternalParameterNames();
    if (session == nullptr)
        return;
    // The index sent is the position in the name list, doubles before ints. Names without a stored
    // property and values that are not numbers are not sent.
    for (int i = 0; i < names.size() && i < qv::tcc::kMaxParameters; ++i)
        if (this->hasParameterProperty (names[i]))
        {
            const auto v = this->getParameterValue (names[i]);
            if (v.isDouble() || v.isInt() || v.isInt64() || v.isBool())
                session->setParameter (i, (double) v);
        }
}

template <typename T>
void tcc_circuit<T>::updateModel()
{
    jSimpleArchive* a = this->getArchive();
    const juce::String name = this->getStoredValue (kProgramName).toString();
    juce::String source, refusal;
    // The result is not needed: a program that could not be read leaves an empty source, and its
    // job still runs, to take the old program out and report a refusal.
    readProgram (a, name, source, refusal);
    const double rate = this->sampleRate > 0.0 ? this->sampleRate : 48000.0;
    // The same program again: kept while it plays, not compiled again when
    // it failed; one that crashed or hung stays muted (and says why) until
    // its text changes or the player asks for a new start.
    const bool newStart = newStartAsked.exchange (false);
    // The same text at a new rate, say 48000 after 44100, is built again unless the circuit is
    // muted.
    if (! newStart && source == builtSource && (rate == builtRate || isMuted()))
        return;
    builtSource = source;
    builtRate = rate;

    // Compiling and starting take a worker's bounded calls: they are the
    // builder's, off this lock. The files are read here, where the archive is
    // read.
    buildjob job;
    job.name = name;
    job.source = source;
    job.refusal = refusal;
    job.includes = gatherIncludes (source, a, &job.refusals, (std::uint64_t) source.getNumBytesAsUTF8());
    job.rate = rate;
    {
        std::lock_guard<std::mutex> l (buildLock);
        // Numbers the job, so that build can tell whether a later update has replaced it. Only the
        // newest job waits in queued; one not yet started is overwritten.
        job.generation = ++generation;
        queued = std::move (job);
        // A build under way is for what this update replaces.
        if (building != nullptr)
            building->cancel();
        // A circuit counts once however many jobs follow each other, until the builder runs out of
        // them.
        if (! busy)
        {
            busy = true;
            countBusy (1);
        }
        // The thread starts with the first job and then waits for more until stopBuilder.
        if (! builder.joinable())
            builder = std::thread ([this] { builderLoop(); });
    }
    buildWake.notify_one();
}

template <typename T>
bool tcc_circuit<T>::isCurrent (std::uint64_t jobGeneration)
{
    std::lock_guard<std::mutex> l (buildLock);
    return ! quitting && jobGeneration == generation;
}

template <typename T>
void tcc_circuit<T>::builderLoop()
{
    for (;;)
    {
        buildjob job;
        {
            std::unique_lock<std::mutex> l (buildLock);
            buildWake.wait (l, [this] { return quitting || queued.has_value(); });
            if (quitting)
                return;
            job = std::move (*queued);
            queued.reset();
        }
        build (job);
        std::lock_guard<std::mutex> l (buildLock);
        // A job queued during the build keeps the circuit busy. busy may also be false already,
        // when stopBuilder has cleared it.
        if (! queued.has_value() && busy)
        {
            busy = false;
            countBusy (-1);
        }
    }
}

// Runs on the builder thread in three stages: compile and start with no engine lock, swap the
// session in under that lock, then report and release the old session without it. A job that has
// been replaced, or whose circuit is closing, is dropped before the swap.
template <typename T>
void tcc_circuit<T>::build (const buildjob& job)
{
    std::unique_ptr<qv::tccsession> next;
    compileoutcome o;
    bool started = false;
    juce::String startFailure;
    if (job.source.isNotEmpty())
    {
        next = std::make_unique<qv::tccsession>();
        {
            std::lock_guard<std::mutex> l (buildLock);
            // The check and the entry into building share one hold of buildLock. A newer update
            // therefore either is seen here or finds the session and cancels it.
            if (quitting || job.generation != generation)
                return;
            building = next.get();
        }
        o = compileIn (*next, job.source, job.includes, job.refusals, isDoublePrecision());
        if (o.compiled)
        {
            // A crash or a hang later: the module's display says why. Set
            // before the start hands the session to the watchdog's thread.
            next->setOnMuted ([this] (const juce::String& reason) { this->reportProblem ("tcc muted " + reason, reason); });
            // Stereo or mono is the module's choice per block: the program is
            // started for stereo, which serves both (processMono reads pin 0 only).
            started = next->start (job.rate, true, startFailure);
        }
        std::lock_guard<std::mutex> l (buildLock);
        // Cleared before next can be destroyed, so no other thread cancels a session that is gone.
        building = nullptr;
    }

    // Swapped in under the engine's lock; a newer model update (made under
    // that lock) means this program is not wanted any more.
    juce::CriticalSection* lock = this->getAudioLock();
    bool wanted = isCurrent (job.generation);
    // Polls and does not block: stopBuilder joins this thread, and a blocking enter would never
    // return if the joining thread held the engine lock. Each round checks again whether the job
    // is still wanted.
    while (wanted && lock != nullptr && ! lock->tryEnter())
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        wanted = isCurrent (job.generation);
    }
    // An update may have come between the last check and getting the lock, so it is checked once
    // more with the lock held.
    if (wanted && lock != nullptr && ! isCurrent (job.generation))
    {
        lock->exit();
        wanted = false;
    }
    if (! wanted)
    {
        if (next != nullptr)
        {
            next->cancel();
            next->release();
        }
        return;
    }

    const bool playing = o.compiled && started;
    // From here until the new session goes live, runBlock finds no session and gives silence. The
    // audio thread has left the old one when this returns, so it can be taken away.
    swapLive (nullptr);
    std::unique_ptr<qv::tccsession> old;
    {
        std::lock_guard<std::mutex> l (sessionLock);
        old = std::move (session);
        // A program that failed keeps its session (released) when the
        // worker was stopped: it tells why the circuit is muted.
        if (playing || (next != nullptr && next->isMuted()))
            session = std::move (next);
        messages = o.messages;
        compiled = playing;
        // Set even when the start failed, as the program did compile and its names are known.
        // After a failed compile the earlier names stay.
        if (o.compiled)
            setInternalParameterNames (o.names, o.doubleNames);
        if (playing)
            pushParameters();
    }
    // Published only after the parameters were pushed, so the first block already plays with the
    // stored values.
    if (playing)
        swapLive (session.get());
    if (lock != nullptr)
        lock->exit();

    // What the player is told, then the old program wrapped up, both off the lock.
    if (o.missingCompiler && ! missingReported.exchange (true))
        this->reportProblem (qv::kTccMissingText, qv::kTccMissingText, qv::ProblemReporter::Route::alert);
    for (const auto& text : o.missing)
        reportMissing (text);
    // One reason is reported, the most specific first: muted, not started, not readable, not
    // compiled. An empty source without a refusal, as with no program chosen, reports nothing.
    if (! playing)
    {
        if (isMuted())
            this->reportProblem ("tcc muted " + getMuteReason(), getMuteReason());
        else if (o.compiled)
            this->reportProblem ("tcc start " + startFailure, startFailure);
        else if (job.refusal.isNotEmpty())
            this->reportProblem ("tcc read " + job.name, "The C program " + job.refusal + ".");
        else if (job.source.isNotEmpty() && ! o.missingCompiler)
        {
            const auto error = std::find_if (o.messages.begin(), o.messages.end(), [] (const auto& m) { return m.isError; });
            // A missing required function has words of its own; otherwise a
            // failed compile never passes in silence.
            if (error != o.messages.end())
                this->reportProblem ("tcc compile " + job.name, "The C program " + job.name + " did not compile: line "
                                                                    + juce::String (error->line) + ":" + error->text);
            else if (o.missing.isEmpty())
                this->reportProblem ("tcc compile " + job.name, "The C program " + job.name + " did not compile.");
        }
    }
    // Still set only if the session was not installed above.
    if (next != nullptr)
        next->release();
    if (old != nullptr)
    {
        {
            // Lets stopBuilder cancel a release under way. If quitting was set before this point,
            // stopBuilder has not seen the session, so it is cancelled here.
            std::lock_guard<std::mutex> l (buildLock);
            if (quitting)
                old->cancel();
            releasing = old.get();
        }
        old->release();
        std::lock_guard<std::mutex> l (buildLock);
        // Cleared while old still exists; the session is destroyed when the scope ends.
        releasing = nullptr;
    }
}

// Clears the block buffers and the place in them; the session and its program are not touched.
template <typename T>
void tcc_circuit<T>::reset()
{
    position = 0;
    for (auto& c : inBlock)
        std::fill (std::begin (c), std::end (c), T (0));
    for (auto& c : outBlock)
        std::fill (std::begin (c), std::end (c), T (0));
}

template <typename T>
bool tcc_circuit<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (name.contains ("<meta>"))
        return standard_digital<T>::setParameter (name, value);
    // A new program name takes effect at the module's next prepare.
    if (name == kProgramName)
        return false;
    // The names are copied and namesLock released before sessionLock is taken, which keeps to the
    // lock order. Only numeric values for names the program declared go on to the session.
    const int index = getInternalParameterNames().indexOf (name);
    if (index < 0 || ! (value.isDouble() || value.isInt() || value.isInt64() || value.isBool()))
        return false;
    std::lock_guard<std::mutex> l (sessionLock);
    if (session != nullptr)
        session->setParameter (index, (double) value);
    return false;
}

template <typename T>
bool tcc_circuit<T>::usesParameter (const juce::String& name)
{
    return name == kProgramName || getInternalParameterNames().contains (name);
}

template <typename T>
juce::var tcc_circuit<T>::ask (const juce::String& message, const juce::var& v1, const juce::var& v2, const juce::var& v3)
{
    if (message == "parameter internal")
    {
        const auto names = getInternalParameterNames();
        const int index = (int) v1;
        // An index outside the list gives a void var, so a caller can count up from 0 until it
        // gets one.
        return index >= 0 && index < names.size() ? juce::var (names[index]) : juce::var();
    }
    return standard_digital<T>::ask (message, v1, v2, v3);
}

// Hands the filled input block to the live session and takes an output block. Without a session,
// or when the exchange fails, the outputs become silence, so an old block is not repeated.
template <typename T>
void tcc_circuit<T>::runBlock (int channels) noexcept
{
    audioInside.store (true, std::memory_order_seq_cst);
    qv::tccsession* s = live.load (std::memory_order_seq_cst);
    const T* in[2] = { inBlock[0], inBlock[1] };
    T* out[2] = { outBlock[0], outBlock[1] };
    const bool ok = s != nullptr && s->exchange<T> (in, out, channels, qv::tcc::kBlock);
    // The release order makes every use of the session above visible before swapLive sees the flag
    // fall.
    audioInside.store (false, std::memory_order_release);
    if (! ok)
        for (int c = 0; c < channels; ++c)
            std::fill (std::begin (outBlock[c]), std::end (outBlock[c]), T (0));
}

// The input collects in one block while the output plays from the last exchange, so a sample
// stored at position 5 can be heard at position 5 of the next round at the earliest. This delay of
// at least one block is the price of calling the worker per block.
template <typename T>
void tcc_circuit<T>::processMono()
{
    inBlock[0][position] = static_cast<T> (this->inputs[0].value[0]);
    inBlock[1][position] = inBlock[0][position];
    const float y = static_cast<float> (outBlock[0][position]);
    this->outputs[0].value[0] = this->outputs[0].value[1] = y;
    if (++position == qv::tcc::kBlock)
    {
        position = 0;
        // Two channels even in mono, since the program was started for stereo; both carry the same
        // input.
        runBlock (2);
        // The right output takes the left one's samples, so a change to stereo in the middle of a
        // block still plays the same signal on both sides.
        std::copy (std::begin (outBlock[0]), std::end (outBlock[0]), outBlock[1]);
    }
}

template <typename T>
void tcc_circuit<T>::processStereo()
{
    inBlock[0][position] = static_cast<T> (this->inputs[0].value[0]);
    inBlock[1][position] = static_cast<T> (this->inputs[0].value[1]);
    this->outputs[0].value[0] = static_cast<float> (outBlock[0][position]);
    this->outputs[0].value[1] = static_cast<float> (outBlock[1][position]);
    if (++position == qv::tcc::kBlock)
    {
        position = 0;
        runBlock (2);
    }
}

template <typename T>
bool tcc_circuit<T>::isMuted() const
{
    std::lock_guard<std::mutex> l (sessionLock);
    return session != nullptr && session->isMuted();
}

template <typename T>
juce::String tcc_circuit<T>::getMuteReason() const
{
    std::lock_guard<std::mutex> l (sessionLock);
    return session != nullptr ? session->getMuteReason() : juce::String();
}

template <typename T>
int tcc_circuit<T>::getLateBlocks() const
{
    std::lock_guard<std::mutex> l (sessionLock);
    return session != nullptr ? session->getLateBlocks() : 0;
}

// -1 stands for no session.
template <typename T>
int tcc_circuit<T>::getWorkerProcessId() const
{
    std::lock_guard<std::mutex> l (sessionLock);
    return session != nullptr ? session->getProcessId() : -1;
}

template class tcc_circuit<float>;
template class tcc_circuit<double>;

namespace
{
void describeTcc (juce::String& keywords, juce::String& category, juce::String& description, juce::String& date)
{
    keywords = "tcc c program source code user";
    category = "Misc";
    description = "Runs a C program from the module's archive.";
    // Not later than the program's own build date: the module library leaves
    // out every module with a circuit dated after it.
    date = "241211";
}
} // namespace

void registerTccCircuit()
{
    qv::registerCircuit<tcc_circuit> ("tcc_circuit", &describeTcc);
}

// Waits until no circuit has a job queued or in progress: true once that holds, at once if it
// already does, false when the time runs out. True means the builds have ended, not that each
// program plays.
bool qv::tccAwaitPrograms (double seconds)
{
    std::unique_lock<std::mutex> l (busyLock);
    return busyChanged.wait_for (l, std::chrono::duration<double> (seconds), [] { return busyCircuits == 0; });
}
