/*
 * Checks the circuits composite_convolution and convolution_circuit against references worked out
 * here: IRs are written as WAV files into a temporary shared folder, read back with the engine's
 * own loader and convolved directly in double. The fixture redirects the shared folder, the
 * normalisation option and the alert sink, and puts them back after each test. make builds a
 * circuit and loads its file, run drives its sample routine, and takeReports hands over the
 * messages since the last call. A parameter change takes two steps in this order: addParameter
 * stores the value, then setParameter makes the circuit act on what is stored. The last fixture
 * test puts both circuits into a real module to check the routines the module holds.
 */
#include "circuits/convolution/compositeconvolution.h"
#include "circuits/convolution/convolutioncircuit.h"
#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/showalert.h"
#include "circuits/convolution/audiofileloading.h"
#include "engine/circuitregistryfill.h"
#include "engine/module.h"
#include "circuits/framework/qualitymode.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"
#include "tests/support/moduletestengine.h"
#include "tests/support/qvtestfiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace convolutioncircuits_tests
{
namespace
{

namespace
{
using Signal = std::vector<float>;

// Both channels end up as long as the left signal given to run.
struct StereoOut
{
    Signal left, right;
};

// Uniform noise under an exponential envelope; tau is the number of samples in which the envelope
// falls to 1/e. With tau 400 and amplitude 0.5, sample 400 lies within 0.184 of zero. The same
// seed repeats the same signal, so a test can build identical input twice, and different seeds
// keep the channels distinct.
Signal decayingNoise (int length, unsigned seed, double tau, double amplitude = 0.5)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> d (-1.0, 1.0);
    Signal h (static_cast<size_t> (length));
    for (int n = 0; n < length; ++n)
        h[size_t (n)] = float (amplitude * std::exp (-n / tau) * d (rng));
    return h;
}

Signal noise (int length, unsigned seed)
{
    // A tau of 1e30 makes the envelope exactly 1 in double for every int index, so the noise keeps
    // its level of up to 0.5 to the end.
    return decayingNoise (length, seed, 1e30, 0.5);
}

// The index at must lie in 0 .. length - 1; it is not checked.
Signal impulse (int length, int at = 0, float value = 1.0f)
{
    Signal x (static_cast<size_t> (length), 0.0f);
    x[size_t (at)] = value;
    return x;
}

// y = x * h in double, as long as x.
Signal direct (const Signal& x, const float* h, int length, double gain = 1.0)
{
    // The result stops where x stops, so the tail of the convolution is cut. Tests that want the
    // whole IR must give x enough room after its last non-zero sample.
    Signal y (x.size());
    for (size_t n = 0; n < x.size(); ++n)
    {
        double s = 0.0;
        // The second condition ends the sum at the first input sample, which treats everything
        // before it as silence, like a circuit that has just been reset.
        for (int k = 0; k < length && size_t (k) <= n; ++k)
            s += double (h[k]) * double (x[n - size_t (k)]);
        y[n] = float (gain * s);
    }
    return y;
}

// Compares sample by sample over the common length only; for two empty signals the result is 0.
double maxDifference (const Signal& a, const Signal& b)
{
    double m = 0.0;
    for (size_t n = 0; n < std::min (a.size(), b.size()); ++n)
        m = std::max (m, std::abs (double (a[n]) - double (b[n])));
    return m;
}

// Mostly used to scale a tolerance, so that the permitted error follows the level of the expected
// signal.
double peak (const Signal& a)
{
    double m = 0.0;
    for (float v : a)
        m = std::max (m, std::abs (double (v)));
    return m;
}

// One sample routine at a time, as the module calls it.
template <class Circuit>
StereoOut run (Circuit& c, bool mono, const Signal& left, const Signal& right)
{
    // One stereo frame, left at 0 and right at 1. The circuit reads it through the pin's pointer,
    // so the loop only has to overwrite these two floats before each call.
    float in[2] {};
    auto* pin = c.getInputPin (0);
    pin->value = in;
    // The routine is fetched once per call of run. A parameter change can select another one, so
    // tests change parameters between two runs and never during one. run does not reset the
    // circuit either: a second run goes on with the history of the first.
    const qv::SampleEntry entry = c.getKernel (mono);
    const float* out = c.getOutputValuePtr (0);
    StereoOut y;
    // The right signal must be at least as long as the left, whose length sets the number of
    // calls.
    for (size_t n = 0; n < left.size(); ++n)
    {
        in[0] = left[n];
        in[1] = right[n];
        entry();
        y.left.push_back (out[0]);
        y.right.push_back (out[1]);
    }
    // The pin must not keep pointing at the local array once this function returns.
    pin->value = pin->zero;
    return y;
}

// A temporary shared data folder ("shared" inside a temporary folder, so that
// files can lie just outside it), the IR-normalisation option off, and every
// report of the loader and every alert collected.
class ConvolutionCircuitsTest : public testing::Test
{
protected:
    // Runs before each test. The folder has to exist before its path is made the shared one, and
    // the old path is kept first so that TearDown can restore it.
    void SetUp() override
    {
        savedFolder = sharedFolderPath;
        ASSERT_TRUE (shared.createDirectory());
        sharedFolderPath = shared.getFullPathName();
        savedNormalization = getIRNormalization();
        // With the option on, the loaded IRs could differ in level from the files written here,
        // and the expected levels would no longer follow from the samples.
        setIRNormalization (false);
        // The sink captures this fixture, so it must be replaced again before the fixture is
        // destroyed; TearDown does that with the sink returned here.
        previousSink = qv::setAlertSink ([this] (const juce::String& text) { add (text); });
    }

    void TearDown() override
    {
        qv::setAlertSink (previousSink);
        setIRNormalization (savedNormalization);
        sharedFolderPath = savedFolder;
    }

    // Common end of both message paths, the loader's scope and the alert sink. The lock lets
    // either of them report while the list is being read.
    void add (const juce::String& text)
    {
        const std::lock_guard<std::mutex> guard (reportLock);
        reports.add (text);
    }

    // Empties the list while copying it, so each check sees only what was reported since the
    // previous call. Tests also call it just to drop messages they expect but do not examine.
    juce::StringArray takeReports()
    {
        const std::lock_guard<std::mutex> guard (reportLock);
        auto r = reports;
        reports.clear();
        return r;
    }

    // A 32-bit float WAV below the shared folder.
    juce::File writeWav (const juce::String& relative, const std::vector<Signal>& channels, double rate = 48000.0)
    {
        // The relative name may contain folders, such as cabs/set/a.wav; they are created as
        // needed.
        const juce::File file = shared.getChildFile (relative);
        file.getParentDirectory().createDirectory();
        // The first channel sets the length, so there must be at least one channel and none may be
        // longer than the first.
        juce::AudioBuffer<float> buffer (int (channels.size()), int (channels[0].size()));
        for (size_t c = 0; c < channels.size(); ++c)
            buffer.copyFrom (int (c), 0, channels[c].data(), int (channels[c].size()));
        // A JUCE output stream appends to a file that exists, so an old one has to go first.
        file.deleteFile();
        juce::WavAudioFormat wav;
        // The writer takes over the released stream. Both are closed when this function ends, so
        // the caller gets a file that is complete and ready to load.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), rate, unsigned (channels.size()), 32, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
        {
            EXPECT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
        }
        return file;
    }

    // What the engine's loader makes of a file: the IR the circuits must use.
    static void loadReference (const juce::File& file, double rate, bool mono, jbuffer<float>& left,
                               jbuffer<float>& right)
    {
        // With mono set, the loader leaves the average of the channels in the left buffer. The
        // assertion needs a void function, which is why the buffers come back through references.
        ASSERT_GT (loadAudioFileToBuffers (file.getFullPathName(), left, right, rate, mono, -1, nullptr, true, true), 0);
    }

    // Created through the registry's common creator, parameters declared,
    // the given ones stored, then prepared as the module does.
    template <class Circuit>
    std::unique_ptr<Circuit> make (const juce::String& type,
                                   std::initializer_list<std::pair<const char*, juce::var>> parameters, double fs)
    {
        // The creator returns a pointer to a base class; the cast holds only if the type name and
        // the template argument name the same circuit.
        std::unique_ptr<Circuit> c (
            static_cast<Circuit*> (qv::createCircuit<Circuit> (type, 7, juce::ValueTree ("circuit"), nullptr, nullptr)));
        // The order matters. Declaring comes first so that the given values replace the declared
        // ones, the sample rate must be set before updateModel because the reduction factor
        // follows from it, and reset comes last so that the circuit starts from silence. The load
        // is finished on return, as the tests ask isLoaded straight away.
        c->declareParameters();
        for (const auto& [name, value] : parameters)
            c->addParameter (name, value, true);
        c->sampleRate = fs;
        c->updateModel();
        c->reset();
        return c;
    }

    // Must stay above shared, which is initialised from it.
    qvtest::TempFolder temp;
    juce::File shared = temp.file ("shared");
    juce::String savedFolder;
    bool savedNormalization = false;
    qv::AlertSink previousSink;
    // The loader's messages go to this thread's scope, the circuits' own to
    // the alert sink; both end up here.
    qv::AudioLoadReportScope loaderReports { [this] (const juce::String& text, const juce::String&) { add (text); } };
    // Guards reports, which is read and changed only while this lock is held.
    std::mutex reportLock;
    juce::StringArray reports;
};

// ---------------------------------------------------------------------------
// composite_convolution

TEST_F (ConvolutionCircuitsTest, CompositeFactorAndBlockFollowTheRates)
{
    // At 3000 samples the IR is longer than any head asked for below, so the head length is set by
    // the block and not by the file.
    writeWav ("ir.wav", { decayingNoise (3000, 1, 400.0) });
    struct Case
    {
        // The inputs of a case: the sample rate, the target rate, the block asked for, and two
        // switches for dividing the block and for using a head.
        double fs;
        int target, chunk, radix, head;
        // The factor is fs over target rounded down and held within 1 .. 8: 310000 / 44100 = 7.03
        // gives 7, 400000 / 44100 = 9.07 gives 8, and 44099 / 44100 gives 1. The block is raised
        // to a power of two, divided by the largest power of two not above the factor if radix is
        // 1, and held within 16 .. 8192: 300 becomes 512, and factor 2 makes that 256.
        int factor, block;
    };
    const Case cases[] = {
        { 44100, 44100, 256, 1, 0, 1, 256 },   { 48000, 44100, 256, 1, 0, 1, 256 },
        { 44099, 44100, 256, 1, 0, 1, 256 },   { 88200, 44100, 256, 1, 0, 2, 128 },
        { 96000, 44100, 256, 1, 0, 2, 128 },   { 96000, 44100, 256, 0, 0, 2, 256 },
        { 132300, 44100, 256, 1, 0, 3, 128 },  { 176400, 44100, 256, 1, 0, 4, 64 },
        { 192000, 44100, 256, 1, 1, 4, 64 },   { 310000, 44100, 256, 1, 0, 7, 64 },
        { 400000, 44100, 256, 1, 0, 8, 32 },   { 400000, 44100, 256, 0, 0, 8, 256 },
        // Division below the FFT's smallest block: raised to 16.
        { 400000, 44100, 64, 1, 1, 8, 16 },    { 192000, 44100, 32, 1, 0, 4, 16 },
        // Raised to a power of two before the division.
        { 48000, 44100, 300, 1, 1, 1, 512 },   { 96000, 44100, 300, 1, 0, 2, 256 },
        // Chunk sizes from a damaged preset stay inside the block range.
        { 48000, 44100, 0, 1, 0, 1, 16 },      { 48000, 44100, -5, 1, 1, 1, 16 },
        { 48000, 44100, 100000, 1, 0, 1, 8192 },
        // No usable target: no reduction.
        { 96000, 0, 256, 1, 0, 1, 256 },       { 96000, -1, 256, 1, 0, 1, 256 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, target " << c.target << ", chunk " << c.chunk << ", radix "
                                         << c.radix << ", head " << c.head);
        auto circuit = make<composite_convolution<float>> ("composite_convolution",
                                                           { { "cFileName", "ir.wav" },
                                                             { "iTargetMaxSampleRate", c.target },
                                                             { "iConvolutionChunkSize", c.chunk },
                                                             { "iAllowRadixChange", c.radix },
                                                             { "iUsesHead", c.head } },
                                                           c.fs);
        EXPECT_TRUE (circuit->isLoaded());
        EXPECT_EQ (circuit->getFactor(), c.factor);
        EXPECT_EQ (circuit->getBlockSize(), c.block);
        // The reduced rate passes through single precision, so the expected value must too: 310000
        // / 7 has no exact float, and the plain double quotient would not match.
        EXPECT_DOUBLE_EQ (circuit->getReducedRate(), double (float (c.fs / c.factor)));
        auto& conv = circuit->getConvolver();
        if (c.head == 1)
        {
            // The head is the block after the division (the IR is long enough).
            EXPECT_EQ (conv.getHeadRequest(), c.block);
            EXPECT_EQ (conv.getHeadLength(), c.block);
        }
        else
        {
            // Without a head the first tail stage starts at the beginning of the IR and works in
            // the full block.
            EXPECT_EQ (conv.getHeadLength(), 0);
            EXPECT_EQ (conv.getTail (0).getBlockSize(), c.block);
        }
    }
    // Chunk sizes and targets outside the usable range are corrected silently; no case may produce
    // a message.
    EXPECT_TRUE (takeReports().isEmpty());
}

TEST_F (ConvolutionCircuitsTest, CompositeRadixChangeWaitsForAModelParameter)
{
    // With only the file name given, 96000 Hz leads to factor 2 and the block of 256 is halved to
    // 128, so radix change is allowed by default.
    writeWav ("ir.wav", { decayingNoise (1000, 2, 100.0) });
    auto c = make<composite_convolution<float>> ("composite_convolution", { { "cFileName", "ir.wav" } }, 96000.0);
    ASSERT_EQ (c->getBlockSize(), 128);

    // Storing the new value and announcing it must leave the running convolver alone: the block
    // and the reported switch both stay as they were until the next model update.
    c->addParameter ("iAllowRadixChange", 0, true);
    c->setParameter ("iAllowRadixChange", 0);
    EXPECT_EQ (c->getBlockSize(), 128);
    EXPECT_TRUE (c->allowsRadixChange());

    // Any of the five model parameters reloads, even with its value unchanged.
    c->setParameter ("iNormalizeAgainstRMS", 1);
    // The update now reads the stored 0, so the block stays 256 although the factor is still 2.
    EXPECT_EQ (c->getBlockSize(), 256);
    EXPECT_FALSE (c->allowsRadixChange());
    EXPECT_TRUE (c->isLoaded());
}

// At full rate: with a head the circuit reproduces the IR at once; without
// one the FFT convolver gives twice the level one block late (B - 1).
TEST_F (ConvolutionCircuitsTest, CompositeImpulseMatchesDirectConvolution)
{
    // Different seeds and decay times for the two channels make an exchange of left and right
    // visible.
    const auto file = writeWav ("cabs/stereo.wav", { decayingNoise (1500, 3, 300.0), decayingNoise (1500, 4, 200.0) });
    jbuffer<float> hl, hr;
    loadReference (file, 48000.0, false, hl, hr);
    ASSERT_EQ (hr.getSize(), hl.getSize());

    // The channels differ in position and height, so the right output can match only if it was
    // made from the right input. The length of 2400 leaves room for the whole response: 3 + 255 +
    // 1500 = 1758 samples at most.
    const Signal xl = impulse (2400, 0);
    const Signal xr = impulse (2400, 3, 0.5f);
    for (int head : { 0, 1 })
    {
        for (bool mono : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "head " << head << " mono " << mono);
            // Level normalisation is switched off here so that the output can be compared with the
            // samples of the file as they are.
            auto c = make<composite_convolution<float>> ("composite_convolution",
                                                         { { "cFileName", "cabs/stereo.wav" },
                                                           { "iUsesHead", head },
                                                           { "iNormalizeAgainstRMS", 0 } },
                                                         48000.0);
            ASSERT_TRUE (c->isLoaded());
            ASSERT_EQ (c->getFactor(), 1);
            const auto y = run (*c, mono, xl, xr);

            // At 48000 Hz the factor is 1 and the block stays 256, so the FFT convolver alone is
            // 256 - 1 = 255 samples late. The head covers just that gap and brings the latency to
            // 0.
            const int latency = head == 1 ? 0 : 255;
            const double level = head == 1 ? 1.0 : 2.0;
            // Delaying the input impulse instead of the result gives the same expected signal, as
            // convolution does not depend on absolute time.
            const Signal delayedL = impulse (2400, latency);
            const Signal delayedR = impulse (2400, 3 + latency, 0.5f);
            const Signal wantL = direct (delayedL, hl.getData(), hl.getSize(), level);
            // The mono routine uses the left input and the left IR for both outputs, so the right
            // impulse must not be heard in it.
            const Signal wantR = mono ? wantL : direct (delayedR, hr.getData(), hr.getSize(), level);
            EXPECT_LE (maxDifference (y.left, wantL), 1e-5 * peak (wantL));
            EXPECT_LE (maxDifference (y.right, wantR), 1e-5 * peak (wantR));
        }
    }
}

// A switch of a model parameter (the level normalisation, the block, the
// target rate) moves the output over 1000 samples from the IR that played,
// which goes on with its history and rate reducers, to the new one: the sum
// of two circuits that play either setting alone, the new one from the
// change on, weighted by the fade, which starts once the new IR is heard.
// The audio was silenced while the file was read and the new IR started
// from silence.
TEST_F (ConvolutionCircuitsTest, CompositeModelChangesCrossOverFromTheIrThatPlayed)
{
    writeWav ("cabs/long.wav", { decayingNoise (1500, 3, 300.0) });
    struct Change
    {
        // One parameter, its value before and after the switch, and whether a head is used, which
        // decides how soon the new IR is heard.
        const char* name;
        int from, to;
        int head;
    };
    for (const Change change : { Change { "iNormalizeAgainstRMS", 1, 0, 1 }, Change { "iConvolutionChunkSize", 512, 2048, 0 },
                                 Change { "iTargetMaxSampleRate", 44100, 192000, 1 } })
    {
        for (const bool mono : { true, false })
        {
            SCOPED_TRACE (testing::Message() << change.name << (mono ? " mono" : " stereo"));
            // Builds a circuit that has played nothing yet and has one value for the changed
            // parameter. The value is stored after make, so the model is updated a second time;
            // the comparison relies on the reset leaving no trace of the first build.
            auto playing = [&] (int value) {
                auto c = make<composite_convolution<float>> ("composite_convolution",
                                                             { { "cFileName", "cabs/long.wav" },
                                                               { "iUsesHead", change.head },
                                                               { "iTargetMaxSampleRate", 44100 },
                                                               { "iNormalizeAgainstRMS", 1 } },
                                                             96000.0);
                c->addParameter (change.name, value, true);
                c->updateModel();
                c->reset();
                return c;
            };
            // first keeps the old setting throughout, second has the new one and is not fed before
            // the change, because the new IR has no history either. switched goes from one to the
            // other and is compared with a blend of the two.
            auto first = playing (change.from), second = playing (change.to), switched = playing (change.from);
            const auto x = noise (8000, 21), xr = noise (8000, 22);
            const Signal before (x.begin(), x.begin() + 4000), after (x.begin() + 4000, x.end());
            const Signal beforeR (xr.begin(), xr.begin() + 4000), afterR (xr.begin() + 4000, xr.end());
            // first and switched hear the same 4000 samples, so they hold the same history when
            // the setting changes.
            run (*first, mono, before, beforeR);
            run (*switched, mono, before, beforeR);
            switched->addParameter (change.name, change.to, true);
            switched->setParameter (change.name, change.to);
            const auto a = run (*first, mono, after, afterR), b = run (*second, mono, after, afterR);
            const auto y = run (*switched, mono, after, afterR);
            // Without a head the move waits for the new IR's block latency.
            const int latency = change.head == 1 ? 0 : (switched->getBlockSize() - 1) * switched->getFactor();
            // The fade adds its steps in single precision.
            const double tolerance = 1e-4 * std::max (peak (a.left), peak (b.left));
            for (size_t n = 0; n < y.left.size(); ++n)
            {
                // The index is made signed because the difference is negative before the latency
                // has passed; the clamp then gives share 0. With a latency of 2046, sample 2046
                // has share 0.001 and sample 3045 has 1, well inside the 4000 samples compared.
                const double share = std::clamp (0.001 * double (int (n) + 1 - latency), 0.0, 1.0);
                ASSERT_NEAR (y.left[n], a.left[n] + share * (b.left[n] - a.left[n]), tolerance) << n;
                ASSERT_NEAR (y.right[n], a.right[n] + share * (b.right[n] - a.right[n]), tolerance) << n;
            }
            // The move must have come to its end by now, with the fade fully on the new IR.
            EXPECT_GE (switched->getFadeGain(), 1.0f);
        }
    }
}

// At a multiple of the target rate the convolution runs at the file's own
// rate (no resampling of the IR): a constant input settles at the IR's sum
// times the rate reducer's gain at 0 Hz, twice that without a head.
template <typename T>
void checkReducedRateLevels (const juce::File& file, double fileRate,
                             const std::function<std::unique_ptr<composite_convolution<T>> (int head, double fs)>& create)
{
    // Loaded at the file's own rate, so the buffers hold the samples the reduced-rate convolution
    // works with.
    jbuffer<float> hl, hr;
    ASSERT_GT (loadAudioFileToBuffers (file.getFullPathName(), hl, hr, fileRate, false, -1, nullptr, true, true), 0);
    // The sum of an IR is its gain at 0 Hz: once a constant c has filled the whole IR, the output
    // is c times this sum.
    double sumL = 0.0, sumR = 0.0;
    for (int i = 0; i < hl.getSize(); ++i)
    {
        sumL += hl[i];
        sumR += hr[i];
    }
    // The rate reducer passes 0 Hz one decibel down, a factor of about 0.891. The expected level
    // is therefore 0.891 with a head and 1.783 without.
    const double filterGain = std::pow (10.0, -1.0 / 20.0);
    for (int factor = 2; factor <= 8; ++factor)
    {
        for (int head : { 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << "factor " << factor << " head " << head);
            // The sample rate is an exact multiple of the file's rate, so the reduced rate must
            // equal the file's rate exactly and the next two checks allow no tolerance.
            auto c = create (head, fileRate * factor);
            ASSERT_EQ (c->getFactor(), factor);
            ASSERT_EQ (c->getReducedRate(), fileRate);
            const double level = (head == 1 ? 1.0 : 2.0) * filterGain;
            // 30000 samples are 3750 reduced ones even at factor 8, far more than the IR of 200
            // and the block latency, so the last output sample has settled. The two constants
            // differ in sign and size to tell the channels apart.
            const Signal l (30000, 0.5f), r (30000, -0.25f);
            for (bool mono : { false, true })
            {
                // Removes the history of the previous pass, as both the mono and the stereo
                // routine run on the same circuit.
                c->reset();
                const auto y = run (*c, mono, l, r);
                EXPECT_NEAR (y.left.back(), 0.5 * sumL * level, 1e-4) << "mono " << mono;
                EXPECT_NEAR (y.right.back(), mono ? 0.5 * sumL * level : -0.25 * sumR * level, 1e-4) << "mono " << mono;
            }
        }
    }
}

TEST_F (ConvolutionCircuitsTest, CompositeReducedRateKeepsTheLevelInBothPrecisions)
{
    // The two channels have different sums, so a right output made with the left IR would miss its
    // expected value.
    const auto file = writeWav ("ir2.wav", { decayingNoise (200, 5, 40.0, 0.3), decayingNoise (200, 6, 30.0, 0.3) });
    // The circuit comes from a callback because make belongs to the fixture, while the check is a
    // free template shared by both precisions. A target of 48000 makes the factor equal to the
    // multiple asked for.
    checkReducedRateLevels<float> (file, 48000.0, [this] (int head, double fs) {
        return make<composite_convolution<float>> ("composite_convolution",
                                                         { { "cFileName", "ir2.wav" },
                                                           { "iTargetMaxSampleRate", 48000 },
                                                           { "iUsesHead", head },
                                                           { "iNormalizeAgainstRMS", 0 } },
                                                         fs);
    });
    checkReducedRateLevels<double> (file, 48000.0, [this] (int head, double fs) {
        return make<composite_convolution<double>> ("composite_convolution",
                                                          { { "cFileName", "ir2.wav" },
                                                            { "iTargetMaxSampleRate", 48000 },
                                                            { "iUsesHead", head },
                                                            { "iNormalizeAgainstRMS", 0 } },
                                                          fs);
    });
    EXPECT_TRUE (takeReports().isEmpty());
}

// Without a loadable file the input passes unchanged on both channels, and
// the user is told once per load why.
TEST_F (ConvolutionCircuitsTest, CompositePassesThroughWithoutAFileAndSaysWhy)
{
    writeWav ("ir.wav", { decayingNoise (500, 7, 100.0) });
    temp.file ("outside.wav").replaceWithText ("not inside the shared folder");
    // A path that exists but names a folder must be treated like a missing file.
    shared.getChildFile ("impulses").createDirectory();
    const Signal l = noise (600, 8), r = noise (600, 9);

    struct Case
    {
        // The file name as stored, and the part of the message expected after the shared folder's
        // path. The name is reported as it was given, with its dots unresolved; an unset name
        // leaves just the folder and a slash.
        const char* name; // null: cFileName never set
        const char* reported;
    };
    const Case cases[] = {
        { nullptr, "" },
        { "missing.wav", "missing.wav" },
        { "impulses", "impulses" },
        { "../outside.wav", "../outside.wav" },
        { "~/ir.wav", "~/ir.wav" },
        { "impulses/../../outside.wav", "impulses/../../outside.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name != nullptr ? c.name : "(unset)");
        std::unique_ptr<composite_convolution<float>> circuit;
        if (c.name == nullptr)
            circuit = make<composite_convolution<float>> ("composite_convolution", {}, 48000.0);
        else
            circuit = make<composite_convolution<float>> ("composite_convolution", { { "cFileName", c.name } }, 48000.0);
        EXPECT_FALSE (circuit->isLoaded());
        // The circuit is not reset between the two modes: the pass-through has no memory, and its
        // output must equal the input bit for bit.
        for (bool mono : { true, false })
        {
            const auto y = run (*circuit, mono, l, r);
            EXPECT_EQ (y.left, l);
            EXPECT_EQ (y.right, r);
        }
        // The message belongs to the load, not to playing, so 1200 samples in two modes must not
        // add another one.
        const auto said = takeReports();
        ASSERT_EQ (said.size(), 1) << said.joinIntoString ("|");
        EXPECT_TRUE (said[0].startsWith ("Could not load file ")) << said[0];
        EXPECT_TRUE (said[0].contains (shared.getFullPathName() + "/" + c.reported)) << said[0];
    }

    // A leading separator names the file inside the folder, not the root.
    auto inside = make<composite_convolution<float>> ("composite_convolution", { { "cFileName", "//ir.wav" } }, 48000.0);
    EXPECT_TRUE (inside->isLoaded());
    EXPECT_TRUE (takeReports().isEmpty());
}

// An IR of zeros has an RMS of 0, by which no level can be divided. The level factor is expected
// to stay at 1, and the output must be silent and free of NaN or infinity.
TEST_F (ConvolutionCircuitsTest, CompositeSilentFileWithNormalisationGivesSilence)
{
    writeWav ("silent.wav", { Signal (2000, 0.0f), Signal (2000, 0.0f) });
    for (int head : { 0, 1 })
    {
        auto c = make<composite_convolution<float>> ("composite_convolution",
                                                     { { "cFileName", "silent.wav" }, { "iUsesHead", head } }, 96000.0);
        // A silent file is still a loaded file. If the circuit were passing its input through
        // instead, the noise would show up in the output.
        ASSERT_TRUE (c->isLoaded());
        EXPECT_EQ (c->getConvolver().getLevelFactor(), 1.0f);
        const Signal x = noise (3000, 10);
        const auto y = run (*c, false, x, x);
        for (size_t n = 0; n < x.size(); ++n)
        {
            ASSERT_TRUE (std::isfinite (y.left[n]) && std::isfinite (y.right[n])) << n;
            // The FFT may leave tiny rounding remains, so the limit is small but not zero.
            ASSERT_LT (std::abs (y.left[n]) + std::abs (y.right[n]), 1e-6f) << n;
        }
    }
}

// ---------------------------------------------------------------------------
// convolution_circuit

// Without the proximity effect the output is the convolver's, and a stereo
// file is heard as the average of its channels on both outputs.
TEST_F (ConvolutionCircuitsTest, ConvolutionCircuitWithoutProximityIsTheMonoConvolution)
{
    const auto file = writeWav ("cabs/stereo.wav", { decayingNoise (1500, 11, 300.0), decayingNoise (1500, 12, 200.0) });
    jbuffer<float> mixed, unused;
    // The reference is loaded as mono, since this circuit uses one averaged IR for both of its
    // outputs.
    loadReference (file, 48000.0, true, mixed, unused);
    const Signal l = noise (4000, 13), r = noise (4000, 14);
    const Signal wantL = direct (l, mixed.getData(), mixed.getSize());
    const Signal wantR = direct (r, mixed.getData(), mixed.getSize());

    // A generic lambda, so the float and the double circuit go through the same checks with the
    // same limits.
    const auto check = [&] (auto& c) {
        ASSERT_TRUE (c.isLoaded());
        // A head is present without being asked for, and so the expected signals contain no delay.
        // Boost 0 and gain 1 are the neutral values of the proximity stage.
        EXPECT_EQ (c.getConvolver().getHeadLength(), 256);
        EXPECT_EQ (c.getProximityBoost(), 0);
        EXPECT_EQ (c.getProximityGain(), 1);
        const auto stereo = run (c, false, l, r);
        EXPECT_LE (maxDifference (stereo.left, wantL), 2e-6 * peak (wantL));
        EXPECT_LE (maxDifference (stereo.right, wantR), 2e-6 * peak (wantR));
        // Without this the mono pass would begin with the tail of the stereo pass.
        c.reset();
        const auto mono = run (c, true, l, r);
        EXPECT_LE (maxDifference (mono.left, wantL), 2e-6 * peak (wantL));
        // Compared for exact equality, because in mono the right output repeats the left one and
        // the right input, although fed, has no part in it.
        EXPECT_EQ (mono.right, mono.left);
    };
    auto f = make<convolution_circuit<float>> ("convolution_circuit", { { "cFileName", "cabs/stereo.wav" } }, 48000.0);
    check (*f);
    auto d = make<convolution_circuit<double>> ("convolution_circuit", { { "cFileName", "cabs/stereo.wav" } }, 48000.0);
    check (*d);
    EXPECT_TRUE (takeReports().isEmpty());
}

// The proximity switch moves the output over 1000 samples between the
// circuit playing without the effect and the one playing with it, both fed
// all along: the effect's stages kept their memory. Switched on, the shelf
// met a memory made without it and the output leapt (an 82 Hz tone through
// the Impulse Response Cabinet: 0.625 between two samples).
TEST_F (ConvolutionCircuitsTest, ConvolutionCircuitProximitySwitchMovesOverWithoutAStep)
{
    // A single channel is enough, as the test compares circuits with each other and not with a
    // reference.
    writeWav ("cabs/onaxis/ir.wav", { decayingNoise (600, 31, 100.0) });
    const auto x = noise (6000, 32);
    const Signal before (x.begin(), x.begin() + 3000), after (x.begin() + 3000, x.end());
    for (const int from : { 0, 1 })
    {
        SCOPED_TRACE (testing::Message() << "from " << from);
        auto playing = [&] (int on) {
            return make<convolution_circuit<float>> ("convolution_circuit",
                                                     { { "cFileName", "cabs/onaxis/ir.wav" }, { "USE_PROXIMITY_EFFECT", on } },
                                                     48000.0);
        };
        // old and next keep their settings, switched changes from one to the other. All three are
        // fed from the start, because the effect must have a valid history at the moment it is
        // switched on.
        auto old = playing (from), next = playing (1 - from), switched = playing (from);
        run (*old, true, before, before);
        run (*next, true, before, before);
        run (*switched, true, before, before);
        switched->addParameter ("USE_PROXIMITY_EFFECT", 1 - from, true);
        switched->setParameter ("USE_PROXIMITY_EFFECT", 1 - from);
        const auto a = run (*old, true, after, after), b = run (*next, true, after, after);
        const auto y = run (*switched, true, after, after);
        const double tolerance = 1e-4 * std::max (peak (a.left), peak (b.left));
        for (size_t n = 0; n < y.left.size(); ++n)
        {
            // The move starts at once, as the IR stays the same and no latency has to pass: the
            // first sample has share 0.001 and sample 999 has 1.
            const double share = std::min (1.0, 0.001 * double (n + 1));
            ASSERT_NEAR (y.left[n], a.left[n] + share * (b.left[n] - a.left[n]), tolerance) << n;
        }
        // The share must land exactly on 0 or 1, or a trace of the other signal would remain.
        EXPECT_EQ (switched->getProximityShare(), float (1 - from));
    }
}

TEST_F (ConvolutionCircuitsTest, ConvolutionCircuitProximityFollowsDistanceAndAxis)
{
    // The IR's content does not matter here, since only the computed boost and gain are read. The
    // folder names do: they decide whether the microphone counts as off axis.
    writeWav ("cabs/onaxis/ir.wav", { impulse (64) });
    writeWav ("cabs/offaxis/ir.wav", { impulse (64) });
    writeWav ("cabs/off axis/ir.wav", { impulse (64) });

    struct Case
    {
        const char* file;
        juce::var inches; // void: the value is removed
        // The inches are held within 0.28 .. 40, converted with 2.54 and multiplied by 1.4 off
        // axis: 2 inches give 5.08 cm on axis and 7.112 cm off axis. A missing value or text
        // without a number counts as 0 and so ends up at 0.28 inches.
        double distance;  // cm, after the axis factor
        bool offAxis;
    };
    const Case cases[] = {
        { "cabs/onaxis/ir.wav", 2.0, 5.08, false },
        { "cabs/offaxis/ir.wav", 2.0, 7.112, true },
        { "cabs/off axis/ir.wav", 2.0, 7.112, true },
        { "cabs/onaxis/ir.wav", 0.1, 0.28 * 2.54, false },
        { "cabs/onaxis/ir.wav", 100.0, 40 * 2.54, false },
        { "cabs/onaxis/ir.wav", juce::var(), 0.28 * 2.54, false },
        { "cabs/onaxis/ir.wav", "close", 0.28 * 2.54, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.file << " " << c.inches.toString());
        auto circuit = make<convolution_circuit<double>> ("convolution_circuit",
                                                          { { "cFileName", c.file }, { "USE_PROXIMITY_EFFECT", 1 } },
                                                          48000.0);
        // A void value stands for a parameter that is not stored, so the property itself is taken
        // out before the circuit is told.
        if (c.inches.isVoid())
            circuit->getProperties().removeProperty ("mike_inches", nullptr);
        else
            circuit->addParameter ("mike_inches", c.inches, true);
        circuit->setParameter ("mike_inches", c.inches);
        EXPECT_EQ (circuit->isOffAxis(), c.offAxis);
        // At 5.08 cm the boost is 86.4 / 5.08 = 17.008 and the gain 1 / (1 + 17.008 / 32) = 0.653.
        // A smaller distance raises the boost and lowers the gain that makes up for it.
        const double boost = 86.4 / c.distance;
        EXPECT_NEAR (circuit->getProximityBoost(), boost, 1e-9);
        EXPECT_NEAR (circuit->getProximityGain(), 1.0 / (1.0 + boost / 32.0), 1e-12);
    }

    // The figures of the default position, on and off axis.
    auto onAxis = make<convolution_circuit<float>> ("convolution_circuit",
                                                    { { "cFileName", "cabs/onaxis/ir.wav" }, { "USE_PROXIMITY_EFFECT", 1 } },
                                                    48000.0);
    // mike_inches is not set here, so these figures also fix its default of 2 inches.
    EXPECT_NEAR (onAxis->getProximityBoost(), 17.008, 1e-3);
    EXPECT_NEAR (onAxis->getProximityGain(), 0.6530, 1e-4);
    auto offAxis = make<convolution_circuit<float>> ("convolution_circuit",
                                                     { { "cFileName", "cabs/offaxis/ir.wav" }, { "USE_PROXIMITY_EFFECT", 1 } },
                                                     48000.0);
    EXPECT_NEAR (offAxis->getProximityBoost(), 12.149, 1e-3);

    // Switching the effect off leaves boost 0 and gain 1.
    onAxis->addParameter ("USE_PROXIMITY_EFFECT", 0, true);
    onAxis->setParameter ("USE_PROXIMITY_EFFECT", 0);
    EXPECT_EQ (onAxis->getProximityBoost(), 0.0f);
    EXPECT_EQ (onAxis->getProximityGain(), 1.0f);
}

// Distances outside 0.28 .. 40 inches sound like the limits, and the
// proximity stage's gain at 0 Hz is gain (1 + boost) over the shelf's depth.
TEST_F (ConvolutionCircuitsTest, ConvolutionCircuitProximityLimitsAndLevel)
{
    const auto file = writeWav ("cabs/ir.wav", { decayingNoise (700, 15, 100.0) });
    jbuffer<float> h, unused;
    loadReference (file, 48000.0, true, h, unused);
    double sum = 0.0;
    for (int i = 0; i < h.getSize(); ++i)
        sum += h[i];

    const Signal x = noise (6000, 16);
    // Builds a new circuit for each distance, so no history is carried over. Two distances held to
    // the same limit then run the same arithmetic, and their outputs can be compared for equality.
    const auto output = [&] (double inches) {
        auto c = make<convolution_circuit<float>> ("convolution_circuit",
                                                   { { "cFileName", "cabs/ir.wav" },
                                                     { "USE_PROXIMITY_EFFECT", 1 },
                                                     { "mike_inches", inches } },
                                                   48000.0);
        return run (*c, false, x, x).left;
    };
    EXPECT_EQ (output (0.1), output (0.28));
    EXPECT_EQ (output (100.0), output (40.0));
    // A distance inside the range must make a difference; otherwise the two equalities above would
    // hold even if the distance were ignored.
    EXPECT_NE (output (2.0), output (0.28));

    for (double inches : { 0.28, 2.0, 40.0 })
    {
        auto c = make<convolution_circuit<double>> ("convolution_circuit",
                                                    { { "cFileName", "cabs/ir.wav" },
                                                      { "USE_PROXIMITY_EFFECT", 1 },
                                                      { "mike_inches", inches } },
                                                    48000.0);
        const double boost = 86.4 / (inches * 2.54);
        // About 22.26. For 2 inches the stage's gain at 0 Hz is then 18.008 * 0.653 / 22.26, or
        // about 0.528, and the constant 0.25 should settle at 0.132 times the IR's sum.
        const double depth = std::exp (26.857700651810156 / 8.656);
        const double want = 0.25 * sum * (1.0 + boost) / (1.0 + boost / 32.0) / depth;
        // One second of a constant input lets the slow proximity filter settle before its last
        // sample is read.
        const auto y = run (*c, true, Signal (48000, 0.25f), Signal (48000, 0.25f));
        EXPECT_NEAR (y.left.back(), want, 1e-4 * std::abs (want)) << inches;
    }
}

TEST_F (ConvolutionCircuitsTest, ConvolutionCircuitStepsThroughItsFolder)
{
    // Each file a single tap of its own height.
    const char* names[] = { "a.wav", "b.wav", "c.wav" };
    // The heights are about 0.9, 0.6 and 0.3, so the level of the output tells which file is
    // playing.
    float height = 0.9f;
    for (const char* name : names)
    {
        writeWav (juce::String ("cabs/set/") + name, { impulse (32, 0, height) });
        height -= 0.3f;
    }
    shared.getChildFile ("cabs/set/sub.dir").createDirectory(); // folders are not stepped to
    auto c = make<convolution_circuit<float>> ("convolution_circuit", { { "cFileName", "cabs/set/b.wav" } }, 48000.0);
    ASSERT_TRUE (c->isLoaded());

    // A step writes the name of the new file back into the stored parameter, which is where the
    // test reads it.
    const auto fileName = [&] { return c->getStoredValue ("cFileName").toString(); };
    // The reset afterwards clears the response to the impulse, so the next file is heard on its
    // own.
    const auto heard = [&] {
        const auto y = run (*c, true, impulse (64), impulse (64));
        c->reset();
        return y.left;
    };
    const auto expected = [&] (const juce::String& relative) {
        jbuffer<float> h, unused;
        loadReference (shared.getChildFile (relative), 48000.0, true, h, unused);
        return direct (impulse (64), h.getData(), h.getSize());
    };

    // Far steps land on the ends of the listing; a step past an end stays
    // there and loads that file again.
    c->setParameter ("iItemStep", -100);
    const juce::String first = fileName();
    c->setParameter ("iItemStep", 100);
    const juce::String last = fileName();
    EXPECT_NE (first, last);
    for (const auto& [start, step] : { std::pair { first, -1 }, std::pair { last, 1 } })
    {
        SCOPED_TRACE (start);
        // Another file plays before the step, so the step's reload shows.
        const juce::String other = start == "cabs/set/a.wav" ? "cabs/set/c.wav" : "cabs/set/a.wav";
        c->addParameter ("cFileName", other, true);
        c->setParameter ("cFileName", other);
        // Only the stored name changes here, so the other file goes on playing until the step. If
        // the step at the end did not reload, the output would still have the other file's height.
        c->addParameter ("cFileName", start, true);
        c->setParameter ("iItemStep", step);
        EXPECT_EQ (fileName(), start);
        ASSERT_TRUE (c->isLoaded());
        EXPECT_LE (maxDifference (heard(), expected (start)), 1e-6);
    }

    // One step from the middle file moves to a neighbour.
    c->addParameter ("cFileName", "cabs/set/b.wav", true);
    // The step counts from the stored name, so cFileName needs no setParameter of its own before
    // it. Which neighbour follows depends on the listing, so either one is accepted.
    c->setParameter ("iItemStep", 1);
    EXPECT_NE (fileName(), "cabs/set/b.wav");
    EXPECT_TRUE (fileName().startsWith ("cabs/set/"));
    EXPECT_LE (maxDifference (heard(), expected (fileName())), 1e-6);

    // A file that is not in its folder's listing does not step.
    c->addParameter ("cFileName", "cabs/set/gone.wav", true);
    c->setParameter ("iItemStep", 1);
    EXPECT_EQ (fileName(), "cabs/set/gone.wav");
    EXPECT_TRUE (takeReports().isEmpty());
}

TEST_F (ConvolutionCircuitsTest, ConvolutionCircuitReloadsOnOtherParametersAndPassesThroughWithoutAFile)
{
    // The two taps have the ratio -0.25 / 0.5 = -0.5. Comparing against the measured level of the
    // first file makes the test independent of any gain common to both.
    writeWav ("cabs/one.wav", { impulse (16, 0, 0.5f) });
    writeWav ("cabs/two.wav", { impulse (16, 0, -0.25f) });
    auto c = make<convolution_circuit<float>> ("convolution_circuit", { { "cFileName", "cabs/one.wav" } }, 48000.0);
    ASSERT_TRUE (c->isLoaded());
    const float oneLevel = run (*c, true, impulse (8), impulse (8)).left[0];
    c->reset();

    // thresholdDB is not used, but reloads the file named now.
    c->addParameter ("cFileName", "cabs/two.wav", true);
    c->setParameter ("thresholdDB", -30.0);
    const float twoLevel = run (*c, true, impulse (8), impulse (8)).left[0];
    EXPECT_NEAR (twoLevel, -0.5f * oneLevel, 1e-6);

    // A missing file: reported once, and the signal passes unchanged.
    takeReports();
    c->addParameter ("cFileName", "cabs/three.wav", true);
    c->setParameter ("cFileName", "cabs/three.wav");
    EXPECT_FALSE (c->isLoaded());
    const auto said = takeReports();
    ASSERT_EQ (said.size(), 1);
    EXPECT_TRUE (said[0].startsWith ("Could not load file " + shared.getFullPathName() + "/cabs/three.wav"));
    const Signal l = noise (500, 17), r = noise (500, 18);
    const auto y = run (*c, false, l, r);
    EXPECT_LE (maxDifference (y.left, l), 1e-7);
    EXPECT_LE (maxDifference (y.right, r), 1e-7);

    // A name that leaves the shared folder is never opened.
    c->addParameter ("cFileName", "../shared/cabs/one.wav", true);
    // The void argument shows that the circuit takes the name from the stored parameter and not
    // from the value passed here. The path would lead back into the shared folder, but the step
    // out of it is enough to refuse it.
    c->setParameter ("cFileName", juce::var());
    EXPECT_FALSE (c->isLoaded());
    EXPECT_EQ (takeReports().size(), 1);
}

// In a module: every model update runs under the busy counter and hands the
// module the routine that getKernel now selects.
TEST_F (ConvolutionCircuitsTest, ModuleFetchesTheNewRoutineAfterEachModelUpdate)
{
    // The module builds its circuits by stock name, so the registry must be filled before the
    // module is made.
    fillCircuitRegistry();
    writeWav ("ir.wav", { decayingNoise (800, 19, 100.0) });
    // A chain from the module's input through both circuits to its output, joined by the nodes a,
    // b and c. The SUID numbers 2 and 3 are used below to find the two circuits.
    const juce::String network =
        "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
        "<circuit stockname=\"composite_convolution\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/></circuit>"
        "<circuit stockname=\"convolution_circuit\" SUID=\"3\"><nodemap In=\"b\" Out=\"c\"/></circuit>"
        "<circuit stockname=\"moduleoutput\" SUID=\"4\"><nodemap MODULEOUTPUT=\"c\"/></circuit></circuitnetwork>";
    const juce::File archiveFile = temp.file ("module.sa");
    {
        // The inner block ends the writer's life before the module opens the same archive file.
        jSimpleArchiveCreate writer (archiveFile.getFullPathName());
        writer.getQueue().push_back ({ "circuitnetwork.xml", juce::MemoryBlock (network.toRawUTF8(), network.getNumBytesAsUTF8()) });
    }

    qv::ModuleTestEngine engine;
    // Set before the module is prepared, because the factor of 2 expected below follows from 96000
    // Hz and the default target.
    engine.setSampleRate (96000.0f);
    engine.setAudioPrepared (true);
    auto module = std::make_unique<jcModule> (&engine, new jSimpleArchive (archiveFile.getFullPathName()),
                                              juce::ValueTree ("module"), juce::MemoryBlock(), "uuid", 0, 0, false);
    engine.addModule (module.get());
    module->prepare (true, true, true);

    // The cast also checks the precision: it gives null if the module built the double version.
    auto* composite = dynamic_cast<composite_convolution<float>*> (module->findCircuit (2));
    auto* cabinet = dynamic_cast<convolution_circuit<float>*> (module->findCircuit (3));
    ASSERT_NE (composite, nullptr);
    ASSERT_NE (cabinet, nullptr);
    // No file yet: the pass-through; the cabinet's default file is not there.
    EXPECT_FALSE (composite->isLoaded());
    const qv::SampleEntry passing = composite->getKernel (true);
    // monoEntry and stereoEntry are what the module calls, getKernel is what the circuit would
    // choose now. After each update the two must agree, or the module would go on calling a
    // routine for the old state.
    EXPECT_EQ (composite->monoEntry, passing);
    // Drops the messages about the files missing at creation, so the final check covers only the
    // loads that follow.
    takeReports();

    const int busyBefore = engine.getMaxBusyCounter();
    composite->addParameter ("cFileName", "ir.wav", true);
    composite->setParameter ("cFileName", "ir.wav");
    ASSERT_TRUE (composite->isLoaded());
    EXPECT_EQ (composite->getFactor(), 2);
    EXPECT_NE (composite->getKernel (true), passing);
    EXPECT_EQ (composite->monoEntry, composite->getKernel (true));
    EXPECT_EQ (composite->stereoEntry, composite->getKernel (false));
    // The peak shows that the update ran with the counter raised, and the current value of 0 shows
    // that it was lowered again afterwards.
    EXPECT_GE (engine.getMaxBusyCounter(), std::max (busyBefore, 1));
    EXPECT_EQ (engine.getBusyCounter(), 0);

    // With a head the routine changes again.
    composite->addParameter ("iUsesHead", 1, true);
    composite->setParameter ("iUsesHead", 1);
    EXPECT_EQ (composite->monoEntry, composite->getKernel (true));

    cabinet->addParameter ("cFileName", "ir.wav", true);
    cabinet->setParameter ("cFileName", "ir.wav");
    EXPECT_TRUE (cabinet->isLoaded());
    EXPECT_EQ (engine.getBusyCounter(), 0);
    EXPECT_TRUE (takeReports().isEmpty());

    // The engine knows the module by a plain pointer, so it has to be taken off the engine before
    // it is destroyed.
    engine.removeModule (module.get());
    module.reset();
}

// The registry's common creator builds both precisions with their pins.
TEST (ConvolutionCircuitsCreation, CreatorsNameThePins)
{
    // Takes over both circuits and deletes them. The casts to II_circuit give the two precisions
    // one common type, so a single loop can check them.
    const auto check = [] (jcCircuit<float>* f, jcCircuit<double>* d) {
        for (II_circuit* c : { static_cast<II_circuit*> (f), static_cast<II_circuit*> (d) })
        {
            EXPECT_EQ (c->getInputPinName (0), "In");
            EXPECT_EQ (c->getOutputPinName (0), "Out");
            EXPECT_TRUE (c->isStandardDigital());
            delete c;
        }
    };
    check (qv::createCircuit<composite_convolution<float>> ("composite_convolution", 1, juce::ValueTree ("c"), nullptr, nullptr),
           qv::createCircuit<composite_convolution<double>> ("composite_convolution", 1, juce::ValueTree ("c"), nullptr, nullptr));
    // Needs neither the fixture nor a file: the circuits are only created and asked for their
    // pins, and updateModel is not called.
    check (qv::createCircuit<convolution_circuit<float>> ("convolution_circuit", 1, juce::ValueTree ("c"), nullptr, nullptr),
           qv::createCircuit<convolution_circuit<double>> ("convolution_circuit", 1, juce::ValueTree ("c"), nullptr, nullptr));
}
} // namespace
} // namespace
} // namespace convolutioncircuits_tests
