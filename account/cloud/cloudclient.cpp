#include "account/cloud/cloudclient.h"

#include "account/accountcrypto.h"
#include "clones/clonefileaccess.h"

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

// A clone the cloud takes must be one the player reads once it comes back.
static_assert (qv::clonecloud::maxCloneFileBytes <= kvtTG::maxCloneFileBytes);

namespace qv::clonecloud
{
namespace k = orvanta::kestrune::internal;
using orvanta::kestrune::Response;
using Ordered = nlohmann::ordered_json;

namespace
{
Ordered parseOrdered (const std::string& text)
{
    try
    {
        return Ordered::parse (text);
    }
    catch (...)
    {
        return nullptr;
    }
}

std::string textOf (const Ordered& v)
{
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_null())
        return {};
    return v.dump();
}

// One JSON exchange with the cloud. The worker supplies the signed-in user's
// token; an empty one is sent as it is and the cloud's refusal is the answer.
class CloudRequest : public k::WebApiRequest
{
public:
    CloudRequest (k::HttpMethod m, std::string address, std::string json, bool authorised)
        : method (m), url (std::move (address)), body (std::move (json)), withToken (authorised) {}

    k::HttpMethod getMethod() const override { return method; }
    std::string getUrl() const override { return url; }
    std::vector<std::string> getHeaders (const k::AccessTokenResult& t) const override
    {
        std::vector<std::string> h { "Accept: application/json" };
        if (withToken)
            h.push_back ("Authorization: Bearer " + t.accessToken);
        if (method == k::HttpMethod::Post)
            h.push_back ("Content-Type: application/json");
        return h;
    }
    k::BodyEncoding getBodyEncoding() const override { return k::BodyEncoding::Json; }
    std::vector<k::BodyField> getBodyFields() const override { return {}; }
    // Written in the cloud's own member order, not the fields' map order.
    std::string bodyText() const override { return body; }

private:
    k::HttpMethod method;
    std::string url, body;
    bool withToken;
};

class JsonPostRequest : public CloudRequest
{
public:
    JsonPostRequest (std::string address, std::string json, std::shared_ptr<std::atomic<bool>> cancelFlag)
        : CloudRequest (k::HttpMethod::Post, std::move (address), std::move (json), true), cancelled (std::move (cancelFlag)) {}
    bool isAbandoned() const override { return cancelled != nullptr && cancelled->load(); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled;
};

// The clone file to the storage address the target named: the target's form
// fields carry the storage service's permission, so no token goes with it.
class StorageUploadRequest : public k::WebApiRequest
{
public:
    StorageUploadRequest (std::string address, k::MultipartForm f, std::shared_ptr<std::atomic<bool>> cancelFlag)
        : url (std::move (address)), form (std::move (f)), cancelled (std::move (cancelFlag)) {}
    k::HttpMethod getMethod() const override { return k::HttpMethod::Post; }
    std::string getUrl() const override { return url; }
    std::vector<std::string> getHeaders (const k::AccessTokenResult&) const override { return {}; }
    k::BodyEncoding getBodyEncoding() const override { return k::BodyEncoding::None; }
    std::vector<k::BodyField> getBodyFields() const override { return {}; }
    const k::MultipartForm* multipartForm() const override { return &form; }
    long totalTimeoutMs() const override { return uploadTotalTimeoutMs; }
    bool isAbandoned() const override { return cancelled->load(); }

private:
    std::string url;
    k::MultipartForm form;
    std::shared_ptr<std::atomic<bool>> cancelled;
};
} // namespace

//==============================================================================
std::vector<std::string> parseGenres (const std::string& body)
{
    const auto doc = parseOrdered (body);
    std::vector<std::string> out;
    if (! doc.is_object() || ! doc.contains ("genres") || ! doc["genres"].is_object())
        return out;
    const auto& genres = doc["genres"];
    if (! genres.contains ("guitar") || ! genres["guitar"].is_array())
        return out;
    for (const auto& e : genres["guitar"])
        out.push_back (e.is_object() && e.contains ("name") ? textOf (e["name"]) : std::string ("None"));
    return out;
}

ArtistProfile parseArtist (const std::string& body)
{
    const auto doc = parseOrdered (body);
    ArtistProfile p;
    if (doc.is_object() && doc.contains ("artist") && doc["artist"].is_object())
    {
        const auto& a = doc["artist"];
        if (a.contains ("display_name") && a.contains ("id"))
        {
            p.displayName = textOf (a["display_name"]);
            p.id = textOf (a["id"]);
        }
    }
    return p;
}

bool parseUploadTarget (const std::string& body, UploadTarget& target)
{
    const auto doc = parseOrdered (body);
    if (! doc.is_object() || ! doc.contains ("target") || ! doc["target"].is_object())
        return false;
    const auto& t = doc["target"];
    if (! t.contains ("key") || ! t.contains ("url") || ! t.contains ("file_field"))
        return false;
    target.url = textOf (t["url"]);
    target.fileField = textOf (t["file_field"]);
    target.key = textOf (t["key"]);
    target.fields.clear();
    if (t.contains ("fields") && t["fields"].is_object())
        for (auto it = t["fields"].begin(); it != t["fields"].end(); ++it)
            target.fields.emplace_back (it.key(), textOf (it.value()));
    return true;
}

std::string uploadTargetBody (const std::string& fileName, const std::string& md5, int64_t size)
{
    Ordered doc;
    doc["file_name"] = fileName;
    doc["hash_md5"] = md5;
    doc["file_size"] = size;
    return doc.dump (4);
}

std::string cloneRecordBody (const CloneUploadInfo& info)
{
    Ordered r;
    r["amp_type"] = info.ampType;
    r["display_name"] = info.displayName;
    r["binary_file_upload_key"] = info.uploadKey;
    Ordered by;
    by["id"] = info.artistId;
    by["name"] = info.artistName;
    r["created_by"] = by;
    r["created_with"] = "Tonegraft Desktop";
    r["clone_type"] = info.cloneType;
    r["stomp_type"] = info.stompType;
    r["release_type"] = "RELEASE_TYPE_PUBLIC";
    if (! info.description.empty())
        r["description"] = info.description;
    r["genre"] = info.genre;
    r["year"] = info.year;
    Ordered doc;
    doc["amp_clone"] = r;
    return doc.dump (4);
}

bool isPublishedAnswer (const Response& answer)
{
    // A refusal (422 and the like) is no publication, whatever its body says.
    if (! answer.errorMessage.empty() || answer.statusCode < 200 || answer.statusCode > 299)
        return false;
    const auto doc = parseOrdered (answer.body);
    return doc.is_object() && doc.contains ("amp_clone") && doc["amp_clone"].is_object();
}

//==============================================================================
CloudClient::CloudClient (k::AccountClient& c, std::string apiBase) : client (c), base (std::move (apiBase))
{
    while (! base.empty() && base.back() == '/')
        base.pop_back();
}

bool CloudClient::isConfigured() const
{
    return base.rfind ("https://", 0) == 0 && base.size() > 8;
}

void CloudClient::checkHealth (std::function<void (bool)> done)
{
    if (! isConfigured())
        return done (false);
    client.enqueue (std::make_unique<CloudRequest> (k::HttpMethod::Get, base + "/brimwave/v2/health", std::string(), false),
                    [done] (const Response& r) { done (r.errorMessage.empty() && r.statusCode == 200); });
}

void CloudClient::getGenres (std::function<void (std::vector<std::string>)> done)
{
    if (! isConfigured())
        return done ({});
    client.enqueue (std::make_unique<CloudRequest> (k::HttpMethod::Get, base + "/brimwave/v3/genres", std::string(), true),
                    [done] (const Response& r) { done (r.isSuccess() ? parseGenres (r.body) : std::vector<std::string>()); });
}

void CloudClient::getArtistMe (std::function<void (ArtistProfile)> done)
{
    if (! isConfigured())
        return done ({});
    client.enqueue (std::make_unique<CloudRequest> (k::HttpMethod::Get, base + "/brimwave/v2/artists/me", std::string(), true),
                    [done] (const Response& r) { done (r.isSuccess() ? parseArtist (r.body) : ArtistProfile()); });
}

std::shared_ptr<UploadHandle> CloudClient::uploadClone (const CloneUploadInfo& info, const std::string& filePath,
                                                        std::function<void (const CloneUploadResult&)> done)
{
    auto handle = std::make_shared<UploadHandle>();
    CloneUploadResult result { info, filePath, 0, {} };
    const juce::File file (juce::String::fromUTF8 (filePath.c_str()));
    if (filePath.empty() || ! juce::File::isAbsolutePath (file.getFullPathName()) || ! file.existsAsFile())
    {
        result.stage = -1;
        result.problem = "The clone file does not exist.";
        done (result);
        return handle;
    }
    result.stage = 1;
    if (! isConfigured())
    {
        result.problem = "No cloud service is configured.";
        done (result);
        return handle;
    }
    const auto size = file.getSize();
    if (size > maxCloneFileBytes)
    {
        result.problem = "The clone file is larger than 64 MiB.";
        done (result);
        return handle;
    }
    const auto md5 = juce::MD5 (file).toHexString().toStdString();
    auto body = uploadTargetBody (file.getFileName().toStdString(), md5, size);
    auto request = std::make_unique<JsonPostRequest> (base + "/v1/file_upload_targets", body, handle->flag());
    client.enqueue (std::move (request), [c = &client, b = base, handle, result, done] (const Response& r) mutable {
        if (handle->isCancelled())
            return;
        UploadTarget target;
        // Any 2xx, and also 300, counts as an answer with a target.
        const bool statusOk = r.errorMessage.empty() && r.statusCode >= 200 && r.statusCode <= 300;
        if (! statusOk || ! parseUploadTarget (r.body, target))
        {
            result.problem = "The cloud gave no upload target.";
            return done (result);
        }
        result.info.uploadKey = target.key;
        result.stage = 2;
        storeFile (*c, b, handle, std::move (result), std::move (target), std::move (done));
    });
    return handle;
}

void CloudClient::storeFile (k::AccountClient& client, std::string base, std::shared_ptr<UploadHandle> handle, CloneUploadResult result, UploadTarget target,
                             std::function<void (const CloneUploadResult&)> done)
{
    k::MultipartForm form;
    form.fields = target.fields;
    form.fileField = target.fileField;
    form.filePath = result.filePath;
    client.enqueue (std::make_unique<StorageUploadRequest> (target.url, std::move (form), handle->flag()),
                    [c = &client, b = base, handle, result, done] (const Response& r) mutable {
                        if (handle->isCancelled())
                            return;
                        if (! r.errorMessage.empty() || r.statusCode < 200 || r.statusCode > 299)
                        {
                            result.problem = r.errorMessage.empty() ? "The storage refused the file." : r.errorMessage;
                            return done (result);
                        }
                        result.stage = 3;
                        createRecord (*c, b, handle, std::move (result), std::move (done));
                    });
}

void CloudClient::createRecord (k::AccountClient& client, std::string base, std::shared_ptr<UploadHandle> handle, CloneUploadResult result,
                                std::function<void (const CloneUploadResult&)> done)
{
    client.enqueue (std::make_unique<JsonPostRequest> (base + "/brimwave/v2/amp_clones", cloneRecordBody (result.info), handle->flag()),
                    [handle, result, done] (const Response& r) mutable {
                        if (handle->isCancelled())
                            return;
                        if (isPublishedAnswer (r))
                        {
                            result.stage = 4;
                            result.problem.clear();
                        }
                        else
                            result.problem = "The cloud did not publish the clone.";
                        done (result);
                    });
}
} // namespace qv::clonecloud

#include "account/logincontroller.h"

namespace qv::clonecloud
{
namespace
{
CloudClient* cloudOverride = nullptr;
}

void setProcessCloudClientOverride (CloudClient* c)
{
    cloudOverride = c;
}

CloudClient* processCloudClient()
{
    if (cloudOverride != nullptr)
        return cloudOverride;
    auto* controller = ProfileLoginController::instance();
    if (controller == nullptr)
        return nullptr;
    // Rebuilt over each new controller: a released one took its account
    // client with it.
    static std::unique_ptr<CloudClient> cloud;
    static int builtFor = -1;
    if (builtFor != ProfileLoginController::instanceGeneration())
    {
        builtFor = ProfileLoginController::instanceGeneration();
        const auto address = controller->getConfig().getApiServiceBase();
        cloud = address.empty() ? nullptr : std::make_unique<CloudClient> (controller->getClient(), address);
    }
    return cloud != nullptr && cloud->isConfigured() ? cloud.get() : nullptr;
}
} // namespace qv::clonecloud
