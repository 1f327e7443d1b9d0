#pragma once

namespace qv
{
// The optical compressor's threshold setting (fThresholdLin01, 0..1) as the
// linear factor its model stores: gain(16x - 6) on the circuits' dB curve,
// so -6 dB at 0 and +10 dB at 1. The compressor model's setThresholdScale
// keeps this value in its float member.
float optoThresholdScale(float x) noexcept;
} // namespace qv
