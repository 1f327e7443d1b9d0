#include "tests/engine/ampchain.h"
#include "tests/support/buildpaths.h"
#include "tests/support/audiotest.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace ampknobmoves_tests
{
namespace
{

using namespace enginetest;

// Knobs turned while the guitar plays: each bundled amplifier, with its
// automatic cabinet, plays the bundled DI twice over while its gain goes
// from clean to full and its tone and master knobs move. A player's turn is
// a run of values a panel sends over a quarter of a second, each between two
// blocks; a netlist pot then glides to its place over 0.9 s. No sample may
// stand out of line with its neighbours further than the sound around it
// does. The render is kept as renders/<amp>_knobmoves.wav in the build
// folder.
namespace
{
constexpr double rate = 48000.0;

struct Move
{
    double at; // seconds into the render
    std::vector<std::pair<const char*, double>> knobs;
};

// The turn takes this long, in steps of a block or more.
constexpr double turnSeconds = 0.25;
constexpr int turnSteps = 5;

class AmpKnobMovesTest : public AmpChainTest, public ::testing::WithParamInterface<qvtest::BundledAmp>
{
};
} // namespace

TEST_P (AmpKnobMovesTest, KnobMovesGlideWithoutAClick)
{
    const auto& amp = GetParam();
    auto* module = insertWithCabinet (amp);
    ASSERT_NE (module, nullptr);
    turn (*module, amp.clean);

    const auto di = qvtest::readWav (juce::File (qvtest::sourcePath() + "/data/examples/guitar_di.wav"));
    ASSERT_GT (di.getNumSamples(), (int) rate);
    // Silence first, so the clean settings have glided into place.
    const int lead = (int) (1.5 * rate), length = lead + 2 * di.getNumSamples();
    std::vector<float> x ((size_t) length, 0.0f);
    for (int i = lead; i < length; ++i)
        x[(size_t) i] = di.getSample (0, (i - lead) % di.getNumSamples());

    const std::vector<Move> moves {
        { 1.8, amp.fullGain },
        { 3.1, { { "fTreble", 9.0 }, { "fBass", 2.0 } } },
        { 4.4, { { "fMaster", 2.0 }, { "fTreble", 3.0 } } },
        { 5.3, amp.clean },
    };
    std::map<juce::String, double> setting;
    for (const auto& [knob, value] : amp.clean)
        setting[knob] = value;
    for (const char* knob : { "fBass", "fTreble" })
        setting.emplace (knob, 5.0);
    int at = 0;
    for (const auto& move : moves)
    {
        for (int step = 1; step <= turnSteps; ++step)
        {
            const int until = (int) ((move.at + turnSeconds * (step - 1) / turnSteps) * rate) / blockSize * blockSize;
            play (x.data() + at, until - at);
            at = until;
            std::vector<std::pair<const char*, double>> values;
            for (const auto& [knob, target] : move.knobs)
            {
                const double from = setting.count (knob) != 0 ? setting[knob] : target;
                values.emplace_back (knob, from + (target - from) * step / turnSteps);
            }
            turn (*module, values);
        }
        for (const auto& [knob, target] : move.knobs)
            setting[knob] = target;
    }
    play (x.data() + at, length - at);

    const auto out = juce::File (qvtest::binaryPath() + "/renders").getChildFile (juce::String (amp.folder) + "_knobmoves.wav");
    out.getParentDirectory().createDirectory();
    out.deleteFile();
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (out), rate, 1, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        const float* channels[] = { x.data(), nullptr };
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, length));
    }

    int nonFinite = 0;
    double squares = 0.0;
    for (int i = lead; i < length; ++i)
    {
        nonFinite += std::isfinite (x[(size_t) i]) ? 0 : 1;
        squares += (double) x[(size_t) i] * x[(size_t) i];
    }
    ASSERT_EQ (nonFinite, 0);
    const double level = 20.0 * std::log10 (std::sqrt (squares / (length - lead)));
    // The guitar's own first pluck starts on a step out of the silence:
    // from 10 ms after it.
    const int from = lead + (int) (0.01 * rate);
    const auto click = qvtest::loudestClick (x.data() + from, length - from);
    std::printf ("[knobs] %s: rms %.1f dBFS, loudest click %.1fx at %.3f s\n", amp.folder, level, click.ratio,
                 (from + click.at) / rate);
    EXPECT_GT (level, -50.0);
    EXPECT_LT (level, -6.0);
    EXPECT_LT (click.ratio, qvtest::clickRatio) << "a click at " << (from + click.at) / rate << " s";
}

INSTANTIATE_TEST_SUITE_P (BundledAmps, AmpKnobMovesTest, ::testing::ValuesIn (qvtest::bundledAmps()),
                          [] (const ::testing::TestParamInfo<qvtest::BundledAmp>& info) { return info.param.folder; });
} // namespace
} // namespace ampknobmoves_tests
