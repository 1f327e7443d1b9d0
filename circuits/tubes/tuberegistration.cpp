#include "circuits/tubes/standardstages.h"
#include "circuits/tubes/stages7410.h"

void registerTubeStageCircuits()
{
    // The family's fixed order: the standard stages first, then the
    // amplifier stages.
    const circuitregistryentry entries[] = {
        tubecircuit_standard_01<float>::makeRegistryEntry(),
        amp_7410_v1b<float>::makeRegistryEntry(),
        amp_7410_v3b<float>::makeRegistryEntry(),
    };
    for (const auto& e : entries)
        circuitRegistry::add(e);
}
