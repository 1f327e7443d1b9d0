/*
 * Builds the one StonePhaserModel that ZEPH_MuTronPhaser's constructor passes to its
 * StonePhaserCore base, and adds the circuit to the registry. The model is filled on the first
 * call of muTronPhaserModel(), during static initialisation at the latest, and later calls return
 * the same object.
 */
#include "models/effects/modulation/mutronphaser.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/modulation/mutronphaserregistration.h"
#include "models/effects/modulation/stonephaserdefaults.h"

// The MuTron's defaults, nominal rate and sync limits are the Small Stone's
// values; only its parameter order and colour mode differ.
namespace mp = qv::fx::stonephaserdefaults;

const StonePhaserModel& muTronPhaserModel()
{
    // A static local is filled once even if two threads make the first call together, and a static
    // in another translation unit may call before muTronAtStartUp is reached.
    static const StonePhaserModel model = [] {
        StonePhaserModel m;
        m.parameters = {
            { "fFeedback", mp::feedback() }, { "fDepth", mp::depth() },         { "fMix", mp::mix() },
            { "fLFORate", mp::lfoRate() },   { "iSync", mp::sync() },           { "iStereo", mp::stereo() },
            { "iSyncIndex", mp::syncIndex() }, { "fTempo", juce::var (120) },
        };
        m.nominalSampleRate = static_cast<double> (mp::nominalSampleRate());
        m.syncedRateMinimumHz = static_cast<double> (mp::syncedRateMinimumHz());
        m.syncedRateMaximumHz = static_cast<double> (mp::syncedRateMaximumHz());
        m.colourMode = StonePhaserEngine<float>::kSixStageMode;
        m.freeRateOverridesSync = true;
        return m;
    }();
    return model;
}

namespace
{
[[maybe_unused]] const StonePhaserModel& muTronAtStartUp = muTronPhaserModel();
}

// The pedal shares the Small Stone's registry description.
void registerMuTronPhaserCircuit()
{
    qv::fx::registerModel<mutron_phaser_ZEPH_circuit> ("mutron_phaser_ZEPH_circuit", "MuTron Phaser", "ZEPHFXModels",
                                                       "Small Stone Phaser Circuit", "220620");
}
