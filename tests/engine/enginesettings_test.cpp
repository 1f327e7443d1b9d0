/*
 * Drives one engine through its settings by name and checks four views of the outcome: what the
 * settings tree holds, what getGlobalSetting answers, what the audio parts play, and what the host
 * was told. The fixture gives each test a new engine, a host that records instead of acting, and
 * its own shared data folder. A value can come in live through setGlobalSetting or as part of a
 * stored tree through applyStoredSetting, and several tests send the same value through both. The
 * access class reads the engine's inner state where no public answer exists. Many steps build on
 * the state left by the step before, so their order inside a test matters.
 */
#include "engine/engine.h"
#include "tests/engine/engineaccess.h"
#include "presets/sharedfolder.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>


namespace enginesettings_tests
{
namespace
{

namespace
{
using Access = jcEngineTestAccess;

// Keeps the message names in order of arrival and drops the three arguments, so a test can compare
// the whole list at once.
class RecordingWindow : public genericlistener
{
public:
    void say (const juce::String& message, const juce::var&, const juce::var&, const juce::var&) override
    {
        messages.add (message);
    }
    juce::StringArray messages;
};

class FakeHost : public jcOfflineEngineHost
{
public:
    // The flag is inherited, so it is assigned in the body and not in an initialiser list. Tests
    // set it to true themselves when they need streaming audio.
    FakeHost() { streaming = false; }
    // Prepared exactly while streaming.
    bool isPrepared() const override { return streaming; }
    // Hands out a pointer to a member, which is valid as long as the host itself; the fixture
    // keeps the host alive longer than the engine.
    genericlistener* getHostWindow() override { return &window; }

    RecordingWindow window;
};

// Answers preset lookups by index and records them; holds no presets.
class IndexStore : public jcPresetStore
{
public:
    juce::String readPreset (const juce::String&, const juce::String&, juce::MemoryBlock&) override { return {}; }
    bool savePreset (const juce::String&, const juce::String&, const juce::String&, const juce::MemoryBlock&,
                     const juce::Image&, const juce::StringArray&, juce::String& reason) override
    {
        // Fails with a reason filled in, so a caller gets a text to go with the false.
        reason = "read-only";
        return false;
    }
    juce::String getBankName (const juce::String&) override { return {}; }
    juce::String getPresetName (const juce::String&, const juce::String&) override { return {}; }
    juce::String getPresetUUIDAt (const juce::String& bank, int index) override
    {
        // Bank and index are joined as "bank#index", so one string comparison checks both. The
        // empty answer means no preset was found, and nothing further is there to load.
        lookups.add (bank + "#" + juce::String (index));
        return {};
    }
    juce::String getNeighbourPreset (const juce::String&, const juce::String&, int) override { return {}; }

    juce::StringArray lookups;
};

// The shared data folder points at a fresh folder while a test runs.
struct SharedFolderScope
{
    // Both members are initialised before this body runs, so the old path is already in saved when
    // the global is overwritten. On the way out the destructor body restores the path before temp
    // is destroyed, so the global does not outlast the folder it names.
    SharedFolderScope() { sharedFolderPath = temp.folder().getFullPathName(); }
    ~SharedFolderScope() { sharedFolderPath = saved; }
    juce::String saved { sharedFolderPath };
    qvtest::TempFolder temp;
};

// The member order carries meaning. The folder is redirected before the engine is built and
// restored after it is gone, and the host, whose address the engine is given, is built before the
// engine and destroyed after it.
class EngineSettings : public ::testing::Test
{
protected:
    // Reads the stored value, which can differ from the one that plays. A missing name gives a
    // void value that converts to 0, so absence has to be tested with inTree.
    juce::var tree (const juce::String& name) { return engine.getSettingsCopy().getProperty (name); }
    bool inTree (const juce::String& name) { return engine.getSettingsCopy().hasProperty (name); }

    SharedFolderScope shared;
    FakeHost host;
    jcEngine engine { &host };
};

// Writes a 441 Hz sine, the same in both channels, as a 24-bit file. A JUCE output stream opens an
// existing file at its end, so a path should be written once per folder; the fixture's fresh
// folder sees to that.
juce::File writeWav (const juce::File& file, double rate, int frames, float amplitude)
{
    // The stream creates the file but not the folders above it, so a path such as sounds/tone.wav
    // needs its parent made first.
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> buffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const float s = amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * 441.0f * float (i) / float (rate));
        buffer.setSample (0, i, s);
        buffer.setSample (1, i, s);
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
    // A fatal assertion needs a function that returns void, so a failed writer is reported here
    // and the null check below keeps the write from running.
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    // The writer goes out of scope on return, which finishes the header and closes the stream, so
    // the caller gets a complete file.
    return file;
}

TEST_F (EngineSettings, ResetWritesEveryDefaultIntoAFreshTree)
{
    // These three values differ from what a reset leaves, so the checks below cannot pass on a
    // reset that does nothing. The modeler entry must vanish altogether, which shows that the old
    // tree is replaced and not just overwritten.
    engine.setGlobalSetting ("chain_mix", 0.2, true, true);
    engine.setGlobalSetting ("apply_instrument_modeler", 1, true, true);
    engine.setGlobalSetting ("bEnableEffectsB", 0, true, true);

    engine.presetParameterReset();

    const std::pair<const char*, juce::var> expected[] = {
        { "bEnableStompsA", 1 }, { "bEnableStompsB", 1 }, { "bEnableAmpsA", 1 }, { "bEnableAmpsB", 1 },
        { "bEnableEffectsA", 1 }, { "bEnableEffectsB", 1 }, { "monoize", 1 }, { "pickup_rms", 1.0000515 },
        { "pickup_rms_enabled", 0 }, { "inputadjustdb", 0.0 }, { "outputadjustdb", 0.0 }, { "noisegate", 0.0 },
        { "chain_mix", 0.5 }, { "chain_b_invert", 0 }, { "chain_a_pan", 0.5 }, { "chain_b_pan", 0.5 },
        { "chain_a_delay_ms", 0.0 }, { "chain_b_delay_ms", 0.0 }, { "outputfilter_enable", 0 },
        { "outputfilter_1_db", 0.0 }, { "outputfilter_2_db", 0.0 }, { "outputfilter_3_db", 0.0 },
        { "outputfilter_4_db", 0.0 }, { "outputfilter_5_db", 0.0 }, { "outputfilter_0_hz", 25.0 },
        { "outputfilter_1_hz", 180.0 }, { "outputfilter_2_hz", 300.0 }, { "outputfilter_3_hz", 600.0 },
        { "outputfilter_4_hz", 1000.0 }, { "outputfilter_5_hz", 4000.0 }, { "outputfilter_6_hz", 19000.0 },
        { "compression_threshold", 0.08 }, { "compression_bass_hz", 85.0 }, { "compression_gain_db", 4.0 },
        { "compression_amount", 0.0 }, { "compression_enable", 0 }, { "compression_attack_ms", 20.0 },
        { "global_reverb_enable", 0 },
    };
    // Kept apart from the table above because their values depend on whether the engine has a
    // reverb; only their presence can be expected in both cases.
    const char* reverbNames[] = { "global_reverb_time", "global_reverb_size", "global_reverb_color",
                                  "global_reverb_mix",  "global_reverb_mode", "global_reverb_tails" };

    const auto copy = engine.getSettingsCopy();
    EXPECT_TRUE (copy.hasType ("preset"));
    EXPECT_EQ (static_cast<int> (copy.getProperty ("version")), 402);
    // Counts the two tables of this test, 38 + 6, and not the tree. A row added or dropped by
    // accident shows up here.
    EXPECT_EQ (std::size (expected) + std::size (reverbNames), 44u);
    for (const auto& [name, value] : expected)
    {
        SCOPED_TRACE (name);
        // Presence comes first and is fatal: a missing property would read as 0 and match the many
        // defaults that are 0.
        ASSERT_TRUE (copy.hasProperty (name));
        EXPECT_DOUBLE_EQ (static_cast<double> (copy.getProperty (name)), static_cast<double> (value));
    }
    for (const auto* name : reverbNames)
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (copy.hasProperty (name));
        // Without a reverb the name is still written, but with a void value, so hasProperty is
        // true while there is nothing to convert.
        if (! Access::hasReverb (engine))
        {
            EXPECT_TRUE (copy.getProperty (name).isVoid());
        }
    }
    EXPECT_FALSE (copy.hasProperty ("apply_instrument_modeler"));

    // Applied as well as written.
    EXPECT_FLOAT_EQ (Access::chainWeight (engine, 0), 0.5f);
    EXPECT_TRUE (Access::subChainEnabled (engine, 5));
    // This one is not in the table of expected tree values; it is checked by what the engine
    // answers after the reset.
    EXPECT_FLOAT_EQ (static_cast<float> (engine.getGlobalSetting ("IM_LPF")), 15000.0f);

    // In spite of the three forced stores above, the counter stands at 1 after a reset, and 1
    // counts as unmodified. The next test shows 2 as modified.
    EXPECT_EQ (engine.getChangeCounter(), 1);
    EXPECT_FALSE (engine.isPresetModified());
}

TEST_F (EngineSettings, StoreWithoutForceKeepsWhatTheTreeHolds)
{
    // Puts chain_mix at 0.5 in the tree and the counter at 1, the starting point for the
    // comparisons below.
    engine.presetParameterReset();

    // The last two arguments are store and force. Without force an entry already in the tree wins
    // there, so the tree keeps 0.5 while the engine plays 0.2, and the preset does not count as
    // modified.
    EXPECT_TRUE (engine.setGlobalSetting ("chain_mix", 0.2, true, false));
    EXPECT_DOUBLE_EQ (static_cast<double> (tree ("chain_mix")), 0.5);
    EXPECT_FLOAT_EQ (Access::chainWeight (engine, 1), 0.2f); // applied all the same
    EXPECT_EQ (engine.getChangeCounter(), 1);
    EXPECT_FALSE (engine.isPresetModified());

    // 0.2 already plays from the call above, yet the forced store still rewrites the tree and
    // moves the counter from 1 to 2.
    engine.setGlobalSetting ("chain_mix", 0.2, true, true);
    EXPECT_DOUBLE_EQ (static_cast<double> (tree ("chain_mix")), 0.2);
    EXPECT_EQ (engine.getChangeCounter(), 2);
    EXPECT_TRUE (engine.isPresetModified());

    // Names that are no command are stored as they come.
    engine.setGlobalSetting ("im m_cSourceInstrument", "strat", true, false);
    // The store was unforced, but nothing was held under this name, so the value goes in and is
    // also what getGlobalSetting answers.
    EXPECT_EQ (tree ("im m_cSourceInstrument").toString(), "strat");
    EXPECT_EQ (engine.getGlobalSetting ("im m_cSourceInstrument").toString(), "strat");

    // Without store a setting is applied, never removed.
    engine.setGlobalSetting ("chain_mix", 0.7, false, true);
    EXPECT_DOUBLE_EQ (static_cast<double> (tree ("chain_mix")), 0.2);
    // Chain 1 weighs as much as the mix and chain 0 gets the rest: 1 - 0.7 = 0.3. The tree still
    // says 0.2, so from here on the stored and the played mix differ.
    EXPECT_FLOAT_EQ (Access::chainWeight (engine, 0), 0.3f);

    // An empty name is refused even with store and force, and reading it gives a void value
    // instead of some default.
    EXPECT_FALSE (engine.setGlobalSetting ("", 1, true, true));
    EXPECT_TRUE (engine.getGlobalSetting ("").isVoid());
}

TEST_F (EngineSettings, RoutingCommandsNeverStayInTheTree)
{
    // Plants the entry directly, past the setter. The first step then has to remove a stale entry,
    // not merely avoid adding one.
    Access::settings (engine).setProperty ("global_streaming_routing", 2, nullptr);

    struct Step
    {
        const char* name;
        int value, mode;
        bool muted;
    };
    // Each step starts from the mode the last one left, so the rows cannot be reordered. The
    // toggle is given 0 both times and goes by the current mode: 2 becomes 0, then 0 becomes 2.
    // Mode 3 and then mode 1 keep the mute that was set before them, and globalclean 0 ends at
    // mode 0 with the mute lifted.
    const Step steps[] = {
        { "global_streaming_routing", 2, 2, true },
        { "global_streaming_routing_mute_toggle", 0, 0, false },
        { "global_streaming_routing_mute_toggle", 0, 2, true },
        { "global_streaming_routing", 3, 3, true }, // direct leaves the mute
        { "globalclean", 1, 1, true },
        { "globalclean", 0, 0, false },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String (s.name) + " " + juce::String (s.value));
        EXPECT_TRUE (engine.setGlobalSetting (s.name, s.value, true, true));
        EXPECT_EQ (engine.getStreamingRouting(), s.mode);
        EXPECT_EQ (host.muted, s.muted);
        EXPECT_FALSE (inTree (s.name));
        EXPECT_EQ (static_cast<int> (engine.getGlobalSetting ("global_streaming_routing")), s.mode);
        // This answer follows the mode and not the host's mute. At the step to mode 3 the host is
        // still muted, but the mode is not 2, so the setting reads false.
        EXPECT_EQ (static_cast<bool> (engine.getGlobalSetting ("global_streaming_routing_mute")), s.mode == 2);
        EXPECT_EQ (static_cast<bool> (engine.getGlobalSetting ("globalclean")), s.mode == 1);
    }
    // The last step left mode 0, so the mute has to be switched on again before its notice can be
    // read.
    engine.setGlobalSetting ("global_streaming_routing", 2, true, true);
    EXPECT_EQ (engine.getGlobalSetting ("global_streaming_routing_mute_notification").toString(),
               "Global mute is currently active.");
}

// Every setting of the global table keeps to what it can play, whichever
// door a value comes through: an on/off setting takes 0 and 1 (and a flag)
// only, anything else is told and plays as its default; the reverb's room
// and tails, the tuner's reference and its tuning text have ranges of their
// own; a flag is no level; and names match exactly (a band name was taken
// from the end of any name).
TEST_F (EngineSettings, EveryGlobalSettingKeepsToItsRangeAndNamesMatchExactly)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // given goes in, plays is what must be answered afterwards, and told says whether the change
    // has to be reported.
    struct Case
    {
        const char* name;
        juce::var given;
        juce::var plays;
        bool told;
    };
    // Clamping and falling back are different outcomes: a_reference goes to its bound 600 for
    // 1e300 and 300 for -7, but to its default 440 for a value that is no number. Text given to a
    // switch is reported even if it converts: chain_b_invert resets to 0, so playing 1 shows that
    // "1" was read and not replaced by the default.
    const Case cases[] = {
        { "bEnableAmpsA", 0.5, 1, true },
        { "bEnableAmpsA", nan, 1, true },
        { "bEnableAmpsA", 1.0000001, 1, true },
        { "bEnableAmpsA", "nan", 1, true },
        { "bEnableAmpsA", 0, 0, false },
        { "bEnableAmpsA", 1.0, 1, false },
        { "monoize", 7, 1, true },
        { "monoize", "yes", 1, true },
        { "monoize", false, 0, false },
        { "chain_b_invert", "1", 1, true },
        { "outputadjustdb", true, 0.0, true },
        { "global_reverb_mode", 1e300, 7, true },
        { "global_reverb_mode", -7, 0, true },
        { "global_reverb_mode", nan, 0, true },
        { "global_reverb_mode", 3, 3, false },
        { "global_reverb_tails", -7, 0, true },
        { "a_reference", 1e300, 600.0, true },
        { "a_reference", -7, 300.0, true },
        { "a_reference", nan, 440.0, true },
        { "a_reference", 442.0, 442.0, false },
        { "tuner_standard", 1e300, "Standard: E2 A2 D3 G3 B3 E4", true },
        { "tuner_standard", "Drop D: D2 A2 D3 G3 B3 E4", "Drop D: D2 A2 D3 G3 B3 E4", false },
        { "IM_LOW", 1e9, 12.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.name << " = " << c.given.toString());
        // Without a reset per case, a value left by the case before could pass for a default, as
        // with bEnableAmpsA, where several rows expect the same 1.
        engine.presetParameterReset();
        // The check changes its argument in place and returns the notice, empty when nothing had
        // to change. The table is const, so it works on a copy.
        juce::var held = c.given;
        const auto notice = jcEngine::holdSettingToRange (c.name, held);
        EXPECT_EQ (notice.isNotEmpty(), c.told) << notice;
        // Only text is looked for word by word in the notice; how a number such as 1e300 is
        // printed there is left open.
        if (c.told && c.given.isString())
        {
            EXPECT_TRUE (notice.contains (c.given.toString())) << notice;
        }
        // A preset's value is told as the live one is, and both play what
        // they were brought to.
        juce::StringArray problems;
        // A value that had to be changed is still applied and the call returns true. The report is
        // the single entry added to problems.
        EXPECT_TRUE (engine.applyStoredSetting (c.name, c.given, &problems));
        EXPECT_EQ (problems.size(), c.told ? 1 : 0) << problems.joinIntoString ("; ");
        engine.setGlobalSetting (c.name, c.given, true, true);
        const auto plays = engine.getGlobalSetting (c.name);
        // Two different tuning texts would both convert to 0 and compare equal as numbers, so text
        // is compared as text.
        if (c.plays.isString())
            EXPECT_EQ (plays.toString(), c.plays.toString());
        else
            EXPECT_EQ (static_cast<double> (plays), static_cast<double> (c.plays));
    }
    // What plays, not only what is answered.
    engine.presetParameterReset();
    // Cut to an integer, 0.5 would be 0 and switch the sub-chain off. It has to play as the
    // default 1 instead.
    engine.setGlobalSetting ("bEnableAmpsA", 0.5, true, true);
    EXPECT_TRUE (Access::subChainEnabled (engine, 1));

    // Names are matched whole.
    for (const char* name : { "xIM_LOW", "x_im_low", "im_low", "panel Om_High" })
    {
        // The names differ from real ones by a prefix or by case. 3.5 is inside the band's range,
        // since IM_LOW goes up to 12, so a wrong match would show as 3.5 in the zeros checked
        // below.
        EXPECT_FALSE (jcEngine::isGlobalSettingName (name)) << name;
        engine.setGlobalSetting (name, 3.5, true, true);
    }
    EXPECT_FLOAT_EQ (static_cast<float> (engine.getGlobalSetting ("IM_LOW")), 0.0f);
    EXPECT_FLOAT_EQ (static_cast<float> (engine.getGlobalSetting ("OM_HIGH")), 0.0f);
    // The exact name does reach the band, so the zeros above are not just the answer of a setting
    // that never changes.
    engine.setGlobalSetting ("OM_HIGH", -2.0, true, true);
    EXPECT_FLOAT_EQ (static_cast<float> (engine.getGlobalSetting ("OM_HIGH")), -2.0f);
}

TEST_F (EngineSettings, NoiseGateOpensAtFivePerMille)
{
    // The gate needs a sample rate above zero; it is set first so that the amount alone decides in
    // the two checks that follow.
    engine.setSampleRate (48000.0f);
    engine.setGlobalSetting ("noisegate", 0.004, true, true);
    EXPECT_FALSE (Access::gateEnabled (engine));
    // With the gate off its two coefficients rest at fixed values, 1 for opened and 0 for closed.
    EXPECT_DOUBLE_EQ (static_cast<double> (engine.getGlobalSetting ("noisegate_opened_coeff")), 1.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (engine.getGlobalSetting ("noisegate_closed_coeff")), 0.0);

    engine.setGlobalSetting ("noisegate", 0.005, true, true);
    EXPECT_TRUE (Access::gateEnabled (engine));

    // Without a sample rate the gate stays off whatever the amount.
    engine.setSampleRate (0.0f);
    // 0.5 is a hundred times the amount that opened the gate above, so only the missing sample
    // rate can keep it off.
    engine.setGlobalSetting ("noisegate", 0.5, true, true);
    EXPECT_FALSE (Access::gateEnabled (engine));
}

TEST_F (EngineSettings, GainTrimsUseTheProgramsDecibels)
{
    // The lowest float stands for silence in these conversions: it gives a gain of exactly 0, and
    // a gain of 0 gives it back.
    const float lowest = std::numeric_limits<float>::lowest();
    engine.setSampleRate (48000.0f);

    engine.setGlobalSetting ("inputadjustdb", lowest, true, true);
    EXPECT_EQ (Access::gain (engine, true).target, 0.0f);

    engine.setGlobalSetting ("outputadjustdb", 6.0, true, true);
    // The conversion is exp (dB / 8.656), so 6 dB is about 2.00003. The usual 10^(dB/20) gives
    // about 1.99526, which the tolerance of 1e-5 tells apart.
    EXPECT_NEAR (Access::gain (engine, false).target, std::exp (6.0 / 8.656), 1e-5);
    EXPECT_NE (Access::gain (engine, false).current, Access::gain (engine, false).target); // ramping

    // With no sample rate there is no time to ramp over, so the current gain takes the target at
    // once.
    engine.setSampleRate (0.0f);
    engine.setGlobalSetting ("inputadjustdb", -6.0, true, true);
    EXPECT_NEAR (Access::gain (engine, true).target, std::exp (-6.0 / 8.656), 1e-5);
    EXPECT_EQ (Access::gain (engine, true).current, Access::gain (engine, true).target); // jumped

    // The inverse, 8.656 * ln (gain): a gain of 2 comes out just under 6 dB.
    EXPECT_NEAR (gainToDecibels (2.0f), 8.656 * std::log (2.0), 1e-4);
    // Zero and negative gains have no finite logarithm, so both are answered with the lowest float
    // instead of an infinity or NaN.
    EXPECT_EQ (gainToDecibels (0.0f), lowest);
    EXPECT_EQ (gainToDecibels (-1.0f), lowest);
    EXPECT_EQ (decibelsToGain (lowest), 0.0f);
    EXPECT_EQ (decibelsToGain (0.0f), 1.0f);
    EXPECT_NEAR (decibelsToGain (gainToDecibels (0.3f)), 0.3f, 1e-6);
}

TEST_F (EngineSettings, ChainDelaysStayOnTheLine)
{
    const auto& line = Access::delay (engine, 0);
    const int length = line.getLength();
    // Fatal, because the 1 ms target below has to fit on the line for the cases to mean anything.
    ASSERT_GT (length, 50);
    // The delay in samples is cut, not rounded: 1 ms at 44100 Hz is 44.1 and becomes 44. The
    // line's own rate is used, as this test sets none.
    const auto expected44 = static_cast<int> (1.0 * line.getSampleRate() * 0.001);

    // The target stays between 1 and length - 1. Zero and negative times both give 1 sample, and a
    // huge time ends on the last index.
    const std::pair<double, int> cases[] = { { 0.0, 1 }, { -5.0, 1 }, { 1.0, expected44 }, { 1.0e9, length - 1 } };
    for (const auto& [ms, target] : cases)
    {
        SCOPED_TRACE (ms);
        engine.setGlobalSetting ("chain_a_delay_ms", ms, true, true);
        EXPECT_EQ (Access::delay (engine, 0).getTarget(), target);
    }
    // Chain A was left at the far end of its line, so a target of 1 here also shows that the two
    // delays are set separately.
    engine.setGlobalSetting ("chain_b_delay_ms", 0.0, true, true);
    EXPECT_EQ (Access::delay (engine, 1).getTarget(), 1);
}

TEST_F (EngineSettings, StoredTreesNeverRunCommands)
{
    // Two files of the same name, one in the input profiles folder and one a level above it. The
    // second is what "../mine" would reach if a name were allowed to climb out of the folder.
    const auto profile = shared.temp.writeText ("profiles/input_options/mine.vexilprofile", "profile");
    const auto outside = shared.temp.writeText ("profiles/mine.vexilprofile", "profile");

    // False means the name was refused as a command. The file must survive, so loading a preset
    // that contains this entry deletes nothing.
    EXPECT_FALSE (engine.applyStoredSetting ("user_profile_dropdown_delete", "mine"));
    EXPECT_TRUE (profile.existsAsFile());
    EXPECT_FALSE (engine.applyStoredSetting ("global_streaming_routing", 2));
    EXPECT_FALSE (engine.applyStoredSetting ("globalclean", 1));
    EXPECT_FALSE (engine.applyStoredSetting ("LOAD_PRESET_FROM_CURRENT_BANK", 3));
    EXPECT_EQ (engine.getStreamingRouting(), 0);

    // Plain settings still pass through the same call and take effect, so the refusals above
    // concern commands and not stored values in general.
    EXPECT_TRUE (engine.applyStoredSetting ("chain_mix", 0.3));
    EXPECT_FLOAT_EQ (Access::chainWeight (engine, 1), 0.3f);
    EXPECT_TRUE (engine.applyStoredSetting ("a_reference", 432.0));
    EXPECT_DOUBLE_EQ (static_cast<double> (engine.getGlobalSetting ("a_reference")), 432.0);
    EXPECT_TRUE (engine.applyStoredSetting ("bank_uuid", "abc"));

    // The command itself deletes only the saved file in the input profiles.
    EXPECT_FALSE (engine.setGlobalSetting ("user_profile_dropdown_delete", "../mine", true, true));
    // An empty name is turned down like the climbing one, and neither touches the file outside.
    EXPECT_FALSE (engine.setGlobalSetting ("user_profile_dropdown_delete", "", true, true));
    EXPECT_TRUE (outside.existsAsFile());
    // True means a file was deleted. The same call again returns false because the file is gone by
    // then.
    EXPECT_TRUE (engine.setGlobalSetting ("user_profile_dropdown_delete", "mine", true, true));
    EXPECT_FALSE (profile.existsAsFile());
    EXPECT_FALSE (engine.setGlobalSetting ("user_profile_dropdown_delete", "mine", true, true));
    EXPECT_FALSE (inTree ("user_profile_dropdown_delete"));
}

TEST_F (EngineSettings, AuditionLoadsAtTheEngineRateAndToggles)
{
    // 4800 frames at 48 kHz last 0.1 s, which is 4410 frames at the engine's 44.1 kHz. Differing
    // rates are needed here to see the conversion.
    const auto wav = writeWav (shared.temp.file ("sounds/tone.wav"), 48000.0, 4800, 0.5f);
    engine.setSampleRate (44100.0f);

    // No streaming audio, no player.
    engine.setGlobalSetting ("audition_absolute_path", wav.getFullPathName(), true, true);
    EXPECT_EQ (Access::audition (engine), nullptr);

    host.streaming = true;
    // This name is relative to the shared data folder, while audition_absolute_path takes a full
    // path.
    engine.setGlobalSetting ("audition", "sounds/tone.wav", true, true);
    const auto* player = Access::audition (engine);
    ASSERT_NE (player, nullptr);
    EXPECT_NEAR (player->sample.getSize(), 4410, 1); // 4800 frames from 48 kHz
    // The loaded sample peaks at 0.125 although the file was written with 0.5, so the level in the
    // player is not the file's own.
    EXPECT_NEAR (player->sample.getPeak(), 0.125f, 1e-6f);
    // Answers whether something is auditioning, not which name was given.
    EXPECT_TRUE (static_cast<bool> (engine.getGlobalSetting ("audition")));
    EXPECT_FALSE (inTree ("audition"));

    // The same name again stops it; an empty name stops any.
    engine.setGlobalSetting ("audition", "sounds/tone.wav", true, true);
    EXPECT_EQ (Access::audition (engine), nullptr);
    engine.setGlobalSetting ("audition_absolute_path", wav.getFullPathName(), true, true);
    EXPECT_NE (Access::audition (engine), nullptr);
    engine.setGlobalSetting ("audition_absolute_path", "", true, true);
    EXPECT_EQ (Access::audition (engine), nullptr);

    // A missing file is reported once (the ".audition" variant is silent).
    (void) engine.takeNotifications();
    engine.setGlobalSetting ("audition", "sounds/none.wav", true, true);
    EXPECT_EQ (Access::audition (engine), nullptr);
    const auto notes = engine.takeNotifications();
    // The notices were emptied just before the call, so the one entry belongs to the missing file.
    // The check is fatal because notes[0] is read next.
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_TRUE (notes[0].message.startsWith ("Could not load file "));
    EXPECT_TRUE (notes[0].message.contains ("sounds/none.wav"));
}

// The auditioned sample is added after the limiter: on top of a limited
// block it used to pass the ceiling (0.75 + 0.125 at 0 dB audition gain).
TEST_F (EngineSettings, AnAuditionedSampleIsHeldAtTheOutputCeiling)
{
    writeWav (shared.temp.file ("sounds/tone.wav"), 48000.0, 4800, 0.5f);
    // The same rate as the file, so the clip keeps its 4800 frames and outlasts the 8 * 512 = 4096
    // frames processed below.
    engine.setSampleRate (48000.0f);
    host.streaming = true;
    engine.setGlobalSetting ("audition", "sounds/tone.wav", true, true);
    ASSERT_NE (Access::audition (engine), nullptr);

    std::vector<float> left (512), right (512);
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block)
    {
        // The phase counts on across blocks, so there is no jump at their edges. At 0.9 the signal
        // is above the ceiling before the clip is added.
        for (int i = 0; i < 512; ++i)
            left[(size_t) i] = right[(size_t) i] = 0.9f * (float) std::sin (0.01 * (block * 512 + i));
        // Input and output are the same buffers, so the results are read from the vectors that
        // held the input.
        float* io[2] = { left.data(), right.data() };
        engine.processBlock (io, io, 512);
        for (int i = 0; i < 512; ++i)
            peak = std::max ({ peak, std::abs (left[(size_t) i]), std::abs (right[(size_t) i]) });
    }
    // The two bounds work together: nothing passes 0.75, and the output really gets there, which
    // silence or a strongly lowered signal would not.
    EXPECT_LE (peak, 0.75f);
    EXPECT_GT (peak, 0.74f);
}

// An audition gain from a preset or a host state, as a number or as text,
// plays within its range: never a gain that turns the clip's silence into
// NaN or the clip into a square.
TEST_F (EngineSettings, AnAuditionGainFromAPresetPlaysWithinItsRange)
{
    writeWav (shared.temp.file ("sounds/tone.wav"), 48000.0, 4800, 0.5f);
    engine.setSampleRate (48000.0f);
    host.streaming = true;
    // Too large, infinite and not a number, as numbers and as text. All of them must end at 12 dB
    // or below.
    const juce::var gains[] = { 1e30, "1e30", 200.0, std::numeric_limits<double>::infinity(), "nan" };
    for (const auto& gain : gains)
        for (bool stored : { true, false })
        {
            juce::StringArray problems;
            if (stored)
                engine.applyStoredSetting ("audition_gain", gain, &problems);
            else
                engine.setGlobalSetting ("audition_gain", gain, true, true);
            const double dB = engine.getGlobalSetting ("audition_gain");
            EXPECT_LE (dB, 12.0) << gain.toString();
            EXPECT_TRUE (std::isfinite (dB)) << gain.toString();
            if (stored)
            {
                EXPECT_EQ (problems.size(), 1) << gain.toString();
            }

            // Clears whatever the round before left behind. Giving the same name again would
            // otherwise stop the clip instead of starting it, and the check below would fail.
            engine.setGlobalSetting ("audition_absolute_path", "", true, true);
            engine.setGlobalSetting ("audition", "sounds/tone.wav", true, true);
            ASSERT_NE (Access::audition (engine), nullptr);
            std::vector<float> left (512), right (512);
            int atCeiling = 0;
            // 10 * 512 = 5120 frames run past the clip's 4800, so the silence after its end is
            // checked for NaN too.
            for (int block = 0; block < 10; ++block)
            {
                // The output of the last block is still in these buffers; without clearing it
                // would be fed back as input.
                std::fill (left.begin(), left.end(), 0.0f);
                std::fill (right.begin(), right.end(), 0.0f);
                float* io[2] = { left.data(), right.data() };
                engine.processBlock (io, io, 512);
                for (int i = 0; i < 512; ++i)
                {
                    ASSERT_TRUE (std::isfinite (left[(size_t) i]) && std::isfinite (right[(size_t) i])) << gain.toString();
                    ASSERT_LE (std::abs (left[(size_t) i]), 0.75f);
                    // Adds 1 for each left sample at the ceiling. Values above it were already
                    // ruled out, so this counts those exactly on it.
                    atCeiling += std::abs (left[(size_t) i]) >= 0.75f;
                }
            }
            // The clip at 0.5 and +12 dB meets the ceiling by a gain: only
            // its first rise and a peak now and then touch it.
            EXPECT_LT (atCeiling, 300) << gain.toString();
        }
}

// The live setter holds a value to its control's range as a preset's load
// does (it used to ignore +1e300 and take +100 dB as it was), and stores
// what plays.
TEST_F (EngineSettings, TheLiveSetterHoldsValuesToTheirRangeAsAPresetDoes)
{
    // kept is compared exactly, both with what the engine answers and with what the range check
    // alone makes of the value.
    struct Case
    {
        const char* name;
        juce::var given;
        double kept;
    };
    // A value outside the range goes to the nearer bound, so 1e300 and 100 both become 32 dB, and
    // an attack of 0 ms becomes 1. "nan" has no nearer bound and becomes the default 0.
    const Case cases[] = { { "outputadjustdb", 1e300, 32.0 },      { "outputadjustdb", 100.0, 32.0 },
                           { "inputadjustdb", "nan", 0.0 },        { "chain_a_delay_ms", 1e9, 50.0 },
                           { "chain_mix", -3.0, 0.0 },             { "audition_gain", 1e30, 12.0 },
                           { "compression_attack_ms", 0.0, 1.0 }, { "profileamount", 40.0, 1.0 },
                           { "pickupprofileamount", -2.0, 0.0 } };
    for (const auto& c : cases)
    {
        engine.setGlobalSetting (c.name, c.given, true, true);
        EXPECT_EQ ((double) engine.getGlobalSetting (c.name), c.kept) << c.name << " " << c.given.toString();
        juce::var stored = c.given;
        EXPECT_TRUE (jcEngine::holdSettingToRange (c.name, stored).isNotEmpty()) << c.name;
        EXPECT_EQ ((double) stored, c.kept) << c.name;
    }
    // The other side of the rule: 6 dB and a plain 1 are within range, so no notice comes back.
    juce::var fine = 6.0;
    EXPECT_TRUE (jcEngine::holdSettingToRange ("outputadjustdb", fine).isEmpty());
    juce::var onOff = 1;
    EXPECT_TRUE (jcEngine::holdSettingToRange ("monoize", onOff).isEmpty());
    EXPECT_EQ ((int) onOff, 1);
}

TEST_F (EngineSettings, LearningNeedsStreamingAudio)
{
    engine.setSampleRate (48000.0f);
    // The command acts as a switch and needs no value, so a void one is passed. Without streaming
    // it has no effect.
    engine.setGlobalSetting ("input_learn", {}, true, true);
    EXPECT_EQ (Access::learnSamples (engine), 0);

    host.streaming = true;
    engine.setGlobalSetting ("input_learn", {}, true, true);
    // 240000 samples are five seconds at the 48 kHz set above.
    EXPECT_EQ (Access::learnSamples (engine), 240000);
    EXPECT_TRUE (static_cast<bool> (engine.getGlobalSetting ("input_learn")));
    engine.setGlobalSetting ("input_learn", {}, true, true); // a second press stops it
    EXPECT_EQ (Access::learnSamples (engine), 0);
    EXPECT_FALSE (inTree ("input_learn"));
}

TEST_F (EngineSettings, CpuUsageAnswersOnlyUnreadLoads)
{
    // The answer is a binary block of floats. No block at all gives an empty vector, so the tests
    // can compare lists without handling null.
    auto read = [this] {
        const auto v = engine.getGlobalSetting ("cpuusage");
        const auto* block = v.getBinaryData();
        std::vector<float> out;
        if (block != nullptr)
            out.assign (static_cast<const float*> (block->getData()),
                        static_cast<const float*> (block->getData()) + block->getSize() / sizeof (float));
        return out;
    };
    (void) read();

    for (float v : { 0.1f, 0.2f, 0.3f })
        Access::pushCpuLoad (engine, v);
    // The loads come oldest first, and reading uses them up, so the second read is empty.
    EXPECT_EQ (read(), (std::vector<float> { 0.1f, 0.2f, 0.3f }));
    EXPECT_TRUE (read().empty());

    // More than the ring holds: the newest ones.
    const int n = Access::cpuCapacity() + 5;
    // Pushes 0 up to capacity + 4. The oldest five, 0 to 4, are lost, so the list starts at 5 and
    // ends at n - 1.
    for (int i = 0; i < n; ++i)
        Access::pushCpuLoad (engine, float (i));
    const auto all = read();
    // Fatal, because front and back may not be called on an empty vector.
    ASSERT_EQ (static_cast<int> (all.size()), Access::cpuCapacity());
    EXPECT_EQ (all.front(), 5.0f);
    EXPECT_EQ (all.back(), float (n - 1));
}

TEST_F (EngineSettings, PickupLevelFollowsItsSwitch)
{
    engine.presetParameterReset();
    // With the switch off the factor is a plain 1, although the reset wrote a pickup_rms of
    // 1.0000515.
    EXPECT_FLOAT_EQ (Access::pickupFactor (engine), 1.0f);
    engine.setGlobalSetting ("pickup_rms_enabled", 1, true, true);
    EXPECT_FLOAT_EQ (Access::pickupFactor (engine), static_cast<float> (1.0000515 * 1.4144271570014144));
    // While the switch is on, a new level takes effect at once. Switching off below brings the
    // factor back to 1 but leaves the level at 2.0, which the save then picks up.
    engine.setGlobalSetting ("pickup_rms", 2.0, true, true);
    EXPECT_FLOAT_EQ (Access::pickupFactor (engine), static_cast<float> (2.0 * 1.4144271570014144));
    engine.setGlobalSetting ("pickup_rms_enabled", 0, true, true);
    EXPECT_FLOAT_EQ (Access::pickupFactor (engine), 1.0f);

    // The player's default survives a reset through the shared setting.
    engine.setGlobalSetting ("save_pickup_rms_default", {}, true, true);
    // The fallback 0.0 differs from the saved 2.0, so a value that was never written cannot pass.
    EXPECT_DOUBLE_EQ (readSharedSettingDouble ("default_pickup_rms", 0.0), 2.0);
    engine.presetParameterReset();
    // The reset now writes 2.0 where the first one wrote 1.0000515.
    EXPECT_DOUBLE_EQ (static_cast<double> (tree ("pickup_rms")), 2.0);
}

TEST_F (EngineSettings, SubChainSwitchesAndHostMessages)
{
    // Checks the stored answer and the sub-chain itself in both directions; index 1 goes with
    // bEnableAmpsA.
    engine.setGlobalSetting ("bEnableAmpsA", 0, true, true);
    EXPECT_FALSE (Access::subChainEnabled (engine, 1));
    EXPECT_EQ (static_cast<int> (engine.getGlobalSetting ("bEnableAmpsA")), 0);
    engine.setGlobalSetting ("bEnableAmpsA", 1, true, true);
    EXPECT_TRUE (Access::subChainEnabled (engine, 1));
    EXPECT_EQ (static_cast<int> (engine.getGlobalSetting ("iAmpsA")), 0);
    EXPECT_FALSE (static_cast<bool> (engine.getGlobalSetting ("chains_enabled")));

    // The tempo is passed on to the host and also stays in the tree, unlike the routing commands,
    // which leave no entry.
    engine.setGlobalSetting ("tempoChanged", 93.0, true, true);
    EXPECT_FLOAT_EQ (host.tempo, 93.0f);
    EXPECT_DOUBLE_EQ (static_cast<double> (tree ("tempoChanged")), 93.0);

    engine.openAudioMidiSettings();
    engine.toggleGigMode();
    // Compares the whole list, so an extra message or a different order fails as well.
    EXPECT_EQ (host.window.messages, (juce::StringArray { "audioMidiSettings", "toggle_gigmode" }));
    // Still 0 after the toggle: the request went to the window, which here only records it.
    EXPECT_EQ (static_cast<int> (engine.getGlobalSetting ("gigmode")), 0);
    EXPECT_FALSE (static_cast<bool> (engine.getGlobalSetting ("profileenable")));
}
TEST_F (EngineSettings, ProgramChangeLooksUpTheCurrentBank)
{
    // A local object that is destroyed before the fixture's engine, so the engine must let go of
    // it at the end of the test. The checks in between are non-fatal, so that last line is reached
    // even when one fails.
    IndexStore presets;
    engine.setPresetStore (&presets);
    engine.setGlobalSetting ("bank_uuid", "bank-1", true, true);

    EXPECT_TRUE (engine.setGlobalSetting ("LOAD_PRESET_FROM_CURRENT_BANK", 5, true, true));
    // The index goes to the store as given, with no offset, together with the bank set through
    // bank_uuid. The command returned true although the store found no preset.
    EXPECT_EQ (presets.lookups, juce::StringArray { "bank-1#5" });
    EXPECT_FALSE (inTree ("LOAD_PRESET_FROM_CURRENT_BANK"));
    engine.setPresetStore (nullptr);
}
} // namespace
} // namespace
} // namespace enginesettings_tests
