#pragma once

#include "circuits/framework/standarddigital.h"
#include "circuits/framework/jbuffer.h"

#include <atomic>
#include <cstdint>

// One modulated delay line per channel. Each line's delay swings sinusoidally
// around a base delay; the base delay comes from "fDelayDepth", from tapped
// beats ("iTapTempo") or from the host tempo and a note value ("iSync",
// "iSyncIndex", "fTempo"); the swing's speed may follow "InModulation".
// A small swing makes a chorus, a long base delay a tapped echo.
//
// Pins: input 0 "In", input 1 "InModulation", output 0 "Out".
//
// Parameters: "fChorusRate" (0.5: swing speed as a fraction of
// "fChorusRateHz"), "fChorusDepth" (0.5: swing depth), "fDelayDepth" (0.5:
// base delay as a fraction of the line beyond the swing allowance),
// "fChorusAllowance" (0.01: fraction of the line kept for the swing),
// "fDelayLineMS" (1000: line length, 1..5000 ms), "fChorusRateHz" (3.5:
// fastest swing, 0.01..200 Hz), "fSlewRateLimit" (0.5: largest change of a
// delay per channel call, samples), "iTapTempo" (0; 1 is one tap),
// "fStereoDiffRadians" (0: swing phase of the right channel),
// "iModulationMode" (0 free, 1 speed follows InModulation, 2 speed falls as it
// rises), "iSync" (0), "iSyncIndex" (5: a quarter beat). The module passes the
// host tempo as "fTempo".
//
// The swing's phase advances on every channel call, so a stereo module's LFO
// runs twice as fast as a mono one's, its right channel one step behind.
template <typename T>
class chorus_circuit : public standard_digital<T>
{
public:
    chorus_circuit (const juce::String& typeName, int suid, juce::ValueTree properties,
                    jSimpleArchive* archive, jcModuleServices* module);
    ~chorus_circuit() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override;
    // "fActualDelayCoeff": the left line's live delay over the line length,
    // 0..1; other names as stored.
    juce::var getStoredValue (const juce::String& path) override;
    void declareParameters() override;

    // The free-running routines, in the places every digital circuit has.
    void processMono() override { processMonoFree(); }
    void processStereo() override { processStereoFree(); }

    void processMonoFree() noexcept;
    void processMonoRate() noexcept;
    void processMonoRateInverted() noexcept;
    void processStereoFree() noexcept;
    void processStereoRate() noexcept;
    void processStereoRateInverted() noexcept;

    // Read-outs (tests, benchmarks).
    int32_t getLineLength() const noexcept { return lineLength; }
    T getAmplitude() const noexcept { return amplitude; }
    T getOffset() const noexcept { return offset; }
    double getPhaseIncrement() const noexcept { return phaseIncrement; }
    double getPhase() const noexcept { return phase; }
    T getCurrentDelay (int channel) const noexcept { return currentDelay[channel]; }
    int32_t getRampRemaining() const noexcept { return rampRemaining; }
    int getTapCount() const noexcept { return tapCount; }

    static constexpr int kTapsMeasured = 4;

protected:
    // A high-resolution clock in milliseconds; only differences between taps
    // matter.
    virtual double tapClockMilliseconds();

private:
    template <void (chorus_circuit::*Routine)() noexcept>
    static void entry (void* object)
    {
        (static_cast<chorus_circuit*> (object)->*Routine)();
    }

    double readReal (const char* name);
    // "fDelayLineMS" held to the range the line is allocated for.
    double lineMilliseconds();
    void updatePhaseIncrement();
    void updateModulation (bool ramp);
    void tap();
    void publishDelay() noexcept;

    T processChannel (T x, int channel, double rateFactor) noexcept;
    void runMono (double rateFactor) noexcept;
    void runStereo (double rateFactor) noexcept;

    jbuffer<T> lines[2];
    double phase = 0.0;                 // radians, never wrapped
    int32_t writePosition[2] {};
    T currentDelay[2] {};               // samples, slew-limited
    int32_t lineLength = 0;             // N
    double inverseLineLength = 0.0;
    double maximumRate = 0.0;           // Hz
    T amplitude = 0;                    // half the swing, samples
    T offset = 0;                       // centre of the swing, samples
    double phaseIncrement = 0.0;        // radians per call at rate factor 1
    T slewLimit = 0;                    // samples per call
    double stereoPhaseDifference = 0.0; // radians

    // The 100 ms glide of amplitude and offset, landing on its targets.
    int32_t rampRemaining = 0;
    T amplitudeStep = 0, offsetStep = 0;
    T amplitudeTarget = 0, offsetTarget = 0;

    // The last taps: a fixed ring, guarded by a lock of its own because taps
    // arrive outside the processing lock from any thread.
    juce::SpinLock tapLock;
    double taps[kTapsMeasured] {};
    int tapCount = 0; // valid taps, at most kTapsMeasured
    int tapNext = 0;  // ring slot of the next tap

    // The left delay over N, for readers on other threads.
    std::atomic<double> delayCoefficient { 0.0 };
};

extern template class chorus_circuit<float>;
extern template class chorus_circuit<double>;
