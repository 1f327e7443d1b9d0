#include "account/logincontroller.h"
#include "account/sessionstore.h"
#include "presets/sharedfolder.h"
#include "tests/account/accountfolder.h"
#include "tests/account/fakeservice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace logincontroller_test
{
namespace k = orvanta::kestrune::internal;

int threadCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator ("/proc/self/task"))
        ++n;
    return n;
}

bool pumpUntil (const std::vector<ProfileLoginController*>& controllers, const std::function<bool()>& done, int waitMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMs);
    while (std::chrono::steady_clock::now() < end)
    {
        for (auto* c : controllers)
            c->tick();
        if (done())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return false;
}

// A browser that follows the service's redirect to the loopback listener.
struct ScriptedBrowser
{
    kestrunetest::FakeService& service;
    std::thread thread;
    ~ScriptedBrowser()
    {
        if (thread.joinable())
            thread.join();
    }
    k::LoginFlow::BrowserOpener opener()
    {
        return [this] (const std::string& address) {
            thread = std::thread ([this, address] { service.raw (service.raw (address).location); });
            return true;
        };
    }
};

struct Controller : kestrunetest::FakeServiceSuite<Controller>
{
    kestrunetest::TemporaryAccountHome home;
    k::ClientConfig config;
    int64_t offset = 0;
    ProfileLoginController::Clock clock = [this] { return k::nowTicks() + offset; };

    void SetUp() override
    {
        FakeServiceSuite::SetUp();
        if (HasFatalFailure())
            return;
        config.clientId = "qv-client";
        config.productionAccountServiceBase = service->base();
        config.signInResultSiteBase = service->base() + "/signed-in";
        ASSERT_TRUE (service->control ({ { "auth_error", nullptr }, { "clear_log", true }, { "expires_in", 3600 } }));
    }

    void signInByBrowser (ProfileLoginController& c)
    {
        ScriptedBrowser browser { *service, {} };
        c.signInWithBrowser (browser.opener());
        ASSERT_TRUE (pumpUntil ({ &c }, [&] { return c.isSignedIn() && ! c.getAccessToken().empty(); })) << c.getStatusText();
        // A sign-in forces one refresh at once, whose new token starts the chain.
        const auto exchanged = c.getAccessToken();
        ASSERT_TRUE (pumpUntil ({ &c }, [&] { return c.getAccessToken() != exchanged && c.nextRefreshTime() != 0; }));
    }
};
TEST_F (Controller, BrowserSignInGivesNameAvatarAndAScheduledRefresh)
{
    ProfileLoginController c (config, clock);
    EXPECT_FALSE (c.isSignedIn());
    signInByBrowser (c);
    EXPECT_EQ (c.getDisplayName(), "Test Player");
    ASSERT_TRUE (pumpUntil ({ &c }, [&] { return c.getAvatar().isValid(); }));
    EXPECT_EQ (c.getAvatar().getWidth(), 4);
    EXPECT_TRUE (juce::File (k::avatarFilePath() + ".png").existsAsFile());
    // The next refresh 10 s before the token's hour is up.
    const auto expected = k::nowTicks() + 3590 * k::ticksPerSecond;
    EXPECT_NEAR ((double) c.nextRefreshTime(), (double) expected, 30.0 * k::ticksPerSecond);
    EXPECT_EQ (service->count ("GET", "/avatar.png"), 1);
}

TEST_F (Controller, DeviceCodeSignIn)
{
    ProfileLoginController c (config, clock);
    c.signInWithDeviceCode();
    ASSERT_TRUE (pumpUntil ({ &c }, [&] { return c.getUserCode().isNotEmpty(); }));
    EXPECT_EQ (c.getUserCode(), "WDJB-MJHT");
    EXPECT_TRUE (c.getVerificationAddress().endsWith ("/device?user_code=WDJB-MJHT"));
    EXPECT_FALSE (c.isSignedIn());
    ASSERT_TRUE (service->control ({ { "approve_devices", true } }));
    ASSERT_TRUE (pumpUntil ({ &c }, [&] { return c.isSignedIn() && ! c.getAccessToken().empty(); }));
    EXPECT_EQ (c.getDisplayName(), "Test Player");
    EXPECT_TRUE (c.getUserCode().isEmpty());
}

TEST_F (Controller, StaysSignedInAcrossARestartAndFollowsASignOutElsewhere)
{
    {
        ProfileLoginController first (config, clock);
        signInByBrowser (first);
    }
    // A later run, and a second program beside it, both on the one store.
    ProfileLoginController again (config, clock);
    ProfileLoginController other (config, clock);
    again.checkStoredSession();
    other.checkStoredSession();
    ASSERT_TRUE (pumpUntil ({ &again, &other }, [&] {
        return again.isSignedIn() && other.isSignedIn() && ! again.isRefreshPending() && ! other.isRefreshPending();
    }));
    EXPECT_EQ (other.getDisplayName(), "Test Player");
    EXPECT_EQ (service->count ("GET", "/oauth2/auth"), 1);

    again.logout();
    EXPECT_FALSE (again.isSignedIn());
    EXPECT_TRUE (again.isVisible());
    ASSERT_TRUE (pumpUntil ({ &again }, [&] { return again.getAccessToken().empty(); }));
    EXPECT_EQ (k::loadUserDetails (config.clientId), nullptr);   // an offline start is not signed in
    // The other program hears of it with its next token step.
    other.scheduleTokenRefresh (clock());
    ASSERT_TRUE (pumpUntil ({ &other }, [&] { return ! other.isSignedIn(); }));
    EXPECT_TRUE (other.getAccessToken().empty());
    EXPECT_EQ (other.nextRefreshTime(), 0);
}

TEST_F (Controller, FailedRefreshesBackOffOnOneTimerAndNeverSignOut)
{
    ProfileLoginController c (config, clock);
    signInByBrowser (c);
    const auto token = c.getAccessToken();
    const int threads = threadCount();
    ASSERT_TRUE (service->control ({ { "fail", { { "/oauth2/token", { "503", "429", "503" } } } } }));

    // A refresh due now, as if the hour were up.
    c.scheduleTokenRefresh (clock());
    const std::vector<int64_t> waits { 5 * k::ticksPerSecond, 10 * k::ticksPerSecond, 20 * k::ticksPerSecond };
    for (const auto wait : waits)
    {
        offset = c.nextRefreshTime() - k::nowTicks();   // the clock reaches the refresh time
        const int before = service->count ("POST", "/oauth2/token");
        c.tick();
        ASSERT_TRUE (pumpUntil ({ &c }, [&] { return c.currentBackOffTicks() == wait && c.nextRefreshTime() != 0; }));
        EXPECT_NEAR ((double) (c.nextRefreshTime() - clock()), (double) wait, 2.0 * k::ticksPerSecond);
        // One request per due time, and nothing before the next one.
        for (int i = 0; i < 20; ++i)
            c.tick();
        EXPECT_EQ (service->count ("POST", "/oauth2/token"), before + 1);
        EXPECT_TRUE (c.isSignedIn());
        EXPECT_EQ (threadCount(), threads);
    }
    EXPECT_EQ (c.getAccessToken(), token);

    // Then a success: a new token, and the interval follows its expiry again.
    offset = c.nextRefreshTime() - k::nowTicks();
    c.tick();
    ASSERT_TRUE (pumpUntil ({ &c }, [&] { return c.getAccessToken() != token; }));
    EXPECT_EQ (c.currentBackOffTicks(), 0);
    EXPECT_GT (c.nextRefreshTime() - clock(), 3500 * k::ticksPerSecond);
    EXPECT_EQ (threadCount(), threads);
}

TEST_F (Controller, ARefusedSessionSignsOut)
{
    ProfileLoginController c (config, clock);
    signInByBrowser (c);
    ASSERT_TRUE (service->control ({ { "fail", { { "/oauth2/token", { "invalid_grant" } } } } }));
    c.scheduleTokenRefresh (clock());
    ASSERT_TRUE (pumpUntil ({ &c }, [&] { return ! c.isSignedIn(); }));
    EXPECT_TRUE (c.getAccessToken().empty());
}

TEST_F (Controller, DialogueClosedCallbackRunsOncePerSetting)
{
    ProfileLoginController c (config, clock);
    int a = 0, b = 0;
    c.setDialogClosedCallback ([&] { ++a; });
    c.setDialogClosedCallback ([&] { ++b; });   // ignored: one is waiting
    c.setVisible (true);
    c.dialogClosed();
    c.dialogClosed();
    EXPECT_EQ (a, 1);
    EXPECT_EQ (b, 0);
    EXPECT_FALSE (c.isVisible());
    c.setDialogClosedCallback ([&] { ++b; });
    c.dialogClosed();
    EXPECT_EQ (b, 1);
}

// With no service configured nothing is made and nothing is sent.
TEST (AccountOff, NoServiceMeansNoControllerAndNoConnection)
{
    kestrunetest::TemporaryAccountHome home;
    const juce::TemporaryFile shared ("qv-shared");
    shared.getFile().createDirectory();
    const auto previous = sharedFolderPath;
    sharedFolderPath = shared.getFile().getFullPathName();
    const int transfers = k::transfersStarted();

    EXPECT_FALSE (ProfileLoginController::isServiceConfigured());
    EXPECT_EQ (ProfileLoginController::instance(), nullptr);
    // A client id without an https address, or the other way round, is off too.
    writeSharedSetting (AccountServiceSettings::clientIdSetting, "qv-client");
    EXPECT_FALSE (ProfileLoginController::isServiceConfigured());
    writeSharedSetting (AccountServiceSettings::accountAddressSetting, "http://127.0.0.1:1");
    EXPECT_FALSE (ProfileLoginController::isServiceConfigured());
    writeSharedSetting (AccountServiceSettings::clientIdSetting, "");
    writeSharedSetting (AccountServiceSettings::accountAddressSetting, "https://accounts.example.test");
    EXPECT_FALSE (ProfileLoginController::isServiceConfigured());
    EXPECT_EQ (ProfileLoginController::instance(), nullptr);

    // An unconfigured client answers at once, without a transfer.
    k::AccountClient client (k::ClientConfig {});
    std::string heard;
    client.getUserInfo ([&] (const orvanta::kestrune::Response& r) { heard = r.errorMessage; });
    client.dispatchCompletions();
    EXPECT_EQ (heard, k::errorNotConfigured);
    EXPECT_EQ (k::transfersStarted(), transfers);
    sharedFolderPath = previous;
}

TEST (AccountOff, SettingsNameTheService)
{
    const juce::TemporaryFile shared ("qv-shared");
    shared.getFile().createDirectory();
    const auto previous = sharedFolderPath;
    sharedFolderPath = shared.getFile().getFullPathName();
    writeSharedSetting (AccountServiceSettings::clientIdSetting, " qv-client ");
    writeSharedSetting (AccountServiceSettings::accountAddressSetting, "https://accounts.example.test/");
    writeSharedSetting (AccountServiceSettings::cloudAddressSetting, "https://api.example.test");
    const auto s = AccountServiceSettings::fromSharedSettings();
    EXPECT_TRUE (s.isConfigured());
    const auto c = s.toClientConfig();
    EXPECT_EQ (c.clientId, "qv-client");
    EXPECT_EQ (c.getAccountServiceBase(), "https://accounts.example.test");
    EXPECT_EQ (c.getApiServiceBase(), "https://api.example.test");
    sharedFolderPath = previous;
}
} // namespace logincontroller_test
