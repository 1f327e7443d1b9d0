// The engine's profile matchers: profiling runs through the block process,
// the profiling settings and commands, user profiles, the band filters, the
// preset records of the two profiles, and the real-time rules of the stages.

#include "circuits/convolution/fftreal.h"
#include "circuits/framework/genericlistener.h"
#include "circuits/convolution/audiofileloading.h"
#include "profiling/frequencymatcher.h"
#include "engine/presetstream.h"
#include "profiling/profileplayer.h"
#include "profiling/spectrumprofile.h"
#include "presets/sharedfolder.h"
#include "tests/engine/enginefixture.h"
#include "tests/engine/recordingeditor.h"
#include "tests/support/alloccount.h"
#include "tests/support/qvtestfiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace engineprofile_tests
{
namespace
{

using namespace enginetest;

namespace
{
constexpr int kBlock = 512;
const char* const kOutputPrefix = "";
const char* const kInputPrefix = "pickup";

// Both matchers analyse 16384-sample chunks with a Hann window and level the
// correction perceptually; nothing clips or damps it.
const char* const kSettingsXml = R"(<vexil>
  <input_options SmoothingParameter="20" SmoothingParameterUpper="20" m_cWindowingFunction="Hann"
      AnalyzisChunkSize="16384" m_bPerceptualNormalization="1" m_iPlayerFFTChunkSize="512"/>
  <output_options SmoothingParameter="20" SmoothingParameterUpper="20" m_cWindowingFunction="Hann"
      AnalyzisChunkSize="16384" m_bPerceptualNormalization="1" m_iPlayerFFTChunkSize="512"/>
</vexil>)";

std::vector<float> whiteNoise (int n, float amplitude, juce::Random& random)
{
    std::vector<float> x (static_cast<size_t> (n));
    for (auto& v : x)
        v = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return x;
}

// White noise through a first-order low-pass at fc: |H|^2 = (1-a)^2 / (1 - 2a cos w + a^2).
struct lowpass
{
    double a;
    explicit lowpass (double fc, double rate) : a (std::exp (-2.0 * juce::MathConstants<double>::pi * fc / rate)) {}
    double power (double hz, double rate) const
    {
        const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
        return (1.0 - a) * (1.0 - a) / (1.0 - 2.0 * a * std::cos (w) + a * a);
    }
};

juce::File writeMonoWav (const juce::File& file, double rate, const std::vector<float>& samples)
{
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> buffer (1, static_cast<int> (samples.size()));
    buffer.copyFrom (0, 0, samples.data(), static_cast<int> (samples.size()));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

// Mean power per bin of a band, averaged over Hann-windowed 4096-point frames.
double bandPower (const std::vector<float>& x, double rate, double lo, double hi)
{
    constexpr int n = 4096;
    ffft::FFTReal<double> fft (n);
    std::vector<double> frame (n), spectrum (n);
    double sum = 0.0;
    int bins = 0;
    for (size_t start = 0; start + n <= x.size(); start += n / 2)
    {
        for (int i = 0; i < n; ++i)
            frame[static_cast<size_t> (i)] = x[start + static_cast<size_t> (i)]
                                             * (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / n));
        fft.do_fft (spectrum.data(), frame.data());
        for (int k = 1; k < n / 2; ++k)
        {
            const double hz = k * rate / n;
            if (hz < lo || hz >= hi)
                continue;
            const double re = spectrum[static_cast<size_t> (k)], im = spectrum[static_cast<size_t> (n / 2 + k)];
            sum += re * re + im * im;
            ++bins;
        }
    }
    return bins > 0 ? sum / bins : 0.0;
}

// High band (4..8 kHz) over low band (200..600 Hz), in dB.
double tiltDb (const std::vector<float>& x, double rate)
{
    return 10.0 * std::log10 (bandPower (x, rate, 4000.0, 8000.0) / bandPower (x, rate, 200.0, 600.0));
}

juce::ValueTree settingsTree (std::initializer_list<std::pair<const char*, juce::var>> properties = {})
{
    juce::ValueTree t ("preset");
    t.setProperty ("version", 402, nullptr);
    for (const auto& [name, value] : properties)
        t.setProperty (name, value, nullptr);
    return t;
}

juce::MemoryBlock floatBytes (const std::vector<float>& samples)
{
    juce::MemoryBlock b;
    for (float f : samples)
    {
        juce::uint32 w;
        std::memcpy (&w, &f, 4);
        const juce::uint8 bytes[4] = { (juce::uint8) w, (juce::uint8) (w >> 8), (juce::uint8) (w >> 16), (juce::uint8) (w >> 24) };
        b.append (bytes, 4);
    }
    return b;
}

struct Record
{
    juce::String uuid;
    juce::ValueTree tree;
    juce::MemoryBlock extra;
};

juce::MemoryBlock streamOf (const std::vector<Record>& records)
{
    juce::MemoryOutputStream out;
    for (const auto& r : records)
        EXPECT_TRUE (qv::writePresetRecord (out, r.tree, r.extra, r.uuid));
    return out.getMemoryBlock();
}

Record profileRecord (bool input, const std::vector<float>& ir, double sr, bool enabled, const juce::String& source)
{
    juce::ValueTree t (input ? "pickupprofiler" : "profiler");
    t.setProperty (input ? "pickupprofileenable" : "profileenable", enabled, nullptr);
    t.setProperty ("sr", sr, nullptr);
    t.setProperty ("source", source, nullptr);
    return { input ? qv::kInputProfileRecordUuid : qv::kOutputProfileRecordUuid, t, floatBytes (ir) };
}

juce::ValueTree gainModuleTree()
{
    juce::ValueTree t ("module");
    t.setProperty ("iChain", 0, nullptr);
    t.setProperty ("iSubChain", 0, nullptr);
    return t;
}

const qv::PresetRecord* findRecord (const qv::ParsedPresetStream& parsed, qv::PresetRecordKind kind)
{
    for (const auto& r : parsed.records)
        if (r.kind == kind)
            return &r;
    return nullptr;
}

std::vector<float> floatsOf (const juce::MemoryBlock& b)
{
    std::vector<float> v (b.getSize() / 4);
    const auto* bytes = static_cast<const char*> (b.getData());
    for (size_t i = 0; i < v.size(); ++i)
    {
        const juce::uint32 w = juce::ByteOrder::littleEndianInt (bytes + 4 * i);
        std::memcpy (&v[i], &w, 4);
    }
    return v;
}

std::vector<float> irOf (const jbuffer<float>& b)
{
    return std::vector<float> (b.getData(), b.getData() + b.getSize());
}


class EngineProfile : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The matchers read their settings and keep their profiles in the
        // shared data folder: a fresh one of this test's own (the module
        // library was scanned before, from the fixture's folder).
        savedShared = sharedFolderPath;
        sharedFolderPath = shared.folder().getFullPathName();
        shared.writeText ("Q5_vexil.xml", kSettingsXml);
    }
    void TearDown() override
    {
        if (editor != nullptr)
            engine->detachEditor (editor.get());
        EngineTest::TearDown();
        editor.reset();
        sharedFolderPath = savedShared;
    }

    // Five seconds of low-passed white noise (1 kHz) as the target sound.
    juce::File writeTarget()
    {
        juce::Random random (7);
        const lowpass lp (1000.0, rate);
        auto x = whiteNoise (static_cast<int> (5 * rate), 0.5f, random);
        double y = 0.0;
        for (auto& v : x)
            v = static_cast<float> (y = lp.a * y + (1.0 - lp.a) * v);
        targetSamples = x;
        return writeMonoWav (shared.file ("targets/dark.wav"), rate, x);
    }

    // Stereo blocks of fresh noise through the engine; answers the output of
    // the left channel.
    std::vector<float> play (int blocks, float amplitude)
    {
        std::vector<float> all;
        for (int b = 0; b < blocks; ++b)
        {
            auto left = whiteNoise (kBlock, amplitude, noise);
            auto right = left;
            run (left, &right);
            all.insert (all.end(), left.begin(), left.end());
        }
        return all;
    }

    juce::var get (const juce::String& name) { return engine->getGlobalSetting (name); }
    bool set (const juce::String& name, const juce::var& v) { return engine->setGlobalSetting (name, v, true, true); }

    frequencymatcher& matcher (bool input) { return input ? engine->getInputMatcher() : engine->getOutputMatcher(); }

    // A finished source of flat spectrum, N = 16384 at the engine rate.
    void giveFlatSource (bool input)
    {
        jbuffer<double> flat (8192);
        flat.fill (1.0);
        matcher (input).setSource (spectrumprofile::fromResponse (rate, flat));
    }

    // A matcher that plays: a flat source against the dark target.
    void activate (bool input)
    {
        const auto target = writeTarget();
        giveFlatSource (input);
        set (juce::String (input ? kInputPrefix : kOutputPrefix) + "profilefilename", target.getFullPathName());
        set (input ? "pickupprofilenowquick" : "profilenowquick", {});
        ASSERT_TRUE (matcher (input).isPlayerActive());
    }

    // An input player holding the one-sample response 1 (from a preset).
    void playIdentityOnInput()
    {
        ASSERT_TRUE (engine->setPresetToEngine (
            streamOf ({ { qv::kGlobalSettingsRecordUuid, settingsTree(), {} }, profileRecord (true, { 1.0f }, rate, true, "flat") }),
            false, "", ""));
        ASSERT_TRUE (matcher (true).isPlayerActive());
    }

    void attachEditor()
    {
        editor = std::make_unique<qvtest::RecordingEditor>();
        engine->attachEditor (editor.get());
    }

    qvtest::TempFolder shared;
    juce::String savedShared;
    juce::Random noise { 11 };
    std::vector<float> targetSamples;
    std::unique_ptr<qvtest::RecordingEditor> editor;
};

// A whole run as the progress dialog sees it: the stage collects ten seconds
// of the signal, the poll that finds the analysis complete computes the
// match and answers 2, and from then on the stage plays the correction, which
// gives flat noise the tilt of the target.
TEST_F (EngineProfile, RunThroughTheBlockProcessMatchesTheTarget)
{
    for (const bool input : { false, true })
    {
        SCOPED_TRACE (input ? "input run" : "output run");
        const juce::String prefix = input ? kInputPrefix : kOutputPrefix;
        const auto target = writeTarget();
        const auto flatTilt = tiltDb (play (200, 0.3f), rate);

        set (prefix + "profilefilename", target.getFullPathName());
        EXPECT_EQ (get (prefix + "profilefilename").toString(), target.getFullPathName());
        set (prefix + "profilenow", 0);
        ASSERT_TRUE (engine->isProfiling (input));
        EXPECT_TRUE (static_cast<bool> (get (prefix + "profilenowquickenabled")));
        EXPECT_TRUE (static_cast<bool> (get (prefix + "profilehasloadedprofiles")));

        double last = -1.0, progress = 0.0;
        int blocks = 0;
        for (; blocks < 3000; ++blocks)
        {
            auto left = whiteNoise (kBlock, 0.3f, noise), right = left;
            run (left, &right);
            progress = static_cast<double> (get (prefix + "profileprogress"));
            if (progress > 1.5)
                break;
            ASSERT_GE (progress, last);
            last = progress;
        }
        EXPECT_EQ (progress, 2.0);
        // Ten seconds at 48 kHz are 938 blocks of 512 (the analysis keeps
        // whole chunks, so it may take a chunk's worth more).
        EXPECT_NEAR (blocks, 938, 40);
        EXPECT_FALSE (engine->isProfiling (input));
        EXPECT_TRUE (matcher (input).isPlayerActive());
        EXPECT_TRUE (static_cast<bool> (get (prefix + "profileenable")));
        // Later polls answer the same without computing the match again.
        EXPECT_EQ (static_cast<double> (get (prefix + "profileprogress")), 2.0);

        play (50, 0.3f);
        const auto outTilt = tiltDb (play (200, 0.3f), rate);
        // The low-pass's own tilt over the two bands, on top of the engine's.
        const lowpass lp (1000.0, rate);
        auto meanPower = [&] (double lo, double hi) {
            double sum = 0.0;
            for (double hz = lo; hz < hi; hz += 10.0)
                sum += lp.power (hz, rate);
            return sum / ((hi - lo) / 10.0);
        };
        const double expected = flatTilt + 10.0 * std::log10 (meanPower (4000.0, 8000.0) / meanPower (200.0, 600.0));
        ASSERT_LT (expected, flatTilt - 12.0);
        EXPECT_NEAR (outTilt, expected, 1.5);

        set ("deactivate_vexil", input ? 0 : 1);
    }
}

// The dialog dims its bar and warns while the input is too quiet to count;
// such input does not advance the run.
TEST_F (EngineProfile, TooQuietInputIsReportedAndNotCounted)
{
    EXPECT_EQ (static_cast<int> (get ("profileprogress_status")), 0);
    set ("profilenow", 0);
    EXPECT_EQ (static_cast<int> (get ("profileprogress_status")), 2);

    play (100, 1.0e-4f);
    EXPECT_EQ (static_cast<int> (get ("profileprogress_status")), 1);
    EXPECT_LT (static_cast<double> (get ("profileprogress")), 0.02);

    play (100, 0.3f);
    EXPECT_EQ (static_cast<int> (get ("profileprogress_status")), 2);
    EXPECT_GT (static_cast<double> (get ("profileprogress")), 0.05);
    // The input matcher's status is its own.
    EXPECT_EQ (static_cast<int> (get ("pickupprofileprogress_status")), 0);

    // Without a rate there is nothing to profile, and the run reads done.
    engine->setSampleRate (0.0f);
    EXPECT_EQ (static_cast<double> (get ("profileprogress")), 1.0);
    set ("profilenow", 0);
    EXPECT_FALSE (engine->isProfiling (false));
}

// How a run ends: the output run offers the profile browser to the editor;
// any end (the dialog closed early too) stops the collecting.
TEST_F (EngineProfile, EndingARunFollowsUpOnlyWhenAsked)
{
    set ("profilenow", 0);
    set ("pickupprofilenow", 0);
    attachEditor();

    engine->finishOutputProfiling (true);
    EXPECT_FALSE (engine->isProfiling (false));
    EXPECT_EQ (editor->messages, juce::StringArray { "vexil_output_open_browser" });
    engine->finishOutputProfiling (true);
    EXPECT_EQ (editor->messages.size(), 1) << "the offer is made once per run";

    // An input run started without the wish to describe it still ends.
    engine->finishInputProfiling (false);
    EXPECT_FALSE (engine->isProfiling (true));

    // A cancelled output run makes no offer.
    engine->detachEditor (editor.get());
    set ("profilenow", 0);
    engine->attachEditor (editor.get());
    engine->finishOutputProfiling (false);
    EXPECT_FALSE (engine->isProfiling (false));
    engine->finishOutputProfiling (true);
    EXPECT_EQ (editor->messages.size(), 1);
}

TEST_F (EngineProfile, QuickMatchDeactivateAndClear)
{
    EXPECT_FALSE (static_cast<bool> (get ("profilenowquickenabled")));
    // Without a source the quick match does nothing.
    set ("profilenowquick", {});
    EXPECT_FALSE (matcher (false).isPlayerActive());

    activate (false);
    activate (true);
    EXPECT_TRUE (static_cast<bool> (get ("profileenable")));
    EXPECT_TRUE (static_cast<bool> (get ("pickupprofileenable")));

    // Switching off keeps the player; the enable reads the state, not the tree.
    set ("pickupprofileenable", 0);
    EXPECT_FALSE (static_cast<bool> (get ("pickupprofileenable")));
    EXPECT_NE (matcher (true).getPlayer(), nullptr);
    set ("pickupprofileenable", 1);
    EXPECT_TRUE (static_cast<bool> (get ("pickupprofileenable")));

    set ("deactivate_vexil", 1);
    EXPECT_FALSE (matcher (false).isEnabled());
    EXPECT_EQ (matcher (false).getPlayer(), nullptr);
    EXPECT_FALSE (matcher (false).hasTarget());
    EXPECT_TRUE (matcher (false).hasSource());
    EXPECT_TRUE (matcher (true).isPlayerActive()) << "the other matcher is left alone";
    EXPECT_EQ (get ("profilefilename").toString(), "");

    set ("deactivate_vexil", 0);
    EXPECT_FALSE (matcher (true).isPlayerActive());
    EXPECT_FALSE (engine->getSettingsCopy().hasProperty ("deactivate_vexil"));

    // Clearing the preset clears both matchers.
    activate (false);
    engine->clearEverythingRelatedToPreset();
    EXPECT_FALSE (matcher (false).hasSource());
    EXPECT_EQ (matcher (false).getPlayer(), nullptr);
    EXPECT_FALSE (matcher (false).isEnabled());
}

// A preset written while a profile plays carries its response; read into an
// engine at another rate the profile plays there and is written back as it
// came.
TEST_F (EngineProfile, PresetRecordsRoundTripAcrossRates)
{
    activate (false);
    ASSERT_NE (add (gainUuid, 0, 0), nullptr);
    const auto target = get ("profilefilename").toString();
    const auto original = irOf (matcher (false).getPlayer()->getImpulseResponse());
    ASSERT_GT (original.size(), 1u);

    juce::MemoryBlock saved;
    bool failed = true;
    ASSERT_TRUE (engine->getPresetFromEngine (saved, failed));
    EXPECT_FALSE (failed);
    const auto parsed = qv::parsePresetStream (saved.getData(), saved.getSize());
    ASSERT_EQ (parsed.error, qv::PresetStreamError::none);
    ASSERT_GE (parsed.records.size(), 3u);
    EXPECT_EQ (parsed.records[1].kind, qv::PresetRecordKind::outputProfile) << "settings, then the output profile";
    EXPECT_EQ (findRecord (parsed, qv::PresetRecordKind::inputProfile), nullptr) << "only active profiles are written";
    const auto* record = findRecord (parsed, qv::PresetRecordKind::outputProfile);
    ASSERT_NE (record, nullptr);
    const auto tree = record->tree();
    EXPECT_EQ (tree.getType().toString(), "profiler");
    EXPECT_TRUE (static_cast<bool> (tree.getProperty ("profileenable")));
    EXPECT_DOUBLE_EQ (static_cast<double> (tree.getProperty ("sr")), rate);
    EXPECT_EQ (tree.getProperty ("source").toString(), target);
    EXPECT_EQ (floatsOf (record->extra), original);

    // Another engine at 44.1 kHz (made while the module library's folder is
    // the shared one: an engine scans the library when it is made).
    sharedFolderPath = savedShared;
    jcEngine other (&host, &store);
    sharedFolderPath = shared.folder().getFullPathName();
    other.setSampleRate (44100.0f);
    ASSERT_TRUE (other.prepare());
    ASSERT_TRUE (other.setPresetToEngine (saved, false, "", ""));
    auto& m = other.getOutputMatcher();
    EXPECT_TRUE (m.isPlayerActive());
    EXPECT_EQ (m.getProfileFileName(), target);
    {
        const juce::ScopedLock lock (m.getLock());
        EXPECT_DOUBLE_EQ (m.getPlayer()->getSampleRate(), 44100.0);
        EXPECT_NE (irOf (m.getPlayer()->getImpulseResponse()), original) << "resampled for the rate";
    }
    EXPECT_EQ (other.getNumModules (0, 0), 1);

    juce::MemoryBlock again;
    ASSERT_TRUE (other.getPresetFromEngine (again, failed));
    const auto reparsed = qv::parsePresetStream (again.getData(), again.getSize());
    const auto* back = findRecord (reparsed, qv::PresetRecordKind::outputProfile);
    ASSERT_NE (back, nullptr);
    EXPECT_DOUBLE_EQ (static_cast<double> (back->tree().getProperty ("sr")), rate);
    EXPECT_EQ (floatsOf (back->extra), original) << "the response at its own rate, not the resampled one";

    // Back at the original rate the player holds the original response.
    other.setSampleRate (static_cast<float> (rate));
    ASSERT_TRUE (other.prepare());
    {
        const juce::ScopedLock lock (m.getLock());
        EXPECT_EQ (irOf (m.getPlayer()->getImpulseResponse()), original);
    }

    // A disabled record restores a player that does not play; a preset
    // without records leaves no profile.
    ASSERT_TRUE (other.setPresetToEngine (
        streamOf ({ { qv::kGlobalSettingsRecordUuid, settingsTree(), {} }, profileRecord (false, original, rate, false, target) }),
        false, "", ""));
    EXPECT_FALSE (m.isPlayerActive());
    EXPECT_NE (m.getPlayer(), nullptr);
    ASSERT_TRUE (other.setPresetToEngine (streamOf ({ { qv::kGlobalSettingsRecordUuid, settingsTree(), {} } }), false, "", ""));
    EXPECT_EQ (m.getPlayer(), nullptr);
}

// Records an older or a foreign writer left: without a response, without a
// usable tree or rate, they are skipped and the rest of the preset loads.
TEST_F (EngineProfile, UnusableProfileRecordsAreSkipped)
{
    Record noBytes = profileRecord (false, {}, rate, true, "x");
    Record noTree { qv::kInputProfileRecordUuid, juce::ValueTree(), floatBytes ({ 1.0f, 0.5f }) };
    Record badRate = profileRecord (true, { 1.0f }, std::nan (""), true, "x");
    Record zeroRate = profileRecord (false, { 1.0f }, 0.0, true, "x");

    for (const auto* bad : { &noBytes, &noTree, &badRate, &zeroRate })
    {
        const auto stream = streamOf ({ { qv::kGlobalSettingsRecordUuid, settingsTree ({ { "chain_mix", 0.25 } }), {} },
                                        *bad,
                                        { juce::Uuid (gainUuid).toString(), gainModuleTree(), {} } });
        ASSERT_TRUE (engine->setPresetToEngine (stream, false, "", ""));
        EXPECT_EQ (engine->getNumModules (0, 0), 1);
        EXPECT_DOUBLE_EQ (static_cast<double> (get ("chain_mix")), 0.25);
        EXPECT_FALSE (matcher (false).isPlayerActive());
        EXPECT_FALSE (matcher (true).isPlayerActive());
    }
}

// Loading a bank preset whose input profile names the player's own profile:
// without it the preset's profile is used and the player is told.
TEST_F (EngineProfile, MissingInputProfileOfAPresetIsAnnounced)
{
    shared.writeText ("profiles/input_options/Here.vexilprofile", "x");
    struct Case
    {
        const char* source;
        int resetOnReload;
        bool withEditor;
        bool announced;
    };
    const Case cases[] = {
        { "profiles/input_options/Gone.vexilprofile", 1, true, true },
        { "profiles/input_options/Here.vexilprofile", 1, true, false },
        { "profiles/input_options/Gone.vexilprofile", 0, true, false },
        { "profiles/input_options/Gone.vexilprofile", 1, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.source) + " " + juce::String (c.resetOnReload) + " " + juce::String ((int) c.withEditor));
        store.banks["bank"].name = "Bank";
        store.banks["bank"].presets = { { "p", "P",
                                          streamOf ({ { qv::kGlobalSettingsRecordUuid,
                                                        settingsTree ({ { "reset_input_vexil_on_reload", c.resetOnReload } }),
                                                        {} },
                                                      profileRecord (true, { 1.0f, 0.25f }, rate, true, c.source) }) } };
        if (c.withEditor)
            attachEditor();
        notes.clear();
        ASSERT_TRUE (engine->loadPreset ("bank", "p"));
        const auto message = juce::String ("This preset requires your instrument to use Input Vexil profile:\n") + c.source
                             + "\nbut it couldn't be found.\nThe original authors guitar profile will be used instead.";
        EXPECT_EQ (notesSoFar().contains (message), c.announced) << notesSoFar().joinIntoString ("|");
        EXPECT_TRUE (matcher (true).isPlayerActive()) << "the preset's own profile stays";
        if (editor != nullptr)
            engine->detachEditor (editor.get());
        editor.reset();

        // A host state never asks.
        notes.clear();
        ASSERT_TRUE (engine->setPresetToEngine (store.banks["bank"].presets[0].bytes, false, "", ""));
        EXPECT_FALSE (notesSoFar().contains (message));
    }
}

// The amount rebuilds the player: the audio is held off by the busy counter
// while it does (the loader's report of a target file that is gone comes from
// inside the match).
TEST_F (EngineProfile, AmountChangeRecomputesUnderTheBusyCounter)
{
    giveFlatSource (true);
    set ("pickupprofilefilename", shared.file ("gone/missing.wav").getFullPathName());
    std::vector<int> busyAtReport;
    const qv::AudioLoadReportScope reports ([&] (const juce::String&, const juce::String&) {
        busyAtReport.push_back (engine->getBusyCounter());
    });

    set ("pickupprofileamount", 0.5);
    EXPECT_FLOAT_EQ (static_cast<float> (get ("pickupprofileamount")), 0.5f);
    ASSERT_FALSE (busyAtReport.empty()) << "the match did not run";
    for (int busy : busyAtReport)
        EXPECT_GT (busy, 0);
    EXPECT_EQ (engine->getBusyCounter(), 0);
    EXPECT_NE (matcher (true).getPlayer(), nullptr);
    EXPECT_FALSE (engine->getSettingsCopy().hasProperty ("pickupprofileamount"));

    // An amount is held to its knob's range, 0 to 1, as a preset's would
    // be: one that is no number plays as the knob's default.
    const std::pair<double, float> held[] = { { std::nan (""), 1.0f }, { HUGE_VAL, 1.0f }, { -HUGE_VAL, 0.0f },
                                              { 7.0, 1.0f } };
    for (const auto& [bad, kept] : held)
    {
        set ("pickupprofileamount", bad);
        EXPECT_FLOAT_EQ (static_cast<float> (get ("pickupprofileamount")), kept) << bad;
    }
    EXPECT_FLOAT_EQ (static_cast<float> (get ("profileamount")), 1.0f);
}

TEST_F (EngineProfile, UserProfilesSaveLoadAndDelete)
{
    jbuffer<double> response (8192);
    for (int k = 0; k < response.getSize(); ++k)
        response[k] = 1.0 + 0.5 * std::sin (0.01 * k);
    matcher (true).setSource (spectrumprofile::fromResponse (rate, response));

    set ("user_profile_dropdown_save", "Mine|warm | and round");
    const auto file = shared.file ("profiles/input_options/Mine.vexilprofile");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (get ("user_profile_description_recent").toString(), "warm | and round");

    // Saving over it asks first, while the engine still plays (not busy);
    // "Cancel" keeps the file and the description.
    {
        std::vector<int> busyWhenAsked;
        bool answer = false;
        const auto previous = frequencymatcher::setOverwriteAskerForTests ([&] (const juce::String&) {
            busyWhenAsked.push_back (engine->getBusyCounter());
            return answer;
        });
        juce::MemoryBlock before, after;
        file.loadFileAsData (before);
        set ("user_profile_dropdown_save", "Mine|brighter");
        file.loadFileAsData (after);
        EXPECT_EQ (after, before);
        EXPECT_EQ (get ("user_profile_description_recent").toString(), "warm | and round");
        answer = true;
        set ("user_profile_dropdown_save", "Mine|brighter");
        EXPECT_EQ (get ("user_profile_description_recent").toString(), "brighter");
        EXPECT_EQ (busyWhenAsked, (std::vector<int> { 0, 0 })) << "asked once per save, never while busy";
        set ("user_profile_dropdown_save", "Mine|warm | and round");
        frequencymatcher::setOverwriteAskerForTests (previous);
    }

    // A refused name writes nothing and keeps the description.
    set ("user_profile_dropdown_save", "../Out|other");
    EXPECT_FALSE (shared.file ("profiles/Out.vexilprofile").existsAsFile());
    EXPECT_EQ (get ("user_profile_description_recent").toString(), "warm | and round");

    matcher (true).setSource (nullptr);
    set ("user_profile_dropdown_load", "Mine");
    ASSERT_TRUE (matcher (true).hasSource());
    {
        const juce::ScopedLock lock (matcher (true).getLock());
        const auto& loaded = matcher (true).getSource()->getResponse();
        ASSERT_EQ (loaded.getSize(), response.getSize());
        for (int k = 0; k < loaded.getSize(); k += 97)
            EXPECT_NEAR (loaded[k], response[k], 1e-6);
    }

    // Delete: only the saved file itself, by its plain name.
    const auto outside = shared.writeText ("profiles/Mine.vexilprofile", "x");
    const auto nested = shared.writeText ("profiles/input_options/sub/Mine.vexilprofile", "x");
    for (const char* hostile : { "", "../Mine", "sub/Mine", "sub\\Mine", "..", "Mi\nne", "Mi\x01ne", "/tmp/Mine" })
    {
        SCOPED_TRACE (juce::String (hostile).quoted());
        EXPECT_FALSE (set ("user_profile_dropdown_delete", hostile));
    }
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (nested.existsAsFile());
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (set ("user_profile_dropdown_delete", "Mine"));
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_FALSE (set ("user_profile_dropdown_delete", "Mine"));
    EXPECT_EQ (engine->getBusyCounter(), 0);
}

// The band values map to the filters by one rule: what a band write designs
// is what a prepare designs from the same values.
TEST (ProfileBandFilters, BandWritesAndDesignAgree)
{
    struct Expect
    {
        int band;
        float value;
        bool input;
        int index;
        double hz, db;
    };
    const Expect table[] = {
        { profilebandfilters::imLow, 6.0f, true, 0, 80.0, 0.66 * 6.0 },
        { profilebandfilters::imLow, 6.0f, true, 1, 300.0, 0.33 * 6.0 },
        { profilebandfilters::imMid, -4.0f, true, 2, 1200.0, -2.0 },
        { profilebandfilters::imHigh, 3.0f, true, 3, 5000.0, 1.5 },
        { profilebandfilters::imHigh, 3.0f, true, 4, 2000.0, 1.5 },
        { profilebandfilters::imLpf, 8000.0f, true, 5, 8000.0, 0.0 },
        { profilebandfilters::omLow, 2.0f, false, 0, 50.0, 2.0 },
        { profilebandfilters::omLow, 2.0f, false, 1, 250.0, 0.33 * 2.0 },
        { profilebandfilters::omMid, 5.0f, false, 2, 600.0, 2.5 },
        { profilebandfilters::omHigh, -6.0f, false, 3, 5500.0, -3.0 },
        { profilebandfilters::omHigh, -6.0f, false, 4, 2500.0, -3.0 },
    };

    float bands[profilebandfilters::bandCount] = { 0, 0, 0, 15000.0f, 0, 0, 0 };
    profilebandfilters written;
    written.design (48000.0, bands);
    for (const auto& e : table)
    {
        written.setBand (e.band, e.value);
        bands[e.band] = e.value;
    }
    profilebandfilters prepared;
    prepared.design (48000.0, bands);

    for (const auto& e : table)
    {
        SCOPED_TRACE (juce::String (e.input ? "input " : "output ") + juce::String (e.index));
        const auto& w = e.input ? written.input[e.index] : written.output[e.index];
        const auto& p = e.input ? prepared.input[e.index] : prepared.output[e.index];
        EXPECT_DOUBLE_EQ (w.frequency, e.hz);
        EXPECT_NEAR (w.gainDB, e.db, 1e-12);
        EXPECT_EQ (w.type, p.type);
        for (auto [a, b] : { std::pair { w.gain, p.gain }, { w.zero, p.zero }, { w.pole, p.pole }, { w.nb0, p.nb0 },
                             { w.nb1, p.nb1 }, { w.nb2, p.nb2 }, { w.na1, p.na1 }, { w.na2, p.na2 } })
            EXPECT_EQ (a, b);
    }

    // Values that are no number, and a low-pass at no frequency, change nothing.
    const float gain = written.input[0].gain;
    written.setBand (profilebandfilters::imLow, std::nanf (""));
    written.setBand (profilebandfilters::imLpf, 0.0f);
    EXPECT_EQ (written.input[0].gain, gain);
    EXPECT_DOUBLE_EQ (written.input[5].frequency, 8000.0);
}

// The same through the engine: a band written after a prepare plays exactly
// as the next prepare designs it; and the band values reach the sound.
TEST_F (EngineProfile, BandWriteThenPreparePlaysTheSame)
{
    playIdentityOnInput();
    ASSERT_TRUE (engine->prepare());
    set ("IM_LOW", 6.0);
    set ("x_im_high", -3.0);
    juce::Random random (3);
    const auto in = whiteNoise (2048, 0.1f, random);

    auto first = in;
    run (first, nullptr);
    ASSERT_NE (first, in) << "the bands shape the input";
    ASSERT_TRUE (engine->prepare());
    auto second = in;
    run (second, nullptr);
    EXPECT_EQ (first, second);

    // The low-pass band: a 10 kHz tone nearly passes at 15 kHz and is cut
    // at 2 kHz, the knob's end (a second-order low-pass: about -40 dB a
    // decade, so about -28 dB).
    auto tone = [&] {
        std::vector<float> x (4096);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.1f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 10000.0 * i / rate));
        run (x, nullptr);
        float peak = 0.0f;
        for (size_t i = 2048; i < x.size(); ++i)
            peak = std::max (peak, std::abs (x[i]));
        return peak;
    };
    set ("IM_LOW", 0.0);
    set ("x_im_high", 0.0);
    const float open = tone();
    set ("IM_LPF", 2000.0);
    const float cut = tone();
    EXPECT_GT (open, 0.05f);
    EXPECT_LT (cut, open * 0.06f);
}

// One channel: the right buffer is never read or written; two: both play.
TEST_F (EngineProfile, MonoStagesLeaveTheRightBufferAlone)
{
    playIdentityOnInput();
    activate (false);
    set ("pickup_rms_enabled", 1);
    set ("IM_LOW", 4.0);
    for (const bool input : { true, false })
    {
        SCOPED_TRACE (input ? "input" : "output");
        std::vector<float> left (256, 0.25f), right (256, std::nanf (""));
        {
            const juce::ScopedLock lock (engine->getProcessingLock());
            if (input)
                engine->processInputProfile (left.data(), right.data(), 256, 1);
            else
                engine->processOutputProfile (left.data(), right.data(), 256, 1);
        }
        EXPECT_NE (left[200], 0.25f);
        for (float r : right)
            ASSERT_TRUE (std::isnan (r));

        std::vector<float> l2 (256, 0.25f), r2 (256, 0.25f);
        {
            const juce::ScopedLock lock (engine->getProcessingLock());
            if (input)
                engine->processInputProfile (l2.data(), r2.data(), 256, 2);
            else
                engine->processOutputProfile (l2.data(), r2.data(), 256, 2);
        }
        EXPECT_NE (r2[200], 0.25f);

        // A collecting stage passes the signal as it came.
        set (input ? "pickupprofilenow" : "profilenow", 0);
        std::vector<float> l3 (256, 0.25f), r3 (256, -0.5f);
        {
            const juce::ScopedLock lock (engine->getProcessingLock());
            if (input)
                engine->processInputProfile (l3.data(), r3.data(), 256, 2);
            else
                engine->processOutputProfile (l3.data(), r3.data(), 256, 2);
        }
        EXPECT_EQ (l3, std::vector<float> (256, 0.25f));
        EXPECT_EQ (r3, std::vector<float> (256, -0.5f));
        engine->finishInputProfiling (false);
        engine->finishOutputProfiling (false);
    }
}

// A collecting run and a playing player cost the audio thread no memory.
TEST_F (EngineProfile, StagesNeitherAllocateNorFree)
{
    activate (true);
    set ("profilenow", 0);
    play (8, 0.3f); // warm-up: the buffers reach their size
    // Past several whole chunks: each one lands in the pool.
    std::vector<std::vector<float>> blocks;
    for (int b = 0; b < 400; ++b)
        blocks.push_back (whiteNoise (kBlock, 0.3f, noise));
    {
        const qvtest::AllocationCount counting;
        for (size_t b = 0; b + 1 < blocks.size(); b += 2)
        {
            float* ch[2] = { blocks[b].data(), blocks[b + 1].data() };
            engine->processBlock (ch, ch, kBlock);
        }
    }
    EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
    EXPECT_EQ (qvtest::AllocationCount::frees(), 0);
    EXPECT_TRUE (engine->isProfiling (false));
    EXPECT_GT (static_cast<double> (get ("profileprogress")), 0.2) << "chunks were kept";
    EXPECT_TRUE (matcher (true).isPlayerActive());
}

// Audio blocks on one thread while another changes the amount, the enables
// and loads presets with profiles: every player change waits for the block
// in flight (under the busy counter or the processing lock).
TEST_F (EngineProfile, ThreadedAmountsAndPresetLoadsBesideTheAudio)
{
    const auto target = writeTarget();
    const auto preset = streamOf ({ { qv::kGlobalSettingsRecordUuid, settingsTree(), {} },
                                    profileRecord (false, { 0.9f, 0.2f, -0.1f, 0.05f }, 44100.0, true, "a"),
                                    profileRecord (true, { 1.0f, 0.3f }, rate, true, "b") });

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio ([&] {
        juce::Random random (5);
        while (! stop.load())
        {
            auto left = whiteNoise (kBlock, 0.2f, random), right = left;
            float* ch[2] = { left.data(), right.data() };
            engine->processBlock (ch, ch, kBlock);
            for (float v : left)
                if (! std::isfinite (v))
                    finite = false;
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    for (int k = 0; k < 12; ++k)
    {
        ASSERT_TRUE (engine->setPresetToEngine (preset, false, "", ""));
        giveFlatSource (k % 2 == 0);
        set (k % 2 == 0 ? "pickupprofilefilename" : "profilefilename", target.getFullPathName());
        set (k % 2 == 0 ? "pickupprofileamount" : "profileamount", 0.25 + 0.05 * k);
        set (k % 2 == 0 ? "pickupprofileenable" : "profileenable", k % 3 == 0 ? 0 : 1);
        get ("profileenable");
        get ("pickupprofileprogress");
        if (k % 4 == 3)
            set ("deactivate_vexil", k % 8 == 3 ? 1 : 0);
        juce::MemoryBlock saved;
        bool failed = false;
        engine->getPresetFromEngine (saved, failed);
        EXPECT_FALSE (failed);
    }
    while (blocks.load() < 20)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_TRUE (finite.load());
    EXPECT_EQ (engine->getBusyCounter(), 0);
}
} // namespace
} // namespace
} // namespace engineprofile_tests
