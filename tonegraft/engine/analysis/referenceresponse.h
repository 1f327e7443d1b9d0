#pragma once

#include "clones/responsepoint.h"

#include <vector>

namespace kvtTG
{
// The fixed response the minus-cabinet estimate aligns a device's curve
// against: 37 points on whole bins of a 4096-point transform at 44100 Hz,
// peaking at 0 dB at 323 Hz. Stored with frequency and level only.
const std::vector<ResponsePoint<float>>& referenceResponse();

// The table as the analysis reads it: every point with its gain and the
// normalised fields filled from the level (spare 0).
std::vector<ResponsePoint<float>> readReferenceResponse();

// The table's gain at f, with no interpolation: the first point at or above
// f, the last point's gain at or above the last frequency.
float referenceGainAt (float frequency);

// The table sampled at each point's frequency of `curve` (the other fields of
// those points are ignored).
std::vector<ResponsePoint<float>> sampleReferenceResponse (const std::vector<ResponsePoint<float>>& curve);
} // namespace kvtTG
