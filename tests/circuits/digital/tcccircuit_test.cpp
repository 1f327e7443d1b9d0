#include "circuits/digital/tcccircuit.h"
#include "circuits/framework/showalert.h"
#include "engine/circuitregistryfill.h"
#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"
#include "tests/support/alloccount.h"
#include "tests/support/buildpaths.h"
#include "tests/support/cprogramtext.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <sys/resource.h>
#include <thread>

// The same program compiled into this test, to compare the worker against.
namespace gainpoleref
{
#define tFLOAT double
#include "tccprograms/gainpole.c"
#undef tFLOAT
} // namespace gainpoleref

namespace tcccircuittest
{
using namespace std::chrono_literals;

juce::File programsFolder()
{
    return qvtest::sourceDir().getChildFile ("tests/circuits/digital/tccprograms");
}

// A program with every required function; 'process' is the body of both
// processing functions, 'init' of initProgram.
std::string program (const std::string& process, const std::string& init = "", const std::string& extra = "")
{
    return "char g_pcAllDoubleParameters[] = \"fGain\";\n"
           "char g_pcAllIntParameters[] = \"iMode\";\n"
           "static const tFLOAT* in0; static tFLOAT* out0;\n"
           + extra +
           "void initProgram (void) {" + init + "}\n"
           "void hookUpInport (int pin, const tFLOAT* b) { if (pin == 0) in0 = b; }\n"
           "void hookUpOutport (int pin, tFLOAT* b) { if (pin == 0) out0 = b; }\n"
           "void processMono (int n) {" + process + "}\n"
           "void processStereo (int n) {" + process + "}\n"
           + qvtest::kIgnoredParameters +
           "void start (double rate) {}\n"
           "void stop (void) {}\n";
}

// A module's archive: a folder holding the program (and its includes).
struct archiveFolder
{
    archiveFolder()
    {
        programsFolder().copyDirectoryTo (folder.getFile());
    }
    void add (const juce::String& name, const std::string& text)
    {
        folder.getFile().getChildFile (name).replaceWithText (juce::String::fromUTF8 (text.c_str()));
    }
    jSimpleArchiveDirectory* open()
    {
        archive = std::make_unique<jSimpleArchiveDirectory> (folder.getFile().getFullPathName());
        return archive.get();
    }
    juce::TemporaryFile folder;
    std::unique_ptr<jSimpleArchiveDirectory> archive;
};

template <typename T>
struct tccRig
{
    explicit tccRig (jSimpleArchive* archive, const juce::String& programName, double rate = 48000.0)
        : circuit ("tcc_circuit", 1, juce::ValueTree ("circuit"), archive, nullptr)
    {
        circuit.declareParameters();
        circuit.getInputPin (0)->value = in;
        circuit.sampleRate = rate;
        circuit.storeAndApplyParameter ("m_cProgramName", programName, false, true);
    }
    // As a module prepares: the program is built off the caller's lock, and
    // the test plays once it runs.
    void prepare()
    {
        circuit.updateModel();
        EXPECT_TRUE (qv::tccAwaitPrograms (30.0));
        circuit.reset();
    }
    std::pair<float, float> stereo (float l, float r)
    {
        in[0] = l;
        in[1] = r;
        circuit.processStereo();
        const float* out = circuit.getOutputValuePtr (0);
        return { out[0], out[1] };
    }
    // Runs blocks until the circuit mutes or the time is up.
    bool runUntilMuted (std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
        {
            for (int i = 0; i < qv::tcc::kBlock; ++i)
                stereo (0.5f, -0.5f);
            if (circuit.isMuted())
                return true;
            std::this_thread::sleep_for (1ms);
        }
        return false;
    }
    tcc_circuit<T> circuit;
    float in[2] {};
};

struct boundsScope
{
    explicit boundsScope (qv::tccbounds b) : previous (qv::tccBounds()) { qv::tccSetBounds (b); }
    ~boundsScope() { qv::tccSetBounds (previous); }
    qv::tccbounds previous;
};

// Generous: the comparison must not lose a block to a busy machine.
qv::tccbounds patient()
{
    qv::tccbounds b;
    b.callSeconds = 20.0;
    b.blockWaitSeconds = 10.0;
    return b;
}

struct alertCapture
{
    alertCapture()
    {
        previous = qv::setAlertSink ([this] (const juce::String& text) {
            std::lock_guard<std::mutex> l (lock);
            texts.add (text);
        });
    }
    ~alertCapture() { qv::setAlertSink (previous); }
    juce::StringArray get()
    {
        std::lock_guard<std::mutex> l (lock);
        return texts;
    }
    qv::AlertSink previous;
    std::mutex lock;
    juce::StringArray texts;
};

bool processAlive (int pid)
{
    return pid > 0 && ::kill (pid, 0) == 0;
}

template <typename T>
class TccCircuitPrecision : public ::testing::Test {};
using precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE (TccCircuitPrecision, precisions);

// The program in the worker plays what the same code plays in this process,
// one block later, with the parameters as the circuit set them (also a change
// in the middle), in both precisions.
TYPED_TEST (TccCircuitPrecision, PlaysLikeTheSameCodeCompiledIn)
{
    using T = TypeParam;
    boundsScope bounds (patient());
    archiveFolder folder;
    tccRig<T> rig (folder.open(), "gainpole.c", 44100.0);
    rig.circuit.storeAndApplyParameter ("fGain", 0.5, false, true);
    rig.circuit.storeAndApplyParameter ("fCutoffHz", 2000.0, false, true);
    rig.prepare();
    ASSERT_TRUE (rig.circuit.isCompiled()) << rig.circuit.getCompileReport();
    EXPECT_EQ (rig.circuit.getInternalParameterNames(), juce::StringArray ({ "fGain", "fCutoffHz", "iBypass" }));
    EXPECT_EQ (rig.circuit.ask ("parameter internal", 1).toString(), "fCutoffHz");
    EXPECT_TRUE (rig.circuit.ask ("parameter internal", 3).isVoid());

    // The reference at the precision the program was compiled for.
    using namespace gainpoleref;
    std::vector<float> expectedL, expectedR, gotL, gotR;
    const int blocks = 40;
    juce::Random random (7);
    std::vector<float> inputL, inputR;
    for (int i = 0; i < blocks * qv::tcc::kBlock; ++i)
    {
        inputL.push_back (random.nextFloat() * 2.0f - 1.0f);
        inputR.push_back (std::sin (0.01f * (float) i));
    }
    // The reference program is compiled as doubles; the float circuit's
    // program runs in floats, so that one is compared within float rounding.
    double dIn[2][qv::tcc::kBlock], dOut[2][qv::tcc::kBlock];
    hookUpInport (0, dIn[0]);
    hookUpInport (1, dIn[1]);
    hookUpOutport (0, dOut[0]);
    hookUpOutport (1, dOut[1]);
    start (44100.0);
    setParameterDouble (0, 0.5);
    setParameterDouble (1, 2000.0);

    for (int b = 0; b < blocks; ++b)
    {
        if (b == blocks / 2)
        {
            rig.circuit.storeAndApplyParameter ("fGain", 2.0, false, true);
            setParameterDouble (0, 2.0);
        }
        for (int i = 0; i < qv::tcc::kBlock; ++i)
        {
            const int n = b * qv::tcc::kBlock + i;
            dIn[0][i] = (double) (T) inputL[(size_t) n];
            dIn[1][i] = (double) (T) inputR[(size_t) n];
            const auto [l, r] = rig.stereo (inputL[(size_t) n], inputR[(size_t) n]);
            gotL.push_back (l);
            gotR.push_back (r);
        }
        processStereo (qv::tcc::kBlock);
        for (int i = 0; i < qv::tcc::kBlock; ++i)
        {
            expectedL.push_back ((float) dOut[0][i]);
            expectedR.push_back ((float) dOut[1][i]);
        }
    }
    EXPECT_EQ (rig.circuit.getLateBlocks(), 0);
    // One block of latency; the parameter change lands one block later too.
    const int k = qv::tcc::kBlock;
    for (int n = 0; n < k; ++n)
        ASSERT_EQ (gotL[(size_t) n], 0.0f);
    const float tolerance = std::is_same_v<T, double> ? 0.0f : 1.0e-5f;
    int compared = 0;
    for (int n = k; n < blocks * k; ++n)
    {
        const int block = n / k - 1;
        if (block == blocks / 2 || block == blocks / 2 - 1)
            continue;   // the block around the change: the two apply it at their own block edge
        ASSERT_NEAR (gotL[(size_t) n], expectedL[(size_t) (n - k)], tolerance) << "sample " << n;
        ASSERT_NEAR (gotR[(size_t) n], expectedR[(size_t) (n - k)], tolerance) << "sample " << n;
        ++compared;
    }
    EXPECT_GT (compared, (blocks - 4) * k);
}

// A crash, an endless loop and a system call in the program each mute the
// circuit with its reason; the worker is gone, this process plays on, the
// program stays muted across prepares until the player asks for a new start,
// and a fixed program plays again after the next prepare.
TEST (TccCircuit, FaultsMuteTheCircuitAndSayWhy)
{
    qv::tccbounds b = patient();
    b.callSeconds = 0.5;
    boundsScope bounds (b);
    struct fault
    {
        const char* name;
        std::string process;
        std::string extra;
        const char* reason;
    };
    const std::string syscallHelper =
        "static long sys3 (long n, long a, long b, long c) { long r;"
        " __asm__ volatile (\"syscall\" : \"=a\" (r) : \"a\" (n), \"D\" (a), \"S\" (b), \"d\" (c) : \"rcx\", \"r11\", \"memory\");"
        " return r; }\n";
    const fault faults[] = {
        { "null write", "*(volatile int*) 0 = 1;", "", "crashed (signal 11)" },
        { "endless loop", "for (;;) {}", "", "did not finish a block within 0.5 s" },
        { "open system call", "sys3 (2, (long) \"/etc/passwd\", 0, 0); for (int i = 0; i < n; ++i) out0[i] = 1;",
          syscallHelper, "asked the system for something it may not have" },
        // 20 ms for each block of 1.3 ms: live, its time in hand runs out.
        { "slower than its audio",
          "long ts[2] = { 0, 20000000 }; sys3 (35, (long) ts, 0, 0); for (int i = 0; i < n; ++i) out0[i] = in0[i];",
          syscallHelper, "times their own duration" },
    };
    for (const auto& f : faults)
    {
        SCOPED_TRACE (f.name);
        alertCapture alerts;
        archiveFolder folder;
        folder.add ("fault.c", program (f.process, "", f.extra));
        tccRig<double> rig (folder.open(), "fault.c");
        rig.prepare();
        ASSERT_TRUE (rig.circuit.isCompiled()) << rig.circuit.getCompileReport();
        const int pid = rig.circuit.getWorkerProcessId();
        EXPECT_TRUE (processAlive (pid));
        ASSERT_TRUE (rig.runUntilMuted (10s));
        EXPECT_TRUE (rig.circuit.getMuteReason().contains (f.reason)) << rig.circuit.getMuteReason();
        // Without a module the circuit's report reaches the alert box, from
        // the message thread.
        EXPECT_TRUE (qvtest::pumpUntil ([&] { return alerts.get().contains (rig.circuit.getMuteReason()); }, 2000));
        for (int i = 0; i < 4 * qv::tcc::kBlock; ++i)
        {
            const auto [l, r] = rig.stereo (1.0f, 1.0f);
            ASSERT_EQ (l, 0.0f);
            ASSERT_EQ (r, 0.0f);
        }

        // Further prepares leave it muted, saying why, with no fresh worker.
        const auto reason = rig.circuit.getMuteReason();
        for (int i = 0; i < 2; ++i)
        {
            rig.prepare();
            EXPECT_TRUE (rig.circuit.isMuted());
            EXPECT_EQ (rig.circuit.getMuteReason(), reason);
            EXPECT_EQ (rig.circuit.getWorkerProcessId(), pid);
        }

        // The player's new start gives the same program a fresh worker.
        rig.circuit.requestNewStart();
        rig.prepare();
        EXPECT_FALSE (rig.circuit.isMuted());
        EXPECT_NE (rig.circuit.getWorkerProcessId(), pid);

        // Mended, the program plays again after the module prepares; its
        // initProgram ran once.
        folder.add ("fault.c", program ("for (int i = 0; i < n; ++i) out0[i] = in0[i] * inits;", "++inits;",
                                        "static int inits;\n"));
        rig.prepare();
        EXPECT_FALSE (rig.circuit.isMuted());
        float last = 0.0f;
        for (int i = 0; i < 3 * qv::tcc::kBlock; ++i)
            last = rig.stereo (0.25f, 0.25f).first;
        EXPECT_EQ (last, 0.25f) << rig.circuit.getCompileReport() << " late " << rig.circuit.getLateBlocks() << " "
                                << alerts.get().joinIntoString ("|");
        rig.circuit.release();
        for (int i = 0; i < 200 && processAlive (pid); ++i)
            std::this_thread::sleep_for (5ms);
        EXPECT_FALSE (processAlive (pid));
    }
}

// A program that hangs is named even when it is released before the
// watchdog's bound has run out (a render that ends, a module taken out):
// its worker, handed on, is given the rest of the bound and named.
TEST (TccCircuit, AHangIsNamedWhenItsProgramIsReleasedBeforeTheBound)
{
    qv::tccbounds b = patient();
    b.callSeconds = 1.0;
    b.blockWaitSeconds = 0.01;
    boundsScope bounds (b);
    alertCapture alerts;
    archiveFolder folder;
    folder.add ("hang.c", program ("for (;;) {}"));
    tccRig<double> rig (folder.open(), "hang.c");
    rig.prepare();
    ASSERT_TRUE (rig.circuit.isCompiled()) << rig.circuit.getCompileReport();
    for (int i = 0; i < 2 * qv::tcc::kBlock; ++i)
        rig.stereo (0.5f, 0.5f);
    ASSERT_FALSE (rig.circuit.isMuted());
    rig.circuit.release();
    EXPECT_TRUE (qvtest::pumpUntil (
        [&] { return alerts.get().joinIntoString ("|").contains ("did not finish a block within 1.0 s"); }, 2000))
        << alerts.get().joinIntoString ("|");
}

// What the compile report says: errors with their lines, a libc function
// the program may not link, a missing required function (with its alert),
// a forbidden include, and a crash while the program initialises.
TEST (TccCircuit, CompileReportsNameTheProblem)
{
    boundsScope bounds (patient());
    alertCapture alerts;
    struct source
    {
        const char* name;
        std::string text;
        const char* report;
        const char* alert;
    };
    std::string withoutStop = program ("");
    withoutStop = withoutStop.substr (0, withoutStop.find ("void stop"));
    const source sources[] = {
        { "undeclared name", "int a;\nint b;\nint c (void) { return undeclared; }\n", "Compilation failed!\n\nError: Line 3: ", nullptr },
        { "libc call", program ("open (\"/etc/passwd\", 0);", "", "int open (const char*, int);\n"),
          "undefined symbol 'open'", nullptr },
        { "missing stop", withoutStop, "Compilation failed!", "The required function: stop could not be found" },
        { "system header", "#include <stdio.h>\n" + program (""), "Error: Line 1: ", nullptr },
        { "crash in initProgram", program ("", "*(volatile int*) 0 = 1;"), "crashed (signal 11)", nullptr },
        { "complete", program (""), "Compilation successful!", nullptr },
    };
    for (const auto& s : sources)
    {
        SCOPED_TRACE (s.name);
        archiveFolder folder;
        tcc_circuit<double> wrapper ("tcc_circuit", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
        wrapper.alertMissingFunctions = true;
        const int alertsBefore = alerts.get().size();
        const bool ok = wrapper.compile (juce::String::fromUTF8 (s.text.c_str()), folder.open());
        EXPECT_EQ (ok, std::string (s.name) == "complete");
        EXPECT_TRUE (wrapper.getCompileReport().contains (s.report)) << wrapper.getCompileReport();
        if (s.alert != nullptr)
        {
            ASSERT_EQ (alerts.get().size(), alertsBefore + 1);
            EXPECT_TRUE (alerts.get()[alertsBefore].contains (s.alert));
        }
        wrapper.release();
    }
}

// Where the compiler itself fails on a program's text, the report says it
// is the compiler (not the program, which never ran), and a compile past its
// bound says it did not compile; a file that includes itself names the ends
// of the chain and how many lie between before the real error.
TEST (TccCircuit, CompilerFailuresAreTheCompilers)
{
    qv::tccbounds b = patient();
    b.callSeconds = 5.0;
    boundsScope bounds (b);
    std::string huge = program ("");
    for (int i = 0; i < 400000; ++i)
        huge += "int v" + std::to_string (i) + " (int x) { return x; }\n";
    struct source
    {
        const char* name;
        std::string text;
        const char* report;
        double callSeconds;
    };
    const source sources[] = {
        { "10 MB of program", huge, "The C compiler failed on the program (signal", 5.0 },
        { "100000 nested parentheses",
          program ("") + "int deep (void) { return " + std::string (100000, '(') + "1" + std::string (100000, ')') + "; }\n",
          "The C compiler failed on the program (signal 11)", 5.0 },
        { "a compile past its bound", huge, "The C program did not compile within 10 ms", 0.01 },
    };
    for (const auto& s : sources)
    {
        SCOPED_TRACE (s.name);
        b.callSeconds = s.callSeconds;
        qv::tccSetBounds (b);
        archiveFolder folder;
        tcc_circuit<double> wrapper ("tcc_circuit", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
        EXPECT_FALSE (wrapper.compile (juce::String::fromUTF8 (s.text.c_str()), folder.open()));
        EXPECT_TRUE (wrapper.getCompileReport().contains (s.report)) << wrapper.getCompileReport().substring (0, 2000);
        EXPECT_FALSE (wrapper.getCompileReport().contains ("The C program crashed")) << wrapper.getCompileReport();
        wrapper.release();
    }

    b.callSeconds = 5.0;
    qv::tccSetBounds (b);
    archiveFolder folder;
    folder.add ("self.h", "#include \"self.h\"\n");
    tcc_circuit<double> wrapper ("tcc_circuit", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    EXPECT_FALSE (wrapper.compile ("#include \"self.h\"\n" + juce::String (program ("")), folder.open()));
    const auto report = wrapper.getCompileReport();
    EXPECT_LE (juce::StringArray::fromLines (report).joinIntoString ("\n").replace ("In file included from", "\x01")
                   .retainCharacters ("\x01").length(), 2) << report;
    EXPECT_TRUE (report.contains ("more files included")) << report;
    EXPECT_TRUE (report.contains ("#include recursion too deep")) << report;
}

TEST (TccCircuit, CompilerMessagesParseAsTheReportShowsThem)
{
    struct row
    {
        const char* message;
        int line;
        const char* text;
        bool error;
    };
    const row rows[] = {
        { "<string>:12: error: ';' expected", 12, " error: ';' expected", true },
        { "<string>:7: warning: assignment discards qualifiers", 7, " warning: assignment discards qualifiers", false },
        { "no colon at all", 0, "", false },
        { "x.h: error: nothing", 0, " nothing", true },
    };
    for (const auto& r : rows)
    {
        const auto m = tcc_if::parseCompilerMessage (r.message);
        EXPECT_EQ (m.line, r.line) << r.message;
        EXPECT_EQ (m.text, juce::String (r.text)) << r.message;
        EXPECT_EQ (m.isError, r.error) << r.message;
    }
}

// Without the worker program: the fixed text, once per process, and every
// compile fails with nothing further in its report.
TEST (TccCircuit, MissingWorkerSaysTheCompilerIsMissing)
{
    alertCapture alerts;
    qv::tccSetWorkerProgram (juce::File ("/nonexistent/qv-tccworker"));
    for (int i = 0; i < 2; ++i)
    {
        tcc_circuit<double> wrapper ("tcc_circuit", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
        EXPECT_FALSE (wrapper.compile (juce::String::fromUTF8 (program ("").c_str()), nullptr));
        EXPECT_EQ (wrapper.getCompileReport(), "Compilation failed!");
    }
    qv::tccSetWorkerProgram ({});
    EXPECT_LE (alerts.get().size(), 1);
    for (const auto& a : alerts.get())
        EXPECT_EQ (a, qv::kTccMissingText);
}

// The worker runs somebody else's code, which may read its own process's
// memory: none of the user's environment is in it, and it has no terminal
// of the user's to read or type into.
TEST (TccCircuit, WorkerHoldsNoneOfTheUsersEnvironmentOrTerminal)
{
    boundsScope bounds (patient());
    ::setenv ("QV_TCC_TEST_TOKEN", "do-not-leak", 1);
    archiveFolder folder;
    tccRig<double> rig (folder.open(), "gainpole.c");
    rig.prepare();
    ::unsetenv ("QV_TCC_TEST_TOKEN");
    ASSERT_TRUE (rig.circuit.isCompiled()) << rig.circuit.getCompileReport();
    const auto environment = juce::File ("/proc/" + juce::String (rig.circuit.getWorkerProcessId()) + "/environ").loadFileAsString();
    EXPECT_TRUE (environment.contains ("HOME=")) << environment;
    EXPECT_FALSE (environment.contains ("do-not-leak")) << environment;
    EXPECT_FALSE (environment.contains ("PATH=")) << environment;
    // Nor the user's terminal: it leads a session of its own, without one.
    const auto pid = rig.circuit.getWorkerProcessId();
    const auto stat = juce::StringArray::fromTokens (
        juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString().fromLastOccurrenceOf (")", false, false).trim(), false);
    ASSERT_GE (stat.size(), 5) << stat.joinIntoString (" ");
    EXPECT_EQ (stat[3].getIntValue(), pid) << "session " << stat[3];
    EXPECT_EQ (stat[4].getIntValue(), 0) << "terminal " << stat[4];
}

// The audio thread's side allocates nothing, and a block the program is too
// slow for goes silent and is counted instead of holding the audio up.
TEST (TccCircuit, AudioSideAllocatesNothingAndSkipsLateBlocks)
{
    archiveFolder folder;
    folder.add ("slow.c", program ("for (volatile long k = 0; k < 20000000; ++k) {} for (int i = 0; i < n; ++i) out0[i] = 1;"));
    {
        boundsScope bounds (patient());
        tccRig<float> rig (folder.open(), "gainpole.c");
        rig.prepare();
        ASSERT_TRUE (rig.circuit.isCompiled());
        for (int i = 0; i < 2 * qv::tcc::kBlock; ++i)
            rig.stereo (0.1f, 0.1f);
        qvtest::AllocationCount count;
        for (int i = 0; i < 20 * qv::tcc::kBlock; ++i)
            rig.stereo (0.1f, 0.1f);
        EXPECT_EQ (count.allocations(), 0);
    }
    {
        tccRig<float> rig (folder.open(), "slow.c");
        qv::tccbounds b = patient();
        b.blockWaitSeconds = 0.0;   // the real bound: half a block's duration
        boundsScope bounds (b);
        rig.prepare();
        ASSERT_TRUE (rig.circuit.isCompiled());
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < 8 * qv::tcc::kBlock; ++i)
            EXPECT_EQ (rig.stereo (0.1f, 0.1f).first, 0.0f);
        EXPECT_LT (std::chrono::steady_clock::now() - begin, 2s);
        EXPECT_GE (rig.circuit.getLateBlocks(), 7);
        EXPECT_FALSE (rig.circuit.isMuted());
    }
}
} // namespace tcccircuittest

namespace tcccircuittest
{
// The audio thread plays while the message thread moves a parameter, the
// program is replaced (a new worker swapped in under the playing thread)
// and, at last, crashes: the watchdog's thread mutes it.
TEST (TccThreads, AudioThreadPlaysWhileTheProgramChangesAndDies)
{
    qv::tccbounds b = patient();
    b.blockWaitSeconds = 0.0;
    boundsScope bounds (b);
    archiveFolder folder;
    folder.add ("live.c", program ("for (int i = 0; i < n; ++i) out0[i] = in0[i];"));
    tccRig<float> rig (folder.open(), "live.c");
    rig.prepare();
    ASSERT_TRUE (rig.circuit.isCompiled());

    std::atomic<bool> stop { false };
    std::atomic<long> played { 0 };
    std::thread audio ([&] {
        while (! stop.load())
        {
            for (int i = 0; i < qv::tcc::kBlock; ++i)
                rig.stereo (0.5f, 0.5f);
            played.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });
    for (int i = 0; i < 20; ++i)
    {
        rig.circuit.storeAndApplyParameter ("fGain", 0.1 * i, false, true);
        std::this_thread::sleep_for (2ms);
    }
    folder.add ("live.c", program ("for (int i = 0; i < n; ++i) out0[i] = 0.5 * in0[i];"));
    rig.circuit.updateModel();
    EXPECT_TRUE (qv::tccAwaitPrograms (30.0));
    EXPECT_TRUE (rig.circuit.isCompiled());
    folder.add ("live.c", program ("*(volatile int*) 0 = 1;"));
    rig.circuit.updateModel();
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (! rig.circuit.isMuted() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (5ms);
    stop.store (true);
    audio.join();
    EXPECT_TRUE (rig.circuit.isMuted());
    EXPECT_GT (played.load(), 0);
}
} // namespace tcccircuittest

namespace tcccircuittest
{
// A build under way is called off by the next model update and by the
// circuit going away: neither waits for a program that hangs in initProgram,
// and the newest text is the one that plays.
TEST (TccThreads, ABuildUnderWayGivesWayToTheNextAndToTheCircuitsEnd)
{
    qv::tccbounds b = patient();
    b.callSeconds = 5.0;
    boundsScope bounds (b);
    archiveFolder folder;
    folder.add ("hang.c", program ("for (int i = 0; i < n; ++i) out0[i] = 0;", "for (;;) {}"));
    folder.add ("plays.c", program ("for (int i = 0; i < n; ++i) out0[i] = 3 * in0[i];"));
    {
        tccRig<float> rig (folder.open(), "hang.c");
        rig.circuit.updateModel();
        std::this_thread::sleep_for (50ms);
        rig.circuit.storeAndApplyParameter ("m_cProgramName", "plays.c", false, true);
        const auto begin = std::chrono::steady_clock::now();
        rig.prepare();
        EXPECT_LT (std::chrono::steady_clock::now() - begin, 3s);
        EXPECT_TRUE (rig.circuit.isCompiled()) << rig.circuit.getCompileReport();
        EXPECT_FALSE (rig.circuit.isMuted());
        float last = 0.0f;
        for (int i = 0; i < 3 * qv::tcc::kBlock; ++i)
            last = rig.stereo (0.25f, 0.25f).first;
        EXPECT_EQ (last, 0.75f);
    }
    const auto begin = std::chrono::steady_clock::now();
    {
        tccRig<float> rig (folder.open(), "hang.c");
        rig.circuit.updateModel();
        std::this_thread::sleep_for (50ms);
    }
    EXPECT_LT (std::chrono::steady_clock::now() - begin, 3s);
    EXPECT_TRUE (qv::tccAwaitPrograms (1.0));
}
} // namespace tcccircuittest

namespace tcccircuittest
{
// In a module read from its network: the program from the module's archive
// plays between the module's input and output, and when it crashes the
// module's display says why while the module goes on processing (silence
// from the circuit).
TEST (TccModule, PlaysInAModuleAndTheModuleSaysWhyItStopped)
{
    fillCircuitRegistry();
    boundsScope bounds (patient());
    archiveFolder folder;
    folder.add ("prog.c", program ("for (int i = 0; i < n; ++i) out0[i] = 2 * in0[i];"));
    auto module = std::make_unique<qv::NetrunModule> ("tcc", std::make_unique<jSimpleArchiveDirectory> (
                                                                  folder.folder.getFile().getFullPathName()));
    const auto xml = juce::parseXML (
        "<circuitnetwork>"
        "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
        "<circuit stockname=\"tcc_circuit\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/></circuit>"
        "<circuit stockname=\"moduleoutput\" SUID=\"3\"><nodemap MODULEOUTPUT=\"b\"/></circuit>"
        "</circuitnetwork>");
    ASSERT_NE (xml, nullptr);
    module->loadCircuitNetwork (*xml);
    ASSERT_TRUE (module->getNotices().empty()) << module->getNotices().front().text;
    auto* circuit = dynamic_cast<tcc_circuit<float>*> (module->findCircuit (2));
    ASSERT_NE (circuit, nullptr);
    circuit->addParameter ("m_cProgramName", "prog.c", true);
    module->prepare (48000.0, 64);
    ASSERT_TRUE (circuit->isCompiled()) << circuit->getCompileReport();

    std::vector<float> left (64), right (64);
    auto play = [&] (int blocks) {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            std::fill (left.begin(), left.end(), 0.25f);
            std::fill (right.begin(), right.end(), 0.25f);
            module->process (left.data(), right.data(), 64);
            peak = std::max (peak, std::abs (left[63]));
        }
        return peak;
    };
    EXPECT_NEAR (play (4), 0.5f, 1.0e-6f);

    folder.add ("prog.c", program ("*(volatile int*) 0 = 1;"));
    module->prepare (48000.0, 64);
    play (2);
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return ! module->getNotices().empty(); }, 5000));
    ASSERT_FALSE (module->getNotices().empty());
    EXPECT_TRUE (module->getNotices().back().text.contains ("crashed (signal 11)")) << module->getNotices().back().text;
    EXPECT_EQ (play (4), 0.0f);
}
} // namespace tcccircuittest

namespace tcccircuittest
{
// A module of 'count' C-program circuits in a row between the module's input
// and output, each running its own program file (prog1.c, prog2.c, ...).
std::unique_ptr<qv::NetrunModule> chainModule (archiveFolder& folder, int count)
{
    fillCircuitRegistry();
    auto module = std::make_unique<qv::NetrunModule> ("tcc", std::make_unique<jSimpleArchiveDirectory> (
                                                                  folder.folder.getFile().getFullPathName()));
    juce::String network = "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"n1\"/></circuit>";
    for (int i = 1; i <= count; ++i)
        network << "<circuit stockname=\"tcc_circuit\" SUID=\"" << (i + 1) << "\"><nodemap In=\"n" << i << "\" Out=\"n"
                << (i + 1) << "\"/></circuit>";
    network << "<circuit stockname=\"moduleoutput\" SUID=\"99\"><nodemap MODULEOUTPUT=\"n" << (count + 1)
            << "\"/></circuit></circuitnetwork>";
    const auto xml = juce::parseXML (network);
    module->loadCircuitNetwork (*xml);
    for (int i = 1; i <= count; ++i)
        module->findCircuit (i + 1)->addParameter ("m_cProgramName", "prog" + juce::String (i) + ".c", true);
    return module;
}

tcc_circuit<float>* programOf (qv::NetrunModule& module, int index)
{
    return dynamic_cast<tcc_circuit<float>*> (module.findCircuit (index + 1));
}

// A module whose programs hang in their stop or their wrapupProgram is taken
// out (destroyed under its processing lock, as a host takes a module out or
// restores a state) at once: the eight workers are left to end on their own
// thread, which names each hang once the bound of a call has run out and
// ends the worker. Before, each circuit held the lock for that bound.
TEST (TccModule, ReleasingProgramsThatHangInTheirWrapUpHoldsNoLock)
{
    qv::tccbounds b = patient();
    b.callSeconds = 3.0;
    boundsScope bounds (b);
    struct hang
    {
        const char* name;
        std::string stop;
        std::string extra;
    };
    const hang hangs[] = {
        { "stop", "void stop (void) { for (;;) {} }", "" },
        { "wrapupProgram", "void stop (void) {}", "void wrapupProgram (void) { for (;;) {} }\n" },
    };
    constexpr int kPrograms = 8;
    for (const auto& h : hangs)
    {
        SCOPED_TRACE (h.name);
        alertCapture alerts;
        archiveFolder folder;
        std::string text = program ("for (int i = 0; i < n; ++i) out0[i] = in0[i];", "", h.extra);
        text.replace (text.find ("void stop (void) {}"), 19, h.stop);
        for (int i = 1; i <= kPrograms; ++i)
            folder.add ("prog" + juce::String (i) + ".c", text);
        auto module = chainModule (folder, kPrograms);
        module->prepare (48000.0, 64);
        std::vector<int> workers;
        for (int i = 1; i <= kPrograms; ++i)
        {
            ASSERT_TRUE (programOf (*module, i)->isCompiled()) << programOf (*module, i)->getCompileReport();
            workers.push_back (programOf (*module, i)->getWorkerProcessId());
        }
        std::vector<float> left (64, 0.25f), right (64, 0.25f);
        module->process (left.data(), right.data(), 64);

        // The engine deletes a module under its processing lock, so the
        // teardown's own time is what the audio waits for. The harness's
        // lock lives in the module itself and cannot be held across its end.
        const auto begin = std::chrono::steady_clock::now();
        module.reset();
        // Below the 3 s bound of any one of them (a sanitizer's build is slow).
        EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - begin).count(), 2.5);

        auto named = [&] {
            int n = 0;
            for (const auto& t : alerts.get())
                n += t.contains ("did not wrap up (its stop and wrapupProgram) within 3.0 s") ? 1 : 0;
            return n;
        };
        EXPECT_TRUE (qvtest::pumpUntil ([&] { return named() == kPrograms; }, 10000)) << alerts.get().joinIntoString ("|");
        for (int pid : workers)
        {
            for (int i = 0; i < 200 && processAlive (pid); ++i)
                std::this_thread::sleep_for (5ms);
            EXPECT_FALSE (processAlive (pid));
        }
    }
}

// A program that hangs in initProgram or in start is compiled and started
// off the engine's processing lock: another thread takes the lock at will
// while the worker hangs. The circuit is then muted and says why; further
// prepares keep it so without starting a worker each time, until the player
// asks for a new start or the text changes.
TEST (TccModule, AHangingProgramHoldsNeitherTheLockNorFurtherPrepares)
{
    qv::tccbounds b = patient();
    b.callSeconds = 0.5;
    boundsScope bounds (b);
    struct hang
    {
        const char* name;
        std::string init;
        std::string extra;
    };
    const hang hangs[] = {
        { "initProgram", "for (;;) {}", "" },
        { "start", "", "void startHangs (void) { for (;;) {} }\n" },
    };
    for (const auto& h : hangs)
    {
        SCOPED_TRACE (h.name);
        archiveFolder folder;
        std::string text = program ("for (int i = 0; i < n; ++i) out0[i] = in0[i];", h.init, h.extra);
        if (! h.extra.empty())
            text.replace (text.find ("void start (double rate) {}"), 27, "void start (double rate) { startHangs(); }");
        folder.add ("prog1.c", text);
        auto module = chainModule (folder, 1);
        juce::CriticalSection* lock = module->getAudioLock();
        ASSERT_NE (lock, nullptr);

        // The prepare, on a thread of its own, lasts as long as the hang's
        // bound; this thread looks at the lock meanwhile.
        std::atomic<bool> done { false };
        const auto begin = std::chrono::steady_clock::now();
        std::thread preparing ([&] {
            module->prepare (48000.0, 64);
            done.store (true);
        });
        auto lastFree = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration longestHeld {};
        while (! done.load())
        {
            const auto now = std::chrono::steady_clock::now();
            if (lock->tryEnter())
            {
                lock->exit();
                lastFree = now;
            }
            longestHeld = std::max (longestHeld, now - lastFree);
            std::this_thread::sleep_for (1ms);
        }
        preparing.join();
        EXPECT_GE (std::chrono::steady_clock::now() - begin, 500ms);
        EXPECT_LT (longestHeld, 250ms);
        auto* circuit = programOf (*module, 1);
        EXPECT_TRUE (circuit->isMuted());
        EXPECT_TRUE (circuit->getMuteReason().contains ("did not answer within 0.5 s")) << circuit->getMuteReason();
        EXPECT_TRUE (qvtest::pumpUntil ([&] { return ! module->getNotices().empty(); }, 2000));
        ASSERT_FALSE (module->getNotices().empty());
        EXPECT_EQ (module->getNotices().back().text, circuit->getMuteReason());

        // Muted it stays, with the same words and the same (ended) worker.
        const int pid = circuit->getWorkerProcessId();
        const auto reason = circuit->getMuteReason();
        for (int i = 0; i < 3; ++i)
        {
            const auto again = std::chrono::steady_clock::now();
            module->prepare (48000.0, 64);
            EXPECT_LT (std::chrono::steady_clock::now() - again, 400ms);
            EXPECT_TRUE (circuit->isMuted());
            EXPECT_EQ (circuit->getMuteReason(), reason);
            EXPECT_EQ (circuit->getWorkerProcessId(), pid);
            EXPECT_FALSE (processAlive (pid));
        }
        std::vector<float> left (64, 0.25f), right (64, 0.25f);
        for (int i = 0; i < 3; ++i)
            module->process (left.data(), right.data(), 64);
        EXPECT_EQ (left[63], 0.0f);

        // The player's new start tries the same text again in a fresh worker.
        circuit->requestNewStart();
        module->prepare (48000.0, 64);
        EXPECT_TRUE (circuit->isMuted());
        EXPECT_NE (circuit->getWorkerProcessId(), pid);

        // A mended text plays.
        folder.add ("prog1.c", program ("for (int i = 0; i < n; ++i) out0[i] = 2 * in0[i];"));
        module->prepare (48000.0, 64);
        EXPECT_FALSE (circuit->isMuted());
        for (int i = 0; i < 3; ++i)
        {
            std::fill (left.begin(), left.end(), 0.25f);
            std::fill (right.begin(), right.end(), 0.25f);
            module->process (left.data(), right.data(), 64);
        }
        EXPECT_NEAR (left[63], 0.5f, 1.0e-6f);
    }
}

// Two C programs in one chain, each slower than the time a block may wait:
// the audio thread's waits for both together stay within half the block
// (at 1 kHz a 64-sample block lasts 64 ms; each would wait 32 ms on its own).
TEST (TccModule, ProgramsInAChainShareHalfTheBlockToWaitIn)
{
    qv::tccbounds b = patient();
    b.blockWaitSeconds = 0.0;
    boundsScope bounds (b);
    archiveFolder folder;
    const std::string slow = "static double spin (double ms) { double t0 = now(), x = 0; while (now() - t0 < ms) x += 1; return x; }\n";
    // The worker's clock, through the one time call it may make.
    const std::string clock =
        "static double now (void) { long ts[2]; long r;"
        " __asm__ volatile (\"syscall\" : \"=a\" (r) : \"a\" (228L), \"D\" (1L), \"S\" (ts) : \"rcx\", \"r11\", \"memory\");"
        " return ts[0] * 1000.0 + ts[1] / 1.0e6; }\n";
    for (int i = 1; i <= 2; ++i)
        folder.add ("prog" + juce::String (i) + ".c",
                    program ("spin (48.0); for (int i = 0; i < n; ++i) out0[i] = in0[i];", "", clock + slow));
    auto module = chainModule (folder, 2);
    module->prepare (1000.0, 64);
    ASSERT_TRUE (programOf (*module, 1)->isCompiled()) << programOf (*module, 1)->getCompileReport();
    ASSERT_TRUE (programOf (*module, 2)->isCompiled()) << programOf (*module, 2)->getCompileReport();

    std::vector<float> left (64), right (64);
    std::vector<std::chrono::steady_clock::duration> inside;
    for (int k = 0; k < 7; ++k)
    {
        std::fill (left.begin(), left.end(), 0.25f);
        std::fill (right.begin(), right.end(), 0.25f);
        const auto begin = std::chrono::steady_clock::now();
        module->process (left.data(), right.data(), 64);
        inside.push_back (std::chrono::steady_clock::now() - begin);
        // Both workers finish their block before the next one comes.
        std::this_thread::sleep_for (120ms);
    }
    // Both programs waited for in full would keep every block 64 ms. The
    // middle block is judged: on a busy machine a late wake-up lengthens a
    // block or two, never each of them by half a block.
    std::nth_element (inside.begin(), inside.begin() + 3, inside.end());
    EXPECT_LT (inside[3], 48ms);
    EXPECT_GE (inside[3], 30ms);
    EXPECT_FALSE (programOf (*module, 1)->isMuted());
    EXPECT_FALSE (programOf (*module, 2)->isMuted());
}
} // namespace tcccircuittest

namespace tcccircuittest
{
// A program whose static arrays take more than its worker's memory plays
// nothing, and the module says why in the player's notice: the compiler
// lays those arrays out only when it places the program, so its own report
// had nothing to say and the circuit played silence without a word. One
// that fits plays.
TEST (TccModule, StaticDataPastTheWorkersMemoryIsNamed)
{
    boundsScope bounds (patient());
    struct row
    {
        const char* name;
        const char* arrays;
        const char* notice;   // null: plays
    };
    const row rows[] = {
        { "200 MB", "static char big[200u << 20];", "static data take 201 MB, more than is left of the 128 MB" },
        { "1 GB", "static char big[1u << 30];", "static data take 1025 MB, more than is left of the 128 MB" },
        { "two of 1.5 GB, past what the compiler can count", "static char big[1500u << 20], more[1500u << 20];",
          "could not be placed in memory" },
        { "64 MB", "static char big[64u << 20];", nullptr },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        archiveFolder folder;
        folder.add ("prog1.c", program ("big[n] = 1; for (int i = 0; i < n; ++i) out0[i] = 2 * in0[i];", "",
                                        std::string (r.arrays) + "\n"));
        auto module = chainModule (folder, 1);
        module->prepare (48000.0, 64);
        std::vector<float> left (64), right (64);
        for (int i = 0; i < 3; ++i)
        {
            std::fill (left.begin(), left.end(), 0.25f);
            std::fill (right.begin(), right.end(), 0.25f);
            module->process (left.data(), right.data(), 64);
        }
        if (r.notice == nullptr)
        {
            EXPECT_NEAR (left[63], 0.5f, 1.0e-6f) << programOf (*module, 1)->getCompileReport();
            continue;
        }
        EXPECT_EQ (left[63], 0.0f);
        EXPECT_TRUE (qvtest::pumpUntil ([&] { return ! module->getNotices().empty(); }, 2000));
        ASSERT_FALSE (module->getNotices().empty());
        EXPECT_TRUE (module->getNotices().back().text.contains ("The C program prog1.c did not compile"))
            << module->getNotices().back().text;
        EXPECT_TRUE (module->getNotices().back().text.contains (r.notice)) << module->getNotices().back().text;
    }
}
} // namespace tcccircuittest

namespace tcccircuittest
{
// A program includes only its module's own files, from a folder and from a
// packed archive alike: never one of the archive it falls back on (the
// player's shared data), where the include was found before and played its
// value, and none past its bound, which is named before any of it is read.
TEST (TccCircuit, AProgramIncludesOnlyItsModulesOwnFiles)
{
    boundsScope bounds (patient());
    qvtest::TempFolder shared;
    shared.writeText ("k.h", "#define SECRET 0.75\n");
    jSimpleArchiveDirectory fallback (shared.folder().getFullPathName());
    const juce::String source = "#include \"k.h\"\n" + juce::String (program ("for (int i = 0; i < n; ++i) out0[i] = SECRET;"));
    struct row
    {
        const char* name;
        const char* ownFile;   // the module's k.h, when not null
        const char* report;
    };
    const std::string large = "#define SECRET 0.5\n" + std::string (1100000, ' ');
    const row rows[] = {
        { "only the shared data has it", nullptr, "include file 'k.h' not found" },
        { "past 1 MB", large.c_str(), "k.h is not read: it is larger than 1 MB" },
        { "its own", "#define SECRET 0.5\n", "Compilation successful!" },
    };
    for (const bool packed : { false, true })
        for (const auto& r : rows)
        {
            SCOPED_TRACE (juce::String (packed ? "packed: " : "folder: ") + r.name);
            qvtest::TempFolder module;
            module.writeText ("prog.c", source);
            if (r.ownFile != nullptr)
                module.writeText ("k.h", r.ownFile);
            std::unique_ptr<jSimpleArchive> archive;
            if (packed)
            {
                const auto file = shared.file ("module.sa");
                {
                    jSimpleArchiveCreate create (file.getFullPathName());
                    for (const auto& f : module.folder().findChildFiles (juce::File::findFiles, false))
                        create.addFile (f.getFullPathName(), module.folder().getFullPathName(), "");
                }
                archive = std::make_unique<jSimpleArchive> (file.getFullPathName());
            }
            else
                archive = std::make_unique<jSimpleArchiveDirectory> (module.folder().getFullPathName());
            archive->setFallback (&fallback, false);
            ASSERT_TRUE (archive->exists ("prog.c"));

            tcc_circuit<double> wrapper ("tcc_circuit", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
            wrapper.compile (source, archive.get());
            const auto report = wrapper.getCompileReport();
            EXPECT_TRUE (report.contains (r.report)) << report;
            EXPECT_FALSE (report.contains ("0.75")) << report;
            wrapper.release();
        }
}
} // namespace tcccircuittest

namespace tcccircuittest
{
// A program that finds the shared block and serves every block itself from
// one processMono that never returns, writing the done counter and waking
// the host at once, plays every block promptly while its worker runs on a
// core between the blocks. That time is charged to it: it is stopped with
// its reason, having taken about what a plain program of the same blocks
// took plus what it may take between blocks (a quarter of their duration,
// 250 ms to spare). Before, it ran uncharged for the whole session. The
// processor time is the workers', as this process counts its children's.
// The body of a processMono that serves every block itself and never
// returns: it finds the request and done counters from its input pin,
// writes done and wakes the host at once, and spins for the next request.
std::string servesItsOwnBlocks()
{
    return "volatile unsigned* request = (volatile unsigned*) ((char*) in0 - "
           + std::to_string (offsetof (qv::tcc::sharedblock, in))
           + "); volatile unsigned* done = request + 1; unsigned block = *request;"
             " for (;;) { for (int i = 0; i < 64; ++i) out0[i] = in0[i]; *done = block;"
             " long r; __asm__ volatile (\"mov $0x7fffffff, %%edx\\n syscall\" : \"=a\" (r) : \"a\" (202L), \"D\" (done),"
             " \"S\" (1L) : \"rcx\", \"r11\", \"rdx\", \"memory\");"
             " while (*request == block) {} block = *request; }";
}

TEST (TccCircuit, AProgramThatKeepsRunningBetweenItsBlocksIsStopped)
{
    boundsScope bounds (patient());
    const std::string serve = servesItsOwnBlocks();
    struct outcome
    {
        bool muted = false;
        juce::String reason;
        int blocks = 0;
        double cpuSeconds = 0.0;
    };
    auto childrenCpu = [] {
        rusage u {};
        ::getrusage (RUSAGE_CHILDREN, &u);
        return (double) u.ru_utime.tv_sec + (double) u.ru_utime.tv_usec / 1.0e6 + (double) u.ru_stime.tv_sec
               + (double) u.ru_stime.tv_usec / 1.0e6;
    };
    // At most 3000 blocks (4 s of audio), a little faster than they would
    // come live.
    auto play = [&] (const std::string& process) {
        outcome o;
        archiveFolder folder;
        folder.add ("prog.c", program (process));
        tccRig<double> rig (folder.open(), "prog.c");
        rig.prepare();
        EXPECT_TRUE (rig.circuit.isCompiled()) << rig.circuit.getCompileReport();
        const int pid = rig.circuit.getWorkerProcessId();
        const double before = childrenCpu();
        for (; o.blocks < 3000 && ! rig.circuit.isMuted(); ++o.blocks)
        {
            for (int i = 0; i < qv::tcc::kBlock; ++i)
                rig.stereo (0.5f, -0.5f);
            std::this_thread::sleep_for (1ms);
        }
        o.muted = rig.circuit.isMuted();
        o.reason = rig.circuit.getMuteReason();
        rig.circuit.release();
        // Reaped once it is gone: its time is in this process's count.
        for (int i = 0; i < 1000 && processAlive (pid); ++i)
            std::this_thread::sleep_for (5ms);
        EXPECT_FALSE (processAlive (pid));
        o.cpuSeconds = childrenCpu() - before;
        return o;
    };
    const auto plain = play ("for (int i = 0; i < n; ++i) out0[i] = in0[i];");
    const auto spinner = play (serve);
    EXPECT_FALSE (plain.muted) << plain.reason;
    EXPECT_EQ (plain.blocks, 3000);
    ASSERT_TRUE (spinner.muted) << "played " << spinner.blocks << " blocks, " << spinner.cpuSeconds << " s of processor";
    EXPECT_TRUE (spinner.reason.contains ("kept running while no block was asked of it")) << spinner.reason;
    // What it may take between its blocks, and as much again for the watchdog's look.
    const double allowed = 2.0 * (qv::kTccIdleSpareSeconds + qv::kTccIdleShare * spinner.blocks * qv::tcc::kBlock / 48000.0);
    EXPECT_LT (spinner.cpuSeconds, plain.cpuSeconds + allowed)
        << "played " << spinner.blocks << " blocks; a plain program took " << plain.cpuSeconds << " s for 3000";
}
} // namespace tcccircuittest

namespace tcccircuittest
{
// Released while it still has time in hand (a render that ends, a module
// taken out), such a program cannot wrap up: it never reads the release. It
// is stopped as soon as it is seen running on without having read it, and
// named, where before it took a core until the wrap-up's bound (here 20 s)
// and was said not to have wrapped up.
TEST (TccCircuit, AProgramReleasedWhileItKeepsRunningIsStoppedAtOnce)
{
    boundsScope bounds (patient());
    alertCapture alerts;
    archiveFolder folder;
    folder.add ("prog.c", program (servesItsOwnBlocks()));
    tccRig<double> rig (folder.open(), "prog.c");
    rig.prepare();
    ASSERT_TRUE (rig.circuit.isCompiled()) << rig.circuit.getCompileReport();
    float last = 0.0f;
    for (int i = 0; i < 4 * qv::tcc::kBlock; ++i)
        last = rig.stereo (0.5f, -0.5f).first;
    EXPECT_EQ (last, 0.5f);
    ASSERT_FALSE (rig.circuit.isMuted());
    const int pid = rig.circuit.getWorkerProcessId();
    rig.circuit.release();
    const auto gone = [&] { return ! processAlive (pid); };
    // Half the wrap-up's bound, far more than the tenth of a second of
    // processor it is let run.
    EXPECT_TRUE (qvtest::pumpUntil (gone, 10000));
    EXPECT_TRUE (qvtest::pumpUntil (
        [&] { return alerts.get().joinIntoString ("|").contains ("kept running while no block was asked of it"); }, 2000))
        << alerts.get().joinIntoString ("|");
}
} // namespace tcccircuittest
