#include "clones/cloneplayer.h"
#include "clones/cloneplayerregistration.h"

#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/moduleservices.h"
#include "circuits/framework/showalert.h"
#include "clones/clonelibrary.h"
#include "presets/hostservices.h"
#include "tests/clones/clonefiles.h"
#include "tests/clones/clonemodelfixture.h"
#include "tests/support/alloccount.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using kvtTG::tonegraft_player;

namespace cloneplayertest
{
// The notifications a player's module passed on to its engine, in order.
struct ShownNotifications
{
    void add (const juce::String& text)
    {
        const std::lock_guard<std::mutex> guard (lock);
        texts.add (text);
    }
    std::mutex lock;
    juce::StringArray texts;
};

// The module a player lives in: its processing lock, the messages the
// player sends it and an editor component.
class PlayerModule final : public jcModuleServices
{
public:
    juce::CriticalSection* getAudioLock() override { return &lock; }
    // What the engine's notifications get (the module's message display).
    void showMessage (const juce::String& text) override { shown.add (text); }
    bool isAudioPrepared() const override { return true; }
    bool getAlwaysApplyTransformations() const override { return false; }
    void setAlwaysApplyTransformations (bool) override {}
    juce::String getName() const override { return "Tonegraft Player"; }
    void prepare (bool, bool, bool) override {}
    void refreshControlPanel() override { ++repaints; }
    juce::Component* getEditorComponent() override { return &editor; }
    void say (const juce::String& message, const juce::var& value1, const juce::var& value2, const juce::var&) override
    {
        const std::lock_guard<std::mutex> guard (sayLock);
        said.push_back ({ message, value1.toString(), static_cast<bool> (value2) });
    }
    bool setParameter (const juce::String&, const juce::var&, bool) override { return true; }
    juce::var getMessageValue (const juce::String&) override { return {}; }
    void setStateProperty (const juce::String&, const juce::var&) override {}
    jcEngineServices* getEngine() override { return nullptr; }
    jcModuleGuiServices* getModuleGui() override { return nullptr; }

    struct Said
    {
        juce::String message, value;
        bool refresh;
    };
    juce::CriticalSection lock;
    juce::Component editor;
    ShownNotifications shown;
    std::mutex sayLock;
    std::vector<Said> said;
    int repaints = 0;
};

constexpr double rate = 48000.0;

// A shared data folder with three clones and one file that is no clone:
//   amp.tg    the fixture amp (knobs 6, 4, 7, 5.5; cabinet options 1)
//   amp2.tg   the same amp with its tone knobs and level moved
//   super.sc  a super clone of three
//   bad.tg    a package whose model bytes are not a model
struct PlayerFixture : clonetest::SharedFolderFixture
{
    PlayerModule module;
    ShownNotifications& shown = module.shown;

    static juce::MemoryBlock packaged (const std::string& image, const std::string& meta)
    {
        const juce::MemoryBlock model (image.data(), image.size());
        return clonetest::handPackage (model, { { "meta.txt", 0, 0, clonetest::textBytes (meta) } });
    }

    void SetUp() override
    {
        SharedFolderFixture::SetUp();
        put ("clones/amp.tg", packaged (clonefixture::write (clonefixture::ampCloneImage()),
                                         "name = Amp One\ncaboptions = 1\nskin = skins/amp\n"));
        auto second = clonefixture::ampCloneImage();
        const double knobs[4] = { 2, 8, 3, 9 };
        std::copy (knobs, knobs + 4, second.tone.knobs);
        second.outDb = -3.0f;
        put ("clones/amp2.tg", packaged (clonefixture::write (second), "name = Amp Two\ncaboptions = 2\nskin = skins/two\n"));
        put ("clones/super.sc", packaged (clonefixture::write (clonefixture::superCloneImage (3)), "name = Super\n"));
        put ("clones/bad.tg", clonetest::cloneWithMeta ("name = Bad\n"));
        kvtTG::getCloneLibrary().invalidateCloneCache (true);
    }

    void TearDown() override
    {
        kvtTG::getCloneLibrary().invalidateCloneCache (true);
        SharedFolderFixture::TearDown();
    }

    template <typename T>
    std::unique_ptr<tonegraft_player<T>> makePlayer (const juce::String& clone = "amp.tg",
                                                     juce::ValueTree tree = juce::ValueTree ("circuit"))
    {
        auto p = std::make_unique<tonegraft_player<T>> ("tonegraft_player", 1, tree, nullptr, &module);
        p->declareParameters();
        if (clone.isNotEmpty())
            p->addParameter ("cCloneFile", clone, true);
        p->sampleRate = rate;
        p->reset();
        return p;
    }
};

// Feeds one sample and answers the left output.
template <typename T>
float play (tonegraft_player<T>& p, float x)
{
    float in[2] = { x, x };
    p.getInputPin (0)->value = in;
    p.processMono();
    p.getInputPin (0)->value = p.getInputPin (0)->zero;
    return p.getOutputValuePtr (0)[0];
}

double stored (II_circuit& p, const char* name)
{
    return static_cast<double> (p.getStoredValue (name));
}

using ClonePlayer = PlayerFixture;
using CloneSwapThreads = PlayerFixture;

template <typename T>
struct ClonePlayerTyped : PlayerFixture
{
};
using SampleTypes = ::testing::Types<float, double>;
} // namespace cloneplayertest

using namespace cloneplayertest;
TYPED_TEST_SUITE (ClonePlayerTyped, SampleTypes);

TEST_F (ClonePlayer, DeclaresItsParametersAndAnswersStatusFromItsOwnState)
{
    registerTonegraftPlayerCircuit();
    const auto* entry = circuitRegistry::find ("tonegraft_player");
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->searchText, "tonegraft_player Tonegraft Player");
    EXPECT_EQ (entry->description, "Tonegraft Player.");
    EXPECT_EQ (entry->categories, juce::StringArray ("Misc"));
    EXPECT_EQ (entry->date, "230301");

    juce::ValueTree tree ("circuit");
    tree.setProperty ("fBass", 9.0, nullptr); // a value set before is kept
    tonegraft_player<float> p ("tonegraft_player", 1, tree, nullptr, &module);
    p.declareParameters();
    const std::pair<const char*, juce::var> declared[] = {
        { "iCanMorph", 0 },     { "fMorph", 0.0 },          { "fGain", 0.0 },          { "fSag", 0.0 },
        { "fChug", 0.0 },       { "fBass", 9.0 },           { "fMid", 5.0 },           { "fTreble", 5.0 },
        { "fPresence", 5.0 },   { "fMaster", 0.0 },         { "iCab4way", 0 },         { "cCloneFile", "default.tg" },
        { "cCloneName", "Clone Name" }, { "iCloneHasCab", 0 }, { "iUsesCloneCab", 0 }, { "iEnableCabOff", 0 },
        { "iEnableRIR", 0 },    { "iEnableCabKnob", 0 },
    };
    EXPECT_EQ (tree.getNumProperties(), 18);
    for (const auto& [name, value] : declared)
        EXPECT_EQ (tree.getProperty (name), value) << name;
    // In declaration order on a tree of its own.
    juce::ValueTree fresh ("circuit");
    tonegraft_player<double> (juce::String ("tonegraft_player"), 2, fresh, nullptr, nullptr).declareParameters();
    ASSERT_EQ (fresh.getNumProperties(), 18);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ (fresh.getPropertyName (i).toString(), declared[i].first);

    // Before any load the status values come from the player's fields.
    EXPECT_EQ (p.getStoredValue ("cCloneName").toString(), "");
    EXPECT_EQ (stored (p, "iEnableRIR"), 1);
    EXPECT_EQ (stored (p, "iEnableCabKnob"), 1);
    EXPECT_EQ (stored (p, "iEnableCabOff"), 0);
    EXPECT_EQ (p.getInputPinName (0), "In");
    EXPECT_EQ (p.getOutputPinName (0), "Out");
    EXPECT_FALSE (p.setParameter ("fBass", 3.0));
    EXPECT_FALSE (p.setParameter ("iEnableRIR", 0));
    EXPECT_EQ (stored (p, "iEnableRIR"), 1);
}

TEST_F (ClonePlayer, ResetLoadsTheStoredCloneAndPublishesItsKnobs)
{
    auto p = makePlayer<float>();
    const auto& slot = p->getSlot (p->getActiveSlot());
    EXPECT_TRUE (slot.model.ready);
    EXPECT_EQ (p->getStoredValue ("cCloneName").toString(), "Amp One");
    // Cabinet options 1.
    EXPECT_EQ (stored (*p, "iEnableCabOff"), 0);
    EXPECT_EQ (stored (*p, "iEnableRIR"), 1);
    EXPECT_EQ (stored (*p, "iEnableCabKnob"), 1);
    EXPECT_EQ (stored (*p, "iCloneHasCab"), 1);
    const std::pair<const char*, double> knobs[] = { { "fBass", 6 }, { "fMid", 4 }, { "fTreble", 7 },
                                                     { "fPresence", 5.5 }, { "fGain", 0 } };
    for (const auto& [name, value] : knobs)
        EXPECT_FLOAT_EQ (static_cast<double> (p->getProperties().getProperty (name)), value) << name;
    EXPECT_EQ (static_cast<int> (p->getProperties().getProperty ("iCab4way")), 1);
    EXPECT_FLOAT_EQ (slot.model.params.toneSettings.treble, 7.0f);

    // A reset sends the skin's location, never the skin.
    ASSERT_EQ (module.said.size(), 1u);
    EXPECT_EQ (module.said[0].message, "load skin location");
    EXPECT_EQ (module.said[0].value, "clones/amp.tg");

    // A faded load with the editor's name sends the skin with a refresh;
    // the SkipGUI name with the clone already stored loads nothing.
    module.said.clear();
    p->setParameter ("cCloneFileSkipGUI", "AMP.TG");
    EXPECT_TRUE (module.said.empty());
    p->addParameter ("cCloneFile", "amp2.tg", true);
    p->setParameter ("cCloneFile", "amp2.tg");
    ASSERT_EQ (module.said.size(), 2u);
    EXPECT_EQ (module.said[1].message, "load skin");
    EXPECT_EQ (module.said[1].value, "skins/two");
    EXPECT_TRUE (module.said[1].refresh);
    EXPECT_EQ (p->getStoredValue ("cCloneName").toString(), "Amp Two");
    EXPECT_EQ (stored (*p, "iEnableCabOff"), 2);
    EXPECT_EQ (stored (*p, "iEnableCabKnob"), 0);
    EXPECT_FLOAT_EQ (static_cast<double> (p->getProperties().getProperty ("fBass")), 2.0);
}

TYPED_TEST (ClonePlayerTyped, KnobsGlideToTheirTargetsAlongTheSmoothingCurve)
{
    using T = TypeParam;
    auto p = this->template makePlayer<T>();
    const auto& model = p->getSlot (p->getActiveSlot()).model;
    for (int n = 0; n < 64; ++n)
        play (*p, 0.1f);
    ASSERT_EQ (model.params.toneSettings.bass, T (6));

    p->setParameter ("fBass", 9.0);
    // A quarter of 0.125 s of ticks; each moves a fixed share of the rest.
    const auto steps = static_cast<int> (std::round (rate * 0.125 * 0.25));
    const T e = std::exp (T (-2) * static_cast<T> (3.141592653589793) / static_cast<T> (steps));
    T expected = T (6);
    T previous = T (6);
    for (int n = 1; n <= steps; ++n)
    {
        play (*p, 0.1f);
        expected = n == steps ? T (9) : T (9) * (T (1) - e) + expected * e;
        const T now = model.params.toneSettings.bass;
        ASSERT_NEAR (now, expected, 1e-5) << n;
        ASSERT_GE (now, previous) << n;
        // No step: no tick moves more than the curve's first one.
        ASSERT_LE (now - previous, T (3) * (T (1) - e) * T (1.0001) + T (1e-6)) << n;
        previous = now;
    }
    EXPECT_EQ (model.params.toneSettings.bass, T (9));

    // The morph control settles four times slower.
    p->setParameter ("fMorph", 1.0);
    for (int n = 0; n < steps; ++n)
        play (*p, 0.1f);
    EXPECT_LT (model.params.morph, T (1));
    for (int n = 0; n < 3 * steps; ++n)
        play (*p, 0.1f);
    EXPECT_EQ (model.params.morph, T (1));
}

TEST_F (ClonePlayer, GainDrivesTheMorphOfASuperClone)
{
    auto p = makePlayer<float> ("super.sc");
    ASSERT_EQ (stored (*p, "iCanMorph"), 1);
    const double gainBefore = p->getSlot (p->getControlSlot()).controls.gain.target;
    const std::pair<double, double> cases[] = { { -15, 0 }, { 0, 0.5 }, { 15, 1 }, { 40, 1 }, { -40, 0 }, { -7.5, 0.25 } };
    for (const auto& [gain, morph] : cases)
    {
        p->setParameter ("fGain", gain);
        EXPECT_NEAR (static_cast<double> (p->getProperties().getProperty ("fMorph")), morph, 1e-6) << gain;
        EXPECT_NEAR (p->getSlot (p->getControlSlot()).controls.morph.target, morph, 1e-6) << gain;
        EXPECT_NEAR (stored (*p, "fGain"), std::clamp (gain, -15.0, 15.0), 1e-5) << gain;
    }
    EXPECT_EQ (p->getSlot (p->getControlSlot()).controls.gain.target, gainBefore);
}

// A clone whose morph flag is set over an empty morph list, chosen after a
// super clone until it is read into the slot the super clone played in,
// plays as a plain clone; the slot keeps no pointer into the super clone's
// freed morph list (under ASan, the set-up reading one ends the run).
TYPED_TEST (ClonePlayerTyped, AMorphFlagWithoutEntriesLoadsAsAPlainCloneWhereASuperClonePlayed)
{
    using T = TypeParam;
    auto flagged = clonefixture::ampCloneImage();
    flagged.morphEnabled = true;
    this->put ("clones/flagged.tg", PlayerFixture::packaged (clonefixture::write (flagged), "name = Flagged\n"));
    kvtTG::getCloneLibrary().invalidateCloneCache (true);

    auto p = this->template makePlayer<T>();
    // Without audio in between, each load reads into the slot the one
    // before gave up: the third lands where the super clone was read.
    for (const char* file : { "super.sc", "flagged.tg", "flagged.tg" })
    {
        p->addParameter ("cCloneFile", file, true);
        p->setParameter ("cCloneFile", file);
    }
    EXPECT_TRUE (this->shown.texts.isEmpty()) << this->shown.texts.joinIntoString ("\n");
    const auto x = clonefixture::guitarSignal (rate, 0.2);
    float peak = 0;
    for (float v : x)
        peak = std::max (peak, std::abs (play (*p, v)));
    EXPECT_TRUE (std::isfinite (peak));
    EXPECT_GT (peak, 0.0f);
    EXPECT_EQ (p->getStoredValue ("cCloneName").toString(), "Flagged");
    EXPECT_EQ (stored (*p, "iCanMorph"), 0);
    const auto& model = p->getSlot (p->getActiveSlot()).model;
    EXPECT_TRUE (model.ready);
    EXPECT_FALSE (model.isMorphing());
    for (const kvtTG::IMorphingComponent<T>* part :
         { static_cast<const kvtTG::IMorphingComponent<T>*> (&model),
           static_cast<const kvtTG::IMorphingComponent<T>*> (&model.genericDistortion),
           static_cast<const kvtTG::IMorphingComponent<T>*> (&model.dynamicBias) })
    {
        EXPECT_FALSE (part->morphingEnabled);
        EXPECT_EQ (part->paramsA, nullptr);
        EXPECT_EQ (part->paramsB, nullptr);
    }
}

TEST_F (ClonePlayer, CabinetSwitchAndOutputCompensation)
{
    auto p = makePlayer<double>();
    const struct
    {
        int value;
        bool cabinet;
        double compensation;
    } cases[] = { { 0, false, 2.5 }, { 2, false, 1.0 }, { 1, true, 2.5 } };
    for (const auto& c : cases)
    {
        const double before = p->getCompensation();
        p->addParameter ("iCab4way", c.value, true);
        p->setParameter ("iCab4way", c.value);
        play (*p, 0.0f);
        EXPECT_EQ (p->getSlot (p->getActiveSlot()).model.params.keepCabInPostFIR, c.cabinet) << c.value;
        EXPECT_EQ (stored (*p, "iUsesCloneCab"), c.cabinet ? 1 : 0);
        // 1 % of the remaining difference per sample.
        EXPECT_NEAR (p->getCompensation(), c.compensation * 0.01 + before * 0.99, 1e-12) << c.value;
        for (int n = 0; n < 3000; ++n)
            play (*p, 0.0f);
        EXPECT_NEAR (p->getCompensation(), c.compensation, 1e-9) << c.value;
    }
}

// Fade-out by 0.01 a sample, the swap in the sample the gain reaches 0,
// 2048 silent samples from there, fade-in to 1; no jump in the output
// beyond what the fade itself makes.
TYPED_TEST (ClonePlayerTyped, FadedSwapRunsItsTimings)
{
    using T = TypeParam;
    auto p = this->template makePlayer<T>();
    const auto x = clonefixture::guitarSignal (rate, 0.5);
    size_t n = 0;
    float last = 0.0f, steadyJump = 0.0f, peak = 0.0f;
    for (; n < 6000; ++n)
    {
        const float y = play (*p, x[n]);
        if (n > 1000)
            steadyJump = std::max (steadyJump, std::abs (y - last));
        peak = std::max (peak, std::abs (y));
        last = y;
    }
    const int before = p->getActiveSlot();
    p->addParameter ("cCloneFile", "amp2.tg", true);
    p->setParameter ("cCloneFile", "amp2.tg");
    EXPECT_EQ (p->getActiveSlot(), before);
    EXPECT_EQ (p->getControlSlot(), 1 - before);

    const int fadeSamples = std::is_same_v<T, float> ? 101 : 100;
    std::vector<T> gains;
    std::vector<float> out;
    std::vector<int> active;
    for (size_t k = 0; k < 2 * 101 + 2048 + 50; ++k, ++n)
    {
        out.push_back (play (*p, x[n]));
        gains.push_back (p->getFadeGain());
        active.push_back (p->getActiveSlot());
    }
    for (int k = 0; k < fadeSamples - 1; ++k)
    {
        ASSERT_GT (gains[k], T (0)) << k;
        ASSERT_EQ (active[k], before) << k;
    }
    ASSERT_EQ (gains[fadeSamples - 1], T (0));
    EXPECT_EQ (active[fadeSamples - 1], 1 - before);
    // Silent for 2048 samples counted from the swap.
    const size_t swap = fadeSamples - 1;
    for (size_t k = swap; k < swap + 2048; ++k)
        ASSERT_EQ (out[k], 0.0f) << k;
    EXPECT_NE (out[swap + 2048], 0.0f);
    EXPECT_NEAR (gains[swap + 2048], T (0.01), 1e-6);
    const size_t end = swap + 2048 + fadeSamples - 1;
    EXPECT_LT (gains[end - 1], T (1));
    EXPECT_EQ (gains[end], T (1));
    EXPECT_EQ (p->getControlSlot(), p->getActiveSlot());

    float jump = 0.0f;
    for (size_t k = 0; k < out.size(); ++k)
    {
        jump = std::max (jump, std::abs (out[k] - last));
        last = out[k];
    }
    EXPECT_LE (jump, 1.5f * steadyJump + 0.02f * peak);
}

TEST_F (ClonePlayer, ASecondLoadDuringTheFadeOutSwapsOnce)
{
    auto p = makePlayer<double>();
    p->addParameter ("cCloneFile", "amp2.tg", true);
    p->setParameter ("cCloneFile", "amp2.tg");
    for (int k = 0; k < 50; ++k)
        play (*p, 0.1f);
    p->addParameter ("cCloneFile", "super.sc", true);
    p->setParameter ("cCloneFile", "super.sc");
    int swaps = 0, slot = p->getActiveSlot();
    for (int k = 0; k < 3000; ++k)
    {
        play (*p, 0.1f);
        swaps += p->getActiveSlot() != slot ? 1 : 0;
        slot = p->getActiveSlot();
    }
    EXPECT_EQ (swaps, 1);
    EXPECT_EQ (p->getStoredValue ("cCloneName").toString(), "Super");
    EXPECT_TRUE (p->getSlot (p->getActiveSlot()).model.isMorphing());
}

// Each failure keeps the playing clone: the output is that of a player that
// never saw the request, nothing is published, and the user is told why.
TEST_F (ClonePlayer, AFailedLoadKeepsTheCloneThatPlays)
{
    // In a folder of its own: taking it away leaves the clones folder's time,
    // which the library watches, as it was.
    put ("clones/sub/gone.tg", clonetest::loadFile (shared.folder().getChildFile ("clones/amp.tg")));
    put ("clones/sub/huge.tg", clonetest::loadFile (shared.folder().getChildFile ("clones/amp.tg")));
    // What a clones folder may hold that is no clone file: each told as what
    // it is, not as a clone the library lost.
    const auto odd = shared.folder().getChildFile ("clones/odd");
    ASSERT_TRUE (odd.createDirectory());
    ASSERT_TRUE (odd.getChildFile ("empty.tg").create());
    ASSERT_EQ (::mkfifo (odd.getChildFile ("pipe.tg").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (odd.getChildFile ("folder.tg").createDirectory());
    ASSERT_EQ (::symlink ("loop.tg", odd.getChildFile ("loop.tg").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("absent.tg", odd.getChildFile ("dangling.tg").getFullPathName().toRawUTF8()), 0);
    kvtTG::getCloneLibrary().invalidateCloneCache (true);
    const struct
    {
        const char* file;
        const char* message;
    } cases[] = {
        { "nowhere.tg", "Error. Could not find\nnowhere.tg\nin clone cache." },
        { "../../etc/passwd", "Error. Could not find\n../../etc/passwd\nin clone cache." },
        { "sub/gone.tg", "Error. Could not load clone sub/gone.tg\nThe file may be missing or corrupt." },
        // Grown past any clone since the library listed it.
        { "sub/huge.tg", "Error. Could not load clone sub/huge.tg\nThe clone file huge.tg is 67108865 bytes long, "
                         "more than the 64 MiB of the largest clone." },
        { "bad.tg", "Error. Could not load clone bad.tg\nThe file may be corrupt or is no longer compatible with "
                    "this version of the program." },
        { "odd/empty.tg", "Error. Could not load clone odd/empty.tg\nempty.tg is empty." },
        { "odd/pipe.tg", "Error. Could not load clone odd/pipe.tg\npipe.tg is a pipe, not a clone file." },
        { "odd/folder.tg", "Error. Could not load clone odd/folder.tg\nfolder.tg is a folder, not a clone file." },
        { "odd/loop.tg", "Error. Could not load clone odd/loop.tg\nloop.tg is a link that leads round in a loop." },
        { "odd/dangling.tg", "Error. Could not load clone odd/dangling.tg\ndangling.tg is a link to a file that does "
                             "not exist." },
        // A preset's name, shown as it is stored and never as commands.
        { "\x1b[2J\xe2\x80\xae.tg", "Error. Could not find\n\\x1b[2J\\u202e.tg\nin clone cache." },
        { "\xff.tg", "Error. Could not find\n\\xff.tg\nin clone cache." },
    };
    for (const auto& c : cases)
    {
        auto p = makePlayer<float>();
        auto reference = makePlayer<float>();
        if (juce::String (c.file) == "sub/gone.tg")
            shared.folder().getChildFile ("clones/sub/gone.tg").deleteFile();
        if (juce::String (c.file) == "sub/huge.tg")
        {
            ASSERT_EQ (::truncate (shared.folder().getChildFile ("clones/sub/huge.tg").getFullPathName().toRawUTF8(),
                                   kvtTG::maxCloneFileBytes + 1),
                       0);
        }
        shown.texts.clear();
        p->setParameter ("fBass", 8.0);
        reference->setParameter ("fBass", 8.0);
        // As a preset's bytes give the name, UTF-8 or not.
        const auto file = juce::String::fromUTF8 (c.file);
        p->addParameter ("cCloneFile", file, true);
        p->setParameter ("cCloneFile", file);
        // The reader's reason follows a model it refused.
        ASSERT_EQ (shown.texts.size(), 1) << c.file;
        EXPECT_TRUE (shown.texts[0].startsWith (c.message)) << qv::shownOnOneLine (shown.texts[0]);
        EXPECT_FLOAT_EQ (static_cast<double> (p->getProperties().getProperty ("fBass")), 6.0) << c.file;
        EXPECT_EQ (p->getControlSlot(), p->getActiveSlot());
        const auto x = clonefixture::guitarSignal (rate, 0.1);
        for (size_t n = 0; n < x.size(); ++n)
            ASSERT_EQ (play (*p, x[n]), play (*reference, x[n])) << c.file << " at " << n;
        EXPECT_TRUE (p->getSlot (p->getActiveSlot()).model.ready);
    }
}

// A clone is read and checked while the audio thread keeps its lock: the
// verdict on a damaged file arrives before the lock is let go.
TEST_F (ClonePlayer, ReadingACloneLeavesTheProcessingLockFree)
{
    auto p = makePlayer<float>();
    std::thread loader;
    bool toldWhileHeld = false;
    {
        const juce::ScopedLock audio (module.lock);
        loader = std::thread ([&] {
            p->addParameter ("cCloneFile", "bad.tg", true);
            p->setParameter ("cCloneFile", "bad.tg");
        });
        for (int k = 0; k < 2000 && ! toldWhileHeld; ++k)
        {
            {
                const std::lock_guard<std::mutex> guard (shown.lock);
                toldWhileHeld = shown.texts.size() == 1;
            }
            // A report from the loading thread reaches the module through
            // the message loop.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
    }
    loader.join();
    EXPECT_TRUE (toldWhileHeld);
}

TEST_F (ClonePlayer, TheDefaultCloneMissingPassesTheInputThrough)
{
    auto p = makePlayer<float> ("");
    EXPECT_EQ (shown.texts, juce::StringArray ("Error. Could not find\ndefault.tg\nin clone cache."));
    EXPECT_FALSE (p->getSlot (p->getActiveSlot()).model.ready);
    // A reset meets the same problem and stays quiet; the clone chosen
    // again tells it again.
    p->reset();
    EXPECT_EQ (shown.texts.size(), 1);
    p->setParameter ("cCloneFile", "default.tg");
    EXPECT_EQ (shown.texts.size(), 2);
    for (int n = 0; n < 300; ++n)
        play (*p, 0.25f);
    // Pass-through times the compensation settling towards 2.5.
    const float y = play (*p, 0.25f);
    EXPECT_NEAR (y, 0.25f * p->getCompensation(), 1e-6);
}

// The audio thread's side of a swap, knob moves included, allocates nothing
// and so runs no FIR design; the load allocates on its own thread.
TEST_F (ClonePlayer, TheAudioPathNeverAllocates)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "a sanitizer owns the allocator";
    auto p = makePlayer<float>();
    auto load = [&] (const char* file) {
        std::thread loader ([&] {
            p->addParameter ("cCloneFile", file, true);
            p->setParameter ("cCloneFile", file);
        });
        loader.join();
    };
    const auto x = clonefixture::guitarSignal (rate, 0.5);
    // Plays n samples counting what the calling thread allocates or frees.
    size_t at = 0;
    auto counted = [&] (size_t count) {
        qvtest::AllocationCount c;
        for (size_t k = 0; k < count; ++k, ++at)
            play (*p, x[at % x.size()]);
        return c.allocations() + c.frees();
    };
    load ("amp2.tg");
    EXPECT_EQ (counted (3000), 0); // fade-out, swap, silence, fade-in
    p->setParameter ("fTreble", 1.0);
    p->setParameter ("fGain", 6.0);
    p->setParameter ("iCab4way", 0);
    EXPECT_EQ (counted (8000), 0); // knobs gliding
    load ("super.sc");
    EXPECT_EQ (counted (3000), 0);
    p->setParameter ("fGain", 5.0); // now the morph position
    EXPECT_EQ (counted (30000), 0);
}

TEST_F (ClonePlayer, KnobsSurviveAPresetRoundTrip)
{
    auto p = makePlayer<float>();
    const std::pair<const char*, double> knobs[] = { { "fBass", 9 }, { "fGain", 3 }, { "fMaster", -4 },
                                                     { "fTreble", 1.5 } };
    for (const auto& [name, value] : knobs)
    {
        p->addParameter (name, value, true);
        p->setParameter (name, value);
    }
    p->addParameter ("iCab4way", 0, true);
    p->setParameter ("iCab4way", 0);

    const auto saved = p->getProperties().createCopy();
    auto restored = makePlayer<float> ("", saved.createCopy());
    EXPECT_EQ (restored->getStoredValue ("cCloneFile").toString(), "amp.tg");
    const auto& c = restored->getSlot (restored->getControlSlot()).controls;
    for (const auto& [name, value] : knobs)
        EXPECT_FLOAT_EQ (static_cast<double> (restored->getProperties().getProperty (name)), value) << name;
    EXPECT_FLOAT_EQ (c.bass.current, 9.0f);
    EXPECT_FLOAT_EQ (c.gain.current, 3.0f);
    EXPECT_FLOAT_EQ (c.master.current, -4.0f);
    EXPECT_FALSE (c.cabinet.current);
    const auto& model = restored->getSlot (restored->getActiveSlot()).model;
    EXPECT_FLOAT_EQ (model.params.toneSettings.bass, 9.0f);
    EXPECT_FALSE (model.params.keepCabInPostFIR);

    // Knobs stored for another clone, or by an older program without the
    // record of their clone, give way to the clone's own.
    for (const juce::var& knobsClone : { juce::var ("amp2.tg"), juce::var() })
    {
        auto tree = saved.createCopy();
        if (knobsClone.isVoid())
            tree.removeProperty ("cKnobsClone", nullptr);
        else
            tree.setProperty ("cKnobsClone", knobsClone, nullptr);
        auto other = makePlayer<float> ("", tree);
        EXPECT_FLOAT_EQ (static_cast<double> (other->getProperties().getProperty ("fBass")), 6.0);
        EXPECT_EQ (static_cast<int> (other->getProperties().getProperty ("iCab4way")), 1);
    }
}

TEST_F (ClonePlayer, StereoEntryAveragesTheInputs)
{
    auto stereo = makePlayer<double>();
    auto mono = makePlayer<double>();
    const auto x = clonefixture::guitarSignal (rate, 0.1);
    for (size_t n = 0; n + 1 < x.size(); ++n)
    {
        float in[2] = { x[n], -0.5f * x[n + 1] };
        stereo->getInputPin (0)->value = in;
        stereo->processStereo();
        const float* out = stereo->getOutputValuePtr (0);
        ASSERT_EQ (out[0], out[1]);
        const float y = play (*mono, static_cast<float> ((static_cast<double> (in[0]) + in[1]) * 0.5));
        ASSERT_EQ (out[0], y) << n;
    }
    stereo->getInputPin (0)->value = stereo->getInputPin (0)->zero;
}

// 60 s of audio played as fast as it goes while another thread changes the
// clone every 0.5 s of it: no silence beyond the swap's, no jump beyond the
// fade's, nothing allocated on the audio thread.
TEST_F (CloneSwapThreads, SixtySecondsOfAudioWithAChangeEveryHalfSecond)
{
    auto p = makePlayer<float>();
    const auto signal = clonefixture::guitarSignal (rate, 1.0);
    const size_t total = static_cast<size_t> (60 * rate);
    const size_t interval = static_cast<size_t> (rate / 2);
    constexpr int block = 256;

    // Each clone alone, for the largest sample-to-sample step it makes.
    float steadyJump = 0.0f, peak = 0.0f;
    for (const char* file : { "amp.tg", "amp2.tg" })
    {
        auto alone = makePlayer<float> (file);
        float last = 0.0f;
        for (size_t n = 0; n < signal.size(); ++n)
        {
            const float y = play (*alone, signal[n]);
            if (n > 2000)
                steadyJump = std::max (steadyJump, std::abs (y - last));
            peak = std::max (peak, std::abs (y));
            last = y;
        }
    }

    std::atomic<size_t> played { 0 };
    std::atomic<size_t> lastLoadAt { 0 };
    std::atomic<bool> done { false };
    std::atomic<int> loads { 0 };

    std::thread loader ([&] {
        const char* files[] = { "amp2.tg", "amp.tg" };
        for (int k = 0; ! done.load(); ++k)
        {
            while (! done.load() && played.load() < lastLoadAt.load() + interval)
                std::this_thread::yield();
            if (done.load())
                break;
            p->addParameter ("cCloneFile", files[k % 2], true);
            p->setParameter ("cCloneFile", files[k % 2]);
            lastLoadAt.store (played.load());
            loads.fetch_add (1);
        }
    });

    size_t longestSilence = 0, silence = 0;
    float jump = 0.0f, last = 0.0f;
    long allocations = 0;
    {
        const bool counting = qvtest::AllocationCount::counting();
        qvtest::AllocationCount count;
        float in[2] {};
        p->getInputPin (0)->value = in;
        for (size_t n = 0; n < total;)
        {
            // Keeps the loads coming about every 0.5 s of audio: a change
            // arrives while a few blocks more play.
            while (n >= lastLoadAt.load() + interval + 8 * block)
                std::this_thread::yield();
            const juce::ScopedLock lock (module.lock);
            for (int k = 0; k < block; ++k, ++n)
            {
                in[0] = in[1] = signal[n % signal.size()];
                p->processMono();
                const float y = p->getOutputValuePtr (0)[0];
                silence = y == 0.0f ? silence + 1 : 0;
                longestSilence = std::max (longestSilence, silence);
                jump = std::max (jump, std::abs (y - last));
                last = y;
            }
            played.store (n);
        }
        p->getInputPin (0)->value = p->getInputPin (0)->zero;
        allocations = counting ? count.allocations() : 0;
    }
    done.store (true);
    loader.join();

    EXPECT_GE (loads.load(), 110);
    EXPECT_LE (longestSilence, 2048u);
    EXPECT_GE (longestSilence, 2048u);
    EXPECT_LE (jump, 1.5f * steadyJump + 0.02f * peak);
    EXPECT_EQ (allocations, 0);
}
