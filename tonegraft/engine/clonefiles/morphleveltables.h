#pragma once

// The morph level tables: a super clone's loudness measured at 101 morph
// positions for each of its three output paths, stored as the gains that
// bring every position to the same level, so morphing does not change the
// volume. Measured offline through the model (3 x 101 renderings of one
// capture test), on the thread that builds the super clone, never in the
// audio callback.

#include "clones/whmodela.h"

#include <array>
#include <vector>

namespace kvtTG
{
// What the measurement needs of the engine: the model rebuilt from its
// parameter set after a switch or the morph position changed, and the level
// of a test signal played through it (the engine plays a picked chord,
// EngineMorphLevels). `second` is a value kept beside the level.
class IMorphLevelSource
{
public:
    virtual ~IMorphLevelSource() = default;
    virtual void reconfigureModel() = 0;
    // False when the test could not be played through the model.
    virtual bool measureLevel (float& level, float& second) = 0;
};

constexpr int morphLevelPositions = 101;

struct MorphLevels
{
    std::array<float, morphLevelPositions> level {};
    std::array<float, morphLevelPositions> second {};
    int failed = 0; // positions whose test could not be played
};

// The level at morph positions 0, 0.01 .. 1 under the model's present
// switches, the model reconfigured before each.
MorphLevels measureMorphLevels (WHModelA<float>& model, IMorphLevelSource& source);

// The levels a model holding one plain clone plays the three paths of the
// level tables at (table order: without the cabinet, with it, after the
// minus-cabinet FIR), each negative when the clone turns its output over,
// NaN where it cannot be measured; the switches are restored and the model
// reconfigured afterwards. What a morph entry keeps as its own levels.
std::array<float, 3> measureOwnLevels (WHModelA<float>& model, IMorphLevelSource& source);

// The target level of each clone of the model's morph on a path (0 to 2):
// the clone's own level. Without the clones' own levels (a morph read back
// from a file) every clone gets the steady level.
constexpr float steadyMorphLevel = 0.1f;
std::vector<float> memberTargets (const WHModelA<float>& model, int path);

// table[i] = the target at position i / level[i], the target running in a
// straight line in decibels between the levels of the two clones whose pair
// the model plays there (targets, one per clone), with the sign of the
// first clone throughout: each clone's position plays at the clone's own
// level (a clone that turns its output over the other way from the first
// plays turned with the first), and a morph between two clones of one
// loudness keeps it. A position without a
// usable level or target (zero, negative, not finite) would give the clone
// an infinite or NaN gain; it gets 1 instead. The number of such positions.
int storeMorphGainTable (const MorphLevels& levels, const std::vector<float>& targets, std::vector<float>& table);

// The three tables: switch A (the cabinet path) off and switch B (the
// cabinet kept in the post FIR) on gives table 1 (post gains without the
// cabinet), both on table 3 (with the cabinet), both off table 2 (after the
// minus-cabinet FIR), each to the clones' own levels (memberTargets). The
// tables are not used while measuring; the switches and the morph position
// are restored afterwards, the tables marked ready and the model
// reconfigured. False when any position could not be measured (its gain
// is 1).
bool buildMorphLevelTables (WHModelA<float>& model, IMorphLevelSource& source);
} // namespace kvtTG
