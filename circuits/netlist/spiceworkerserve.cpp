#include "circuits/netlist/spicesession.h"
#include "circuits/netlist/spiceworkers.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qv
{
namespace
{
constexpr int kChannel = 0;

/** A worker outlives its driver only while it runs: when the driver's end of
    the socket closes (the driver quit, or died), the worker removes its
    private folder and leaves at once, also in the middle of an analysis that
    would never return. */
void leaveWhenTheDriverGoes()
{
    static char folder[4096] = {};
    if (::getcwd (folder, sizeof (folder) - 1) == nullptr)
        folder[0] = 0;
    std::thread ([] {
        for (;;)
        {
            pollfd p { kChannel, POLLRDHUP, 0 };
            const int r = ::poll (&p, 1, -1);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0)
            {
                if (folder[0] == '/')
                    ::rmdir (folder);
                ::_exit (0);
            }
        }
    }).detach();
}

void applyFault (spiceworkerfault fault, std::uint32_t milliseconds)
{
    switch (fault)
    {
        case spiceworkerfault::hang:
            for (;;)
                ::pause();
        case spiceworkerfault::crash:
            ::kill (::getpid(), SIGKILL);
            break;
        case spiceworkerfault::escape:
            // Where nothing stops it, the run goes on as usual.
            if (const int s = ::socket (AF_INET, SOCK_STREAM, 0); s >= 0)
                ::close (s);
            break;
        case spiceworkerfault::delay:
            std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
            break;
        case spiceworkerfault::none:
            break;
    }
}
} // namespace

int spiceWorkerMain()
{
    ::signal (SIGPIPE, SIG_IGN);
    // This process is the simulator: every run here is an in-process run.
    spiceSetExecution (spiceexecution::inProcess);
    leaveWhenTheDriverGoes();

    SpiceInitialise();
    {
        spicewirewriter hello (spicewirekind::hello);
        hello.put (kSpiceWireMagic);
        hello.put (kSpiceWireVersion);
        hello.put ((std::uint8_t) spiceSimulatorState());
        hello.put (spiceLastFailureText());
        if (! spiceSendMessage (kChannel, hello.data()))
            return 1;
    }

    std::string message;
    for (;;)
    {
        const auto r = spiceReadMessage (kChannel, message, -1.0);
        if (r == spicereadresult::closed)
            return 0;
        if (r != spicereadresult::ok)
            return 2;

        spicewirereader in (message);
        const auto kind = in.kind();
        spicerunanswer answer;
        std::string reply;
        if (kind == spicewirekind::run)
        {
            spicedecodedrun run;
            if (! spiceDecodeRun (in, run))
                return 3;
            applyFault (run.fault, run.faultMilliseconds);
            answer.code = spiceRunInProcess (run.args);
            answer.failure = spiceLastFailureText().toStdString();
            answer.restarts = spiceRestartCount();
            answer.state = spiceSimulatorState();
            reply = spiceEncodeAnswer (answer, run.args);
        }
        else if (kind == spicewirekind::restart)
        {
            answer.code = spiceRestartSimulator() ? spiceOk : spiceErrorUnavailable;
            answer.failure = spiceLastFailureText().toStdString();
            answer.restarts = spiceRestartCount();
            answer.state = spiceSimulatorState();
            reply = spiceEncodeAnswer (answer, spicerunargs());
        }
        else
            return 3;
        if (! spiceSendMessage (kChannel, reply))
            return 0;
    }
}
} // namespace qv
