#include "tests/support/audiotest.h"
#include "tests/support/buildpaths.h"
#include "tests/engine/modulefixture.h"

#include "models/amps/frame/ampregistration.h"
#include "models/effects/core/fxregistration.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace bundledmodels_tests
{
namespace
{

using namespace moduletest;

// The modules of the device-style effect models as the build packs them
// (made by tools/qv-modulegen): each builds its model from its archive with
// every control reaching a parameter the model has, plays at the level it is
// given with its knobs at 5, and its knobs and switches do what their
// labels say, measured on the module's output.
namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;

struct Bundled
{
    const char* folder;
    const char* name;
    const char* circuit;
    // The level parameters, whose knobs at 5 give unity rather than the
    // model's own default, and any other knob that starts elsewhere.
    const char* levels = "fLevel";
    // A boost plays louder than it is given with its knobs at 5.
    bool boost = false;
    // Knobs the level test leaves where the module starts rather than at 5.
    const char* held = "";
    // Where its knobs at 5 play against the DI, in dB, when not at the DI's
    // own level: the two that also make a constant level of their own (a
    // rectifier's, a delay's drift), which the output's high-pass takes out
    // and which alone once brought them up to it.
    double level = 0.0;
};

const Bundled bender { "pitchbender", "Pitch Bender", "whammyZEPH_circuit" };
const Bundled raiser { "fretraiser", "Fret Raiser", "capoZEPH_circuit" };
const Bundled tuner { "downtuner", "Down Tuner", "dropTuneZEPH_circuit" };
const Bundled tank { "tankreverb", "Tank Reverb", "springReverbZEPH_circuit" };
const Bundled echo { "analogecho", "Analog Echo", "bbdDelayZEPH_circuit", "fInGain" };
const Bundled octaveFuzz { "octavefuzz", "Octave Up Fuzz", "octaviaZEPH_circuit", "fVolume", false, "", -6.5 };
const Bundled amber { "amberod", "Amber Overdrive", "DOD250ZEPH_circuit" };
const Bundled skyline { "skyline", "Skyline Drive", "BossSD1_circuit" };
const Bundled ember { "emberdist", "Ember Distortion", "BossDS1_circuit" };
const Bundled grinder { "bassgrind", "Bass Grinder", "darkDistZEPH_circuit", "fDistLev fMaster" };
const Bundled scoop { "bassscoop", "Bass Scoop", "BassEQ_circuit" };
const Bundled harmony { "harmony", "Harmony Sweep", "Harmony_circuit" };
const Bundled sustainer { "sustainer", "Sustainer", "RossComp_circuit" };
const Bundled gilded { "gilded", "Gilded Drive", "KlonCentaur_circuit" };
const Bundled phaser { "swirlphaser", "Swirl Phaser", "stone_phaser_ZEPH_circuit" };
const Bundled wah { "glidewah", "Glide Wah", "MorleyWah_circuit", "fOutputGain" };
const Bundled atrium { "atrium", "Atrium Reverb", "nimboReverbZEPH_circuit" };
const Bundled howl { "howl", "Howl Feedback", "FeedbackGen_circuit" };
const Bundled chordBender { "chordbender", "Chord Bender", "ChordWhammycircuit" };
// The fine tune starts in tune, where the model starts half a semitone flat.
const Bundled pitchEcho { "pitchecho", "Pitch Echo", "PitchDelaycircuit", "fLevel fPitch" };
const Bundled tidePhaser { "tidephaser", "Tide Phaser", "mutron_phaser_ZEPH_circuit" };
const Bundled throbVibe { "throbvibe", "Throb Vibe", "univibe_phaser_ZEPH_circuit", "fVolume" };
const Bundled sweepFilter { "sweepfilter", "Sweep Filter", "nimbo_modfilter_ZEPH_circuit", "fFrequency fResonance fLFODepth" };
const Bundled envFilter { "envfilter", "Envelope Filter", "nimbo_autowah_ZEPH_circuit", "fGain_dB" };
const Bundled spinCab { "spincab", "Spinning Cabinet", "rotary_ZEPH_circuit" };
const Bundled crimson { "crimsondist", "Crimson Distortion", "MXRDistPlus_circuit" };
const Bundled clearBoost { "clearboost", "Clear Boost", "WhiteBoost_circuit", "fLevel", true };
const Bundled rail { "raildist", "Rail Distortion", "DcDistortion_circuit", "fVolume" };
const Bundled triad { "triadfuzz", "Triad Fuzz", "TriFuzz_circuit" };
const Bundled orb { "orbfuzz", "Orb Fuzz", "RoundFuzz_circuit" };
const Bundled bloom { "bloomswell", "Bloom Swell", "AutoSwell_circuit" };
const Bundled chime { "chimewah", "Chime Wah", "VoxWah_circuit", "fOutputGain" };
const Bundled halo { "halo", "Halo Shimmer", "shimmerZEPH_circuit" };
const Bundled backwards { "backwards", "Backwards Echo", "reverseZEPH_circuit" };
const Bundled warpEcho { "warpecho", "Warp Echo", "warpDelayZEPH_circuit", "fLevel", false, "", -5.0 };
const Bundled doubler { "widedoubler", "Wide Doubler", "StDoubler_circuit" };
const Bundled clang { "clangring", "Clang Ring", "GonkRingmod_circuit" };
const Bundled highOctaves { "highoctaves", "High Octaves", "OctavesUp_circuit" };
// The resonance starts at its lowest, where the model would start near Q 7.
const Bundled crusher { "bytecrusher", "Byte Crusher", "eightBitCrushZEPH_circuit", "fQ" };
const Bundled studioGate { "studiogate", "Studio Gate", "Gate_circuit" };
const Bundled warble { "warblevibe", "Warble Vibrato", "vibratoZEPH_circuit" };
// The pedal stays at the toe, where the module starts: half-way down the
// taper it is a swell, not a level.
const Bundled footVolume { "footvolume", "Foot Volume", "Volume_circuit", "fLevel", false, "fPedal" };
const Bundled fiveBand { "fivebandeq", "Five-Band EQ", "GraphicEQ_circuit" };
const Bundled autoPan { "autopan", "Auto Panner", "pannerZEPH_circuit" };
const Bundled acoustic { "acousticbody", "Acoustic Body", "AcousticSimulator_circuit", "fLevel" };
const Bundled seasick { "seasickvibe", "Seasick Vibrato", "nimboVibratoZEPH_circuit" };
const Bundled jet { "jetflanger", "Jet Flanger", "nimboFlangerZEPH_circuit" };
const Bundled subOctaves { "suboctaves", "Sub Octaves", "Octaves_circuit" };
const Bundled nerve { "nervedrive", "Nerve Drive", "FulltoneOCD_circuit" };
const Bundled nerveHi { "nervehigain", "Nerve Hi-Gain", "FulltoneOCDV2_circuit" };
const Bundled comet { "cometflanger", "Comet Flanger", "flangerZEPH_circuit" };
const Bundled keeper { "levelkeeper", "Level Keeper", "DynIIICOMP_circuit", "fGain" };
const Bundled prism { "prismchorus", "Prism Chorus", "MultiChorusZEPH_circuit" };
const Bundled quadEq { "quadeq", "Quad Parametric EQ", "ParaEQZEPH_circuit" };
const Bundled hush { "hushfilter", "Hush Filter", "NoiseFilter_circuit" };
// Keyed by its right input, which in a mono chain carries the guitar too:
// it compresses on the guitar's own level and passes the right side as it came.
const Bundled keyComp { "keycomp", "Keyed Compressor", "SideComp_circuit", "fGain" };
// The level knob turns the module's output trim, not the model.
const Bundled quack { "quackfilter", "Quack Filter", "DODEnvFilter_circuit" };
const Bundled onyx { "onyxwah", "Onyx Wah", "CrybabyWah_circuit", "fOutputGain" };
const Bundled spaceChorus { "spacechorus", "Space Chorus", "dim_chorus_ZEPH_circuit" };
const Bundled roomLibrary { "roomlibrary", "Room Library", "reverb11ZEPH_circuit" };
const Bundled breathEcho { "breathecho", "Breathing Echo", "DynDelayZEPH_circuit" };
const Bundled keyHarmony { "keyharmony", "Key Harmonizer", "SmartHarmZEPH_circuit" };
const Bundled peakEcho { "peakecho", "Peak Echo", "NimboDelayZEPH_circuit" };
const Bundled reelEcho { "reelecho", "Reel Echo", "TapeDelayZEPH_circuit" };
const Bundled twinDrift { "twindrift", "Twin Drift", "DetuneZEPH_circuit" };
const Bundled snapFreeze { "snapfreeze", "Snapshot Freeze", "hold_ZEPH_circuit" };
const Bundled sympEcho { "sympecho", "Sympathetic Echo", "reso_delay_ZEPH_circuit" };
// The digital amplifiers play a little above the British amp with their
// knobs at 5, which is within a few dB of the guitar's own level; the head's
// boost and the combo's distortion stay off, where they start, since a drive
// turned up plays louder.
const Bundled graniteBass { "granitebass", "Granite Bass Head", "gk400rb_circuit", "fLevel", false, "fBoost" };
const Bundled pocketBass { "pocketbass", "Pocket Bass Head", "trace_elf_circuit" };
const Bundled crystalCombo { "crystalcombo", "Crystal Stereo Combo", "jc120h_circuit", "fLevel", false, "fDistortion" };
const Bundled crystalChorus { "crystalchorus", "Crystal Chorus", "jc120chorus_circuit" };
// The amplifier modules of the device-brand family: the reverb stays dry,
// where the modules start, so the level is the amplifier's own.
const Bundled amp_classa30head { "classa30head", "Class-A Two-Channel Head", "brimwave_model_01", "fLevel", false, "fReverb" };
const Bundled amp_quadchannel { "quadchannel", "Four-Channel Modern Head", "brimwave_model_02", "fLevel", false, "fReverb" };
const Bundled amp_hottweed { "hottweed", "Hot-Rodded Tweed Combo", "brimwave_model_03", "fLevel", false, "fReverb" };
const Bundled amp_tweedbig { "tweedbig", "Tweed-Style Big Combo", "brimwave_model_04", "fLevel", false, "fReverb" };
const Bundled amp_tweedsmall { "tweedsmall", "Tweed-Style Small Combo", "brimwave_model_05", "fLevel", false, "fReverb" };
const Bundled amp_tweedpractice { "tweedpractice", "Tweed-Style Practice Amp", "brimwave_model_06", "fLevel", false, "fReverb" };
const Bundled amp_bfnormal { "bfnormal", "Blackface-Style Combo, Normal Channel", "brimwave_model_07", "fLevel", false, "fReverb" };
const Bundled amp_bfvibrato { "bfvibrato", "Blackface-Style Combo, Vibrato Channel", "brimwave_model_08", "fLevel", false, "fReverb" };
const Bundled amp_bfsmall { "bfsmall", "Blackface-Style 1x10 Combo", "brimwave_model_09", "fLevel", false, "fReverb" };
const Bundled amp_bfsmallreverb { "bfsmallreverb", "Blackface-Style 1x10 Reverb Combo", "brimwave_model_10", "fLevel", false, "fReverb" };
const Bundled amp_bf410reverb { "bf410reverb", "Blackface-Style 4x10 Reverb Combo", "brimwave_model_11", "fLevel", false, "fReverb" };
const Bundled amp_bfvibreverb { "bfvibreverb", "Blackface-Style Vibrato Reverb Combo", "brimwave_model_12", "fLevel", false, "fReverb" };
const Bundled amp_bftiny { "bftiny", "Blackface-Style Tiny Tremolo Amp", "brimwave_model_13", "fLevel", false, "fReverb" };
const Bundled amp_brit45 { "brit45", "Early British 45-Watt Head", "brimwave_model_14", "fLevel", false, "fReverb" };
const Bundled amp_chimecombo { "chimecombo", "Class-A Chime Combo", "brimwave_model_15", "fLevel", false, "fReverb" };
const Bundled amp_chimehot { "chimehot", "Class-A Hot-Rodded Combo", "brimwave_model_16", "fLevel", false, "fReverb" };
const Bundled amp_tubebasscombo { "tubebasscombo", "Vintage Tube Bass Combo", "brimwave_model_17", "fLevel", false, "fReverb" };
const Bundled amp_bfmaster { "bfmaster", "Blackface-Style Master Reverb Amp", "brimwave_model_18", "fLevel", false, "fReverb" };
const Bundled amp_bf212reverb { "bf212reverb", "Blackface-Style 2x12 Reverb Combo", "brimwave_model_19", "fLevel", false, "fReverb" };
const Bundled amp_plexihead { "plexihead", "Plexi-Style Head", "brimwave_model_20", "fLevel", false, "fReverb" };
const Bundled amp_plexismall { "plexismall", "Plexi-Style Small-Bottle Combo", "brimwave_model_21", "fLevel", false, "fReverb" };
const Bundled amp_tubebasshead { "tubebasshead", "Tube Bass Stack Head", "brimwave_model_22", "fLevel", false, "fReverb" };
const Bundled amp_tubebassscoop { "tubebassscoop", "Tube Bass Head, Scooped", "brimwave_model_23", "fLevel", false, "fReverb" };
const Bundled amp_plexi100 { "plexi100", "Plexi-Style 100-Watt Head", "brimwave_model_24", "fLevel", false, "fReverb" };
const Bundled amp_britleadmod { "britleadmod", "British Lead Head, Modded", "brimwave_model_25", "fLevel", false, "fReverb" };
const Bundled amp_britleadbright { "britleadbright", "British Lead Head, Bright", "brimwave_model_26", "fLevel", false, "fReverb" };
const Bundled amp_britleadboost { "britleadboost", "British Lead Head, Boosted", "brimwave_model_27", "fLevel", false, "fReverb" };
const Bundled amp_britlead100 { "britlead100", "British Lead 100-Watt Head", "brimwave_model_28", "fLevel", false, "fReverb" };
const Bundled amp_britlead50 { "britlead50", "British Lead 50-Watt Head", "brimwave_model_29", "fLevel", false, "fReverb" };
const Bundled amp_calilead { "calilead", "Californian Lead Combo", "brimwave_model_30", "fLevel", false, "fReverb" };
const Bundled amp_modernhigain { "modernhigain", "Modern High-Gain Head", "brimwave_model_31", "fLevel", false, "fReverb" };
const Bundled amp_trichannel { "trichannel", "Three-Channel Preamp Head", "brimwave_model_32", "fLevel", false, "fReverb" };
const Bundled amp_boutique3ch { "boutique3ch", "Boutique Three-Channel Head", "brimwave_model_33", "fLevel", false, "fReverb" };
const Bundled amp_classa30 { "classa30", "Class-A 30-Watt Boutique Combo", "brimwave_model_36", "fLevel", false, "fReverb" };
const Bundled amp_plexibrown { "plexibrown", "Plexi-Style Brown Head", "brimwave_model_38", "fLevel", false, "fReverb" };
const Bundled amp_hotlead { "hotlead", "Hand-Built Lead Head", "brimwave_model_39", "fLevel", false, "fReverb" };
const Bundled amp_extlead { "extlead", "Extended-Range Lead Head", "brimwave_model_40", "fLevel", false, "fReverb" };
const Bundled* const bundled[] = { &bender,  &raiser,  &tuner,   &tank,    &echo,   &octaveFuzz,   &amber,
                                   &skyline, &ember,   &grinder, &scoop,   &harmony, &sustainer,   &gilded,
                                   &phaser,  &wah,     &atrium,  &howl,    &chordBender, &pitchEcho,
                                   &tidePhaser, &throbVibe, &sweepFilter, &envFilter, &spinCab, &crimson, &clearBoost,
                                   &rail, &triad, &orb, &bloom, &chime, &halo,
                                   &backwards, &warpEcho, &doubler, &clang, &highOctaves, &crusher, &studioGate,
                                   &warble, &footVolume, &fiveBand, &autoPan, &acoustic, &seasick, &jet,
                                   &subOctaves, &nerve, &nerveHi, &comet, &keeper, &prism, &quadEq, &hush, &keyComp, &quack, &onyx, &spaceChorus,
                                   &roomLibrary, &breathEcho, &keyHarmony, &peakEcho, &reelEcho, &twinDrift, &snapFreeze, &sympEcho,
                                   &graniteBass, &pocketBass, &crystalCombo, &crystalChorus,
                                   &amp_classa30head, &amp_quadchannel, &amp_hottweed, &amp_tweedbig, &amp_tweedsmall,
                                   &amp_tweedpractice, &amp_bfnormal, &amp_bfvibrato, &amp_bfsmall, &amp_bfsmallreverb,
                                   &amp_bf410reverb, &amp_bfvibreverb, &amp_bftiny, &amp_brit45, &amp_chimecombo, &amp_chimehot,
                                   &amp_tubebasscombo, &amp_bfmaster, &amp_bf212reverb, &amp_plexihead, &amp_plexismall,
                                   &amp_tubebasshead, &amp_tubebassscoop, &amp_plexi100, &amp_britleadmod, &amp_britleadbright,
                                   &amp_britleadboost, &amp_britlead100, &amp_britlead50, &amp_calilead, &amp_modernhigain,
                                   &amp_trichannel, &amp_boutique3ch, &amp_classa30, &amp_plexibrown, &amp_hotlead, &amp_extlead };

juce::File packedModule (const Bundled& m)
{
    return moduletest::packedModule (m.folder);
}

// The models come with their own part of the build; a module whose model is
// not registered in this build has nothing to play.
bool registered (const Bundled& m)
{
    fillCircuitRegistry();
    return qv::fx::registeredModelTypes().contains (m.circuit) || qv::amps::registeredAmpTypes().contains (m.circuit);
}

#define SKIP_UNLESS_REGISTERED(m)                                                                     \
    if (! registered (m))                                                                             \
    GTEST_SKIP() << (m).circuit << " is not registered in this build"

double dB (double ratio) { return 20.0 * std::log10 (ratio); }

double rms (const float* x, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / std::max (count, 1));
}

// The strongest frequency between loHz and hiHz over count samples, from a
// fine scan of single-frequency amplitudes refined by a parabola through
// the highest three.
double dominantHz (const float* x, int count, double loHz, double hiHz)
{
    const int steps = 1200;
    std::vector<double> a ((size_t) steps + 1);
    for (int k = 0; k <= steps; ++k)
        a[(size_t) k] = qvtest::amplitudeAt (x, count, loHz * std::pow (hiHz / loHz, (double) k / steps), rate);
    const auto best = (int) (std::max_element (a.begin(), a.end()) - a.begin());
    double offset = 0.0;
    if (best > 0 && best < steps)
    {
        const double p = a[(size_t) best - 1], q = a[(size_t) best], r = a[(size_t) best + 1];
        const double d = p - 2.0 * q + r;
        offset = d < 0.0 ? 0.5 * (p - r) / d : 0.0;
    }
    return loHz * std::pow (hiHz / loHz, (best + offset) / steps);
}

std::vector<float> sine (double hz, double amplitude, int count)
{
    return qvtest::tones (count, { { hz, amplitude } }, rate);
}

class BundledModelTest : public PlayingModuleTest
{
protected:
    madeModule open (const Bundled& m) { return openBundled (m.folder, m.name); }

    // Free running: a reverb's tail plays on after the input stops.
    std::vector<float> play (jcModule& module, std::vector<float> x)
    {
        return PlayingModuleTest::play (module, std::move (x), true);
    }
};
} // namespace

// The network's model circuit is the described type, and every parameter its
// map turns is one the model declares; the switches start on the model's own
// default kinds, the knobs on its defaults but for the levels (unity there,
// where the models start 6 dB up).
TEST_F (BundledModelTest, EachModuleBuildsItsModelAndTurnsOnlyParametersItHas)
{
    for (const auto* m : bundled)
    {
        SCOPED_TRACE (m->name);
        if (! registered (*m))
            continue;
        auto module = open (*m);
        auto* circuit = module->findCircuit (2);
        ASSERT_NE (circuit, nullptr);
        EXPECT_EQ (circuit->getName(), m->circuit);

        // A fresh circuit holds exactly the model's declared parameters at
        // their defaults.
        const auto fresh = createFloatCircuit (m->circuit, 2, juce::ValueTree ("circuit"), nullptr, nullptr);
        ASSERT_NE (fresh, nullptr);
        jSimpleArchive archive (packedModule (*m).getFullPathName());
        const auto network = archive.readXml ("circuitnetwork.xml", true);
        ASSERT_NE (network, nullptr);
        int mapped = 0;
        for (auto* c : network->getChildWithTagNameIterator ("circuit"))
        {
            if (c->getIntAttribute ("SUID") != 2)
                continue;
            auto* map = c->getChildByName ("parametermap");
            ASSERT_NE (map, nullptr);
            for (int i = 0; i < map->getNumAttributes(); ++i)
            {
                const auto param = map->getAttributeName (i);
                SCOPED_TRACE (param.toStdString());
                const auto modelDefault = fresh->getStoredValue (param);
                ASSERT_FALSE (modelDefault.isVoid()) << "the model has no such parameter";
                ++mapped;
                const auto started = circuit->getParameterValue (param);
                if (param.startsWithChar ('i'))
                {
                    EXPECT_EQ ((int) started, (int) modelDefault);
                }
                else if (! juce::StringArray::fromTokens (m->levels, " ", "").contains (param))
                {
                    EXPECT_NEAR ((double) started, (double) modelDefault,
                                 1e-6 * std::max (1.0, std::abs ((double) modelDefault)));
                }
            }
        }
        EXPECT_GE (mapped, 2);
        release (module);
    }
}

// Through the whole engine (qv-render), every knob at 5 and the switches
// where the module starts: the bundled DI comes out within 3 dB of its own
// level, with nothing reported and every sample finite; an amplifier also
// within 3 dB of the British amp played the same way, so a player swapping
// amps keeps his level.
TEST_F (BundledModelTest, WithItsKnobsAtFiveEachPlaysTheDiAtItsOwnLevel)
{
    const auto in = juce::File (qvtest::sourcePath() + "/data/examples/guitar_di.wav");
    const auto input = qvtest::readWav (in);
    const double inputLevel = rms (input.getReadPointer (0), input.getNumSamples());
    // The level of each channel of the render, in dB against the DI.
    auto playAtFive = [&] (const char* folderName, const char* name, const char* held) {
        std::vector<double> levels;
        juce::StringArray command { qvtest::binaryPath() + "/tools/qv-render/qv-render", "--shared",
                                    qvtest::binaryPath() + "/shared", "--chain", "A:stomps:" + juce::String (name),
                                    "--in", in.getFullPathName(), "--bits", "32" };
        jSimpleArchive archive (moduletest::packedModule (folderName).getFullPathName());
        for (const auto& one : archive.readEntryAsValueTree ("default_preset.vt").getChildWithName ("automationmap"))
            if ((int) one.getProperty ("iTargetType") == 0 && one.getProperty ("param_map").toString() != "MODULE_ENABLE"
                && ! juce::StringArray::fromTokens (held, " ", "").contains (one.getProperty ("param_map").toString()))
                command.addArray ({ "--set", "0:" + one.getProperty ("param_map").toString() + "=5" });
        const auto out = folder.file (juce::String (folderName) + ".wav");
        command.addArray ({ "--out", out.getFullPathName() });
        const auto run = qvtest::runProgram (command, 120000);
        EXPECT_EQ (run.code, 0) << run.printed;
        EXPECT_FALSE (run.printed.contains ("qv-render:")) << run.printed;

        const auto buffer = qvtest::readWav (out);
        EXPECT_GT (buffer.getNumSamples(), (int) (2 * rate));
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const float* x = buffer.getReadPointer (c);
            int nonFinite = 0;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                nonFinite += std::isfinite (x[i]) ? 0 : 1;
            EXPECT_EQ (nonFinite, 0);
            levels.push_back (dB (rms (x, buffer.getNumSamples()) / inputLevel));
        }
        return levels;
    };
    const auto british = playAtFive ("britishamp", "British Crunch Amp", "");
    ASSERT_FALSE (british.empty());
    std::printf ("British Crunch Amp, knobs at 5: %+.2f dB against the DI\n", british[0]);
    int played = 0;
    for (const auto* m : bundled)
    {
        SCOPED_TRACE (m->name);
        if (! registered (*m))
            continue;
        ++played;
        const bool amp = qv::amps::registeredAmpTypes().contains (m->circuit);
        for (const double level : playAtFive (m->folder, m->name, m->held))
        {
            std::printf ("%s, knobs at 5: %+.2f dB against the DI\n", m->name, level);
            if (m->boost)
            {
                EXPECT_GT (level, 3.0);
                EXPECT_LT (level, 20.0);
            }
            else
            {
                EXPECT_NEAR (level, m->level, 3.0);
            }
            if (amp)
            {
                EXPECT_NEAR (level, british[0], 3.0) << "against the British amp";
            }
        }
    }
    if (played == 0)
        GTEST_SKIP() << "none of the models is registered in this build";
}

// A 220 Hz tone comes out at the interval the switch and the pedal set:
// the transposers with only their shifted copy (mix 10), the bender at the
// toe, half-way and at the heel.
TEST_F (BundledModelTest, ThePitchModulesMoveAToneByTheirInterval)
{
    struct Case
    {
        const Bundled* module;
        std::vector<std::pair<const char*, double>> settings;
        double semitones;
    };
    const Case cases[] = {
        { &raiser, { { "fMix", 10.0 }, { "iSemitones", 11 } }, 12.0 },
        { &raiser, { { "fMix", 10.0 }, { "iSemitones", 4 } }, 5.0 },
        { &tuner, { { "fMix", 10.0 }, { "iSemitones", 6 } }, -7.0 },
        { &tuner, { { "fMix", 10.0 }, { "iSemitones", 1 } }, -2.0 },
        { &bender, { { "fPedal", 10.0 }, { "iInterval", 8 } }, 12.0 },
        { &bender, { { "fPedal", 10.0 }, { "iInterval", 3 } }, -7.0 },
        { &bender, { { "fPedal", 5.0 }, { "iInterval", 8 } }, 6.0 },
        // Half the travel at the heel stays unison: the pedal at 7.5 is half
        // the bend.
        { &bender, { { "fPedal", 7.5 }, { "fHeel", 10.0 }, { "iInterval", 2 } }, -6.0 },
        { &bender, { { "fPedal", 0.0 }, { "iInterval", 9 } }, 0.0 },
        // The chord bender's switch runs from -36 up, its model's modes from
        // +24 down.
        { &chordBender, { { "fPedal", 10.0 }, { "iInterval", 8 } }, 12.0 },
        { &chordBender, { { "fPedal", 10.0 }, { "iInterval", 3 } }, -7.0 },
        { &chordBender, { { "fPedal", 5.0 }, { "iInterval", 9 } }, 12.0 },
        // The echoes alone, with no repeats and the shortest time: the fine
        // knob starts in tune.
        { &pitchEcho, { { "fMix", 10.0 }, { "fRepeats", 0.0 }, { "fTime", 0.0 }, { "iInterval", 25 } }, 12.0 },
        { &pitchEcho, { { "fMix", 10.0 }, { "fRepeats", 0.0 }, { "fTime", 0.0 }, { "iInterval", 6 } }, -7.0 },
        { &pitchEcho, { { "fMix", 10.0 }, { "fRepeats", 0.0 }, { "fTime", 0.0 }, { "iInterval", 13 } }, 0.0 },
    };
    const auto x = sine (220.0, 0.2, (int) (2 * rate));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.module->name) + " " + juce::String (c.semitones));
        if (! registered (*c.module))
            continue;
        auto module = open (*c.module);
        for (const auto& [name, value] : c.settings)
        {
            if (name[0] == 'i')
                module->say (name, (int) value, false);
            else
                set (*module, name, value);
        }
        engine.deliverQueuedMessages();
        play (*module, std::vector<float> ((size_t) (rate / 2)));
        const auto y = play (*module, x);
        const int from = (int) rate, count = (int) (0.5 * rate);
        const double wanted = 220.0 * std::pow (2.0, c.semitones / 12.0);
        const double found = dominantHz (y.data() + from, count, 80.0, 600.0);
        std::printf ("%s %+.0f semitones: %.2f Hz (%.2f wanted), level %+.2f dB\n", c.module->name, c.semitones,
                     found, wanted, dB (rms (y.data() + from, count) / rms (x.data() + from, count)));
        EXPECT_NEAR (found, wanted, 0.01 * wanted);
        release (module);
    }
}

// After a burst stops, each reverb's long knob at 10 rings far longer than at
// 0 (the spring's decay, the room's time), and mix 0 passes the guitar
// untouched. The spring rings on for seconds, so its tail is taken later.
TEST_F (BundledModelTest, TheReverbsRingOnWithTheirLongKnobAndMixZeroIsDry)
{
    struct Case
    {
        const Bundled& module;
        const char* knob;
        double tailFrom, tailFor; // seconds after the burst
        double ringsAboveDb;      // the tail at 10
        float dryWithin;
    };
    const Case cases[] = {
        { tank, "fDecay", 1.2, 1.0, -70.0, 1e-6f },
        { atrium, "fTime", 0.7, 0.5, -80.0, 1e-5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.module.name);
        if (! registered (c.module))
            continue;
        auto burst = sine (440.0, 0.3, (int) (0.2 * rate));
        burst.resize ((size_t) (3 * rate), 0.0f);
        double tails[2] {};
        for (int i = 0; i < 2; ++i)
        {
            auto module = open (c.module);
            set (*module, c.knob, i == 0 ? 0.0 : 10.0);
            set (*module, "fMix", 10.0);
            play (*module, std::vector<float> ((size_t) (rate / 2)));
            const auto y = play (*module, burst);
            tails[i] = rms (y.data() + (int) (c.tailFrom * rate), (int) (c.tailFor * rate));
            release (module);
        }
        std::printf ("%s tail %.1f..%.1f s after the burst: %s 0 %.1f dB, %s 10 %.1f dB\n", c.module.name,
                     c.tailFrom - 0.2, c.tailFrom - 0.2 + c.tailFor, c.knob, dB (tails[0] + 1e-12), c.knob,
                     dB (tails[1] + 1e-12));
        EXPECT_GT (dB (tails[1] + 1e-12), dB (tails[0] + 1e-12) + 12.0);
        EXPECT_GT (dB (tails[1]), c.ringsAboveDb) << "the knob at 10 still rings";

        auto module = open (c.module);
        set (*module, "fMix", 0.0);
        play (*module, std::vector<float> ((size_t) (rate / 2))); // the mix's glide
        const auto x = sine (330.0, 0.2, (int) rate);
        const auto y = play (*module, x);
        float worst = 0.0f;
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max (worst, std::abs (y[i] - x[i]));
        EXPECT_LT (worst, c.dryWithin);
        release (module);
    }
}

// The Analog Echo's first repeat of a click: free, the time knob at 5 is the
// model's 335 ms; synced, the note switch takes the time from the tempo the
// engine hands the module (120 BPM here): one beat 500 ms, half a beat
// 250 ms, a dotted half beat 375 ms.
TEST_F (BundledModelTest, TheEchoRepeatsAfterTheKnobsTimeOrTheTemposNote)
{
    SKIP_UNLESS_REGISTERED (echo);
    struct Case
    {
        int sync, note;
        double ms;
    };
    const Case cases[] = { { 0, 10, 335.0 }, { 1, 10, 500.0 }, { 1, 7, 250.0 }, { 1, 9, 375.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ms) + " ms");
        auto module = open (echo);
        module->say ("iSync", c.sync, false);
        module->say ("iNote", c.note, false);
        set (*module, "fMix", 10.0);
        set (*module, "fRepeats", 0.0);
        // The delay glides to its new time.
        play (*module, std::vector<float> ((size_t) (2 * rate)));
        std::vector<float> click ((size_t) rate);
        for (int i = 0; i < 48; ++i)
            click[(size_t) i] = 0.5f * std::sin (twoPi * i / 48.0);
        const auto y = play (*module, click);
        // Where the repeat's energy peaks, over 5 ms windows.
        int best = 0;
        double bestEnergy = 0.0;
        const int window = (int) (0.005 * rate);
        for (int at = (int) (0.1 * rate); at + window < (int) y.size(); at += window / 5)
        {
            const double e = rms (y.data() + at, window);
            if (e > bestEnergy)
            {
                bestEnergy = e;
                best = at + window / 2;
            }
        }
        const double foundMs = 1000.0 * best / rate;
        std::printf ("analog echo sync %d note %d: repeat at %.1f ms (%.0f wanted)\n", c.sync, c.note, foundMs, c.ms);
        EXPECT_GT (bestEnergy, 1e-4);
        EXPECT_NEAR (foundMs, c.ms, 6.0);
        release (module);
    }
}

// A low and a high tone of equal strength: at the heel the wah passes the
// low one far above the high one, at the toe the other way round.
TEST_F (BundledModelTest, TheWahPedalMovesItsPeakFromLowToHigh)
{
    SKIP_UNLESS_REGISTERED (wah);
    const auto x = qvtest::tones ((int) (2 * rate), { { 250.0, 0.1 }, { 2400.0, 0.1 } }, rate);
    double lowOverHigh[2] {};
    for (int i = 0; i < 2; ++i)
    {
        auto module = open (wah);
        set (*module, "fPedal", i == 0 ? 0.0 : 10.0);
        play (*module, std::vector<float> ((size_t) (rate / 2))); // the pedal's glide
        const auto y = play (*module, x);
        const int from = (int) rate, count = (int) (0.5 * rate);
        lowOverHigh[i] = dB (qvtest::amplitudeAt (y.data() + from, count, 250.0, rate)
                             / qvtest::amplitudeAt (y.data() + from, count, 2400.0, rate));
        release (module);
    }
    std::printf ("wah 250 Hz over 2400 Hz: heel %+.1f dB, toe %+.1f dB\n", lowOverHigh[0], lowOverHigh[1]);
    EXPECT_GT (lowOverHigh[0], 10.0);
    EXPECT_LT (lowOverHigh[1], -10.0);
}

// The Pitch Echo's first repeat of a click, at unison: free, the time knob
// at 5 is the model's 300 ms; synced at the engine's 120 BPM, one beat
// 500 ms and a quarter beat 125 ms.
TEST_F (BundledModelTest, ThePitchEchoRepeatsAfterTheKnobsTimeOrTheTemposNote)
{
    SKIP_UNLESS_REGISTERED (pitchEcho);
    struct Case
    {
        int sync, note;
        double ms;
    };
    const Case cases[] = { { 0, 10, 300.0 }, { 1, 10, 500.0 }, { 1, 5, 125.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ms) + " ms");
        auto module = open (pitchEcho);
        module->say ("iSync", c.sync, false);
        module->say ("iNote", c.note, false);
        module->say ("iInterval", 13, false);
        set (*module, "fMix", 10.0);
        set (*module, "fRepeats", 0.0);
        play (*module, std::vector<float> ((size_t) rate));
        std::vector<float> click ((size_t) rate);
        for (int i = 0; i < 48; ++i)
            click[(size_t) i] = 0.5f * std::sin (twoPi * i / 48.0);
        const auto y = play (*module, click);
        int best = 0;
        double bestEnergy = 0.0;
        const int window = (int) (0.005 * rate);
        for (int at = 0; at + window < (int) y.size(); at += window / 5)
        {
            const double e = rms (y.data() + at, window);
            if (e > bestEnergy)
            {
                bestEnergy = e;
                best = at + window / 2;
            }
        }
        const double foundMs = 1000.0 * best / rate;
        std::printf ("pitch echo sync %d note %d: repeat at %.1f ms (%.0f wanted)\n", c.sync, c.note, foundMs, c.ms);
        EXPECT_GT (bestEnergy, 1e-4);
        EXPECT_NEAR (foundMs, c.ms, 8.0);
        release (module);
    }
}

// The Spinning Cabinet's pedal names its speeds with the model's own words,
// read back through the module: Slow and Fast while the rotors run, the
// footswitch moving between them, and the preset keeps the texts the model
// declares.
TEST_F (BundledModelTest, TheSpinningCabinetShowsTheModelsNamesForItsSpeeds)
{
    if (! registered (spinCab))
        GTEST_SKIP() << "the rotary is not registered in this build";
    auto module = open (spinCab);
    play (*module, std::vector<float> ((size_t) (rate / 10)));
    EXPECT_EQ (module->getMessageValue ("cSpeed_0").toString(), "Slow");
    EXPECT_EQ (module->getMessageValue ("cSpeed_1").toString(), "Fast");
    module->say ("iSpeed", 1, false);
    engine.deliverQueuedMessages();
    play (*module, std::vector<float> ((size_t) (rate / 10)));
    EXPECT_EQ ((int) module->findCircuit (2)->getParameterValue ("iSpeedKind"), 1);
    EXPECT_EQ (module->getMessageValue ("cSpeed_1").toString(), "Fast");
    release (module);
    // Nothing the pedal stores writes over the texts.
    jSimpleArchive archive (packedModule (spinCab).getFullPathName());
    const auto preset = archive.readEntryAsValueTree ("default_preset.vt");
    int circuits = 0;
    for (const auto& c : preset)
    {
        if (! c.hasType ("circuit"))
            continue;
        ++circuits;
        EXPECT_FALSE (c.hasProperty ("iSpeedList_0"));
        EXPECT_FALSE (c.hasProperty ("iSpeedList_1"));
        EXPECT_FALSE (c.hasProperty ("cSpeed_0"));
    }
    EXPECT_EQ (circuits, 1);
}

// The crusher's bit switches in the rack set the custom modes: with the
// pattern on custom, muting the top bit changes what plays (the mode reads
// back from the model); on a fixed pattern the same switch changes nothing,
// and custom with every bit passed plays as the clean pattern.
TEST_F (BundledModelTest, TheCrushersBitSwitchesPlayOnlyOnTheCustomPattern)
{
    SKIP_UNLESS_REGISTERED (crusher);
    const auto x = sine (220.0, 0.5, (int) rate);
    auto playWith = [&] (int pattern, int topBit, int* readBack = nullptr) {
        auto module = open (crusher);
        module->say ("iPattern", pattern, false);
        module->say ("iBit1", topBit, false);
        set (*module, "fMix", 10.0);
        play (*module, std::vector<float> ((size_t) (rate / 4)));
        auto y = play (*module, x);
        if (readBack != nullptr)
            *readBack = (int) module->findCircuit (2)->getParameterValue ("iBit_1_Mode");
        release (module);
        return std::vector<float> (y.begin() + (int) (rate / 2), y.end());
    };
    // The difference of two renders against the first, in dB.
    auto apart = [] (const std::vector<float>& a, const std::vector<float>& b) {
        std::vector<float> d (a.size());
        for (size_t i = 0; i < a.size(); ++i)
            d[i] = a[i] - b[i];
        return dB (rms (d.data(), (int) d.size()) / rms (a.data(), (int) a.size()) + 1e-12);
    };
    int mode = -1;
    const auto customPass = playWith (11, 0), customMuted = playWith (11, 1, &mode);
    const auto fixedPass = playWith (0, 0), fixedMuted = playWith (0, 1);
    std::printf ("crusher top bit muted on custom: %.1f dB apart; on the clean pattern %.1f dB\n",
                 apart (customPass, customMuted), apart (fixedPass, fixedMuted));
    EXPECT_EQ (mode, 1);
    EXPECT_GT (apart (customPass, customMuted), -20.0);
    EXPECT_LT (apart (fixedPass, fixedMuted), -100.0);
    EXPECT_LT (apart (fixedPass, customPass), -100.0);
}

// The Foot Volume's pedal and floor by the two tapers: full at the toe,
// silent at the heel over a zero floor, the floor's level at the heel, and
// half-way the straight taper at -6 dB with the audio taper far below it.
TEST_F (BundledModelTest, TheFootVolumeFollowsItsPedalThroughItsTaper)
{
    SKIP_UNLESS_REGISTERED (footVolume);
    const auto x = sine (440.0, 0.2, (int) rate);
    const double in = rms (x.data() + (int) (rate / 2), (int) (rate / 2));
    auto levelAt = [&] (double pedal, double floor, int taper) {
        auto module = open (footVolume);
        set (*module, "fPedal", pedal);
        set (*module, "fMin", floor);
        module->say ("iTaper", taper, false);
        play (*module, std::vector<float> ((size_t) (rate / 2))); // the gain's glide
        const auto y = play (*module, x);
        release (module);
        return dB (rms (y.data() + (int) (rate / 2), (int) (rate / 2)) / in + 1e-12);
    };
    EXPECT_NEAR (levelAt (10.0, 0.0, 0), 0.0, 0.05);
    EXPECT_LT (levelAt (0.0, 0.0, 0), -80.0);
    EXPECT_NEAR (levelAt (0.0, 5.0, 1), -6.02, 0.1);
    const double linearHalf = levelAt (5.0, 0.0, 1), audioHalf = levelAt (5.0, 0.0, 0);
    std::printf ("foot volume half-way: linear %.1f dB, audio %.1f dB\n", linearHalf, audioHalf);
    EXPECT_NEAR (linearHalf, -6.02, 0.1);
    EXPECT_LT (audioHalf, linearHalf - 12.0);
}

// The Space Chorus's buttons as the panel reads them (the module's values,
// which it polls): from 3 and 4 down, pressing 1 lets 3 go; pressing 2 then
// lets 4 go; releasing 1 leaves 2 alone down, and releasing 2, the last one
// down, is refused. Each state is the model's, stored back.
TEST_F (BundledModelTest, TheSpaceChorusButtonsShowWhatTheModelHolds)
{
    SKIP_UNLESS_REGISTERED (spaceChorus);
    auto module = open (spaceChorus);
    auto states = [&] {
        engine.deliverQueuedMessages();
        play (*module, std::vector<float> (64));
        juce::String s;
        for (int b = 1; b <= 4; ++b)
            s << (int) module->getMessageValue ("iButton" + juce::String (b));
        return s;
    };
    EXPECT_EQ (states(), "0011");
    const std::pair<int, int> presses[] = { { 1, 1 }, { 2, 1 }, { 1, 0 }, { 2, 0 } };
    const char* const wanted[] = { "1001", "1100", "0100", "0100" };
    for (size_t i = 0; i < std::size (presses); ++i)
    {
        SCOPED_TRACE (i);
        module->say ("iButton" + juce::String (presses[i].first), presses[i].second, false);
        EXPECT_EQ (states(), wanted[i]);
    }
    release (module);
}
} // namespace
} // namespace bundledmodels_tests
