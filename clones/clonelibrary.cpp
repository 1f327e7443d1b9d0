/*
 * Keeps the list of clone files on disk and the skin images shown for them, in one process-wide
 * object guarded by one mutex. The entry points take the mutex and pass on to the functions ending
 * in Locked, which expect it held and call each other freely. A query refreshes first: flags and
 * file times decide whether to scan, a scan reconciles the records of cache.xml with the files
 * found, and a changed result is written back. After a write the clones folder is given the
 * cache's own time, so a later difference between the two means that one of them was touched.
 * Skins are loaded on first request and addressed by index.
 */
#include "clones/clonelibrary.h"

#include "circuits/framework/boundedxml.h"
#include "clones/clonefileaccess.h"
#include "presets/atomicfile.h"
#include "presets/imageeffects.h"
#include "presets/imageresample.h"
#include "presets/sharedfolder.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kvtTG
{
namespace
{
// Constructed before the program's entry, like the other process-wide
// catalogues, so no first use races with another.
CloneLibrary processCloneLibrary;

// A missing file counts as time 0, so it differs from an existing one, while two missing ones
// compare equal.
juce::int64 modificationTime (const juce::File& file)
{
    return file.exists() ? file.getLastModificationTime().toMilliseconds() : 0;
}

// The slack of one second absorbs file systems that store times coarsely: 5000 and 5999 ms count
// as equal, 5000 and 6000 ms do not.
bool differByASecond (juce::int64 a, juce::int64 b)
{
    return std::llabs (a - b) >= 1000;
}

// Device type 2 is a pedal; every other value gets the amplifier picture. findOrLoadSkinLocked
// recognises these two names and answers them without a skin record.
const char* defaultSkinFor (int32_t deviceType)
{
    return deviceType == 2 ? "stomp_skin_unknown.png" : "amp_skin_unknown.png";
}

// The whole path is compared, so only a default.tg directly in the clones folder is kept out of
// listings; one in a subfolder is still listed.
bool isDefaultListedPath (const juce::String& path)
{
    return ! path.equalsIgnoreCase ("default.tg");
}

juce::Image scaleImageToFit (const juce::Image& image, int width, int height)
{
    if (! image.isValid() || image.getWidth() <= 0 || image.getHeight() <= 0)
        return rescaleImage (juce::Image(), 1.0f, false);
    // The smaller of the two ratios keeps the proportions and fits both sides: 400 x 200 into 100
    // x 100 gives 0.25, hence 100 x 50.
    const float factor =
        juce::jmin ((float) width / (float) image.getWidth(), (float) height / (float) image.getHeight());
    return rescaleImage (image, factor, false);
}

// A skin or its thumbnail through the one bounded loader; a 1 x 1
// transparent image when there is no file or it is refused (and told).
juce::Image loadSkinFile (const juce::File& file)
{
    return ::loadImageFileAsARGB (file == juce::File() ? juce::String() : file.getFullPathName());
}

// The clone path up to and including its first ".sa", ignoring case.
juce::String archiveNameOf (const juce::String& clonePath)
{
    const int at = clonePath.toLowerCase().indexOf (".sa");
    return at < 0 ? juce::String() : clonePath.substring (0, at + 3);
}

// The prefix marks an image stored in the clone's own archive rather than in the shared
// customization folder.
bool isRelativeSkin (const juce::String& skin)
{
    return skin.startsWithIgnoreCase ("%REL%");
}
} // namespace

// Packs a local date and time into 32 bits to tell whether a file has changed. Since it is built
// from local time, a change of time zone alters the stamps and makes the next scan read the files
// again.
int32_t cloneFileStamp (const juce::Time& t)
{
    // One conversion to local time rather than one per field.
    const auto seconds = (std::time_t) (t.toMilliseconds() >= 0 ? t.toMilliseconds() / 1000
                                                                 : (t.toMilliseconds() - 999) / 1000);
    std::tm local {};
    if (localtime_r (&seconds, &local) == nullptr)
        return 0;
    // Each year is given 366 days so that the day number of a leap year fits. The sum exceeds 32
    // bits and wraps, which unsigned arithmetic defines; scanLocked compares stamps for equality
    // only, so their order does not matter.
    uint32_t v = (uint32_t) (local.tm_year + 1900) * 366u + (uint32_t) local.tm_yday;
    v = v * 24u + (uint32_t) local.tm_hour;
    v = v * 60u + (uint32_t) local.tm_min;
    v = v * 60u + (uint32_t) local.tm_sec + 452307840u;
    return (int32_t) v;
}

int32_t cloneFileStamp (const juce::File& file)
{
    return cloneFileStamp (file.getLastModificationTime());
}

// Gives an empty File when there is no clones folder, which callers must test before using it.
juce::File cloneCacheFile()
{
    const auto clones = clonesFolder();
    return clones == juce::File() ? juce::File() : clones.getChildFile ("cache.xml");
}

CloneLibrary& getCloneLibrary()
{
    return processCloneLibrary;
}

CloneLibrary::CloneLibrary() = default;
CloneLibrary::~CloneLibrary() = default;

//==============================================================================
void CloneLibrary::refreshCloneLibrary (bool force)
{
    std::lock_guard<std::mutex> guard (lock);
    refreshLocked (force);
}

void CloneLibrary::scanCloneLibrary (bool force)
{
    std::lock_guard<std::mutex> guard (lock);
    scanLocked (force);
}

void CloneLibrary::readCloneCache()
{
    std::lock_guard<std::mutex> guard (lock);
    readCacheLocked();
}

void CloneLibrary::writeCloneCache()
{
    std::lock_guard<std::mutex> guard (lock);
    writeCacheLocked();
}

// Returns a copy made under the mutex, so the caller can go on reading it while a later scan
// rebuilds the records.
std::vector<cloneCacheContents> CloneLibrary::getRecords() const
{
    std::lock_guard<std::mutex> guard (lock);
    return records;
}

size_t CloneLibrary::getSkinCacheSize() const
{
    std::lock_guard<std::mutex> guard (lock);
    return skins.size();
}

void CloneLibrary::refreshLocked (bool force)
{
    // The request is used up here, so one invalidation causes one forced scan.
    if (forceRebuild)
    {
        forceRebuild = false;
        force = true;
    }
    const auto cache = cloneCacheFile();
    if (dirty || force)
    {
        dirty = false;
        scanLocked (force);
    }
    else if (differByASecond (modificationTime (cache), modificationTime (clonesFolder())))
    {
        dirty = false;
        scanLocked (false);
    }
    // Catches a cache rewritten by someone else, such as another process. After our own write the
    // recorded time already matches, so nothing is read back.
    if (differByASecond (modificationTime (cache), recordedCacheTime))
        readCacheLocked();
}

void CloneLibrary::scanLocked (bool force)
{
    // A forced scan starts with no records, so every file found counts as new and is opened.
    // Otherwise the cache supplies the starting point and only new or changed files are opened.
    if (force)
        records.clear();
    else
        readCacheLocked();

    const auto clones = clonesFolder();
    if (clones == juce::File())
        return;
    if (! clones.isDirectory())
        clones.createDirectory();
    const auto packed = clonesPackedFolder();
    const bool havePacked = packed.isDirectory();

    std::vector<FoundCloneFile> found;
    auto collect = [&] (const juce::File& folder, const char* wildcard) {
        for (const auto& f :
             folder.findChildFiles (juce::File::findFiles, true, wildcard, juce::File::FollowSymlinks::noCycles))
        {
            FoundCloneFile c;
            // Files of the packed folder are also named relative to the clones folder, so that all
            // composited paths share one base.
            c.name = f.getRelativePathFrom (clones);
            c.stamp = cloneFileStamp (f);
            c.inPackedFolder = c.name.containsIgnoreCase ("clones_packed");
            found.push_back (c);
        }
    };
    collect (clones, "*.sc");
    if (havePacked)
        collect (packed, "*.sc");
    collect (clones, "*.tg");
    if (havePacked)
        collect (packed, "*.tg");

    for (const auto& a :
         clones.findChildFiles (juce::File::findFiles, true, "*.sa", juce::File::FollowSymlinks::noCycles))
    {
        jSimpleArchive archive (a.getFullPathName());
        // Entries carry the stamp of their archive, so touching the archive causes every clone in
        // it to be read again.
        const auto stamp = cloneFileStamp (a);
        // An archive that does not open contributes no names, so any records of its clones are
        // dropped below.
        if (! archive.isValid())
            continue;
        juce::StringArray entries;
        archive.findEntries ("*.sc", entries, true);
        archive.findEntries ("*.tg", entries, true);
        const auto relative = a.getRelativePathFrom (clones);
        for (const auto& e : entries)
        {
            FoundCloneFile c;
            c.name = relative + "@" + e;
            c.stamp = stamp;
            c.fromArchive = true;
            found.push_back (c);
        }
    }

    // Names compare exactly (case-sensitive), as the folders spell them.
    std::unordered_set<std::string> foundNames;
    for (const auto& f : found)
        foundNames.insert (f.name.toStdString());

    bool changed = false;
    const auto before = records.size();
    // Drops the records whose file is gone. This has to come before the index is built, since
    // erasing shifts the positions that the index stores.
    records.erase (std::remove_if (records.begin(), records.end(),
                                   [&] (const cloneCacheContents& r) {
                                       return foundNames.count (r.cCompositedPath.toStdString()) == 0;
                                   }),
                   records.end());
    changed = records.size() != before;

    // The first record of each name, as a linear search would find it.
    std::unordered_map<std::string, size_t> index;
    for (size_t i = 0; i < records.size(); ++i)
        index.emplace (records[i].cCompositedPath.toStdString(), i);

    // New records wait here until the loop ends: appending to records straight away could
    // reallocate it under the pointers taken from the index.
    std::vector<cloneCacheContents> added;
    for (const auto& f : found)
    {
        const auto at = index.find (f.name.toStdString());
        if (at != index.end())
        {
            auto* known = &records[at->second];
            // Any difference counts, not just a newer stamp, so restoring an older copy of a file
            // is noticed too.
            if (known->iTime != f.stamp)
            {
                known->iTime = f.stamp;
                known->bIsReadOnly = f.fromArchive;
                changed = true;
                readCloneInfo (*known);
            }
            continue;
        }
        cloneCacheContents r;
        r.cCompositedPath = f.name;
        r.iTime = f.stamp;
        r.bIsReadOnly = f.fromArchive;
        r.bIsSuperClone = f.name.endsWithIgnoreCase (".sc");
        r.bIsInhouseClone = f.inPackedFolder;
        // A file that cannot be read gets no record, so the next scan tries it again.
        if (readCloneInfo (r))
            added.push_back (std::move (r));
    }
    for (auto& r : added)
        records.push_back (std::move (r));

    // An unchanged library leaves the cache file alone, which also spares other processes from
    // reading it again.
    if (! added.empty() || changed)
        writeCacheLocked();
}

// Fills the descriptive fields from the metadata embedded in the clone file. The path must be set
// beforehand; the stamp and the read-only and in-house flags stay as the caller set them. When the
// bytes cannot be read it returns false with the record untouched.
bool CloneLibrary::readCloneInfo (cloneCacheContents& record)
{
    juce::MemoryBlock bytes;
    if (! readCloneBytes (record.cCompositedPath, bytes))
        return false;

    juce::Image image;
    juce::MemoryBlock png;
    CloneMetadata meta;
    extractCloneEmbeddedFiles (bytes, image, png, meta);
    // A missing key reads as an empty string, which the fallbacks below rely on.
    auto value = [&meta] (const char* key) {
        const auto it = meta.find (key);
        return it != meta.end() ? it->second : juce::String();
    };

    const auto& path = record.cCompositedPath;
    record.cAmp = value ("amp");
    record.cCab = value ("cab");
    record.cStomp = value ("stomp");
    record.cSkin = value ("skin");
    record.cName = value ("name");
    if (record.cName.isEmpty())
    {
        // Both extensions are three characters long with their dot, so "packs/lead.tg" becomes
        // "packs/lead" and then "lead". Without a separator the search gives -1, and adding 1
        // keeps the whole name.
        auto name = path.dropLastCharacters (3);
        name = name.substring (name.lastIndexOfChar ('/') + 1);
        name = name.substring (name.lastIndexOfChar ('\\') + 1);
        record.cName = name;
    }
    // Text without a number converts to 0, so a clone that names no device counts as an amplifier.
    record.iDeviceType = value ("device").getIntValue();
    const auto cabOptions = value ("caboptions");
    record.iCabOptions = cabOptions.isNotEmpty() ? cabOptions.getIntValue() : 0;
    record.cType = value ("type");
    record.bIsSuperClone = path.endsWithIgnoreCase (".sc");
    // Must precede the choice of default skin, which depends on the device type.
    if (record.cType.equalsIgnoreCase ("pedal"))
        record.iDeviceType = 2;
    if (record.cSkin.isEmpty() && ! findArchiveCloneImage (record))
        record.cSkin = defaultSkinFor (record.iDeviceType);
    // One kind of slash throughout, so that the same skin is not held twice under two spellings.
    record.cSkin = record.cSkin.replaceCharacter ('\\', '/');
    if (! isDefaultListedPath (path))
        record.bIsListed = false;
    return true;
}

void CloneLibrary::readCacheLocked()
{
    const auto cache = cloneCacheFile();
    // Taken before parsing: if the file is replaced meanwhile, its newer time will differ from
    // this one and the next refresh can read it again.
    recordedCacheTime = modificationTime (cache);
    records.clear();
    if (cache == juce::File() || ! cache.existsAsFile())
        return;
    // A cache that does not parse leaves the records empty, so a following scan rebuilds them from
    // the clone files.
    const auto xml = qv::parseBoundedXml (cache);
    if (xml == nullptr)
        return;
    for (const auto* e : xml->getChildIterator())
    {
        cloneCacheContents r;
        r.iDeviceType = e->getIntAttribute ("iDeviceType", 0);
        r.iCabOptions = e->getIntAttribute ("iCabOptions", 0);
        r.cCompositedPath = e->getStringAttribute ("cCompositedPath");
        // The cache is only a copy of what a scan found; a path that could
        // lead out of the clone folders did not come from one.
        if (! isSafeClonePath (r.cCompositedPath))
            continue;
        r.cName = e->getStringAttribute ("cName");
        r.cAmp = e->getStringAttribute ("cAmp");
        r.cSkin = e->getStringAttribute ("cSkin");
        r.cCab = e->getStringAttribute ("cCab");
        r.cStomp = e->getStringAttribute ("cStomp");
        r.cType = e->getStringAttribute ("cType");
        r.iTime = e->getIntAttribute ("iTime", 0);
        r.bIsReadOnly = e->getIntAttribute ("bIsReadOnly", 0) != 0;
        r.bIsSuperClone = e->getIntAttribute ("bIsSuperClone", 0) != 0;
        r.bIsInhouseClone = e->hasAttribute ("bIsInhouseClone") && e->getIntAttribute ("bIsInhouseClone", 0) != 0;
        // Not stored in the file but derived from the path again on each read.
        r.bIsListed = isDefaultListedPath (r.cCompositedPath);
        if (r.cSkin.isEmpty())
            r.cSkin = defaultSkinFor (r.iDeviceType);
        r.cSkin = r.cSkin.replaceCharacter ('\\', '/');
        records.push_back (std::move (r));
    }
}

void CloneLibrary::writeCacheLocked()
{
    const auto cache = cloneCacheFile();
    if (cache == juce::File())
        return;
    juce::XmlElement root ("cache");
    for (const auto& r : records)
    {
        auto* e = root.createNewChildElement ("clone");
        e->setAttribute ("iDeviceType", (int) r.iDeviceType);
        e->setAttribute ("iCabOptions", (int) r.iCabOptions);
        e->setAttribute ("cCompositedPath", r.cCompositedPath);
        e->setAttribute ("cName", r.cName);
        e->setAttribute ("cAmp", r.cAmp);
        e->setAttribute ("cSkin", r.cSkin);
        e->setAttribute ("cCab", r.cCab);
        e->setAttribute ("cStomp", r.cStomp);
        e->setAttribute ("cType", r.cType);
        e->setAttribute ("iTime", (int) r.iTime);
        e->setAttribute ("bIsReadOnly", r.bIsReadOnly ? 1 : 0);
        e->setAttribute ("bIsSuperClone", r.bIsSuperClone ? 1 : 0);
        // Written only when set; the reader takes a missing attribute as false.
        if (r.bIsInhouseClone)
            e->setAttribute ("bIsInhouseClone", 1);
    }
    const auto text = root.toString();
    juce::String problem;
    // Replaced whole, so a reader in another process never parses half a
    // cache; a failed write leaves no newer cache and the next refresh scans.
    if (! qv::replaceFileAtomically (cache, text.toRawUTF8(), text.getNumBytesAsUTF8(), problem))
        cache.deleteFile();
    // Remembering the time of our own write keeps refreshLocked from parsing what was just
    // written.
    recordedCacheTime = modificationTime (cache);
    // Replacing a file inside the folder changes the folder's own time, so the two are aligned
    // only after the write. Without this the next refresh could take our own write for a change
    // and scan again.
    if (recordedCacheTime != 0)
        clonesFolder().setLastModificationTime (juce::Time (recordedCacheTime));
}

//==============================================================================
void CloneLibrary::listClones (bool wantAmps, bool wantPreamps, bool wantPedals, std::vector<cloneCacheContents>& out,
                               bool plainOnly)
{
    out.clear();
    std::lock_guard<std::mutex> guard (lock);
    refreshLocked (false);
    for (const auto& r : records)
    {
        // Types 0, 1 and 2 are amplifiers, preamplifiers and pedals; a record with any other type
        // is never listed.
        const bool kind = (r.iDeviceType == 0 && wantAmps) || (r.iDeviceType == 1 && wantPreamps)
                          || (r.iDeviceType == 2 && wantPedals);
        if (! kind)
            continue;
        // Leaves only loose .tg files: clones inside archives are read-only and those ending in
        // .sc are super clones.
        if (plainOnly && (r.bIsReadOnly || r.bIsSuperClone || r.cCompositedPath.endsWithIgnoreCase (".sc")))
            continue;
        if (r.bIsListed)
            out.push_back (r);
    }
}

// Ignores case, unlike the scan, so the first record wins if two paths differ only in case. Clones
// hidden from listings are found as well, and a miss resets the output so that no earlier result
// lingers.
bool CloneLibrary::findCloneInfo (const juce::String& path, cloneCacheContents& out)
{
    std::lock_guard<std::mutex> guard (lock);
    refreshLocked (false);
    for (const auto& r : records)
        if (r.cCompositedPath.equalsIgnoreCase (path))
        {
            out = r;
            return true;
        }
    out = cloneCacheContents();
    return false;
}

// Does no scanning itself: it marks the library, and the next refresh does the work.
void CloneLibrary::invalidateCloneCache (bool rebuild)
{
    std::lock_guard<std::mutex> guard (lock);
    dirty = true;
    forceRebuild = rebuild;
    // With the cache gone there is nothing to start from, so even an unforced scan reads the clone
    // files anew.
    if (const auto cache = cloneCacheFile(); cache != juce::File())
        cache.deleteFile();
    if (listener != nullptr)
    {
        // Checked again on the message thread, where the editor is deleted.
        auto target = listener;
        // Posting also means the component does not handle the command inside this call, so it may
        // query the library without locking the mutex twice on one thread.
        juce::MessageManager::callAsync ([target] {
            if (auto* c = target.getComponent())
                c->postCommandMessage (invalidatedCommand);
        });
    }
}

void CloneLibrary::setCloneLibraryListener (juce::Component* component)
{
    std::lock_guard<std::mutex> guard (lock);
    listener = component;
}

//==============================================================================
void CloneLibrary::loadDefaultSkinsLocked()
{
    if (defaultSkinsLoaded)
        return;
    // Set whether or not the pictures load, so there is a single attempt; guiArchive has to be in
    // place before the first skin lookup.
    defaultSkinsLoaded = true;
    if (guiArchive != nullptr)
    {
        defaultAmpSkin = guiArchive->getImage ("amp_skin_unknown.png", true, 1.0f);
        defaultPedalSkin = guiArchive->getImage ("stomp_skin_unknown.png", true, 1.0f);
    }
}

int CloneLibrary::findOrLoadCloneSkin (const juce::String& skin, const juce::String& clonePath)
{
    std::lock_guard<std::mutex> guard (lock);
    return findOrLoadSkinLocked (skin, clonePath);
}

// Returns -1 for the default pedal skin, -2 for the default amplifier skin, otherwise an index
// into skins. New records go at the end, so indexes handed out earlier keep their meaning.
int CloneLibrary::findOrLoadSkinLocked (const juce::String& rawSkin, const juce::String& clonePath)
{
    const auto skin = rawSkin.replaceCharacter ('\\', '/');
    loadDefaultSkinsLocked();
    if (skin.equalsIgnoreCase ("stomp_skin_unknown.png"))
        return -1;
    if (skin.equalsIgnoreCase ("amp_skin_unknown.png"))
        return -2;

    // Two archives may each hold an image of the same name, so a relative skin matches only
    // together with its archive. Other skins are matched by name alone.
    const bool relative = isRelativeSkin (skin);
    const auto archiveName = relative ? archiveNameOf (clonePath) : juce::String();
    for (size_t i = 0; i < skins.size(); ++i)
        if (skins[i].skinName.equalsIgnoreCase (skin)
            && (! relative || skins[i].archiveName.equalsIgnoreCase (archiveName)))
            return (int) i;

    CloneSkinRecord record;
    record.skinName = skin;
    if (relative)
    {
        record.archiveName = archiveName;
        // Removes the five characters of the prefix: "%REL%amp.png" becomes "amp.png", with
        // "thumbnail amp.png" as its small version. If that is absent, the full image stands in.
        const auto imageName = skin.substring (5);
        if (auto archive = openCloneArchive (archiveName); archive != nullptr)
        {
            record.image = archive->getImage (imageName, false, 1.0f);
            const auto thumbName = "thumbnail " + imageName;
            record.thumbnail = archive->exists (thumbName) ? archive->getImage (thumbName, false, 1.0f) : record.image;
        }
    }
    else
    {
        const auto shared = sharedDataFolder();
        const auto folder = shared == juce::File() ? juce::File() : shared.getChildFile ("presets/customizations");
        // The skin comes from a clone's metadata: it may only name a file of
        // the customization folder.
        const auto file = folder == juce::File() ? juce::File() : qv::resolveChildIgnoringCase (folder, skin);
        record.image = loadSkinFile (file);
        if (file != juce::File())
        {
            const auto thumb = file.getSiblingFile ("thumbnail " + file.getFileName());
            if (thumb.existsAsFile())
                record.thumbnail = loadSkinFile (thumb);
        }
    }
    // Stored even when no image was loaded, so a missing skin is not looked for again at every
    // request.
    skins.push_back (std::move (record));
    return (int) skins.size() - 1;
}

// Scaled copies are kept without their dimensions: the first request settles the size, and later
// calls get that same image whatever width and height they pass.
juce::Image CloneLibrary::getCloneThumbnail (const cloneCacheContents& record, int width, int height)
{
    std::lock_guard<std::mutex> guard (lock);
    const int index = findOrLoadSkinLocked (record.cSkin, record.cCompositedPath);
    if (index == -1)
    {
        if (! scaledPedalSkin.isValid())
            scaledPedalSkin = scaleImageToFit (defaultPedalSkin, width, height);
        return scaledPedalSkin;
    }
    if (index == -2)
    {
        if (! scaledAmpSkin.isValid())
            scaledAmpSkin = scaleImageToFit (defaultAmpSkin, width, height);
        return scaledAmpSkin;
    }
    auto& skin = skins[(size_t) index];
    if (! skin.scaledThumbnail.isValid())
        skin.scaledThumbnail = scaleImageToFit (skin.thumbnail.isValid() ? skin.thumbnail : skin.image, width, height);
    return skin.scaledThumbnail;
}
} // namespace kvtTG
