#pragma once

#include "account/accountconfig.h"
#include "account/accountcrypto.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace orvanta::kestrune
{
// The outcome of one account request.
struct Response
{
    std::string body;
    std::string errorMessage = "Not executed";
    int64_t serverTime = 0;              // 100-ns ticks from the Date header; 0 when none
    std::string contentType = "text/plain";
    int32_t statusCode = 0;              // 0 when no HTTP answer was had

    bool isSuccess() const { return errorMessage.empty() && statusCode >= 100 && statusCode <= 399; }
    static Response local (int32_t status, std::string error = {}, std::string body = {})
    {
        Response r;
        r.body = std::move (body);
        r.errorMessage = std::move (error);
        r.statusCode = status;
        return r;
    }
};

class AccessTokenListener
{
public:
    virtual ~AccessTokenListener() = default;
    // expiry: the access token's end in 100-ns ticks since 1970 (0 with the
    // empty token of a sign-out).
    virtual void accessTokenReceived (const std::string& accessToken, int64_t expiry) = 0;
    virtual void accessTokenFailed (const std::string& error) = 0;
};
} // namespace orvanta::kestrune

namespace orvanta::kestrune::internal
{
class JsonWebToken;

enum class HttpMethod { Delete = 0, Get = 1, Head = 2, Post = 3, PostChunked = 4 };
enum class BodyEncoding { FormUrlEncoded = 0, Json = 1, None = 2 };

struct BodyField
{
    std::string name;
    Json value;
};

struct AccessTokenResult
{
    std::string accessToken;
    std::string subject;
    int64_t expiry = 0;
    std::string error;

    static AccessTokenResult failure (std::string text)
    {
        AccessTokenResult r;
        r.error = std::move (text);
        return r;
    }
};

// Answer size caps, so that a hostile or broken server cannot make us hold
// more than a sane answer of each kind needs.
constexpr size_t maxJsonAnswerBytes = 1u << 20;
constexpr size_t maxImageAnswerBytes = 8u << 20;
constexpr size_t maxCloneFileBytes = 64u << 20;
// Per-request limits after connecting.
constexpr long connectTimeoutMs = 10000;
constexpr long transferTimeoutMs = 30000;
constexpr long lowSpeedBytesPerSecond = 1;
constexpr long lowSpeedSeconds = 20;
constexpr long maxRedirects = 5;

// The fixed connection errors of a transfer that did not end well.
extern const char* const errorTimedOut;
extern const char* const errorTooLarge;
extern const char* const errorRefusedRedirect;
extern const char* const errorCertificate;
extern const char* const errorCutOff;

struct MultipartForm
{
    std::vector<std::pair<std::string, std::string>> fields;
    std::string fileField, filePath, fileContentType = "application/octet-stream";
};

// Transfers started by this process (every request that reached libcurl).
int transfersStarted();

class WebApiRequest
{
public:
    class Pimpl
    {
    public:
        virtual ~Pimpl() = default;
        virtual void execute (const AccessTokenResult&) = 0;
        virtual bool cancel() = 0;
    };

    WebApiRequest();
    explicit WebApiRequest (std::unique_ptr<Pimpl> transport);
    virtual ~WebApiRequest();
    WebApiRequest (const WebApiRequest&) = delete;
    WebApiRequest& operator= (const WebApiRequest&) = delete;

    virtual bool isReadyToSend() const { return true; }
    virtual bool returnsTokens() const { return false; }
    virtual bool acceptResponse (const JsonWebToken*) const { return true; }
    virtual bool isLogout() const { return false; }
    virtual bool forcesTokenRefresh() const { return false; }
    virtual HttpMethod getMethod() const = 0;
    virtual std::string getUrl() const = 0;
    virtual std::vector<std::string> getHeaders (const AccessTokenResult&) const = 0;
    virtual BodyEncoding getBodyEncoding() const = 0;
    virtual std::vector<BodyField> getBodyFields() const = 0;
    // Only reads follow redirects: a POST is never re-sent somewhere else.
    virtual bool followsRedirects() const { return getMethod() == HttpMethod::Get || getMethod() == HttpMethod::Head; }
    virtual size_t maxAnswerBytes() const { return maxJsonAnswerBytes; }
    virtual long totalTimeoutMs() const { return transferTimeoutMs; }
    // The nonce a token answer's id token must carry (the code exchange's).
    virtual std::string expectedNonce() const { return {}; }
    virtual bool isCodeExchange() const { return false; }
    // A multipart form (fields, then one file part) in place of the body.
    virtual const MultipartForm* multipartForm() const { return nullptr; }
    // Asked while the transfer runs: a caller that gave up ends it.
    virtual bool isAbandoned() const { return false; }

    void execute (const AccessTokenResult& token);
    bool cancel();
    const Response& getResponse() const { return response; }
    Response& responseForTransport() { return response; }

    // The body as sent; built from the fields unless a request has its own.
    virtual std::string bodyText() const;

protected:
    void setTransport (std::unique_ptr<Pimpl> t) { transport = std::move (t); }

private:
    Response response;
    std::unique_ptr<Pimpl> transport;
};

class NoOpPimpl : public WebApiRequest::Pimpl
{
public:
    explicit NoOpPimpl (WebApiRequest& r) : request (r) {}
    void execute (const AccessTokenResult&) override;
    bool cancel() override { return false; }

private:
    WebApiRequest& request;
};

// One exchange over libcurl's easy and multi interfaces: https only, with
// time-outs after connecting and a cap on the answer.
class CurlPimpl : public WebApiRequest::Pimpl
{
public:
    explicit CurlPimpl (WebApiRequest& r);
    ~CurlPimpl() override;
    void execute (const AccessTokenResult&) override;
    bool cancel() override { return cancelRequested.exchange (true); }

    struct Transfer;

private:
    WebApiRequest& request;
    std::unique_ptr<Transfer> state;
    std::atomic<bool> cancelRequested { false };
};

class WebApiUserInfoRequest : public WebApiRequest
{
public:
    explicit WebApiUserInfoRequest (std::string base) : baseAddress (std::move (base)) {}
    bool acceptResponse (const JsonWebToken* idToken) const override;
    HttpMethod getMethod() const override { return HttpMethod::Get; }
    std::string getUrl() const override { return baseAddress + "/userinfo"; }
    std::vector<std::string> getHeaders (const AccessTokenResult& t) const override { return { "Authorization: Bearer " + t.accessToken }; }
    BodyEncoding getBodyEncoding() const override { return BodyEncoding::None; }
    std::vector<BodyField> getBodyFields() const override { return {}; }

private:
    std::string baseAddress;
};

class WebApiDeviceFlowUserCodeRequest : public WebApiRequest
{
public:
    WebApiDeviceFlowUserCodeRequest (std::string base, std::string client) : baseAddress (std::move (base)), clientId (std::move (client)) {}
    HttpMethod getMethod() const override { return HttpMethod::Post; }
    std::string getUrl() const override { return baseAddress + "/oauth2/device_authorization"; }
    std::vector<std::string> getHeaders (const AccessTokenResult&) const override { return {}; }
    BodyEncoding getBodyEncoding() const override { return BodyEncoding::FormUrlEncoded; }
    std::vector<BodyField> getBodyFields() const override { return { { "client_id", clientId }, { "scope", "openid offline products:write" } }; }

private:
    std::string baseAddress, clientId;
};

class WebApiDeviceFlowTokenRequest : public WebApiRequest
{
public:
    WebApiDeviceFlowTokenRequest (std::string base, std::string client, std::string code, int64_t notBeforeTicks)
        : baseAddress (std::move (base)), clientId (std::move (client)), deviceCode (std::move (code)), notBefore (notBeforeTicks) {}
    bool returnsTokens() const override { return true; }
    bool isReadyToSend() const override { return nowTicks() >= notBefore; }
    HttpMethod getMethod() const override { return HttpMethod::Post; }
    std::string getUrl() const override { return baseAddress + "/oauth2/device_token"; }
    std::vector<std::string> getHeaders (const AccessTokenResult&) const override { return {}; }
    BodyEncoding getBodyEncoding() const override { return BodyEncoding::FormUrlEncoded; }
    std::vector<BodyField> getBodyFields() const override
    {
        return { { "grant_type", "urn:ietf:params:oauth:grant-type:device_code" }, { "device_code", deviceCode }, { "client_id", clientId } };
    }

private:
    std::string baseAddress, clientId, deviceCode;
    int64_t notBefore;
};

std::string makeRedirectAddress (int port);

class WebApiCodeFlowTokenRequest : public WebApiRequest
{
public:
    WebApiCodeFlowTokenRequest (std::string base, std::string client, std::string code, std::string verifier,
                                std::string nonceText, int port)
        : baseAddress (std::move (base)), clientId (std::move (client)), authorisationCode (std::move (code)),
          codeVerifier (std::move (verifier)), nonce (std::move (nonceText)), loopbackPort (port) {}
    bool returnsTokens() const override { return true; }
    bool acceptResponse (const JsonWebToken* idToken) const override;
    std::string expectedNonce() const override { return nonce; }
    bool isCodeExchange() const override { return true; }
    HttpMethod getMethod() const override { return HttpMethod::Post; }
    std::string getUrl() const override { return baseAddress + "/oauth2/token"; }
    std::vector<std::string> getHeaders (const AccessTokenResult&) const override { return {}; }
    BodyEncoding getBodyEncoding() const override { return BodyEncoding::FormUrlEncoded; }
    std::vector<BodyField> getBodyFields() const override
    {
        return { { "grant_type", "authorization_code" }, { "code", authorisationCode }, { "redirect_uri", makeRedirectAddress (loopbackPort) },
                 { "client_id", clientId }, { "code_verifier", codeVerifier } };
    }

private:
    std::string baseAddress, clientId, authorisationCode, codeVerifier, nonce;
    int loopbackPort;
};

class WebApiAccessTokenRefreshRequest : public WebApiRequest
{
public:
    WebApiAccessTokenRefreshRequest (std::string base, std::string client, std::string refresh, long timeoutMs = transferTimeoutMs)
        : baseAddress (std::move (base)), clientId (std::move (client)), refreshToken (std::move (refresh)), timeout (timeoutMs) {}
    bool returnsTokens() const override { return true; }
    HttpMethod getMethod() const override { return HttpMethod::Post; }
    std::string getUrl() const override { return baseAddress + "/oauth2/token"; }
    std::vector<std::string> getHeaders (const AccessTokenResult&) const override { return {}; }
    BodyEncoding getBodyEncoding() const override { return BodyEncoding::FormUrlEncoded; }
    std::vector<BodyField> getBodyFields() const override
    {
        return { { "grant_type", "refresh_token" }, { "refresh_token", refreshToken }, { "client_id", clientId },
                 { "scope", "openid offline products:write" } };
    }
    long totalTimeoutMs() const override { return timeout; }

private:
    std::string baseAddress, clientId, refreshToken;
    long timeout;
};

class WebApiGetJWKSetRequest : public WebApiRequest
{
public:
    explicit WebApiGetJWKSetRequest (std::string base, long timeoutMs = transferTimeoutMs) : baseAddress (std::move (base)), timeout (timeoutMs) {}
    HttpMethod getMethod() const override { return HttpMethod::Get; }
    std::string getUrl() const override { return baseAddress + "/.well-known/jwks.json"; }
    std::vector<std::string> getHeaders (const AccessTokenResult&) const override { return { "Accept: application/json" }; }
    BodyEncoding getBodyEncoding() const override { return BodyEncoding::None; }
    std::vector<BodyField> getBodyFields() const override { return {}; }
    long totalTimeoutMs() const override { return timeout; }

private:
    std::string baseAddress;
    long timeout;
};

// Reads only the Date header of a page (the server's clock).
class WebApiServerDateRequest : public WebApiRequest
{
public:
    explicit WebApiServerDateRequest (std::string address) : fullAddress (std::move (address)) {}
    HttpMethod getMethod() const override { return HttpMethod::Head; }
    std::string getUrl() const override { return fullAddress; }
    std::vector<std::string> getHeaders (const AccessTokenResult&) const override { return {}; }
    BodyEncoding getBodyEncoding() const override { return BodyEncoding::None; }
    std::vector<BodyField> getBodyFields() const override { return {}; }

private:
    std::string fullAddress;
};

class WebApiDownloadFileRequest : public WebApiRequest
{
public:
    explicit WebApiDownloadFileRequest (std::string address, size_t cap = maxImageAnswerBytes)
        : fullAddress (std::move (address)), answerCap (cap) {}
    HttpMethod getMethod() const override { return HttpMethod::Get; }
    std::string getUrl() const override { return fullAddress; }
    std::vector<std::string> getHeaders (const AccessTokenResult&) const override { return {}; }
    BodyEncoding getBodyEncoding() const override { return BodyEncoding::None; }
    std::vector<BodyField> getBodyFields() const override { return {}; }
    size_t maxAnswerBytes() const override { return answerCap; }

private:
    std::string fullAddress;
    size_t answerCap;
};

class WebApiNoOpRequest : public WebApiRequest
{
public:
    WebApiNoOpRequest();
    HttpMethod getMethod() const override { return HttpMethod::Get; }
    std::string getUrl() const override { return {}; }
    std::vector<std::string> getHeaders (const AccessTokenResult&) const override { return {}; }
    BodyEncoding getBodyEncoding() const override { return BodyEncoding::Json; }
    std::vector<BodyField> getBodyFields() const override { return {}; }
};

class WebApiForceTokenRefreshRequest : public WebApiNoOpRequest
{
public:
    bool forcesTokenRefresh() const override { return true; }
};

class WebApiLogoutRequest : public WebApiNoOpRequest
{
public:
    bool isLogout() const override { return true; }
};

// Reads one received header line: a content type's media type (lower case)
// and a Date, each only where the line starts with that header's name (any
// case). A status line starts the next answer of a redirect chain afresh.
void readHeaderLine (const std::string& line, std::string& contentType, int64_t& serverTime);

// Process-wide settings of every exchange, set before any request runs.
std::string userAgent();
void setUserAgent (const ClientConfig& config);
// The one certificate authority file to trust in place of the system's
// (a private test service); empty for the system's store.
void setCertificateAuthorityFile (const std::string& path);
} // namespace orvanta::kestrune::internal
