#pragma once

#include <cstdint>
#include <vector>

namespace kvtTG
{
// Half a second of an open E major chord, its five lower strings picked
// 0.12 s apart, by plucked-string synthesis at the rate, peaking at -6 dBFS: what a
// guitar DI gives a clone. The same samples on every call.
std::vector<float> pluckedChord (double sampleRate);

// `count` samples of white noise of the RMS level `rms`, uniform, from a
// fixed seed: the same samples on every call.
std::vector<float> whiteNoise (std::size_t count, double rms, std::uint32_t seed = 20240917u);
} // namespace kvtTG
