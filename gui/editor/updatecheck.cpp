/*
 * Asks a configured server for the newest build date, compares it with this program's own, and
 * offers the download page when the server's is later. UpdateChecker::start makes the cheap tests
 * on the message thread, then a worker runs runCheck, which builds the address, lets fetch collect
 * the body and hands that to parseAnswer. A Report is filled along the way and queued back to the
 * message thread, where it may open a CheckForUpdatesModal. The stored date of the last usable
 * answer decides when the next request is due, and a shared cancel flag lets the destructor cut a
 * transfer short.
 */
#include "gui/editor/updatecheck.h"

#include "circuits/framework/boundedxml.h"
#include "gui/controls/base/systemopener.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <curl/curl.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <mutex>
#include <string>

namespace qv::update
{
namespace
{
// libcurl wants one global initialisation before the first handle; later
// handles from any thread share it.
bool ensureCurl()
{
    // A failed initialisation is remembered too: ok stays false for the life of the process, and
    // later calls report failure without another try.
    static std::once_flag once;
    static bool ok = false;
    std::call_once (once, [] { ok = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

// What the two libcurl callbacks share during one transfer. It lives on fetch's stack, and libcurl
// holds a plain pointer to it while the request runs.
struct Transfer
{
    std::string body;
    size_t cap = 0;
    // Tells a stop for size apart from other write failures, which libcurl reports with the same
    // error code.
    bool tooLarge = false;
    const std::atomic<bool>* cancel = nullptr;
};

// libcurl's write callback, called once per chunk. A chunk that does not fit is refused whole, so
// body never grows past cap.
size_t collectBody (char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*> (user);
    const auto bytes = size * count;
    // Compares with the room left instead of adding to the size, so the sum cannot overflow. With
    // a cap of 65536 and 65000 bytes held, 536 more fit and 537 are refused.
    if (bytes > t.cap - juce::jmin (t.cap, t.body.size()))
    {
        // Any count other than the one offered stops the transfer.
        t.tooLarge = true;
        return 0;
    }
    t.body.append (data, bytes);
    return bytes;
}

// libcurl's progress callback. A non-zero return aborts the transfer with
// CURLE_ABORTED_BY_CALLBACK, which fetch turns into Outcome::cancelled.
int watchCancel (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto& t = *static_cast<Transfer*> (user);
    return (t.cancel != nullptr && t.cancel->load()) ? 1 : 0;
}

// True for a space, an ASCII control character or DEL; characters beyond ASCII pass.
bool hasBlankOrControl (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= 0x20 || *p == 0x7f)
            return true;
    return false;
}

// Performs the GET; fills the report's status, problem and outcome for every
// failure and returns false then.
bool fetch (const juce::String& address, const Settings& s, const std::atomic<bool>* cancel, Report& report,
            std::string& body)
{
    if (! ensureCurl())
    {
        report.outcome = Outcome::requestFailed;
        report.problem = "the network library could not be initialised";
        return false;
    }

    std::unique_ptr<CURL, decltype (&curl_easy_cleanup)> curl (curl_easy_init(), &curl_easy_cleanup);
    if (curl == nullptr)
    {
        report.outcome = Outcome::requestFailed;
        report.problem = "no network handle";
        return false;
    }

    Transfer t;
    // The cap is enforced twice: CURLOPT_MAXFILESIZE_LARGE below can refuse an answer by its
    // announced length, and collectBody counts the bytes of one that announces none.
    t.cap = s.maxAnswerBytes;
    t.cancel = cancel;
    char errorText[CURL_ERROR_SIZE] = {};

    const auto plainHttp = s.allowPlainHttpLoopbackForTests && address.startsWith ("http://");
    auto* h = curl.get();
    curl_easy_setopt (h, CURLOPT_URL, address.toRawUTF8());
    curl_easy_setopt (h, CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals for its timeouts, which would not suit a worker thread in a
    // larger process.
    curl_easy_setopt (h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt (h, CURLOPT_PROTOCOLS_STR, plainHttp ? "http" : "https");
    // A redirect can never leave https, not even from the test's plain server.
    curl_easy_setopt (h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt (h, CURLOPT_FOLLOWLOCATION, 1L);
    // The lower bounds here matter because libcurl gives the values below them special meanings:
    // -1 redirects is unlimited, and a timeout of 0 means its default for connecting and no limit
    // for the whole transfer.
    curl_easy_setopt (h, CURLOPT_MAXREDIRS, (long) juce::jmax (0, s.maxRedirects));
    curl_easy_setopt (h, CURLOPT_CONNECTTIMEOUT_MS, (long) juce::jmax (1, s.connectTimeoutMs));
    curl_easy_setopt (h, CURLOPT_TIMEOUT_MS, (long) juce::jmax (1, s.totalTimeoutMs));
    curl_easy_setopt (h, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) s.maxAnswerBytes);
    curl_easy_setopt (h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host asked for, in addition to the chain
    // check above.
    curl_easy_setopt (h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt (h, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt (h, CURLOPT_WRITEDATA, &t);
    // Progress reporting is off by default, and watchCancel would then not be called at all.
    curl_easy_setopt (h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt (h, CURLOPT_XFERINFOFUNCTION, &watchCancel);
    curl_easy_setopt (h, CURLOPT_XFERINFODATA, &t);
    if (plainHttp)
        curl_easy_setopt (h, CURLOPT_NOPROXY, "*");   // the loopback test server is never behind a proxy

    const auto code = curl_easy_perform (h);
    // Read before the result is judged, so a transfer that breaks off after the headers still
    // reports its status; it stays 0 when no response came.
    long status = 0;
    curl_easy_getinfo (h, CURLINFO_RESPONSE_CODE, &status);
    report.httpStatus = status;

    if (code != CURLE_OK)
    {
        report.problem = errorText[0] != 0 ? juce::String (errorText) : juce::String (curl_easy_strerror (code));
        // tooLarge is tested first because a stop by collectBody arrives as a general write error
        // and would otherwise end up as requestFailed.
        if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
            report.outcome = Outcome::tooLarge;
        else if (code == CURLE_OPERATION_TIMEDOUT)
            report.outcome = Outcome::timedOut;
        else if (code == CURLE_ABORTED_BY_CALLBACK)
            report.outcome = Outcome::cancelled;
        else
            report.outcome = Outcome::requestFailed;
        return false;
    }

    // Redirects have been followed by now, so this is the last response's status. Other success
    // codes, such as 204, are refused as well.
    if (status != 200)
    {
        report.outcome = Outcome::badStatus;
        report.problem = "HTTP status " + juce::String (status);
        return false;
    }

    body = std::move (t.body);
    return true;
}
} // namespace

juce::String toString (Outcome outcome)
{
    switch (outcome)
    {
        case Outcome::notDue:          return "not due";
        case Outcome::noServer:        return "no server";
        case Outcome::badAddress:      return "bad address";
        case Outcome::requestFailed:   return "request failed";
        case Outcome::timedOut:        return "timed out";
        case Outcome::tooLarge:        return "answer too large";
        case Outcome::badStatus:       return "bad status";
        case Outcome::malformed:       return "malformed answer";
        case Outcome::cancelled:       return "cancelled";
        case Outcome::upToDate:        return "up to date";
        case Outcome::updateAvailable: return "update available";
    }
    // Reached only by a value outside the enumeration. Without a default case, compilers can warn
    // when a new outcome has no text.
    return "unknown";
}

Settings Settings::fromSharedSettings()
{
    Settings s;
    s.serverAddress = readSharedSettingText (serverAddressSetting, "").trim();
    return s;
}

int localDateStamp()
{
    // 11 December 2024 gives "241211" and so 241211. Within one century, later dates give larger
    // numbers, which the comparisons here rely on.
    return juce::Time::getCurrentTime().formatted ("%y%m%d").getIntValue();
}

int readLastCheckedDate()
{
    // A damaged setting can hold a number too big for int; clamping keeps the narrowing from
    // turning it into some unrelated date.
    return (int) juce::jlimit ((long) INT_MIN, (long) INT_MAX,
                               leadingInteger (readSharedSettingText (lastCheckedDateSetting, "0")));
}

bool isCheckDue (int lastChecked, int today)
{
    // From 241205, day 241211 differs by 6 and is not due, while 241212 differs by 7 and is. A
    // month's end makes the gap jump: 241128 to 241201 is 73, due after three days. The wider type
    // keeps the subtraction from overflowing when the stored number is near INT_MIN.
    return lastChecked > today || (long long) today - (long long) lastChecked > checkIntervalUnits;
}

long leadingInteger (const juce::String& text)
{
    const std::string s = text.toStdString();
    size_t i = 0;
    // The cast is needed because isspace is undefined for negative char values, which UTF-8 bytes
    // can be.
    while (i < s.size() && std::isspace ((unsigned char) s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';

    // Saturates instead of overflowing on absurdly long digit runs.
    long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    {
        const int digit = s[i] - '0';
        // Tests before multiplying. With a 32-bit long and value 214748364, a 7 still fits
        // (2147483647), but for an 8 the limit is 214748363, so the result saturates.
        if (value > (LONG_MAX - digit) / 10)
            return negative ? LONG_MIN : LONG_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

juce::String requestAddressFor (const Settings& s, juce::String& problem)
{
    auto base = s.serverAddress.trim();
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    const bool https = base.startsWithIgnoreCase ("https://");
    const bool loopback = s.allowPlainHttpLoopbackForTests
                          && (base == "http://127.0.0.1" || base.startsWith ("http://127.0.0.1:"));
    if (! https && ! loopback)
    {
        problem = "the update server must be an https address";
        return {};
    }

    const auto authority = base.fromFirstOccurrenceOf ("://", false, false);
    // Refusing these characters keeps paths, queries, fragments and user names out of the base, so
    // the appended requestPath really becomes the path.
    if (authority.isEmpty() || hasBlankOrControl (authority) || authority.containsAnyOf ("/?#@\\"))
    {
        problem = "the update server address must be only a scheme and a host";
        return {};
    }
    if (authority.containsChar (':'))
    {
        const auto host = authority.upToLastOccurrenceOf (":", false, false);
        const auto port = authority.fromLastOccurrenceOf (":", false, false);
        if (host.isEmpty() || port.isEmpty() || ! port.containsOnly ("0123456789") || port.getIntValue() > 65535)
        {
            problem = "the update server address has a bad port";
            return {};
        }
    }
    return base + requestPath;
}

bool parseAnswer (const juce::String& body, Report& report)
{
    // Cleared first, so a false return or an answer without a newer build leaves no result from an
    // earlier call in the report.
    report.updateAvailable = false;
    report.downloadUrl = {};
    report.message = {};

    const auto root = qv::parseBoundedXml (body);
    if (root == nullptr)
        return false;
    // Looks among the root's direct children; the root's own tag name does not matter.
    const auto* w = root->getChildByName (platformKey);
    if (w == nullptr)
        return false;

    // Strictly later: 241211 counts as up to date, 241212 as an update. A missing or non-numeric
    // builddate reads as 0 and so means no update, not a malformed answer.
    if (leadingInteger (w->getStringAttribute ("builddate")) > programBuildDate)
    {
        report.downloadUrl = w->getStringAttribute ("url").replace (" ", "%20");
        report.message = w->getStringAttribute ("message");
        report.updateAvailable = true;
    }
    return true;
}

juce::String announcementText (const juce::String& message)
{
    juce::String text ("A new firmware update is available");
    // "1.2" gives "...is available: v1.2."; an empty label ends the sentence with a plain full
    // stop.
    text << (message.isNotEmpty() ? ": v" + message + "." : juce::String ("."));
    text << "\nFirmware updates can include new modules, FX, features and bug fixes."
         << "\nWould you like to download this update?";
    return text;
}

Report runCheck (const Settings& s, const std::atomic<bool>* cancel)
{
    Report report;
    // Fixed once, so the due test and the date stored at the end agree even when the request runs
    // past midnight.
    report.today = s.today != 0 ? s.today : localDateStamp();

    if (s.serverAddress.trim().isEmpty())
    {
        report.outcome = Outcome::noServer;
        return report;
    }
    if (! isCheckDue (readLastCheckedDate(), report.today))
    {
        report.outcome = Outcome::notDue;
        return report;
    }

    const auto address = requestAddressFor (s, report.problem);
    if (address.isEmpty())
    {
        report.outcome = Outcome::badAddress;
        return report;
    }

    std::string body;
    // fetch has already set the outcome and the problem.
    if (! fetch (address, s, cancel, report, body))
        return report;

    if (! parseAnswer (juce::String::fromUTF8 (body.data(), (int) body.size()), report))
    {
        report.outcome = Outcome::malformed;
        report.problem = "the answer is not XML or has no \"" + juce::String (platformKey) + "\" element";
        return report;
    }

    report.outcome = report.updateAvailable ? Outcome::updateAvailable : Outcome::upToDate;
    // Failed checks return earlier and leave the old date, so the next run tries again. An
    // announced update is stored as well, which holds back a repeated offer until the check is due
    // again.
    writeSharedSetting (lastCheckedDateSetting, juce::String (report.today));
    return report;
}
} // namespace qv::update

//==============================================================================
CheckForUpdatesModal::CheckForUpdatesModal (juce::Component* parent, jSimpleArchive* archive,
                                            const juce::String& url, const juce::String& message)
    : jpseudomodaldialog (parent, this, archive, "Checking for updates", "Download", "download", "Close", {}),
      downloadUrl (url),
      versionMessage (message)
{
    const double archiveScale = archive != nullptr ? archive->getScale() : 1.0;
    // A missing archive or a scale that is zero, negative, infinite or NaN falls back to 1. A
    // scale of 1.5 gives a 750 by 150 dialog with 21-point text.
    textScale = (archiveScale > 0.0 && std::isfinite (archiveScale)) ? (float) archiveScale : 1.0f;
    centreInParent ((int) (500.0f * textScale), (int) (100.0f * textScale));
}

CheckForUpdatesModal::~CheckForUpdatesModal() = default;

void CheckForUpdatesModal::paint (juce::Graphics& g)
{
    g.setColour (getLookAndFeel().findColour (juce::Label::textColourId));
    g.setFont (juce::Font (14.0f * textScale));
    // Three lines at most, matching the three that announcementText builds.
    g.drawFittedText (getText(), getLocalBounds(), juce::Justification::centred, 3);
}

void CheckForUpdatesModal::say (const juce::String& message, const juce::var& value1, const juce::var&,
                                const juce::var&)
{
    // The button bar reports "Download" as a control named by its command.
    const bool download = message == "download" || (message == "jControl" && value1.toString() == "download");
    if (! download || downloadUrl.isEmpty())
        return;
    // The server's address is only ever handed to the browser, and only when
    // it is an allow-listed https page; openUrl tells the user otherwise.
    qv::openUrl (downloadUrl);
}

//==============================================================================
UpdateChecker::UpdateChecker (qv::update::Settings s) : settings (std::move (s)) {}

UpdateChecker::~UpdateChecker()
{
    // The order matters. Dropping delivery first makes a result already queued find nothing to
    // call, and setting cancel before the join shortens the wait. The join is required because the
    // worker uses this object's cancel and running members.
    delivery.reset();
    cancel = true;
    if (worker.joinable())
        worker.join();
}

bool UpdateChecker::start (ResultCallback onResult)
{
    if (started)
        return false;
    // Set before the tests below, so a start refused for a missing address or a recent check also
    // uses up the single attempt.
    started = true;

    const int today = settings.today != 0 ? settings.today : qv::update::localDateStamp();
    if (settings.serverAddress.trim().isEmpty() || ! qv::update::isCheckDue (qv::update::readLastCheckedDate(), today))
        return false;

    auto runSettings = settings;
    // Hands the worker the date tested here, so its own due test in runCheck sees the same day.
    runSettings.today = today;
    delivery = std::make_shared<Delivery>();
    delivery->callback = std::move (onResult);
    // The worker gets just a weak reference; the checker stays the sole lasting owner and can
    // withdraw the callback by resetting delivery.
    std::weak_ptr<Delivery> target = delivery;

    // Set before the thread exists; set afterwards, it could overwrite the worker's false and stay
    // true for good.
    running = true;
    worker = std::thread ([this, runSettings, target]
    {
        auto report = qv::update::runCheck (runSettings, &cancel);
        // The checker may be gone by the time the message thread runs this;
        // the weak pointer then finds nothing to tell.
        juce::MessageManager::callAsync ([target, report]
        {
            if (auto d = target.lock())
                if (d->callback)
                    d->callback (report);
        });
        running = false;
    });
    return true;
}

bool UpdateChecker::startAndOffer (juce::Component* parent, jSimpleArchive* archive, ResultCallback alsoTell)
{
    // The parent may be deleted while the request runs; this pointer then turns null and no offer
    // is opened.
    juce::Component::SafePointer<juce::Component> safeParent (parent);
    return start ([safeParent, archive, alsoTell] (const qv::update::Report& report)
    {
        if (report.updateAvailable && safeParent != nullptr)
            new CheckForUpdatesModal (safeParent.getComponent(), archive, report.downloadUrl, report.message);
        // Told after every delivered result, including failures and a check whose parent is gone.
        if (alsoTell)
            alsoTell (report);
    });
}
