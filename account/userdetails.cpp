#include "account/userdetails.h"

#include "account/accountcrypto.h"
#include "account/sessionstore.h"

namespace orvanta::kestrune::internal
{
std::string UserDetails::toJson (const UserDetails& r)
{
    return toJsonText (Json { { "sub", r.subject }, { "email", r.email }, { "given_name", r.givenName },
                              { "family_name", r.familyName }, { "picture", r.picture },
                              { "picture_updated_at", r.pictureUpdatedAt / ticksPerSecond },
                              { "cached_picture_path", r.cachedPicturePath },
                              { "cached_picture_last_update_date", r.cachedPictureLastUpdateDate / ticksPerSecond },
                              { "updated_at", r.updatedAt / ticksPerSecond } });
}

std::unique_ptr<UserDetails> UserDetails::fromJson (const std::string& text)
{
    const auto doc = parseJson (text);
    auto r = std::make_unique<UserDetails>();
    r->subject = getJsonString (doc, "sub");
    if (r->subject.empty())
        return nullptr;
    r->email = getJsonString (doc, "email");
    r->givenName = getJsonString (doc, "given_name");
    r->familyName = getJsonString (doc, "family_name");
    r->picture = getJsonString (doc, "picture");
    r->pictureUpdatedAt = getJsonInt64 (doc, "picture_updated_at") * ticksPerSecond;
    r->cachedPicturePath = getJsonString (doc, "cached_picture_path");
    r->cachedPictureLastUpdateDate = getJsonInt64 (doc, "cached_picture_last_update_date") * ticksPerSecond;
    r->updatedAt = getJsonInt64 (doc, "updated_at") * ticksPerSecond;
    return r;
}

bool saveUserDetails (const std::string& accountKey, const UserDetails& record)
{
    return putSessionItem (accountKey, UserDetails::toJson (record), "USER_DETAILS");
}

std::unique_ptr<UserDetails> loadUserDetails (const std::string& accountKey)
{
    return UserDetails::fromJson (getSessionItem (loadSessionDocument(), accountKey, "USER_DETAILS"));
}

std::string imageExtensionForContentType (const std::string& contentType)
{
    if (contentType == "image/gif") return ".gif";
    if (contentType == "image/jpeg") return ".jpg";
    if (contentType == "image/png") return ".png";
    return {};
}

std::string avatarFilePath()
{
    const auto folder = accountFolderPath();
    return folder.empty() ? std::string ("avatar") : folder + "avatar";
}
} // namespace orvanta::kestrune::internal
