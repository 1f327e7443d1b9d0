// The marker analysis of recorded test sequences: synthetic recordings with
// the five marker tones placed at known samples, the run scan of one level
// column against hand-made tables, and the clips that must be refused.

#include "profiling/sequencemarkers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace sequencemarkers_tests
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// A stretch of a synthetic recording: a marker tone (hz > 0) or the content
// between markers.
struct part
{
    double hz;       // marker frequency, 0 for content
    int samples;     // length
};

// Builds a recording of the parts in order over a low noise floor, with
// something a player's test sequence would carry between the markers: a
// wobbling low tone and a quiet sweep. Returns each marker's first sample
// and the sample after it.
struct recording
{
    jbuffer<float> clip;
    std::vector<int> markerStart, markerEnd;
};

recording makeRecording (double rate, const std::vector<part>& parts, unsigned seed = 1)
{
    int total = 0;
    for (const auto& p : parts)
        total += p.samples;
    recording r;
    r.clip.allocate (total);
    std::mt19937 gen (seed);
    std::normal_distribution<float> hiss (0.0f, 0.0005f);
    int at = 0, contentIndex = 0;
    for (const auto& p : parts)
    {
        if (p.hz > 0.0)
        {
            r.markerStart.push_back (at);
            r.markerEnd.push_back (at + p.samples);
        }
        for (int i = 0; i < p.samples; ++i)
        {
            const double t = double (i) / rate;
            double x = hiss (gen);
            if (p.hz > 0.0)
                x += 0.5 * std::sin (2.0 * kPi * p.hz * t);
            else if (contentIndex % 2 == 1)
                x += 0.3 * std::sin (2.0 * kPi * 180.0 * t) * (0.6 + 0.4 * std::sin (2.0 * kPi * 5.0 * t));
            else if (contentIndex > 0)
            {
                // A quiet logarithmic sweep from 60 Hz to 8 kHz across the part.
                const double seconds = p.samples / rate;
                const double k = std::log (8000.0 / 60.0) / seconds;
                x += 0.05 * std::sin (2.0 * kPi * 60.0 * (std::exp (k * t) - 1.0) / k);
            }
            r.clip[at + i] = float (x);
        }
        if (p.hz == 0.0)
            ++contentIndex;
        at += p.samples;
    }
    return r;
}

// The sequence's layout in chunks: silence, then markers of markerChunks
// each with content between them.
std::vector<part> layout (int n, const std::vector<int>& markerChunks, std::vector<double> order = {})
{
    if (order.empty())
        order.assign (markerFrequencies, markerFrequencies + markerCount);
    std::vector<part> parts { { 0.0, 8 * n } };
    for (size_t m = 0; m < order.size(); ++m)
    {
        parts.push_back ({ order[m], markerChunks[m] * n });
        parts.push_back ({ 0.0, 24 * n });
    }
    return parts;
}

// Markers on chunk boundaries: the quiet chunk either side of a marker is
// the chunk next to it, so every segment is known to the sample. A segment
// begins one chunk after the quiet one that follows its marker and ends one
// chunk before the quiet one that precedes the next.
TEST (SequenceMarkers, MarkersOnChunkBoundariesGiveTheSegmentsExactly)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const int n = markerChunkSize (rate);
        ASSERT_EQ (n, rate < 50000.0 ? 4096 : 8192);
        // About a second each at every rate.
        const int chunks = int (std::round (rate / n));
        const auto r = makeRecording (rate, layout (n, { chunks, chunks, chunks, chunks, chunks }));

        markerSegment noise, wobble, fr, demo;
        ASSERT_TRUE (findSequenceMarkers (rate, r.clip, noise, wobble, fr, demo));
        const markerSegment* found[4] = { &noise, &wobble, &fr, &demo };
        for (int s = 0; s < 4; ++s)
        {
            SCOPED_TRACE (s);
            EXPECT_EQ (found[s]->start, r.markerEnd[size_t (s)] + 2 * n);
            EXPECT_EQ (found[s]->start + found[s]->length, r.markerStart[size_t (s) + 1] - 2 * n);
        }
    }
}

// Markers anywhere: each segment boundary lies between one and three chunks
// from its marker (two chunks, give or take the partly filled chunk the tone
// begins or ends in).
TEST (SequenceMarkers, MarkersAtAnySampleAreFoundWithinAChunk)
{
    const double rate = 44100.0;
    const int n = 4096;
    for (unsigned seed : { 2u, 3u, 4u, 5u, 6u, 7u })
    {
        SCOPED_TRACE (seed);
        std::mt19937 gen (seed);
        std::uniform_int_distribution<int> jitter (1, n - 1), seconds (int (0.7 * rate), int (1.3 * rate));
        std::vector<part> parts { { 0.0, 5 * n + jitter (gen) } };
        for (double hz : markerFrequencies)
        {
            parts.push_back ({ hz, seconds (gen) });
            parts.push_back ({ 0.0, 20 * n + jitter (gen) });
        }
        const auto r = makeRecording (rate, parts, seed);

        markerSegment segments[4];
        ASSERT_TRUE (findSequenceMarkers (rate, r.clip, segments[0], segments[1], segments[2], segments[3]));
        for (int s = 0; s < 4; ++s)
        {
            SCOPED_TRACE (s);
            const int afterMarker = segments[s].start - r.markerEnd[size_t (s)];
            const int beforeNext = r.markerStart[size_t (s) + 1] - (segments[s].start + segments[s].length);
            EXPECT_GE (afterMarker, n);
            EXPECT_LE (afterMarker, 3 * n);
            EXPECT_GE (beforeNext, n);
            EXPECT_LE (beforeNext, 3 * n);
            EXPECT_EQ (segments[s].start % n, 0) << "segments begin on chunk boundaries";
        }
    }
}

// The length limits: between start and end (margins included) a marker
// spans its own chunks plus three, which must lie strictly between half a
// second (5 chunks at 44.1 kHz) and two seconds (20 chunks).
TEST (SequenceMarkers, MarkerLengthLimitsAreStrict)
{
    const double rate = 44100.0;
    const int n = 4096;
    struct lengthcase
    {
        int chunks;
        bool found;
    };
    for (const lengthcase c : { lengthcase { 2, false }, lengthcase { 3, true }, lengthcase { 11, true },
                                lengthcase { 16, true }, lengthcase { 17, false } })
    {
        SCOPED_TRACE (c.chunks);
        const auto r = makeRecording (rate, layout (n, { 11, 11, c.chunks, 11, 11 }));
        markerSegment noise { 7, 8 }, wobble, fr, demo;
        EXPECT_EQ (findSequenceMarkers (rate, r.clip, noise, wobble, fr, demo), c.found);
        if (!c.found)
        {
            EXPECT_EQ (noise.start, 7) << "outputs stay as they were";
            EXPECT_EQ (noise.length, 8);
        }
    }
}

TEST (SequenceMarkers, ClipsWithoutAWholeSequenceAreRefused)
{
    const double rate = 48000.0;
    const int n = 4096;
    markerSegment noise, wobble, fr, demo;

    jbuffer<float> silent (60 * n);
    EXPECT_FALSE (findSequenceMarkers (rate, silent, noise, wobble, fr, demo));
    jbuffer<float> shorter (n - 1);
    shorter.fill (0.5f);
    EXPECT_FALSE (findSequenceMarkers (rate, shorter, noise, wobble, fr, demo));
    jbuffer<float> none;
    EXPECT_FALSE (findSequenceMarkers (rate, none, noise, wobble, fr, demo));

    // Right frequencies, wrong order.
    std::vector<double> swapped (markerFrequencies, markerFrequencies + markerCount);
    std::swap (swapped[1], swapped[2]);
    const auto reordered = makeRecording (rate, layout (n, { 12, 12, 12, 12, 12 }, swapped));
    EXPECT_FALSE (findSequenceMarkers (rate, reordered.clip, noise, wobble, fr, demo));

    // A missing marker.
    auto parts = layout (n, { 12, 12, 12, 12, 12 });
    parts[7].hz = 0.0; // the 2700 Hz marker becomes content
    const auto missing = makeRecording (rate, parts);
    EXPECT_FALSE (findSequenceMarkers (rate, missing.clip, noise, wobble, fr, demo));

    // The last marker lasting to the very end never ends its run.
    auto open = layout (n, { 12, 12, 12, 12, 12 });
    open.pop_back();
    const auto cut = makeRecording (rate, open);
    EXPECT_FALSE (findSequenceMarkers (rate, cut.clip, noise, wobble, fr, demo));

    // The same recording with the tail is found: the refusals above are the
    // faults made, not the recording.
    const auto whole = makeRecording (rate, layout (n, { 12, 12, 12, 12, 12 }));
    EXPECT_TRUE (findSequenceMarkers (rate, whole.clip, noise, wobble, fr, demo));

    // A rate whose Nyquist frequency lies below the markers.
    EXPECT_FALSE (findSequenceMarkers (4000.0, whole.clip, noise, wobble, fr, demo));
    EXPECT_FALSE (findSequenceMarkers (0.0, whole.clip, noise, wobble, fr, demo));
}

TEST (SequenceMarkers, ChunkSizeFollowsTheRate)
{
    EXPECT_EQ (markerChunkSize (44100.0), 4096);
    EXPECT_EQ (markerChunkSize (48000.0), 4096);
    EXPECT_EQ (markerChunkSize (88200.0), 8192);
    EXPECT_EQ (markerChunkSize (96000.0), 8192);
    EXPECT_EQ (markerChunkSize (192000.0), 16384);
    EXPECT_EQ (markerChunkSize (11.0), 0);
    EXPECT_EQ (markerChunkSize (std::nan ("")), 0);
}

// The run scan on hand-made columns (a stride of 2 reads every other value).
TEST (SequenceMarkers, RunScanFindsTheLongestEndedRun)
{
    struct runcase
    {
        const char* what;
        std::vector<float> column;
        bool found;
        int start, end;
    };
    // T = 0.75 mean + 0.25 max.
    const std::vector<runcase> cases = {
        { "one run", { 0, 0, 0, 10, 10, 10, 0, 0, 0, 0 }, true, 1, 7 },
        { "the longer of two", { 0, 10, 10, 0, 0, 10, 10, 10, 0, 0 }, true, 3, 9 },
        { "of two equal runs the earlier", { 0, 10, 10, 0, 0, 0, 10, 10, 0, 0 }, true, 0, 4 },
        { "a run open at the end does not count", { 0, 0, 0, 0, 0, 0, 0, 10, 10, 10 }, false, -9, -9 },
        { "all equal", { 3, 3, 3, 3, 3, 3 }, false, -9, -9 },
        { "quiet again only at the last chunk", { 0, 0, 10, 10, 5, 10, 4, 4, 4, 0.2f }, true, 0, 9 },
        { "still loud at the end", { 0, 9, 10, 10, 2, 2, 2, 2, 2, 2 }, true, 0, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<float> strided;
        for (float v : c.column)
        {
            strided.push_back (v);
            strided.push_back (-1000.0f); // another column, never read
        }
        int start = -9, end = -9;
        EXPECT_EQ (scanMarkerRun (strided.data(), 2, int (c.column.size()), start, end), c.found);
        EXPECT_EQ (start, c.start);
        EXPECT_EQ (end, c.end);
    }
}
} // namespace
} // namespace sequencemarkers_tests
