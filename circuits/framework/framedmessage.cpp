/*
 * Sends and receives length-prefixed messages over a stream socket, looping until each part is
 * complete. The reader fetches the length and then the body through one helper, both against the
 * same absolute deadline. The length travels in the machine's own byte order, so both ends must
 * share it.
 */
#include "circuits/framework/framedmessage.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

namespace qv
{
namespace
{
framedread readExactly (int socket, char* out, size_t n, double deadlineMs)
{
    size_t got = 0;
    while (got < n)
    {
        int timeout = -1;
        if (deadlineMs >= 0.0)
        {
            const double left = deadlineMs - monotonicMilliseconds();
            if (left <= 0.0)
                return framedread::timedOut;
            // Adding 1 keeps a remainder such as 0.4 ms from becoming a zero timeout that would
            // spin. The cap keeps the cast in range; when poll runs out early, the loop checks the
            // deadline again.
            timeout = (int) (left + 1.0 < 60000.0 ? left + 1.0 : 60000.0);
        }
        pollfd p { socket, POLLIN, 0 };
        const int ready = ::poll (&p, 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return framedread::broken;
        if (ready == 0)
            continue;
        const ssize_t r = ::recv (socket, out + got, n - got, 0);
        if (r < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (r == 0)
            return framedread::closed;
        if (r < 0)
            return framedread::broken;
        got += (size_t) r;
    }
    return framedread::ok;
}
} // namespace

double monotonicMilliseconds()
{
    timespec t {};
    ::clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

bool sendFramedMessage (int socket, const std::string& message)
{
    const auto length = (std::uint32_t) message.size();
    std::string framed (reinterpret_cast<const char*> (&length), sizeof (length));
    framed += message;
    size_t sent = 0;
    while (sent < framed.size())
    {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would
        // end the process.
        const ssize_t n = ::send (socket, framed.data() + sent, framed.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += (size_t) n;
    }
    return true;
}

framedread readFramedMessage (int socket, std::string& message, double deadlineMs, std::uint32_t maxLength)
{
    std::uint32_t length = 0;
    auto r = readExactly (socket, reinterpret_cast<char*> (&length), sizeof (length), deadlineMs);
    if (r != framedread::ok)
        return r;
    // Checked before the buffer is sized, so a corrupt length cannot trigger a huge allocation.
    if (length > maxLength)
        return framedread::broken;
    message.assign (length, '\0');
    return readExactly (socket, message.data(), length, deadlineMs);
}
} // namespace qv
