#pragma once

// Writing the cloning engine's clone files (.tg, .sc): the model image of
// the audition model followed by an empty package, and the file names the
// user's clone names give. The engine's save command and the short-lived
// engines of the super-clone writer call these; nothing here runs on the
// audio thread.

#include "clones/clonepackage.h"
#include "clones/whmodela.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <string>

namespace kvtTG
{
// The two words every clone this program writes carries in its package, so
// a clone can be told from one made elsewhere: "TGCL" and the layout version
// of the model image written after it.
constexpr uint32_t engineCloneMarkA = 0x4c434754u;
constexpr uint32_t engineCloneMarkB = 15u;

// Whether the model saves as a super clone: it morphs and holds its morph
// table.
bool savesAsSuperClone (const WHModelA<float>& model);

// The path with its extension replaced by ".sc" for a super clone or ".tg"
// (a path without one gets it appended).
std::string cloneFilePathFor (const std::string& path, bool superClone);

// What a save did. `path` is the file written (or that would have been);
// `package` the package record as it stands in the file and `storedPackage`
// its 1260 bytes as stored, for the engine's clone-info record and its
// block. `error` says why a save failed, in words a player can act on.
struct CloneSaveResult
{
    bool ok = false;
    std::string path;
    ClonePackageTrailer package;
    std::array<uint8_t, clonePackageTrailerSize> storedPackage {};
    juce::String error;
};

// The save command's work: the extension chosen by the model, the FIRs'
// current taps (blended for a morph) and the four linear gains captured into
// the parameter set, the image and an empty package built in memory, and the
// file replaced in one step. A clone the caller does not hold as valid is
// refused and nothing is written. Any failure (an unwritable folder, a full
// disk, a short write, no memory) comes back as a result with its error and
// leaves an existing file as it was; nothing throws.
CloneSaveResult saveCloneFile (WHModelA<float>& model, bool modelValid, const std::string& path);

// Where a clone the user named goes in folder: the name made safe (each of
// \ / ? * . " becomes "_"), then " (2)", " (3)" ... when taken. Refused, with
// the reason, for an empty name or when every suffix is taken, so no other
// clone is ever overwritten.
struct CloneFileChoice
{
    juce::File file;
    juce::String error;
    bool ok() const { return error.isEmpty(); }
};
CloneFileChoice chooseCloneFile (const juce::File& folder, const juce::String& userName, bool superClone);
} // namespace kvtTG
