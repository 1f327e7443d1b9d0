#include "profiling/profilerclips.h"
#include "profiling/sequencemarkers.h"
#include "profiling/vexilprofiler.h"
#include "tests/support/audiotest.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>
#include <opusfile.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

// The profilers' template clips are made by qv-profilegen and committed under
// data/profiles/revexil_templates/: they must be what the generator makes,
// reach the build's shared folder, and be what the profilers expect of them
// (a guitar or bass performance over the instrument's range and from soft to
// hard, a cabinet, three short announcements).
namespace profilegen_tests
{
namespace
{
const juce::File sourceDir (qvtest::sourcePath());
const juce::File binaryDir (qvtest::binaryPath());
const juce::File generator = binaryDir.getChildFile ("tools/qv-profilegen/qv-profilegen");
const juce::File committed = sourceDir.getChildFile ("data/profiles/revexil_templates");
const juce::File packed = binaryDir.getChildFile ("shared/profiles/revexil_templates");
constexpr double rate = 48000.0;

const juce::StringArray instrumentClips { "test.opus", "lp_both_pu_short.opus", "basstest.opus", "dist_demo.opus" };
const juce::StringArray speechClips { "say_original_recording.opus", "say_source_amp.opus", "say_modeled_amp.opus" };

using Samples = std::vector<double>;

Samples readOpus (const juce::File& file)
{
    int error = 0;
    std::unique_ptr<OggOpusFile, decltype (&op_free)> of (op_open_file (file.getFullPathName().toRawUTF8(), &error),
                                                          &op_free);
    Samples x;
    EXPECT_NE (of, nullptr) << file.getFullPathName() << ": opusfile error " << error;
    if (of == nullptr)
        return x;
    EXPECT_EQ (op_channel_count (of.get(), -1), 1) << file.getFullPathName();
    std::vector<float> block (5760);
    for (;;)
    {
        const int n = op_read_float (of.get(), block.data(), static_cast<int> (block.size()), nullptr);
        EXPECT_GE (n, 0) << file.getFullPathName();
        if (n <= 0)
            break;
        x.insert (x.end(), block.begin(), block.begin() + n);
    }
    return x;
}

double peakOf (const Samples& x, size_t from = 0, size_t to = SIZE_MAX)
{
    double p = 0.0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

double db (double x) { return 20.0 * std::log10 (std::max (x, 1.0e-12)); }

// The long-term average power per band (Welch, Hann, 8192 points) in dB.
struct Bands
{
    std::vector<double> power;
    double band (double lo, double hi) const
    {
        double sum = 0.0;
        int n = 0;
        for (size_t k = 0; k < power.size(); ++k)
        {
            const double hz = static_cast<double> (k) * rate / 8192.0;
            if (hz >= lo && hz < hi)
            {
                sum += power[k];
                ++n;
            }
        }
        return 10.0 * std::log10 (sum / std::max (1, n) + 1.0e-30);
    }
};

Bands averageSpectrum (const Samples& x)
{
    constexpr int order = 13, size = 1 << order;
    juce::dsp::FFT fft (order);
    Bands b;
    b.power.assign (size / 2 + 1, 0.0);
    std::vector<float> data (2 * size);
    for (size_t at = 0; at + size <= x.size(); at += size / 2)
    {
        std::fill (data.begin(), data.end(), 0.0f);
        for (int i = 0; i < size; ++i)
            data[static_cast<size_t> (i)] = static_cast<float> (x[at + static_cast<size_t> (i)]
                                                                * (0.5 - 0.5 * std::cos (2.0 * M_PI * i / size)));
        fft.performFrequencyOnlyForwardTransform (data.data());
        for (size_t k = 0; k < b.power.size(); ++k)
            b.power[k] += static_cast<double> (data[k]) * data[k];
    }
    return b;
}

// The test-tone clip the profilers write around the templates: their five
// marker bursts, 3 s of silence, the instrument part twice and the program
// part, each normalised, the program trimmed at -36 dB with 0.2 s margins.
constexpr double markerHz[5] = { 1100.0, 1500.0, 1900.0, 2700.0, 2300.0 };

Samples normalised (Samples x)
{
    const double p = peakOf (x);
    for (auto& v : x)
        v /= p;
    return x;
}

Samples trimmed (const Samples& x)
{
    size_t first = x.size(), last = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs (x[i]) >= vexil::trimThreshold)
        {
            first = std::min (first, i);
            last = i;
        }
    if (first > last)
        return {};
    const size_t from = first > 9600 ? first - 9600 : 0, to = std::min (x.size(), last + 1 + 9600);
    return Samples (x.begin() + static_cast<long> (from), x.begin() + static_cast<long> (to));
}

struct ToneClip
{
    Samples samples;
    size_t centres[5]; // of the markers
    size_t starts[4], lengths[4]; // of the gap, the two instrument parts and the program
};

ToneClip testToneClip (const Samples& instrument, const Samples& program)
{
    ToneClip c;
    const auto inst = normalised (instrument), prog = trimmed (normalised (program));
    const Samples gap (144000, 0.0);
    const Samples* between[4] = { &gap, &inst, &inst, &prog };
    for (int m = 0; m < 5; ++m)
    {
        jbuffer<float> burst;
        vexil::makeToneBurst (burst, markerHz[m], rate);
        c.centres[m] = c.samples.size() + static_cast<size_t> (burst.getSize() / 2);
        c.samples.insert (c.samples.end(), burst.getData(), burst.getData() + burst.getSize());
        if (m < 4)
        {
            c.starts[m] = c.samples.size();
            c.lengths[m] = between[m]->size();
            c.samples.insert (c.samples.end(), between[m]->begin(), between[m]->end());
        }
    }
    return c;
}

jbuffer<float> toBuffer (const Samples& x)
{
    jbuffer<float> b;
    b.allocate (static_cast<int> (x.size()));
    for (size_t i = 0; i < x.size(); ++i)
        b.getData()[i] = static_cast<float> (x[i]);
    return b;
}

// A driven valve amp, roughly: a treble lift into a hard-driven soft clip
// and a speaker-like low-pass.
Samples throughDrivenAmp (const Samples& x, double drive)
{
    Samples y (x.size());
    juce::dsp::IIR::Filter<double> pre (juce::dsp::IIR::Coefficients<double>::makeHighShelf (rate, 1500.0, 0.7, 2.0));
    juce::dsp::IIR::Filter<double> post (juce::dsp::IIR::Coefficients<double>::makeLowPass (rate, 5000.0, 0.7));
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = post.processSample (std::tanh (drive * pre.processSample (x[i])));
    return y;
}

// The power of the difference between a decoded clip and what went into
// its encoder, relative to the latter's, in dB.
double codingErrorDb (const Samples& decoded, const juce::AudioBuffer<float>& source)
{
    double signal = 0.0, error = 0.0;
    const auto* x = source.getReadPointer (0);
    for (size_t i = 0; i < decoded.size(); ++i)
    {
        signal += static_cast<double> (x[i]) * x[i];
        error += (decoded[i] - x[i]) * (decoded[i] - x[i]);
    }
    return 10.0 * std::log10 ((error + 1.0e-30) / (signal + 1.0e-30));
}
} // namespace

// A change to the performances, to the generator or a clip edited by hand
// shows here. The speech comes from programs outside the repository and is
// checked for what it must be below. The encoder is chaotic: a processor
// with other vector units or a libm that rounds the last bit otherwise gives
// another encoding of the same clip, which decodes about 34 dB from the
// committed one, so the clips are not compared with each other. Each is
// compared, decoded, with what the generator now feeds the encoder: the
// committed clip must be as close to it as the generator's own encoding is.
// Two encodings' coding noise agrees within a few tenths of a dB; a level
// half a dB off, a note moved or a clip edited by hand adds more than the
// margin.
TEST (ProfilerClips, TheCommittedClipsAreWhatTheGeneratorMakes)
{
    if (! generator.existsAsFile())
        GTEST_SKIP() << "qv-profilegen is not built";
    qvtest::TempFolder folder;
    const auto out = folder.file ("templates");
    const auto sources = folder.file ("sources");
    const auto run = qvtest::runProgram (
        generator, { "--out", out.getFullPathName(), "--skip-speech", "--wav", sources.getFullPathName() }, 120000);
    ASSERT_EQ (run.code, 0) << run.printed;

    juce::StringArray made, kept;
    for (const auto& f : out.findChildFiles (juce::File::findFiles, false))
        made.add (f.getFileName());
    for (const auto& f : committed.findChildFiles (juce::File::findFiles, false))
        kept.add (f.getFileName());
    made.sort (false);
    kept.sort (false);
    auto expectedMade = instrumentClips;
    expectedMade.add ("generic_cab.opus");
    expectedMade.sort (false);
    EXPECT_EQ (made, expectedMade);
    auto expectedKept = expectedMade;
    expectedKept.addArray (speechClips);
    expectedKept.sort (false);
    EXPECT_EQ (kept, expectedKept) << "every template is made by the generator";

    constexpr double marginDb = 1.0;
    for (const auto& name : made)
    {
        SCOPED_TRACE (name.toStdString());
        const auto source = qvtest::readWav (sources.getChildFile (name.upToLastOccurrenceOf (".", false, false) + ".wav"));
        const auto fresh = readOpus (out.getChildFile (name));
        const auto ours = readOpus (committed.getChildFile (name));
        ASSERT_EQ (static_cast<size_t> (source.getNumSamples()), fresh.size());
        ASSERT_EQ (fresh.size(), ours.size()) << "stale: make the clips again with the command in tools/qv-profilegen/main.cpp";
        const double freshDb = codingErrorDb (fresh, source);
        EXPECT_LT (freshDb, -20.0) << "the generator's own encoding is far from what it encoded";
        EXPECT_LT (codingErrorDb (ours, source), freshDb + marginDb)
            << "stale: make the clips again with the command in tools/qv-profilegen/main.cpp";
    }
}

// The build copies them as they are into the shared folder, where the
// profilers read them.
TEST (ProfilerClips, TheBuildCopiesThemIntoTheSharedFolder)
{
    for (const auto& f : committed.findChildFiles (juce::File::findFiles, false))
    {
        juce::MemoryBlock a, b;
        ASSERT_TRUE (packed.getChildFile (f.getFileName()).loadFileAsData (b))
            << f.getFileName() << " is not in " << packed.getFullPathName() << " (build qv_shared_data)";
        f.loadFileAsData (a);
        EXPECT_TRUE (a == b) << f.getFileName();
    }
}

// Played performances: a few seconds of an instrument from its lowest note
// up, at a DI level, faded in and out, soft and hard notes, and the
// brightness of an instrument's DI (not of an amplifier).
TEST (ProfilerClips, TheInstrumentClipsArePlayedPerformances)
{
    struct Expected
    {
        const char* name;
        double minSeconds, maxSeconds;
        double lowHz;      // the band of the lowest open string
        double highFallDb; // 2 to 4 kHz against 100 to 500 Hz: at least this far down
    };
    const Expected clips[] = {
        { "test.opus", 15.0, 25.0, 75.0, -25.0 },
        { "lp_both_pu_short.opus", 15.0, 25.0, 75.0, -25.0 },
        { "dist_demo.opus", 8.0, 14.0, 75.0, -25.0 },
        { "basstest.opus", 12.0, 25.0, 38.0, -40.0 },
    };
    for (const auto& c : clips)
    {
        SCOPED_TRACE (c.name);
        const auto x = readOpus (committed.getChildFile (c.name));
        const double seconds = static_cast<double> (x.size()) / rate;
        EXPECT_GE (seconds, c.minSeconds);
        EXPECT_LE (seconds, c.maxSeconds);

        // Peaks near full scale, as the profilers normalise them anyway;
        // no click at either end.
        const double peak = peakOf (x);
        EXPECT_GT (db (peak), -3.0);
        EXPECT_LE (peak, 1.0);
        EXPECT_LT (db (peakOf (x, 0, 48)), db (peak) - 30.0);
        EXPECT_LT (db (peakOf (x, x.size() - 48)), db (peak) - 30.0);

        // The profilers trim the demo stimulus at -36 dB with 0.2 s margins:
        // the performance starts and ends close to where the file does.
        size_t first = x.size(), last = 0;
        for (size_t i = 0; i < x.size(); ++i)
            if (std::abs (x[i]) / peak >= 0.0156237185)
            {
                first = std::min (first, i);
                last = i;
            }
        EXPECT_LT (static_cast<double> (first) / rate, 0.5);
        EXPECT_GT (static_cast<double> (last) / rate, seconds - 3.0);

        // From soft to hard: the notes start (a frame at least 3 dB above
        // the one before) at levels more than 18 dB apart.
        std::vector<double> onsets;
        double before = 0.0;
        for (size_t at = 0; at + 2048 <= x.size(); at += 2048)
        {
            double sum = 0.0;
            for (size_t i = at; i < at + 2048; ++i)
                sum += x[i] * x[i];
            const double rms = std::sqrt (sum / 2048.0);
            if (rms > 1.41 * before && db (rms) > db (peak) - 50.0)
                onsets.push_back (db (rms));
            before = rms;
        }
        ASSERT_GT (onsets.size(), 12u);
        EXPECT_GT (*std::max_element (onsets.begin(), onsets.end()) - *std::min_element (onsets.begin(), onsets.end()),
                   18.0);

        // An instrument's DI: the lowest string sounds, the highs fall away.
        const auto spectrum = averageSpectrum (x);
        const double body = spectrum.band (100.0, 500.0);
        EXPECT_GT (spectrum.band (c.lowHz, c.lowHz * 1.3), body - 20.0) << "the low string";
        EXPECT_LT (spectrum.band (2000.0, 4000.0), body + c.highFallDb + 15.0) << "brighter than a DI";
        EXPECT_GT (spectrum.band (2000.0, 4000.0), body + c.highFallDb) << "duller than a DI";
        EXPECT_LT (spectrum.band (8000.0, 16000.0), body - 40.0);
    }

    // The instrument parts of the test-tone clip are the live stimulus.
    EXPECT_EQ (readOpus (committed.getChildFile ("test.opus")),
               readOpus (committed.getChildFile ("lp_both_pu_short.opus")));
}

// A closed 12-inch cabinet miked close: minimum phase (its energy comes at
// once), 80 Hz to 5 kHz, the low resonance over the box's dip and the cone's
// presence peak.
TEST (ProfilerClips, TheGenericCabinetIsAGuitarCabinet)
{
    const auto ir = readOpus (committed.getChildFile ("generic_cab.opus"));
    ASSERT_GE (ir.size(), 1024u);
    ASSERT_LE (ir.size(), 8192u);

    double total = 0.0, early = 0.0;
    for (size_t i = 0; i < ir.size(); ++i)
    {
        total += ir[i] * ir[i];
        if (i < 64 + 240) // the onset the Opus layers start at, then 5 ms
            early += ir[i] * ir[i];
    }
    EXPECT_GT (early / total, 0.9);

    constexpr int order = 15, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data (2 * size, 0.0f);
    for (size_t i = 0; i < ir.size(); ++i)
        data[i] = static_cast<float> (ir[i]);
    fft.performFrequencyOnlyForwardTransform (data.data());
    // Third-octave averages, so that a single ripple does not decide.
    const auto level = [&] (double hz) {
        double sum = 0.0;
        int n = 0;
        for (int k = 1; k <= size / 2; ++k)
        {
            const double f = k * rate / size;
            if (f >= hz / 1.12 && f <= hz * 1.12)
            {
                sum += static_cast<double> (data[(size_t) k]) * data[(size_t) k];
                ++n;
            }
        }
        return 10.0 * std::log10 (sum / n);
    };
    double mid = 0.0;
    int n = 0;
    for (double hz = 300.0; hz <= 3000.0; hz *= 1.26)
    {
        mid += level (hz);
        ++n;
    }
    mid /= n;
    EXPECT_LT (level (50.0), mid - 10.0);
    EXPECT_GT (level (100.0), mid - 6.0);
    EXPECT_GT (level (4000.0), mid - 6.0);
    EXPECT_LT (level (8000.0), mid - 15.0);
    EXPECT_LT (level (12000.0), mid - 30.0);
    EXPECT_GT (level (112.0), level (420.0) + 3.0);
    EXPECT_GT (level (2400.0), level (1700.0) + 3.0);
    EXPECT_GT (level (2400.0), level (4700.0) + 3.0);
}

// No note of the templates stands where the marker tones of the test-tone
// clip do: both generations' marker searches find the five markers at their
// places in the clip the profilers write around them, as it is and as a
// clean and a driven amp give it back; and the second generation's cut puts
// the instrument and program parts where they are.
TEST (ProfilerClips, TheTestToneClipsMarkersStandOutOfTheTemplates)
{
    const auto instrument = readOpus (committed.getChildFile ("lp_both_pu_short.opus"));
    for (const char* program : { "dist_demo.opus", "basstest.opus" })
    {
        const auto clip = testToneClip (instrument, readOpus (committed.getChildFile (program)));
        for (const double drive : { 0.0, 1.0, 30.0 })
        {
            SCOPED_TRACE (juce::String (program) + (drive == 0.0 ? " as written" : " through an amp driven x")
                          + (drive == 0.0 ? juce::String() : juce::String (drive)));
            const auto recorded = toBuffer (drive == 0.0 ? clip.samples : throughDrivenAmp (clip.samples, drive));
            int centres[5] = {};
            ASSERT_TRUE (vexil::findTestToneMarkers (recorded, rate, centres));
            for (int m = 0; m < 5; ++m)
                EXPECT_NEAR ((double) centres[m], (double) clip.centres[m], 4096.0) << markerHz[m] << " Hz";

            // The parts lie between one marker's burst and the next one's
            // (the bursts' half seconds of silence may come with them),
            // whole but for a chunk or two.
            markerSegment parts[4];
            ASSERT_TRUE (findSequenceMarkers (rate, recorded, parts[0], parts[1], parts[2], parts[3]))
                << "a marker was not found";
            for (int p = 0; p < 4; ++p)
            {
                EXPECT_GE ((double) parts[p].start, clip.starts[p] - 0.5 * rate) << "part " << p;
                EXPECT_LE ((double) parts[p].start, clip.starts[p] + 0.25 * rate) << "part " << p;
                EXPECT_GE ((double) (parts[p].start + parts[p].length), clip.starts[p] + clip.lengths[p] - 0.25 * rate)
                    << "part " << p;
                EXPECT_LE ((double) (parts[p].start + parts[p].length), clip.starts[p] + clip.lengths[p] + 0.5 * rate)
                    << "part " << p;
            }
        }
    }
}

// Short spoken words at a level like the clip's other parts, padded with a
// little silence that neither clicks nor hisses.
TEST (ProfilerClips, TheAnnouncementsAreShortSpokenWords)
{
    for (const auto& name : speechClips)
    {
        SCOPED_TRACE (name.toStdString());
        const auto x = readOpus (committed.getChildFile (name));
        const double seconds = static_cast<double> (x.size()) / rate;
        EXPECT_GT (seconds, 0.5);
        EXPECT_LT (seconds, 2.5);
        const double peak = peakOf (x);
        EXPECT_NEAR (db (peak), -3.0, 1.5);
        EXPECT_LT (db (peakOf (x, 0, 960)), db (peak) - 40.0);
        EXPECT_LT (db (peakOf (x, x.size() - 4800)), db (peak) - 40.0);
        const auto spectrum = averageSpectrum (x);
        const double voice = spectrum.band (150.0, 4000.0);
        EXPECT_LT (spectrum.band (20.0, 60.0), voice - 18.0);
        EXPECT_LT (spectrum.band (12000.0, 20000.0), voice - 35.0);
    }
}
} // namespace profilegen_tests
