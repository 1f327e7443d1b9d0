#include "circuits/tubes/tuberegistration.h"

#include "circuits/tubes/standardstages.h"
#include "circuits/tubes/stages7410.h"

void registerTubeStageCircuits()
{
    // The family's fixed order: the standard stages first, then the
    // amplifier stages.
    qv::registerNetlistStages<tubecircuit_standard_01, amp_7410_v1b, amp_7410_v3b>();
}
