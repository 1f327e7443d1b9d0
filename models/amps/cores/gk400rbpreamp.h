/*
 * Applies the input gain and the preamp's switchable filters, then meters the result. The core
 * writes targets into the shared record, and update turns them into filter settings, fade
 * directions and gain targets. processSample runs the audio and also advances two gain ramps on
 * its own count of four samples, so those go on when update has nothing to do. prepare must run
 * before the first sample: it sets the rates and installs the functions that the two crossfading
 * switches call.
 */
#pragma once

#include "models/amps/frame/audiofilter.h"
#include "models/amps/frame/meterdetector.h"
#include "models/amps/frame/rangemap.h"
#include "models/amps/frame/smoothbypassswitch.h"
#include "models/amps/frame/smoothedparameter.h"
#include "models/effects/core/fxmodulateddelay.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

namespace kvtPX
{
// The settings of the GK400RB preamp, shared with the core, which writes the
// targets from its setParameter. The three voicing records are reached by
// no parameter and stay at their centres.
template <typename T>
struct GK400RBPreampParameters
{
    SmoothedParameter<T> inputGainDb { T (-6) };
    // Holds the input gain times the switch factor once prepare has run: -6 dB at position 0 gives
    // 0.501 x 100, about 50.1.
    T inputGainLinear = T (0.5);
    SmoothedParameter<bool> lowCut { false };
    SmoothedParameter<bool> midContour { false };
    SmoothedParameter<bool> highBoost { false };
    SmoothedParameter<int32_t> preampGain { 0 };
    SmoothedParameter<bool> extendLF { false };
    SmoothedParameter<T> lowCutTune { T (0) };
    SmoothedParameter<T> midContourTune { T (0) };
    SmoothedParameter<T> highBoostTune { T (0) };
    bool changed = false;
    // Written by the audio thread, read by the circuit's read-out without a lock.
    std::atomic<T> meterLevel { T (0) };
};

// The linear front of the GK400RB: input gain through a five-step gain
// switch, a low cut, a fixed top shelf, a high boost whose share follows the
// input gain and a mid contour, each switch crossfading over 60 ms, then the
// preamp overload meter.
template <typename T>
class GK400RBPreamp
{
public:
    // +40, +30, +20, +10 and 0 dB.
    static constexpr T kGainSwitch[5] = { T (100), T (31.623), T (10), T (3.16), T (1) };
    static constexpr int kGainPositions = 5;

    // The switch position as an index of the table: positions past either
    // end take that end.
    static int gainIndex (int32_t position) noexcept
    {
        // Higher positions mean less gain. Position 7 becomes index 4, a factor of 1; position -3
        // becomes index 0, a factor of 100.
        return position < 0 ? 0 : (position >= kGainPositions ? kGainPositions - 1 : int (position));
    }

    // The input gain where the preamp uses it. Far wider than the knob; it
    // keeps 10^(dB / 20) finite, and the chain behind it in range, whatever
    // finite number was set.
    static T usableInputDb (T dB) noexcept { return fxClampTo (dB, T (-120), T (40)); }

    GK400RBPreamp()
    {
        lowCutSettings = lowCutFilter.getParameters();
        shelfSettings = shelfFilter.getParameters();
        midContourSettings = midContourFilter.getParameters();
        highBoostSettings = highBoostFilter.getParameters();
        // These numbers agree with what update computes for switches off and tunes centred: 1 x
        // 450 + 130 = 580 Hz for the contour, 1 x 10 + 7 = 17 dB for the boost.
        configure (*lowCutSettings, AudioFilter<T>::firstOrderHighpass, T (20), T (0.707), T (0));
        configure (*shelfSettings, AudioFilter<T>::firstOrderHighShelf, T (16000), T (0.707), T (-10));
        configure (*midContourSettings, AudioFilter<T>::peakingVariableQ, T (580), T (0.675), T (-13.5));
        configure (*highBoostSettings, AudioFilter<T>::firstOrderHighShelf, T (1000), T (0.707), T (17));

        auto& p = *parameters;
        restSwitch (midContourSwitch, p.midContour.current);
        restSwitch (highBoostSwitch, p.highBoost.current);
        midGain.setTarget (p.midContour.current ? T (1.58) : T (1));
        gainSwitchFactor.setTarget (kGainSwitch[gainIndex (p.preampGain.current)]);
    }

    GK400RBPreamp (const GK400RBPreamp&) = delete; // the switches call back into this object
    GK400RBPreamp& operator= (const GK400RBPreamp&) = delete;
    virtual ~GK400RBPreamp() = default;

    virtual bool prepare (T fs)
    {
        sampleRate = fs;
        auto& p = *parameters;
        const double rate = static_cast<double> (fs);
        p.inputGainDb.prepare (rate);
        p.lowCutTune.prepare (rate);
        p.midContourTune.prepare (rate);
        p.highBoostTune.prepare (rate);
        meter.prepare (fs);
        for (auto* f : { &lowCutFilter, &shelfFilter, &midContourFilter, &highBoostFilter })
        {
            f->prepare (fs);
        }
        for (auto* s : { &midContourSwitch, &highBoostSwitch })
        {
            s->fadeTimeMs = T (60);
            s->sampleRate = fs;
            // The 60 ms fade as a share per sample: 16.666666 is 1000 / 60, so at 48 kHz the step
            // is 1/2880 and 2880 samples make the fade. It has to change together with fadeTimeMs.
            // The minimum keeps a step from exceeding the whole fade.
            s->step = std::min (T (16.666666) / fs, T (1));
        }
        midContourSwitch.processor = [this] (T x) { return midContourFilter.processSample (x); };
        highBoostSwitch.processor = [this] (T x) { return highBoost (x); };
        midGain.prepare (rate);
        gainSwitchFactor.prepare (rate);

        // Puts the switch factor straight onto the current position's gain, so playback does not
        // open with a glide from an older one.
        const T f = kGainSwitch[gainIndex (p.preampGain.current)];
        if (std::abs (gainSwitchFactor.current - f) >= fxEpsilon<T>)
        {
            gainSwitchFactor.current = gainSwitchFactor.target = f;
            gainSwitchFactor.active = false;
        }
        // Has to follow the lines above, because linearGain multiplies by the switch factor's
        // current value.
        p.inputGainLinear = linearGain();
        reset();
        return true;
    }

    // Clears only filter and meter memory; gain ramps, switch fades and the countdown carry on
    // from where they are.
    virtual void reset()
    {
        meter.clearState();
        for (auto* f : { &lowCutFilter, &shelfFilter, &midContourFilter, &highBoostFilter })
            f->clearState();
    }

    virtual T processSample (T x)
    {
        auto& p = *parameters;
        // These two ramps tick here and not in update, which returns early once its flag falls and
        // would leave them stuck partway. The linear gain is recomputed only when the switch
        // factor moved, and holds for the samples between.
        if (--controlCountdown <= 0)
        {
            controlCountdown = 4;
            midGain.tick();
            if (gainSwitchFactor.tick())
                p.inputGainLinear = linearGain();
        }
        T y = lowCutFilter.processSample (x);
        y = shelfFilter.processSample (y);
        y = y * midGain.current * p.inputGainLinear;
        y = highBoostSwitch.processSample (y);
        y = midContourSwitch.processSample (y);
        p.meterLevel.store (static_cast<T> (meter.processSample (y)), std::memory_order_relaxed);
        return y;
    }

    void update (bool force)
    {
        auto& p = *parameters;
        if (! force && ! p.changed)
            return;
        const bool gainTicked = p.inputGainDb.tick();
        const bool positionTicked = p.preampGain.tick();
        const bool lowCutTicked = p.lowCut.tick();
        const bool lowCutTuneTicked = p.lowCutTune.tick();
        const bool extendTicked = p.extendLF.tick();
        const bool midTicked = p.midContour.tick();
        const bool midTuneTicked = p.midContourTune.tick();
        const bool boostTicked = p.highBoost.tick();
        const bool boostTuneTicked = p.highBoostTune.tick();
        bool moved = false;

        if (positionTicked)
        {
            // Only sets the target; processSample glides the factor there.
            gainSwitchFactor.setTarget (kGainSwitch[gainIndex (p.preampGain.current)]);
            moved = true;
        }
        if (lowCutTicked || lowCutTuneTicked || extendTicked)
        {
            // This switch has no crossfade: the filter stays in the path and its corner moves. Off
            // is 20 Hz. On, with the tune centred, it is 150 + 75 = 225 Hz, or 150 - 25 = 125 Hz
            // with extendLF.
            T f = T (20);
            if (p.lowCut.current)
            {
                const T tuned = (fxClampTo (p.lowCutTune.current, T (-1), T (1)) + T (1)) * T (150);
                f = p.extendLF.current ? tuned - T (25) : tuned + T (75);
            }
            lowCutSettings->frequency = f;
            lowCutFilter.redesign();
            moved = true;
        }
        if (midTicked || midTuneTicked)
        {
            if (p.midContour.current)
            {
                midContourSettings->frequency = (fxClampTo (p.midContourTune.current, T (-1), T (1)) + T (1)) * T (450) + T (130);
                midContourFilter.redesign();
                midGain.setTarget (T (1.58));
                shelfSettings->gainDb = T (-14);
                shelfSettings->frequency = T (15000);
                midContourSwitch.fadingToDry = false;
            }
            else
            {
                // Turning the contour off restores the top shelf and unity gain, but leaves the
                // contour filter's design alone, since it is still heard while it fades out.
                shelfSettings->gainDb = T (-10);
                shelfSettings->frequency = T (16000);
                midGain.setTarget (T (1));
                midContourSwitch.fadingToDry = true;
            }
            // Starts the crossfade in the direction just chosen. The record is then put at rest on
            // its target, as the crossfade does the smoothing.
            midContourSwitch.settled = false;
            p.midContour.current = p.midContour.target;
            p.midContour.active = false;
            shelfFilter.redesign();
            moved = true;
        }
        if (boostTicked || boostTuneTicked)
        {
            if (p.highBoost.current)
            {
                highBoostSettings->gainDb = (fxClampTo (p.highBoostTune.current, T (-1), T (1)) + T (1)) * T (10) + T (7);
                highBoostSwitch.fadingToDry = false;
            }
            else
                highBoostSwitch.fadingToDry = true;
            highBoostSwitch.settled = false;
            highBoostFilter.redesign();
            moved = true;
        }
        if (gainTicked || positionTicked || boostTicked)
        {
            p.inputGainLinear = linearGain();
            // The blend follows the input gain in dB alone, not the gain switch. boostTicked is
            // among the conditions so that switching the boost on also refreshes the blend, which
            // starts at 0.
            highBoostBlend = blendFor (static_cast<double> (usableInputDb (p.inputGainDb.current)));
            moved = true;
        }
        p.changed = moved;
    }

    // The high boost's share of its path at an input gain of t dB: rising
    // from 0 at -60 dB to 1 at -40 dB, falling to 0 at -2 dB.
    static double blendFor (double t) noexcept
    {
        // -50 dB gives 10 x 0.05 = 0.5, and anything below -60 dB gives 0. Both slopes reach 1 at
        // -40 dB, so the share does not jump there.
        if (t < -40.0)
            return (std::max (t, -60.0) + 60.0) * 0.05;
        if (t > -2.0)
            return 0.0;
        return mapToRange (t, -40.0, -2.0, 1.0, 0.0);
    }

    std::shared_ptr<GK400RBPreampParameters<T>> parameters = std::make_shared<GK400RBPreampParameters<T>>();
    SmoothBypassSwitch<T> midContourSwitch;
    SmoothBypassSwitch<T> highBoostSwitch;
    std::shared_ptr<AudioFilterParameters<T>> lowCutSettings, shelfSettings, midContourSettings, highBoostSettings;
    MeterDetector<T> meter;
    AudioFilter<T> shelfFilter, lowCutFilter, midContourFilter, highBoostFilter;
    double highBoostBlend = 0.0;
    SmoothedParameter<T> gainSwitchFactor { T (100) };
    SmoothedParameter<T> midGain { T (1.58) };
    int32_t controlCountdown = 4;
    T sampleRate = T (44100);

private:
    static void configure (AudioFilterParameters<T>& s, int type, T frequency, T q, T gainDb) noexcept
    {
        s.filterType = type;
        s.frequency = frequency;
        s.q = q;
        s.gainDb = gainDb;
    }


    static void restSwitch (SmoothBypassSwitch<T>& s, bool on) noexcept
    {
        // Sets the gains to their end values so that no fade runs at the start: off is all dry, on
        // is all wet.
        s.settled = ! on;
        s.dryGain = on ? T (0) : T (1);
        s.wetGain = on ? T (1) : T (0);
    }

    T linearGain() const noexcept
    {
        // Uses the factor's current value, not its target, so the result follows the ramp. At -6
        // dB and position 1 it is 0.501 x 31.623, about 15.8; the clamp caps it at 100 x 100 =
        // 10000.
        return std::pow (T (10), usableInputDb (parameters->inputGainDb.current) * T (0.05)) * gainSwitchFactor.current;
    }

    T highBoost (T x)
    {
        const double w = highBoostBlend;
        // The filter runs even when w is 0 and the input passes unchanged, so its state keeps up
        // with the signal for when the blend rises.
        return static_cast<T> ((1.0 - w) * static_cast<double> (x) + w * static_cast<double> (highBoostFilter.processSample (x)));
    }
};
} // namespace kvtPX
