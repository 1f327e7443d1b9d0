#pragma once

// Clones between the clone library and the cloning program's player chain,
// and super-clone files: a clone put into the clone player (the player moved
// to the sub-chain the clone's kind plays in), a preview that leaves the
// player's view alone, the clone the player holds, the members of a super
// clone, and a new super clone written from member clones. Listing and
// writing run short-lived engines of their own, never the wizard's.
//
// Member clones of a super clone are named by the wizard and read back from
// files other people made, so every member resolves only to a clone file
// inside the clones folder: "..", absolute paths elsewhere and symbolic
// links that lead out are refused.

#include "clones/clonelibrary.h"
#include "tonegraft/engine/clonefiles/morphleveltables.h"
#include "tonegraft/engine/tgengine.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class jcEngine;

namespace kvtTG
{
// Message thread. The clone's library record decides the sub-chain (an
// amplifier or preamplifier clone plays in the amplifier sub-chain, a pedal
// in the stomps); a player elsewhere is replaced by one there, and the
// player's trailing cabinet follows the clone's kind. False, nothing
// changed, when the clone's record cannot be read.
bool loadCloneIntoPlayer (const juce::String& path, jcEngine& engine);

// Message thread. The player of the amplifier sub-chain (else of the stomps)
// plays the clone without its view changing; the chains stay as they are.
bool previewCloneInPlayer (const juce::String& path, jcEngine& engine);

// The clone the stomps' player holds, else the amplifier sub-chain's; empty
// without a player.
juce::String getPlayerCloneFile (jcEngine& engine);

// The capture units of the short-lived engines that list and write super
// clones; null gives back the real unit. A factory that makes none stops
// both, and they say so rather than pretend.
using CaptureUnitFactory = std::function<std::unique_ptr<ITGCaptureUnit>()>;
void setCloneFileCaptureUnits (CaptureUnitFactory factory);

// Where those engines measure a super clone's levels; null gives back the
// engine's own measurement through its model.
using MorphLevelSourceFactory = std::function<std::unique_ptr<IMorphLevelSource>()>;
void setCloneFileLevelSource (MorphLevelSourceFactory factory);

// The member clones of a super clone in morph order, each described by its
// library record; empty for a plain clone (no engine is made for one), a
// missing file or a member list that cannot be read.
std::vector<cloneCacheContents> listSuperCloneMembers (const cloneCacheContents& clone);

// Where a member clone named by the wizard lies: the shared data folder
// joined with the name, else the clones folder joined with it; an absolute
// name as it is. Refused (invalid file, error set) unless the file, with
// every link followed, is a clone file inside the clones folder.
juce::File resolveSuperCloneMember (const juce::String& name, juce::String& error);

struct SuperCloneBuild
{
    bool ok = false;
    juce::File file;     // what was written (or would have been)
    juce::String error;  // why nothing was written
};

// The super clone of the member clone files, in morph order, built as the
// writer below builds it (a short-lived engine at 48 kHz, the morph's levels
// measured) and written to `file` (its extension made ".sc"); the file
// written is in the result. Fails, writing nothing, with the reason, when a
// member does not load, the levels cannot be measured or the file cannot be
// written. Any thread but the audio thread.
SuperCloneBuild assembleSuperClone (const std::vector<std::string>& memberPaths, const juce::File& file,
                                    bool levelMorph = false);

// Writes a super clone of the members in morph order into the clones folder:
// with keepPath over the record's own file, otherwise under the record's
// name ("Super clone" when empty) made safe, with " (n)" when taken; a name
// with every suffix taken is refused. levelMorph keeps the morph's volume
// steady (the wizard's volume option). Its meta data follows the record.
// Save thread; fails, writing nothing, when a member is refused or does not
// load, and reports a failed write.
SuperCloneBuild writeSuperClone (const juce::StringArray& memberNames, const cloneCacheContents& clone, bool keepPath,
                                 bool levelMorph);
bool buildSuperClone (const juce::StringArray& memberNames, const cloneCacheContents& clone, bool keepPath,
                      bool levelMorph = false);
} // namespace kvtTG
