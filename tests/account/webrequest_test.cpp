/*
 * Runs the account's web requests against a fake HTTPS service and checks what the Response holds
 * after whole, broken, redirected and cancelled transfers. A request describes itself through
 * virtual getters, execute() carries it out and getResponse() gives the outcome, so small
 * subclasses with fixed answers are enough here. The fake is steered through control(), which can
 * plant failures, shift its clock and clear its log. The clock offset and the certificate
 * authority file outlast the call that sets them, so the tests that change them put them back.
 */
#include "account/webapirequest.h"
#include "tests/account/fakeservice.h"

#include <gtest/gtest.h>

#include <thread>

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace webrequest_test
{
namespace k = orvanta::kestrune::internal;
using orvanta::kestrune::Response;

// A GET without a body whose address, time limit, size limit and headers are chosen by the test.
// It ignores the access token it is handed, so an Authorization line is sent only if the test
// lists one.
struct ShortGet : k::WebApiRequest
{
    ShortGet (std::string u, long timeout, size_t cap = k::maxJsonAnswerBytes, std::vector<std::string> h = {})
        : url (std::move (u)), ms (timeout), answerCap (cap), headers (std::move (h)) {}
    k::HttpMethod getMethod() const override { return k::HttpMethod::Get; }
    std::string getUrl() const override { return url; }
    std::vector<std::string> getHeaders (const k::AccessTokenResult&) const override { return headers; }
    k::BodyEncoding getBodyEncoding() const override { return k::BodyEncoding::None; }
    std::vector<k::BodyField> getBodyFields() const override { return {}; }
    long totalTimeoutMs() const override { return ms; }
    size_t maxAnswerBytes() const override { return answerCap; }
    std::string url;
    long ms;
    size_t answerCap;
    std::vector<std::string> headers;
};

struct PostTo : ShortGet
{
    using ShortGet::ShortGet;
    k::HttpMethod getMethod() const override { return k::HttpMethod::Post; }
    k::BodyEncoding getBodyEncoding() const override { return k::BodyEncoding::FormUrlEncoded; }
    std::vector<k::BodyField> getBodyFields() const override { return { { "a", "b c" }, { "n", 5 } }; }
};

struct WebRequests : kestrunetest::FakeServiceSuite<WebRequests>
{
    void SetUp() override
    {
        FakeServiceSuite::SetUp();
        if (HasFatalFailure())
            return;
    }
    std::string at (const std::string& path) const { return service->base() + path; }
    Response get (const std::string& path, long timeout = 30000, size_t cap = k::maxJsonAnswerBytes, std::vector<std::string> headers = {})
    {
        // A path that begins with a slash is taken on the fake service; other text is used whole,
        // which lets a test try another scheme or port.
        ShortGet r (path.rfind ("/", 0) == 0 ? at (path) : path, timeout, cap, std::move (headers));
        r.execute ({});
        return r.getResponse();
    }
};
TEST_F (WebRequests, AnswersStatusesAndHeaders)
{
    ASSERT_TRUE (service->control ({ { "date_offset", 1000 } }));
    auto r = get ("/bytes?n=7&type=application/json;%20charset=utf-8");
    EXPECT_TRUE (r.isSuccess());
    EXPECT_EQ (r.body, "xxxxxxx");
    EXPECT_EQ (r.contentType, "application/json");   // the media type, not the last piece
    // The server's time is kept in ticks and brought down to seconds here. The fake's clock runs
    // 1000 seconds ahead, and the tolerance of 3 covers the time between the answer and this line.
    EXPECT_NEAR ((double) (r.serverTime / k::ticksPerSecond), (double) (k::nowSeconds() + 1000), 3.0);

    r = get ("/status?code=404&body=not%20found&type=text/html");
    // With a failure status the text that was sent moves to errorMessage and body stays empty, so
    // a caller cannot take an error page for data.
    EXPECT_EQ (r.statusCode, 404);
    EXPECT_EQ (r.body, "");
    EXPECT_EQ (r.errorMessage, "not found");
    EXPECT_EQ (r.contentType, "text/html");
    EXPECT_FALSE (r.isSuccess());

    r = get ("/nocontenttype");
    EXPECT_EQ (r.contentType, "");
    EXPECT_EQ (r.statusCode, 200);
    ASSERT_TRUE (service->control ({ { "date_offset", 0 } }));
}

// "localhost" is tried on ::1 first. Were the service's port free there,
// a listener of another test running beside it could take that port and
// answer in the service's place (seen as a control request failing at
// once, early in a busy run): the service holds its port on both.
TEST_F (WebRequests, TheServiceAnswersOnBothLoopbackAddresses)
{
    const int probe = ::socket (AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE (probe, 0);
    sockaddr_in6 a {};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons ((uint16_t) service->getPort());
    const int bound = ::bind (probe, reinterpret_cast<sockaddr*> (&a), sizeof (a));
    // Saved at once, because the close that follows may overwrite errno.
    const int error = errno;
    ::close (probe);
    // A machine without ::1 refuses the bind for that reason alone, which says nothing about who
    // holds the port.
    if (bound != 0 && error == EADDRNOTAVAIL)
        GTEST_SKIP() << "no IPv6 loopback here";
    EXPECT_NE (bound, 0) << "another program could take the service's port on ::1";
    if (bound != 0)
    {
        EXPECT_EQ (error, EADDRINUSE);
    }
    for (const auto* host : { "127.0.0.1", "[::1]" })
    {
        const auto answer = service->raw ("https://" + std::string (host) + ":" + std::to_string (service->getPort()) + "/_log");
        EXPECT_EQ (answer.status, 200) << host << ": " << curl_easy_strerror (answer.code);
    }
}

TEST_F (WebRequests, HeaderNamesCountOnlyAtTheStartOfTheLine)
{
    struct Case { const char* line; const char* type; int64_t date; };
    // Types come out in lower case and without parameters. Dates are in seconds, with 0 for a line
    // that gives none: X-Upload-Date only ends like the real name, and a date in UTC instead of
    // GMT is not accepted.
    const Case cases[] = {
        { "CONTENT-TYPE: Image/PNG\r\n", "image/png", 0 },
        { "content-type:application/json; charset=utf-8\r\n", "application/json", 0 },
        { "X-Content-Type: text/html\r\n", "", 0 },
        { "X-Upload-Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n", "", 0 },
        { "date: Sun, 06 Nov 1994 08:49:37 GMT\r\n", "", 784111777 },
        { "Date: Sun, 06 Nov 1994 08:49:37 UTC\r\n", "", 0 },
    };
    for (const auto& c : cases)
    {
        std::string type;
        int64_t date = 0;
        k::readHeaderLine (c.line, type, date);
        EXPECT_EQ (type, c.type) << c.line;
        EXPECT_EQ (date, c.date * k::ticksPerSecond) << c.line;
    }
    std::string type = "image/png";
    int64_t date = 5;
    // A status line opens a new block of headers, as after a redirect. Both values must be cleared
    // then, or a final answer without a type would be reported with the type of the redirect
    // before it.
    k::readHeaderLine ("HTTP/1.1 200 OK\r\n", type, date);
    EXPECT_EQ (type, "");
    EXPECT_EQ (date, 0);
    // The fake sends "Content-Type: text/html; charset=utf-8" for this page.
    const auto r = get ("/signed-in");
    EXPECT_EQ (r.contentType, "text/html");
    EXPECT_GT (r.serverTime, 0);
}

TEST_F (WebRequests, AnythingButAWholeTransferIsAConnectionError)
{
    // A planted failure is used up by the request that meets it: the later calls to /bytes in this
    // test run normally although nothing clears the list.
    ASSERT_TRUE (service->control ({ { "fail", { { "/bytes", { "drop" } } } } }));
    auto r = get ("/bytes?n=10");
    EXPECT_EQ (r.statusCode, 0);
    EXPECT_EQ (r.errorMessage, k::errorCutOff);
    EXPECT_TRUE (r.body.empty());

    ASSERT_TRUE (service->control ({ { "fail", { { "/bytes", { "trickle" } } } } }));
    const auto start = std::chrono::steady_clock::now();
    // The time limit is 2000 ms for the whole transfer, so bytes that keep arriving do not extend
    // it. The check below allows up to six seconds for a busy machine.
    r = get ("/bytes?n=10", 2000);
    EXPECT_EQ (r.errorMessage, k::errorTimedOut);
    EXPECT_EQ (r.statusCode, 0);
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (6));

    // One byte over the limit is enough to lose the whole answer; it is not cut down to the
    // permitted size.
    r = get ("/bytes?n=" + std::to_string (k::maxJsonAnswerBytes + 1));
    EXPECT_EQ (r.errorMessage, k::errorTooLarge);
    // 2 << 20 is 2097152 bytes. A file download has a limit of its own, maxImageAnswerBytes, and
    // the second request goes one byte over it.
    k::WebApiDownloadFileRequest picture (at ("/bytes?n=" + std::to_string (2 << 20) + "&type=image/png"));
    picture.execute ({});
    EXPECT_TRUE (picture.getResponse().isSuccess());
    EXPECT_EQ (picture.getResponse().body.size(), (size_t) 2 << 20);
    EXPECT_EQ (picture.getResponse().contentType, "image/png");
    k::WebApiDownloadFileRequest huge (at ("/bytes?n=" + std::to_string (k::maxImageAnswerBytes + 1)));
    huge.execute ({});
    EXPECT_EQ (huge.getResponse().errorMessage, k::errorTooLarge);
}

TEST_F (WebRequests, OnlyHttpsAndAFewRedirectsForReadsOnly)
{
    const auto plain = "http://localhost:" + std::to_string (service->getPort()) + "/bytes?n=3";
    // The rule on schemes holds for the first address as well as for a redirect's target, and both
    // cases report the same error.
    EXPECT_EQ (get (plain).errorMessage, k::errorRefusedRedirect);
    EXPECT_EQ (get ("file:///etc/passwd").errorMessage, k::errorRefusedRedirect);
    EXPECT_EQ (get ("/redirect?to=" + k::percentEncode (plain)).errorMessage, k::errorRefusedRedirect);
    EXPECT_EQ (get ("/redirect?to=" + k::percentEncode ("file:///etc/passwd")).errorMessage, k::errorRefusedRedirect);

    auto r = get ("/chain?n=4");   // five redirects
    EXPECT_TRUE (r.isSuccess()) << r.errorMessage;
    EXPECT_EQ (r.body, "xxx");
    // One more than above, which makes six redirects, and the last one is refused.
    EXPECT_EQ (get ("/chain?n=5").errorMessage, k::errorRefusedRedirect);

    // Another host: followed, but the bearer token stays behind.
    const auto other = "https://127.0.0.1:" + std::to_string (service->getPort()) + "/echo";
    r = get ("/redirect?to=" + k::percentEncode (other), 30000, k::maxJsonAnswerBytes, { "Authorization: Bearer secret" });
    ASSERT_TRUE (r.isSuccess()) << r.errorMessage;
    const auto echoed = k::parseJson (r.body);
    // The fallback "?" tells a field missing from the echo apart from an empty one, so this passes
    // only if the service really reported that it got no such header.
    EXPECT_EQ (echoed.value ("authorization", "?"), "");
    EXPECT_EQ (echoed.value ("host", ""), "127.0.0.1:" + std::to_string (service->getPort()));

    // A POST is never re-sent elsewhere.
    PostTo post (at ("/redirect"), 30000);
    post.execute ({});
    // A 307 asks the client to repeat the POST, body included, at the new address. It is handed
    // back as the answer instead of being followed.
    EXPECT_EQ (post.getResponse().statusCode, 307);
    EXPECT_EQ (post.getResponse().body, "");
}

TEST_F (WebRequests, BodiesUserAgentAndTheCertificate)
{
    ASSERT_TRUE (service->control ({ { "clear_log", true } }));
    k::WebApiAccessTokenRefreshRequest refresh (service->base(), "qv-client", "rt-unknown");
    refresh.execute ({});
    EXPECT_EQ (refresh.getResponse().statusCode, 400);
    EXPECT_EQ (k::parseJson (refresh.getResponse().errorMessage).value ("error", ""), "invalid_grant");
    const auto log = service->log();
    ASSERT_FALSE (log.empty());
    // Compared as a whole, so the order of the fields and the escapes count too: a space becomes
    // %20 and a colon %3A.
    EXPECT_EQ (log.back().value ("body", ""),
               "grant_type=refresh_token&refresh_token=rt-unknown&client_id=qv-client&scope=openid%20offline%20products%3Awrite");
    EXPECT_EQ (log.back().value ("user_agent", "").rfind ("Orvanta/1.0 (Linux) kestrune/0x50200", 0), 0u);

    PostTo post (at ("/nowhere"), 30000);
    // This request is only asked for its body and not sent. The number field n does not appear in
    // the form body; the text field does, with its space as %20 and not as a plus sign.
    EXPECT_EQ (post.bodyText(), "a=b%20c");

    // Without the test's CA the fake's certificate is not trusted.
    k::setCertificateAuthorityFile ("/etc/ssl/certs/ca-certificates.crt");
    EXPECT_EQ (get ("/bytes?n=1").errorMessage, k::errorCertificate);
    // The setting holds for the whole process, so later requests to the fake would fail if it were
    // not put back.
    k::setCertificateAuthorityFile (service->caFile());
}

TEST_F (WebRequests, CancelBeforeAndDuring)
{
    ShortGet before (at ("/bytes?n=1"), 30000);
    // The return value tells whether the request had been cancelled before: false the first time,
    // true the second.
    EXPECT_FALSE (before.cancel());
    EXPECT_TRUE (before.cancel());
    before.execute ({});
    // A request cancelled before it starts makes no transfer and says so with a text of its own,
    // unlike one that is stopped halfway.
    EXPECT_EQ (before.getResponse().errorMessage, "Not executed");

    ASSERT_TRUE (service->control ({ { "fail", { { "/bytes", { "trickle" } } } } }));
    ShortGet during (at ("/bytes?n=1"), 30000);
    std::thread t ([&] { during.execute ({}); });
    // Gives the transfer time to begin. If cancel came first, the message would be the one for a
    // request that was not executed.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    const auto start = std::chrono::steady_clock::now();
    during.cancel();
    // The other thread writes the response, so it may be read only after the join.
    t.join();
    EXPECT_EQ (during.getResponse().errorMessage, "Cancelled");
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (1500));

    k::WebApiLogoutRequest noop;
    noop.execute ({});
    EXPECT_TRUE (noop.getResponse().isSuccess());
    EXPECT_EQ (noop.getResponse().contentType, "text/plain");
    EXPECT_EQ (k::makeRedirectAddress (-1), "http://localhost:-1/authorise");
}

// A server that sends its body at 1 byte a second is cut by the standing
// limits, not left to hang.
TEST_F (WebRequests, ATrickleIsCutAtTheStandingLimits)
{
    ASSERT_TRUE (service->control ({ { "fail", { { "/bytes", { "trickle" } } } } }));
    const auto start = std::chrono::steady_clock::now();
    const auto r = get ("/bytes?n=1");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ (r.errorMessage, k::errorTimedOut);
    // get() is called without a time limit, so its default of 30000 ms applies. This is an upper
    // bound only: a cut that comes earlier passes as well, as long as it is reported as a timeout.
    EXPECT_LE (took, std::chrono::milliseconds (k::transferTimeoutMs + 3000));
}
} // namespace webrequest_test
