#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"
#include "circuits/netlist/spiceworkers.h"
#include "tests/support/spicefixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace spiceworkers_tests
{
namespace
{

// The simulator in worker processes: the same answers as in this process,
// bit for bit, a watchdog that replaces hung and dead workers, workers that
// never read the user's start-up files, and a pool that runs in parallel.
namespace
{
using clock_type = std::chrono::steady_clock;

/** Each test starts with fresh workers and the default settings, and leaves them so. */
class SpiceWorkers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qv::spiceSetExecution (qv::spiceexecution::workers);
        qv::spiceStopWorkers();
        qv::spiceSetWorkerPoolSize (0);
        qv::spiceSetWatchdog ({});
        qv::spiceInjectWorkerFault (qv::spiceworkerfault::none, 0);
    }
    void TearDown() override { SetUp(); }
};

double vouta()
{
    spicevaluelist values;
    if (SpiceRunOperatingPoint (qvtest::rcLowpassOp(), &values) != spiceOk)
        return -1.0;
    const auto* v = qv::spiceFindValue (values, "Vouta");
    return v != nullptr ? v->second : -1.0;
}

/** One run of each kind the driver offers, and runs that fail in each way. */
struct recordedrun
{
    std::string request, answer;
};

std::vector<recordedrun> runEveryKind()
{
    std::vector<recordedrun> runs;
    qv::spiceSetRunRecorder ([&runs] (const std::string& q, const std::string& a) { runs.push_back ({ q, a }); });

    spicevaluelist op;
    SpiceRunOperatingPoint (qvtest::triodeStage (".op", false), &op);
    spicetransfers t;
    spicepolezeros pz;
    t.wantAll();
    pz.wantAll();
    SpiceRunTransfer (qvtest::rcLadderAc(), "InA", &t, &pz);
    spicetransfers t2;
    spicepolezeros pz2;
    t2.entries[spiceInA_OutA].wanted = pz2.entries[spiceInA_OutA].wanted = true;
    SpiceRunTransfer (qvtest::triodeStageSmallSignal (1.6e-3, 62.5e3), "InA", &t2, &pz2);
    // A deck with a diode and a transistor: the answer carries its
    // linearised form.
    spicetransfers t4;
    spicepolezeros pz4;
    t4.entries[spiceInA_OutA].wanted = pz4.entries[spiceInA_OutA].wanted = true;
    SpiceRunTransfer (qvtest::deck ({ "devices", "VA InA 0 0 AC 1", "V1 vcc 0 9", "R1 vcc b 1meg", "C1 InA b 100n",
                                      "Q1 OutA b e 0 NPN", "R2 vcc OutA 10k", "R3 e 0 1k", "D1 e 0 DX",
                                      ".model NPN NPN", ".model DX D", ".ac lin 3 250 750", ".pz 0 0 0 0 vol pz" }),
                      "InA", &t4, &pz4);
    EXPECT_TRUE (pz4.linearisedDeck.joinIntoString ("\n").contains ("GQ1_gm OutA e b e "));
    EXPECT_TRUE (pz4.linearisedDeck.joinIntoString ("\n").contains ("RD1_lin e 0 "));
    const spicenodealiases aliases = { { "OutA", "plate" } };
    spicetransfers t3;
    t3.wantAll();
    SpiceRunTransfer (qvtest::triodeStage (".ac lin 3 250 750"), "InA", &t3, nullptr, &aliases);
    spiceoutputimpedance z;
    SpiceRunOutputImpedance (qvtest::dividerOutz(), &z);
    spicedcsweep clip;
    clip.kind = 3;
    clip.from = -9.0;
    clip.to = 9.0;
    clip.slopeScale = 0.3;
    SpiceRunDcTransfer (qvtest::diodeClipperDc(), &clip);
    spicedcsweep triode (256);
    triode.kind = 2;
    triode.from = -250.0;
    SpiceRunDcTransfer (qvtest::triodeStageDc(), &triode);
    spiceallpass allpass;
    SpiceRunAllpass (qvtest::deck ({ "allpass", "VA InA 0 0 AC 1", "R1 InA inv 10k", "R2 inv OutA 10k",
                                     "RALLPASSVARIABLE InA pos 100k", "C1 pos 0 10n", "E1 OutA 0 pos inv 1e6",
                                     ".pz 0 0 0 0 vol pz" }),
                     &allpass);
    spicevaluelist failed;
    SpiceRunOperatingPoint (qvtest::deck ({ "t", "V1 a 0 1", "L1 a 0 1m", ".op" }), &failed);
    SpiceRunOperatingPoint (qvtest::deck ({ "t", "D1 a 0 NOSUCHMODEL", ".op" }), &failed);
    SpiceRunOperatingPoint (qvtest::deck ({ "t", "V1 a 0 1", "R1 a 0 {1+}", ".op" }), &failed);
    SpiceRunOperatingPoint (qvtest::rcLowpassOp(), &op);

    qv::spiceSetRunRecorder (nullptr);
    return runs;
}

int openDescriptors (int pid, std::set<int>& fds)
{
    juce::Array<juce::File> entries;
    juce::File ("/proc/" + juce::String (pid) + "/fd").findChildFiles (entries, juce::File::findFilesAndDirectories, false);
    for (const auto& e : entries)
        fds.insert (e.getFileName().getIntValue());
    return (int) fds.size();
}

juce::String linkTarget (const juce::String& path)
{
    char buffer[4096] = {};
    const ssize_t n = ::readlink (path.toRawUTF8(), buffer, sizeof (buffer) - 1);
    return n > 0 ? juce::String::fromUTF8 (buffer, (int) n) : juce::String();
}
} // namespace

TEST_F (SpiceWorkers, EveryKindOfRunAnswersBitForBitAsInThisProcess)
{
    std::vector<recordedrun> here, there;
    {
        const qv::spicescopedexecution inProcess (qv::spiceexecution::inProcess);
        here = runEveryKind();
    }
    there = runEveryKind();
    ASSERT_EQ (here.size(), 13u);
    ASSERT_EQ (there.size(), here.size());
    for (size_t i = 0; i < here.size(); ++i)
    {
        EXPECT_EQ (there[i].request, here[i].request) << "run " << i;
        EXPECT_EQ (there[i].answer, here[i].answer) << "run " << i;
    }
    EXPECT_GE (qv::spiceWorkersStarted(), 1);
}

TEST_F (SpiceWorkers, AHungWorkerIsStoppedAtTheBoundAndTheDeckIsNotTriedAgain)
{
    ASSERT_NEAR (vouta(), 1.25, 1e-9) << qv::spiceLastFailureText();
    qv::spiceSetWatchdog ({ 1.0, 0.0 });
    const int replaced = qv::spiceWorkersReplaced();
    const int restarts = qv::spiceRestartCount();

    // Hangs once: the worker is stopped at the bound and the run reported
    // failed, without a fresh worker being handed the same deck.
    qv::spiceInjectWorkerFault (qv::spiceworkerfault::hang, 1);
    spicevaluelist values;
    auto start = clock_type::now();
    EXPECT_EQ (SpiceRunOperatingPoint (qvtest::rcLowpassOp(), &values), spiceErrorFatal);
    EXPECT_GE (std::chrono::duration<double> (clock_type::now() - start).count(), 1.0);
    EXPECT_TRUE (qv::spiceLastFailureText().contains ("did not answer within 1.0 s")) << qv::spiceLastFailureText();
    EXPECT_TRUE (qv::spiceLastFailureText().contains ("not tried again")) << qv::spiceLastFailureText();
    EXPECT_TRUE (values.empty());
    EXPECT_EQ (qv::spiceWorkersReplaced(), replaced + 1);
    EXPECT_EQ (qv::spiceRestartCount(), restarts + 1);

    // The next run goes to a fresh worker and is fine.
    EXPECT_NEAR (vouta(), 1.25, 1e-9) << qv::spiceLastFailureText();
    EXPECT_TRUE (qv::spiceLastFailureText().isEmpty());
    EXPECT_EQ (qv::spiceSimulatorState(), qv::spicesimulatorstate::ready);
}

TEST_F (SpiceWorkers, AWorkerThatDiesIsReplaced)
{
    ASSERT_NEAR (vouta(), 1.25, 1e-9) << qv::spiceLastFailureText();
    const int replaced = qv::spiceWorkersReplaced();

    qv::spiceInjectWorkerFault (qv::spiceworkerfault::crash, 1);
    EXPECT_NEAR (vouta(), 1.25, 1e-9) << qv::spiceLastFailureText();
    EXPECT_EQ (qv::spiceWorkersReplaced(), replaced + 1);

    qv::spiceInjectWorkerFault (qv::spiceworkerfault::crash, 2);
    spicevaluelist values;
    EXPECT_EQ (SpiceRunOperatingPoint (qvtest::rcLowpassOp(), &values), spiceErrorFatal);
    EXPECT_TRUE (qv::spiceLastFailureText().contains ("ended on signal 9")) << qv::spiceLastFailureText();
    EXPECT_NEAR (vouta(), 1.25, 1e-9) << qv::spiceLastFailureText();

    // Killed from outside in the middle of a run: the run goes to a fresh worker.
    qv::spiceSetWorkerPoolSize (1);
    ASSERT_NEAR (vouta(), 1.25, 1e-9);
    const auto ids = qv::spiceWorkerProcessIds();
    ASSERT_EQ (ids.size(), 1u);
    qv::spiceInjectWorkerFault (qv::spiceworkerfault::delay, 1, 3000);
    std::atomic<double> result { 0.0 };
    std::thread run ([&result] { result = vouta(); });
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    ::kill (ids[0], SIGKILL);
    run.join();
    EXPECT_NEAR (result.load(), 1.25, 1e-9);
    EXPECT_EQ (qv::spiceWorkersReplaced(), replaced + 4);
    const auto after = qv::spiceWorkerProcessIds();
    ASSERT_EQ (after.size(), 1u);
    EXPECT_NE (after[0], ids[0]);
}

TEST_F (SpiceWorkers, StartUpFilesOfTheUserAreNeverRun)
{
    // A start-up file in the folder the host was started from and one in the
    // home folder of the user's account (where the library looks, whatever
    // $HOME says), each running a shell command. The command leaves a mark
    // named after the process that ran the simulator, so that other programs
    // starting the library meanwhile are told apart.
    const auto root = juce::File::createTempFile ("spiceinit");
    ASSERT_TRUE (root.createDirectory());
    const auto here = root.getChildFile ("here");
    here.createDirectory();
    const auto script = root.getChildFile ("mark.sh");
    // The shell between the simulator and the script may or may not stay, so
    // the script names both its parent and that one's parent.
    script.replaceWithText ("#!/bin/sh\nup=$(cut -d' ' -f4 /proc/$PPID/stat)\ntouch \"" + root.getFullPathName()
                                + "/$1-$PPID\" \"" + root.getFullPathName() + "/$1-$up\"\n",
                            false, false, "\n");
    script.setExecutePermission (true);
    here.getChildFile (".spiceinit").replaceWithText ("shell " + script.getFullPathName() + " here\n", false, false, "\n");

    const struct passwd* account = ::getpwuid (::getuid());
    ASSERT_NE (account, nullptr);
    const juce::File homeInit (juce::String (account->pw_dir) + "/.spiceinit");
    // Only where the user has none: a file of the user's is never touched.
    const bool withHome = ! homeInit.exists() && homeInit.replaceWithText ("shell " + script.getFullPathName() + " home\n", false, false, "\n");

    struct placeguard
    {
        placeguard (const juce::File& folder, const juce::File& scratch, const juce::File& init, bool ours)
            : root (scratch), homeInit (init), removeInit (ours)
        {
            folder.setAsCurrentWorkingDirectory();
        }
        ~placeguard()
        {
            previous.setAsCurrentWorkingDirectory();
            if (removeInit)
                homeInit.deleteFile();
            root.deleteRecursively();
        }
        juce::File previous = juce::File::getCurrentWorkingDirectory(), root, homeInit;
        bool removeInit;
    } place (here, root, homeInit, withHome);

    auto marked = [&root] (const char* where, int pid) { return root.getChildFile (juce::String (where) + "-" + juce::String (pid)).exists(); };

    qv::spiceStopWorkers();
    std::vector<int> workers;
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_NEAR (vouta(), 1.25, 1e-9) << qv::spiceLastFailureText();
        for (int pid : qv::spiceWorkerProcessIds())
            workers.push_back (pid);
        ASSERT_TRUE (qv::spiceRestartSimulator());
    }
    ASSERT_FALSE (workers.empty());
    for (int pid : workers)
    {
        EXPECT_FALSE (marked ("here", pid));
        EXPECT_FALSE (marked ("home", pid));
    }

    // The files do what they say when the library starts in this process:
    // the one here first, the one at home when there is none here.
    {
        const qv::spicescopedexecution inProcess (qv::spiceexecution::inProcess);
        ASSERT_TRUE (qv::spiceRestartSimulator());
        EXPECT_TRUE (marked ("here", ::getpid()));
        here.getChildFile (".spiceinit").deleteFile();
        if (withHome)
        {
            ASSERT_TRUE (qv::spiceRestartSimulator());
            EXPECT_TRUE (marked ("home", ::getpid()));
        }
    }
}

TEST_F (SpiceWorkers, AWorkerHasItsSocketAnEmptyPrivateFolderAndNothingElse)
{
    // A descriptor this process leaves open for children must not reach the worker.
    const int leaked = ::open ("/dev/zero", O_RDONLY);
    ASSERT_GE (leaked, 3);
    qv::spiceSetWorkerPoolSize (1);
    ASSERT_NEAR (vouta(), 1.25, 1e-9) << qv::spiceLastFailureText();
    const auto ids = qv::spiceWorkerProcessIds();
    ASSERT_EQ (ids.size(), 1u);
    const juce::String proc = "/proc/" + juce::String (ids[0]);

    std::set<int> fds;
    openDescriptors (ids[0], fds);
    // Its own helper thread opens nothing; the three standard descriptors are all.
    EXPECT_EQ (fds, (std::set<int> { 0, 1, 2 }));
    EXPECT_TRUE (linkTarget (proc + "/fd/0").startsWith ("socket:"));
    EXPECT_EQ (linkTarget (proc + "/fd/1"), "/dev/null");
    EXPECT_EQ (linkTarget (proc + "/fd/2"), "/dev/null");

    const juce::File folder (linkTarget (proc + "/cwd"));
    EXPECT_TRUE (folder.getFileName().startsWith ("qv-simworker-")) << folder.getFullPathName();
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories + juce::File::ignoreHiddenFiles), 0);
    EXPECT_FALSE (folder.getChildFile (".spiceinit").exists());
    juce::MemoryBlock environment;
    juce::File (proc + "/environ").loadFileAsData (environment);
    juce::StringArray entries;
    const auto* bytes = (const char*) environment.getData();
    for (size_t at = 0; at < environment.getSize(); at += std::strlen (bytes + at) + 1)
        entries.add (juce::String::fromUTF8 (bytes + at));
    EXPECT_TRUE (entries.contains ("HOME=" + folder.getFullPathName())) << entries.joinIntoString (" ");
    ::close (leaked);

    // The folder goes with the worker.
    qv::spiceStopWorkers();
    EXPECT_FALSE (folder.exists());
}

// A fault in the simulator reaches nothing past its worker: the worker is
// filtered (a reach for the network ends it), bounded in memory, and one
// started for a thread that has ended since plays on (it ends with its
// host, not with the thread that asked for it).
TEST_F (SpiceWorkers, AWorkerIsConfinedAndOutlivesTheThreadThatStartedIt)
{
    qv::spiceSetWorkerPoolSize (1);
    double fromThread = 0.0;
    std::thread ([&fromThread] { fromThread = vouta(); }).join();
    ASSERT_NEAR (fromThread, 1.25, 1e-9) << qv::spiceLastFailureText();
    const auto ids = qv::spiceWorkerProcessIds();
    ASSERT_EQ (ids.size(), 1u);
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_NEAR (vouta(), 1.25, 1e-9) << qv::spiceLastFailureText();
    EXPECT_EQ (qv::spiceWorkerProcessIds(), ids);

    const juce::String proc = "/proc/" + juce::String (ids[0]);
    const auto status = juce::File (proc + "/status").loadFileAsString();
    EXPECT_TRUE (status.contains ("NoNewPrivs:\t1")) << status;
    EXPECT_TRUE (status.contains ("Seccomp:\t2")) << status;
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
    const auto limits = juce::File (proc + "/limits").loadFileAsString();
    EXPECT_TRUE (limits.contains ("Max address space         2147483648")) << limits;
#endif

    // Both tries reach for the network: each worker is stopped by the kernel.
    qv::spiceInjectWorkerFault (qv::spiceworkerfault::escape, 2);
    spicevaluelist values;
    EXPECT_EQ (SpiceRunOperatingPoint (qvtest::rcLowpassOp(), &values), spiceErrorFatal);
    EXPECT_TRUE (qv::spiceLastFailureText().contains ("ended on signal " + juce::String (SIGSYS)))
        << qv::spiceLastFailureText();
    EXPECT_NEAR (vouta(), 1.25, 1e-9) << qv::spiceLastFailureText();
}

TEST_F (SpiceWorkers, ThreadsRunAtOnceOnDifferentWorkersUpToThePoolSize)
{
    EXPECT_GE (qv::spiceWorkerPoolSize(), 1);
    EXPECT_LE (qv::spiceWorkerPoolSize(), std::max (1, (int) std::thread::hardware_concurrency() - 1));
    qv::spiceSetWorkerPoolSize (1000);
    EXPECT_EQ (qv::spiceWorkerPoolSize(), std::max (1, (int) std::thread::hardware_concurrency() - 1));
    if (qv::spiceWorkerPoolSize() < 2)
        GTEST_SKIP() << "one core: the pool holds one worker";

    for (const int size : { 1, 2 })
    {
        qv::spiceStopWorkers();
        qv::spiceSetWorkerPoolSize (size);
        // Both runs wait inside their worker, so two overlapping runs need two workers.
        qv::spiceInjectWorkerFault (qv::spiceworkerfault::delay, 2, 400);
        std::atomic<int> good { 0 };
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back ([&good] {
                if (std::abs (vouta() - 1.25) < 1e-9)
                    ++good;
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ (good.load(), 2);
        EXPECT_EQ ((int) qv::spiceWorkerProcessIds().size(), size);
        EXPECT_EQ (qv::spiceParallelRuns(), size);
    }
    // A smaller pool lets its idle workers go.
    qv::spiceSetWorkerPoolSize (1);
    EXPECT_EQ (qv::spiceWorkerProcessIds().size(), 1u);
}

TEST_F (SpiceWorkers, ThreadsOfManyRunsStayCorrectUnderLoad)
{
    qv::spiceSetWorkerPoolSize (3);
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back ([&failures, i] {
            for (int k = 0; k < 15; ++k)
            {
                if (i % 2 == 0)
                {
                    if (std::abs (vouta() - 1.25) > 1e-9)
                        ++failures;
                }
                else
                {
                    spiceoutputimpedance z;
                    if (SpiceRunOutputImpedance (qvtest::dividerOutz(), &z) != 0
                        || std::abs (z.impedance - 10e3 * 4.7e3 / 14.7e3) > 0.004 * 3197.3)
                        ++failures;
                    // A failing deck's text stays with its own thread.
                    spicevaluelist v;
                    if (SpiceRunOperatingPoint (qvtest::deck ({ "t", "D1 a 0 NOSUCHMODEL", ".op" }), &v) != spiceErrorLoad
                        || qv::spiceLastFailureText().isEmpty())
                        ++failures;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (failures.load(), 0);
}

TEST_F (SpiceWorkers, AMissingOrBrokenWorkerProgramIsReportedAndRunsAgainOnceItIsBack)
{
    const auto found = qv::spiceWorkerProgram();
    ASSERT_TRUE (found.existsAsFile()) << "the build links qv-simworker beside every program";
    struct row { const char* program; const char* text; };
    const row rows[] = {
        { "/nonexistent/qv-simworker", "was not found" },
        { "/bin/true", "did not start" },
    };
    for (const auto& r : rows)
    {
        qv::spiceStopWorkers();
        qv::spiceSetWorkerProgram (juce::File (r.program));
        spicevaluelist values;
        EXPECT_EQ (SpiceRunOperatingPoint (qvtest::rcLowpassOp(), &values), spiceErrorUnavailable) << r.program;
        EXPECT_TRUE (qv::spiceLastFailureText().contains (r.text)) << qv::spiceLastFailureText();
        EXPECT_EQ (qv::spiceSimulatorState(), qv::spicesimulatorstate::unavailable);
    }
    qv::spiceSetWorkerProgram ({});
    EXPECT_EQ (qv::spiceWorkerProgram(), found);
    EXPECT_NEAR (vouta(), 1.25, 1e-9) << qv::spiceLastFailureText();
    EXPECT_EQ (qv::spiceSimulatorState(), qv::spicesimulatorstate::ready);
}
} // namespace
} // namespace spiceworkers_tests
