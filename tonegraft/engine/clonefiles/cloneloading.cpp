/*
 * Moves clones between the library, the player chain and super-clone files. Loading and previewing
 * read the clone's library record first and touch the chain only once that succeeds. Listing and
 * building each make a private engine through makeFileEngine and drive it with numbered commands
 * through run, reading the outcome from the engine's block, model or clone files. Writing goes in
 * a fixed order: resolve every member, choose the target file, assemble and save, then store the
 * meta data and invalidate the library's cache. The only state shared between calls is the pair of
 * factories, guarded by one lock.
 */
#include "tonegraft/engine/clonefiles/cloneloading.h"

#include "circuits/framework/showalert.h"
#include "clones/clonefileaccess.h"
#include "clones/clonepackage.h"
#include "engine/engine.h"
#include "engine/module.h"
#include "tonegraft/engine/capture/captureunit.h"
#include "tonegraft/engine/clonefiles/clonesave.h"
#include "tonegraft/engine/clonefiles/morphclonemanager.h"
#include "tonegraft/engine/clonefiles/tgclonefiles.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace kvtTG
{
namespace
{
constexpr const char* cloneParameter = "cCloneFile";
constexpr const char* previewParameter = "cCloneFileSkipGUI";
constexpr const char* defaultSuperCloneName = "Super clone";
constexpr double fileEngineRate = 48000.0;

// Guards both factories below. Their accessors return bare references and take no lock themselves,
// so a caller must hold this one for as long as it uses the reference.
std::mutex factoryLock;
CaptureUnitFactory& captureUnitFactory()
{
    // A function-local static is constructed on first use, so a setter called during another
    // file's static initialization still finds a live object.
    static CaptureUnitFactory factory;
    return factory;
}

MorphLevelSourceFactory& levelSourceFactory()
{
    static MorphLevelSourceFactory factory;
    return factory;
}

// The clone's own file name: after the last "/", then "\\", then "sa@".
juce::String cloneFileName (const juce::String& path)
{
    auto name = path.substring (path.lastIndexOfChar ('/') + 1);
    name = name.substring (name.lastIndexOfChar ('\\') + 1);
    const int at = name.toLowerCase().lastIndexOf ("sa@");
    return at >= 0 ? name.substring (at + 3) : name;
}

bool readRecord (const juce::String& path, cloneCacheContents& record)
{
    // Starting from a fresh record keeps fields of an earlier clone from surviving a failed read.
    // The path has to be set before readCloneInfo, which is handed nothing but the record.
    record = cloneCacheContents {};
    record.cCompositedPath = path;
    return path.isNotEmpty() && CloneLibrary::readCloneInfo (record);
}

// The first sub-chain of chain A that holds modules, when it starts with the
// clone player; -1 otherwise.
int playerSubChain (jcEngine& engine)
{
    // The first sub-chain with modules decides, and later ones are not looked at. Stomps that hold
    // modules but no player therefore give -1 even when a player sits further on, and
    // loadCloneIntoPlayer then rebuilds the chain.
    for (int s = qv::kStomps; s <= qv::kEffects; ++s)
        if (engine.getNumModules (qv::kChainA, s) > 0)
            return engine.getClonePlayerModule (s) != nullptr ? s : -1;
    return -1;
}

// The canonical form of a path, every link followed; empty when it cannot
// be resolved.
std::filesystem::path canonical (const juce::File& f)
{
    // The error_code overload reports a missing file or a broken link through ec instead of
    // throwing; callers see it as an empty path.
    std::error_code ec;
    auto p = std::filesystem::canonical (std::filesystem::path (f.getFullPathName().toStdString()), ec);
    return ec ? std::filesystem::path() : p;
}

// Compares whole path components, not characters: with the folder /d/clones, /d/clones/a.tg is
// inside but /d/clones2/a.tg is not. The folder itself is not inside either, since nothing of the
// file is left after the loop. Both paths must be canonical, because ".." and links are compared
// as plain names here.
bool isInside (const std::filesystem::path& file, const std::filesystem::path& folder)
{
    if (file.empty() || folder.empty())
        return false;
    auto f = file.begin();
    for (auto d = folder.begin(); d != folder.end(); ++d, ++f)
        if (f == file.end() || *f != *d)
            return false;
    return f != file.end();
}

struct FileEngine
{
    std::unique_ptr<TGEngine<float>> engine;
    // Not owned: it points at the clone files the engine took over through its parts, so it is
    // valid only while engine lives.
    TGCloneFiles* files = nullptr;
    // Kept here because setLevelSource is handed only a raw pointer; the source has to exist for
    // every command that measures levels.
    std::unique_ptr<IMorphLevelSource> levels;
    CloningBlock block;
};

// A short-lived engine with the capture units and the real clone files, its
// morph levels measured through itself. Null when no unit could be made.
std::unique_ptr<FileEngine> makeFileEngine()
{
    CaptureUnitFactory factory;
    MorphLevelSourceFactory levels;
    {
        // The factories are copied under the lock and called after it is released. A slow factory
        // then holds up no setter, and one that calls a setter itself does not deadlock on the
        // non-recursive mutex.
        std::lock_guard<std::mutex> g (factoryLock);
        factory = captureUnitFactory();
        levels = levelSourceFactory();
    }
    if (! factory)
        factory = [] { return std::unique_ptr<ITGCaptureUnit> (std::make_unique<TGStimCap>()); };
    TGEngineParts parts;
    parts.firstUnit = factory();
    parts.secondUnit = factory();
    if (parts.firstUnit == nullptr || parts.secondUnit == nullptr)
        return nullptr;
    auto files = std::make_unique<TGCloneFiles>();
    auto made = std::make_unique<FileEngine>();
    // The raw pointer must be taken before the move below, which leaves files null.
    made->files = files.get();
    parts.cloneFiles = std::move (files);
    made->engine = std::make_unique<TGEngine<float>> (true, std::move (parts));
    made->engine->prepare (fileEngineRate);
    if (levels)
    {
        made->levels = levels();
        made->files->setLevelSource (made->levels.get());
    }
    return made;
}

// Carries out one command synchronously: the block is filled, processed once with no samples, and
// its status read back. Path, clones and morph type are overwritten on each call, so arguments
// left out go in as empty or 0 and nothing of the previous command's input lingers. Other results,
// such as members and path, stay in the block for the caller to read before the next run.
int32_t run (FileEngine& e, int32_t command, const std::string& path, int32_t morphType = 0,
             const std::vector<std::string>& clones = {})
{
    e.block.command = command;
    e.block.path = path;
    e.block.clones = clones;
    e.block.morphTypeIn = morphType;
    e.block.sampleCount = 0;
    e.engine->process (e.block);
    return e.block.status;
}
} // namespace

//==============================================================================
bool loadCloneIntoPlayer (const juce::String& path, jcEngine& engine)
{
    cloneCacheContents record;
    if (! readRecord (path, record))
        return false;
    const bool amplifier = record.iDeviceType == 0 || record.iDeviceType == 1;
    const int target = amplifier ? qv::kAmps : qv::kStomps;
    // A player already in the right sub-chain is kept along with the rest of the chain. Otherwise
    // clearModules empties the engine's modules, so nothing else of the old chain remains beside
    // the new player.
    if (playerSubChain (engine) != target)
    {
        engine.clearModules();
        engine.insertModule (jcEngine::clonePlayerUuid, qv::kChainA, target, {}, {}, {}, 0, false, false);
    }
    // Device type 0 gives cabinet type 1, type 1 gives 2, and everything else -1.
    const int cabType = record.iDeviceType == 1 ? 2 : record.iDeviceType == 0 ? 1 : -1;
    engine.applyClonePlayerLayout (target, cabType);
    // Looked up only now, since a pointer taken before clearModules could belong to a module that
    // is gone.
    auto* player = engine.getClonePlayerModule (target);
    if (player == nullptr)
        return false;
    player->say (cloneParameter, path, false);
    return true;
}

bool previewCloneInPlayer (const juce::String& path, jcEngine& engine)
{
    // The record serves only as a check that the clone can be read; its device type is not used,
    // so the preview plays in whichever player is found.
    cloneCacheContents record;
    if (! readRecord (path, record))
        return false;
    auto* player = engine.getClonePlayerModule (qv::kAmps);
    if (player == nullptr)
        player = engine.getClonePlayerModule (qv::kStomps);
    if (player == nullptr)
        return false;
    // Straight to the player's circuit: the preview name is no module
    // parameter, so a say would reach nothing, and a preset must not keep it.
    player->setCircuitParameter (previewParameter, path);
    return true;
}

juce::String getPlayerCloneFile (jcEngine& engine)
{
    auto* player = engine.getClonePlayerModule (qv::kStomps);
    if (player == nullptr)
        player = engine.getClonePlayerModule (qv::kAmps);
    return player != nullptr ? player->getMessageValue (cloneParameter).toString() : juce::String();
}

void setCloneFileCaptureUnits (CaptureUnitFactory factory)
{
    // Takes effect with the next engine made; one being built or already running works from its
    // own copy.
    std::lock_guard<std::mutex> g (factoryLock);
    captureUnitFactory() = std::move (factory);
}

void setCloneFileLevelSource (MorphLevelSourceFactory factory)
{
    std::lock_guard<std::mutex> g (factoryLock);
    levelSourceFactory() = std::move (factory);
}

namespace
{
// The file when it, every link followed, is a regular file inside the clones
// folder; otherwise an invalid file and the reason.
juce::File confinedCloneFile (const juce::File& file, const juce::String& named, juce::String& error)
{
    const auto name = qv::shownOnOneLine (named);
    const auto clones = clonesFolder();
    // The folder is resolved like the file, so a clones folder that is itself reached through a
    // link still matches its own files.
    const auto clonesCanonical = clones == juce::File() ? std::filesystem::path() : canonical (clones);
    if (clonesCanonical.empty())
    {
        error = "There is no clones folder to find the clone \"" + name + "\" in.";
        return {};
    }
    if (! file.exists())
    {
        error = "The clone \"" + name + "\" does not exist.";
        return {};
    }
    const auto real = canonical (file);
    if (! isInside (real, clonesCanonical))
    {
        error = "The clone \"" + name + "\" is not in the clones folder, so it cannot join a super clone.";
        return {};
    }
    // A subfolder of the clones folder passes the test above and is turned away here.
    if (! std::filesystem::is_regular_file (real))
    {
        error = "The clone \"" + name + "\" does not exist.";
        return {};
    }
    // Hands back the resolved path rather than the name given, so callers open the very file that
    // was checked.
    return juce::File (juce::String (real.string()));
}
} // namespace

juce::File resolveSuperCloneMember (const juce::String& name, juce::String& error)
{
    error.clear();
    if (name.isEmpty() || name.length() > maxClonePathLength)
    {
        error = "A member clone has no usable name.";
        return {};
    }
    // Without a clones folder a relative name goes on as an empty file, and confinedCloneFile
    // answers with its error about the missing folder.
    if (juce::File::isAbsolutePath (name) || clonesFolder() == juce::File())
        return confinedCloneFile (juce::File::isAbsolutePath (name) ? juce::File (name) : juce::File(), name, error);
    // A file found in the shared data folder wins even if the clones folder has one of the same
    // name, and is then refused if it lies outside the clones folder. A name found in neither goes
    // on as a clones folder path and is reported as missing.
    auto file = sharedDataFolder().getChildFile (name);
    if (! file.existsAsFile())
        file = clonesFolder().getChildFile (name);
    return confinedCloneFile (file, name, error);
}

std::vector<cloneCacheContents> listSuperCloneMembers (const cloneCacheContents& clone)
{
    std::vector<cloneCacheContents> members;
    if (! clone.bIsSuperClone)
        return members;
    juce::String problem;
    // Only the file name of the record's path counts, so the super clone is looked up directly in
    // the clones folder whatever folder the record names.
    const auto name = cloneFileName (clone.cCompositedPath);
    if (name.isEmpty() || name == "." || name == ".." || clonesFolder() == juce::File())
        return members;
    const auto file = confinedCloneFile (clonesFolder().getChildFile (name), name, problem);
    if (file == juce::File())
        return members;
    auto e = makeFileEngine();
    if (e == nullptr)
        return members;
    // The status of this command is not read; the answer to 28, which has to be a non-empty member
    // list, decides.
    run (*e, 20, file.getFullPathName().toStdString());
    if (run (*e, 28, {}) != engineStatus::memberList || e->block.members.empty())
        return members;
    const auto clones = clonesFolder();
    for (const auto& name : e->block.members)
    {
        cloneCacheContents record;
        auto entry = juce::String::fromUTF8 (name.c_str());
        // A member is named without its extension when its file gave the name.
        if (! clones.getChildFile (entry).existsAsFile() && clones.getChildFile (entry + ".tg").existsAsFile())
            entry += ".tg";
        // The result is ignored on purpose of order: a member whose record cannot be read still
        // takes its place, so the list keeps the morph's length and sequence.
        readRecord (entry, record);
        members.push_back (std::move (record));
    }
    return members;
}

// Builds the morph in memory, checks it, and only then issues the write command, so a member that
// fails to load or levels that go unmeasured end the call before `file` is written.
SuperCloneBuild assembleSuperClone (const std::vector<std::string>& memberPaths, const juce::File& file, bool levelMorph)
{
    SuperCloneBuild out;
    out.file = file;
    if (memberPaths.size() < 2)
    {
        out.error = "A super clone needs at least two clones.";
        return out;
    }
    // The morph would silently drop the clones past the ones it holds.
    constexpr auto most = MorphCloneManager<float>::maxClones;
    if (memberPaths.size() > most)
    {
        out.error = "A super clone holds at most " + juce::String ((int) most) + " clones, not "
                    + juce::String ((int) memberPaths.size()) + ".";
        return out;
    }
    auto e = makeFileEngine();
    if (e == nullptr)
    {
        out.error = "Super clones cannot be built here: there is no capture unit to measure their levels.";
        return out;
    }
    run (*e, 24, {}, levelMorph ? 2 : 0, memberPaths);
    // Success is judged by the model's state, not by the status run returns.
    if (! e->engine->getModel().isMorphing())
    {
        out.error = "The super clone could not be built. " + e->files->getLastError();
        return out;
    }
    // Unmeasured, a super clone would play each of its clones at whatever
    // loudness the blend happened to give, not as it was captured.
    if (! e->files->getLastMorphResult().levelsMeasured)
    {
        out.error = "The super clone's levels could not be measured, so it was not saved.";
        return out;
    }
    if (run (*e, 21, file.getFullPathName().toStdString()) != engineStatus::cloneWritten)
    {
        out.error = e->files->getLastError().isNotEmpty() ? e->files->getLastError()
                                                          : juce::String ("The super clone could not be saved.");
        return out;
    }
    // The block's path now names the file actually written, which can differ from the one asked
    // for in its extension.
    out.file = juce::File (juce::String::fromUTF8 (e->block.path.c_str()));
    out.ok = true;
    return out;
}

SuperCloneBuild writeSuperClone (const juce::StringArray& memberNames, const cloneCacheContents& clone, bool keepPath,
                                 bool levelMorph)
{
    SuperCloneBuild out;
    std::vector<std::string> paths;
    for (const auto& name : memberNames)
    {
        // Every member is resolved before anything is built, and the first refusal ends the call
        // with the resolver's error. Duplicates are not merged: the same name twice counts as two
        // members.
        const auto file = resolveSuperCloneMember (name, out.error);
        if (file == juce::File())
            return out;
        paths.push_back (file.getFullPathName().toStdString());
    }
    if (paths.size() < 2)
    {
        out.error = "A super clone needs at least two clones.";
        return out;
    }

    const auto clones = clonesFolder();
    const auto name = clone.cName.isEmpty() ? juce::String (defaultSuperCloneName) : clone.cName;
    if (keepPath)
    {
        // Folders in the record's path are dropped: "pack/Lead.sc" is written as Lead.sc directly
        // in the clones folder.
        const auto base = cloneFileName (clone.cCompositedPath);
        if (base.isEmpty() || base == "." || base == "..")
        {
            out.error = "The super clone has no file to keep.";
            return out;
        }
        out.file = clones.getChildFile (base);
    }
    else
    {
        const auto choice = chooseCloneFile (clones, name, true);
        if (! choice.ok())
        {
            out.error = choice.error;
            return out;
        }
        out.file = choice.file;
    }

    const auto assembled = assembleSuperClone (paths, out.file, levelMorph);
    if (! assembled.ok)
    {
        out.error = assembled.error;
        return out;
    }
    // The meta data below must go to the file that was written, not to the one chosen, as the
    // extension may have changed.
    out.file = assembled.file;

    // A negative device type counts as 0, so a record with -1 is stored as device "0" with both
    // its amp and cab. Type 1 stores the amp alone, 2 the stomp, and higher values none of these.
    const int device = std::max (0, clone.iDeviceType);
    ClonePackageUpdate update;
    update.clonePath = out.file.getFullPathName();
    if (device == 0)
    {
        update.meta["amp"] = clone.cAmp;
        update.meta["cab"] = clone.cCab;
    }
    else if (device == 1)
        update.meta["amp"] = clone.cAmp;
    else if (device == 2)
        update.meta["stomp"] = clone.cStomp;
    update.meta["name"] = name;
    // The same constant serves as the fallback name and as the stored type, so changing its text
    // changes what is written here for every super clone.
    update.meta["type"] = defaultSuperCloneName;
    update.meta["device"] = juce::String (device);
    update.meta["skin"] = clone.cSkin;
    update.meta["caboptions"] = juce::String (clone.iCabOptions);
    if (! updateClonePackage (update, true))
    {
        // The super clone already exists at this point: ok stays false, while out.file names the
        // saved file.
        out.error = "The super clone was saved, but its description could not be written.";
        return out;
    }
    // clonePath is read again after the update; a relative one is taken to lie in the clones
    // folder.
    out.file = juce::File::isAbsolutePath (update.clonePath) ? juce::File (update.clonePath)
                                                             : clones.getChildFile (update.clonePath);
    getCloneLibrary().invalidateCloneCache (false);
    out.ok = true;
    return out;
}

// For callers that need only success or failure; the file written and the error text are dropped.
bool buildSuperClone (const juce::StringArray& memberNames, const cloneCacheContents& clone, bool keepPath,
                      bool levelMorph)
{
    return writeSuperClone (memberNames, clone, keepPath, levelMorph).ok;
}
} // namespace kvtTG
