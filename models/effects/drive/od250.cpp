#include "models/effects/drive/od250.h"

#include "circuits/framework/forceinline.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/drive/od250registration.h"
#include "models/effects/drive/od250tables.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
template <typename T>
constexpr bool isFloat = std::is_same_v<T, float>;

// The first stage's input gain (+15.5 dB, inverted), the bias lowpass gain
// (+12 dB), the second stage's gain (+10 dB), the third stage's (+23 dB) and
// the low branch's (-7 dB, inverted).
template <typename T>
T stageAGainDb() noexcept
{
    static const T value = fxDriveDecibels<T> (5.956622f, 15.5);
    return value;
}
template <typename T>
T biasGainDb() noexcept
{
    static const T value = fxDriveDecibels<T> (3.981072f, 12.0);
    return value;
}
template <typename T>
T stageBGainDb() noexcept
{
    static const T value = fxDriveDecibels<T> (3.1622777f, 10.0);
    return value;
}
template <typename T>
T stageCGainDb() noexcept
{
    static const T value = fxDriveDecibels<T> (14.125375f, 23.0);
    return value;
}
template <typename T>
T lowPathGain() noexcept
{
    static const T value = -fxDriveDecibels<T> (0.4466836f, -7.0);
    return value;
}

// The float model's literals, widened in the double model.
template <typename T>
constexpr T kInputScale = T (1.57f);
template <typename T>
constexpr T kLevelScale = T (0.4f);

// Where the corner stops: 0.45 of the rate leaves the high-pass a clear
// design below half the rate.
constexpr double kCornerCeiling = 0.45;
} // namespace

template <typename T>
T ZEPH_DOD250<T>::cornerHz (T g) noexcept
{
    // The float model has coefficients of its own; the two agree to 1e-4 Hz.
    const T c4 = isFloat<T> ? T (1000.735f) : T (1000.7349568999999);
    const T c3 = isFloat<T> ? T (1143.8789f) : T (1143.8788430999998);
    const T c2 = isFloat<T> ? T (555.65485f) : T (555.6548431);
    const T c1 = isFloat<T> ? T (55.54666f) : T (55.546656899999995);
    const T c0 = isFloat<T> ? T (2.7573001f) : T (2.7573);
    return (((c4 * g - c3) * g + c2) * g - c1) * g + c0;
}

template <typename T>
void ZEPH_DOD250<T>::gainCornerRange (T rate, T& low, T& high) noexcept
{
    // The quartic is convex with its minimum near 0.0605, so the gains that
    // keep it under a ceiling form one interval around there; each end is
    // found by bisection between the minimum and a gain past the ceiling.
    const T ceiling = T (kCornerCeiling) * rate;
    const T bottom = T (0.0605);
    if (! (cornerHz (bottom) < ceiling))
    {
        low = high = bottom;
        return;
    }
    auto edge = [&] (T direction) {
        T inside = bottom, outside = bottom + direction;
        for (int i = 0; i < 64 && ! (cornerHz (outside) > ceiling); ++i)
        {
            inside = outside;
            outside = bottom + (outside - bottom) * T (2);
        }
        for (int i = 0; i < 64; ++i)
        {
            const T mid = (inside + outside) * T (0.5);
            if (cornerHz (mid) > ceiling)
                outside = mid;
            else
                inside = mid;
        }
        return inside;
    };
    low = edge (T (-1));
    high = edge (T (1));
}

template <typename T>
void DOD250Channel<T>::applySettings (DOD250Settings<T>& s, unsigned controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        const T rate = static_cast<T> (fxInternalRate (static_cast<double> (fs), 4));
        internalRate = rate;

        // No glide across a rate change; both gains are applied afresh.
        s.level.snap();
        s.level.moving = true;
        s.gain.snap();
        s.gain.moving = true;

        fxConfigureResampler (resampler, fs, rate);

        s.lowCutSettings.init (fs, FxOnePoleHighpass, T (15));
        lowCut.configure (s.lowCutSettings);
        fxConfigureOnePole (inputHighpass, fs, FxOnePoleHighpass, T (5));
        s.gainHighpassSettings.init (fs, FxOnePoleHighpass, T (200));
        gainHighpass.configure (s.gainHighpassSettings);
        shelfSettings.init (fs, FxBiquadHighShelf, T (3500), T (1.3), T (0.7), T (-2.15));
        shelf.init (shelfSettings);
        auto& sec = section;
        sag.configure (fs);
        sec.cubic.configure (rate, T (2), T (6), biasGainDb<T>());
        fxConfigureExpLowpass (sec.lowPath, rate, T (35), lowPathGain<T>());
        fxConfigureOnePole (sec.stageHighpass, rate, FxOnePoleHighpass, T (10));
        fxConfigureOnePole (sec.sumHighpass, rate, FxOnePoleHighpass, T (28));

        stageALowpass.design (rate, T (1));
        stageBLowpass.design (rate, T (1));
        stageCLowpass.design (rate, T (1400));
        stageCGain = -stageCGainDb<T>() * stageCLowpass.b0();

        shaperA = fxStoredShaperTable<T> (FxWaveshaperKind::knee20);
        shaperB = fxStoredShaperTable (FxWaveshaperKind::knee10, T (0.02), -stageBGainDb<T>() / T (0.16), T (0.16));
        shaperC = fxStoredShaperTable (FxWaveshaperKind::knee10, T (0.1), stageCGain / T (0.16), T (0.16));
        steppedA = FxSteppedShaperTable<T>::from (shaperA);
        steppedB = FxSteppedShaperTable<T>::from (shaperB);
        steppedC = FxSteppedShaperTable<T>::from (shaperC);
        sec.stageA.reset();
        sec.stageB.reset();
        sec.stageC.reset();
        // Stage C subtracts its state: its loop adds -a1 / gain times the output.
        sec.stageC.inputScale = T (1);
        sec.stageC.feedback = -(stageCLowpass.a1() / stageCGain);

        ZEPH_DOD250<T>::gainCornerRange (fs, cornerGainLow, cornerGainHigh);

        s.smootherCoeffs.controlInterval = 0;
    }

    if (s.smootherCoeffs.controlInterval != controlInterval)
        s.smootherCoeffs = makeSmootherCoeffs (s.sampleRate.applied, controlInterval, T (0.125));

    if (s.level.moving)
    {
        s.level.tick (s.smootherCoeffs);
        const T level = std::clamp (s.level.current, -ZEPH_DOD250<T>::kMaxLevel, ZEPH_DOD250<T>::kMaxLevel);
        levelGain = kLevelScale<T> * (level * level);
        s.levelRate.value = s.levelRate.applied = s.sampleRate.applied;
        s.levelGain.value = s.levelGain.applied = levelGain;
    }

    if (s.gain.moving)
    {
        s.gain.tick (s.smootherCoeffs);
        const T g = s.gain.current;
        const auto& curves = od250Curves();
        auto& sec = section;
        sec.driveGain = curves.od250DriveGainCurve.evaluate (g);

        // The curves hold their ends; the corner keeps growing with the gain
        // and is held where it would leave the rate's band.
        const T corner = ZEPH_DOD250<T>::cornerHz (std::clamp (g, cornerGainLow, cornerGainHigh));
        auto& hp = s.gainHighpassSettings.frequency;
        if (hp.value != corner || hp.applied != corner)
        {
            hp.value = hp.applied = corner;
            hp.changed = true;
        }
        gainHighpass.update (s.gainHighpassSettings, controlInterval);

        stageALowpass.design (internalRate, curves.od250StageACurve.evaluate (g));
        stageBLowpass.design (internalRate, curves.od250StageBCurve.evaluate (g));
        s.stageALowpass = stageALowpass.settings;
        s.stageBLowpass = stageBLowpass.settings;

        inputGain = -stageAGainDb<T>() * stageALowpass.b0();
        // Stage A adds p a (its a1 is -p); stage B adds its output times a1
        // over its gain.
        sec.stageA.inputScale = T (1);
        sec.stageA.feedback = -stageALowpass.a1();
        sec.stageB.inputScale = stageBLowpass.b0();
        sec.stageB.feedback = stageBLowpass.a1() / stageBGainDb<T>();
        sec.stageA.setBias (curves.od250BiasCurve.evaluate (g), steppedA);
    }
}

namespace
{
// One internal-rate sample of the section, inlined into the converter's
// phase loop.
template <typename T>
QV_ALWAYS_INLINE T runSection (DOD250Section<T>& sec, T u, const FxSteppedShaperTable<T>& shaperA,
                              const FxSteppedShaperTable<T>& shaperB, const FxSteppedShaperTable<T>& shaperC) noexcept
{
    const T a = sec.stageA.process (u, shaperA);
    const T k = fxProcessSection (sec.stageHighpass, a) * sec.driveGain;
    const T hp = sec.cubic.process (k);
    const T h = sec.stageB.process (k, shaperB);
    const T n = fxProcessSection (sec.sumHighpass, hp - sec.cubic.feedback + h);
    const T l = sec.lowPath.process (n);
    return l + sec.stageC.process (n, shaperC);
}
} // namespace

template <typename T>
T DOD250Channel<T>::processSample (T x) noexcept
{
    const T x1 = x * kInputScale<T>;
    const T y = fxProcessSection (lowCut, fxProcessSection (gainHighpass, fxProcessSection (inputHighpass, x1)));
    const T u = sag.takeFrom (y) * inputGain;
    const T z = resampler.processUnrolled (u, [this] (T v) noexcept { return runSection (section, v, steppedA, steppedB, steppedC); });
    return fxProcessSection (shelf, z) * levelGain;
}

template <typename T>
void DOD250Section<T>::reset() noexcept
{
    stageA.reset();
    stageB.reset();
    stageC.reset();
    cubic.reset();
    lowPath.reset();
    stageHighpass.reset();
    sumHighpass.reset();
}

template <typename T>
void DOD250Channel<T>::resetFrom (const DOD250Channel& source) noexcept
{
    if (&source != this)
        *this = source;
    inputHighpass.reset();
    gainHighpass.reset();
    lowCut.reset();
    shelf.reset();
    sag.reset();
    section.reset();
}

template <typename T>
ZEPH_DOD250<T>::ZEPH_DOD250()
{
    const auto& defaults = od250Defaults();
    this->parameters.clear();
    this->addParameter ("fLevel", defaults.fLevel);
    this->addParameter ("fGain", defaults.fGain);

    this->settings.sampleRate.set (static_cast<T> (static_cast<double> (defaults.nominalSampleRate)));
    this->settings.level.target = static_cast<T> (static_cast<double> (defaults.fLevel));
    this->settings.level.moving = true;
    this->settings.gain.target = static_cast<T> (static_cast<double> (defaults.fGain));
    this->settings.gain.moving = true;

    this->start (2);
}

template <typename T>
void ZEPH_DOD250<T>::setParameter (const juce::String& name, T value)
{
    // Owners that call the core directly get non-finite values dropped here.
    if (! std::isfinite (value))
        return;
    if (name == "fLevel")
        this->settings.level.set (value);
    else if (name == "fGain")
        this->settings.gain.set (value);
}

template struct DOD250Section<float>;
template struct DOD250Section<double>;
template struct DOD250Channel<float>;
template struct DOD250Channel<double>;
template class ZEPH_DOD250<float>;
template class ZEPH_DOD250<double>;

void registerDOD250Circuit()
{
    qv::fx::registerModel<DOD250ZEPH_circuit> ("DOD250ZEPH_circuit", "OD250 Overdrive", "ZEPHFXModels",
                                               "OD250 Overdrive Circuit", "220422");
}
