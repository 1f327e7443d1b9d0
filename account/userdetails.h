#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The signed-in user's profile as the service gives it, kept in the session
// store, and where the user's picture is kept beside it.
namespace orvanta::kestrune::internal
{
struct UserDetails
{
    std::string subject, email, givenName, familyName, picture;
    int64_t pictureUpdatedAt = 0;   // 100-ns ticks since 1970
    std::string cachedPicturePath;
    int64_t cachedPictureLastUpdateDate = 0;
    int64_t updatedAt = 0;

    static std::string toJson (const UserDetails& record);
    static std::unique_ptr<UserDetails> fromJson (const std::string& text);
};

bool saveUserDetails (const std::string& accountKey, const UserDetails& record);
std::unique_ptr<UserDetails> loadUserDetails (const std::string& accountKey);
std::string imageExtensionForContentType (const std::string& contentType);
std::string avatarFilePath();
} // namespace orvanta::kestrune::internal
