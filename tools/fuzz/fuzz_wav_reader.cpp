// libFuzzer target for the WAV file oscillator's reader: the input is walked
// as a RIFF/WAVE file, its samples decoded by the reader and by the
// oscillator's load, and played once and looped. Counts may never exceed the
// bytes present, and every sample played is finite and within [-1, 1].

#include "tonegraft/engine/oscillators/riffwavereader.h"
#include "tonegraft/engine/oscillators/wavfileoscillator.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace
{
void checkSamples (const float* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (! std::isfinite (p[i]) || p[i] < -1.0f || p[i] > 1.0f)
            __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string bytes (reinterpret_cast<const char*> (data), size);

    std::istringstream in (bytes);
    kvtTG::RiffWaveReader reader (in);
    if (reader.hasFormat())
    {
        if (reader.sampleCount * reader.bytesPerSample > size || reader.sampleCount > kvtTG::RiffWaveReader::kMaxSamples)
            __builtin_trap();
        // A window from the middle, then past the end: never more than asked
        // for or than there is.
        std::vector<float> window (64, 0.0f);
        const uint64_t first = reader.sampleCount / 2;
        const uint64_t got = reader.readSamples (window.data(), first, window.size());
        if (got > window.size() || got > reader.sampleCount - first || reader.readError)
            __builtin_trap();
        checkSamples (window.data(), got);
        if (reader.readSamples (window.data(), reader.sampleCount, 1) != 0)
            __builtin_trap();
    }

    for (int loop : { 1, 0 })
    {
        std::istringstream again (bytes);
        kvtTG::WavFileOscillator<float> osc;
        osc.prepare (48000.0f);
        const uint64_t count = osc.load (again, loop);
        if (count != osc.samples.size() || count != (reader.hasFormat() ? reader.sampleCount : 0))
            __builtin_trap();
        checkSamples (osc.samples.data(), osc.samples.size());
        std::vector<float> block (257, 2.0f);
        for (int i = 0; i < 8; ++i)
        {
            osc.process (block.data(), static_cast<int> (block.size()));
            checkSamples (block.data(), block.size());
        }
    }
    return 0;
}
