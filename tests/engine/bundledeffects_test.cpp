#include "tests/support/audiotest.h"
#include "tests/support/buildpaths.h"
#include "tests/engine/modulefixture.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

namespace bundledeffects_tests
{
namespace
{

using namespace moduletest;

// The bundled effects as the build packs them: the chorus, the bucket-brigade
// delay, the phaser, the wah, the ambience reverb, the compressor, the noise
// gate and the octave. Each must play the
// bundled DI cleanly through the whole engine, and each knob must do what its
// label says, measured on the module's output.
namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;

struct Effect
{
    const char* folder;
    const char* name;
};

const Effect chorus { "chorus", "Chorus" };
const Effect delay { "bbddelay", "BBD Delay" };
const Effect phaser { "phaser", "Phaser" };
const Effect wah { "wah", "Wah" };
const Effect ambience { "ambience", "Ambience Reverb" };
const Effect compressor { "compressor", "Compressor" };
const Effect gate { "noisegate", "Noise Gate" };
const Effect octave { "octave", "Octave" };
const Effect* const effects[] = { &chorus, &delay, &phaser, &wah, &ambience, &compressor, &gate, &octave };

juce::File packedModule (const Effect& effect)
{
    return moduletest::packedModule (effect.folder);
}

// The module folders join data/modules together with their entries in the
// shared lists (art, bank, browser); until then neither the folder nor its
// pack exists, and there is nothing to play. Once the folder is there, the
// pack is required.
bool bundled (const Effect& effect)
{
    return juce::File (qvtest::sourcePath() + "/data/modules/" + juce::String (effect.folder)).isDirectory()
           || packedModule (effect).existsAsFile();
}

#define SKIP_UNLESS_BUNDLED(effect)                                                                   \
    if (! bundled (effect))                                                                           \
    GTEST_SKIP() << (effect).folder << " is not among the bundled modules yet"

double dB (double ratio) { return 20.0 * std::log10 (ratio); }

double rms (const float* x, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / std::max (count, 1));
}

// The strongest frequency of a sampled series (mean removed) between loHz
// and hiHz, from a fine periodogram refined by a parabola through the
// highest three points.
double dominantHz (const std::vector<double>& series, double seriesRate, double loHz, double hiHz)
{
    double mean = 0.0;
    for (double v : series)
        mean += v;
    mean /= (double) series.size();
    const int steps = 2000;
    std::vector<double> power ((size_t) steps + 1);
    for (int k = 0; k <= steps; ++k)
    {
        const double hz = loHz * std::pow (hiHz / loHz, (double) k / steps);
        std::complex<double> sum;
        for (size_t i = 0; i < series.size(); ++i)
            sum += (series[i] - mean) * std::polar (1.0, -twoPi * hz * (double) i / seriesRate);
        power[(size_t) k] = std::norm (sum);
    }
    const auto best = (int) (std::max_element (power.begin(), power.end()) - power.begin());
    double offset = 0.0;
    if (best > 0 && best < steps)
    {
        const double a = power[(size_t) best - 1], b = power[(size_t) best], c = power[(size_t) best + 1];
        const double d = a - 2.0 * b + c;
        offset = d < 0.0 ? 0.5 * (a - c) / d : 0.0;
    }
    return loHz * std::pow (hiHz / loHz, (best + offset) / steps);
}

// A comb of tones every spacingHz from loHz to hiHz, with phases spread so
// that the sum stays small: one frame of count samples, a whole number of
// periods of the spacing, reads each tone without leakage.
struct ToneComb
{
    double spacingHz, loHz, hiHz, amplitude;

    std::vector<double> frequencies() const
    {
        std::vector<double> f;
        for (double hz = loHz; hz <= hiHz + 1e-9; hz += spacingHz)
            f.push_back (hz);
        return f;
    }

    std::vector<float> signal (int count) const
    {
        const auto f = frequencies();
        std::vector<float> x ((size_t) count, 0.0f);
        for (size_t k = 0; k < f.size(); ++k)
        {
            const double phase = 3.14159265 * (double) (k * k) / (double) f.size(); // a Schroeder comb
            for (int i = 0; i < count; ++i)
                x[(size_t) i] += (float) (amplitude * std::sin (twoPi * f[k] * i / rate + phase));
        }
        return x;
    }
};

// The amplitude of each comb tone over one frame of count samples, from
// tables of the tones' sines and cosines made once.
class CombAnalyser
{
public:
    CombAnalyser (const std::vector<double>& hz, int count) : frequencies (hz), frame (count)
    {
        table.resize (hz.size() * (size_t) count * 2);
        for (size_t k = 0; k < hz.size(); ++k)
            for (int i = 0; i < count; ++i)
            {
                table[(k * (size_t) count + (size_t) i) * 2] = std::cos (twoPi * hz[k] * i / rate);
                table[(k * (size_t) count + (size_t) i) * 2 + 1] = std::sin (twoPi * hz[k] * i / rate);
            }
    }

    std::vector<double> response (const std::vector<float>& y, int start) const
    {
        std::vector<double> a (frequencies.size());
        for (size_t k = 0; k < frequencies.size(); ++k)
        {
            const double* t = table.data() + k * (size_t) frame * 2;
            double re = 0.0, im = 0.0;
            for (int i = 0; i < frame; ++i)
            {
                re += y[(size_t) (start + i)] * t[2 * i];
                im += y[(size_t) (start + i)] * t[2 * i + 1];
            }
            a[k] = 2.0 * std::sqrt (re * re + im * im) / frame;
        }
        return a;
    }

    const std::vector<double> frequencies;
    const int frame;

private:
    std::vector<double> table;
};

class BundledEffectTest : public PlayingModuleTest
{
protected:
    madeModule open (const Effect& effect) { return openBundled (effect.folder, effect.name); }

    // Free running: a silent module still plays its blocks.
    std::vector<float> play (jcModule& module, std::vector<float> x)
    {
        return PlayingModuleTest::play (module, std::move (x), true);
    }
    std::vector<float> silence (jcModule& module, int count) { return play (module, std::vector<float> ((size_t) count)); }
};

// The wait for a new delay time of so many samples: the line's glide, and at
// least the 0.9 s over which a netlist stage's pot glides to its new place.
int settle (int delaySamples)
{
    return std::max ((int) (delaySamples / 0.15), (int) (0.9 * rate)) + 4800;
}

// A short burst: 3 ms of 700 Hz under a Hann window, low enough to pass the
// delay's filters whole and long enough to find by correlation.
std::vector<float> burst()
{
    const int n = (int) (0.003 * rate);
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (0.2 * (0.5 - 0.5 * std::cos (twoPi * i / n)) * std::sin (twoPi * 700.0 * i / rate));
    return x;
}

// The correlation of y at lag against the template t, normalised by the
// template's energy: the size of the copy of t found there.
double copyAt (const std::vector<float>& y, const std::vector<float>& t, int lag)
{
    double sum = 0.0, energy = 0.0;
    for (size_t i = 0; i < t.size() && (size_t) lag + i < y.size(); ++i)
    {
        sum += (double) y[(size_t) lag + i] * t[i];
        energy += (double) t[i] * t[i];
    }
    return sum / energy;
}

// The lag between from and to with the largest copy of t.
int strongestLag (const std::vector<float>& y, const std::vector<float>& t, int from, int to)
{
    int best = from;
    double bestValue = -1.0;
    for (int lag = from; lag <= to; ++lag)
        if (const double v = std::abs (copyAt (y, t, lag)); v > bestValue)
        {
            bestValue = v;
            best = lag;
        }
    return best;
}
} // namespace

// Through the whole engine (qv-render): the DI plays with nothing reported,
// every sample finite, no more DC than the DI brings (the digital effects
// pass the DI's own offset) and a level within 8 dB of the input's.
TEST_F (BundledEffectTest, RendersTheBundledDiCleanly)
{
    const auto in = juce::File (qvtest::sourcePath() + "/data/examples/guitar_di.wav");
    const auto input = qvtest::readWav (in);
    const double inputLevel = rms (input.getReadPointer (0), input.getNumSamples());
    double inputMean = 0.0;
    for (int i = 0; i < input.getNumSamples(); ++i)
        inputMean += input.getReadPointer (0)[i];
    inputMean /= input.getNumSamples();
    int played = 0;
    for (const auto* effect : effects)
    {
        SCOPED_TRACE (effect->name);
        if (! bundled (*effect))
            continue;
        ++played;
        const auto out = folder.file (juce::String (effect->folder) + ".wav");
        const auto run = qvtest::runProgram (juce::StringArray { qvtest::binaryPath() + "/tools/qv-render/qv-render", "--shared",
                                                     qvtest::binaryPath() + "/shared", "--chain",
                                                     "A:stomps:" + juce::String (effect->name), "--in",
                                                     in.getFullPathName(), "--out", out.getFullPathName(), "--bits",
                                                     "32" }, 120000);
        const auto& printed = run.printed;
        EXPECT_EQ (run.code, 0) << printed;
        EXPECT_FALSE (printed.contains ("qv-render:")) << printed;

        const auto buffer = qvtest::readWav (out);
        EXPECT_GT (buffer.getNumSamples(), (int) (2 * rate));
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const float* x = buffer.getReadPointer (c);
            double sum = 0.0;
            int nonFinite = 0;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                nonFinite += std::isfinite (x[i]) ? 0 : 1;
                sum += x[i];
            }
            EXPECT_EQ (nonFinite, 0);
            const double level = rms (x, buffer.getNumSamples()), mean = sum / buffer.getNumSamples();
            EXPECT_NEAR (dB (level / inputLevel), 0.0, 8.0);
            EXPECT_LT (std::abs (mean), 2.0 * std::abs (inputMean) + 0.01 * level) << "DC " << mean;
        }
    }
    if (played == 0)
        GTEST_SKIP() << "none of the effects is among the bundled modules yet";
}

// Time: a burst comes back once per knob setting at 20 + 58 x ms, to the
// sample apart from the same few samples of the filters and the network at
// every setting. Each setting waits for the line's glide and the pots'. The echo is read from the
// output less the same module's output with the mix at 0 (the dry path
// alone), so the dry burst's own tail cannot pull it.
TEST_F (BundledEffectTest, DelayEchoLandsAtTheTimeKnobsMilliseconds)
{
    SKIP_UNLESS_BUNDLED (delay);
    const auto b = burst();
    std::vector<int> offsets;
    for (const double knob : { 0.0, 2.5, 5.0, 10.0 })
    {
        SCOPED_TRACE (knob);
        const int expected = (int) std::lround ((20.0 + 58.0 * knob) * 0.001 * rate);
        auto x = b;
        x.resize ((size_t) (expected + rate / 2));
        std::vector<float> runs[2];
        for (int wet = 0; wet < 2; ++wet)
        {
            auto module = open (delay);
            set (*module, "fRepeats", 0.0);
            set (*module, "fMix", wet * 10.0);
            set (*module, "fTime", knob);
            silence (*module, settle (expected));
            runs[wet] = play (*module, x);
        }
        auto echoes = runs[1];
        for (size_t i = 0; i < echoes.size(); ++i)
            echoes[i] -= runs[0][i];
        // The dry copy leads, within the input stage's own few samples.
        const int dry = strongestLag (runs[0], b, 0, 48);
        const int echo = strongestLag (echoes, b, expected - 200, expected + 200);
        offsets.push_back (echo - dry - expected);
        EXPECT_GT (std::abs (copyAt (echoes, b, echo)), 0.1 * std::abs (copyAt (runs[0], b, dry)));
    }
    for (const int offset : offsets)
    {
        EXPECT_GE (offset, 0);
        EXPECT_LE (offset, 12);
        EXPECT_NEAR (offset, offsets.front(), 1);
    }
}

// Repeats: each echo is the one before it times the loop's gain, a ratio that
// grows with the knob and stays below 1 at its end; at 0 one echo comes back
// and the next is gone.
TEST_F (BundledEffectTest, DelayRepeatsDecayByTheFeedback)
{
    SKIP_UNLESS_BUNDLED (delay);
    const auto b = burst();
    const int period = (int) std::lround (0.136 * rate); // Time 2
    double previousRatio = 0.0;
    for (const double knob : { 0.0, 3.0, 6.0, 10.0 })
    {
        SCOPED_TRACE (knob);
        auto module = open (delay);
        set (*module, "fTime", 2.0);
        set (*module, "fMix", 10.0);
        set (*module, "fRepeats", knob);
        silence (*module, settle (period));
        auto x = b;
        x.resize ((size_t) (6 * period + 4800));
        const auto y = play (*module, x);
        std::vector<double> echoes;
        int lag = strongestLag (y, b, period - 100, period + 100);
        const int step = lag - strongestLag (y, b, 0, 48);
        for (int k = 0; k < 4; ++k)
        {
            lag = strongestLag (y, b, lag - 20, lag + 20);
            echoes.push_back (std::abs (copyAt (y, b, lag)));
            lag += step;
        }
        const double ratio = echoes[1] / echoes[0];
        if (knob == 0.0)
        {
            EXPECT_LT (ratio, 0.02);
        }
        else
        {
            EXPECT_GT (ratio, previousRatio * 1.2);
            EXPECT_LT (ratio, 0.95);
            // A steady loop: every round takes the same share.
            EXPECT_NEAR (echoes[2] / echoes[1], ratio, 0.15 * ratio);
            EXPECT_NEAR (echoes[3] / echoes[2], ratio, 0.15 * ratio);
        }
        previousRatio = ratio;
    }
    EXPECT_GT (previousRatio, 0.5) << "the knob's end gives many repeats";
}

// Rate and depth: clicks every 20 ms come back once more from the swept line;
// the wet click's lag against the dry one is the line's delay, sampled at
// 50 Hz. It swings at 0.1 x 100^(x / 10) Hz (1 Hz at 5) and by depth x 0.49 of
// the quarter of the 40 ms line kept for the swing, 6 ms above the base.
TEST_F (BundledEffectTest, ChorusSweepsAtTheRateKnobsHzByTheDepthKnobsSwing)
{
    SKIP_UNLESS_BUNDLED (chorus);
    constexpr int clickPeriod = 960, clicks = 600; // 12 s
    struct Case
    {
        double rate, depth;
    };
    for (const auto c : { Case { 2.0, 10.0 }, Case { 5.0, 5.0 }, Case { 8.0, 10.0 } })
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << " depth " << c.depth);
        auto module = open (chorus);
        set (*module, "fRate", c.rate);
        set (*module, "fDepth", c.depth);
        silence (*module, 9600); // the 100 ms glide to the new swing
        std::vector<float> x ((size_t) (clickPeriod * clicks));
        for (int k = 0; k < clicks; ++k)
            x[(size_t) (k * clickPeriod)] = 0.5f;
        const auto y = play (*module, x);

        std::vector<double> lags;
        for (int k = 0; k < clicks; ++k)
        {
            const int start = k * clickPeriod;
            int best = 0;
            float bestValue = 0.0f;
            for (int i = (int) (0.0045 * rate); i < clickPeriod - 24; ++i)
                if (std::abs (y[(size_t) (start + i)]) > bestValue)
                {
                    bestValue = std::abs (y[(size_t) (start + i)]);
                    best = i;
                }
            lags.push_back (best);
        }
        const double expectedHz = 0.1 * std::pow (100.0, c.rate / 10.0);
        EXPECT_NEAR (dominantHz (lags, rate / clickPeriod, 0.05, 20.0), expectedHz, 0.03 * expectedHz);

        const double swing = 0.49 * 0.040 * rate * 0.25 * c.depth / 10.0;
        const auto [lo, hi] = std::minmax_element (lags.begin(), lags.end());
        EXPECT_NEAR ((*hi - *lo) / 2.0, swing, 0.05 * swing + 2.0);
        EXPECT_NEAR ((*hi + *lo) / 2.0, 0.2 * 0.75 * 0.040 * rate + swing, 0.05 * swing + 6.0);
    }
}

namespace
{
// The first notch of the dry signal plus the chain of four digital sections
// S(z) = (1 + c / z) / (1 - d / z), the bilinear image (2 fs, no prewarp) of
// the section with its pole at -w and its zero at +w taken with a leading
// coefficient of 1, half and half, the chain's output fed back one sample
// later, times fb, into the second section:
// H = (1 + S^4 / (1 - fb S^3 / z)) / 2.
double firstNotchHz (double w, double fb)
{
    const double k = 2.0 * rate, c = -(k + w) / (k - w), d = (k - w) / (k + w);
    double previous = 1e9;
    for (double hz = 20.0; hz < 0.45 * rate; hz *= 1.0002)
    {
        const auto zInverse = std::polar (1.0, -twoPi * hz / rate);
        const auto section = (1.0 + c * zInverse) / (1.0 - d * zInverse);
        const double m = std::abs (0.5 * (1.0 + std::pow (section, 4) / (1.0 - fb * std::pow (section, 3) * zInverse)));
        if (m > previous)
            return hz / 1.0002;
        previous = m;
    }
    return 0.0;
}

// The first notch of each frame of the phaser's output: its weakest comb
// tone (the comb's tones are all equally loud), placed between the tones by
// a parabola through its neighbours in dB. The comb ends below the second
// notch's lowest place.
std::vector<double> notchTrack (const std::vector<float>& y, const ToneComb& comb, const CombAnalyser& analyser,
                                int hop, int skip)
{
    const auto& f = analyser.frequencies;
    std::vector<double> track;
    for (int start = skip; start + analyser.frame <= (int) y.size(); start += hop)
    {
        const auto a = analyser.response (y, start);
        const auto k = (size_t) std::clamp<long> (std::min_element (a.begin(), a.end()) - a.begin(), 1,
                                                  (long) a.size() - 2);
        const double l = dB (a[k - 1]), m = dB (a[k]), r = dB (a[k + 1]);
        const double d = l - 2.0 * m + r;
        track.push_back (f[k] + (d > 0.0 ? 0.5 * (l - r) / d : 0.0) * comb.spacingHz);
    }
    return track;
}
} // namespace

// The notch sweeps between the first notches that the four sections give at
// the ends of their range, and it moves at the speed knob's
// 0.1 x 100^(x / 10) Hz. The range is the sweep's own default of 80 to
// 320, which the sweep reads as 2 pi (taken as 6.28) times too high: the
// sections' angular frequency runs from 6.28^2 x 80 to 6.28^2 x 320.
TEST_F (BundledEffectTest, PhaserNotchSweepsItsRangeAtTheSpeedKnobsHz)
{
    SKIP_UNLESS_BUNDLED (phaser);
    const ToneComb comb { 10.0, 100.0, 1100.0, 0.004 };
    constexpr int frame = 4800, hop = 1200;
    const CombAnalyser analyser (comb.frequencies(), frame);
    const auto x = comb.signal ((int) (12 * rate));
    {
        SCOPED_TRACE ("range at speed 0");
        auto module = open (phaser);
        set (*module, "fSpeed", 0.0);
        const auto track = notchTrack (play (*module, x), comb, analyser, hop, frame);
        const auto [lo, hi] = std::minmax_element (track.begin(), track.end());
        const double low = firstNotchHz (6.28 * 6.28 * 80.0, -0.33), high = firstNotchHz (6.28 * 6.28 * 320.0, -0.33);
        EXPECT_NEAR (*lo, low, 0.05 * low);
        EXPECT_NEAR (*hi, high, 0.05 * high);
    }
    for (const double knob : { 3.0, 6.0 })
    {
        SCOPED_TRACE (knob);
        auto module = open (phaser);
        set (*module, "fSpeed", knob);
        const auto track = notchTrack (play (*module, x), comb, analyser, hop, frame);
        std::vector<double> logTrack;
        for (double hz : track)
            logTrack.push_back (std::log (std::max (hz, 1.0)));
        const double expectedHz = 0.1 * std::pow (100.0, knob / 10.0);
        EXPECT_NEAR (dominantHz (logTrack, rate / hop, 0.05, 15.0), expectedHz, 0.03 * expectedHz);
    }
}

// The wah's peak climbs with the pedal; switched off, or toggled off by the
// toe switch past 9.8, the true bypass passes the guitar sample for sample.
// Its filters are digital, so sweeping runs no circuit analysis.
TEST_F (BundledEffectTest, WahPeakFollowsThePedalAndItsBypassPassesTheGuitar)
{
    SKIP_UNLESS_BUNDLED (wah);
    const ToneComb comb { 10.0, 100.0, 4000.0, 0.002 };
    constexpr int frame = 4800;
    const auto x = comb.signal (4 * frame);
    const CombAnalyser analyser (comb.frequencies(), frame);
    const auto& f = analyser.frequencies;
    const auto reference = analyser.response (x, 3 * frame);

    auto module = open (wah);
    for (int suid = 1; suid <= 4; ++suid)
    {
        if (auto* c = module->findCircuit (suid))
        {
            EXPECT_FALSE (c->isSpiceCircuit()) << suid;
        }
    }

    double previousPeak = 0.0;
    for (const double pedal : { 1.0, 6.0, 7.0, 8.0 })
    {
        SCOPED_TRACE (pedal);
        set (*module, "fPedal", pedal);
        const auto y = play (*module, x);
        const auto a = analyser.response (y, 3 * frame);
        size_t best = 0;
        for (size_t k = 0; k < a.size(); ++k)
            if (a[k] / reference[k] > a[best] / reference[best])
                best = k;
        EXPECT_GT (f[best], previousPeak * 1.3);
        EXPECT_GT (dB (a[best] / reference[best]), 6.0) << "a resonant peak";
        previousPeak = f[best];
    }
    EXPECT_GT (previousPeak, 2000.0);

    auto passesUnchanged = [&] (const char* why) {
        SCOPED_TRACE (why);
        silence (*module, 4800); // the 50 ms crossfade
        const auto y = play (*module, x);
        float worst = 0.0f;
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max (worst, std::abs (y[i] - x[i]));
        EXPECT_LT (worst, 1e-6f);
    };
    set (*module, "iWahOn", 0);
    passesUnchanged ("switched off");
    set (*module, "iWahOn", 1);
    set (*module, "fPedal", 5.0);
    set (*module, "fPedal", 10.0);
    passesUnchanged ("toe switch");
}

// Mix 0 passes the dry guitar alone; turned up, the burst's tail lasts
// longer the larger the room: the time by which 95 % of the wet energy has
// come grows with size, and the tail dies away.
TEST_F (BundledEffectTest, ReverbTailGrowsWithSizeAndMixZeroIsDry)
{
    SKIP_UNLESS_BUNDLED (ambience);
    const auto b = burst();
    {
        auto module = open (ambience);
        set (*module, "fMix", 0.0);
        silence (*module, 4800);
        auto x = b;
        x.resize ((size_t) rate);
        const auto y = play (*module, x);
        float worst = 0.0f;
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max (worst, std::abs (y[i] - x[i]));
        EXPECT_LT (worst, 1e-6f);
    }
    double previous = 0.0;
    for (const double size : { 0.0, 5.0, 10.0 })
    {
        SCOPED_TRACE (size);
        auto module = open (ambience);
        set (*module, "fMix", 10.0);
        set (*module, "fSize", size);
        silence (*module, 96000); // the size's glide
        auto x = b;
        x.resize ((size_t) (2 * rate));
        auto y = play (*module, x);
        for (size_t i = 0; i < b.size(); ++i)
            y[i] -= b[i];
        std::vector<double> energy (y.size() + 1, 0.0);
        for (size_t i = 0; i < y.size(); ++i)
            energy[i + 1] = energy[i] + (double) y[i] * y[i];
        ASSERT_GT (energy.back(), 0.0);
        const auto t95 = (double) (std::lower_bound (energy.begin(), energy.end(), 0.95 * energy.back())
                                   - energy.begin())
                         / rate;
        EXPECT_GT (t95, previous + 0.02);
        previous = t95;
        const double early = rms (y.data() + (int) (0.8 * rate), 4800);
        const double late = rms (y.data() + (int) (1.4 * rate), 4800);
        EXPECT_LT (dB (late / early), -15.0);
    }
}

namespace
{
std::vector<float> sine (double hz, double amplitude, int count)
{
    std::vector<float> x ((size_t) count);
    for (int i = 0; i < count; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin (twoPi * hz * i / rate));
    return x;
}

// The true dB of a program-dB figure (8.656 per neper).
double trueDb (double programDb) { return programDb / 8.656 * 20.0 / std::log (10.0); }

// The level of the last half second of y against the last half second of x.
double tailGainDb (const std::vector<float>& y, const std::vector<float>& x)
{
    const int n = (int) (0.5 * rate);
    return dB (rms (y.data() + y.size() - (size_t) n, n) / rms (x.data() + x.size() - (size_t) n, n));
}
} // namespace

// Sustain: a steady loud sine (-10 dB) loses more than a quiet one (-40 dB)
// once the cell has settled, by more the further the knob is turned; at 0
// the lamp stays dark and both pass alike. Level is the make-up gain, 2 dB a
// step on the program's scale.
TEST_F (BundledEffectTest, CompressorSqueezesMoreWithSustainAndLevelIsTheMakeUp)
{
    SKIP_UNLESS_BUNDLED (compressor);
    const auto loud = sine (440.0, 0.316, (int) (4 * rate)), quiet = sine (440.0, 0.01, (int) (4 * rate));
    double previous = -1.0;
    for (const double sustain : { 0.0, 3.0, 6.0, 10.0 })
    {
        SCOPED_TRACE (sustain);
        double gains[2];
        for (int k = 0; k < 2; ++k)
        {
            auto module = open (compressor);
            set (*module, "fSustain", sustain);
            set (*module, "fLevel", 3.0); // no make-up
            const auto& x = k == 0 ? loud : quiet;
            gains[k] = tailGainDb (play (*module, x), x);
        }
        const double reduction = gains[1] - gains[0];
        std::printf ("compressor sustain %.0f: loud %.2f dB, quiet %.2f dB, reduction %.2f dB\n", sustain, gains[0],
                     gains[1], reduction);
        if (sustain == 0.0)
            EXPECT_NEAR (reduction, 0.0, 0.2);
        else
            EXPECT_GT (reduction, previous + 1.0);
        previous = reduction;
    }
    EXPECT_GT (previous, 6.0) << "the knob's end squeezes hard";

    double levels[2];
    for (int k = 0; k < 2; ++k)
    {
        auto module = open (compressor);
        set (*module, "fLevel", k == 0 ? 2.0 : 7.0);
        levels[k] = tailGainDb (play (*module, quiet), quiet);
    }
    EXPECT_NEAR (levels[1] - levels[0], trueDb (10.0), 0.1);
}

// Attack: the detector's smoothing, so a loud note's first 3 dB of gain
// reduction come later the further the knob is turned; below some 50 ms the
// cell's own pace sets the time, so the knob's lower half changes little.
TEST_F (BundledEffectTest, CompressorClampsDownLaterWithMoreAttack)
{
    SKIP_UNLESS_BUNDLED (compressor);
    const int window = 96;
    const auto x = sine (440.0, 0.316, (int) rate);
    double previous = 0.0, first = 0.0;
    for (const double attack : { 0.0, 5.0, 10.0 })
    {
        SCOPED_TRACE (attack);
        auto module = open (compressor);
        set (*module, "fSustain", 10.0);
        set (*module, "fAttack", attack);
        set (*module, "fLevel", 3.0);
        const auto y = play (*module, x);
        int at = 0;
        while (at + window < (int) y.size() && dB (rms (y.data() + at, window) / rms (x.data() + at, window)) > -3.0)
            at += window;
        const double wait = at / rate;
        std::printf ("compressor attack %.0f: 3 dB down after %.1f ms\n", attack, 1000.0 * wait);
        EXPECT_GE (wait, previous);
        EXPECT_LT (wait, 0.5);
        if (attack == 10.0)
        {
            EXPECT_GT (wait, 3.0 * first);
        }
        if (attack == 0.0)
            first = wait;
        previous = wait;
    }
}

// A loud note passes whole; the quiet tail after it loses as much as the
// follower's envelope lies under the threshold, so each 2 steps of the knob
// (10 dB of threshold) take 10 dB more from a closed gate, and a low enough
// threshold leaves the tail open.
TEST_F (BundledEffectTest, GateLetsTheNoteThroughAndClosesOnTheTailWhereTheKnobSays)
{
    SKIP_UNLESS_BUNDLED (gate);
    const int note = (int) (0.5 * rate), tail = (int) (1.5 * rate);
    auto x = sine (440.0, 0.3, note + tail);
    for (int i = note; i < note + tail; ++i)
        x[(size_t) i] *= 0.001f / 0.3f; // -60 dB
    const std::vector<float> tailOnly (x.begin() + note, x.end());
    double closed[3] {};
    int k = 0;
    for (const double knob : { 2.0, 6.0, 8.0, 10.0 })
    {
        SCOPED_TRACE (knob);
        auto module = open (gate);
        set (*module, "fThreshold", knob);
        const auto y = play (*module, x);
        const int from = note / 4, count = note / 2;
        EXPECT_NEAR (dB (rms (y.data() + from, count) / rms (x.data() + from, count)), 0.0, 0.01) << "the note";
        const std::vector<float> yTail (y.begin() + note, y.end());
        const double t = tailGainDb (yTail, tailOnly);
        std::printf ("gate threshold %.0f (%.0f dB): tail %.2f dB\n", knob, -80.0 + 5.0 * knob, t);
        if (knob == 2.0)
            EXPECT_NEAR (t, 0.0, 0.01) << "the tail lies above -70 dB";
        else
            closed[k++] = t;
    }
    EXPECT_LT (closed[0], -6.0);
    EXPECT_NEAR (closed[1] - closed[0], -trueDb (10.0), 0.5);
    EXPECT_NEAR (closed[2] - closed[1], -trueDb (10.0), 0.5);
}

// Release: when the note stops, the follower's envelope falls by half every
// release time and the gate starts closing once it passes the threshold, so
// the wait before the tail is 3 dB down scales with the release: ten times
// longer at 5 (100 ms) than at 0 (10 ms).
TEST_F (BundledEffectTest, GateClosesLaterTheLongerTheRelease)
{
    SKIP_UNLESS_BUNDLED (gate);
    const int note = (int) (0.5 * rate), window = 96;
    auto x = sine (440.0, 0.3, note + (int) rate);
    for (size_t i = (size_t) note; i < x.size(); ++i)
        x[i] *= 0.001f / 0.3f;
    double waits[2];
    for (int k = 0; k < 2; ++k)
    {
        auto module = open (gate);
        set (*module, "fThreshold", 6.0);
        set (*module, "fRelease", k * 5.0);
        const auto y = play (*module, x);
        int at = note;
        while (at + window < (int) y.size() && dB (rms (y.data() + at, window) / rms (x.data() + at, window)) > -3.0)
            at += window;
        waits[k] = (at - note) / rate;
    }
    std::printf ("gate release 0: %.1f ms, release 5: %.1f ms\n", 1000.0 * waits[0], 1000.0 * waits[1]);
    EXPECT_GT (waits[0], 0.02);
    EXPECT_NEAR (waits[1] / waits[0], 10.0, 1.5);
}

// An A at 220 Hz comes out an octave up at Pitch 10 and an octave down at 0,
// the shifted copy alone at Mix 10, near the level it went in (the octave up
// some 4 dB under it: half the bins it writes stay empty); Mix 0 passes the
// dry guitar untouched.
TEST_F (BundledEffectTest, OctaveMovesAnAByAnOctaveEitherWayAndMixZeroIsDry)
{
    SKIP_UNLESS_BUNDLED (octave);
    const auto x = sine (220.0, 0.2, (int) (2 * rate));
    for (const auto& [pitch, hz] : { std::pair { 10.0, 440.0 }, { 0.0, 110.0 }, { 5.0, 220.0 } })
    {
        SCOPED_TRACE (pitch);
        auto module = open (octave);
        set (*module, "fPitch", pitch);
        set (*module, "fMix", 10.0);
        silence (*module, 4800);
        const auto y = play (*module, x);
        const std::vector<double> late (y.begin() + (long) rate, y.begin() + (long) (1.25 * rate));
        EXPECT_NEAR (dominantHz (late, rate, 60.0, 1000.0), hz, 0.005 * hz);
        const double level = dB (rms (y.data() + (int) rate, (int) (0.5 * rate)) / rms (x.data(), (int) rate));
        std::printf ("octave pitch %.0f: peak at %.2f Hz, level %.2f dB\n", pitch, dominantHz (late, rate, 60.0, 1000.0),
                     level);
        EXPECT_NEAR (level, 0.0, 6.0) << "the octave up loses the odd bins";
    }
    auto module = open (octave);
    set (*module, "fMix", 0.0);
    silence (*module, 4800); // the mixer's ramp
    const auto y = play (*module, x);
    float worst = 0.0f;
    for (size_t i = 0; i < x.size(); ++i)
        worst = std::max (worst, std::abs (y[i] - x[i]));
    EXPECT_LT (worst, 1e-6f);
}
} // namespace
} // namespace bundledeffects_tests
