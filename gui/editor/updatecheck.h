#pragma once

#include "circuits/framework/genericlistener.h"
#include "gui/controls/base/pseudomodaldialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

class jSimpleArchive;

// Asking the publisher's web service whether a newer build exists, at most
// about once a week, and offering the download page when one does.
//
// The request runs on a worker thread with a total deadline and a cap on the
// answer's size, so the message thread never waits on the network; the result
// comes back to the message thread asynchronously. No server address is built
// in: without the setting "updateServerAddress" nothing is ever requested.
namespace qv::update
{
// This program's own build, as a YYMMDD number, and the element of the answer
// that describes builds for this program.
constexpr int programBuildDate = 241211;
constexpr const char* platformKey = "win64";
constexpr const char* requestPath = "/quorvane/v1/latest_firmware_version";

// Shared settings (one small file each in the shared data folder).
constexpr const char* lastCheckedDateSetting = "lastCheckedDate";
constexpr const char* serverAddressSetting = "updateServerAddress";

// A stored date more than this many YYMMDD units before today is due again.
constexpr int checkIntervalUnits = 6;

enum class Outcome
{
    notDue,           // checked recently; nothing requested
    noServer,         // no server address configured; nothing requested
    badAddress,       // the configured address is not an acceptable https base
    requestFailed,    // no connection, refused redirect, transport error
    timedOut,         // the connection or the whole transfer took too long
    tooLarge,         // the answer grew past the size cap
    badStatus,        // an HTTP status other than 200
    malformed,        // not XML, or no element for this platform
    cancelled,        // the checker went away during the request
    upToDate,         // answered; no newer build
    updateAvailable   // answered; a newer build exists
};

juce::String toString (Outcome outcome);

struct Report
{
    Outcome outcome = Outcome::notDue;
    bool updateAvailable = false;
    juce::String downloadUrl;   // spaces written as "%20"; may be empty
    juce::String message;       // the new version's label, may be empty
    int today = 0;              // the date stamp the check ran with
    long httpStatus = 0;        // 0 when no response arrived
    juce::String problem;       // what went wrong, for logs; empty on success
};

struct Settings
{
    // Scheme and host (and an optional port) of the service, for instance
    // "https://api.example.com"; the request path is appended. Empty: never check.
    juce::String serverAddress;
    // YYMMDD; 0 takes the local date.
    int today = 0;
    int connectTimeoutMs = 10000;
    // Deadline for the whole transfer, redirects included.
    int totalTimeoutMs = 20000;
    size_t maxAnswerBytes = 64 * 1024;
    int maxRedirects = 5;
    // Test-only: lets "http://127.0.0.1:<port>" be the server. Redirects stay
    // https-only either way.
    bool allowPlainHttpLoopbackForTests = false;

    // The server address from the shared setting, everything else default.
    static Settings fromSharedSettings();
};

// The local date as a YYMMDD number.
int localDateStamp();

// The stored "lastCheckedDate" as an integer; 0 when never stored.
int readLastCheckedDate();

// The stored date is more than the interval before today (a plain difference
// of the YYMMDD numbers), or it lies in the future (a clock that was set back
// or a damaged setting must not silence the check for years).
bool isCheckDue (int lastChecked, int today);

// The integer at the start of text as atol reads it: leading white space, an
// optional sign, then digits; 0 when there are none.
long leadingInteger (const juce::String& text);

// The full request address for a base address, or empty (with problem set)
// when the base is not an https address of the form scheme://host[:port].
juce::String requestAddressFor (const Settings& settings, juce::String& problem);

// Reads an answer body into the report: updateAvailable, downloadUrl and
// message. False when the body is not XML or has no element for this platform.
bool parseAnswer (const juce::String& body, Report& report);

// "A new firmware update is available: v<message>." and the two fixed lines.
juce::String announcementText (const juce::String& message);

// The whole check, blocking: the due test, the request, the answer and the
// stored date (written after every answer that reached the platform element,
// and only then). cancel, when given, aborts a running request when it turns true.
Report runCheck (const Settings& settings, const std::atomic<bool>* cancel = nullptr);
} // namespace qv::update

//==============================================================================
// The offer of a newer build: opens the download page through the program's
// one opener (allow-listed https pages only); nothing is ever run.
class CheckForUpdatesModal : public jpseudomodaldialog,
                             public genericlistener
{
public:
    CheckForUpdatesModal (juce::Component* parent, jSimpleArchive* archive, const juce::String& url,
                          const juce::String& message);
    ~CheckForUpdatesModal() override;

    void paint (juce::Graphics& g) override;
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;

    const juce::String& getDownloadUrl() const noexcept { return downloadUrl; }
    const juce::String& getVersionMessage() const noexcept { return versionMessage; }
    juce::String getText() const { return qv::update::announcementText (versionMessage); }

private:
    juce::String downloadUrl;
    juce::String versionMessage;
    float textScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckForUpdatesModal)
};

//==============================================================================
// Runs one check on a worker thread. The result is delivered on the message
// thread, and only while the checker still exists; destroying the checker
// aborts a running request and joins the worker.
//
// The editor owns one of these and starts it from its start-up timer, with
// itself as the parent of the offer.
class UpdateChecker
{
public:
    using ResultCallback = std::function<void (const qv::update::Report&)>;

    explicit UpdateChecker (qv::update::Settings settings = qv::update::Settings::fromSharedSettings());
    ~UpdateChecker();

    // Starts the check once. The cheap tests (an address is set, the stored
    // date is due) run here, before any thread exists; false when nothing was
    // started (then onResult is not called). Message thread.
    bool start (ResultCallback onResult);

    // start(), and when a newer build is announced a CheckForUpdatesModal
    // opens over parent (when it still exists) with the archive.
    bool startAndOffer (juce::Component* parent, jSimpleArchive* archive, ResultCallback alsoTell = {});

    bool isRunning() const noexcept { return running.load(); }

    UpdateChecker (const UpdateChecker&) = delete;
    UpdateChecker& operator= (const UpdateChecker&) = delete;

private:
    struct Delivery
    {
        ResultCallback callback;
    };

    qv::update::Settings settings;
    std::atomic<bool> cancel { false };
    std::atomic<bool> running { false };
    bool started = false;
    std::shared_ptr<Delivery> delivery;
    std::thread worker;
};
