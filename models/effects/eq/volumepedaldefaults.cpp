/*
 * Holds the volume pedal's shared defaults, built at start-up, and its taper curve.
 */
#include "models/effects/eq/volumepedaldefaults.h"

const ZEPH_VolumeDefaults& volumeDefaults()
{
    static const ZEPH_VolumeDefaults defaults;
    return defaults;
}

// Positions ascend from 0 to 1 and gains never fall, so heel is silent and toe is unity.
const FxTaperPair volumeTaperTable[kVolumeTaperPoints] = {
    { 0.0f, 0.0f },        { 0.055f, 0.001f },   { 0.11f, 0.0090157f }, { 0.22f, 0.01216186f }, { 0.33f, 0.017579f },
    { 0.44f, 0.023988f },  { 0.55f, 0.04315f },  { 0.66f, 0.1047f },    { 0.77f, 0.23174f },    { 0.825f, 0.44668f },
    { 0.88f, 0.6998f },    { 0.935f, 0.912f },   { 1.0f, 1.0f },
};

namespace
{
[[maybe_unused]] const auto& builtDefaults = volumeDefaults();
} // namespace
