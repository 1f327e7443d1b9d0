/*
 * Mixes a dry signal with a wet one computed at a reduced rate from random early reflections and
 * recirculating delay loops. reset() derives the line lengths, the tap pattern and the shelf from
 * the divided rate, and the process routines then rely on those sizes without checking them.
 * setParameter() retargets the level and size glides in place, while other names lead to a full
 * reset(). getKernel() picks the reverb or the pass-through routine from the enabled flag, so a
 * change of that flag takes effect once the routine is fetched again.
 */
#include "circuits/effects/ambiencereverb.h"

#include "circuits/framework/moduleservices.h"

#include "circuits/framework/dbgain.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kTargetRate = 14000.0;
// Slightly longer than the latest reflection at 350 ms: at 14 kHz the line holds 4970 samples and
// that reflection needs 4900.
constexpr double kReflectionLineSeconds = 0.35500001907348633;
constexpr double kLoopMs = 42.0;
constexpr double kEchoMs = 350.0;
constexpr double kSizePerMs = 0.002857142857142857; // 1 / 350
constexpr double kKeepThreshold = 0.06249658763408661;

thread_local std::uint32_t randomState = 1;
} // namespace

namespace qv::effects
{
int ambienceRandom() noexcept
{
    // Unsigned arithmetic wraps modulo 2^32, which the generator depends on. From state 1 the new
    // state is 2745024, and the first draw is 41.
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int> ((randomState >> 16) & 32767u);
}

void seedAmbienceRandom (std::uint32_t seed) noexcept
{
    randomState = seed;
}
} // namespace qv::effects

template <typename T>
reverb_ambience_a<T>::reverb_ambience_a (const juce::String& typeName, int suid, juce::ValueTree properties,
                                         jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
reverb_ambience_a<T>::~reverb_ambience_a() = default;

template <typename T>
void reverb_ambience_a<T>::declareParameters()
{
    this->addParameter ("fAmountDB", -6.0, false);
    this->addParameter ("fSizeMS", 150.0, false);
    this->addParameter ("bEnable", 0, false);
    this->addParameter ("iEnablementForcesChannelUsage", 1, false);
}

template <typename T>
T reverb_ambience_a<T>::readLevelParameter (T fallback)
{
    // The factor makes 6 dB very nearly a doubling, so the default of -6 gives about 0.5. In float
    // the exponential overflows from about 768 dB, and the caller's fallback is returned: 0 from
    // reset(), the present target from setParameter().
    const double dB = static_cast<double> (this->getParameterValue ("fAmountDB"));
    if (std::isnan (dB) || dB <= qv::kMinusInfinityDB)
        return 0;
    T linear;
    if constexpr (std::is_same_v<T, float>)
        linear = std::exp (static_cast<float> (dB) * 0.1155268f);
    else
        linear = std::exp (dB * 0.1155268022181146);
    // A level too loud for the sample type leaves the glide where it heads.
    return std::isfinite (linear) ? linear : fallback;
}

template <typename T>
T reverb_ambience_a<T>::readSizeParameter()
{
    const double ms = static_cast<double> (this->getParameterValue ("fSizeMS"));
    const T factor = static_cast<T> (ms * kSizePerMs);
    // Below 0 the taps would read beyond the line's oldest sample: a
    // negative (or NaN) size reads as 0, every reflection at the line's end.
    if (! (factor > 0))
        return 0;
    // The cap at 1 keeps a scaled delay within the line, which lets readTaps() wrap a position
    // just once. The default 150 ms gives about 0.43.
    return std::min (factor, static_cast<T> (1));
}

template <typename T>
void reverb_ambience_a<T>::reset()
{
    // The divided rate comes first because all lengths below follow from it. drawTaps() also needs
    // tapScale and the line length in place, since it tests gains against the one and clamps
    // delays to the other.
    dividedRate = divider.setup (this->sampleRate, kTargetRate);
    const double R = dividedRate;
    enabled = static_cast<int> (this->getParameterValue ("bEnable")) == 1;
    tapScale = 1;
    level.jumpTo (readLevelParameter (0));
    size.jumpTo (readSizeParameter());
    outputScale = static_cast<T> (0.42857143);

    // A rate that is not set yet still leaves one sample in every line, so
    // the routines never index an empty buffer.
    const int lineLength = std::max (1, static_cast<int> (R * kReflectionLineSeconds));
    for (auto* line : { &leftLine, &rightLine })
    {
        line->samples.ensureSize (lineLength);
        line->samples.fill (0);
        line->length = lineLength;
        line->writeIndex = 0;
    }

    drawTaps();

    const int loopLength = std::max (1, static_cast<int> (kLoopMs * 0.001 * R));
    const int echoLength = std::max (1, static_cast<int> (kEchoMs * 0.001 * R));
    for (int i = 0; i < loopCount; ++i)
    {
        auto& line = loops[i];
        line.length = (i == loopA || i == loopB) ? loopLength : echoLength;
        line.samples.allocate (line.length);
        line.index = 0;
    }

    shelf.setHighShelf (R, 1000.0, -10.0, 0.5);
    for (int c = 0; c < 2; ++c)
        shelf.x1[c] = shelf.x2[c] = shelf.y1[c] = shelf.y2[c] = 0;
}

template <typename T>
void reverb_ambience_a<T>::drawTaps()
{
    const double R = dividedRate;
    const int lastPosition = leftLine.length - 1;
    auto delayFor = [R, lastPosition] (float ms) {
        const int d = static_cast<int> (static_cast<double> (ms) * R * 0.001);
        return std::clamp (d, 0, lastPosition);
    };
    auto gainFor = [] (float ms) {
        return static_cast<T> (1) / (static_cast<T> (ms) * static_cast<T> (0.054285714) + static_cast<T> (1));
    };

    // The pattern's spread and its normalising sums are single precision in
    // both variants, so float and double circuits draw the same room. The
    // right sum starts at 1: the right reflections sum to S / (1 + S) rather
    // than 1, a little quieter than the left, and stored sounds were voiced
    // with that balance.
    tapCount = 0;
    float leftSum = 0.0f;
    float rightSum = 1.0f;
    for (int j = 0; j < kMaxTaps; ++j)
    {
        // w falls from 1 to about 0.504, narrowing the spread: the first pair can land anywhere
        // from about 0 to 350 ms, the last only from about 174 ms on.
        const float w = 1.0f - static_cast<float> (j) * 0.00390625f;
        const float leftMs = 350.0f - static_cast<float> (qv::effects::ambienceRandom() % 10000) * w * 0.035f;
        leftDelays[tapCount] = delayFor (leftMs);
        const float rightMs = 350.0f - static_cast<float> (qv::effects::ambienceRandom() % 10000) * w * 0.035f;
        rightDelays[tapCount] = delayFor (rightMs);
        leftGains[tapCount] = gainFor (leftMs);
        rightGains[tapCount] = gainFor (rightMs);

        // A pair stays if either side is loud enough, which means earlier than about 276 ms;
        // otherwise the next pair overwrites its slot. On a fresh thread the first draws, 41 and
        // 18467, give 348.6 ms on the left (gain 0.050) and 53.7 ms on the right (gain 0.256), so
        // the right side keeps the pair.
        if (static_cast<double> (tapScale * leftGains[tapCount]) >= kKeepThreshold
            || static_cast<double> (tapScale * rightGains[tapCount]) >= kKeepThreshold)
        {
            leftSum += static_cast<float> (leftGains[tapCount]);
            rightSum += static_cast<float> (rightGains[tapCount]);
            ++tapCount;
        }
    }

    // With no pair kept the left sum is 0, and the test avoids dividing by it. For raw gains
    // summing to 9 on both sides, the left ends at 1 and the right at 0.9.
    const auto leftFactor = static_cast<T> (leftSum != 0.0f ? static_cast<float> (1.0 / leftSum) : 1.0f);
    const auto rightFactor = static_cast<T> (rightSum != 0.0f ? static_cast<float> (1.0 / rightSum) : 1.0f);
    for (int i = 0; i < tapCount; ++i)
    {
        leftGains[i] *= leftFactor;
        rightGains[i] *= rightFactor;
    }
}

template <typename T>
void reverb_ambience_a<T>::sampleRateChanged()
{
    // Only the running history is cleared; lengths, taps and shelf coefficients stay as the last
    // reset() left them.
    for (auto* line : { &leftLine, &rightLine })
    {
        line->samples.fill (0);
        line->writeIndex = 0;
    }
    for (auto& line : loops)
    {
        line.samples.fill (0, 0, line.length);
        line.index = 0;
    }
    for (int c = 0; c < 2; ++c)
        shelf.x1[c] = shelf.x2[c] = shelf.y1[c] = shelf.y2[c] = 0;
    divider.reset();
}

template <typename T>
bool reverb_ambience_a<T>::setParameter (const juce::String& name, const juce::var& value)
{
    {
        // The inner block releases this lock before requestChannelUsage(), which raises the busy
        // counter first and then takes the lock itself. The readers fetch the stored parameter,
        // not value, so the store must already hold the new setting.
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        if (name == "fAmountDB")
            level.setTarget (readLevelParameter (level.target));
        else if (name == "fSizeMS")
            size.setTarget (readSizeParameter());
        else
            reset();
    }
    if (name == "bEnable")
        requestChannelUsage (value);
    return false;
}

template <typename T>
void reverb_ambience_a<T>::requestChannelUsage (const juce::var& enableValue)
{
    const bool forcesChannels = static_cast<int> (this->getParameterValue ("iEnablementForcesChannelUsage")) == 1;
    auto* owner = this->getModule();
    if (owner == nullptr)
        return;

    // The channel count is read by every block: it changes the way any edit
    // of the engine does, with the busy counter raised and the processing
    // lock held, and the routine is fetched anew inside the same span.
    const jScopedBusyCount busy (owner->getEngine());
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    if (forcesChannels)
        owner->setNumChannels (static_cast<int> (enableValue) == 1 ? 2 : 1);
    // Needed even when the channel count stays put, because the enabled flag decides which routine
    // getKernel() returns.
    owner->refreshCircuitProcessFunctions (this);
}

template <typename T>
qv::SampleEntry reverb_ambience_a<T>::getKernel (bool mono)
{
    if (! enabled)
        return this->template standardKernel<reverb_ambience_a> (mono);
    return mono ? qv::SampleEntry { this, &ambienceMonoThunk } : qv::SampleEntry { this, &ambienceStereoThunk };
}

template <typename T>
void reverb_ambience_a<T>::ambienceMonoThunk (void* object)
{
    // The qualified name bypasses virtual dispatch, so an override in a derived class is not
    // reached through this thunk.
    static_cast<reverb_ambience_a*> (object)->reverb_ambience_a::processAmbienceMono();
}

template <typename T>
void reverb_ambience_a<T>::ambienceStereoThunk (void* object)
{
    static_cast<reverb_ambience_a*> (object)->reverb_ambience_a::processAmbienceStereo();
}

template <typename T>
void reverb_ambience_a<T>::processMono()
{
    this->outputs[0].value[0] = this->outputs[0].value[1] = this->inputs[0].value[0];
}

template <typename T>
void reverb_ambience_a<T>::processStereo()
{
    this->outputs[0].value[0] = this->inputs[0].value[0];
    this->outputs[0].value[1] = this->inputs[0].value[1];
}

template <typename T>
T reverb_ambience_a<T>::readTaps (const reflectionline& line, const std::int32_t* delays, const T* gains,
                                  T* values) noexcept
{
    const T s = size.current;
    const T at = static_cast<T> (line.writeIndex);
    const T* samples = line.samples.getData();
    T sum = 0;
    for (int i = 0; i < tapCount; ++i)
    {
        // write() has already advanced writeIndex, so a scaled delay of 1 hits the newest sample
        // and 0 the oldest. With length 4970, writeIndex 100, delay 700 and size 0.5 the position
        // is 100 - 350 = -250, which wraps to 4720.
        int position = static_cast<int> (at - static_cast<T> (delays[i]) * s);
        if (position < 0)
            position += line.length;
        values[i] = samples[position];
        sum += gains[i] * values[i];
    }
    return sum;
}

template <typename T>
T reverb_ambience_a<T>::shelfStep (T u, int channel) noexcept
{
    T y = shelf.gain * u + shelf.zero * shelf.x1[channel] + shelf.pole * shelf.y1[channel];
    y = genfilter<T>::flushTiny (y);
    shelf.x1[channel] = u;
    shelf.y1[channel] = y;
    return y;
}

template <typename T>
void reverb_ambience_a<T>::processAmbienceMono()
{
    const T x = static_cast<T> (this->inputs[0].value[0]);
    T d;
    if (divider.accumulateMono (x, d))
    {
        leftLine.write (d);
        size.advance();
        const T taps = readTaps (leftLine, leftDelays, leftGains, leftValues);
        auto& A = loops[loopA];
        auto& C = loops[loopC];
        const T a = A.current();
        const T y = shelfStep (static_cast<T> (0.65) * a, 0);
        // The echo line stores an eighth of the total and returns half of that, so 0.0625 of it
        // comes back 350 ms later. Both lines are read before replace(), which overwrites the slot
        // and moves the index on.
        const T total = taps + (static_cast<T> (0.5) * C.current() + y);
        C.replace (static_cast<T> (0.125) * total);
        A.replace (total);
        divider.interpolateMono (tapScale * outputScale * a);
    }
    const T wet = divider.outputMono();
    level.advance();
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (level.current * wet + x);
}

template <typename T>
void reverb_ambience_a<T>::processAmbienceStereo()
{
    const T xL = static_cast<T> (this->inputs[0].value[0]);
    const T xR = static_cast<T> (this->inputs[0].value[1]);
    T dL, dR;
    if (divider.accumulateStereo (xL, xR, dL, dR))
    {
        leftLine.write (dL);
        // One step per decimated sample, ahead of both reads, so the two channels use the same
        // size.
        size.advance();
        const T tapsL = readTaps (leftLine, leftDelays, leftGains, leftValues);
        rightLine.write (dR);
        const T tapsR = readTaps (rightLine, rightDelays, rightGains, rightValues);

        auto& A = loops[loopA];
        auto& B = loops[loopB];
        auto& C = loops[loopC];
        auto& D = loops[loopD];
        // The left total reads B but is stored in A, and the right does the reverse. A left
        // reflection is therefore heard on the left after 42 ms and on the right after 84 ms,
        // while the echoes in C and D stay on their own side.
        const T bL = B.current();
        const T yL = shelfStep (static_cast<T> (0.65) * bL, 0);
        const T totalL = tapsL + (static_cast<T> (0.5) * D.current() + yL);
        const T aR = A.current();
        const T yR = shelfStep (static_cast<T> (0.65) * aR, 1);
        const T totalR = tapsR + (static_cast<T> (0.5) * C.current() + yR);
        D.replace (static_cast<T> (0.125) * totalL);
        C.replace (static_cast<T> (0.125) * totalR);
        A.replace (totalL);
        B.replace (totalR);
        divider.interpolateStereo (tapScale * outputScale * aR, tapScale * outputScale * bL);
    }
    T wetL, wetR;
    divider.outputStereo (wetL, wetR);
    // The right channel takes the level before this sample's glide step,
    // the left the one after it.
    this->outputs[0].value[1] = static_cast<float> (level.current * wetR + xR);
    level.advance();
    this->outputs[0].value[0] = static_cast<float> (level.current * wetL + xL);
}

// The header declares these two instantiations extern, so the member definitions are emitted here;
// another sample type would need its own line.
template class reverb_ambience_a<float>;
template class reverb_ambience_a<double>;
