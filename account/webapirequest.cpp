#include "account/webapirequest.h"

#include "account/accounttokens.h"
#include "account/sessionstore.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/stat.h>

namespace orvanta::kestrune::internal
{
const char* const errorTimedOut = "Connection error: 7a3c5e0b1d64";
const char* const errorTooLarge = "Connection error: 9b8f61c2e4d0";
const char* const errorRefusedRedirect = "Connection error: 5f2d8a7c3e19";
const char* const errorCertificate = "Connection error: 2e6b0d9a4c71";
const char* const errorCutOff = "Connection error: 3d1e7c0a9b42";

namespace
{
std::string& userAgentText()
{
    static std::string text = "Orvanta/1.0 (Linux) kestrune/0x50200";
    return text;
}

std::mutex& caMutex()
{
    static std::mutex m;
    return m;
}

std::string& caFile()
{
    // Until a program sets its own, the trust store is the one curl's
    // command-line tool would use: CURL_CA_BUNDLE when it names a file
    // (a private service's authority), else the system's.
    static std::string path = [] {
        const char* bundle = std::getenv ("CURL_CA_BUNDLE");
        if (bundle == nullptr || bundle[0] != '/')
            return std::string();
        struct stat st {};
        return ::stat (bundle, &st) == 0 && S_ISREG (st.st_mode) ? std::string (bundle) : std::string();
    }();
    return path;
}

std::string lowerCase (std::string s)
{
    for (auto& c : s)
        c = (char) std::tolower ((unsigned char) c);
    return s;
}
} // namespace

std::string userAgent()
{
    std::lock_guard<std::mutex> l (caMutex());
    return userAgentText();
}

void setUserAgent (const ClientConfig& config)
{
    // A client made while another one's request runs must not tear the
    // text that request is reading.
    std::lock_guard<std::mutex> l (caMutex());
    userAgentText() = "Orvanta/1.0 (Linux) kestrune/0x50200 " + config.appName + "/" + config.appVersion;
}

void setCertificateAuthorityFile (const std::string& path)
{
    std::lock_guard<std::mutex> l (caMutex());
    caFile() = path;
}

void readHeaderLine (const std::string& line, std::string& contentType, int64_t& serverTime)
{
    if (line.rfind ("HTTP/", 0) == 0)
    {
        contentType.clear();
        serverTime = 0;
    }
    else if (startsWithIgnoringCase (line, "content-type:"))
    {
        auto value = line.substr (13);
        const auto semicolon = value.find (';');
        if (semicolon != std::string::npos)
            value.resize (semicolon);
        contentType = lowerCase (trimmed (value));
    }
    else if (startsWithIgnoringCase (line, "date:"))
    {
        const auto seconds = parseHttpDate (trimmed (line.substr (5)));
        if (seconds >= 0)
            serverTime = seconds * ticksPerSecond;
    }
}

std::string makeRedirectAddress (int port)
{
    return "http://localhost:" + std::to_string (port) + "/authorise";
}

WebApiRequest::WebApiRequest() : transport (std::make_unique<CurlPimpl> (*this)) {}
WebApiRequest::WebApiRequest (std::unique_ptr<Pimpl> t) : transport (std::move (t)) {}
WebApiRequest::~WebApiRequest() { transport.reset(); }

void WebApiRequest::execute (const AccessTokenResult& token)
{
    if (transport != nullptr)
        transport->execute (token);
}

bool WebApiRequest::cancel()
{
    return transport != nullptr && transport->cancel();
}

std::string WebApiRequest::bodyText() const
{
    const auto fields = getBodyFields();
    switch (getBodyEncoding())
    {
        case BodyEncoding::FormUrlEncoded:
        {
            std::string out;
            for (const auto& f : fields)
            {
                if (! f.value.is_string())
                    continue;
                if (! out.empty())
                    out += '&';
                out += f.name + "=" + percentEncode (f.value.get<std::string>());
            }
            return out;
        }
        case BodyEncoding::Json:
        {
            Json doc;
            for (const auto& f : fields)
                if (f.value.is_string() || f.value.is_object())
                    doc[f.name] = f.value;
            return toJsonText (doc);
        }
        case BodyEncoding::None:
        default:
            return {};
    }
}

bool WebApiUserInfoRequest::acceptResponse (const JsonWebToken* idToken) const
{
    const auto& r = getResponse();
    if (idToken == nullptr || ! r.isSuccess())
        return false;
    return getJsonString (parseJson (r.body), "sub") == idToken->claimString ("sub");
}

bool WebApiCodeFlowTokenRequest::acceptResponse (const JsonWebToken* idToken) const
{
    return idToken != nullptr && ! nonce.empty() && idToken->claimString ("nonce") == nonce;
}

WebApiNoOpRequest::WebApiNoOpRequest() : WebApiRequest (nullptr)
{
    setTransport (std::make_unique<NoOpPimpl> (*this));
}

void NoOpPimpl::execute (const AccessTokenResult&)
{
    request.responseForTransport() = Response::local (200);
}

struct CurlPimpl::Transfer
{
    std::vector<std::string> headerLines;
    curl_slist* headerList = nullptr;
    std::string bodyToSend;
    size_t uploadPosition = 0;
    std::string received;
    size_t cap = maxJsonAnswerBytes;
    bool tooLarge = false;
    int64_t serverTime = 0;
    std::string contentType;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    std::atomic<bool>* cancelFlag = nullptr;
    const WebApiRequest* owner = nullptr;
    curl_mime* mime = nullptr;
    bool cancelled = false;

    ~Transfer()
    {
        if (easy != nullptr)
            curl_easy_cleanup (easy);
        if (multi != nullptr)
            curl_multi_cleanup (multi);
        if (headerList != nullptr)
            curl_slist_free_all (headerList);
        if (mime != nullptr)
            curl_mime_free (mime);
    }

    static size_t onHeader (char* data, size_t size, size_t count, void* user)
    {
        auto& t = *static_cast<Transfer*> (user);
        const size_t n = size * count;
        readHeaderLine (std::string (data, n), t.contentType, t.serverTime);
        return n;
    }

    static size_t onBody (char* data, size_t size, size_t count, void* user)
    {
        auto& t = *static_cast<Transfer*> (user);
        const size_t n = size * count;
        if (t.received.size() + n > t.cap)
        {
            t.tooLarge = true;
            return 0;   // ends the transfer with a write error
        }
        t.received.append (data, n);
        return n;
    }

    static size_t onRead (char* buffer, size_t size, size_t count, void* user)
    {
        auto& t = *static_cast<Transfer*> (user);
        const size_t n = std::min (size * count, t.bodyToSend.size() - t.uploadPosition);
        std::memcpy (buffer, t.bodyToSend.data() + t.uploadPosition, n);
        t.uploadPosition += n;
        return n;
    }

    static int onProgress (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto& t = *static_cast<Transfer*> (user);
        return t.cancelFlag->load() || (t.owner != nullptr && t.owner->isAbandoned()) ? 1 : 0;
    }
};

CurlPimpl::CurlPimpl (WebApiRequest& r) : request (r), state (std::make_unique<Transfer>())
{
    state->easy = curl_easy_init();
    state->multi = curl_multi_init();
    state->cancelFlag = &cancelRequested;
    state->owner = &r;
}

namespace
{
std::atomic<int>& transferCount()
{
    static std::atomic<int> count { 0 };
    return count;
}
} // namespace

int transfersStarted()
{
    return transferCount().load();
}

CurlPimpl::~CurlPimpl()
{
    cancelRequested = true;
    state.reset();
}

void CurlPimpl::execute (const AccessTokenResult& token)
{
    auto& t = *state;
    if (cancelRequested || t.easy == nullptr || t.multi == nullptr)
        return;
    CURL* h = t.easy;
    const auto method = request.getMethod();
    t.headerLines = request.getHeaders (token);
    t.cap = request.maxAnswerBytes();
    std::string ca, agent;
    {
        std::lock_guard<std::mutex> l (caMutex());
        ca = caFile();
        agent = userAgentText();
    }

    int setup = 0;
    const auto url = request.getUrl();
    setup |= curl_easy_setopt (h, CURLOPT_URL, url.c_str());
    setup |= curl_easy_setopt (h, CURLOPT_USERAGENT, agent.c_str());
    setup |= curl_easy_setopt (h, CURLOPT_NOPROGRESS, 0L);
    setup |= curl_easy_setopt (h, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    setup |= curl_easy_setopt (h, CURLOPT_XFERINFODATA, &t);
    setup |= curl_easy_setopt (h, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    setup |= curl_easy_setopt (h, CURLOPT_HEADERDATA, &t);
    setup |= curl_easy_setopt (h, CURLOPT_NOSIGNAL, 1L);
    setup |= curl_easy_setopt (h, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
    setup |= curl_easy_setopt (h, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs());
    setup |= curl_easy_setopt (h, CURLOPT_LOW_SPEED_LIMIT, lowSpeedBytesPerSecond);
    setup |= curl_easy_setopt (h, CURLOPT_LOW_SPEED_TIME, lowSpeedSeconds);
    // Addresses can come from answers (a picture's address): nothing but
    // https, for the first request and for every redirect.
    setup |= curl_easy_setopt (h, CURLOPT_PROTOCOLS_STR, "https");
    setup |= curl_easy_setopt (h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    const bool follow = request.followsRedirects() && (method == HttpMethod::Get || method == HttpMethod::Head);
    setup |= curl_easy_setopt (h, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    setup |= curl_easy_setopt (h, CURLOPT_MAXREDIRS, maxRedirects);
    setup |= curl_easy_setopt (h, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) t.cap);
    setup |= curl_easy_setopt (h, CURLOPT_SSL_VERIFYPEER, 1L);
    setup |= curl_easy_setopt (h, CURLOPT_SSL_VERIFYHOST, 2L);
    setup |= curl_easy_setopt (h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    if (! ca.empty())
    {
        setup |= curl_easy_setopt (h, CURLOPT_CAINFO, ca.c_str());
        setup |= curl_easy_setopt (h, CURLOPT_CAPATH, nullptr);
    }
    if (method == HttpMethod::Head)
        setup |= curl_easy_setopt (h, CURLOPT_NOBODY, 1L);
    else
    {
        setup |= curl_easy_setopt (h, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        setup |= curl_easy_setopt (h, CURLOPT_WRITEDATA, &t);
    }
    if (const auto* form = request.multipartForm(); form != nullptr && method == HttpMethod::Post)
    {
        t.mime = curl_mime_init (h);
        for (const auto& field : form->fields)
        {
            auto* part = curl_mime_addpart (t.mime);
            setup |= curl_mime_name (part, field.first.c_str());
            setup |= curl_mime_data (part, field.second.data(), field.second.size());
        }
        auto* part = curl_mime_addpart (t.mime);
        setup |= curl_mime_name (part, form->fileField.c_str());
        setup |= curl_mime_filedata (part, form->filePath.c_str());
        setup |= curl_mime_type (part, form->fileContentType.c_str());
        setup |= curl_easy_setopt (h, CURLOPT_MIMEPOST, t.mime);
        // No 100-continue round trip before the file.
        t.headerLines.push_back ("Expect:");
    }
    else if (method == HttpMethod::Delete || method == HttpMethod::Post || method == HttpMethod::PostChunked)
    {
        t.bodyToSend = request.bodyText();
        if (method == HttpMethod::PostChunked)
        {
            t.headerLines.push_back ("Transfer-Encoding: chunked");
            setup |= curl_easy_setopt (h, CURLOPT_POST, 1L);
            setup |= curl_easy_setopt (h, CURLOPT_READFUNCTION, &Transfer::onRead);
            setup |= curl_easy_setopt (h, CURLOPT_READDATA, &t);
        }
        else
        {
            setup |= curl_easy_setopt (h, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) t.bodyToSend.size());
            setup |= curl_easy_setopt (h, CURLOPT_POSTFIELDS, t.bodyToSend.c_str());
            if (method == HttpMethod::Delete)
                setup |= curl_easy_setopt (h, CURLOPT_CUSTOMREQUEST, "DELETE");
        }
    }
    for (const auto& line : t.headerLines)
    {
        auto* next = curl_slist_append (t.headerList, line.c_str());
        if (next == nullptr)
        {
            setup |= 1;
            break;
        }
        t.headerList = next;
    }
    if (t.headerList != nullptr)
        setup |= curl_easy_setopt (h, CURLOPT_HTTPHEADER, t.headerList);
    if (setup != 0)
        return;

    if (curl_multi_add_handle (t.multi, h) != CURLM_OK)
        return;
    ++transferCount();
    int running = 1;
    CURLcode result = CURLE_OK;
    bool finished = false;
    while (running > 0)
    {
        if (cancelRequested || request.isAbandoned())
        {
            t.cancelled = true;
            break;
        }
        if (curl_multi_poll (t.multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
            break;
        if (curl_multi_perform (t.multi, &running) != CURLM_OK)
            break;
    }
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read (t.multi, &left))
        if (m->msg == CURLMSG_DONE && m->easy_handle == h)
        {
            result = m->data.result;
            finished = true;
        }
    if (curl_multi_remove_handle (t.multi, h) != CURLM_OK)
        return;

    auto& r = request.responseForTransport();
    r = Response::local (0, {});
    long status = 0;
    if (t.cancelled || result == CURLE_ABORTED_BY_CALLBACK)
        r.errorMessage = "Cancelled";
    else if (! finished)
        r.errorMessage = errorCutOff;
    else if (result != CURLE_OK)
    {
        // A transfer that did not end well is a connection error whatever
        // status its headers carried: a cut-off 200 is not a success.
        accountTrace (std::string ("transfer of ") + url + ": " + curl_easy_strerror (result));
        long osError = 0;
        switch (result)
        {
            case CURLE_OPERATION_TIMEDOUT: r.errorMessage = errorTimedOut; break;
            case CURLE_FILESIZE_EXCEEDED: r.errorMessage = errorTooLarge; break;
            case CURLE_WRITE_ERROR: r.errorMessage = t.tooLarge ? errorTooLarge : errorCutOff; break;
            case CURLE_UNSUPPORTED_PROTOCOL:
            case CURLE_TOO_MANY_REDIRECTS: r.errorMessage = errorRefusedRedirect; break;
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_SSL_CACERT_BADFILE:
            case CURLE_SSL_CERTPROBLEM: r.errorMessage = errorCertificate; break;
            case CURLE_COULDNT_CONNECT:
            case CURLE_COULDNT_RESOLVE_HOST:
                if (curl_easy_getinfo (h, CURLINFO_OS_ERRNO, &osError) != CURLE_OK)
                    r.errorMessage = "Connection error: 796a9352dc5f";
                else if (osError != 0)
                {
                    const char* text = std::strerror ((int) osError);
                    r.errorMessage = text != nullptr && text[0] != 0 ? text : "Connection error: 2072155df05c";
                }
                else
                    r.errorMessage = "Connection error: 1b23ab2e0eea";
                break;
            default: r.errorMessage = errorCutOff; break;
        }
    }
    else if (curl_easy_getinfo (h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        r.errorMessage = "Connection error: f5a0678e0551";
    else if (status >= 400)
    {
        r.errorMessage = t.received;
        r.statusCode = (int32_t) status;
        r.serverTime = t.serverTime;
        r.contentType = t.contentType;
    }
    else if (status >= 1)
    {
        r.errorMessage.clear();
        r.body = std::move (t.received);
        r.statusCode = (int32_t) status;
        r.serverTime = t.serverTime;
        r.contentType = t.contentType;
    }
    else
        r.errorMessage = "Connection error: 1b23ab2e0eea";
    if (t.headerList != nullptr)
    {
        curl_easy_setopt (h, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all (t.headerList);
        t.headerList = nullptr;
    }
}
} // namespace orvanta::kestrune::internal
