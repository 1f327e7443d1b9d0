// qv-tccworker: compiles and runs one user C program for the C-program
// circuit, in a process of its own. The host starts it in a private, empty
// folder with a socket at descriptor 0 and the shared block at descriptor 3
// (tccprotocol.h). The program is linked against the host functions below
// only. While it compiles, the kernel refuses the process every file (a
// seccomp filter answers every open with EACCES): the module's own files, which
// the host sends along, reach the compiler from memory, through the open
// calls of the compiler library (linked with --wrap, see CMakeLists.txt).
// Once the program is in memory, a stricter filter leaves the process nothing
// but its socket and its memory, none of which may become executable, and a
// call that filter does not allow kills it. Whatever the program does to the
// worker's own code, the kernel ends the worker when its host goes.
#include "circuits/digital/tccprotocol.h"
#include "circuits/framework/framedmessage.h"
#include "circuits/sandbox/workersandbox.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <libtcc.h>
#include <linux/futex.h>
#include <poll.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <csignal>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// The compiler library's own functions that the worker stands between (the
// link wraps them, see CMakeLists.txt), and its diagnostic with the place
// the compiler is at.
extern "C"
{
int __real_open (const char* path, int flags, ...);
int __real_mprotect (void* address, size_t length, int protection);
void __real_tcc_set_options (TCCState* state, const char* options);
void __real_tcc_add_pragma_libs (TCCState* state);
void _tcc_error_noabort (const char* format, ...);
}

namespace
{
using namespace qv::tcc;

qv::tcc::sharedblock* shared = nullptr;
std::vector<std::string> diagnostics;

// The module's files the program may include, by plain name, and whether the
// compiler is at work on the program (its options are then the program's).
std::vector<std::pair<std::string, std::string>> moduleFiles;
bool compiling = false;
bool linkingPragmaLibraries = false;

// Where the compiler made memory executable while it placed the program.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> executableRanges;

// Compiled ahead of the program: its data begins with a page of nothing, so
// that no page the program writes also holds its code (the compiler lays the
// code and the calls out to the host's functions first, then the data).
constexpr const char* kDataStartSymbol = "qv_sealed_data_start";
std::string sealingPrelude()
{
    const long page = ::sysconf (_SC_PAGESIZE);
    return std::string ("__asm__ (\".data\\n.globl ") + kDataStartSymbol + "\\n" + kDataStartSymbol + ":\\n.fill "
           + std::to_string (page > 0 ? page : 4096) + ", 1, 0\\n\");\n";
}

/** Makes the program's code read-only: from here on no page of the process
    is both writable and executable. The code runs from 'block', and every
    range the compiler made executable must lie before the page the data
    begins in; anything else (a section of code of the program's own
    making) and the program is refused. */
bool sealCode (void* block, size_t length, const void* dataStart)
{
    const long page = ::sysconf (_SC_PAGESIZE);
    const auto from = reinterpret_cast<std::uintptr_t> (block);
    const auto data = reinterpret_cast<std::uintptr_t> (dataStart);
    if (page <= 0 || dataStart == nullptr || data < from || data >= from + length)
        return false;
    const std::uintptr_t codeEnd = (data + (std::uintptr_t) page - 1) & ~((std::uintptr_t) page - 1);
    for (const auto& [start, end] : executableRanges)
        if (start < from || end > codeEnd)
            return false;
    return __real_mprotect (block, codeEnd - from, PROT_READ | PROT_EXEC) == 0;
}

// The entry points, as the contract (tccprotocol.h) has them, for both
// precisions: the pointers are only called with the precision's own type.
struct program
{
    void (*processMono) (int) = nullptr;
    void (*processStereo) (int) = nullptr;
    void (*hookUpInport) (int, const void*) = nullptr;
    void (*hookUpOutport) (int, void*) = nullptr;
    double (*getParameterDouble) (int) = nullptr;
    int (*getParameterInt) (int) = nullptr;
    void (*setParameterDouble) (int, double) = nullptr;
    void (*setParameterInt) (int, int) = nullptr;
    void (*start) (double) = nullptr;
    void (*stop)() = nullptr;
    void (*initProgram)() = nullptr;
    void (*wrapupProgram)() = nullptr;
    int doubleCount = 0;
    int intCount = 0;
    bool started = false;
};

program prog;

extern "C" void hostLogline (const char*) {}
extern "C" void hostNothing() {}
extern "C" void emptyProcess (int) {}

/** A message behind a chain of includes (a file that includes itself runs it
    to the compiler's depth) names where the chain starts and where it ends,
    and how many lie between: the error itself comes next. */
std::string shortenedIncludeChain (const std::string& message)
{
    static const std::string from = "In file included from ";
    std::vector<std::string> chain;
    size_t at = 0;
    while (message.compare (at, from.size(), from) == 0)
    {
        const size_t end = message.find ('\n', at);
        if (end == std::string::npos)
            break;
        chain.push_back (message.substr (at, end + 1 - at));
        at = end + 1;
    }
    if (chain.size() <= 3)
        return message;
    return chain.front() + "  ... " + std::to_string (chain.size() - 2) + " more files included ...\n" + chain.back()
           + message.substr (at);
}

void onDiagnostic (void*, const char* message)
{
    if (diagnostics.size() >= 1000)
        return;
    // Libraries named by "#pragma comment(lib, ...)" are looked for while the
    // program is linked; none can be opened, and the report says why.
    if (linkingPragmaLibraries && std::strstr (message, "library '") != nullptr)
    {
        std::string name = std::strstr (message, "library '") + 9;
        name = name.substr (0, name.find ('\''));
        diagnostics.push_back ("<string>:0: error: #pragma comment(lib, \"" + name
                               + "\") is not allowed: a module's program links with the host's functions only");
        return;
    }
    diagnostics.push_back (shortenedIncludeChain (message));
}

/** Why a program that compiled could not be placed: 'size' is what the
    compiler said its code and data take (not above 0: it could not say). */
std::string placementFailure (int size)
{
    auto megabytes = [] (std::uint64_t bytes) { return std::to_string ((bytes + (1u << 20) - 1) >> 20) + " MB"; };
    const std::string bound = megabytes (kProgramMemoryBytes);
    if (size > 0)
        return "<string>:0: error: the program's code and static data take " + megabytes ((std::uint64_t) size)
               + ", more than is left of the " + bound + " its worker may take";
    return "<string>:0: error: the program's code and static data could not be placed in memory: together they may"
           " take no more than the "
           + bound + " its worker may take";
}

bool send (const writer& w)
{
    return qv::sendFramedMessage (0, w.data());
}

/** The module's file a path the compiler asks for names: the plain name,
    also as the compiler builds it from its include folder ("./name"). */
const std::string* moduleFile (const char* path)
{
    std::string name (path);
    while (name.compare (0, 2, "./") == 0)
        name.erase (0, 2);
    if (! isPlainFileName (name))
        return nullptr;
    for (const auto& [entry, text] : moduleFiles)
        if (entry == name)
            return &text;
    return nullptr;
}

/** A descriptor reading the text from its start: a file of memory, so that
    nothing on a disk is opened. */
int memoryFile (const std::string& text)
{
    const int fd = ::memfd_create ("qv-tcc-include", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    for (size_t done = 0; done < text.size();)
    {
        const ssize_t n = ::write (fd, text.data() + done, text.size() - done);
        if (n <= 0)
        {
            ::close (fd);
            errno = EIO;
            return -1;
        }
        done += (size_t) n;
    }
    ::lseek (fd, 0, SEEK_SET);
    return fd;
}

/** A courtesy, not the guard: the usual ways of naming a file outside the
    module get a plain message before the compiler starts. Only
    "#include "name"" of a plain name may appear: no system headers, no
    paths, no computed includes. Line splices are joined first, as the
    preprocessor joins them. Returns the first offending line, 0 when none.
    What gets past it still opens nothing: the kernel refuses every file. */
int firstForbiddenInclude (const std::string& text)
{
    std::string joined;
    std::vector<int> lineOf;
    int line = 1;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n')
        {
            ++i;
            ++line;
            continue;
        }
        joined += text[i];
        lineOf.push_back (line);
        if (text[i] == '\n')
            ++line;
    }
    size_t start = 0;
    while (start < joined.size())
    {
        size_t end = joined.find ('\n', start);
        if (end == std::string::npos)
            end = joined.size();
        size_t p = start;
        while (p < end && (joined[p] == ' ' || joined[p] == '\t'))
            ++p;
        if (p < end && joined[p] == '#')
        {
            ++p;
            while (p < end && (joined[p] == ' ' || joined[p] == '\t'))
                ++p;
            if (joined.compare (p, 7, "include") == 0 || joined.compare (p, 6, "import") == 0)
            {
                p += joined.compare (p, 7, "include") == 0 ? 7 : 6;
                while (p < end && (joined[p] == ' ' || joined[p] == '\t'))
                    ++p;
                const size_t close = p < end && joined[p] == '"' ? joined.find ('"', p + 1) : std::string::npos;
                if (close == std::string::npos || close > end || ! isPlainFileName (joined.substr (p + 1, close - p - 1)))
                    return lineOf[start];
            }
        }
        start = end + 1;
    }
    return 0;
}

/** The calls left to the process: its socket, its memory (never new code
    once the program is in it), time, futexes on the shared block, leaving.
    For the compile the compiler may also read, seek and close what it has
    open and make files of memory (the module's files, see moduleFile);
    every call that names a file fails with EACCES, so no include, library
    or option can reach a file. */
bool confine (bool forCompile)
{
    qv::sandbox::rules r (SCMP_ACT_KILL_PROCESS);
    r.allow ({ SCMP_SYS (read), SCMP_SYS (write), SCMP_SYS (recvfrom), SCMP_SYS (sendto), SCMP_SYS (recvmsg),
               SCMP_SYS (sendmsg), SCMP_SYS (poll), SCMP_SYS (ppoll), SCMP_SYS (futex), SCMP_SYS (clock_gettime),
               SCMP_SYS (clock_nanosleep), SCMP_SYS (nanosleep), SCMP_SYS (sched_yield), SCMP_SYS (rt_sigreturn),
               SCMP_SYS (exit), SCMP_SYS (exit_group), SCMP_SYS (getpid), SCMP_SYS (gettid) });
    if (! forCompile)
    {
        // The compiler has placed the program's code and made it read-only
        // (sealCode): no memory may become executable again, so that the
        // program cannot rewrite the worker's own code (its exits).
        r.allowMemoryWithoutNewCode();
        return r.install();
    }
    r.allow ({ SCMP_SYS (mmap), SCMP_SYS (munmap), SCMP_SYS (mremap), SCMP_SYS (mprotect), SCMP_SYS (brk),
               SCMP_SYS (madvise), SCMP_SYS (close), SCMP_SYS (lseek), SCMP_SYS (fstat), SCMP_SYS (memfd_create),
               // to lay the stricter filter over this one
               SCMP_SYS (prctl), SCMP_SYS (seccomp) });
    r.add (SCMP_ACT_ERRNO (EACCES),
           { SCMP_SYS (open), SCMP_SYS (openat), SCMP_SYS (openat2), SCMP_SYS (creat), SCMP_SYS (open_by_handle_at),
             SCMP_SYS (name_to_handle_at), SCMP_SYS (stat), SCMP_SYS (lstat), SCMP_SYS (newfstatat), SCMP_SYS (statx),
             SCMP_SYS (access), SCMP_SYS (faccessat), SCMP_SYS (faccessat2), SCMP_SYS (readlink),
             SCMP_SYS (readlinkat), SCMP_SYS (getcwd), SCMP_SYS (chdir), SCMP_SYS (fchdir) });
    return r.install();
}

int countNames (const char* text)
{
    if (text == nullptr)
        return 0;
    int n = 0;
    bool inName = false;
    for (const char* p = text; *p != 0; ++p)
    {
        const bool blank = *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n';
        if (! blank && ! inName)
            ++n;
        inName = ! blank;
    }
    return n;
}

/** Copies a NUL-terminated text of the program, at most a bounded length. */
std::string programText (const char* text)
{
    std::string s;
    if (text != nullptr)
        for (size_t i = 0; i < 65536 && text[i] != 0; ++i)
            s += text[i];
    return s;
}

void compile (reader& in)
{
    const bool doublePrecision = in.get<std::uint8_t>() != 0;
    const std::string source = in.getString();
    const auto count = in.get<std::uint32_t>();
    compileanswer answer;
    writer out (kind::answer);
    auto reply = [&] {
        out.put ((std::uint8_t) answer.compiled);
        out.put (answer.messages);
        out.put (answer.missing);
        out.put (answer.doubleParameters);
        out.put (answer.intParameters);
        send (out);
    };
    if (! in.ok() || count > kMaxIncludeFiles)
    {
        answer.messages.push_back ("<string>:0: error: the compile request was broken");
        return reply();
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const std::string name = in.getString (256);
        const std::string text = in.getString (kMaxIncludeBytes);
        if (! in.ok() || ! isPlainFileName (name))
            continue;
        if (const int line = firstForbiddenInclude (text); line > 0)
        {
            answer.messages.push_back (name + ":" + std::to_string (line)
                                       + ": error: only #include \"file\" of the module's own files is allowed");
            return reply();
        }
        moduleFiles.emplace_back (name, text);
    }
    if (const int line = firstForbiddenInclude (source); line > 0)
    {
        answer.messages.push_back ("<string>:" + std::to_string (line)
                                   + ": error: only #include \"file\" of the module's own files is allowed");
        return reply();
    }
    if (! confine (true))
    {
        answer.messages.push_back ("<string>:0: error: the worker could not confine itself");
        return reply();
    }

    TCCState* state = tcc_new();
    if (state == nullptr)
    {
        answer.messages.push_back ("<string>:0: error: the compiler could not start");
        return reply();
    }
    tcc_set_error_func (state, nullptr, &onDiagnostic);
    tcc_set_options (state, "-nostdlib -nostdinc");
    tcc_add_include_path (state, ".");
    tcc_set_output_type (state, TCC_OUTPUT_MEMORY);
    tcc_define_symbol (state, "tFLOAT", doublePrecision ? "double" : "float");
    compiling = true;
    bool ok = tcc_compile_string (state, sealingPrelude().c_str()) == 0 && tcc_compile_string (state, source.c_str()) == 0;
    if (ok)
    {
        // The program's whole world: these and nothing else.
        tcc_add_symbol (state, "strcmp", reinterpret_cast<const void*> (&std::strcmp));
        tcc_add_symbol (state, "malloc", reinterpret_cast<const void*> (&std::malloc));
        tcc_add_symbol (state, "free", reinterpret_cast<const void*> (&std::free));
        tcc_add_symbol (state, "sin", reinterpret_cast<const void*> (static_cast<double (*) (double)> (&std::sin)));
        tcc_add_symbol (state, "cos", reinterpret_cast<const void*> (static_cast<double (*) (double)> (&std::cos)));
        tcc_add_symbol (state, "logline", reinterpret_cast<const void*> (&hostLogline));
        for (const char* name : { "logline1", "loglinef32", "loglinef64" })
            tcc_add_symbol (state, name, reinterpret_cast<const void*> (&hostNothing));
        // Placed in pages of its own, which stay for the worker's life.
        const size_t reported = diagnostics.size();
        const int size = tcc_relocate (state, nullptr);
        void* block = size > 0 ? ::mmap (nullptr, (size_t) size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                               : MAP_FAILED;
        ok = block != MAP_FAILED && tcc_relocate (state, block) >= 0;
        // The program's static arrays are laid out here, not while it
        // compiles: one past the worker's memory fails only now, and the
        // compiler has nothing to say about it.
        bool said = false;
        for (size_t i = reported; i < diagnostics.size(); ++i)
            said = said || diagnostics[i].find ("error:") != std::string::npos;
        if (! ok && ! said)
            diagnostics.push_back (placementFailure (size));
        if (ok && ! sealCode (block, (size_t) size, tcc_get_symbol (state, kDataStartSymbol)))
        {
            diagnostics.emplace_back ("<string>:0: error: the program's code could not be made read-only");
            ok = false;
        }
    }
    compiling = false;
    moduleFiles.clear();
    if (shared != nullptr)
        shared->compilerDone.store (1, std::memory_order_release);
    // From here on the program's code is in memory: nothing but memory and
    // the socket is left to the process. The compiler's state stays, as the
    // code lives in it.
    if (! confine (false))
        std::_Exit (3);
    answer.messages = diagnostics;
    if (ok)
    {
        void* found[12] = {};
        for (int i = 0; i < 12; ++i)
        {
            found[i] = tcc_get_symbol (state, kRequiredSymbols[i]);
            if (found[i] == nullptr)
                answer.missing.emplace_back (kRequiredSymbols[i]);
        }
        prog.processMono = found[0] != nullptr && found[1] != nullptr ? reinterpret_cast<void (*) (int)> (found[0]) : &emptyProcess;
        prog.processStereo = found[0] != nullptr && found[1] != nullptr ? reinterpret_cast<void (*) (int)> (found[1]) : &emptyProcess;
        prog.hookUpInport = reinterpret_cast<void (*) (int, const void*)> (found[2]);
        prog.hookUpOutport = reinterpret_cast<void (*) (int, void*)> (found[3]);
        prog.getParameterDouble = reinterpret_cast<double (*) (int)> (found[4]);
        prog.getParameterInt = reinterpret_cast<int (*) (int)> (found[5]);
        prog.setParameterDouble = reinterpret_cast<void (*) (int, double)> (found[6]);
        prog.setParameterInt = reinterpret_cast<void (*) (int, int)> (found[7]);
        prog.start = reinterpret_cast<void (*) (double)> (found[8]);
        prog.stop = reinterpret_cast<void (*)()> (found[9]);
        answer.doubleParameters = programText (static_cast<const char*> (found[10]));
        answer.intParameters = programText (static_cast<const char*> (found[11]));
        prog.doubleCount = countNames (static_cast<const char*> (found[10]));
        prog.intCount = countNames (static_cast<const char*> (found[11]));
        answer.compiled = answer.missing.empty();
        if (answer.compiled)
        {
            prog.initProgram = reinterpret_cast<void (*)()> (tcc_get_symbol (state, "initProgram"));
            prog.wrapupProgram = reinterpret_cast<void (*)()> (tcc_get_symbol (state, "wrapupProgram"));
            if (prog.initProgram != nullptr)
                prog.initProgram();
        }
    }
    if (! answer.compiled)
        prog = program();
    reply();
}

void applyParameters (std::uint32_t* seen)
{
    const int total = std::min (prog.doubleCount + prog.intCount, kMaxParameters);
    for (int i = 0; i < total; ++i)
    {
        const auto generation = shared->parameterGeneration[i].load (std::memory_order_acquire);
        if (generation == seen[i])
            continue;
        seen[i] = generation;
        double value = 0.0;
        const auto bits = shared->parameterBits[i].load (std::memory_order_relaxed);
        std::memcpy (&value, &bits, sizeof (value));
        if (i < prog.doubleCount)
            prog.setParameterDouble (i, value);
        else
            prog.setParameterInt (i - prog.doubleCount,
                                  std::isfinite (value) ? (int) std::clamp (value, (double) INT_MIN, (double) INT_MAX) : 0);
    }
}

void futexWait (std::atomic<std::uint32_t>& word, std::uint32_t seen, int milliseconds)
{
    timespec t { milliseconds / 1000, (milliseconds % 1000) * 1000000L };
    ::syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), FUTEX_WAIT, seen, &t, nullptr, 0);
}

void futexWake (std::atomic<std::uint32_t>& word)
{
    ::syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void leave()
{
    if (prog.started && prog.stop != nullptr)
        prog.stop();
    if (prog.wrapupProgram != nullptr)
        prog.wrapupProgram();
    writer out (kind::answer);
    out.put ((std::uint8_t) 1);
    send (out);
    std::_Exit (0);
}

/** Serves blocks until the host asks the program to leave. */
void run (bool stereo)
{
    std::uint32_t seen[kMaxParameters] = {};
    // Counted from the fresh block's 0: the host may post the first block
    // before this loop starts.
    std::uint32_t lastRequest = 0;
    for (;;)
    {
        const auto request = shared->request.load (std::memory_order_acquire);
        if (request != lastRequest)
        {
            lastRequest = request;
            applyParameters (seen);
            const int count = (int) std::min<std::uint32_t> (shared->count.load (std::memory_order_relaxed), kBlock);
            (stereo ? prog.processStereo : prog.processMono) (count);
            shared->done.store (request, std::memory_order_release);
            futexWake (shared->done);
            continue;
        }
        pollfd p { 0, POLLIN, 0 };
        if (::poll (&p, 1, 0) > 0)
        {
            std::string message;
            if (qv::readFramedMessage (0, message, -1.0, kMaxMessage) != qv::framedread::ok)
                std::_Exit (0);
            reader in (message);
            if (in.getKind() == kind::release)
                leave();
        }
        futexWait (shared->request, lastRequest, 50);
    }
}

void startProgram (reader& in)
{
    const double rate = in.get<double>();
    const bool stereo = in.get<std::uint8_t>() != 0;
    writer out (kind::answer);
    const bool ok = in.ok() && prog.start != nullptr && shared != nullptr;
    out.put ((std::uint8_t) ok);
    if (! ok)
    {
        send (out);
        return;
    }
    for (int pin = 0; pin < 2; ++pin)
    {
        prog.hookUpInport (pin, shared->in[pin]);
        prog.hookUpOutport (pin, shared->out[pin]);
    }
    prog.start (rate);
    prog.started = true;
    send (out);
    run (stereo);
}
} // namespace

// What the compiler library does on the program's behalf passes here first.
extern "C"
{
/** The compiler's opens: a module's file comes from memory; every other
    path goes to the kernel, which refuses it while the program compiles. */
int __wrap_open (const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
    {
        va_list arguments;
        va_start (arguments, flags);
        mode = (mode_t) va_arg (arguments, int);
        va_end (arguments);
    }
    if (compiling && path != nullptr && (flags & O_ACCMODE) == O_RDONLY)
        if (const std::string* text = moduleFile (path))
            return memoryFile (*text);
    return __real_open (path, flags, mode);
}

/** The compiler makes the program's code executable (and writable, which
    sealCode takes back): the ranges are kept to be checked. */
int __wrap_mprotect (void* address, size_t length, int protection)
{
    if (compiling && (protection & PROT_EXEC) != 0)
    {
        const auto from = reinterpret_cast<std::uintptr_t> (address);
        executableRanges.emplace_back (from, from + length);
    }
    return __real_mprotect (address, length, protection);
}

/** "#pragma comment(option, ...)" sets compiler options from the program's
    text (include folders, libraries, preprocessing only, ...): refused. */
void __wrap_tcc_set_options (TCCState* state, const char* options)
{
    if (! compiling)
        return __real_tcc_set_options (state, options);
    _tcc_error_noabort ("#pragma comment(option, ...) is not allowed: a module's program sets no compiler options");
}

/** The libraries of "#pragma comment(lib, ...)": looked for (the kernel
    refuses every file), and each one named is reported as refused. */
void __wrap_tcc_add_pragma_libs (TCCState* state)
{
    linkingPragmaLibraries = true;
    __real_tcc_add_pragma_libs (state);
    linkingPragmaLibraries = false;
}
}

int main (int argc, char** argv)
{
    if (! qv::sandbox::endWithHost (qv::sandbox::hostFromArguments (argc, argv)))
        return 0;
    // The shared block, then no descriptor but the socket and /dev/null.
    void* block = ::mmap (nullptr, sizeof (qv::tcc::sharedblock), PROT_READ | PROT_WRITE, MAP_SHARED, 3, 0);
    if (block != MAP_FAILED)
        shared = static_cast<qv::tcc::sharedblock*> (block);
    ::close (3);
    // A runaway allocation must not take the host's memory with it: the
    // host counts this bound against what all its programs may take.
    if (! qv::sandbox::limitMemory (kProgramMemoryBytes))
        return 1;
    writer hello (kind::hello);
    hello.put (kMagic);
    hello.put (kVersion);
    if (! send (hello))
        return 1;
    for (;;)
    {
        std::string message;
        if (qv::readFramedMessage (0, message, -1.0, kMaxMessage) != qv::framedread::ok)
            return 0;
        reader in (message);
        switch (in.getKind())
        {
            case kind::compile: compile (in); break;
            case kind::start: startProgram (in); break;
            case kind::release: leave(); break;
            default: return 2;
        }
    }
}
