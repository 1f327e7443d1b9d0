#pragma once

#include "circuits/effects/ratedivider.h"
#include "circuits/digital/digitalcommon.h"
#include "circuits/framework/genfilter.h"
#include "circuits/framework/standarddigital.h"
#include "circuits/framework/jbuffer.h"

#include <cstdint>

namespace qv::effects
{
// The reflection pattern's random source: integers 0 to 32767 from a linear
// congruential generator (state * 214013 + 2531011, bits 16 to 30) with one
// state per thread, starting at 1 on every thread. A thread's prepares draw
// from its own sequence, so no lock is needed and nothing else in the
// process moves the pattern.
int ambienceRandom() noexcept;
// Restarts the calling thread's sequence at seed (tests, reproducible
// renders).
void seedAmbienceRandom (std::uint32_t seed) noexcept;
} // namespace qv::effects

// A short room ambience added to the dry signal. The wet signal runs at
// about 14 kHz through a rate divider: up to 128 random early reflections per
// channel from a 355 ms line, then a 42 ms loop per channel whose return is
// shelved down above about 1 kHz and scaled by 0.65, with a faint 350 ms
// echo. In stereo the two loops cross over, so the recirculation alternates
// between the channels. The wet output is 3/7 of the loop signal, 42 ms
// after it was formed.
//
// Pins: input 0 "In", output 0 "Out".
// Parameters: "fAmountDB" (-6, wet level in dB, the lowest float mutes),
// "fSizeMS" (150, room size; the reflection delays scale by
// min(size / 350, 1), a negative size reads as 0), "bEnable" (0; 1 runs the
// reverb, otherwise the input passes), "iEnablementForcesChannelUsage" (1:
// switching "bEnable" also runs the module in stereo or mono).
//
// Level and size changes glide over 1024 steps (output samples for the
// level, decimated samples for the size); any other change re-prepares,
// which draws a new reflection pattern and clears the tail.
template <typename T>
class reverb_ambience_a : public standard_digital<T>
{
public:
    static constexpr int kMaxTaps = 128;

    reverb_ambience_a (const juce::String& typeName, int suid, juce::ValueTree properties,
                       jSimpleArchive* archive, jcModuleServices* module);
    ~reverb_ambience_a() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override;
    void declareParameters() override;
    // The pass-through routines of a disabled reverb.
    void processMono() override;
    void processStereo() override;

    virtual void processAmbienceMono();
    virtual void processAmbienceStereo();

    // What the last prepare set up, for inspection.
    const ratedivider<T>& getDivider() const noexcept { return divider; }
    double getDividedRate() const noexcept { return dividedRate; }
    bool isEnabled() const noexcept { return enabled; }
    int getTapCount() const noexcept { return tapCount; }
    int getLeftDelay (int tap) const noexcept { return leftDelays[tap]; }
    int getRightDelay (int tap) const noexcept { return rightDelays[tap]; }
    T getLeftGain (int tap) const noexcept { return leftGains[tap]; }
    T getRightGain (int tap) const noexcept { return rightGains[tap]; }
    int getReflectionLineLength() const noexcept { return leftLine.length; }
    int getLoopLineLength (int line) const noexcept { return loops[line].length; }
    const genfilter<T>& getShelf() const noexcept { return shelf; }
    const qv::digital::ramp<T>& getLevel() const noexcept { return level; }
    const qv::digital::ramp<T>& getSize() const noexcept { return size; }

private:
    // The reflection line of one channel: the decimated input.
    struct reflectionline
    {
        jbuffer<T> samples;
        std::int32_t writeIndex = 0;
        std::int32_t length = 0;

        void write (T x) noexcept
        {
            samples[writeIndex] = x;
            if (++writeIndex >= length)
                writeIndex = 0;
        }
    };

    // A loop line: each index is read, overwritten and advanced, so it
    // answers what was written one length earlier.
    struct loopline
    {
        jbuffer<T> samples;
        std::int32_t index = 0;
        std::int32_t length = 0;

        T current() const noexcept { return samples[index]; }
        void replace (T x) noexcept
        {
            samples[index] = x;
            if (++index >= length)
                index = 0;
        }
    };

    enum LoopIndex
    {
        loopA = 0, // 42 ms, the left loop
        loopB,     // 42 ms, the right loop
        loopC,     // 350 ms, the right echo (the mono echo)
        loopD,     // 350 ms, the left echo
        loopCount
    };

    void drawTaps();
    T readLevelParameter (T fallback);
    T readSizeParameter();
    void requestChannelUsage (const juce::var& enableValue);
    // The sum of the taps' gains times the line samples at their positions;
    // the read samples stay in values.
    T readTaps (const reflectionline& line, const std::int32_t* delays, const T* gains, T* values) noexcept;
    T shelfStep (T u, int channel) noexcept;

    static void ambienceMonoThunk (void* object);
    static void ambienceStereoThunk (void* object);

    ratedivider<T> divider;
    std::int32_t tapCount = 0;
    std::int32_t leftDelays[kMaxTaps] = {};
    T leftGains[kMaxTaps] = {};
    T leftValues[kMaxTaps] = {};
    std::int32_t rightDelays[kMaxTaps] = {};
    T rightGains[kMaxTaps] = {};
    T rightValues[kMaxTaps] = {};
    reflectionline leftLine;
    reflectionline rightLine;
    loopline loops[loopCount];
    T outputScale = static_cast<T> (0.42857143);
    T tapScale = 1;
    genfilter<T> shelf;
    bool enabled = false;
    double dividedRate = 0.0;
    qv::digital::ramp<T> level;
    qv::digital::ramp<T> size;
};

extern template class reverb_ambience_a<float>;
extern template class reverb_ambience_a<double>;
