#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The local HTTP endpoint the browser is sent back to at the end of a browser
// sign-in: the same port on 127.0.0.1 and ::1, open only while a sign-in is
// pending. Browsers open spare connections, so it holds several, reads each
// until its blank line within a deadline, and keeps the one that brought the
// redirect open until the sign-in is decided.
namespace orvanta::kestrune::internal
{
struct LoopbackRedirect
{
    std::string code;
    std::string state;
    std::string error;   // error_description when given, else error; decoded
};

class LoopbackListener
{
public:
    static constexpr int firstPort = 41401;
    static constexpr int lastPort = 51401;
    static constexpr int maxConnections = 8;
    static constexpr size_t maxRequestBytes = 16 * 1024;
    static constexpr std::chrono::milliseconds requestDeadline { 10000 };

    LoopbackListener (std::string clientId, std::string resultPage,
                      std::chrono::milliseconds deadline = requestDeadline);
    ~LoopbackListener();
    LoopbackListener (const LoopbackListener&) = delete;
    LoopbackListener& operator= (const LoopbackListener&) = delete;

    bool open (int from = firstPort, int to = lastPort);
    void close();
    bool isOpen() const { return ! listening.empty(); }
    int port() const { return boundPort; }

    // Waits at most timeoutMs for activity. Returns a complete, well-formed
    // redirect to /authorise on this listener's own host and port; its
    // connection is then pending until answer(). Other requests are answered
    // here (404, 400) and closed.
    std::optional<LoopbackRedirect> poll (int timeoutMs);
    bool hasPendingAnswer() const { return pending >= 0; }
    // Sends the browser on to the result page and closes the connection.
    void answer (bool granted);
    // Turns the pending redirect away with a bare 403 and closes its
    // connection: nothing of the sign-in's own is said to a stranger.
    void refuse();
    int openConnections() const { return (int) connections.size(); }

    static std::string makeRedirectAnswer (const std::string& resultPage, const std::string& clientId, bool granted);
    // Reads a request head; nullopt when it is not a redirect to /authorise
    // with this port in its Host line. Sets notFound for another path.
    static std::optional<LoopbackRedirect> parseRequest (const std::string& head, int port, bool& notFound);

private:
    struct Connection
    {
        int fd = -1;
        std::string received;
        std::chrono::steady_clock::time_point deadline;
    };
    void drop (size_t index);
    void sendAndClose (size_t index, const std::string& text);

    std::string clientIdentifier, resultPageAddress;
    std::chrono::milliseconds readDeadline;
    std::vector<int> listening;
    std::vector<Connection> connections;
    int pending = -1;   // fd of the connection that brought the redirect
    int boundPort = -1;
};
} // namespace orvanta::kestrune::internal
