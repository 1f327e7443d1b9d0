#include "tonegraft/engine/clonefiles/morphleveltables.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvtTG
{
namespace
{
// The switches of the three level-table passes, in table order of
// MorphLevelPaths: switch A (the cabinet path) and switch B (the cabinet
// kept in the post FIR).
struct PassSwitches
{
    bool a, b;
};
constexpr PassSwitches passSwitches[3] = { { false, true }, { true, true }, { false, false } };

// The pair and weight the model plays at morph position x among n clones,
// as its own position mapping takes them.
void pairAt (float x, size_t n, size_t& a, float& w)
{
    if (x >= 1.0f)
    {
        a = n - 2;
        w = 1.0f;
        return;
    }
    const float s = static_cast<float> (n - 1) * (x > 0.0f ? x : 0.0f);
    a = std::min (static_cast<size_t> (s), n - 2);
    w = s - static_cast<float> (a);
}

// The gain a plain clone's present path ends in, whose sign says whether the
// clone turns its output over.
float pathGain (const WHModelA<float>& model)
{
    const auto& p = model.params;
    return ! p.keepCabInPostFIR && p.hasMinusCabFIR ? model.postMinusCabGain * model.postGain : model.postGain;
}
} // namespace

MorphLevels measureMorphLevels (WHModelA<float>& model, IMorphLevelSource& source)
{
    MorphLevels levels;
    for (int i = 0; i < morphLevelPositions; ++i)
    {
        model.params.morph = static_cast<float> (i) * 0.01f;
        source.reconfigureModel();
        float level = 0, second = 0;
        if (! source.measureLevel (level, second))
        {
            ++levels.failed;
            level = 0;
            second = 0;
        }
        levels.level[static_cast<size_t> (i)] = level;
        levels.second[static_cast<size_t> (i)] = second;
    }
    return levels;
}

std::array<float, 3> measureOwnLevels (WHModelA<float>& model, IMorphLevelSource& source)
{
    auto& p = model.params;
    const bool switchA = p.cabFlag;
    const bool switchB = p.keepCabInPostFIR;
    std::array<float, 3> own {};
    for (size_t i = 0; i < 3; ++i)
    {
        p.cabFlag = passSwitches[i].a;
        p.keepCabInPostFIR = passSwitches[i].b;
        source.reconfigureModel();
        float level = 0, second = 0;
        const bool measured = source.measureLevel (level, second) && level > 0.0f && std::isfinite (level);
        own[i] = measured ? std::copysign (level, pathGain (model)) : std::numeric_limits<float>::quiet_NaN();
    }
    p.cabFlag = switchA;
    p.keepCabInPostFIR = switchB;
    source.reconfigureModel();
    return own;
}

std::vector<float> memberTargets (const WHModelA<float>& model, int path)
{
    const auto& entries = model.morphEntries;
    const bool known = entries.size() >= 2 && std::all_of (entries.begin(), entries.end(), [] (const MorphEntry<float>& e) {
        return e.ownLevelsKnown;
    });
    if (! known)
        return std::vector<float> (std::max<size_t> (entries.size(), 2), steadyMorphLevel);
    std::vector<float> targets;
    targets.reserve (entries.size());
    for (const auto& e : entries)
        targets.push_back (e.ownLevels[static_cast<size_t> (path)]);
    return targets;
}

int storeMorphGainTable (const MorphLevels& levels, const std::vector<float>& targets, std::vector<float>& table)
{
    table.assign (static_cast<size_t> (morphLevelPositions), 1.0f);
    int unusable = 0;
    for (size_t i = 0; i < table.size(); ++i)
    {
        const float level = levels.level[i];
        float gain = std::numeric_limits<float>::quiet_NaN();
        if (targets.size() >= 2)
        {
            size_t a = 0;
            float w = 0;
            pairAt (static_cast<float> (i) * 0.01f, targets.size(), a, w);
            const float ta = targets[a], tb = targets[a + 1];
            // A straight line in decibels from one clone's level to the next.
            const float target = std::exp ((1.0f - w) * std::log (std::abs (ta)) + w * std::log (std::abs (tb)));
            // One polarity for the whole morph, the first clone's: a gain
            // that turned over between two clones would pass through zero,
            // and the morph would fall silent there.
            const float sign = targets.front() < 0.0f ? -1.0f : 1.0f;
            if (ta != 0.0f && tb != 0.0f)
                gain = sign * target / level;
        }
        if (level > 0 && std::isfinite (gain))
            table[i] = gain;
        else
            ++unusable;
    }
    return unusable;
}

bool buildMorphLevelTables (WHModelA<float>& model, IMorphLevelSource& source)
{
    auto& p = model.params;
    for (auto* table : { &p.postGainTable, &p.postGainCabTable, &p.postMinusCabGainTable })
        table->resize (static_cast<size_t> (morphLevelPositions), 0.0f);
    p.useGainTables = false;

    const bool switchA = p.cabFlag;
    const bool switchB = p.keepCabInPostFIR;
    const float position = p.morph;

    std::vector<float>* tables[3] = { &p.postGainTable, &p.postGainCabTable, &p.postMinusCabGainTable };
    int unusable = 0;
    for (int pass = 0; pass < 3; ++pass)
    {
        p.cabFlag = passSwitches[pass].a;
        p.keepCabInPostFIR = passSwitches[pass].b;
        const auto levels = measureMorphLevels (model, source);
        unusable += storeMorphGainTable (levels, memberTargets (model, pass), *tables[pass]);
    }

    p.cabFlag = switchA;
    p.keepCabInPostFIR = switchB;
    p.morph = position;
    p.useGainTables = true;
    source.reconfigureModel();
    return unusable == 0;
}
} // namespace kvtTG
