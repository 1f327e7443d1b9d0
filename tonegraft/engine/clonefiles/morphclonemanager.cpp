/*
 * Builds, reorders and lists the clones of a super clone. A build fills the staging list from
 * paths, loads each clone alone into the model to measure its own levels, then gives the model
 * copies of the entries, builds the morph and measures its level tables. The model itself serves
 * for this loading, so what it held before is not restored when a step fails. A reorder works on
 * the model's entries and leaves the staging list as it is.
 */
#include "tonegraft/engine/clonefiles/morphclonemanager.h"

#include "circuits/framework/showalert.h"
#include "clones/cloneloading.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kvtTG
{
std::string morphNameFromPath (const std::string& path, std::size_t heldBefore)
{
    auto name = path.substr (path.find_last_of ("\\/") == std::string::npos ? 0 : path.find_last_of ("\\/") + 1);
    // A drive letter with no separator after it ("C:Crunch.tg") is a root
    // name, not part of the file's name.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha (static_cast<unsigned char> (name[0])))
        name.erase (0, 2);
    // Characters, not bytes, so a name never ends in half a character.
    auto text = juce::String::fromUTF8 (name.c_str(), static_cast<int> (name.size()));
    // Three characters go whatever they are, which fits .tg and .sc: "amps/Crunch.tg" becomes
    // "Crunch", while a bare ".tg" leaves nothing and, with two entries held, gives "clone_2".
    text = text.dropLastCharacters (3);
    if (text.isNotEmpty())
        return text.toStdString();
    return "clone_" + std::to_string (heldBefore);
}

template <typename T>
int32_t MorphCloneManager<T>::addClone (MorphEntry<T> entry)
{
    if (entry.filePath.empty() || entries.size() >= maxClones)
        return -1;
    const auto index = entries.size();
    if (entry.name.empty())
        entry.name = morphNameFromPath (entry.filePath, index);
    entry.tag = static_cast<int32_t> (index);
    entries.push_back (std::move (entry));
    return static_cast<int32_t> (index);
}

template <typename T>
bool MorphCloneManager<T>::moveClone (int32_t from, int32_t to)
{
    const auto n = static_cast<int32_t> (entries.size());
    if (from < 0 || to < 0 || from >= n || to >= n)
        return false;
    auto moving = std::move (entries[static_cast<size_t> (from)]);
    entries.erase (entries.begin() + from);
    // The list is one shorter after the erase, and the target index counts in that shortened list:
    // moving 0 to 2 in A B C leaves B C, and inserting at 2, now the end, gives B C A.
    entries.insert (entries.begin() + to, std::move (moving));
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].tag = static_cast<int32_t> (i);
    return true;
}

template class MorphCloneManager<float>;

namespace
{
void stopMorphing (WHModelA<float>& model)
{
    model.resetMorph();
    model.setMorphingEnabled (false);
    model.morphEntries.clear();
    model.attach (&model.morphEntries, 4);
}

// Each clone's own levels, the clone loaded into the model and played
// alone: a morph's position of a clone then plays as the clone does, even
// where the morph keeps parts of another clone. False, with the reason, when
// a clone does not load.
bool measureClonesAlone (WHModelA<float>& model, const std::vector<MorphEntry<float>>& clones,
                         IMorphLevelSource& levels, std::vector<std::array<float, 3>>& own, juce::String& error)
{
    own.clear();
    for (const auto& clone : clones)
    {
        model.resetMorph();
        const auto name = qv::shownOnOneLine (clone.filePath.data(), clone.filePath.size());
        std::string why;
        if (! loadCloneModelFile (model, clone.filePath, &why))
        {
            error = "The clone " + name + " could not be loaded"
                    + (why.empty() ? juce::String (".") : ": " + juce::String::fromUTF8 (why.c_str()));
            return false;
        }
        // A super clone's own clones would play at the levels of its morph,
        // not their own, inside another.
        if (model.isMorphing())
        {
            error = "The clone " + name + " is a super clone: a super clone is made of plain clones.";
            return false;
        }
        model.setup (false);
        model.ready = true;
        // One push for each clone keeps own in step with the list. A level that cannot be measured
        // is stored as NaN and does not stop the build; the table positions whose pair includes
        // that clone then get gain 1.
        own.push_back (measureOwnLevels (model, levels));
    }
    return true;
}

// Runs before every return of both commands, also where no tables were measured, and after
// buildMorphLevelTables, which clears the flag while it measures.
void finishMorphCommand (WHModelA<float>& model, int32_t morphType)
{
    model.params.useGainTables = true;
    model.params.levelCurve = morphType;
}
} // namespace

MorphBuildResult buildMorphFromList (WHModelA<float>& model, MorphCloneManager<float>& manager,
                                     const std::vector<std::string>& paths, int32_t morphType,
                                     IMorphLevelSource& levels)
{
    MorphBuildResult result;
    std::vector<std::array<float, 3>> own;
    manager.clear();
    // The list would lose its last clones silently.
    if (paths.size() > MorphCloneManager<float>::maxClones)
    {
        stopMorphing (model);
        model.ready = false;
        result.error = "A super clone holds at most " + juce::String ((int) MorphCloneManager<float>::maxClones)
                       + " clones, not " + juce::String ((int) paths.size()) + ".";
        finishMorphCommand (model, morphType);
        return result;
    }
    for (const auto& path : paths)
    {
        MorphEntry<float> entry;
        entry.filePath = path;
        entry.tag = -1;
        entry.commonTapCount = 0;
        manager.addClone (std::move (entry));
    }

    // The list is counted, not the paths, because addClone drops empty ones: two paths of which
    // one is empty leave a single clone. That is no error here, so the message stays empty and the
    // ready flag is not set.
    if (manager.size() < 2)
    {
        stopMorphing (model);
    }
    else if (! measureClonesAlone (model, manager.clones(), levels, own, result.error))
    {
        // By now the model may hold one clone of the list instead of what it had, so it no longer
        // counts as valid.
        stopMorphing (model);
        model.ready = false;
    }
    else
    {
        model.resetMorph();
        model.morphEntries = manager.clones();
        for (size_t i = 0; i < own.size(); ++i)
        {
            // buildMorphLevelTables reads these levels through memberTargets, so they must be in
            // place before it runs; if one entry lacked them, every clone would aim for the steady
            // level of 0.1.
            auto& e = model.morphEntries[i];
            std::copy (own[i].begin(), own[i].end(), e.ownLevels);
            e.ownLevelsKnown = true;
        }
        model.attach (&model.morphEntries, 4);
        model.setMorphingEnabled (true);
        if (model.buildMorph (true))
        {
            result.morphing = true;
            model.ready = true;
            // The 3 passes over 101 positions come on top of 3 renderings for each clone, so two
            // clones take 309 measurements and ten take 333.
            result.levelsMeasured = buildMorphLevelTables (model, levels);
        }
        else
        {
            // Loading the members replaced the model's own set along the
            // way; what is left is no clone.
            stopMorphing (model);
            model.ready = false;
            result.error = "A clone of the super clone could not be loaded.";
        }
    }
    finishMorphCommand (model, morphType);
    return result;
}

bool reorderMorphClones (WHModelA<float>& model, const std::vector<std::string>& names)
{
    // Copies are gathered first, so an unknown name or too short a list returns with the model
    // untouched. Each copy carries its own levels, so the clones need not be played alone again.
    std::vector<MorphEntry<float>> order;
    order.reserve (names.size());
    for (const auto& name : names)
    {
        const auto found = std::find_if (model.morphEntries.begin(), model.morphEntries.end(),
                                         [&] (const MorphEntry<float>& e) { return e.name == name; });
        if (found == model.morphEntries.end())
            return false;
        order.push_back (*found);
    }
    if (order.size() < 2)
        return false;
    for (size_t i = 0; i < order.size(); ++i)
        order[i].tag = static_cast<int32_t> (i);
    model.resetMorph();
    model.morphEntries = std::move (order);
    model.attach (&model.morphEntries, 4);
    return true;
}

MorphBuildResult reorderMorph (WHModelA<float>& model, const std::vector<std::string>& names, int32_t morphType,
                               IMorphLevelSource& levels, bool* reordered)
{
    MorphBuildResult result;
    const bool changed = reorderMorphClones (model, names);
    if (reordered != nullptr)
        *reordered = changed;
    // The rebuild runs even when the reorder was refused, then with the entries in their old
    // order; if it works, the reordered flag is the only sign of the refusal.
    if (model.morphEntries.size() >= 2)
    {
        model.attach (&model.morphEntries, 4);
        model.setMorphingEnabled (true);
        if (model.buildMorph (false))
        {
            result.morphing = true;
            model.ready = true;
            result.levelsMeasured = buildMorphLevelTables (model, levels);
        }
    }
    if (! result.morphing)
        result.error = "The super clone holds fewer than two clones.";
    finishMorphCommand (model, morphType);
    return result;
}

std::vector<std::string> morphMemberNames (const WHModelA<float>& model)
{
    std::vector<std::string> names;
    for (const auto& entry : model.morphEntries)
        names.push_back (entry.name);
    return names;
}
} // namespace kvtTG
