#pragma once

namespace kvtTG
{
// The generators a stimulus oscillator is built from: each fills blocks of
// samples at the rate it was prepared for. Used on the audio thread only.
template <typename T>
class TGSignalGenerator
{
public:
    // Stores the rate and restarts the generator. Always true.
    virtual bool prepare (T newSampleRate)
    {
        sampleRate = newSampleRate;
        reset();
        return true;
    }

    virtual void reset() = 0;

    // Writes `count` samples. Always true.
    virtual bool process (T* buffer, int count) = 0;

    // Kept so every generator answers the same table of operations.
    virtual void idle() {}

    virtual ~TGSignalGenerator() = default;

    T sampleRate = T (0);
};
} // namespace kvtTG
