/*
 * Shapes the tone with five filters in series and measures the result for the overload read-out.
 * Settings arrive as targets in a shared record; update advances them at control rate and
 * redesigns just the filters whose values moved, while processSample runs the audio and stores the
 * meter level. prepare must come before either, because it passes the sample rate to the ramps,
 * filters and meter. The frequency and gain helpers at the end turn record values into filter
 * settings for both the constructor and update.
 */
#pragma once

#include "models/amps/frame/audiofilter.h"
#include "models/amps/frame/meterdetector.h"
#include "models/amps/frame/smoothedparameter.h"
#include "models/effects/core/fxmodulateddelay.h"

#include <atomic>
#include <memory>

namespace kvtPX
{
// The settings of the GK400RB equaliser; the four voicing records are
// reached by no parameter and stay at their centres.
template <typename T>
struct GK400RBEQParameters
{
    SmoothedParameter<T> bassGainDb { T (-7.5) };
    SmoothedParameter<T> trebleGainDb { T (0) };
    SmoothedParameter<T> loMidGainDb { T (-8) };
    SmoothedParameter<T> hiMidGainDb { T (-8.5) };
    SmoothedParameter<bool> extendLF { false };
    SmoothedParameter<T> bassTune { T (0) };
    SmoothedParameter<T> trebleTune { T (0) };
    SmoothedParameter<T> loMidTune { T (0) };
    SmoothedParameter<T> hiMidTune { T (0) };
    // Stored once per sample by processSample and loaded by the core's queryValue.
    std::atomic<T> meterLevel { T (0) };
    // Raised by the core after it writes a target, and held up by update for as long as some
    // record still moves.
    bool changed = false;
};

// A fixed 30 Hz high-pass, then a bass shelf, two mid peaks and a treble
// shelf, then the equaliser overload meter. The bands are redesigned on
// every control tick of a gain ramp, so a knob move sweeps the band.
template <typename T>
class GK400RBEQ
{
public:
    // Band gains where they are designed: a boost or cut the filters still
    // hold in range, far past any knob.
    static T usableGainDb (T dB) noexcept { return fxClampTo (dB, T (-60), T (40)); }

    GK400RBEQ()
    {
        highPassSettings = highPassFilter.getParameters();
        bassSettings = bassFilter.getParameters();
        trebleSettings = trebleFilter.getParameters();
        loMidSettings = loMidFilter.getParameters();
        hiMidSettings = hiMidFilter.getParameters();
        auto& p = *parameters;
        // Type and Q are set here once; update rewrites only frequency and gain. With the tunes
        // centred, the bands start at 60 Hz (bass), 245 Hz (low mid) and 1180 Hz (high mid).
        set (*highPassSettings, AudioFilter<T>::highpass2, highPassHz(), T (0.707), T (0));
        set (*bassSettings, AudioFilter<T>::firstOrderLowShelf, bassHz(), T (0.707), usableGainDb (p.bassGainDb.current));
        set (*trebleSettings, AudioFilter<T>::firstOrderHighShelf, T (1700), T (0.707), trebleDb());
        set (*loMidSettings, AudioFilter<T>::peakingVariableQ, loMidHz(), T (0.48), usableGainDb (p.loMidGainDb.current));
        set (*hiMidSettings, AudioFilter<T>::peakingVariableQ, hiMidHz(), T (0.45), usableGainDb (p.hiMidGainDb.current));
    }

    virtual ~GK400RBEQ() = default;

    virtual bool prepare (T fs)
    {
        sampleRate = fs;
        auto& p = *parameters;
        const double rate = static_cast<double> (fs);
        for (auto* r : { &p.bassGainDb, &p.trebleGainDb, &p.loMidGainDb, &p.hiMidGainDb, &p.bassTune, &p.trebleTune,
                         &p.loMidTune, &p.hiMidTune })
            r->prepare (rate);
        meter.prepare (fs);
        for (auto* f : filters())
        {
            f->prepare (fs);
        }
        reset();
        return true;
    }

    virtual void reset()
    {
        meter.clearState();
        for (auto* f : filters())
            f->clearState();
    }

    virtual T processSample (T x)
    {
        T y = highPassFilter.processSample (x);
        y = hiMidFilter.processSample (y);
        y = loMidFilter.processSample (y);
        y = bassFilter.processSample (y);
        y = trebleFilter.processSample (y);
        // The meter taps the finished signal, so boosts from all the bands count towards overload;
        // y itself passes on unchanged.
        parameters->meterLevel.store (static_cast<T> (meter.processSample (y)), std::memory_order_relaxed);
        return y;
    }

    // Gets past the gate by force or by the flag, but even a forced pass redesigns only the bands
    // whose records ticked.
    void update (bool force)
    {
        auto& p = *parameters;
        if (! force && ! p.changed)
            return;
        // The ticks are taken up front, into variables. Inside a test such as bass || bassTune,
        // the right-hand record would stand still while the left one moved.
        const bool extend = p.extendLF.tick();
        const bool bass = p.bassGainDb.tick();
        const bool treble = p.trebleGainDb.tick();
        const bool loMid = p.loMidGainDb.tick();
        const bool hiMid = p.hiMidGainDb.tick();
        const bool bassTune = p.bassTune.tick();
        const bool trebleTune = p.trebleTune.tick();
        const bool loMidTune = p.loMidTune.tick();
        const bool hiMidTune = p.hiMidTune.tick();
        bool moved = false;
        if (extend)
        {
            highPassSettings->frequency = highPassHz();
            highPassFilter.redesign();
            moved = true;
        }
        if (bass || bassTune)
        {
            bassSettings->gainDb = usableGainDb (p.bassGainDb.current);
            bassSettings->frequency = bassHz();
            bassFilter.redesign();
            moved = true;
        }
        if (treble || trebleTune)
        {
            // The tune shifts this shelf's gain instead of its frequency, which stays at 1700 Hz.
            trebleSettings->gainDb = trebleDb();
            trebleFilter.redesign();
            moved = true;
        }
        if (loMid || loMidTune)
        {
            loMidSettings->gainDb = usableGainDb (p.loMidGainDb.current);
            loMidSettings->frequency = loMidHz();
            loMidFilter.redesign();
            moved = true;
        }
        if (hiMid || hiMidTune)
        {
            hiMidSettings->gainDb = usableGainDb (p.hiMidGainDb.current);
            hiMidSettings->frequency = hiMidHz();
            hiMidFilter.redesign();
            moved = true;
        }
        // Stays up through a ramp and drops on the first pass where nothing ticked, after which
        // update costs one test. A 0.125 s ramp at 48 kHz is 6000 samples, or about 1500 passes.
        p.changed = moved;
    }

    std::shared_ptr<GK400RBEQParameters<T>> parameters = std::make_shared<GK400RBEQParameters<T>>();
    std::shared_ptr<AudioFilterParameters<T>> highPassSettings, bassSettings, trebleSettings, loMidSettings, hiMidSettings;
    MeterDetector<T> meter;
    AudioFilter<T> highPassFilter, bassFilter, trebleFilter, loMidFilter, hiMidFilter;
    T sampleRate = T (44100);

private:
    // Maps -1..1 to 0..2 with the centre at 1, clamping anything outside. The bass corner
    // therefore runs from 5 Hz through 60 Hz to 115 Hz.
    static T tune (const SmoothedParameter<T>& r) noexcept { return fxClampTo (r.current, T (-1), T (1)) + T (1); }

    T highPassHz() const noexcept { return parameters->extendLF.current ? T (20) : T (30); }
    T bassHz() const noexcept { return tune (parameters->bassTune) * T (55) + T (5); }
    T trebleDb() const noexcept
    {
        // The tune adds -6 to +6 dB, and nothing at its centre: 1 x 6 - 6 = 0. It is added after
        // the clamp, so the sum can reach 46 dB.
        return usableGainDb (parameters->trebleGainDb.current) + tune (parameters->trebleTune) * T (6) - T (6);
    }
    T loMidHz() const noexcept { return tune (parameters->loMidTune) * T (200) + T (45); }
    T hiMidHz() const noexcept { return tune (parameters->hiMidTune) * T (800) + T (380); }

    // prepare and reset loop over this list, so a filter left out would get neither its rate nor
    // its clearing. The order here is not the signal order.
    std::array<AudioFilter<T>*, 5> filters() noexcept
    {
        return { &highPassFilter, &bassFilter, &trebleFilter, &loMidFilter, &hiMidFilter };
    }

    static void set (AudioFilterParameters<T>& s, int type, T frequency, T q, T gainDb) noexcept
    {
        s.filterType = type;
        s.frequency = frequency;
        s.q = q;
        s.gainDb = gainDb;
    }

};
} // namespace kvtPX
