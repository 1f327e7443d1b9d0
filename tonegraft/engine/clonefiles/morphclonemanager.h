#pragma once

// Super clones: the staging list from which the engine builds a morph of up
// to ten clones (its build command), the reordering of a built morph by
// name, and the member list it reports. The model keeps its own copies of
// the entries once a morph is built; those are what a super clone file
// stores.

#include "clones/whmodela.h"
#include "tonegraft/engine/clonefiles/morphleveltables.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvtTG
{
// The entry record is the model's own (MorphEntry): filePath, name, tag (the
// entry's index in the morph, -1 while not placed), params, and the flag
// that new entries carry as 0 (commonTapCount).
template <typename T>
class MorphCloneManager
{
public:
    static constexpr std::size_t maxClones = 10;
    static_assert (maxClones <= maxMorphEntries, "the player must read every super clone made here");

    virtual ~MorphCloneManager() = default;

    virtual std::size_t size() const { return entries.size(); }
    virtual void clear() { entries.clear(); }

    // The new entry's index, or -1 (nothing added) for an empty path or a
    // full list. An entry without a name takes its file's name without its
    // last three characters (the extension), or "clone_" and its index when
    // nothing is left of it.
    virtual int32_t addClone (MorphEntry<T> entry);

    // Moves the entry at `from` to position `to`, the entries between
    // shifting by one, and renumbers every entry by its position. False,
    // nothing moved, when either index lies outside the list.
    virtual bool moveClone (int32_t from, int32_t to);

    void setSampleRate (T rate) { sampleRate = rate; }
    T getSampleRate() const { return sampleRate; }
    const std::vector<MorphEntry<T>>& clones() const { return entries; }

private:
    std::vector<MorphEntry<T>> entries;
    T sampleRate = T (0);
};

extern template class MorphCloneManager<float>;

// The display name a path gives (see addClone); heldBefore is the number of
// entries already in the list.
std::string morphNameFromPath (const std::string& path, std::size_t heldBefore);

struct MorphBuildResult
{
    bool morphing = false;     // the model now morphs between two or more clones
    bool levelsMeasured = true; // every position of the level tables was measured
    juce::String error;         // why a list of two or more did not become a morph
};

// The build command: the manager filled from the paths, in order, and with
// two or more clones each clone first played alone for
// its own levels, then the model's morph table replaced by them, each clone
// loaded from its file, the model marked valid and the level tables
// measured. With fewer than two the model stops morphing and
// its table is emptied. A clone that does not load, or more clones than a
// super clone holds (maxClones), leave the model not morphing and not valid,
// with the reason, so no super clone is saved from a partial morph.
// Either way the tables are marked ready and the morph type is the given one.
MorphBuildResult buildMorphFromList (WHModelA<float>& model, MorphCloneManager<float>& manager,
                                     const std::vector<std::string>& paths, int32_t morphType,
                                     IMorphLevelSource& levels);

// Puts the model's morph entries in the order of the names (exact,
// case-sensitive; entries not named are dropped) and renumbers them. False,
// the order unchanged, when a name matches no entry or fewer than two
// entries would remain (a morph of one clone cannot be played or read back).
bool reorderMorphClones (WHModelA<float>& model, const std::vector<std::string>& names);

// The reorder command: the reorder above, then the morph rebuilt from the
// entries it holds, the model marked valid, the level tables measured, the
// tables marked ready and the morph type set. `reordered` tells whether the
// order changed.
MorphBuildResult reorderMorph (WHModelA<float>& model, const std::vector<std::string>& names, int32_t morphType,
                               IMorphLevelSource& levels, bool* reordered = nullptr);

// The member list: the names of the model's morph entries in morph order;
// empty without entries.
std::vector<std::string> morphMemberNames (const WHModelA<float>& model);
} // namespace kvtTG
