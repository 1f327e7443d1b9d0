/*
 * Makes a stereo chorus from two short delay lines whose read positions swing in opposition. Each
 * input is low-passed into its own line; the two reads are cross-mixed, shelved, spread by width
 * and blended with the dry signal. The four buttons select a table row of delay range and period,
 * through rules that keep one or two of them down. Setters only mark settings as changed, and
 * controlStep passes them to the channel's update at a control tick. Storage must be reserved
 * before update configures the lines.
 */
#include "models/effects/modulation/dimchorus.h"

#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/modulation/dimchorusregistration.h"

#include <algorithm>
#include <cmath>

const DimChorusRow dimChorusRows[2][10] = {
    {
        { 0.00442f, 0.00744f, 3.61f },
        { 0.00428f, 0.0082f, 3.8f },
        { 0.0045f, 0.00788f, 2.7f },
        { 0.00472f, 0.008f, 2.48f },
        { 0.00408f, 0.00904f, 3.81f },
        { 0.00436f, 0.00832f, 2.79f },
        { 0.00432f, 0.00842f, 2.6f },
        { 0.00456f, 0.00788f, 1.81f },
        { 0.00508f, 0.0081f, 1.59f },
        { 0.00478f, 0.00826f, 1.4f },
    },
    {
        { 0.00762f, 0.01016f, 4.19f },
        { 0.00582f, 0.00928f, 4.3f },
        { 0.00618f, 0.00878f, 3.0f },
        { 0.00762f, 0.01018f, 4.2f },
        { 0.00428f, 0.0085f, 4.22f },
        { 0.0045f, 0.00798f, 3.0f },
        { 0.00418f, 0.0084f, 4.0f },
        { 0.00498f, 0.00748f, 2.0f },
        { 0.00504f, 0.00826f, 2.0f },
        { 0.00528f, 0.00912f, 2.0f },
    },
};

namespace
{
constexpr float kNominalRate = 44100.0f;
constexpr float kLineSeconds = 0.012f;
constexpr float kGlideSeconds = 0.125f;
constexpr float kDelaySmoothingHz = 200.0f;
// The cubic read looks up to three samples past its integer delay.
constexpr uint64_t kReadMargin = 4;

// Turns a combination index into a table row. Each row appears once, so the ten legal button sets
// reach ten different rows.
constexpr int32_t kRowCodes[10] = { 0, 4, 1, 7, 2, 5, 9, 3, 6, 8 };

// Combination index by the bit set of pressed buttons (bit 0 = button 1).
constexpr int kCombinationOfMask[16] = { -1, 1, 2, 5, 3, 6, 8, -1, 4, 7, 9, -1, 0, -1, -1, -1 };

constexpr float kDefaultMix = 0.72f;
constexpr float kDefaultWidth = 1.0f;

void designShelves (DimChorusSettings& s, float fs) noexcept
{
    // Held below the rate, so the high shelf keeps its shape at the lowest
    // rates a module runs at.
    s.lowShelf.init (fs, FxBiquadLowShelf, fxHeldCorner (100.0f, fs), 1.259f, 0.7f, 0.5f);
    // The gains are linear factors: 1.778 is about +5 dB here, and 1.259 above is about +2 dB.
    s.highShelf.init (fs, FxBiquadHighShelf, fxHeldCorner (5000.0f, fs), 1.778f, 0.7f, 1.0f);
}

} // namespace

// The four-pole input low-pass: two one-poles, then a two-pole section fed
// with the sum of the second pole's old and new outputs.
float DimChorusChannel::InputLowpass::process (float x) noexcept
{
    p0 += (x - p0) * w;
    const float p1new = p1 + (p0 - p1) * w;
    // Uses p1 from before and after this step, so p1 may only be overwritten afterwards. With a
    // constant input the section settles at the sum of the two, which is where the DC gain of 2
    // comes from.
    p2 += ((p1 + p1new) - p3 - p2) * w;
    p1 = p1new;
    p3 += p2 * w;
    return p3;
}

uint64_t DimChorusChannel::lineLength (float fs) noexcept
{
    // At 44.1 kHz, 529.2 samples round to 529, and the extra one makes a length of 530.
    const long n = std::lround (fs * kLineSeconds);
    return static_cast<uint64_t> (n < 0 ? 0 : n) + 1u;
}

// The closed form rises above 1 below about 25 kHz, where the two-pole
// section of the low-pass turns unstable (near 16 kHz); at 1 the chain
// passes the input through with its DC gain of 2.
float DimChorusChannel::inputCoefficient (float fs) noexcept
{
    // Gives about 0.672 at 44.1 kHz and 0.376 at 96 kHz; at 22.05 kHz the formula yields 1.104 and
    // is held at 1.
    const float w = fs > 64000.0f ? 33290.0f / fs + 0.029f : 19051.0f / fs + 0.24f;
    return std::min (w, 1.0f);
}

void DimChorusChannel::reserve (float fs)
{
    // Sized for the highest supported rate even when fs is lower, so a later change of rate still
    // fits the reserved storage.
    const auto longest = static_cast<size_t> (lineLength (std::max (fs, fxMaxSampleRate<float>)));
    lineA.reserve (longest);
    lineB.reserve (longest);
}

void DimChorusChannel::clear() noexcept
{
    inLeft.clear();
    inRight.clear();
    lowLeft.reset();
    lowRight.reset();
    highLeft.reset();
    highRight.reset();
    lineA.resetFrom (lineA);
    lineB.resetFrom (lineB);
    // The read delays start again from 0 and glide back to the sweep. The sweep phase itself is
    // not restarted.
    dA = dB = 0.0f;
}

// Converts the selected row from seconds to samples. It reads the channel's rate, the line size
// and the applied model, so update must have settled these three first.
void DimChorusChannel::applyRow (DimChorusSettings& s) noexcept
{
    s.row.apply();
    // The weights of a line's own read and of the other line's, which is subtracted. They differ
    // by 1, so a signal equal in both lines passes at unit level.
    p = 1.2f;
    q = 0.2f;
    const DimChorusRow& r = dimChorusRows[s.model.applied ? 1 : 0][std::min<uint8_t> (s.row.applied, 9)];
    const float fs = rate;
    // Every row fits the 12 ms line at any usable rate; the clamp keeps the
    // read inside the line if a rate is too low for that.
    const float longest = static_cast<float> (lineA.size() > kReadMargin ? lineA.size() - kReadMargin : 0);
    minimum = std::min (fs * r.minSeconds, longest);
    maxSeconds = r.maxSeconds;
    // Limiting the depth by what the minimum leaves keeps minimum + depth within the line. The
    // first row of the second model at 44.1 kHz has a minimum of about 336 samples and a depth of
    // about 112.
    depth = std::min ((r.maxSeconds - r.minSeconds) * fs, longest - minimum);
    period = r.periodSeconds;
    // The phase covers a span of 2 per period, hence the 2: a period of 4.19 s at 44.1 kHz gives
    // about 0.0000108 per sample.
    increment = 2.0f / (fs * r.periodSeconds);
}

void DimChorusChannel::update (DimChorusSettings& s, uint64_t controlInterval) noexcept
{
    bool rowDue = false;
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        rate = s.sampleRate.applied;
        phase = 0.0f;
        inLeft.clear();
        inRight.clear();
        inLeft.w = inRight.w = inputCoefficient (rate);
        designShelves (s, rate);
        lowLeft.init (s.lowShelf);
        // The right side shares the left's design but keeps its own filter state.
        lowRight.copyCoefficients (lowLeft);
        highLeft.init (s.highShelf);
        highRight.copyCoefficients (highLeft);
        const uint64_t length = lineLength (rate);
        lineA.configure (length, FxDelayCubicHermite);
        lineB.configure (length, FxDelayCubicHermite);
        dA = dB = 0.0f;
        const float r = kDelaySmoothingHz / rate;
        // A polynomial close to 1 - exp(-2 pi r), the one-pole coefficient for a 200 Hz corner. At
        // 44.1 kHz it gives about 0.028.
        k = ((r * r - r) * 17.7f + 6.2831855f) * r;
        s.width.snap();
        s.width.moving = true;
        s.mix.moving = true;
        s.coeffs.controlInterval = 0;
        // The row's delays are held in samples, so they must be recomputed for the new rate and
        // line length.
        rowDue = true;
    }
    if (s.coeffs.controlInterval != controlInterval)
    {
        s.coeffs = makeCeilSmootherCoeffs (rate, static_cast<unsigned> (controlInterval), kGlideSeconds);
        // A glide under way finishes in the new interval's count of ticks.
        s.width.countdown = 0;
        s.mix.countdown = 0;
    }
    if (s.model.changed)
    {
        // Applied before the row, because applyRow picks its bank by the applied model. A change
        // of both then costs one applyRow.
        s.model.apply();
        rowDue = true;
    }
    if (s.row.changed || rowDue)
        applyRow (s);
    if (s.width.moving)
    {
        s.width.tick (s.coeffs);
        const float w = fxClampTo (s.width.current, 0.0f, 1.0f);
        // Width 1 gives a = 1, b = 0, g = 1, so each side hears its own mix. Width 0 gives 0.5,
        // 0.5 and 2, so both sides carry the same sum.
        a = (w + 1.0f) * 0.5f;
        b = 0.5f - w * 0.5f;
        g = 2.0f - w;
    }
    if (s.mix.moving)
    {
        s.mix.tick (s.coeffs);
        wet = fxClampTo (s.mix.current, 0.0f, 1.0f);
        dry = 1.0f - wet;
    }
}

void DimChorusChannel::process (float& left, float& right) noexcept
{
    // The phase runs from -1 to 1 and wraps by 2, so its magnitude is a triangle between 0 and 1
    // with no jump at the wrap.
    phase += increment;
    if (phase > 1.0f)
        phase -= 2.0f;
    const float u = std::abs (phase);

    // One line lengthens while the other shortens: with a minimum of 336, a depth of 112 and u =
    // 0.25 the targets are 364 and 420 samples. The one-pole step rounds the triangle's corners
    // and softens a change of row.
    dA += (depth * u + minimum - dA) * k;
    dB += (depth * (1.0f - u) + minimum - dB) * k;
    // Reading before writing keeps the current input out of the wet signal, even while the delays
    // climb from 0.
    yA = lineA.read (dA);
    yB = lineB.read (dB);

    const float h = highLeft.process (lowLeft.process (p * yA - q * yB));
    const float o = highRight.process (lowRight.process (p * yB - q * yA));

    const float xL = left, xR = right;
    lineA.write (inLeft.process (xL));
    lineB.write (inRight.process (xR));

    left = (a * h + b * o) * g * wet + xL * dry;
    right = (a * o + b * h) * g * wet + xR * dry;
}

ZEPH_Dim_Chorus<float>::ZEPH_Dim_Chorus()
{
    channel.reserve (kNominalRate);
    settings.sampleRate = { kNominalRate, 0.0f, false };
    settings.model = { false, false, false };
    settings.row = { 0, 0, false };
    settings.width = { 1.0f, 1.0f, false, 0, 1.0f };
    settings.mix = { 0.42f, 0.42f, false, 0, 0.42f };

    addParameter ("iButton1", 0);
    addParameter ("iButton2", 0);
    addParameter ("iButton3", 1);
    addParameter ("iButton4", 1);
    addParameter ("iModel", 1);
    addParameter ("fMix", 0.72);
    addParameter ("fWidth", 1.0);

    states = { 0, 0, 1, 1 };
    pressed = { false, false, true, true };
    // Buttons 3 and 4 start down with 3 as the older, so a press of button 1 or 2 releases 3
    // first. The pair gives mask 12, combination 0 and so row 0, which matches the row set below.
    stamps = { 0, 0, 0, 1 };
    stampCounter = 2;

    settings.sampleRate.set (kNominalRate);
    settings.model.set (true);
    settings.width.set (kDefaultWidth);
    settings.mix.set (kDefaultMix);
    settings.row.set (0);

    channel.update (settings, 1);
    channel.update (settings, 1);
}

void ZEPH_Dim_Chorus<float>::prepare (float newSampleRate)
{
    const float fs = usableRate (newSampleRate);
    // Done here because the new rate is taken up later, in update during processing, where the
    // lines are configured.
    channel.reserve (fs);
    prepareSettings (settings, fs);
}

void ZEPH_Dim_Chorus<float>::reset()
{
    channel.clear();
}

void ZEPH_Dim_Chorus<float>::controlStep() noexcept
{
    // controlTick stands first so that it runs for each sample, whether or not a change is
    // pending.
    if (controlTick() && settings.hasPendingChanges())
        channel.update (settings, kControlInterval);
}

void ZEPH_Dim_Chorus<float>::processMono (float& sample)
{
    controlStep();
    // Both sides run on the same input because the lines sweep in opposition; the output is their
    // mean.
    float l = sample, r = sample;
    channel.process (l, r);
    sample = (l + r) * 0.5f;
}

void ZEPH_Dim_Chorus<float>::processStereo (float& left, float& right)
{
    controlStep();
    channel.process (left, right);
}

int ZEPH_Dim_Chorus<float>::buttonIndexOf (const juce::String& name) noexcept
{
    if (! name.contains ("iButton"))
        return -1;
    const auto last = name.getLastCharacter();
    // Only the last character picks the button, so iButton3 gives 2, while iButton7 gives -1.
    return last >= '1' && last <= '4' ? static_cast<int> (last - '1') : -1;
}

int ZEPH_Dim_Chorus<float>::combinationOf (const std::array<int32_t, 4>& s) noexcept
{
    unsigned mask = 0;
    for (size_t i = 0; i < 4; ++i)
        if (s[i] != 0)
            mask |= 1u << i;
    // Buttons 1 and 3 set bits 0 and 2, so mask 5 gives combination 6. No button, or three or
    // more, gives -1.
    return kCombinationOfMask[mask];
}

void ZEPH_Dim_Chorus<float>::recomputeRow() noexcept
{
    const int c = combinationOf (states);
    // A set without a combination leaves the current row playing.
    if (c >= 0)
        settings.row.set (static_cast<uint8_t> (kRowCodes[c]));
}

void ZEPH_Dim_Chorus<float>::button (int index, float value)
{
    const auto i = static_cast<size_t> (index);
    // Any non-zero (truncated) value presses: the state is 1 or 0, so what
    // is stored back is always one of the two.
    const bool down = toInteger (value) != 0;
    // During a replay the values are only gathered. Applying the press rules one by one would let
    // the order of the stored values decide which buttons survive.
    if (collecting)
    {
        replayStates[i] = down ? 1 : 0;
        return;
    }
    const bool wasDown = pressed[i];
    states[i] = down ? 1 : 0;
    pressed[i] = down;
    if (down)
    {
        // Pressing a button that is already down does not renew its age.
        if (! wasDown)
            stamps[i] = stampCounter++;
        int count = 0;
        for (const auto v : states)
            count += v == 1 ? 1 : 0;
        // A third press releases the button held longest. From the start-up set, pressing 1
        // releases 3 and leaves 1 and 4: mask 9, combination 7, row 3.
        if (count > 2)
        {
            int oldest = -1;
            for (size_t j = 0; j < 4; ++j)
                if (states[j] != 0 && (oldest < 0 || stamps[j] < stamps[static_cast<size_t> (oldest)]))
                    oldest = static_cast<int> (j);
            states[static_cast<size_t> (oldest)] = 0;
            pressed[static_cast<size_t> (oldest)] = false;
        }
        recomputeRow();
        return;
    }
    if (std::none_of (states.begin(), states.end(), [] (int32_t v) { return v == 1; }))
    {
        // One button always stays down.
        states[i] = 1;
        pressed[i] = wasDown;
        return;
    }
    stamps[i] = 0;
    recomputeRow();
}

void ZEPH_Dim_Chorus<float>::setParameter (const juce::String& name, float value)
{
    if (name.contains ("iButton"))
    {
        const int index = buttonIndexOf (name);
        if (index >= 0)
            button (index, value);
        // A button name with no valid digit ends here too and changes nothing.
        return;
    }
    if (name == "iModel")
        settings.model.set (isOn (value));
    else if (name == "fMix")
        settings.mix.set (value);
    else if (name == "fWidth")
        settings.width.set (value);
}

bool ZEPH_Dim_Chorus<float>::queryValue (const juce::String& name, float& value)
{
    const int index = buttonIndexOf (name);
    if (index < 0)
        return false;
    // Reports the state the rules left, not the value last sent: a refused release still reads 1.
    value = static_cast<float> (states[static_cast<size_t> (index)]);
    return true;
}

bool ZEPH_Dim_Chorus<float>::queryIsInteger (const juce::String& name) const
{
    return buttonIndexOf (name) >= 0;
}

bool ZEPH_Dim_Chorus<float>::rewritesParameters (const juce::String& name) const
{
    // One press can release another button, so setting one value may change a second.
    return buttonIndexOf (name) >= 0;
}

void ZEPH_Dim_Chorus<float>::beginReplay()
{
    // Starting from the held states lets buttons the replay does not mention keep their position.
    replayStates = states;
    collecting = true;
}

// The stored set as it stands, stamped in button order (the lower number
// counts as pressed first). A set the rules could never leave is mended:
// none down keeps what the core holds, three or four keep the two lowest.
bool ZEPH_Dim_Chorus<float>::endReplay()
{
    if (! collecting)
        return false;
    collecting = false;
    auto next = replayStates;
    int count = 0;
    for (auto& v : next)
    {
        if (v != 0 && ++count > 2)
            v = 0;
    }
    if (count == 0)
        next = states;
    states = next;
    for (size_t i = 0; i < 4; ++i)
    {
        pressed[i] = states[i] != 0;
        // New stamps follow button order, so after a replay of 2 and 4 the next new press releases
        // 2.
        stamps[i] = pressed[i] ? stampCounter++ : 0;
    }
    recomputeRow();
    return true;
}

void registerDimChorusCircuit()
{
    qv::fx::registerModel<dim_chorus_ZEPH_circuit> ("dim_chorus_ZEPH_circuit", "Dim Chorus", "ZEPHFXModels",
                                                    "Dim Chorus Circuit", "230504");
}
