#pragma once

#include "account/accountclient.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The clone cloud's client. Every request runs on the account client's
// worker (https only, time-outs, answer caps, the signed-in user's bearer
// token) and its answer comes back where the account client's completions
// are dispatched: the message thread. Nothing here blocks its caller.
namespace qv::clonecloud
{
struct ArtistProfile
{
    std::string displayName, id;
};

struct CloneUploadInfo
{
    std::string displayName, artistName, artistId, genre, description, year, cloneType, ampType, stompType;
    std::string uploadKey;   // set once the upload target is known
};

struct CloneUploadResult
{
    CloneUploadInfo info;
    std::string filePath;
    int stage = 0;            // -1 no file, 1 target, 2 storage, 3 record, 4 published
    std::string problem;      // why it stopped, for the page; empty on success
};

// The largest clone file sent, and the storage upload's own limits.
constexpr int64_t maxCloneFileBytes = 64ll << 20;
constexpr long uploadTotalTimeoutMs = 15 * 60 * 1000;

// The readings of the cloud's answers.
std::vector<std::string> parseGenres (const std::string& body);
ArtistProfile parseArtist (const std::string& body);
struct UploadTarget
{
    std::string url, fileField, key;
    std::vector<std::pair<std::string, std::string>> fields;
};
bool parseUploadTarget (const std::string& body, UploadTarget& target);
std::string uploadTargetBody (const std::string& fileName, const std::string& md5, int64_t size);
std::string cloneRecordBody (const CloneUploadInfo& info);
bool isPublishedAnswer (const orvanta::kestrune::Response& answer);

// One upload that its page can give up on: a running transfer ends and no
// further step starts; the callback is not called after cancel().
class UploadHandle
{
public:
    void cancel() { cancelled->store (true); }
    bool isCancelled() const { return cancelled->load(); }
    std::shared_ptr<std::atomic<bool>> flag() const { return cancelled; }

private:
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>> (false);
};

class CloudClient
{
public:
    // apiBase: the cloud's https base address without a trailing slash;
    // anything else makes every call fail without a request.
    CloudClient (orvanta::kestrune::internal::AccountClient& client, std::string apiBase);

    bool isConfigured() const;
    void checkHealth (std::function<void (bool)> done);
    void getGenres (std::function<void (std::vector<std::string>)> done);
    void getArtistMe (std::function<void (ArtistProfile)> done);
    std::shared_ptr<UploadHandle> uploadClone (const CloneUploadInfo& info, const std::string& filePath,
                                               std::function<void (const CloneUploadResult&)> done);

private:
    // The later steps hold no pointer to this object, only to the account
    // client, which outlives every completion it dispatches.
    static void storeFile (orvanta::kestrune::internal::AccountClient&, std::string base, std::shared_ptr<UploadHandle>,
                           CloneUploadResult, UploadTarget, std::function<void (const CloneUploadResult&)>);
    static void createRecord (orvanta::kestrune::internal::AccountClient&, std::string base, std::shared_ptr<UploadHandle>,
                              CloneUploadResult, std::function<void (const CloneUploadResult&)>);

    orvanta::kestrune::internal::AccountClient& client;
    std::string base;
};
} // namespace qv::clonecloud

namespace qv::clonecloud
{
// The process's cloud client over the login controller's account client;
// nullptr while no service (or no cloud address) is configured.
CloudClient* processCloudClient();
// Stands in for the process's client (the tests); nullptr restores it.
void setProcessCloudClientOverride (CloudClient*);
} // namespace qv::clonecloud
