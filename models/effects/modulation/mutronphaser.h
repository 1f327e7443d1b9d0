#pragma once

#include "models/effects/modulation/stonephaser.h"

// The MuTron phaser: the phaser engine's six-stage colour (mode 3) with its
// feedback high-pass, on the Small Stone's core. Its record differs in the
// order of "iSyncIndex" and "fTempo" and in that a free "fLFORate" takes
// over from a synced rate at once.
const StonePhaserModel& muTronPhaserModel();

template <typename T>
class ZEPH_MuTronPhaser final : public StonePhaserCore<T>
{
public:
    ZEPH_MuTronPhaser() : StonePhaserCore<T> (muTronPhaserModel()) {}
};

// "In" to "Out" through the float core in both precisions.
template <typename T>
using mutron_phaser_ZEPH_circuit = FxCoreCircuit<ZEPH_MuTronPhaser<float>, T>;
