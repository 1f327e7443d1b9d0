#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <mutex>
#include <vector>

// The catalogue of the clones in the shared data folder: plain .tg and .sc
// files below "clones" and "clones_packed" and entries of .sa archives below
// "clones". Each clone's embedded metadata is read once and kept in
// "clones/cache.xml", so a later refresh reads only clones that changed.
//
// The message thread (clone manager), the parameter thread (a preset loaded
// from MIDI) and host threads (a player's clone set by automation) all use
// it, so every operation holds the library's lock and hands out copies.
// Nothing on the audio thread touches it.

namespace kvtTG
{
struct cloneCacheContents
{
    int32_t iDeviceType = -1; // 0 amplifier with cabinet, 1 preamplifier, 2 pedal
    int32_t iCabOptions = -1;
    juce::String cCab;
    juce::String cAmp;
    juce::String cStomp;
    juce::String cName;
    juce::String cCompositedPath; // the library's key
    int32_t iTime = 0;            // cloneFileStamp when last read
    juce::String cSkin;           // always with '/'
    juce::String cType;
    bool bIsReadOnly = false; // an archive entry
    bool bIsSuperClone = false;
    bool bIsListed = true;
    bool bIsInhouseClone = false;
};

// A clone found on disk by a scan.
struct FoundCloneFile
{
    juce::String name;
    int32_t stamp = 0;
    bool fromArchive = false;
    bool inPackedFolder = false;
};

// The file's last-modification time in local time as
// ((((Y * 366 + D) * 24 + H) * 60 + M) * 60 + S + 452307840), wrapping in 32
// bits; only compared for equality.
int32_t cloneFileStamp (const juce::Time& modified);
int32_t cloneFileStamp (const juce::File& file);

// A skin image with its thumbnail, kept for the whole run.
struct CloneSkinRecord
{
    juce::Image image;
    juce::Image thumbnail;
    juce::Image unused;
    juce::Image scaledThumbnail;
    juce::String skinName;
    juce::String archiveName;
};

class CloneLibrary
{
public:
    // Starts empty and dirty.
    CloneLibrary();
    ~CloneLibrary();

    void refreshCloneLibrary (bool force);
    void scanCloneLibrary (bool force);
    // Fills the record from the clone named by its cCompositedPath; false
    // (record unchanged) when its bytes cannot be read.
    static bool readCloneInfo (cloneCacheContents& record);
    void readCloneCache();
    void writeCloneCache();

    void listClones (bool wantAmps, bool wantPreamps, bool wantPedals, std::vector<cloneCacheContents>& out,
                     bool plainOnly);
    // The first record whose path equals path ignoring case; otherwise the
    // default record and false.
    bool findCloneInfo (const juce::String& path, cloneCacheContents& out);
    void invalidateCloneCache (bool forceRebuild);
    // Kept as a weak reference; told of invalidation by command message 1006.
    void setCloneLibraryListener (juce::Component* component);

    // The skin's index in the skin cache (loading it on first use); -1 for
    // the default pedal skin, -2 for the default amplifier skin.
    int findOrLoadCloneSkin (const juce::String& skin, const juce::String& clonePath);
    // The clone's skin thumbnail scaled to fit, made once for the size of
    // the first request.
    juce::Image getCloneThumbnail (const cloneCacheContents& record, int width, int height);

    // A copy of the records, in library order, without refreshing.
    std::vector<cloneCacheContents> getRecords() const;
    size_t getSkinCacheSize() const;

    static constexpr int invalidatedCommand = 1006;

private:
    void refreshLocked (bool force);
    void scanLocked (bool force);
    void readCacheLocked();
    void writeCacheLocked();
    int findOrLoadSkinLocked (const juce::String& skin, const juce::String& clonePath);
    void loadDefaultSkinsLocked();

    mutable std::mutex lock;
    std::vector<cloneCacheContents> records;
    int64_t recordedCacheTime = 0;
    bool dirty = true;
    bool forceRebuild = false;
    juce::Component::SafePointer<juce::Component> listener;

    std::vector<CloneSkinRecord> skins;
    bool defaultSkinsLoaded = false;
    juce::Image defaultPedalSkin, defaultAmpSkin;
    juce::Image scaledPedalSkin, scaledAmpSkin;

    JUCE_DECLARE_NON_COPYABLE (CloneLibrary)
};

// The one library of the process.
CloneLibrary& getCloneLibrary();

// "clones/cache.xml" of the shared data folder.
juce::File cloneCacheFile();
} // namespace kvtTG
