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
// of one capture test played through it (the engine plays test 125 and
// reads its result's last measurement). `second` is the value that result
// keeps beside the level.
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

// table[i] = 0.1 / level[i]. A position without a usable level (zero,
// negative, not finite) would give the clone an infinite or NaN gain; it
// gets 1 instead. The number of such positions.
int storeMorphGainTable (const MorphLevels& levels, std::vector<float>& table);

// The three tables: switch A (the cabinet path) off and switch B (the
// cabinet kept in the post FIR) on gives table 1 (post gains without the
// cabinet), both on table 3 (with the cabinet), both off table 2 (after the
// minus-cabinet FIR). The tables are not used while measuring; the
// switches and the morph position are restored afterwards, the tables
// marked ready and the model reconfigured. False when any position could
// not be measured (its gain is 1).
bool buildMorphLevelTables (WHModelA<float>& model, IMorphLevelSource& source);
} // namespace kvtTG
