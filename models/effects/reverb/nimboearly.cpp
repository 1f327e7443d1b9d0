/*
 * Builds the early reflections: each input channel goes into its own delay line, and each output
 * is a sum of signed taps read back from that line. The table gives tap times in seconds; update
 * turns the chosen row into sample delays and gains, and process works from those stored results
 * alone. An update with a marked rate has to give the lines their length before process runs, and
 * reserve comes ahead of that so the sizing stays inside memory already taken.
 */
#include "models/effects/reverb/nimboearly.h"

#include "models/effects/core/fxallpassdelay.h"

#include <algorithm>
#include <cmath>

// {seconds, gain} of every tap; each value is the single-precision float
// the shortest decimal below converts to.
const NimboEarlyTap nimboEarlyTapPatterns[kNimboEarlyPatternCount][16] = {
    { { 0.011667f, 0.832536f }, { 0.012104f, 0.6940752f }, { 0.014188f, -0.242984f }, { 0.016604f, 0.30136f }, { 0.019771f, 0.255024f }, { 0.022958f, 0.284176f }, { 0.024542f, -0.350016f }, { 0.034f, 0.195472f },
      { 0.010333f, 0.469448f }, { 0.010604f, 0.5036f }, { 0.012792f, 0.404192f }, { 0.013542f, 0.297224f }, { 0.013875f, 0.317016f }, { 0.020604f, 0.37332f }, { 0.023146f, 0.180544f }, { 0.032125f, 0.1948f } },
    { { 0.015354f, 0.284425f }, { 0.017f, 0.232255f }, { 0.017771f, 0.607395f }, { 0.019125f, 0.322455f }, { 0.023063f, 0.444085f }, { 0.023667f, -0.30865f }, { 0.028396f, 0.319865f }, { 0.036292f, 0.47257f },
      { 0.015438f, 0.412065f }, { 0.017042f, 0.2591f }, { 0.018104f, 0.50637f }, { 0.01875f, -0.496555f }, { 0.019042f, 0.473115f }, { 0.023f, 0.516975f }, { 0.02875f, 0.51047f }, { 0.032f, 0.326565f } },
    { { 0.011771f, 0.729624f }, { 0.012958f, -0.353668f }, { 0.013979f, 0.419853f }, { 0.020958f, 0.338919f }, { 0.021521f, 0.333886f }, { 0.025271f, -0.274218f }, { 0.030563f, 0.339311f }, { 0.041729f, -0.269829f },
      { 0.01225f, 0.712194f }, { 0.013646f, 0.232862f }, { 0.014729f, 0.174216f }, { 0.01975f, 0.523712f }, { 0.020729f, -0.505939f }, { 0.027667f, 0.327033f }, { 0.034833f, 0.200718f }, { 0.040208f, 0.256207f } },
    { { 0.022063f, -0.251562f }, { 0.030354f, -0.721356f }, { 0.030417f, -0.331242f }, { 0.032813f, -0.24669f }, { 0.039563f, 0.274248f }, { 0.043646f, 0.31488f }, { 0.043729f, 0.242184f }, { 0.044625f, 0.223692f },
      { 0.026125f, 0.40986f }, { 0.028792f, 0.529176f }, { 0.029375f, -0.44172f }, { 0.030938f, 0.278706f }, { 0.032083f, 0.285198f }, { 0.039563f, 0.330864f }, { 0.04275f, 0.417012f }, { 0.042813f, 0.431172f } },
    { { 0.020146f, 0.524382f }, { 0.020375f, -0.476592f }, { 0.023f, 0.552264f }, { 0.024813f, -0.667308f }, { 0.025125f, -0.369954f }, { 0.029479f, 0.3021f }, { 0.039813f, 0.303492f }, { 0.042104f, -0.345264f },
      { 0.019354f, -0.681006f }, { 0.019479f, 0.445806f }, { 0.024188f, -0.272988f }, { 0.026f, -0.25389f }, { 0.026271f, -0.338958f }, { 0.030396f, 0.339348f }, { 0.035458f, -0.277428f }, { 0.04275f, -0.219354f } },
    { { 0.021292f, -0.53475f }, { 0.021667f, -1.002528f }, { 0.026708f, 0.284214f }, { 0.034208f, -0.43266f }, { 0.038604f, 0.644394f }, { 0.04075f, 0.423786f }, { 0.041479f, 0.682578f }, { 0.043042f, 0.355344f },
      { 0.019292f, -0.573654f }, { 0.019625f, 0.40425f }, { 0.024875f, -0.362364f }, { 0.025083f, 0.342882f }, { 0.031667f, -0.358218f }, { 0.031896f, 0.392778f }, { 0.03225f, -0.359874f }, { 0.043792f, 0.602772f } },
    { { 0.012188f, 0.361098f }, { 0.017667f, 0.695412f }, { 0.018813f, -0.49791f }, { 0.019313f, -0.48156f }, { 0.025542f, 0.473856f }, { 0.026938f, -0.449418f }, { 0.028125f, -0.428694f }, { 0.036625f, 0.364458f },
      { 0.013708f, 0.573654f }, { 0.015438f, 0.573654f }, { 0.015688f, -0.503094f }, { 0.017708f, -0.557376f }, { 0.018167f, -0.399162f }, { 0.030458f, 0.438174f }, { 0.042354f, 0.459354f }, { 0.053563f, 0.449934f } },
    { { 0.024583f, 0.13334f }, { 0.032771f, 1.252965f }, { 0.032813f, -0.269135f }, { 0.032917f, 0.124295f }, { 0.034333f, 0.146035f }, { 0.034688f, 0.099875f }, { 0.034875f, -0.169225f }, { 0.035292f, 0.193625f },
      { 0.024563f, 0.365565f }, { 0.024646f, -0.223855f }, { 0.034729f, 0.22463f }, { 0.034833f, -0.16161f }, { 0.035167f, 0.155585f }, { 0.037604f, 0.14027f }, { 0.040479f, 1.3739f }, { 0.040875f, 0.16254f } },
    { { 0.023688f, 0.433616f }, { 0.025667f, 0.408896f }, { 0.027042f, 0.698416f }, { 0.0275f, 0.492736f }, { 0.034479f, -0.59104f }, { 0.037729f, -0.43512f }, { 0.040063f, -0.373776f }, { 0.042354f, -0.402352f },
      { 0.023021f, 0.5307536f }, { 0.024375f, 0.482624f }, { 0.028417f, -0.4993328f }, { 0.032896f, -0.369072f }, { 0.035438f, -0.517152f }, { 0.039208f, -0.274544f }, { 0.041f, -0.299984f }, { 0.043938f, -0.293504f } },
    { { 0.017292f, 0.32359f }, { 0.021229f, 0.39914f }, { 0.030333f, 0.34673f }, { 0.032229f, 0.6442f }, { 0.032479f, 0.46935f }, { 0.037313f, 0.41975f }, { 0.043167f, 0.25852f }, { 0.046667f, 0.23361f },
      { 0.018938f, -0.52239f }, { 0.023875f, -0.89114f }, { 0.033417f, -0.47424f }, { 0.036521f, 0.23632f }, { 0.037521f, 0.27829f }, { 0.041813f, -0.3126f }, { 0.042417f, 0.29853f }, { 0.047125f, -0.29107f } },
    { { 0.029833f, 0.683891f }, { 0.033479f, 0.3767f }, { 0.033813f, 0.64342f }, { 0.037375f, 0.39039f }, { 0.041104f, 0.2133f }, { 0.0475f, -0.1406f }, { 0.049896f, 0.13995f }, { 0.056708f, 0.26091f },
      { 0.028396f, 0.245016f }, { 0.031042f, 0.65087f }, { 0.032625f, 0.79616f }, { 0.033104f, -0.4926f }, { 0.036083f, 0.32099f }, { 0.038667f, 0.31842f }, { 0.049896f, 0.19633f }, { 0.056688f, 0.21453f } },
    { { 0.027042f, 0.1043904f }, { 0.030521f, 0.6696704f }, { 0.040667f, 0.5548544f }, { 0.043021f, 0.2790464f }, { 0.046375f, -0.13264f }, { 0.050896f, 0.4572736f }, { 0.052896f, 0.2855488f }, { 0.057271f, 0.1569152f },
      { 0.029292f, 0.1009664f }, { 0.032604f, 0.1930496f }, { 0.029375f, 0.6218368f }, { 0.042688f, 0.2226752f }, { 0.044167f, -0.136352f }, { 0.050896f, 0.5002368f }, { 0.052833f, 0.2097344f }, { 0.057313f, -0.2276032f } },
    { { 0.0201f, 0.337858f }, { 0.031125f, 0.25527f }, { 0.043958f, 0.37068f }, { 0.045917f, 0.25644f }, { 0.061646f, -0.203f }, { 0.082125f, 0.51463f }, { 0.091583f, 0.2751f }, { 0.109667f, -0.26363f },
      { 0.020104f, -0.31988f }, { 0.032979f, 0.28608f }, { 0.043063f, 0.29308f }, { 0.044729f, -0.45446f }, { 0.060042f, 0.25293f }, { 0.061667f, -0.25733f }, { 0.082188f, 0.60743f }, { 0.109583f, -0.41735f } },
    { { 0.034f, 0.423759f }, { 0.048f, 0.282506f }, { 0.082f, 0.282506f }, { 0.094f, 0.282506f }, { 0.104f, 0.282506f }, { 0.0f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 0.0f },
      { 0.034f, 0.423759f }, { 0.066f, 0.2260048f }, { 0.082f, 0.282506f }, { 0.09f, 0.282506f }, { 0.098f, 0.282506f }, { 0.0f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 0.0f } },
    { { 0.1f, 0.282506f }, { 0.13f, 0.2260048f }, { 0.162f, 0.2260048f }, { 0.174f, 0.2260048f }, { 0.184f, 0.2260048f }, { 0.0f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 0.0f },
      { 0.1f, 0.282506f }, { 0.148f, 0.141253f }, { 0.162f, 0.2260048f }, { 0.17f, 0.2260048f }, { 0.178f, 0.2260048f }, { 0.0f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 0.0f } },
};

template <typename T>
uint64_t NimboEarlyTaps<T>::lineLength (T sampleRate) noexcept
{
    return FxDelaySettings<T>::lengthFor (sampleRate, T (kNimboEarlyLineSeconds));
}

template <typename T>
void NimboEarlyTaps<T>::reserve (T maxRate)
{
    const auto n = static_cast<size_t> (lineLength (maxRate));
    lineL.reserve (n);
    lineR.reserve (n);
}

template <typename T>
void NimboEarlyTaps<T>::update (NimboEarlyTapSettings<T>& s, unsigned controlInterval) noexcept
{
    // Nothing here glides, so the interval has no use: rewritten taps count from the next process
    // call.
    juce::ignoreUnused (controlInterval);
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const uint64_t n = lineLength (s.sampleRate.applied);
        // Within the reserved capacity: the lines are cleared, not reallocated.
        lineL.configure (n, FxDelayNoInterpolation);
        lineR.configure (n, FxDelayNoInterpolation);
        s.spread.apply();
        s.offsetMs.apply();
        // Delays are stored in samples, so a new rate makes all sixteen stale even when pattern,
        // spread and offset stand still. Marking the pattern makes the block below run; without it
        // the taps could keep the old rate's positions.
        s.pattern.changed = true;
    }
    if (s.pattern.changed || s.spread.changed || s.offsetMs.changed)
    {
        s.pattern.apply();
        s.spread.apply();
        s.offsetMs.apply();
        // Spread 1 gives 1.0, 0.5 gives 0.505 and 0 gives 0.01: the smallest setting still leaves
        // a hundredth of the pattern's length, so the reflections draw together without their
        // times reaching zero.
        const T factor = T (0.99) * s.spread.applied + T (0.01);
        const T fs = s.sampleRate.applied;
        // The index is unsigned, so the upper bound is the one check needed; 200 selects row 0
        // rather than reading past the table.
        const auto& pattern = nimboEarlyTapPatterns[s.pattern.applied < kNimboEarlyPatternCount ? s.pattern.applied : 0];
        for (size_t i = 0; i < 16; ++i)
        {
            // The offset is added after the stretch, so spread does not scale it. With 0.034 s,
            // spread 0.5, 10 ms and 48000 Hz: (0.505 * 0.034 + 0.01) * 48000 = 1304.16 samples.
            taps[i].delay = (factor * T (pattern[i].seconds) + s.offsetMs.applied * T (0.001)) * fs;
            taps[i].gain = T (pattern[i].gain);
            // Worked out here once, so process does no conversion per sample. Both lines get the
            // same length above, which lets lineL's size bound the right taps too, and max keeps
            // that bound at 1 or more while the lines are still empty.
            taps[i].whole = fxWholeDelay (taps[i].delay, std::max<uint64_t> (lineL.size(), 1));
        }
    }
}

template <typename T>
void NimboEarlyTaps<T>::process (T xL, T xR, T& eL, T& eR) noexcept
{
    lineL.store (xL);
    lineR.store (xR);
    T sumL = T (0), sumR = T (0);
    // The first eight taps read the left line and the last eight the right, with no crossing: an
    // impulse on the left alone leaves eR at zero.
    for (size_t i = 0; i < 8; ++i)
        sumL += fxReadAt (lineL, taps[i].whole) * taps[i].gain;
    for (size_t i = 8; i < 16; ++i)
        sumR += fxReadAt (lineR, taps[i].whole) * taps[i].gain;
    eL = sumL;
    eR = sumR;
    // Both lines step together after the last read. Stepping sooner would move the reading point
    // by one sample, and a tap of delay 0 would miss the input just stored.
    lineL.advance();
    lineR.advance();
}

// Each whole delay was bounded by the other's line length, so taps and line geometry are taken as
// a pair; taps alone could point past a shorter line here.
template <typename T>
void NimboEarlyTaps<T>::resetFrom (const NimboEarlyTaps& other) noexcept
{
    taps = other.taps;
    lineL.resetFrom (other.lineL);
    lineR.resetFrom (other.lineR);
}

// The method bodies live in this source while the header declares both types extern, so users of
// the header link against these two instantiations. A third sample type would need its own line
// here.
template struct NimboEarlyTaps<float>;
template struct NimboEarlyTaps<double>;
