/*
 * Hosts the pitch engine as a circuit, at the circuit's rate divided by a whole factor. reset
 * turns the parameters into that factor and an engine setup, then has the module refresh its
 * process functions; getKernel maps the factor to the matching per-sample routine. The stored
 * reduction ties these together: engine setup, reducer and routine must belong to the same factor.
 * Between resets only the pitch reaches the engine.
 */
#include "circuits/effects/pitchshifter.h"

#include "circuits/framework/moduleservices.h"

#include <algorithm>
#include <cmath>

template <typename T>
stft_pitchshifter<T>::stft_pitchshifter (const juce::String& typeName, int suid, juce::ValueTree properties,
                                         jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
stft_pitchshifter<T>::~stft_pitchshifter() = default;

template <typename T>
void stft_pitchshifter<T>::declareParameters()
{
    this->addParameter ("fPitchFactor", 1.0, false);
    this->addParameter ("iNominalFFTlength", 1024, false);
    this->addParameter ("fNominalOversampling", 8.0, false);
    this->addParameter ("iEnvelopeMatching", 1, false);
    this->addParameter ("fEnvelopeMatchingAttackMs", 1.0, false);
    this->addParameter ("fEnvelopeMatchingReleaseMs", 10.0, false);
    this->addParameter ("iTargetMaxSampleRate", 14700, false);
}

template <typename T>
int stft_pitchshifter<T>::roundedUpToPowerOfTwo (int n) noexcept
{
    if (n <= 0)
        return n;
    // Past 2^30 the engine's own limit holds the length anyway.
    int p = 1;
    // 1000 gives 1024. The second test ends the doubling at 2^30, because the next step would
    // overflow int.
    while (p < n && p < (1 << 30))
        p *= 2;
    return p;
}

template <typename T>
int stft_pitchshifter<T>::reductionFactor (double sampleRate, int targetRate) noexcept
{
    // The float circuit divides by the target rounded to single precision.
    const double q = std::floor (sampleRate / static_cast<double> (static_cast<T> (targetRate)));
    // A target of 0 divides to infinity or NaN and runs unreduced. With a target of 14700, 48000
    // gives 3.27 and so 3, while 192000 gives 13.06 and is held to 6, an internal rate of 32000.
    if (! std::isfinite (q))
        return 1;
    return static_cast<int> (std::clamp (q, 1.0, static_cast<double> (kMaxReduction)));
}

template <typename T>
int stft_pitchshifter<T>::engineLength (int nominalLength, int r) noexcept
{
    // Entry 0 is filler so that r indexes directly. A nominal 1024 at r = 3 gives 512 engine
    // samples, which span 1536 circuit samples.
    static constexpr int divisors[] = { 1, 1, 2, 2, 4, 4, 4 };
    return nominalLength / divisors[std::clamp (r, 1, kMaxReduction)];
}

template <typename T>
void stft_pitchshifter<T>::reset()
{
    const int target = static_cast<int> (this->getParameterValue ("iTargetMaxSampleRate"));
    const int nominal = roundedUpToPowerOfTwo (static_cast<int> (this->getParameterValue ("iNominalFFTlength")));
    const double fs = this->sampleRate;
    reduction = reductionFactor (fs, target);

    // The engine runs at the internal rate, so its envelope times are real
    // milliseconds whatever the reduction.
    engine.setup (engineLength (nominal, reduction), fs / reduction,
                  static_cast<double> (this->getParameterValue ("fPitchFactor")),
                  static_cast<double> (this->getParameterValue ("fNominalOversampling")),
                  static_cast<int> (this->getParameterValue ("iEnvelopeMatching")),
                  static_cast<double> (this->getParameterValue ("fEnvelopeMatchingAttackMs")),
                  static_cast<double> (this->getParameterValue ("fEnvelopeMatchingReleaseMs")));

    std::apply ([] (auto&... r) { (r.reset(), ...); }, reducers);

    const qv::ScopedOptionalLock lock (this->getAudioLock());
    // The routine has R compiled in, so an entry fetched before a change of reduction would go on
    // feeding the engine at the old ratio.
    if (auto* owner = this->getModule())
        owner->refreshCircuitProcessFunctions (this);
}

template <typename T>
bool stft_pitchshifter<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (name.contains ("<meta>"))
        return standard_digital<T>::setParameter (name, value);

    const qv::ScopedOptionalLock lock (this->getAudioLock());
    // The value argument is not used: the pitch is read back from the stored parameter, which must
    // already hold the new number.
    if (name == "fPitchFactor")
    {
        // Whatever numeric kind the control stores (a whole-number ratio
        // comes as an integer): the engine's phases run on.
        const auto pitch = this->getParameterValue ("fPitchFactor");
        // Any other kind, such as a string, leaves the engine's pitch as it was.
        if (pitch.isDouble() || pitch.isInt() || pitch.isInt64() || pitch.isBool())
            engine.setPitchFactor (static_cast<T> (static_cast<double> (pitch)));
    }
    else if (name == "iNominalRadix")
    {
        reset(); // which has the module fetch the routine of the new reduction
    }
    return false;
}

template <typename T>
qv::SampleEntry stft_pitchshifter<T>::getKernel (bool)
{
    // R is a template argument, so the run-time factor has to be matched case by case; 1 takes the
    // default. A larger kMaxReduction would need new cases here.
    switch (reduction)
    {
        case 2: return { this, &reducedThunk<2> };
        case 3: return { this, &reducedThunk<3> };
        case 4: return { this, &reducedThunk<4> };
        case 5: return { this, &reducedThunk<5> };
        case 6: return { this, &reducedThunk<6> };
        default: return { this, &directThunk };
    }
}

template <typename T>
void stft_pitchshifter<T>::processMono()
{
    getKernel (true)();
}

template <typename T>
void stft_pitchshifter<T>::processStereo()
{
    getKernel (false)();
}

template class stft_pitchshifter<float>;
template class stft_pitchshifter<double>;
