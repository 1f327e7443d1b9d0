/*
 * Runs the qv-irgen program and checks the impulse responses and metadata it writes. The fixture
 * runs it once for the whole suite into a temporary folder, with design targets beside the output,
 * and the tests read that shared result. The helpers turn audio files into samples, then into
 * power spectra on one FFT grid, then into smoothed or band levels in dB that can be compared with
 * a target. Other tests cover repeatability, refusal of bad input and the copies packed by the
 * build; they start further runs or read the shared build folder.
 */
#include "circuits/framework/genfilter.h"
#include "tests/support/buildpaths.h"
#include "presets/simplearchive.h"
#include "tests/support/qvtestfiles.h"
#include "tools/common/toolaudio.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>
#include <opusfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace irgen_tests
{
namespace
{

// qv-irgen runs in its own process, into temporary folders; the designed
// responses are measured with JUCE's FFT against the design targets the
// generator writes with --reference.
namespace
{
// These constants are initialised from top to bottom within this file, so the two base folders
// must stay above the paths derived from them.
const juce::File sourceDir (qvtest::sourcePath());
const juce::File binaryDir (qvtest::binaryPath());
const juce::File tool = binaryDir.getChildFile ("tools/qv-irgen/qv-irgen");
const juce::File parameters = sourceDir.getChildFile ("data/irgen");
const juce::File guitarDi = sourceDir.getChildFile ("data/examples/guitar_di.wav");
const juce::String defaultImpulse = "impulses/Vantry Collection [z]/7410 4x12/mdx421 (a).ogg";
// Expected rate of each file read here. The conversions between Hz and FFT bins use it too, so a
// file at another rate would be measured at the wrong frequencies; readAudio therefore checks it.
constexpr double rate = 48000.0;
constexpr int fftOrder = 16;
// 65536 points at 48 kHz give bins about 0.73 Hz apart, fine enough for a sixth of an octave at 60
// Hz to hold nine of them.
constexpr int fftSize = 1 << fftOrder;

using Samples = std::vector<double>;
using Spectrum = std::vector<double>; // power per bin, 0 .. fftSize / 2

qvtest::ProgramRun irgen (const juce::StringArray& args) { return qvtest::runProgram (tool, args, 120000); }

// Reads a mono file as doubles. The checks are non-fatal because a function that returns a value
// can't use ASSERT, so after a failure the caller still gets a vector, possibly an empty one, and
// the test is already marked as failed.
Samples readAudio (const juce::File& file)
{
    juce::AudioBuffer<float> audio;
    double fileRate = 0.0;
    juce::String problem;
    EXPECT_TRUE (qv::readAudioFile (file, audio, fileRate, problem)) << problem;
    EXPECT_EQ (fileRate, rate) << file.getFullPathName();
    EXPECT_EQ (audio.getNumChannels(), 1) << file.getFullPathName();
    Samples x (static_cast<size_t> (audio.getNumSamples()));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = audio.getNumChannels() > 0 ? audio.getSample (0, static_cast<int> (i)) : 0.0;
    return x;
}

// Decodes a mono Opus file completely. opusfile decodes to 48 kHz whatever the source rate was, so
// the result fits the FFT grid without a rate check.
Samples readOpus (const juce::File& file)
{
    int error = 0;
    // The deleter closes the file on each way out, including the early break on a read error.
    std::unique_ptr<OggOpusFile, decltype (&op_free)> of (op_open_file (file.getFullPathName().toRawUTF8(), &error),
                                                          &op_free);
    Samples x;
    EXPECT_NE (of, nullptr) << file.getFullPathName() << ": opusfile error " << error;
    // The expectation above only records the failure; without this return the calls below would
    // use a null handle.
    if (of == nullptr)
        return x;
    EXPECT_EQ (op_channel_count (of.get(), -1), 1);
    // 5760 samples are 120 ms at 48 kHz, the longest Opus packet, so one mono packet always fits.
    std::vector<float> block (5760);
    for (;;)
    {
        // Returns samples per channel: 0 at the end of the stream, a negative code on an error.
        // Both end the loop, but only the error fails the test.
        const int n = op_read_float (of.get(), block.data(), static_cast<int> (block.size()), nullptr);
        EXPECT_GE (n, 0) << file.getFullPathName();
        if (n <= 0)
            break;
        x.insert (x.end(), block.begin(), block.begin() + n);
    }
    return x;
}

// Shorter input is zero-padded to the FFT size and anything past 65536 samples is ignored. The
// transform is not normalised, so a single sample of 1.0 gives power 1, or 0 dB, in each bin, and
// levels are comparable between responses of different length.
Spectrum powerSpectrum (const Samples& x)
{
    juce::dsp::FFT fft (fftOrder);
    // JUCE's real transforms work in place and need room for twice the FFT size, although only the
    // first half is filled with input.
    std::vector<float> data (2 * fftSize, 0.0f);
    for (size_t i = 0; i < std::min<size_t> (x.size(), fftSize); ++i)
        data[i] = static_cast<float> (x[i]);
    fft.performFrequencyOnlyForwardTransform (data.data());
    // A real signal's spectrum is mirrored above half the rate, so 0 Hz to 24 kHz, 32769 bins, is
    // all there is to keep.
    Spectrum p (fftSize / 2 + 1);
    for (size_t k = 0; k < p.size(); ++k)
        p[k] = static_cast<double> (data[k]) * data[k];
    return p;
}

// The design target "<file>.target" (lines "Hz dB") on the FFT grid, linear
// in dB over log frequency between its points.
Spectrum targetSpectrum (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    std::vector<double> logHz, db;
    for (const auto& line : lines)
        if (line.isNotEmpty())
        {
            logHz.push_back (std::log (line.upToFirstOccurrenceOf (" ", false, false).getDoubleValue()));
            db.push_back (line.fromFirstOccurrenceOf (" ", false, false).getDoubleValue());
        }
    // More than 100 points are expected; the check further down for at least two is what keeps the
    // interpolation from reading past the end.
    EXPECT_GT (logHz.size(), 100u) << file.getFullPathName();
    Spectrum p (fftSize / 2 + 1, 0.0);
    if (logHz.size() < 2)
        return p;
    size_t j = 0;
    // Bin 0 is left out because the logarithm of 0 Hz is minus infinity; it gets a copy of bin 1
    // afterwards.
    for (size_t k = 1; k < p.size(); ++k)
    {
        const double l = std::log (k * rate / fftSize);
        // j only moves forward, since both the bins and the points rise in frequency. It stops at
        // the last but one point so that j + 1 stays a valid index. The target file must therefore
        // be sorted by frequency.
        while (j + 2 < logHz.size() && logHz[j + 1] < l)
            ++j;
        // Clamping holds the first and last dB values outside the target's range instead of
        // extrapolating. Between points at 100 Hz, 0 dB and 400 Hz, 6 dB, a bin at 200 Hz has t =
        // 0.5 and gets 3 dB, a power of about 2.
        const double t = std::clamp ((l - logHz[j]) / (logHz[j + 1] - logHz[j]), 0.0, 1.0);
        p[k] = std::pow (10.0, (db[j] + t * (db[j + 1] - db[j])) / 10.0);
    }
    p[0] = p[1];
    return p;
}

// Mean power over a sixth of an octave round hz, in dB.
double smoothedDb (const Spectrum& p, double hz)
{
    // The band reaches a twelfth of an octave to each side. At 60 Hz it runs from 56.6 to 63.6 Hz,
    // which is bins 78 to 86. hz must be high enough for at least one bin to fall inside; below
    // about 6 Hz that is no longer certain.
    const auto lo = static_cast<size_t> (std::ceil (hz * std::pow (2.0, -1.0 / 12.0) * fftSize / rate));
    const auto hi = static_cast<size_t> (std::floor (hz * std::pow (2.0, 1.0 / 12.0) * fftSize / rate));
    double sum = 0.0;
    for (size_t k = lo; k <= hi; ++k)
        sum += p[k];
    // The tiny addend turns zero power into -3000 dB rather than minus infinity, so differences
    // between two results stay finite.
    return 10.0 * std::log10 (sum / static_cast<double> (hi - lo + 1) + 1e-300);
}

// Largest smoothed difference in dB, 1/24 octave apart from lo to hi Hz,
// where the reference is no more than `range` dB below its own largest value.
double worstDifferenceDb (const Spectrum& measured, const Spectrum& reference, double lo, double hi,
                          double range = 1000.0, double* where = nullptr)
{
    // A first pass finds the reference's top inside lo to hi only, because the range limit is
    // relative to it. The default range of 1000 dB leaves out practically nothing.
    double top = -1e300;
    // The factor 1.0001 keeps the last step when repeated multiplication lands a rounding error
    // above hi.
    for (double hz = lo; hz <= hi * 1.0001; hz *= std::pow (2.0, 1.0 / 24.0))
        top = std::max (top, smoothedDb (reference, hz));
    double worst = 0.0;
    for (double hz = lo; hz <= hi * 1.0001; hz *= std::pow (2.0, 1.0 / 24.0))
    {
        const double r = smoothedDb (reference, hz);
        if (r < top - range)
            continue;
        const double d = std::abs (smoothedDb (measured, hz) - r);
        if (d > worst)
        {
            worst = d;
            // The frequency is written only when a difference above zero is found, so callers set
            // their variable beforehand.
            if (where != nullptr)
                *where = hz;
        }
    }
    return worst;
}

// Mean power between two frequencies, in dB.
double bandDb (const Spectrum& p, double lo, double hi)
{
    double sum = 0.0;
    int n = 0;
    // Both end bins are included: 3000 to 10000 Hz is bins 4096 to 13653. It averages power, not
    // dB, so strong bins dominate the result.
    for (auto k = static_cast<size_t> (lo * fftSize / rate); k <= static_cast<size_t> (hi * fftSize / rate); ++k, ++n)
        sum += p[k];
    return 10.0 * std::log10 (sum / n);
}

// Share from 0 to 1 of the total energy that lies in the first count samples. A silent input gives
// 0 / 0, a NaN, which fails the caller's comparison instead of passing it.
double energyShareOfFirst (const Samples& x, size_t count)
{
    double head = 0.0, all = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        all += x[i] * x[i];
        if (i < count)
            head += x[i] * x[i];
    }
    return head / all;
}

// Largest |sample| of the last tenth against the peak, in dB.
double tailDb (const Samples& x)
{
    double peak = 0.0, tail = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        peak = std::max (peak, std::abs (x[i]));
        // The integer division rounds the tenth down: for 2048 samples the tail is the last 204,
        // from index 1844. A tail of exact zeros reads as -6000 dB.
        if (i >= x.size() - x.size() / 10)
            tail = std::max (tail, std::abs (x[i]));
    }
    return 20.0 * std::log10 (tail / peak + 1e-300);
}

Samples convolve (const Samples& a, const Samples& b)
{
    // A full convolution needs one sample less than a.size() + b.size(), so the last element stays
    // zero. The length still matters, because rms divides by it and the level scaling depends on
    // that.
    Samples y (a.size() + b.size(), 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            y[i + j] += a[i] * b[j];
    return y;
}

double rms (const Samples& x)
{
    double s = 0.0;
    for (double v : x)
        s += v * v;
    return std::sqrt (s / static_cast<double> (x.size()));
}

// The recording distance in inches the cabinet circuit derives from "pos".
double recordingInches (const juce::String& pos, double extra)
{
    // The leading number is x and the number after the first space is y, so "50, 50" gives the
    // centre; without a space y would read as 0.
    const double x = pos.getDoubleValue(), y = pos.fromFirstOccurrenceOf (" ", false, false).getDoubleValue();
    const double r = std::hypot (x - 50.0, y - 50.0);
    // Distances are interpolated over the radius from the centre. Position "80, 50" has r = 30,
    // between 13 and 42, and gives 3.2 + 17/29 * (0.8 - 3.2), about 1.79 inches. The centre takes
    // the first value, and radii beyond 70 keep the last one, 15.
    const double px[] = { 0, 13, 42, 43, 70 }, py[] = { 3.2, 3.2, 0.8, 0.25, 15 };
    double d = py[4];
    if (r <= 0.0)
        d = py[0];
    else
        for (int i = 1; i < 5; ++i)
            if (r <= px[i])
            {
                d = py[i - 1] + (r - px[i - 1]) / (px[i] - px[i - 1]) * (py[i] - py[i - 1]);
                break;
            }
    return d + extra;
}

juce::StringArray folderNames (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findDirectories, false))
        names.add (f.getFileName());
    // Sorted because the order in which a folder's entries are found is not fixed; the reports
    // then come in a steady order.
    names.sort (false);
    return names;
}

// A cabinet outside this list is expected to be the bass cabinet with horn and port layers. Adding
// a guitar cabinet to the data means adding it here, and to the list below if its back is open.
const juce::StringArray guitarCabinets { "7410 2x12 Combo", "7410 4x12", "7410 Prototype", "Brackenrig 4x12 (BL)" };
const juce::StringArray openBackCabinets { "7410 2x12 Combo", "7410 Prototype" };

// One generator run is shared by the tests, so they must treat out() and reference() as read-only;
// a test that needs other output runs the program into a folder of its own.
class Irgen : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Without the program no folder is made and folder stays null. SetUp then skips each test
        // before its body can call out() or reference(), which dereference folder.
        if (! tool.existsAsFile())
            return;
        folder = std::make_unique<qvtest::TempFolder>();
        // The result is stored rather than checked here, so that SetUp can report the program's
        // output for each test that depends on the run.
        firstRun = irgen ({ "--data", parameters.getFullPathName(), "--out", out().getFullPathName(), "--reference",
                            reference().getFullPathName() });
    }
    static void TearDownTestSuite() { folder.reset(); }

    void SetUp() override
    {
        if (! tool.existsAsFile())
            GTEST_SKIP() << "qv-irgen is not built";
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to measure
        // incomplete output.
        ASSERT_EQ (firstRun.code, 0) << firstRun.printed;
    }

    static juce::File out() { return folder->file ("out"); }
    static juce::File reference() { return folder->file ("reference"); }
    static juce::File cabs() { return out().getChildFile ("composite ir/cabs"); }
    static juce::File mikes() { return out().getChildFile ("composite ir/mikes"); }

    static std::unique_ptr<qvtest::TempFolder> folder;
    static qvtest::ProgramRun firstRun;
};

std::unique_ptr<qvtest::TempFolder> Irgen::folder;
qvtest::ProgramRun Irgen::firstRun;
// The speaker filters a power stage builds from an impedance text, and
// their chain's gain in dB at one frequency, measured on a sine.
std::vector<genfilter<double>> speakerChain (const juce::String& specs)
{
    // The text lists filters separated by commas; each item becomes one filter, in the order
    // written.
    juce::StringArray items;
    items.addTokens (specs, ",", "");
    std::vector<genfilter<double>> chain (static_cast<size_t> (items.size()));
    for (int i = 0; i < items.size(); ++i)
        chain[static_cast<size_t> (i)].setFromSpec (48000.0, items[i], 1.0);
    return chain;
}

double chainDb (const juce::String& specs, double hz)
{
    // A fresh chain for each call means no filter state is carried over from the frequency
    // measured before.
    auto chain = speakerChain (specs);
    const int n = 48000;
    double in = 0.0, out = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double x = std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0);
        double y = x;
        for (auto& f : chain)
            y = f.processSample (y, 0);
        // The first half second lets the filters settle and only the second half is measured.
        // Input and output are summed over the same samples, so the sine's own level cancels out
        // of the ratio.
        if (i >= n / 2)
            in += x * x, out += y * y;
    }
    return 10.0 * std::log10 (out / in);
}
} // namespace

// Checks names, metadata and file sets, not sound. Apart from the speaker filters and the single
// "No Mic" sample, nothing is measured here.
TEST_F (Irgen, TheContentsHoldTheNamesTheProgramAsksFor)
{
    const auto cabNames = folderNames (cabs());
    const auto mikeNames = folderNames (mikes());
    for (const char* name : { "7410 2x12 Combo", "Brackenrig 4x12 (BL)", "7410 Prototype" })
        EXPECT_TRUE (cabNames.contains (name)) << name;
    for (const char* name : { "R121", "MD421 (M)", "No Mic", "R121 (M)" })
        EXPECT_TRUE (mikeNames.contains (name)) << name;
    EXPECT_TRUE (out().getChildFile (defaultImpulse).existsAsFile());

    int bassCabinets = 0;
    for (const auto& name : cabNames)
    {
        SCOPED_TRACE (name.toStdString());
        const auto dir = cabs().getChildFile (name);
        const auto meta = juce::parseXML (dir.getChildFile ("meta.xml"));
        ASSERT_NE (meta, nullptr);
        EXPECT_TRUE (meta->getStringAttribute ("sort").isNotEmpty());
        EXPECT_TRUE (meta->hasAttribute ("postfilters"));

        // The impedance text: the power stage's two speaker filters, a
        // resonance peak low down and the voice coil's rise at the top, flat
        // through the speaker's mid band. The horn in parallel flattens the
        // top.
        const auto specs = meta->getStringAttribute ("SpeakerImpedanceGen2");
        const auto speaker = speakerChain (specs);
        // Fatal, because the lines below index both filters directly.
        ASSERT_EQ (speaker.size(), 2u) << specs;
        EXPECT_EQ (speaker[0].type, "eq");
        EXPECT_EQ (speaker[1].type, "hs");
        EXPECT_GT (speaker[0].frequency, 45.0);
        EXPECT_LT (speaker[0].frequency, 150.0);
        const double peak = chainDb (specs, speaker[0].frequency);
        EXPECT_GT (peak, 4.0) << specs;
        EXPECT_LT (peak, 14.0) << specs;
        EXPECT_NEAR (chainDb (specs, 500.0), 0.0, 1.5) << specs;
        const double top = chainDb (specs, 8000.0);
        EXPECT_GT (top, 2.0) << specs;
        // The rise at 8 kHz must stay below the resonance peak, so the peak remains the highest of
        // the points measured.
        EXPECT_LT (top, peak) << specs;
        if (meta->hasAttribute ("SpeakerImpedanceGen2_horn"))
        {
            // The horn variant must be at least 1 dB lower at 8 kHz than the same cabinet without
            // it.
            EXPECT_LT (chainDb (meta->getStringAttribute ("SpeakerImpedanceGen2_horn"), 8000.0), top - 1.0);
        }

        // Every recording element has its three files; centre is "50, 50".
        int recordings = 0;
        for (auto* r : meta->getChildWithTagNameIterator ("recording"))
        {
            ++recordings;
            const auto n = r->getStringAttribute ("number");
            EXPECT_TRUE (r->getStringAttribute ("pos").containsChar (' '));
            EXPECT_TRUE (r->hasAttribute ("distance"));
            for (const char* suffix : { ".wav", " offaxis.wav", " omni.wav" })
                EXPECT_TRUE (dir.getChildFile (n + suffix).existsAsFile()) << n << suffix;
        }
        EXPECT_GE (recordings, 3);
        // The other tests open recording 0 by name, so it has to exist whatever numbers the
        // metadata lists.
        EXPECT_TRUE (dir.getChildFile ("0.wav").existsAsFile());

        // The horn layer decides which kind of cabinet this is. The port layer, the horn impedance
        // and absence from the guitar list must all agree with it, so a half-finished bass cabinet
        // fails.
        const bool bass = dir.getChildFile ("horn.opus").existsAsFile();
        EXPECT_EQ (dir.getChildFile ("port.opus").existsAsFile(), bass);
        EXPECT_EQ (meta->hasAttribute ("SpeakerImpedanceGen2_horn"), bass);
        EXPECT_EQ (guitarCabinets.contains (name), ! bass);
        bassCabinets += bass ? 1 : 0;
    }
    EXPECT_EQ (bassCabinets, 1);

    for (const auto& name : mikeNames)
    {
        const auto meta = juce::parseXML (mikes().getChildFile (name + "/meta.xml"));
        ASSERT_NE (meta, nullptr) << name;
        const auto type = meta->getStringAttribute ("type");
        EXPECT_EQ (type, name == "No Mic" ? "omni" : "directional") << name;
        EXPECT_TRUE (mikes().getChildFile (name + "/mike.wav").existsAsFile()) << name;
    }
    // One positive sample only scales the signal: the "No Mic" choice has a flat response and does
    // not turn the polarity over.
    const auto noMic = readAudio (mikes().getChildFile ("No Mic/mike.wav"));
    ASSERT_EQ (noMic.size(), 1u);
    EXPECT_GT (noMic[0], 0.0);
}

TEST_F (Irgen, EveryResponseFollowsItsTargetAndIsMinimumPhase)
{
    // These extremes only feed the summary printed at the end; the limits are checked file by file
    // inside the loop.
    double worstMagnitude = 0.0, leastEarlyShare = 1.0, loudestTail = -1000.0;
    juce::String worstFile;
    int checked = 0;
    for (const auto& file : out().getChildFile ("composite ir").findChildFiles (juce::File::findFiles, true, "*.wav"))
    {
        const auto rel = file.getRelativePathFrom (out());
        SCOPED_TRACE (rel.toStdString());
        const auto x = readAudio (file);
        if (x.size() < 64)
            continue; // the single impulse of "No Mic"
        ++checked;

        double at = 0.0;
        // Levels are compared as they are, without aligning them first, so the target has to
        // include the file's overall gain as well as its shape.
        const double d = worstDifferenceDb (powerSpectrum (x), targetSpectrum (reference().getChildFile (rel + ".target")),
                                            60.0, 10000.0, 1000.0, &at);
        EXPECT_LE (d, 0.5) << "at " << at << " Hz";
        if (d > worstMagnitude)
            worstMagnitude = d, worstFile = rel + " at " + juce::String (at, 0) + " Hz";

        // Minimum phase: the peak comes first, most of the energy at once,
        // and the tail dies away. (The low lift of a recording at the cone's
        // edge, 0.8 inches away, keeps up to nearly half of the energy in its
        // slow bass.)
        const auto peakAt = std::max_element (x.begin(), x.end(), [] (double a, double b) {
                                // Compares magnitudes, so a negative peak counts as well.
                                return std::abs (a) < std::abs (b);
                            }) - x.begin();
        // 3 ms at 48 kHz is 144 samples. The peak limit below, 48 samples, is 1 ms.
        const double early = energyShareOfFirst (x, static_cast<size_t> (0.003 * rate));
        const double tail = tailDb (x);
        EXPECT_LT (peakAt, 48);
        EXPECT_GT (early, 0.5);
        EXPECT_LT (tail, -60.0);
        leastEarlyShare = std::min (leastEarlyShare, early);
        loudestTail = std::max (loudestTail, tail);
    }
    // Guards against a search that finds nothing: with no files the loop would check nothing and
    // the test would pass.
    EXPECT_GT (checked, 60);
    std::printf ("[irgen] %d responses: worst 1/6-octave deviation %.3f dB (%s), least energy in 3 ms %.4f, "
                 "loudest last tenth %.1f dB\n",
                 checked, worstMagnitude, worstFile.toRawUTF8(), leastEarlyShare, loudestTail);
}

// Compares recordings within a cabinet and then cabinets with each other. Each figure is a
// difference between two bands or frequencies of one file, so the files' separate gains drop out.
TEST_F (Irgen, RecordingsDarkenTowardsTheEdgeAndCarryTheCompensatedLift)
{
    for (const auto& name : guitarCabinets)
    {
        SCOPED_TRACE (name.toStdString());
        const auto dir = cabs().getChildFile (name);
        const auto meta = juce::parseXML (dir.getChildFile ("meta.xml"));
        ASSERT_NE (meta, nullptr);

        // Top against middle, from the dust cap (0) out to the cone edge (3).
        double previous = 1000.0;
        // Recordings 0 to 3 must exist for each guitar cabinet and run outwards from the centre.
        // The start value of 1000 lets the first one pass; each later one must be more than 1 dB
        // darker than the one before.
        for (int n = 0; n <= 3; ++n)
        {
            const auto p = powerSpectrum (readAudio (dir.getChildFile (juce::String (n) + " omni.wav")));
            const double top = bandDb (p, 3000.0, 10000.0) - bandDb (p, 300.0, 1500.0);
            EXPECT_LT (top, previous - 1.0) << "recording " << n;
            previous = top;
        }

        // On axis minus omni is the lift the circuit's shelf takes out again,
        // for the distance it derives from "pos" and "distance".
        for (auto* r : meta->getChildWithTagNameIterator ("recording"))
        {
            const auto n = r->getStringAttribute ("number");
            const double inches = recordingInches (r->getStringAttribute ("pos"), r->getDoubleAttribute ("distance"));
            const auto on = powerSpectrum (readAudio (dir.getChildFile (n + ".wav")));
            const auto omni = powerSpectrum (readAudio (dir.getChildFile (n + " omni.wav")));
            // The lift is a shelf with corners at 12 Hz and 12 * (1 + a) Hz, so a shorter distance
            // lifts more. At 3.2 inches a is about 19.9 and the upper corner about 251 Hz; lift
            // (80) is 10.26 dB and lift (2000) 0.07 dB, so 10.19 dB is expected at 80 Hz.
            const double a = 63.77952755905511 / inches;
            for (double hz : { 80.0, 150.0, 400.0 })
            {
                // The files are peak-normalised: compare against 2 kHz, where
                // the lift is all but gone.
                auto lift = [a] (double f) {
                    return 10.0 * std::log10 ((f * f + 144.0 * (1 + a) * (1 + a)) / (f * f + 144.0));
                };
                // Subtracting the omni file removes the cabinet's own response, which both
                // recordings share, and leaves only the lift.
                const double measured = (smoothedDb (on, hz) - smoothedDb (on, 2000.0))
                                        - (smoothedDb (omni, hz) - smoothedDb (omni, 2000.0));
                EXPECT_NEAR (measured, lift (hz) - lift (2000.0), 0.3) << "recording " << n << " at " << hz << " Hz";
            }
        }
    }

    // An open back loses low end against the mids; a closed box keeps it.
    double openLowest = 1000.0, closedHighest = -1000.0;
    for (const auto& name : guitarCabinets)
    {
        const auto p = powerSpectrum (readAudio (cabs().getChildFile (name + "/0 omni.wav")));
        // The sign is turned below, so larger numbers mean more bass lost. The least loss among
        // the open backs must exceed the greatest among the closed boxes by 3 dB, which makes the
        // rule hold for each pair.
        const double low = bandDb (p, 80.0, 160.0) - bandDb (p, 500.0, 1500.0);
        if (openBackCabinets.contains (name))
            openLowest = std::min (openLowest, -low);
        else
            closedHighest = std::max (closedHighest, -low);
    }
    EXPECT_GT (openLowest, closedHighest + 3.0);
}

TEST_F (Irgen, OpusLayersDecodeToTheirWavEquivalents)
{
    int checked = 0;
    for (const auto& file : cabs().findChildFiles (juce::File::findFiles, true, "*.opus"))
    {
        const auto rel = file.getRelativePathFrom (out());
        SCOPED_TRACE (rel.toStdString());
        const auto decoded = readOpus (file);
        // The reference folder holds a WAV of each Opus layer under the same relative path with
        // ".wav" added, which gives the signal to compare the decoded one with.
        const auto exact = readAudio (reference().getChildFile (rel + ".wav"));
        ASSERT_FALSE (exact.empty());
        // Equal length shows that no coder delay or padding is left at the start or end of the
        // decoded layer.
        EXPECT_EQ (decoded.size(), exact.size());
        double at = 0.0;
        const auto wanted = powerSpectrum (exact);
        // Where the layer is no more than 25 dB below its top (the horn's
        // band from about 1.5 kHz, the port's up to a few hundred Hz); further
        // down the coder's noise shows.
        const double d = worstDifferenceDb (powerSpectrum (decoded), wanted, 60.0, 10000.0, 25.0, &at);
        EXPECT_LE (d, 0.5) << "at " << at << " Hz";
        std::printf ("[irgen] %s: worst 1/6-octave deviation from the WAV %.3f dB at %.0f Hz (60 Hz .. 10 kHz, "
                     "within 25 dB of its top)\n",
                     rel.toRawUTF8(), d, at);
        ++checked;
    }
    // One horn and one port, from the single bass cabinet that the contents test requires.
    EXPECT_EQ (checked, 2);
}

TEST_F (Irgen, TheDefaultImpulseIsLevelledLikeTheLayeredCabinet)
{
    const auto x = readAudio (out().getChildFile (defaultImpulse));
    // The file has only 4096 samples, yet the level is defined over 6144, so total energy is
    // compared below instead of RMS.
    ASSERT_EQ (x.size(), 4096u);
    // The layered circuit scales a 4096 + 2048 sample combined response to
    // an RMS of 0.0017398191 * 44100 / 48000.
    double sum = 0.0;
    for (double v : x)
        sum += v * v;
    // An RMS value times the square root of the sample count is the square root of the energy:
    // 0.0015985 * 78.38 is about 0.1253. The file must come within 0.2 dB of that.
    const double wanted = 0.0017398191 * 44100.0 / 48000.0 * std::sqrt (4096.0 + 2048.0);
    EXPECT_NEAR (20.0 * std::log10 (std::sqrt (sum) / wanted), 0.0, 0.2);

    double at = 0.0;
    const double d = worstDifferenceDb (powerSpectrum (x),
                                        targetSpectrum (reference().getChildFile (defaultImpulse + ".target")), 60.0,
                                        10000.0, 1000.0, &at);
    EXPECT_LE (d, 1.0) << "at " << at << " Hz";
    std::printf ("[irgen] %s: worst 1/6-octave deviation %.3f dB at %.0f Hz\n", defaultImpulse.toRawUTF8(), d, at);
}

// Plays a real guitar recording through each guitar cabinet and compares the loudness. Equal RMS
// of the responses alone would not ensure this, since the guitar's energy is spread unevenly over
// frequency.
TEST_F (Irgen, GuitarCabinetsPlayTheDiAtOneLevel)
{
    const auto di = readAudio (guitarDi);
    ASSERT_GT (di.size(), 48000u);
    const auto mike = readAudio (mikes().getChildFile ("R121/mike.wav"));
    std::map<juce::String, double> levels;
    for (const auto& name : guitarCabinets)
    {
        // As the layer mixer makes the main layer: cabinet (*) microphone,
        // C + M samples, scaled to the reference RMS.
        auto combined = convolve (readAudio (cabs().getChildFile (name + "/0.wav")), mike);
        // Each cabinet is scaled to the same RMS here, so a different constant would shift all the
        // levels alike and leave the spread unchanged.
        const double gain = 0.0017398191 / rms (combined);
        for (auto& v : combined)
            v *= gain;

        std::vector<float> h (combined.begin(), combined.end());
        std::vector<float> played (di.size(), 0.0f);
        std::vector<float> in (di.begin(), di.end());
        for (size_t n = 0; n < in.size(); ++n)
        {
            // For the first samples fewer taps are used, so n - k never falls below zero. The
            // output stops at the input's length, so the response's ringing after the last input
            // sample is not counted.
            const size_t taps = std::min (h.size(), n + 1);
            float acc = 0.0f;
            for (size_t k = 0; k < taps; ++k)
                acc += h[k] * in[n - k];
            played[n] = acc;
        }
        double s = 0.0;
        for (float v : played)
            s += static_cast<double> (v) * v;
        levels[name] = 10.0 * std::log10 (s / static_cast<double> (played.size()));
    }
    double lo = 1000.0, hi = -1000.0;
    juce::String line;
    for (const auto& [name, db] : levels)
    {
        lo = std::min (lo, db);
        hi = std::max (hi, db);
        line << name << " " << juce::String (db, 2) << " dB; ";
    }
    std::printf ("[irgen] DI through recording 0 and the R121, RMS: %s spread %.2f dB\n", line.toRawUTF8(), hi - lo);
    // Only the spread is limited; the absolute levels are printed but not checked.
    EXPECT_LE (hi - lo, 1.5);
}

TEST_F (Irgen, TheSameParametersGiveTheSameBytes)
{
    const auto again = folder->file ("again");
    // This run has no --reference, so equal bytes also show that writing the targets leaves the
    // normal output unchanged.
    const auto run = irgen ({ "--data", parameters.getFullPathName(), "--out", again.getFullPathName() });
    ASSERT_EQ (run.code, 0) << run.printed;
    const auto files = out().findChildFiles (juce::File::findFiles, true, "*");
    // The count catches extra files in the second run; the loop below goes over the first run's
    // files and catches missing or different ones.
    EXPECT_EQ (files.size(), again.findChildFiles (juce::File::findFiles, true, "*").size());
    for (const auto& f : files)
    {
        const auto other = again.getChildFile (f.getRelativePathFrom (out()));
        EXPECT_TRUE (other.existsAsFile() && f.hasIdenticalContentTo (other)) << f.getRelativePathFrom (out());
    }

    // Running over its own output replaces it.
    const auto overwrite = irgen ({ "--data", parameters.getFullPathName(), "--out", again.getFullPathName() });
    // Only the exit code is checked after overwriting; the bytes are not compared again.
    EXPECT_EQ (overwrite.code, 0) << overwrite.printed;
}

TEST_F (Irgen, BadInputIsRefusedWithAReason)
{
    // A copy of the parameters with one fault at a time.
    struct Case
    {
        // Path inside the copied parameter folder, the text to put there, and a piece of the
        // message the program must print. The message should name the file or the fault, so that a
        // refusal for some other reason does not pass.
        const char* file;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        { "mikes/Bad.xml", "<microphone type=\"cardioid\"><response/></microphone>", "mikes/Bad.xml" },
        { "mikes/Bad.xml", "<microphone type=\"omni\"><response><bandpass f=\"1\"/></response></microphone>",
          "not a section" },
        { "mikes/Bad.xml", "<microphone type=\"omni\"><response><peak f=\"1k\" q=\"1\" db=\"1\"/></response></microphone>",
          "\"f\" is not a number" },
        { "cabs/Bad.xml", "<cabinet><impedance re=\"6\" le=\"0\" fs=\"80\" qms=\"4\" qes=\"1\"/><response/>"
                          "<recording number=\"0\" pos=\"50\"/></cabinet>",
          "\"pos\" must be" },
        { "cabs/Bad.xml", "<cabinet><response/><recording number=\"0\" pos=\"50, 50\"/></cabinet>",
          "missing <impedance>" },
        { "impulses/x.xml", "<impulse cabinet=\"Nowhere\" microphone=\"R121\"/>", "no cabinet \"Nowhere\"" },
        { "mikes/Bad.xml", "not XML at all", "not readable XML" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file + std::string (": ") + c.text);
        // A new folder for each case keeps the faults apart; an earlier bad file would otherwise
        // cause the refusal and hide the case under test.
        qvtest::TempFolder tmp;
        const auto data = tmp.file ("data");
        ASSERT_TRUE (parameters.copyDirectoryTo (data));
        // The text may go into a folder the parameters do not have yet, and writing the file needs
        // its parent.
        data.getChildFile (c.file).getParentDirectory().createDirectory();
        ASSERT_TRUE (data.getChildFile (c.file).replaceWithText (c.text));
        const auto run = irgen ({ "--data", data.getFullPathName(), "--out", tmp.file ("out").getFullPathName() });
        EXPECT_EQ (run.code, 1);
        EXPECT_TRUE (run.printed.contains (c.expected)) << run.printed;
    }

    // A folder it did not write is left alone.
    qvtest::TempFolder tmp;
    tmp.writeText ("mine/keep.txt", "keep");
    const auto run = irgen ({ "--data", parameters.getFullPathName(), "--out", tmp.file ("mine").getFullPathName() });
    EXPECT_EQ (run.code, 1);
    EXPECT_TRUE (run.printed.contains ("did not write")) << run.printed;
    // The exit code alone does not prove that nothing was touched, so the content is read back.
    EXPECT_EQ (tmp.file ("mine/keep.txt").loadFileAsString(), "keep");

    // Exit code 2 is for a missing option, here --data. A data folder that is named but does not
    // exist gives 1, like the other refused input.
    EXPECT_EQ (irgen ({ "--out", tmp.file ("x").getFullPathName() }).code, 2);
    EXPECT_EQ (irgen ({ "--data", tmp.file ("none").getFullPathName(), "--out", tmp.file ("x").getFullPathName() }).code,
               1);
}

// The build packs the generated tree into the shared data folder.
TEST_F (Irgen, TheSharedFolderHoldsTheArchivesAndTheDefaultImpulse)
{
    // This folder comes from the build, not from the fixture's run, so the test needs the shared
    // data target to have been built with the current parameters.
    const auto shared = binaryDir.getChildFile ("shared");
    ASSERT_TRUE (shared.getChildFile ("composite ir").isDirectory())
        << "no packed contents in " << shared.getFullPathName() << " (build the qv_shared_data target)";
    for (const auto* kind : { "cabs", "mikes" })
        for (const auto& name : folderNames (out().getChildFile (juce::String ("composite ir/") + kind)))
        {
            SCOPED_TRACE (name.toStdString());
            const auto generated = out().getChildFile (juce::String ("composite ir/") + kind + "/" + name);
            const auto packed = shared.getChildFile (juce::String ("composite ir/") + kind + "/" + name + ".sa");
            ASSERT_TRUE (packed.existsAsFile());
            jSimpleArchive archive (packed.getFullPathName());
            ASSERT_TRUE (archive.isValid());
            const auto files = generated.findChildFiles (juce::File::findFiles, false, "*");
            // Besides the designed files an archive holds the picture the
            // cabinet and microphone pickers show.
            const juce::String picture = juce::String (kind) == "cabs" ? "cab.png" : "mike.png";
            EXPECT_TRUE (archive.exists (picture));
            // With the picture checked by name and each generated file read below, an exact count
            // shows that the archive holds nothing else.
            EXPECT_EQ (archive.getEntryCount(), files.size() + 1);
            for (const auto& f : files)
            {
                juce::MemoryBlock bytes;
                EXPECT_TRUE (archive.readEntry (f.getFileName(), bytes)) << f.getFileName();
                juce::MemoryBlock want;
                f.loadFileAsData (want);
                // Compared byte for byte with the fixture's run, so an archive packed from older
                // parameters fails here. This relies on the generator giving the same bytes each
                // time.
                EXPECT_TRUE (bytes == want) << f.getFileName() << " differs from a fresh run";
            }
        }
    const auto impulse = shared.getChildFile (defaultImpulse);
    ASSERT_TRUE (impulse.existsAsFile());
    EXPECT_TRUE (impulse.hasIdenticalContentTo (out().getChildFile (defaultImpulse)));
    EXPECT_FALSE (shared.getChildFile ("irgen").exists()) << "the generator's parameters are not shared data";
}
} // namespace
} // namespace irgen_tests
