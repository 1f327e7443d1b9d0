/*
 * Plays the browser's side of the sign-in redirect over real loopback sockets, with plain POSIX
 * calls. A test connects, sends request text, polls the listener from its own thread and then
 * reads the answer at its end of the socket. Connecting and polling can share one thread because
 * the kernel completes a connection to a listening socket before the program accepts it. A
 * delivered redirect is left unanswered until the test calls answer(), while refused requests get
 * their answer during polling. Request parsing is also checked by itself, through a static
 * function that needs no socket.
 */
#include "account/loopbacklistener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace loopback_test
{
namespace k = orvanta::kestrune::internal;

// Gives back a connected blocking socket that the caller has to close, or -1 with the descriptor
// already closed. Success means only that the kernel took the connection; the listener may not
// have accepted it yet.
int connectTo (int port, bool v6 = false)
{
    const int fd = ::socket (v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int ok = -1;
    if (v6)
    {
        sockaddr_in6 a {};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons ((uint16_t) port);
        a.sin6_addr = in6addr_loopback;
        ok = ::connect (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a));
    }
    else
    {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons ((uint16_t) port);
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ok = ::connect (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a));
    }
    if (ok != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

// ASSERT_EQ returns from the function it stands in, so a failed or short send ends this helper and
// not the calling test. MSG_NOSIGNAL turns a write to a closed peer into an error; without it
// SIGPIPE could end the whole test program.
void sendText (int fd, const std::string& t) { ASSERT_EQ (::send (fd, t.data(), t.size(), MSG_NOSIGNAL), (ssize_t) t.size()); }

// Everything the listener sends until it closes, or what came within the wait.
std::string readAnswer (int fd, int waitMs = 2000)
{
    std::string out;
    for (;;)
    {
        pollfd p { fd, POLLIN, 0 };
        // The wait starts anew after each chunk, so it limits the silence between two pieces and
        // not the total time. Running out returns the bare text, without the closing mark.
        if (::poll (&p, 1, waitMs) <= 0)
            return out;
        char b[4096];
        const auto n = ::recv (fd, b, sizeof (b), 0);
        // Zero is an orderly close and a negative value an error such as a reset. Both add the
        // mark, so a test can tell a connection that ended from one that merely went quiet.
        if (n <= 0)
            return out + "<closed>";
        out.append (b, (size_t) n);
    }
}

std::string redirectRequest (int port, const std::string& query, const std::string& host = "localhost")
{
    // The port goes into the Host line because the parser compares it with the listener's own.
    // Another host changes only this header, not where the connection goes.
    return "GET /authorise?" + query + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string (port)
           + "\r\nUser-Agent: test\r\n\r\n";
}

struct Listener : ::testing::Test
{
    k::LoopbackListener listener { "qv-client", "https://accounts.example.test/signed-in" };
    // A fatal failure here makes the framework skip the test body, so the tests can rely on an
    // open listener.
    void SetUp() override { ASSERT_TRUE (listener.open()); }
    // Stops at the first redirect and leaves later ones for the next call. An empty result means
    // that nothing was delivered in these passes; other requests may still have been answered
    // meanwhile.
    std::optional<k::LoopbackRedirect> pollFor (int passes)
    {
        for (int i = 0; i < passes; ++i)
            if (auto r = listener.poll (50))
                return r;
        return std::nullopt;
    }
};

TEST_F (Listener, BindsOnePortOnBothLoopbackAddressesAndMovesOnWhenTaken)
{
    const int port = listener.port();
    EXPECT_GE (port, k::LoopbackListener::firstPort);
    const int v4 = connectTo (port), v6 = connectTo (port, true);
    EXPECT_GE (v4, 0);
    EXPECT_GE (v6, 0) << "::1";
    ::close (v4);
    if (v6 >= 0)
        ::close (v6);

    // Tests beside this one hold listeners of their own in the same range,
    // so the next free port may lie a few further on.
    k::LoopbackListener second ("c", "https://x");
    ASSERT_TRUE (second.open (port, port + 100));
    // The fixture's listener still holds its port, so the second one must end on a strictly higher
    // number.
    EXPECT_GT (second.port(), port);
    k::LoopbackListener none ("c", "https://x");
    // A range of one port that is taken leaves nothing to move on to: open fails, the port stays
    // at -1 and polling such a listener simply gives nothing.
    EXPECT_FALSE (none.open (port, port));
    EXPECT_EQ (none.port(), -1);
    EXPECT_FALSE (none.poll (10).has_value());

    // Closing has to release the listening sockets as well as reset the number. The last connect
    // is refused only if nothing listens on the old port any more.
    listener.close();
    EXPECT_EQ (listener.port(), -1);
    EXPECT_LT (connectTo (port), 0);
}

TEST (LoopbackRequests, ParsingChecksHostAndPathAndDecodesValues)
{
    struct Case
    {
        // The request head without its closing blank line. In the rows below, delivered and
        // notFound are not true together; both false stands for a request that is refused although
        // its path may be right.
        std::string head;
        bool delivered;
        bool notFound;
        std::string code, state, error;
    };
    const std::string h = "\r\nHost: localhost:41401";
    // In the first row %2F decodes to / and %2B to +, which gives a/b+. When error_description is
    // there it is reported in place of the error code. Two Host lines are refused just as a
    // missing one is, and a path that only begins with /authorise counts as not found.
    const Case cases[] = {
        { "GET /authorise?code=a%2Fb%2B&state=s1 HTTP/1.1" + h, true, false, "a/b+", "s1", "" },
        { "GET /authorise?state=s1&code=x HTTP/1.1\r\nhost: 127.0.0.1:41401", true, false, "x", "s1", "" },
        { "GET /authorise?code=x&state=s HTTP/1.1\r\nHost: [::1]:41401", true, false, "x", "s", "" },
        { "GET /authorise?error=access_denied&error_description=User%20cancelled HTTP/1.1" + h, true, false, "", "", "User cancelled" },
        { "GET /authorise?error=access_denied HTTP/1.1" + h, true, false, "", "", "access_denied" },
        { "GET /authorise?code=x&state=s HTTP/1.1\r\nHost: localhost:41402", false, false, "", "", "" },
        { "GET /authorise?code=x&state=s HTTP/1.1\r\nHost: evil.example:41401", false, false, "", "", "" },
        { "GET /authorise?code=x&state=s HTTP/1.1" + h + h, false, false, "", "", "" },
        { "GET /authorise?code=x&state=s HTTP/1.1", false, false, "", "", "" },
        { "GET /authorise HTTP/1.1" + h, false, false, "", "", "" },
        { "POST /authorise?code=x HTTP/1.1" + h, false, false, "", "", "" },
        { "GET /favicon.ico HTTP/1.1" + h, false, true, "", "", "" },
        { "GET /authorise/x?code=1 HTTP/1.1" + h, false, true, "", "", "" },
    };
    for (const auto& c : cases)
    {
        bool notFound = false;
        // The port given here is what Host is compared with, so localhost:41402 is refused
        // although the name is right.
        const auto r = k::LoopbackListener::parseRequest (c.head, 41401, notFound);
        EXPECT_EQ (r.has_value(), c.delivered) << c.head;
        EXPECT_EQ (notFound, c.notFound) << c.head;
        if (r)
        {
            EXPECT_EQ (r->code, c.code) << c.head;
            EXPECT_EQ (r->state, c.state) << c.head;
            EXPECT_EQ (r->error, c.error) << c.head;
        }
    }
}

TEST_F (Listener, AnIdleSpareConnectionDoesNotStandInTheWay)
{
    const int port = listener.port();
    // Connected first and left silent: a listener that served one connection at a time would wait
    // on this one and not reach the browser's.
    const int spare = connectTo (port);   // browsers open these ahead
    const int browser = connectTo (port);
    ASSERT_GE (spare, 0);
    ASSERT_GE (browser, 0);
    // The request comes in two pieces.
    const auto request = redirectRequest (port, "code=c0de&state=st");
    // The first 20 characters are exactly "GET /authorise?code=", so the value arrives in the
    // second piece. Acting on the first piece alone would deliver an empty code or refuse the
    // request.
    sendText (browser, request.substr (0, 20));
    EXPECT_FALSE (pollFor (3).has_value());
    sendText (browser, request.substr (20));
    const auto r = pollFor (20);
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->code, "c0de");
    EXPECT_TRUE (listener.hasPendingAnswer());

    // The browser waits: nothing is sent until the sign-in is decided.
    EXPECT_EQ (readAnswer (browser, 300), "");
    listener.answer (true);
    const auto answer = readAnswer (browser);
    // Searching backwards from position 0 can match only at the start, so rfind with 0 is a test
    // for a prefix.
    EXPECT_EQ (answer.rfind ("HTTP/1.1 303 See Other\r\n", 0), 0u) << answer;
    EXPECT_NE (answer.find ("Location: https://accounts.example.test/signed-in?result=granted&client_id=qv-client\r\n"), std::string::npos);
    EXPECT_NE (answer.find ("<closed>"), std::string::npos);
    EXPECT_EQ (listener.openConnections(), 1);   // the spare one
    ::close (spare);
    ::close (browser);
}

TEST_F (Listener, OtherRequestsGetAWholeAnswerAndAreClosed)
{
    const int port = listener.port();
    struct Case { std::string request; const char* status; };
    // The third request has no Host line and yet must get 431 rather than 400, so its size has to
    // settle the matter before its headers are judged.
    const Case cases[] = {
        { "GET /favicon.ico HTTP/1.1\r\nHost: localhost:" + std::to_string (port) + "\r\n\r\n", "HTTP/1.1 404 Not Found\r\n" },
        { redirectRequest (port, "code=x&state=y", "attacker.example"), "HTTP/1.1 400 Bad Request\r\n" },
        { "GET /authorise?code=" + std::string (20000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 431 Request Header Fields Too Large\r\n" },
    };
    for (const auto& c : cases)
    {
        const int fd = connectTo (port);
        ASSERT_GE (fd, 0);
        // Sent from a second thread because the listener is polled on this one, and a blocking
        // send of a long request could wait for a reader that has no turn. The result is not
        // checked, since the listener may answer before it has taken everything.
        std::thread sender ([&] { ::send (fd, c.request.data(), c.request.size(), MSG_NOSIGNAL); });
        EXPECT_FALSE (pollFor (8).has_value());
        // The thread uses the socket and the case by reference, so it has to end before the socket
        // is closed and the loop moves on.
        sender.join();
        const auto answer = readAnswer (fd);
        EXPECT_EQ (answer.rfind (c.status, 0), 0u) << answer;
        EXPECT_NE (answer.find ("Content-Length: 0\r\n"), std::string::npos);
        EXPECT_NE (answer.find ("<closed>"), std::string::npos);
        ::close (fd);
    }
    EXPECT_EQ (listener.openConnections(), 0);
}

TEST (LoopbackDeadline, ARequestThatNeverEndsIsAnsweredAndClosed)
{
    // Allows a request 300 ms to arrive. The text sent below stops inside the Host value, so its
    // end never comes.
    k::LoopbackListener listener ("c", "https://x", std::chrono::milliseconds (300));
    ASSERT_TRUE (listener.open());
    const int fd = connectTo (listener.port());
    sendText (fd, "GET /authorise?code=x&state=y HTTP/1.1\r\nHost: local");
    const auto start = std::chrono::steady_clock::now();
    // Remembers that the connection was once seen open. Without it the loop would end before its
    // first pass, because the count is also zero while nothing has been accepted yet.
    bool held = false;
    for (int i = 0; i < 40 && ! (held && listener.openConnections() == 0); ++i)
    {
        listener.poll (50);
        held = held || listener.openConnections() == 1;
    }
    EXPECT_TRUE (held);
    // A lower bound, so that a listener which drops an unfinished request at once does not pass.
    // It leaves 50 ms of slack under the deadline.
    EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (250));
    EXPECT_EQ (listener.openConnections(), 0);
    EXPECT_EQ (readAnswer (fd).rfind ("HTTP/1.1 408 Request Timeout\r\n", 0), 0u);
    ::close (fd);
}

TEST_F (Listener, HoldsAtMostEightConnections)
{
    const int port = listener.port();
    std::vector<int> fds;
    // All twelve connects can succeed although the listener keeps eight. As the last one is still
    // served below, room has to be made by giving up earlier connections and not by turning new
    // ones away.
    for (int i = 0; i < 12; ++i)
        fds.push_back (connectTo (port));
    for (int i = 0; i < 5; ++i)
        listener.poll (20);
    EXPECT_EQ (listener.openConnections(), k::LoopbackListener::maxConnections);
    // The newest one still gets through.
    sendText (fds.back(), redirectRequest (port, "error=access_denied"));
    const auto r = pollFor (20);
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->error, "access_denied");
    listener.answer (false);
    EXPECT_NE (readAnswer (fds.back()).find ("result=denied"), std::string::npos);
    for (int fd : fds)
        ::close (fd);
}
} // namespace loopback_test
