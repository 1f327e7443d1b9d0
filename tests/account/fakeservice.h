#pragma once

#include "account/accountcrypto.h"
#include "account/webapirequest.h"
#include "tests/support/buildpaths.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The local fake account service (tests/account/fakeservice.py): started on
// a free port with a CA of its own, stopped by its process id.
namespace kestrunetest
{
class FakeService
{
public:
    FakeService() = default;
    ~FakeService() { stop(); }
    FakeService (const FakeService&) = delete;
    FakeService& operator= (const FakeService&) = delete;

    bool start (juce::String& problem)
    {
        const auto script = qvtest::sourceDir().getChildFile ("tests/account/fakeservice.py");
        if (! juce::File ("/usr/bin/python3").existsAsFile() || ! script.existsAsFile())
        {
            problem = "needs /usr/bin/python3 and " + script.getFullPathName();
            return false;
        }
        folder.getFile().createDirectory();
        const auto portFile = folder.getFile().getChildFile ("port");
        const std::string s = script.getFullPathName().toStdString(), d = folder.getFile().getFullPathName().toStdString(),
                          p = portFile.getFullPathName().toStdString();
        const char* argv[] = { "python3", s.c_str(), "--dir", d.c_str(), "--port-file", p.c_str(), nullptr };
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid < 0)
        {
            problem = "fork failed";
            return false;
        }
        if (pid == 0)
        {
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit (125);
            const int null = ::open ("/dev/null", O_WRONLY);
            if (null >= 0 && ! std::getenv ("QV_FAKESERVICE_LOG"))
            {
                ::dup2 (null, STDOUT_FILENO);
                ::dup2 (null, STDERR_FILENO);
            }
            ::execv ("/usr/bin/python3", const_cast<char* const*> (argv));
            ::_exit (127);
        }
        for (int i = 0; i < 300; ++i)
        {
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
            {
                pid = -1;
                problem = "the fake service exited at once";
                return false;
            }
            if (portFile.existsAsFile())
            {
                port = portFile.loadFileAsString().getIntValue();
                return port > 0;
            }
            juce::Thread::sleep (50);
        }
        problem = "the fake service did not start within 15 s";
        stop();
        return false;
    }

    void stop()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            for (int i = 0; i < 50; ++i)
            {
                if (::waitpid (pid, nullptr, WNOHANG) == pid)
                {
                    pid = -1;
                    return;
                }
                juce::Thread::sleep (20);
            }
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            pid = -1;
        }
    }

    std::string base() const { return "https://localhost:" + std::to_string (port); }
    std::string caFile() const { return folder.getFile().getChildFile ("ca.pem").getFullPathName().toStdString(); }
    int getPort() const { return port; }

    struct Answer
    {
        long status = 0;
        std::string body;
        std::string location;
        CURLcode code = CURLE_OK;
    };

    // A plain request straight through libcurl, trusting the fake's CA.
    Answer raw (const std::string& url, const std::string& postBody = {}, bool post = false,
                std::vector<std::string> headers = {}) const
    {
        Answer a;
        CURL* h = curl_easy_init();
        curl_slist* list = nullptr;
        for (const auto& l : headers)
            list = curl_slist_append (list, l.c_str());
        curl_easy_setopt (h, CURLOPT_URL, url.c_str());
        curl_easy_setopt (h, CURLOPT_CAINFO, caFile().c_str());
        curl_easy_setopt (h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt (h, CURLOPT_NOPROXY, "*");
        curl_easy_setopt (h, CURLOPT_TIMEOUT, 30L);
        if (list != nullptr)
            curl_easy_setopt (h, CURLOPT_HTTPHEADER, list);
        if (post)
        {
            curl_easy_setopt (h, CURLOPT_POSTFIELDS, postBody.c_str());
            curl_easy_setopt (h, CURLOPT_POSTFIELDSIZE, (long) postBody.size());
        }
        curl_easy_setopt (h, CURLOPT_WRITEFUNCTION, +[] (char* d, size_t s, size_t n, void* u) {
            static_cast<std::string*> (u)->append (d, s * n);
            return s * n;
        });
        curl_easy_setopt (h, CURLOPT_WRITEDATA, &a.body);
        a.code = curl_easy_perform (h);
        curl_easy_getinfo (h, CURLINFO_RESPONSE_CODE, &a.status);
        char* location = nullptr;
        if (curl_easy_getinfo (h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
            a.location = location;
        curl_slist_free_all (list);
        curl_easy_cleanup (h);
        return a;
    }

    // Success, or what the service or libcurl answered instead.
    ::testing::AssertionResult control (const orvanta::kestrune::internal::Json& c) const
    {
        const auto a = raw (base() + "/_control", c.dump(), true, { "Content-Type: application/json" });
        if (a.status == 200)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the fake service's control answered " << a.status << " (libcurl: "
                                             << curl_easy_strerror (a.code) << ") " << a.body;
    }

    orvanta::kestrune::internal::Json log() const
    {
        return orvanta::kestrune::internal::parseJson (raw (base() + "/_log").body);
    }

    int count (const std::string& method, const std::string& pathPrefix) const
    {
        int n = 0;
        for (const auto& e : log())
            if (e.value ("method", "") == method && e.value ("path", "").rfind (pathPrefix, 0) == 0)
                ++n;
        return n;
    }

private:
    juce::TemporaryFile folder { "qv-fakeservice" };
    pid_t pid = -1;
    int port = 0;
};

// A test suite over one fake service, started before its first test and
// stopped after its last; each test trusts the service's CA. Suite is the
// deriving fixture, so that every suite has a service of its own.
template <typename Suite>
struct FakeServiceSuite : ::testing::Test
{
    static inline FakeService* service = nullptr;

    static void SetUpTestSuite()
    {
        curl_global_init (CURL_GLOBAL_ALL);
        service = new FakeService();
        juce::String problem;
        if (! service->start (problem))
        {
            delete service;
            service = nullptr;
            FAIL() << problem;
        }
    }
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
        orvanta::kestrune::internal::setCertificateAuthorityFile ({});
    }

    // Deriving fixtures call this first and stop on a fatal failure.
    void SetUp() override
    {
        ASSERT_NE (service, nullptr);
        orvanta::kestrune::internal::setCertificateAuthorityFile (service->caFile());
    }
};
} // namespace kestrunetest
