#pragma once

#include "account/accountcrypto.h"

#include <chrono>
#include <functional>
#include <string>

// The account folder and the encrypted per-user session store that every
// program of the product on this computer shares.
//
// SESSION holds "V2", a fresh 12-byte IV (hex) and AES-256-GCM ciphertext
// with its tag (hex) of the session document. The key is HKDF-SHA256 over a
// 32-byte random secret of this user (SESSION_KEY, mode 0600, made once with
// O_EXCL under the store's lock). Every write is a read-modify-write under an
// exclusive flock of SESSION.lock: the new content goes to a temporary file
// that is synced and renamed over SESSION, so a reader (which takes no lock)
// sees the old or the new file, never a torn one. Files of the earlier form
// (bare hex under a key derived from the machine id) are read once and
// rewritten in this form.
namespace orvanta::kestrune::internal
{
std::string accountFolderPath();   // ends with '/'; empty when there is no home
bool createDirectories (const std::string& path);
bool ensureDirectory (const std::string& path);
bool directoryExists (const std::string& path);
bool fileExists (const std::string& path);
constexpr char pathSeparator() { return '/'; }
int processorCount();

constexpr std::chrono::milliseconds defaultLockWait { 30000 };
// The largest file the store reads; a session is a few kilobytes.
constexpr size_t maxStoreFileBytes = 4 * 1024 * 1024;

std::string readFileText (const std::string& path);
// Both replace the file atomically while holding its lock (path + ".lock").
bool writeFileText (const std::string& path, const std::string& bytes,
                    std::chrono::milliseconds lockWait = defaultLockWait);
bool updateFileText (const std::string& path, const std::function<std::string (const std::string&)>& transform,
                     std::chrono::milliseconds lockWait = defaultLockWait);
void deleteFileAt (const std::string& path);

// The exclusive lock of one file, held for the object's life. Waits until the
// deadline, then gives up (held() is false).
class FileLock
{
public:
    FileLock (const std::string& path, std::chrono::milliseconds wait);
    ~FileLock();
    FileLock (const FileLock&) = delete;
    FileLock& operator= (const FileLock&) = delete;
    bool held() const { return fd >= 0; }

private:
    int fd = -1;
};

std::string sessionFilePath();
std::string sessionLockPath();
std::string sessionSecretPath();
// Makes the user's secret when there is none (under the store's lock).
bool ensureSessionSecret (std::chrono::milliseconds lockWait = defaultLockWait);

Json loadSessionDocument();
Json parseSessionContent (const std::string& content, bool* wasOldForm = nullptr);
std::string getSessionItem (const Json& document, const std::string& accountKey, const std::string& itemName);
bool putSessionItem (const std::string& accountKey, const std::string& value, const std::string& itemName);
std::string composeSessionContent (const std::string& accountKey, const std::string& value,
                                   const std::string& itemName, const std::string& content);
Json accountSection (const Json& document, const std::string& accountKey);
// mode 1 decrypts, 0 encrypts (with a fresh IV each time).
std::string cryptSessionText (const std::string& text, int mode);
// The earlier form, kept to read old files (and to make one in the tests).
std::string cryptOldFormSessionText (const std::string& text, int mode);
std::string machineIdentity();

std::string readSessionItem (const std::string& accountKey, const std::string& itemName);
bool writeSessionItem (const std::string& accountKey, const std::string& value, const std::string& itemName);
inline std::string getTokenItem (const std::string& k) { return readSessionItem (k, "TOKEN"); }
inline bool putTokenItem (const std::string& k, const std::string& v) { return writeSessionItem (k, v, "TOKEN"); }
inline std::string getTokenKeysItem (const std::string& k) { return readSessionItem (k, "TOKEN_KEYS"); }
inline bool putTokenKeysItem (const std::string& k, const std::string& v) { return writeSessionItem (k, v, "TOKEN_KEYS"); }
inline std::string getUserDetailsItem (const std::string& k) { return readSessionItem (k, "USER_DETAILS"); }
inline bool putUserDetailsItem (const std::string& k, const std::string& v) { return writeSessionItem (k, v, "USER_DETAILS"); }
std::string composeWithToken (const std::string& content, const std::string& accountKey, const std::string& value);
std::string getTokenItemFromContent (const std::string& content, const std::string& accountKey);

// Debug trace of the account layer: stderr when QV_ACCOUNT_TRACE=1.
void accountTrace (const std::string& line);
} // namespace orvanta::kestrune::internal
