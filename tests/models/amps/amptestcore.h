/*
 * Runs each sample through one designed filter and a smoothed output gain, then feeds the result
 * to a meter. Parameter writes go into a record, and the control tick at the head of processMono
 * moves those values and redesigns the filter when the corner or the switch has changed. prepare
 * has to come before audio, as an unprepared filter puts out silence. A circuit alias and a
 * once-only registration offer the core under kTestAmpType.
 */
#pragma once

#include "models/amps/frame/ampcorecircuit.h"
#include "models/amps/frame/ampregistration.h"
#include "models/amps/frame/audiofilter.h"
#include "models/amps/frame/digitalampcore.h"
#include "models/amps/frame/meterdetector.h"
#include "models/amps/frame/smoothedparameter.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace amptest
{
// A small amplifier core built the way the models are: a parameter record
// shared with its block, smoothed continuous values and a stepped switch
// applied on control ticks, a designed filter and a meter.
//
// "fGain" (0.5) output gain; "fToneHz" (2000) low-pass corner; "iBright"
// (0) 1 selects a high shelf of +6 dB at the same corner instead. queryValue
// answers "meterLevel" once the meter reaches 0.5.
template <typename T>
class AmpTestCore final : public DigitalAmpCore<T>
{
public:
    struct Record
    {
        SmoothedParameter<T> gain { T (0.5) };
        SmoothedParameter<T> toneHz { T (2000) };
        SmoothedParameter<int32_t> bright { 0 };
    };

    AmpTestCore()
    {
        this->addParameter ("fGain", 0.5);
        this->addParameter ("fToneHz", 2000.0);
        this->addParameter ("iBright", 0);
        // Counting starts after the defaults are in, so setCount holds only later setParameter
        // calls.
        setCount = 0;
    }

    void prepare (T fs) override
    {
        const T rate = this->usableRate (fs);
        record->gain.prepare (static_cast<double> (rate));
        record->toneHz.prepare (static_cast<double> (rate));
        record->gain.active = record->toneHz.active = record->bright.active = true;
        filter.prepare (rate);
        meter.prepare (rate);
        this->restartControl (rate);
        // filter.prepare worked from whatever settings the filter held; this puts in the record's
        // corner and switch and recomputes.
        design();
    }

    void reset() override
    {
        filter.clearState();
        meter.clearState();
    }

    void processMono (T& x) override
    {
        tick();
        x = filter.processSample (x) * record->gain.current;
        // Metered after filter and gain. Relaxed order is enough because the level is a lone value
        // that guards no other data.
        meterLevel.store (meter.processSample (x), std::memory_order_relaxed);
    }

    void processStereo (T& l, T& r) override
    {
        // Both sides get the mean, so 1 and -1 give 0, and the filter and meter advance once per
        // frame.
        T m = (l + r) * T (0.5);
        processMono (m);
        l = r = m;
    }

    void setParameter (const juce::String& name, T value) override
    {
        // Counts and keeps the value for unknown names too.
        ++setCount;
        lastValue = value;
        if (name == "fGain")
            record->gain.setTarget (value);
        else if (name == "fToneHz")
            record->toneHz.setTarget (value);
        else if (name == "iBright")
            record->bright.setNumber (value);
    }

    bool queryValue (const juce::String& name, T& value) override
    {
        if (name != "meterLevel")
            return false;
        const double m = meterLevel.load (std::memory_order_relaxed);
        // Written as a negation so that NaN also answers false; exactly 0.5 passes.
        if (! (m >= 0.5))
            return false;
        value = static_cast<T> (m);
        return true;
    }

    std::shared_ptr<Record> record = std::make_shared<Record>();
    kvtPX::AudioFilter<T> filter;
    kvtPX::MeterDetector<T> meter;
    std::atomic<double> meterLevel { 0.0 };
    int setCount = 0;
    T lastValue = T (0);

private:
    void tick()
    {
        if (! this->controlTick())
            return;
        bool moved = record->toneHz.tick();
        // The tick stands left of the || so that it runs even when the corner has already moved.
        moved = record->bright.tick() || moved;
        record->gain.tick();
        if (moved)
            design();
    }

    void design()
    {
        auto& p = filter.settings();
        const bool shelf = record->bright.current != 0;
        p.filterType = shelf ? kvtPX::AudioFilter<T>::firstOrderHighShelf : kvtPX::AudioFilter<T>::butterworthLowpass;
        p.frequency = record->toneHz.current;
        p.gainDb = shelf ? T (6) : T (0);
        filter.checkQ();
        filter.updateCoefficients();
    }
};

template <typename T>
using amptestcore_circuit = AmpCoreCircuit<AmpTestCore<T>, T>;

inline constexpr const char* kTestAmpType = "amptestcore_circuit";

// After the program's own types, once per process.
inline void registerTestAmp()
{
    // An inline function's static is one object across all translation units, so the flag holds
    // program-wide.
    static std::once_flag once;
    std::call_once (once, [] {
        qv::amps::registerAmpModel<amptestcore_circuit> (kTestAmpType, "Test Amp", "KaspelAmpModels", "Test amp circuit",
                                                         "261228");
    });
}
} // namespace amptest
