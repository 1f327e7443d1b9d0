/*
 * Keeps account sessions as one encrypted JSON document in the user's data folder, with a random
 * secret in a file beside it. Reads go from file text through parseSessionContent to a document;
 * writes run a transform on the current text under a lock file, then swap in a new file by rename.
 * The session file and the secret share one lock, so the secret has to be ensured before an update
 * starts, not inside its transform. Text in the earlier form is still read, and is rewritten when
 * a document is loaded.
 */
#include "account/sessionstore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvanta::kestrune::internal
{
namespace
{
// The store's key derivation. Changing any of these makes every stored
// session unreadable.
const std::string secretSalt = "Kestrune session store";
// Passed to the key derivation together with the salt, so a different text here gives a different
// key from the same secret.
const std::string secretInfo = "session key v2";
const std::string formPrefix = "V2";
constexpr size_t secretBytes = 32;
constexpr size_t ivBytes = 12;

// The earlier form: one key and one IV per machine. Read only.
const std::string oldFormSalt = "Kq7#vR2@pL";
const std::string oldFormKeyLabel = "SessionKeyInfo";
const std::string oldFormIvLabel = "SessionIvLabels";

std::string systemError()
{
    return std::strerror (errno);
}

// write() may take only part of the bytes, so the loop goes on from where it stopped: of 100 bytes
// with 60 taken, the next call offers the last 40. A signal before anything was written is simply
// retried.
bool writeAll (int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        const auto n = ::write (fd, bytes.data() + done, bytes.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += (size_t) n;
    }
    return true;
}

// Reads to the end of the file, failing once the total would pass cap: with a cap of 32, a file of
// 32 bytes is read and one of 33 fails. After a failure out may hold part of the file, so callers
// clear it or leave it unused.
bool readAll (int fd, size_t cap, std::string& out)
{
    char buffer[8192];
    for (;;)
    {
        const auto n = ::read (fd, buffer, sizeof (buffer));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (out.size() + (size_t) n > cap)
            return false;
        out.append (buffer, (size_t) n);
    }
}

// Keeps the final slash: "/a/b/SESSION" gives "/a/b/", and a bare name gives ".".
std::string folderOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? std::string (".") : path.substr (0, slash + 1);
}

// A rename or a new file survives a crash only once its folder is synced too. A failure is
// ignored, as the file itself is already in place.
void syncFolder (const std::string& folder)
{
    const int fd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}

// Replaces path with bytes: temporary file beside it, fsync, rename. The
// caller holds the file's lock.
bool replaceFile (const std::string& path, const std::string& bytes)
{
    // The temporary file sits in the same folder because rename() is atomic only within one file
    // system. Readers that take no lock therefore see the old file or the new one, never half of
    // either.
    const std::string temp = path + ".tmp" + std::to_string (::getpid()) + "-" + randomHex (6);
    const int fd = ::open (temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
    {
        accountTrace ("Error opening file: " + temp + " - " + systemError());
        return false;
    }
    // Synced before the rename; otherwise a crash could leave the new name pointing at content
    // that never reached the disk.
    const bool ok = writeAll (fd, bytes) && ::fsync (fd) == 0;
    if (! ok)
        accountTrace ("Could not write to file: " + temp + " - " + systemError());
    ::close (fd);
    if (! ok || ::rename (temp.c_str(), path.c_str()) != 0)
    {
        if (ok)
            accountTrace ("Could not write to file: " + path + " - " + systemError());
        ::unlink (temp.c_str());
        return false;
    }
    syncFolder (folderOf (path));
    return true;
}

std::string sessionKeyHex (const std::string& secret)
{
    return hkdfSha256Hex (secret, secretSalt, secretInfo, 32);
}

// The secret when it is there and only this user can read it; empty
// otherwise. Never creates it.
std::string readSecret (bool* unsafe = nullptr)
{
    const auto path = sessionSecretPath();
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    struct stat st {};
    std::string secret;
    // Mode 0600 passes, while 0640 leaves 040 under the mask and fails. The unsafe flag is raised
    // only for a file that could be opened but fails these checks; a missing file just gives an
    // empty result.
    if (::fstat (fd, &st) == 0 && S_ISREG (st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0
        && st.st_size == (off_t) secretBytes)
    {
        if (! readAll (fd, secretBytes, secret) || secret.size() != secretBytes)
            wipe (secret);
    }
    else if (unsafe != nullptr)
        *unsafe = true;
    ::close (fd);
    return secret;
}

std::string encryptWithSecret (const std::string& text)
{
    auto secret = readSecret();
    if (secret.empty())
        return {};
    auto key = sessionKeyHex (secret);
    wipe (secret);
    // A fresh IV for each text, since AES-GCM must not use one twice under the same key. It is
    // stored in the clear between the prefix and the cipher text.
    const auto iv = randomHex (ivBytes);
    if (key.empty() || iv.empty())
        return {};
    const auto cipher = aesGcmEncryptHex (text, key, iv);
    wipe (key);
    // The layout is "V2", 24 hex digits of IV, then the cipher text, which is what
    // decryptWithSecret cuts apart.
    return cipher.empty() ? std::string() : formPrefix + iv + cipher;
}

std::string decryptWithSecret (const std::string& content)
{
    // At least 2 + 24 + 32 = 58 characters, so the substr calls below stay within the text.
    if (content.size() < formPrefix.size() + ivBytes * 2 + 32)
        return {};
    auto secret = readSecret();
    if (secret.empty())
        return {};
    auto key = sessionKeyHex (secret);
    wipe (secret);
    const auto iv = content.substr (formPrefix.size(), ivBytes * 2);
    auto plain = aesGcmDecryptHex (content.substr (formPrefix.size() + ivBytes * 2), key, iv);
    wipe (key);
    return plain;
}

Json sessionRecord (const std::string& value)
{
    return Json { { "DATA", parseJson (value) }, { "TIMESTAMP", nowSeconds() } };
}
} // namespace

void accountTrace (const std::string& line)
{
    // Worked out once, at the first call; changing the variable afterwards has no effect on the
    // running process.
    static const bool on = [] {
        const char* v = std::getenv ("QV_ACCOUNT_TRACE");
        return v != nullptr && std::strcmp (v, "1") == 0;
    }();
    if (on)
        std::fprintf (stderr, "account: %s\n", line.c_str());
}

// Relative values are passed over: XDG_DATA_HOME, then HOME, then the password entry must begin
// with '/'. Trailing slashes are dropped, so "/data/" and "/data" lead to the same folder. The
// result ends in '/', which lets file names be appended directly and makes createDirectories
// create the last folder too.
std::string accountFolderPath()
{
    std::string base;
    if (const char* xdg = std::getenv ("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        base = xdg;
    else
    {
        std::string home;
        if (const char* h = std::getenv ("HOME"); h != nullptr && h[0] == '/')
            home = h;
        else if (const auto* pw = ::getpwuid (::getuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
            home = pw->pw_dir;
        if (home.empty())
            return {};
        base = home + "/.local/share";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/OrvantaBrands/Kestrune/";
}

bool directoryExists (const std::string& path)
{
    struct stat st {};
    return ::stat (path.c_str(), &st) == 0 && S_ISDIR (st.st_mode);
}

// Follows links, so a link to a file counts as existing even though the O_NOFOLLOW opens here
// reject it.
bool fileExists (const std::string& path)
{
    struct stat st {};
    return ::stat (path.c_str(), &st) == 0 && ! S_ISDIR (st.st_mode);
}

bool ensureDirectory (const std::string& path)
{
    if (directoryExists (path))
        return true;
    // Another process may create the folder between the check and mkdir, so EEXIST is no failure
    // as long as a directory is there now.
    if (::mkdir (path.c_str(), 0700) == 0 || errno == EEXIST)
        return directoryExists (path);
    accountTrace ("Error creating directory: " + path + " - " + systemError());
    return false;
}

bool createDirectories (const std::string& path)
{
    // Text after the last separator names a file and is not created.
    for (size_t at = path.find ('/', 1); at != std::string::npos; at = path.find ('/', at + 1))
        if (! ensureDirectory (path.substr (0, at)))
            return false;
    return true;
}

int processorCount()
{
    // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1.
    return (int) std::max (1u, std::thread::hardware_concurrency());
}

// A missing, unreadable or oversized file gives an empty text, like an empty file. Code that goes
// on to replace the file needs updateFileText, which tells these cases apart.
std::string readFileText (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
    {
        if (errno != ENOENT)
            accountTrace ("Error opening file: " + path + " - " + systemError());
        return {};
    }
    std::string out;
    if (! readAll (fd, maxStoreFileBytes, out))
    {
        accountTrace ("Could not read from file: " + path + " - " + systemError());
        out.clear();
    }
    ::close (fd);
    return out;
}

// An flock belongs to this open descriptor, so a second FileLock on the same path waits even
// within the same process or thread. Taking one while already holding it runs into the time limit.
FileLock::FileLock (const std::string& path, std::chrono::milliseconds wait)
{
    const int f = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (f < 0)
    {
        accountTrace ("Error opening file: " + path + " - " + systemError());
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Tries without blocking every 10 ms, because flock() has no timeout of its own. A wait of
    // zero still makes one attempt.
    while (::flock (f, LOCK_EX | LOCK_NB) != 0)
    {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
        {
            accountTrace ("Error opening file: " + path + " - the lock was not free in time");
            ::close (f);
            return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    // Set only once the lock is held; the paths that give up close the descriptor themselves.
    fd = f;
}

FileLock::~FileLock()
{
    if (fd >= 0)
        ::close (fd);   // releases the flock
}

// Reads, transforms and replaces under path + ".lock". The lock is a separate file because the
// rename puts a new file under path, and a lock on the old one would no longer keep others out.
// The transform runs with the lock held, so it must not lock the same path again.
bool updateFileText (const std::string& path, const std::function<std::string (const std::string&)>& transform,
                     std::chrono::milliseconds lockWait)
{
    if (! transform)
        return false;
    FileLock lock (path + ".lock", lockWait);
    if (! lock.held())
        return false;
    std::string content;
    if (fileExists (path))
    {
        const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // A file that is there but cannot be read is left alone rather than
        // replaced by what the transform makes of nothing.
        if (fd < 0 || ! readAll (fd, maxStoreFileBytes, content))
        {
            accountTrace ("Could not read from file: " + path + " - " + systemError());
            if (fd >= 0)
                ::close (fd);
            return false;
        }
        ::close (fd);
    }
    const auto next = transform (content);
    // Unchanged text is not rewritten. The second test matters when the file is missing and the
    // transform returns nothing: the texts are equal, but an empty file still has to be created.
    if (next == content && fileExists (path))
        return true;
    return replaceFile (path, next);
}

// Goes through updateFileText, so an existing file that cannot be read makes this fail too,
// although its old text is not used.
bool writeFileText (const std::string& path, const std::string& bytes, std::chrono::milliseconds lockWait)
{
    return updateFileText (path, [&bytes] (const std::string&) { return bytes; }, lockWait);
}

// Takes no lock and reports no failure, a missing file included.
void deleteFileAt (const std::string& path)
{
    ::unlink (path.c_str());
}

// With no data folder these become bare names relative to the working directory, which is why
// loadSessionDocument and putSessionItem test the folder first.
std::string sessionFilePath() { return accountFolderPath() + "SESSION"; }
std::string sessionLockPath() { return sessionFilePath() + ".lock"; }
std::string sessionSecretPath() { return accountFolderPath() + "SESSION_KEY"; }

bool ensureSessionSecret (std::chrono::milliseconds lockWait)
{
    // The usual case, settled without taking the lock.
    if (! readSecret().empty())
        return true;
    const auto folder = accountFolderPath();
    if (folder.empty() || ! createDirectories (folder))
        return false;
    FileLock lock (sessionLockPath(), lockWait);
    if (! lock.held())
        return false;
    bool unsafe = false;
    // Looked up again under the lock: another process may have made the secret while this one
    // waited, and replacing it would make sessions written with it unreadable.
    if (auto s = readSecret (&unsafe); ! s.empty())
    {
        wipe (s);
        return true;
    }
    const auto path = sessionSecretPath();
    if (unsafe)
    {
        // Readable by others, or not whole: whatever it protected may be
        // known, so it is replaced (the session is then signed out).
        struct stat st {};
        // A file owned by another user is not replaced; the call fails instead.
        if (::lstat (path.c_str(), &st) == 0 && st.st_uid != ::geteuid())
            return false;
        accountTrace ("replacing an unsafe session secret");
        ::unlink (path.c_str());
    }
    auto secret = randomBytes (secretBytes);
    if (secret.size() != secretBytes)
        return false;
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
    {
        accountTrace ("Error opening file: " + path + " - " + systemError());
        wipe (secret);
        return false;
    }
    const bool ok = writeAll (fd, secret) && ::fsync (fd) == 0;
    ::close (fd);
    wipe (secret);
    // A partly written secret is removed, so that the next call starts afresh.
    if (! ok)
    {
        ::unlink (path.c_str());
        return false;
    }
    // Success is reported only after the sync, since a session encrypted under a secret lost in a
    // crash could not be read again.
    syncFolder (folder);
    return true;
}

std::string machineIdentity()
{
    for (const char* p : { "/etc/machine-id", "/var/lib/dbus/machine-id" })
    {
        const auto text = trimmed (readFileText (p));
        if (! text.empty())
            return text;
    }
    return {};
}

// Mode 1 decrypts and any other value encrypts. The key and the IV are both derived from the
// machine identity, so the text carries no IV of its own.
std::string cryptOldFormSessionText (const std::string& text, int mode)
{
    const auto ikm = sha256Hex (machineIdentity());
    const auto key = hkdfSha256Hex (ikm, oldFormSalt, oldFormKeyLabel, 32);
    const auto iv = hkdfSha256Hex (ikm, oldFormSalt, oldFormIvLabel, 16);
    if (key.empty() || iv.empty())
        return {};
    return mode == 1 ? aesGcmDecryptHex (text, key, iv) : aesGcmEncryptHex (text, key, iv);
}

std::string cryptSessionText (const std::string& text, int mode)
{
    if (mode != 1)
        return encryptWithSecret (text);
    if (text.rfind (formPrefix, 0) == 0)
        return decryptWithSecret (text);
    // Text without the prefix is not decrypted here; parseSessionContent handles the earlier form.
    return {};
}

Json parseSessionContent (const std::string& content, bool* wasOldForm)
{
    if (wasOldForm != nullptr)
        *wasOldForm = false;
    if (content.empty())
        return Json();
    // The earlier form is plain hex, and 'V' is no hex digit, so the prefix tells the two apart.
    if (content.rfind (formPrefix, 0) == 0)
        return parseJson (decryptWithSecret (content));
    auto doc = parseJson (cryptOldFormSessionText (content, 1));
    // Reported only when decryption gave a document, so unreadable text does not set off a
    // rewrite.
    if (wasOldForm != nullptr && ! doc.is_null())
        *wasOldForm = true;
    return doc;
}

Json loadSessionDocument()
{
    const auto folder = accountFolderPath();
    if (folder.empty() || ! createDirectories (folder))
    {
        accountTrace ("Error creating directory: " + folder);
        return Json();
    }
    bool oldForm = false;
    auto doc = parseSessionContent (readFileText (sessionFilePath()), &oldForm);
    // The secret is ensured before updateFileText, because both take the same lock.
    if (oldForm && ensureSessionSecret())
    {
        // The earlier form is read this once: the file is rewritten under the
        // user's own key (unless another process did so meanwhile).
        updateFileText (sessionFilePath(), [] (const std::string& current) {
            bool stillOld = false;
            const auto d = parseSessionContent (current, &stillOld);
            // Returning the text as it came makes updateFileText leave the file alone; the same
            // goes for a failed encryption below.
            if (! stillOld)
                return current;
            const auto fresh = cryptSessionText (toJsonText (d), 0);
            return fresh.empty() ? current : fresh;
        });
    }
    // The document as first read, whether or not the rewrite worked.
    return doc;
}

// Each level is checked on the way down to DATA. An item that was never stored is null in its
// section, fails the object test and gives an empty text.
std::string getSessionItem (const Json& d, const std::string& k, const std::string& n)
{
    if (! d.is_object() || ! d.contains (k) || ! d[k].is_object() || ! d[k].contains (n) || ! d[k][n].is_object()
        || ! d[k][n].contains ("1") || ! d[k][n]["1"].is_object() || ! d[k][n]["1"].contains ("DATA"))
        return {};
    return toJsonText (d[k][n]["1"]["DATA"]);
}

Json accountSection (const Json& document, const std::string& accountKey)
{
    if (document.is_object() && document.contains (accountKey) && document[accountKey].is_object())
        return document[accountKey];
    return Json { { "TOKEN", nullptr }, { "TOKEN_KEYS", nullptr }, { "USER_DETAILS", nullptr } };
}

// Replaces one item of one account and keeps the rest, giving for example {"acct": {"TOKEN": {"1":
// {"DATA": ..., "TIMESTAMP": ...}}}} beside the other items. Content that yields no object starts
// a new document. The result is empty when encryption fails, and callers must not store that.
std::string composeSessionContent (const std::string& accountKey, const std::string& value,
                                   const std::string& itemName, const std::string& content)
{
    auto doc = parseSessionContent (content);
    if (! doc.is_object())
        doc = Json::object();
    auto section = accountSection (doc, accountKey);
    section[itemName] = Json { { "1", sessionRecord (value) } };
    doc[accountKey] = std::move (section);
    return cryptSessionText (toJsonText (doc), 0);
}

// Like getTokenItemFromContent, works on text alone: the session file is not touched, though the
// secret is read.
std::string composeWithToken (const std::string& content, const std::string& accountKey, const std::string& value)
{
    return composeSessionContent (accountKey, value, "TOKEN", content);
}

std::string getTokenItemFromContent (const std::string& content, const std::string& accountKey)
{
    return getSessionItem (parseSessionContent (content), accountKey, "TOKEN");
}

bool putSessionItem (const std::string& accountKey, const std::string& value, const std::string& itemName)
{
    const auto folder = accountFolderPath();
    if (folder.empty() || ! createDirectories (folder) || ! ensureSessionSecret())
        return false;
    // Returning the old text counts as success for updateFileText, so this flag is what tells the
    // caller that nothing was stored.
    bool composed = true;
    const bool written = updateFileText (sessionFilePath(), [&] (const std::string& current) {
        auto next = composeSessionContent (accountKey, value, itemName, current);
        if (next.empty())
        {
            composed = false;
            return current;   // could not encrypt: keep what is there
        }
        return next;
    });
    return written && composed;
}

// Loading can rewrite the file when it is still in the earlier form, so even this read may take
// the lock.
std::string readSessionItem (const std::string& accountKey, const std::string& itemName)
{
    return getSessionItem (loadSessionDocument(), accountKey, itemName);
}

bool writeSessionItem (const std::string& accountKey, const std::string& value, const std::string& itemName)
{
    return putSessionItem (accountKey, value, itemName);
}
} // namespace orvanta::kestrune::internal
