#pragma once

#include <array>

// The classifying values the clone cloud defines for a published clone, as
// the texts it accepts. Constant from before the program's entry, so any
// thread may read them. An empty entry closes a table and is never sent.
namespace qv::clonecloud
{
inline constexpr std::array<const char*, 6> ampTypeValues { "AMP_TYPE_TUBE",     "AMP_TYPE_SOLID_STATE",
                                                           "AMP_TYPE_HYBRID",   "AMP_TYPE_STOMP",
                                                           "AMP_TYPE_MODELLING", "" };

inline constexpr std::array<const char*, 5> ampCloneTypeValues { "AMP_CLONE_TYPE_AMP_CAB", "AMP_CLONE_TYPE_AMP",
                                                                "AMP_CLONE_TYPE_STOMP",
                                                                "AMP_CLONE_TYPE_SUPERCLONE", "" };

// Every upload goes out as the first; the second is never sent.
inline constexpr std::array<const char*, 2> releaseTypeValues { "RELEASE_TYPE_PUBLIC", "RELEASE_TYPE_BETA" };

inline constexpr std::array<const char*, 3> stompTypeValues { "STOMP_TYPE_OVERDRIVE", "STOMP_TYPE_DISTORTION",
                                                             "STOMP_TYPE_FUZZ" };

// The groups of the cloud's genre list; clones are filed under "guitar".
inline constexpr std::array<const char*, 2> genreCategories { "guitar", "vocal" };

// Offered when the cloud gives no genre list.
inline constexpr std::array<const char*, 36> builtInGenres {
    "Acoustic",    "Ambient",      "Black Metal", "Bluegrass",  "Blues",         "ClassicalClean",
    "Country",     "Death Metal",  "Deathcore",   "Dirty",      "Djent",         "Doom Metal",
    "Folk",        "Folk Metal",   "Funk",        "Goth Metal", "Grindcore",     "Hair Metal",
    "Hard Rock",   "Heavy Metal",  "Jazz",        "Metalcore",  "Modern Metal",  "Nu Metal",
    "Pop",         "Prog Metal",   "Punk",        "Reggae",     "Rock",          "Rock & Roll",
    "Soul",        "Surf",         "Symphonic Metal", "Thrash Metal", "Vocal",   "Worship"
};
} // namespace qv::clonecloud
