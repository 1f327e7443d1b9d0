#include "tonegraft/engine/clonefiles/morphleveltables.h"

#include <cmath>

namespace kvtTG
{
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

int storeMorphGainTable (const MorphLevels& levels, std::vector<float>& table)
{
    table.assign (static_cast<size_t> (morphLevelPositions), 1.0f);
    int unusable = 0;
    for (size_t i = 0; i < table.size(); ++i)
    {
        const float level = levels.level[i];
        const float gain = 0.1f / level;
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

    struct Pass
    {
        bool a, b;
        std::vector<float>* table;
    };
    const Pass passes[3] = { { false, true, &p.postGainTable },
                             { true, true, &p.postGainCabTable },
                             { false, false, &p.postMinusCabGainTable } };
    int unusable = 0;
    for (const auto& pass : passes)
    {
        p.cabFlag = pass.a;
        p.keepCabInPostFIR = pass.b;
        const auto levels = measureMorphLevels (model, source);
        unusable += storeMorphGainTable (levels, *pass.table);
    }

    p.cabFlag = switchA;
    p.keepCabInPostFIR = switchB;
    p.morph = position;
    p.useGainTables = true;
    source.reconfigureModel();
    return unusable == 0;
}
} // namespace kvtTG
