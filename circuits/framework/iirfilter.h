#pragma once

#include "circuits/framework/iirdesign.h"

#include <type_traits>

namespace qv
{
// A designed filter: cascade, digital layout, analog prototype of one kind and
// one or two channel states. A set-up replaces the coefficients only; the
// channel states run on (clear them with state[ch].reset()).
template <class Prototype, int MaxPoles, int Channels>
class iirfilterobject
{
    static_assert(MaxPoles >= 1 && MaxPoles <= kIirMaxPoles, "at most 16 poles");
    static_assert(Channels == 1 || Channels == 2, "one or two channels");

public:
    static constexpr int kMaxPoles = MaxPoles;
    static constexpr int kMaxStages = (MaxPoles + 1) / 2;
    static constexpr int kChannels = Channels;

    iircascade cascade;
    polezerolayout digital;
    Prototype analog;
    iirchannelstate state[Channels];

    iirfilterobject() noexcept
    {
        cascade.setStorage(kMaxStages);
        digital.maxPoles = MaxPoles;
        analog.maxPoles = MaxPoles;
    }

    void setupButterworthLowPass(int order, double sampleRate, double cutoff) noexcept
    {
        static_assert(std::is_same_v<Prototype, butterworthprototype>, "needs a Butterworth filter object");
        analog.design(order);
        lowPassTransform(cutoff / sampleRate, digital, analog);
        cascade.setLayout(digital);
    }

    void setupChebyshevLowPass(int order, double sampleRate, double cutoff, double rippleDb) noexcept
    {
        static_assert(std::is_same_v<Prototype, chebyshevprototype>, "needs a Chebyshev filter object");
        analog.design(order, rippleDb);
        lowPassTransform(cutoff / sampleRate, digital, analog);
        cascade.setLayout(digital);
    }

    void setupChebyshevHighPass(int order, double sampleRate, double cutoff, double rippleDb) noexcept
    {
        static_assert(std::is_same_v<Prototype, chebyshevprototype>, "needs a Chebyshev filter object");
        analog.design(order, rippleDb);
        highPassTransform(cutoff / sampleRate, digital, analog);
        cascade.setLayout(digital);
    }

    // False when the elliptic design failed; the filter then passes the
    // signal unchanged.
    bool setupEllipticLowPass(int order, double sampleRate, double cutoff, double rippleDb, double rolloff) noexcept
    {
        static_assert(std::is_same_v<Prototype, ellipticprototype>, "needs an elliptic filter object");
        const bool designed = analog.design(order, rippleDb, rolloff);
        lowPassTransform(cutoff / sampleRate, digital, analog);
        const bool laidOut = cascade.setLayout(digital);
        return designed && laidOut;
    }

    void processFloat(int count, float* samples, int channel = 0) noexcept
    {
        cascade.processFloat(count, samples, state[channel]);
    }

    void processDouble(int count, double* samples, int channel = 0) noexcept
    {
        cascade.processDouble(count, samples, state[channel]);
    }
};

template <int MaxPoles, int Channels>
using ellipticfilter = iirfilterobject<ellipticprototype, MaxPoles, Channels>;
template <int MaxPoles, int Channels>
using chebyshevfilter = iirfilterobject<chebyshevprototype, MaxPoles, Channels>;
template <int MaxPoles, int Channels>
using butterworthfilter = iirfilterobject<butterworthprototype, MaxPoles, Channels>;
} // namespace qv

// The one-channel elliptic filter of up to 16 poles (buffer resampling, mono
// circuit oversampling).
class iirfilter : public qv::ellipticfilter<16, 1>
{
};

// The two-channel elliptic filter of up to 16 poles (stereo circuit
// oversampling, anti-alias circuit).
class stereoiirfilter : public qv::ellipticfilter<16, 2>
{
};
