#pragma once

#include "circuits/framework/jbuffer.h"

#include <cstdint>

// A recorded test sequence carries five marker tones, in time order 1100,
// 1500, 1900, 2700 and 2300 Hz, each about half a second to two seconds
// long. Between consecutive markers lie the sequence's four parts: the noise
// floor, the wobble, the frequency-response sweep and the demo.

// One stretch of a clip, in samples; a length of 0 or less is empty.
struct markerSegment
{
    int32_t start = 0;
    int32_t length = 0;
};

// Per chunk the analysis keeps one record of markerLevelStride floats: the
// five marker levels in the order of markerFrequencies, then the mean
// magnitude of the band below the lowest marker.
inline constexpr int markerCount = 5;
inline constexpr int markerLevelStride = markerCount + 1;
inline constexpr double markerFrequencies[markerCount] = { 1100.0, 1500.0, 1900.0, 2700.0, 2300.0 };

// Finds one marker in a column of chunk values (value c at values[c *
// stride]): the longest run above a threshold between the mean and the peak,
// widened to the chunks on either side that drop below a tenth of that
// threshold, plus one more chunk each side. False, with both outputs left
// alone, when no run ends inside the column (a run still open at the last
// chunk does not count). endChunk is -1 when the marker never falls quiet
// again after its centre.
bool scanMarkerRun (const float* values, int stride, int chunkCount, int& startChunk, int& endChunk);

// Finds the five markers of a mono clip recorded at sampleRate and the four
// stretches between them. False, with the outputs as they were, when a
// marker is missing, shorter than half a second or longer than two seconds
// (in chunks of about a twelfth of a second, margins included), or out of
// order. Only reads the clip.
bool findSequenceMarkers (double sampleRate, const jbuffer<float>& clip, markerSegment& noise, markerSegment& wobble,
                          markerSegment& fr, markerSegment& demo);

// The chunk length the marker analysis uses at sampleRate: the power of two
// not below a twelfth of a second (4096 at 44.1 and 48 kHz); 0 for rates
// too low to hold one sample in a twelfth of a second.
int markerChunkSize (double sampleRate) noexcept;
