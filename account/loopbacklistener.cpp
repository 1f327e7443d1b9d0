/*
 * Receives the sign-in redirect on the loopback address: opens one port, reads small HTTP requests
 * from several connections and hands over the first valid redirect. open() comes first, then
 * repeated poll() calls by the owner; no thread is started here. The connection that brought the
 * redirect stays open as pending until answer() or refuse() replies to it, and meanwhile further
 * valid redirects get 409. close() releases every socket and may be followed by another open().
 */
#include "account/loopbacklistener.h"

#include "account/accountcrypto.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanta::kestrune::internal
{
namespace
{
// Returns a listening socket the caller must close, or -1 with nothing left open. It must be
// non-blocking: poll() accepts until accept4 fails, and a blocking socket would hang there.
int bindLoopback (int family, int port)
{
    const int fd = ::socket (family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int ok = -1;
    if (family == AF_INET)
    {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons ((uint16_t) port);
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ok = ::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a));
    }
    else
    {
        const int only = 1;
        ::setsockopt (fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof (only));
        sockaddr_in6 a {};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons ((uint16_t) port);
        a.sin6_addr = in6addr_loopback;
        ok = ::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a));
    }
    if (ok != 0 || ::listen (fd, SOMAXCONN) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

// Continues from done after a partial send: if 100 of 150 bytes went out, the next call offers the
// last 50. A full send buffer is waited on for up to a second each time, then the answer is given
// up.
bool sendAll (int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // by default end the whole process.
        const auto n = ::send (fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
            {
                pollfd p { fd, POLLOUT, 0 };
                if (::poll (&p, 1, 1000) <= 0)
                    return false;
                continue;
            }
            return false;   // the browser went away: the answer is dropped
        }
        done += (size_t) n;
    }
    return true;
}

std::string plainAnswer (const char* status)
{
    return std::string ("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}
} // namespace

LoopbackListener::LoopbackListener (std::string clientId, std::string resultPage, std::chrono::milliseconds deadline)
    : clientIdentifier (std::move (clientId)), resultPageAddress (std::move (resultPage)), readDeadline (deadline)
{
}

LoopbackListener::~LoopbackListener()
{
    close();
}

// Takes the first port of the range, both ends included, that can be had on both families, since a
// browser may resolve localhost to either address. An earlier listener is closed even when this
// returns false.
bool LoopbackListener::open (int from, int to)
{
    close();
    for (int port = from; port <= to; ++port)
    {
        const int v4 = bindLoopback (AF_INET, port);
        if (v4 < 0)
            continue;
        const int v6 = bindLoopback (AF_INET6, port);
        if (v6 < 0)
        {
            // Taken on ::1 by someone else: try the next port. A machine
            // without IPv6 loopback at all makes do with 127.0.0.1.
            const int probe = ::socket (AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // The probe leaves the port at 0, so its bind cannot fail over a port in use:
            // EADDRNOTAVAIL means that ::1 itself is absent.
            const bool noIpv6 = probe < 0 || [&] {
                sockaddr_in6 a {};
                a.sin6_family = AF_INET6;
                a.sin6_addr = in6addr_loopback;
                const bool failed = ::bind (probe, reinterpret_cast<sockaddr*> (&a), sizeof (a)) != 0 && errno == EADDRNOTAVAIL;
                return failed;
            }();
            if (probe >= 0)
                ::close (probe);
            if (! noIpv6)
            {
                ::close (v4);
                continue;
            }
        }
        listening.push_back (v4);
        if (v6 >= 0)
            listening.push_back (v6);
        boundPort = port;
        return true;
    }
    return false;
}

void LoopbackListener::close()
{
    for (int fd : listening)
        ::close (fd);
    listening.clear();
    while (! connections.empty())
        drop (connections.size() - 1);
    pending = -1;
    boundPort = -1;
}

// pending must be cleared along with its socket: the system may give the same number to the next
// connection, which would then pass for the one awaiting the outcome. Later indexes move down by
// one.
void LoopbackListener::drop (size_t index)
{
    if (connections[index].fd == pending)
        pending = -1;
    ::close (connections[index].fd);
    connections.erase (connections.begin() + (long) index);
}

void LoopbackListener::sendAndClose (size_t index, const std::string& text)
{
    sendAll (connections[index].fd, text);
    ::shutdown (connections[index].fd, SHUT_WR);
    drop (index);
}

// resultPage gets "?result=" appended, so it must carry no query of its own. Content-Length is
// taken from the body and follows any change to it.
std::string LoopbackListener::makeRedirectAnswer (const std::string& resultPage, const std::string& clientId, bool granted)
{
    const std::string body = "<html>\n<head>\n<title>See Other</title>\n</head>\n<body>\n</body>\n</html>";
    return "HTTP/1.1 303 See Other\r\nLocation: " + resultPage + "?result=" + (granted ? "granted" : "denied")
           + "&client_id=" + percentEncode (clientId) + "\r\nContent-Type: text/html\r\nContent-Length: "
           + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Takes the request head without its closing blank line. "GET /authorise?code=ab&state=cd
// HTTP/1.1" with a matching Host line yields code ab and state cd. On nullopt, notFound tells a
// wrong path (404) from a bad request (400). The state is passed on, not compared here.
std::optional<LoopbackRedirect> LoopbackListener::parseRequest (const std::string& head, int port, bool& notFound)
{
    notFound = false;
    auto lines = splitText (head, '\n');
    if (lines.empty())
        return std::nullopt;
    for (auto& l : lines)
        if (! l.empty() && l.back() == '\r')
            l.pop_back();
    const auto parts = splitText (lines[0], ' ');
    if (parts.size() != 3 || parts[0] != "GET" || parts[2].rfind ("HTTP/1.", 0) != 0)
        return std::nullopt;
    const auto& target = parts[1];
    const auto question = target.find ('?');
    const auto path = target.substr (0, question);
    if (path != "/authorise")
    {
        notFound = true;
        return std::nullopt;
    }
    // The Host line must name this listener: a page elsewhere cannot have
    // the browser deliver a redirect of its choosing under another name.
    int hosts = 0;
    bool hostMatches = false;
    const auto p = std::to_string (port);
    for (size_t i = 1; i < lines.size(); ++i)
        if (startsWithIgnoringCase (lines[i], "host:"))
        {
            ++hosts;
            const auto value = trimmed (lines[i].substr (5));
            hostMatches = value == "localhost:" + p || value == "127.0.0.1:" + p || value == "[::1]:" + p;
        }
    // Exactly one Host line is accepted: with two, hostMatches would reflect only the last.
    if (hosts != 1 || ! hostMatches || question == std::string::npos)
        return std::nullopt;

    LoopbackRedirect r;
    std::string error, description;
    for (const auto& pair : splitText (target.substr (question + 1), '&'))
    {
        // Decoding comes after splitting, so a %26 inside a value becomes & without ending the
        // pair.
        const auto eq = pair.find ('=');
        const auto key = percentDecode (pair.substr (0, eq));
        const auto value = eq == std::string::npos ? std::string() : percentDecode (pair.substr (eq + 1));
        if (key == "code") r.code = value;
        else if (key == "state") r.state = value;
        else if (key == "error") error = value;
        else if (key == "error_description") description = value;
    }
    // The description replaces the short error code when both are given. A redirect with neither
    // an error nor a code is refused.
    r.error = description.empty() ? error : description;
    if (r.error.empty() && r.code.empty())
        return std::nullopt;
    return r;
}

// Does one round and returns at most one redirect. A timeout still visits the connections, so that
// deadlines are enforced when nothing arrives. A returned redirect must be followed by answer() or
// refuse(): pending has no deadline and holds off all others.
std::optional<LoopbackRedirect> LoopbackListener::poll (int timeoutMs)
{
    if (listening.empty())
        return std::nullopt;
    std::vector<pollfd> entries;
    for (int fd : listening)
        entries.push_back ({ fd, POLLIN | POLLPRI, 0 });
    for (const auto& c : connections)
        entries.push_back ({ c.fd, POLLIN | POLLPRI, 0 });
    if (::poll (entries.data(), (nfds_t) entries.size(), timeoutMs) < 0)
        return std::nullopt;

    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < listening.size(); ++i)
        if ((entries[i].revents & POLLIN) != 0)
            for (;;)
            {
                const int fd = ::accept4 (listening[i], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0)
                    break;
                if ((int) connections.size() >= maxConnections)
                {
                    // Full: the oldest idle connection makes room (never the
                    // one waiting for the sign-in's outcome).
                    size_t oldest = 0;
                    // Connections are kept in order of arrival, so the first that is not pending
                    // is the oldest.
                    while (oldest < connections.size() && connections[oldest].fd == pending)
                        ++oldest;
                    if (oldest < connections.size())
                        drop (oldest);
                }
                if ((int) connections.size() >= maxConnections)
                {
                    ::close (fd);
                    continue;
                }
                // The deadline is fixed on arrival; later bytes do not extend it.
                connections.push_back ({ fd, {}, now + readDeadline });
            }

    std::optional<LoopbackRedirect> found;
    // Goes backwards because dropping an element shifts only those after it, which are already
    // done. revents is not consulted: indexes may have changed above, and a recv with nothing to
    // read just reports EAGAIN.
    for (size_t i = connections.size(); i-- > 0;)
    {
        auto& c = connections[i];
        if (c.fd == pending)
        {
            char probe[512];
            const auto n = ::recv (c.fd, probe, sizeof (probe), 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                drop (i);   // the browser gave up waiting
            continue;
        }
        bool closed = false;
        for (;;)
        {
            char buffer[4096];
            // One byte beyond the limit is enough to tell too large from exactly full. room never
            // reaches 0, which would make recv return 0 and look like a closed connection: a
            // request over the limit leaves the loop and is dropped with 431.
            const auto room = maxRequestBytes + 1 - c.received.size();
            const auto n = ::recv (c.fd, buffer, std::min (sizeof (buffer), room), 0);
            if (n > 0)
            {
                c.received.append (buffer, (size_t) n);
                if (c.received.size() > maxRequestBytes || c.received.find ("\r\n\r\n") != std::string::npos
                    || c.received.find ("\n\n") != std::string::npos)
                    break;
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                closed = true;
            break;
        }
        if (closed && c.received.empty())
        {
            drop (i);
            continue;
        }
        auto end = c.received.find ("\r\n\r\n");
        if (end == std::string::npos)
            end = c.received.find ("\n\n");
        if (c.received.size() > maxRequestBytes)
        {
            sendAndClose (i, plainAnswer ("431 Request Header Fields Too Large"));
            continue;
        }
        // An incomplete head waits for the next poll() until its deadline, unless the sender has
        // closed and the rest cannot come.
        if (end == std::string::npos)
        {
            if (closed || now >= c.deadline)
                sendAndClose (i, plainAnswer ("408 Request Timeout"));
            continue;
        }
        bool notFound = false;
        auto redirect = parseRequest (c.received.substr (0, end), boundPort, notFound);
        if (! redirect || found || pending >= 0)
        {
            sendAndClose (i, plainAnswer (notFound ? "404 Not Found" : (redirect ? "409 Conflict" : "400 Bad Request")));
            continue;
        }
        pending = c.fd;
        found = std::move (redirect);
    }
    return found;
}

void LoopbackListener::refuse()
{
    for (size_t i = 0; i < connections.size(); ++i)
        if (connections[i].fd == pending)
        {
            sendAndClose (i, plainAnswer ("403 Forbidden"));
            return;
        }
    pending = -1;
}

// Sends the waiting browser on to the result page; if it has gone meanwhile, nothing is sent.
// Either way pending is free again and poll() can take a new redirect.
void LoopbackListener::answer (bool granted)
{
    for (size_t i = 0; i < connections.size(); ++i)
        if (connections[i].fd == pending)
        {
            sendAndClose (i, makeRedirectAnswer (resultPageAddress, clientIdentifier, granted));
            return;
        }
    pending = -1;
}
} // namespace orvanta::kestrune::internal
