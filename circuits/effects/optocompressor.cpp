/*
 * Turns a measured recovery curve of a light-dependent resistor into a resistance table and runs
 * four gain models on it. In the three feedback models a sample goes through detect, lookupAt and
 * updateCell, then leaves a scaled copy in feedback for the next sample's detector; the second and
 * third add colour filters to that core. The fourth takes its light from a control argument and
 * computes an op-amp gain instead of a divider gain. State is kept per channel, index 0 or 1,
 * while coefficients and the table are shared. prepare has to come first, since it builds the
 * table and designs the filters that the setters adjust.
 */
#include "circuits/effects/optocompressor.h"

#include "circuits/framework/dbgain.h"
#include "circuits/framework/optothreshold.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qv::opto
{
// Times must rise and attenuation must deepen from row to row: build divides by the time between
// neighbours, and findRow expects ascending resistances.
const curvepoint kRecoveryCurve[kCurvePoints] = {
    { 0, -0.5 },       { 10, -1.32 },     { 20, -2.16 },     { 30, -3.05 },     { 40, -4 },
    { 50, -4.94 },     { 100, -9.19 },    { 150, -12.66 },   { 200, -15.5 },    { 300, -19.87 },
    { 500, -25.7 },    { 1000, -33.7 },   { 1500, -38.2 },   { 2000, -41.33 },  { 2500, -43.57 },
    { 3000, -45.17 },  { 4000, -47.33 },  { 5000, -48.65 },  { 6000, -49.51 },  { 8000, -50.5 },
    { 10000, -51.12 }, { 12000, -51.3 },  { 15000, -51.69 }, { 20000, -51.8 },
};

template <typename T>
void designFilter (genfilter<T>& f, const char* type, double rate, double hz, double q, double gainDb, double postDb)
{
    f.type = type;
    f.sampleRate = rate;
    f.frequency = hz;
    f.q = q;
    f.q2 = q;
    f.gainDB = gainDb;
    f.postGainDB = postDb;
    f.calculateCoefficients();
}

// The template body lives in this source file, so a sample type needs a line here before it can be
// linked.
template void designFilter<float> (genfilter<float>&, const char*, double, double, double, double, double);
template void designFilter<double> (genfilter<double>&, const char*, double, double, double, double, double);

namespace
{
// The parallel divider of the cell's output stage.
template <typename T>
T dividerGain (T r)
{
    // As r grows, p approaches 50k and the gain approaches 2.36 * 50 / 118 = 1, so the factor 2.36
    // makes a dark cell pass the audio at about unity. At 380 ohms the gain is about 0.013.
    const T p = T (50000) * r / (r + T (50000));
    return T (2.36) * p / (p + T (68000));
}
} // namespace

template <typename T>
void ldrtable<T>::build (double rate, double ohmScale, bool gains, double seriesOhms)
{
    rows = kCurvePoints;
    for (int i = 0; i < kCurvePoints; ++i)
    {
        const T g = static_cast<T> (qv::dbToGain (kRecoveryCurve[i].dB));
        // Solves g = 6400 / (6400 + R) for R. The first row (-0.5 dB) comes out near 380 ohms and
        // the last (-51.8 dB) near 2.5 megohms.
        resistance[i] = (T (6400) - T (6400) * g) / g;
        if (ohmScale != 1.0)
            resistance[i] = static_cast<T> (resistance[i] * static_cast<T> (ohmScale));
    }
    for (int i = 0; i < kCurvePoints; ++i)
    {
        // Row 0 has no predecessor, so it borrows the first segment's slope. At 44.1 kHz that 10
        // ms segment spans 441 samples and about 670 ohms, giving roughly 1.5 ohms per sample
        // before recoverySpeed is applied.
        const int j = std::max (i, 1);
        const double ms = kRecoveryCurve[j].ms - kRecoveryCurve[j - 1].ms;
        // Without a rate there is no time to recover in: the cell holds.
        step[i] = rate > 0.0 ? static_cast<T> (1000.0 / (rate * ms) * static_cast<double> (resistance[j] - resistance[j - 1]))
                             : T (0);
        if (gains)
        {
            gain[i] = dividerGain (resistance[i]);
            // The series resistance keeps the detector hearing the signal when the cell is bright.
            // With 4700 ohms added, a 380 ohm cell gives a detector gain of about 0.15 against
            // 0.013 for the audio.
            detectorGain[i] = dividerGain (static_cast<T> (resistance[i] + static_cast<T> (seriesOhms)));
        }
    }
}

// Returns the upper row of the pair around r, with w as the weight of the row below it. A weight
// of 0 means the row stands alone, and callers must then not touch row i - 1, which does not exist
// for row 0.
template <typename T>
int ldrtable<T>::findRow (double r, T& w) const noexcept
{
    const int last = rows - 1;
    // Written as a negated comparison so that a NaN resistance also lands on row 0 instead of
    // falling through to the search.
    if (! (r > static_cast<double> (resistance[0])))
    {
        w = T (0);
        return 0;
    }
    if (r >= static_cast<double> (resistance[last]))
    {
        w = T (0);
        return last;
    }
    int i = 1;
    while (i < last && static_cast<double> (resistance[i]) < r)
        ++i;
    // The two neighbours differ here, because row i - 1 lies below r and row i does not, so the
    // divisor is not zero. For rows of 1000 and 2000 ohms and r = 1250, w is 0.75.
    w = static_cast<T> (static_cast<float> ((static_cast<double> (resistance[i]) - r)
                                            / static_cast<double> (resistance[i] - resistance[i - 1])));
    return i;
}

template <typename T>
void ldrtable<T>::lookup (double r, T& stepOut, T& gainOut, T& detectorOut) const noexcept
{
    T w;
    const int i = findRow (r, w);
    if (w == T (0))
    {
        stepOut = step[i];
        gainOut = gain[i];
        detectorOut = detectorGain[i];
        return;
    }
    const T v = T (1) - w;
    stepOut = v * step[i] + w * step[i - 1];
    gainOut = v * gain[i] + w * gain[i - 1];
    detectorOut = v * detectorGain[i] + w * detectorGain[i - 1];
}

// Reads the step column alone, so it also serves a table built without gains.
template <typename T>
T ldrtable<T>::lookupStep (double r) const noexcept
{
    T w;
    const int i = findRow (r, w);
    return w == T (0) ? step[i] : (T (1) - w) * step[i] + w * step[i - 1];
}

template struct ldrtable<float>;
template struct ldrtable<double>;
} // namespace qv::opto

using qv::opto::designFilter;
using qv::opto::firstOrderStep;

namespace
{
float clampFinite (float v, float lo, float hi, float fallback)
{
    return std::isfinite (v) ? std::clamp (v, lo, hi) : fallback;
}
} // namespace

// simpleOptoCompressor ------------------------------------------------------------------------

simpleOptoCompressor::simpleOptoCompressor() = default;
simpleOptoCompressor::~simpleOptoCompressor() = default;

// The order matters: sampleRate must be stored before setAmount builds the table from it, the
// filters must be designed before setBassHz and setAttackMs compare against their corners, and
// makeupGain must be set before the smoother is settled on it.
void simpleOptoCompressor::prepare (float rate, bool on, float t, float makeupDb, float a, float bassHz, float attackMs)
{
    sampleRate = rate;
    designFilter (detector, "lp", rate, 50.0, 0.7);
    designFilter (sideChain, "hp", rate, 10.0, 0.5);

    lightScale = 1.0f;
    recoverySpeed = 3.0f;
    resistance[0] = resistance[1] = qv::opto::kDarkOhms;
    feedback[0] = feedback[1] = 0.0f;
    currentGain = 1.0f;

    setAmount (a);
    setThreshold (t);
    setGainDb (makeupDb);
    setBassHz (bassHz);
    enabled = on;
    setAttackMs (attackMs);

    designFilter (makeupSmoother, "lp", rate, 10.0, 0.5);
    for (int c = 0; c < 2; ++c)
        makeupSmoother.x1[c] = makeupSmoother.x2[c] = makeupSmoother.y1[c] = makeupSmoother.y2[c] = makeupGain;
}

void simpleOptoCompressor::setThreshold (float t) noexcept
{
    if (std::isfinite (t))
        threshold = t;
}

void simpleOptoCompressor::setGainDb (float dB) noexcept
{
    // The dB value is tested for NaN itself, so the refusal does not depend on what dbToGain
    // returns for one. The finite test on g stops gains that overflow.
    const float g = static_cast<float> (qv::dbToGain (dB));
    if (! std::isnan (dB) && std::isfinite (g))
        makeupGain = g;
}

void simpleOptoCompressor::setAmount (float a)
{
    if (std::isfinite (a))
        amount = a;
    // Runs even when the new amount was refused, because prepare relies on this call to rebuild
    // the table for a new sample rate.
    table.build (sampleRate, 1.0, true, 4700.0 * static_cast<double> (amount));
}

void simpleOptoCompressor::setAttackMs (float ms)
{
    // A time of 20 ms gives 50 Hz, the corner prepare designs, so that setting costs no second
    // design. The clamp keeps the corner between 1 and 1000 Hz.
    const double hz = 1000.0 / clampFinite (ms, 1.0f, 1000.0f, 20.0f);
    if (hz != detector.frequency)
    {
        detector.frequency = hz;
        detector.calculateCoefficients();
    }
}

void simpleOptoCompressor::setBassHz (float hz)
{
    const double corner = clampFinite (hz, 10.0f, 1000.0f, 10.0f);
    if (corner != sideChain.frequency)
    {
        sideChain.frequency = corner;
        sideChain.calculateCoefficients();
    }
}

// Advances both filters' histories, so it must run exactly once per sample and channel.
float simpleOptoCompressor::detect (float drive, int c) noexcept
{
    const float u = drive * feedback[c];
    const float h = firstOrderStep (sideChain, u, c);
    const float d = detector.processSample (std::abs (h), c);
    // The cap leaves at least 1 % of the resistance after each sample. With a drive of 200, a
    // smoothed side-chain level of 1 before the drive gives a light of about 0.0625.
    return std::min (d * lightScale * 0.01f * 0.0312479f, 0.99f);
}

void simpleOptoCompressor::lookupAt (int c, float& step, float& g, float& gd) const noexcept
{
    table.lookup (resistance[c], step, g, gd);
}

void simpleOptoCompressor::updateCell (int c, float light, float step) noexcept
{
    // Kept in double because recovery steps are tiny beside the resistance. At 10 megohms floats
    // are 1 ohm apart, and the last row's push of about 0.4 ohm per sample at 44.1 kHz would round
    // away.
    resistance[c] = (1.0 - static_cast<double> (light)) * resistance[c]
                  + static_cast<double> (step * recoverySpeed);
}

// The detector works on the previous sample's feedback and the gain is read before the cell moves,
// so the loop has one sample of delay and needs no solving.
float simpleOptoCompressor::processSample (float x, int c) noexcept
{
    const float light = detect (200.0f, c);
    float step, g, gd;
    lookupAt (c, step, g, gd);
    updateCell (c, light, step);
    if (c == 0)
        currentGain = g;
    // Taken before the make-up gain, so changing the make-up does not alter the amount of
    // compression.
    feedback[c] = gd * x * threshold;
    const float m = firstOrderStep (makeupSmoother, makeupGain, c);
    return g * x * m;
}

// processSample is not virtual, so this loop runs the plain core even when called on a derived
// model. The channels can run one after the other because they share no running state.
void simpleOptoCompressor::processBlock (float* left, float* right, int count, int channels) noexcept
{
    if (! enabled)
        return;
    for (int i = 0; i < count; ++i)
        left[i] = processSample (left[i], 0);
    if (channels == 2 && right != nullptr)
        for (int i = 0; i < count; ++i)
            right[i] = processSample (right[i], 1);
}

float simpleOptoCompressor::getCurrentCompressionDb() const noexcept
{
    if (! enabled)
        return 0.0f;
    // Catches a zero gain and a NaN alike, so the logarithm is not taken of either.
    if (! (currentGain > 0.0f))
        return FLT_MAX;
    return static_cast<float> (-qv::gainToDb (currentGain));
}

// Leaves the cell resistances and the make-up smoother alone: the cells go on recovering from
// where they are and the level does not fade in. Returning the cells to the dark takes a prepare.
void simpleOptoCompressor::clearState() noexcept
{
    for (auto* f : { &detector, &sideChain })
        for (int c = 0; c < 2; ++c)
            f->x1[c] = f->x2[c] = f->y1[c] = f->y2[c] = 0.0f;
    feedback[0] = feedback[1] = 0.0f;
}

// simpleOptoCompressor2 -----------------------------------------------------------------------

simpleOptoCompressor2::simpleOptoCompressor2() = default;
simpleOptoCompressor2::~simpleOptoCompressor2() = default;

void simpleOptoCompressor2::prepare (float rate, bool on, float t, float makeupDb, float a, float bassHz,
                                     float attackMs)
{
    simpleOptoCompressor::prepare (rate, on, t, makeupDb, a, bassHz, attackMs);
    designFilter (colourSmoother, "lp", rate, 25.0, 0.5);
    designFilter (transientHighPass, "hp", rate, 700.0, 0.5, 0.0, 6.0);
    designFilter (lowShelf, "ls", rate, 80.0, 0.5, 6.0);
    designFilter (colourLowPass, "lp", rate, 3600.0, 0.5);
    designFilter (colourPeak, "eq", rate, 1200.0, 0.25, 12.0);
    designFilter (cleanHighPass, "hp", rate, 60.0, 0.7);
    designFilter (cleanLowPass, "lp", rate, 3000.0, 0.5);
    setColourAttackMs (attackMs);
    setThresholdScale (t);
}

void simpleOptoCompressor2::setColourAttackMs (float ms)
{
    // Doubling comes before the clamp, so times of 500 ms and above share the 1 Hz corner. The
    // fallback of 40 matches a 20 ms attack and gives the 25 Hz that prepare designs.
    const float twice = std::isfinite (ms) ? 2.0f * ms : 40.0f;
    const double hz = 1000.0 / std::clamp (twice, 1.0f, 1000.0f);
    if (hz != colourSmoother.frequency)
    {
        colourSmoother.frequency = hz;
        colourSmoother.calculateCoefficients();
    }
}

void simpleOptoCompressor2::setThresholdScale (float x) noexcept
{
    // By the (16 x - 6) dB law, x = 0.375 is neutral, 0 gives -6 dB and 1 gives +10 dB.
    thresholdScale = qv::optoThresholdScale (x);
}

float simpleOptoCompressor2::cleanPath (float a, int c) noexcept
{
    // The 60 Hz high-pass runs twice on its one set of histories: the
    // second pass sees the low-passed signal against what the first left,
    // which is what gives the path its rounded low end.
    const float h = cleanHighPass.processSample (a, c);
    const float l = firstOrderStep (cleanLowPass, h, c);
    return cleanHighPass.processSample (l, c);
}

float simpleOptoCompressor2::processSample (float x, int c) noexcept
{
    const float light = detect (800.0f, c);
    float step, g, gd;
    lookupAt (c, step, g, gd);
    // Smooths the gain itself, so that g1 lags behind g and their difference shows how fast the
    // gain is falling.
    const float g1 = firstOrderStep (colourSmoother, g, c);
    updateCell (c, light, step);
    if (c == 0)
        currentGain = g;
    // The threshold counts squared here. Together with the drive of 800 the loop is scaled by 1600
    // t * t, against 200 t in the plain core: equal at t = 0.125, four times stronger at 0.5.
    feedback[c] = 2.0f * gd * x * threshold * threshold;

    const float m = firstOrderStep (makeupSmoother, thresholdScale * makeupGain, c);
    const float a = m * x;
    const float b = firstOrderStep (transientHighPass, a, c);
    const float f = colourPeak.processSample (firstOrderStep (colourLowPass, firstOrderStep (lowShelf, a, c), c), c);
    // Positive while the gain drops faster than g1 follows, and full once the lag reaches 0.2. A
    // rising gain gives 0, so releases bring in none of the transient path.
    const float k = std::clamp (5.0f * (g1 - g), 0.0f, 1.0f);
    const float e = cleanPath (a, c);
    // At g = 1 the clean copy is heard alone. At g = 0.5 the mix is 0.5 e + 0.25 f when the gain
    // is steady (k = 0) and 0.5 e + 0.5 b during a fast drop (k = 1).
    return g * e + (1.0f - g) * ((1.0f - k) * g * f + k * b);
}

// Hides the base version rather than overriding it, so it must be called on this type; through a
// base reference the colour filters would keep their histories.
void simpleOptoCompressor2::clearState() noexcept
{
    simpleOptoCompressor::clearState();
    for (auto* f : { &colourSmoother, &transientHighPass, &lowShelf, &colourLowPass, &colourPeak, &cleanHighPass,
                     &cleanLowPass })
        for (int c = 0; c < 2; ++c)
            f->x1[c] = f->x2[c] = f->y1[c] = f->y2[c] = 0.0f;
}

// simpleOptoCompressor3 -----------------------------------------------------------------------

simpleOptoCompressor3::simpleOptoCompressor3() = default;
simpleOptoCompressor3::~simpleOptoCompressor3() = default;

void simpleOptoCompressor3::prepare (float rate, bool on, float t, float makeupDb, float a, float bassHz,
                                     float attackMs)
{
    simpleOptoCompressor::prepare (rate, on, t, makeupDb, a, bassHz, attackMs);
    designFilter (shelf, "hsm", rate, 1600.0, 0.25, 0.0);
    designFilter (outputLowPass, "lp", rate, 5000.0, 0.5);
    // Must follow the two designs above, whose gain and corner are starting values that this call
    // compares against and replaces.
    setColourThreshold (t);
}

void simpleOptoCompressor3::setColourThreshold (float x)
{
    // For x = 0.5 the shelf gets 6 dB and the low-pass 6000 Hz. Each filter is redesigned only if
    // its own value changed.
    const double dB = 12.0 * static_cast<double> (x);
    if (dB != shelf.gainDB)
    {
        shelf.gainDB = dB;
        shelf.calculateCoefficients();
    }
    const double hz = 8000.0 - 4000.0 * static_cast<double> (x);
    if (hz != outputLowPass.frequency)
    {
        outputLowPass.frequency = hz;
        outputLowPass.calculateCoefficients();
    }
}

// The colouring comes after the whole core, make-up included, and outside the feedback loop, so it
// does not influence the detector.
float simpleOptoCompressor3::processSample (float x, int c) noexcept
{
    const float y = simpleOptoCompressor::processSample (x, c);
    return firstOrderStep (outputLowPass, shelf.processSample (y, c), c);
}

void simpleOptoCompressor3::clearState() noexcept
{
    simpleOptoCompressor::clearState();
    for (auto* f : { &shelf, &outputLowPass })
        for (int c = 0; c < 2; ++c)
            f->x1[c] = f->x2[c] = f->y1[c] = f->y2[c] = 0.0f;
}

// flatOptoCompressor --------------------------------------------------------------------------

void flatOptoCompressor::ramp::setTarget (float t, float rate) noexcept
{
    target = t;
    // Spreads the distance over rate / 20 calls, 2205 at 44.1 kHz. A new target during a glide
    // starts from the current value, so there is no jump; without a rate the value is set at once.
    if (rate > 0.0f)
        step = (target - current) * 20.0f / rate;
    else
        jump();
}

void flatOptoCompressor::ramp::advance() noexcept
{
    if (step == 0.0f)
        return;
    current += step;
    // Rounded steps rarely hit the target exactly, so passing it counts as arrival; jump then
    // lands on it and zeroes the step, which marks the ramp as settled.
    if ((step > 0.0f && current >= target) || (step < 0.0f && current <= target))
        jump();
}

namespace
{
float groundConductance (float x, float ohms)
{
    // The floor of 1 ohm keeps the conductance at 1 or less when x is 0. A NaN passes through both
    // clamps and is replaced by 1.0e8 ohms, which brings the stage close to unity gain.
    const float r = std::clamp (std::clamp (x, 0.0f, 1.0f) * ohms, 1.0f, 1.0e8f);
    return 1.0f / (std::isfinite (r) ? r : 1.0e8f);
}

float feedbackOhms (float x, float ohms)
{
    const float r = std::clamp (x, 0.0f, 1.0f) * ohms;
    // Zero ohms makes the shunt zero in processSample, so an unusable value gives unity gain.
    return std::isfinite (r) ? r : 0.0f;
}
} // namespace

void flatOptoCompressor::prepare (float rate, float compressor, float gainSetting, float speedCoeff, float ohms,
                                  float lum, float gainOhm, float compressorOhm)
{
    opampGainOhm = gainOhm;
    opampCompressorOhm = compressorOhm;
    sampleRate = rate;
    ohmCoeff = ohms;
    luminosity = lum;
    recoverySpeed = 3.0f * speedCoeff;
    lightScale = 1.0f;
    resistance[0] = resistance[1] = qv::opto::kDarkOhms;
    table.build (rate, ohms, false, 0.0);
    // Needs the finished table. An ohm coefficient of 10 puts the last row near 25 megohms, above
    // the dark start, and the cell may then climb that far.
    ceiling = std::max (qv::opto::kDarkOhms, static_cast<double> (table.resistance[table.rows - 1]));
    for (int c = 0; c < 2; ++c)
    {
        // Sets the targets directly and jumps, so the first samples after a prepare do not glide
        // in from old settings.
        compressorRamp[c].target = groundConductance (compressor, compressorOhm);
        gainRamp[c].target = feedbackOhms (gainSetting, gainOhm);
        compressorRamp[c].jump();
        gainRamp[c].jump();
    }
}

void flatOptoCompressor::setCompressor (float x) noexcept
{
    // Both channels get the target, but each ramp moves in its own channel's processSample calls;
    // an idle channel keeps its glide pending.
    for (auto& r : compressorRamp)
        r.setTarget (groundConductance (x, opampCompressorOhm), sampleRate);
}

void flatOptoCompressor::setGain (float x) noexcept
{
    for (auto& r : gainRamp)
        r.setTarget (feedbackOhms (x, opampGainOhm), sampleRate);
}

float flatOptoCompressor::processSample (float x, float control, int c) noexcept
{
    const float light = std::min (std::abs (control) * luminosity * lightScale * 0.01f * 0.0312479f, 0.99f);
    const float step = table.lookupStep (resistance[c]);
    // The recovery stops at the fully dark cell: a resistance left to climb
    // through a long silence would make the next attack late.
    resistance[c] = std::min ((1.0 - static_cast<double> (light)) * resistance[c]
                                  + static_cast<double> (step * recoverySpeed),
                              ceiling);
    gainRamp[c].advance();
    compressorRamp[c].advance();
    const double rg = gainRamp[c].current;
    const double gc = compressorRamp[c].current;
    const double r = resistance[c];
    // The feedback resistor and the cell in parallel; the test avoids 0 / 0 when both are zero.
    // With 100k feedback and 5k to ground, a 10 megohm cell gives a gain of about 20.8 and a 1k
    // cell about 1.2.
    const double shunt = rg + r > 0.0 ? rg * r / (rg + r) : 0.0;
    return static_cast<float> (static_cast<double> (x) * (1.0 + shunt * gc));
}

void flatOptoCompressor::clearState() noexcept
{
    // Ends pending glides and leaves the cell resistances as they are.
    for (int c = 0; c < 2; ++c)
    {
        compressorRamp[c].jump();
        gainRamp[c].jump();
    }
}
