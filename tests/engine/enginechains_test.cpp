// Chain editing: placing, replacing, deleting (with the markers of a split),
// moving, resetting, the sub-chain switches, the trailing cabinet rule and
// the queries.

#include "tests/engine/enginefixture.h"

#include <cmath>
#include <map>
#include <string>

namespace enginechains_tests
{
namespace
{

using namespace enginetest;

namespace
{
float gainOf (double dB) { return static_cast<float> (std::exp (dB / 8.656)); }

std::vector<jcModule*> listOf (jcEngine& e, int chain, int subChain)
{
    std::vector<jcModule*> out;
    for (int i = 0; i < e.getNumModules (chain, subChain); ++i)
        out.push_back (e.getModule (chain, subChain, i));
    return out;
}

juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}
} // namespace

TEST_F (EngineTest, InsertingPlacesAtTheIndexOrAppends)
{
    auto* a = add (gainUuid, 0, 0);
    auto* b = add (gainUuid, 0, 0, -1);
    auto* c = add (gainUuid, 0, 0, 99);
    auto* d = add (gainUuid, 0, 0, 0);
    auto* e = add (gainUuid, 0, 0, 2);
    EXPECT_EQ (listOf (*engine, 0, 0), (std::vector<jcModule*> { d, a, e, b, c }));

    int chain = 9, subChain = 9, index = 9;
    ASSERT_TRUE (engine->findModule (e, chain, subChain, index));
    EXPECT_EQ (std::make_tuple (chain, subChain, index), std::make_tuple (0, 0, 2));
    EXPECT_EQ (engine->getModule (0, 0, 5), nullptr);
    EXPECT_EQ (engine->getModule (0, 3, 0), nullptr);
    EXPECT_EQ (engine->getModule (-1, 0, 0), nullptr);

    // Chains and sub-chains outside the lists name nothing.
    for (auto [c, s] : { std::pair { 2, 0 }, std::pair { 0, 3 }, std::pair { -1, 0 }, std::pair { 0, -1 } })
    {
        EXPECT_FALSE (engine->moveModuleWithinSubChain (c, s, 0, 1)) << c << " " << s;
        EXPECT_TRUE (engine->isModuleOutsideBranch (c, s, 0));
        EXPECT_FALSE (engine->subChainHasSpeakerModule (c, s));
        EXPECT_EQ (engine->getNumModules (c, s), 0);
    }
    EXPECT_EQ (listOf (*engine, 0, 0), (std::vector<jcModule*> { d, a, e, b, c }));

    // An unknown module is nowhere.
    int dummy = 0;
    for (const jcModule* unknown : { static_cast<const jcModule*> (nullptr), reinterpret_cast<const jcModule*> (&dummy) })
    {
        chain = subChain = index = 9;
        EXPECT_FALSE (engine->findModule (unknown, chain, subChain, index));
        EXPECT_EQ (std::make_tuple (chain, subChain, index), std::make_tuple (-1, -1, -1));
        EXPECT_FALSE (engine->containsModule (unknown));
    }
}

TEST_F (EngineTest, ChannelsAndPlacesComeFromTheState)
{
    // Without a state, effects modules are stereo and others mono.
    EXPECT_EQ (add (gainUuid, 0, qv::kEffects)->getNumChannels(), 2);
    EXPECT_EQ (add (gainUuid, 0, qv::kStomps)->getNumChannels(), 1);

    juce::ValueTree mono ("module");
    mono.setProperty ("ChannelsInUse", 1, nullptr);
    auto* m = engine->insertModule (gainUuid, 0, qv::kEffects, {}, mono, {}, -1, false, false);
    ASSERT_NE (m, nullptr);
    EXPECT_EQ (m->getNumChannels(), 1);

    // Chain and sub-chain from the state's iChain and iSubChain, given as a
    // binary block.
    juce::ValueTree placed ("Module");
    placed.setProperty ("iChain", 1, nullptr);
    placed.setProperty ("iSubChain", 2, nullptr);
    auto* p = engine->insertModule (gainUuid, -1, -1, bytesOf (placed), {}, {}, -1, false, false);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (listOf (*engine, 1, 2), std::vector<jcModule*> { p });
    EXPECT_EQ (p->getNumChannels(), 1);

    // What creates nothing leaves every list alone.
    const auto uuids = engine->getModuleUuids();
    juce::ValueTree wrong ("circuit");
    juce::ValueTree noPlace ("module");
    EXPECT_EQ (engine->insertModule (gainUuid, 0, 0, bytesOf (wrong), {}, {}, -1, false, false), nullptr);
    EXPECT_EQ (engine->insertModule (gainUuid, 0, 0, {}, wrong, {}, -1, false, false), nullptr);
    EXPECT_EQ (engine->insertModule (gainUuid, -1, 0, {}, noPlace, {}, -1, false, false), nullptr);
    EXPECT_EQ (engine->insertModule (gainUuid, 0, 3, {}, {}, {}, -1, false, false), nullptr);
    EXPECT_EQ (engine->insertModule ("", 0, 0, {}, {}, {}, -1, false, false), nullptr);
    EXPECT_EQ (engine->insertModule ("0123456789abcdef0123456789abcdef", 0, 0, {}, {}, {}, -1, false, false), nullptr);
    EXPECT_EQ (engine->getModuleUuids(), uuids);
}

TEST_F (EngineTest, ReplacingKeepsTheLengthAndResettingRestoresTheDefaults)
{
    auto* a = add (gainUuid, 0, 0);
    auto* b = add (gainUuid, 0, 0);
    auto* c = add (gainUuid, 0, 0);
    auto* o = engine->insertModule (offsetUuid, 0, 0, {}, {}, {}, 1, true, false);
    ASSERT_NE (o, nullptr);
    EXPECT_EQ (listOf (*engine, 0, 0), (std::vector<jcModule*> { a, o, c }));
    EXPECT_FALSE (engine->containsModule (b));

    o->say ("fOffset", 0.25, false);
    a->say ("fGainDB", 8.656, false);
    auto x = constant (64, 0.1f);
    run (x, nullptr);
    EXPECT_NEAR (x[63], 0.1f * gainOf (8.656) + 0.25f, 1e-6f);

    // Reset: a new module from the default preset in the same place.
    engine->reloadModule (o);
    const auto after = listOf (*engine, 0, 0);
    ASSERT_EQ (after.size(), 3u);
    EXPECT_FALSE (engine->containsModule (o));
    EXPECT_EQ (after[0], a);
    EXPECT_EQ (after[2], c);
    EXPECT_EQ (after[1]->getUuid(), offsetUuid);
    auto y = constant (64, 0.1f);
    run (y, nullptr);
    EXPECT_NEAR (y[63], 0.1f * gainOf (8.656), 1e-6f);
}

// [g0, [1], o, [2], g1, merger, g2]: deleting the merger takes both branch
// markers with it and keeps the modules that were inside the branches.
TEST_F (EngineTest, DeletingAMergerDeletesItsSplitsMarkers)
{
    auto* g0 = add (gainUuid, 0, 0);
    add (branch1Uuid, 0, 0);
    auto* o = add (offsetUuid, 0, 0);
    add (branch2Uuid, 0, 0);
    auto* g1 = add (gainUuid, 0, 0);
    auto* merger = add (mergerUuid, 0, 0);
    auto* g2 = add (gainUuid, 0, 0);
    engine->updateBranchIndices();

    // Outside: before the split, the branch that opens it, past the end.
    const bool outside[] = { true, true, false, false, false, false, true };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (engine->isModuleOutsideBranch (0, 0, i), outside[i]) << i;
    EXPECT_TRUE (engine->isModuleOutsideBranch (0, 0, 7));

    engine->markPresetModified (false);
    engine->deleteModule (merger, false);
    EXPECT_EQ (listOf (*engine, 0, 0), (std::vector<jcModule*> { g0, o, g1, g2 }));
    EXPECT_TRUE (engine->isPresetModified());

    o->say ("fOffset", 0.25, false);
    g1->say ("fGainDB", -8.656, false);
    auto x = constant (64, 0.1f);
    run (x, nullptr);
    EXPECT_NEAR (x[63], (0.1f + 0.25f) * gainOf (-8.656), 1e-6f);

    engine->deleteModule (nullptr, false);
    EXPECT_EQ (engine->getNumModules (0, 0), 4);
}

TEST_F (EngineTest, MovingWithinASubChain)
{
    struct Case
    {
        int from, to;
        const char* expected;
    };
    const Case cases[] = { { 0, 2, "bacd" }, { 3, 1, "adbc" }, { 2, -1, "cabd" }, { 1, 4, "acdb" },
                           { 0, 9, "bcda" }, { 2, 2, "abcd" }, { 0, 1, "abcd" } };
    for (const auto& c : cases)
    {
        engine->clearModules();
        std::map<jcModule*, char> names;
        for (char n : std::string ("abcd"))
            names[add (gainUuid, 1, 1)] = n;
        const int counter = engine->getChangeCounter();
        engine->markPresetModified (false);
        EXPECT_TRUE (engine->moveModuleWithinSubChain (1, 1, c.from, c.to));
        juce::String order;
        for (auto* m : listOf (*engine, 1, 1))
            order << juce::String::charToString (names[m]);
        EXPECT_EQ (order, c.expected) << c.from << " -> " << c.to;
        EXPECT_TRUE (engine->isPresetModified());
        EXPECT_GT (engine->getChangeCounter(), counter + 1);
    }
}

// What the host's delay compensation is told: modules in series add, the
// two chains and a split's branches give the slower, and a module switched
// off or taken out no longer counts.
TEST_F (EngineTest, LatencyIsTheSlowestPathThroughTheChains)
{
    constexpr const char* bender = "53cd20da-ec88-4eb6-b11c-18c4c4be24ac";
    constexpr const char* harmonizer = "9b85efd1-ef36-4595-9da6-4375b1d4ac34";
    constexpr const char* chordBender = "ffd6e1ec-7934-4ec0-9e03-542a6bf0a7f6";
    EXPECT_EQ (engine->getLatencySamples(), 0);

    auto* a = add (bender, 0, qv::kStomps);
    auto* b = add (harmonizer, 0, qv::kEffects);
    auto* c = add (chordBender, 1, qv::kStomps);
    auto own = [&] (jcModule* m) {
        const juce::ScopedLock lock (engine->getProcessingLock());
        return m->getLatencySamples();
    };
    // At 48 kHz: the shifter's head and pre-filter, 17 ms less a sample twice.
    ASSERT_EQ (own (a), 404);
    ASSERT_EQ (own (b), 815);
    ASSERT_EQ (own (c), 815);
    EXPECT_EQ (engine->getLatencySamples(), 404 + 815);
    b->setEnabled (false);
    EXPECT_EQ (engine->getLatencySamples(), 815);
    engine->deleteModule (c, false);
    EXPECT_EQ (engine->getLatencySamples(), 404);

    engine->clearModules();
    add (gainUuid, 0, 0);
    add (branch1Uuid, 0, 0);
    add (bender, 0, 0);
    add (branch2Uuid, 0, 0);
    add (harmonizer, 0, 0);
    add (mergerUuid, 0, 0);
    add (bender, 0, 0);
    engine->updateBranchIndices();
    EXPECT_EQ (engine->getLatencySamples(), 815 + 404);
}

TEST_F (EngineTest, DisabledStompsStayButStopPlaying)
{
    auto* stomp = add (gainUuid, 0, qv::kStomps);
    auto* amp = add (gainUuid, 0, qv::kAmps);
    stomp->say ("fGainDB", 8.656, false);
    amp->say ("fGainDB", -4.328, false);

    const float both = 0.1f * gainOf (8.656) * gainOf (-4.328);
    const float ampOnly = 0.1f * gainOf (-4.328);
    for (auto [enable, expected] : { std::pair { 0, ampOnly }, std::pair { 1, both } })
    {
        engine->setGlobalSetting ("bEnableStompsA", enable, true, true);
        auto x = constant (64, 0.1f);
        run (x, nullptr);
        EXPECT_NEAR (x[63], expected, 1e-6f) << enable;
        EXPECT_EQ (listOf (*engine, 0, qv::kStomps), std::vector<jcModule*> { stomp });
    }
}

namespace
{
// The bundled cabinet module of each cabinet type, 0 to 3.
const char* const kCabinetUuids[4] = { "4d4c9cd4294a4baf977e00e20d73e094", "c8d5bd11126a4cef8aabd38693eeac72",
                                       "9ecf4a05a340c80b1d5aa3c904cfeb76", "241a1f58bd2e875fa6ae034d39e41034" };

int cabinetTypeOf (jcModule* m)
{
    for (int t = 0; t < 4; ++t)
        if (m != nullptr && m->getUuid().removeCharacters ("-").equalsIgnoreCase (kCabinetUuids[t]))
            return t;
    return -1;
}
} // namespace

// An amplifier asks for its cabinet with the message the amp modules send;
// without an editor the rule runs at once. Every one of the four types is
// installed and lands right behind the amplifier, in place of the one before.
TEST_F (EngineTest, TrailingCabinetOfEachTypeFollowsTheAmplifier)
{
    auto* amp = add (ampUuid, 0, qv::kAmps);
    auto* after = add (gainUuid, 0, qv::kAmps);
    // No type, while no cabinet follows: nothing changes.
    amp->say ("ENFORCED_TRAILING_CAB_TYPE", -1, false);
    EXPECT_EQ (listOf (*engine, 0, qv::kAmps), (std::vector<jcModule*> { amp, after }));

    for (int type : { 0, 1, 2, 3, 1, 0 })
    {
        amp->say ("ENFORCED_TRAILING_CAB_TYPE", type, false);
        ASSERT_EQ (engine->getNumModules (0, qv::kAmps), 3) << type;
        auto* cab = engine->getModule (0, qv::kAmps, 1);
        EXPECT_EQ (engine->getModule (0, qv::kAmps, 0), amp);
        EXPECT_EQ (cabinetTypeOf (cab), type);
        EXPECT_EQ (engine->getModule (0, qv::kAmps, 2), after);
        EXPECT_TRUE (jKnownPluginList::moduleHasCategory (kCabinetUuids[type], "Speakers")) << type;
        // The same type again, or none, keeps that very module.
        for (int again : { type, -1 })
        {
            engine->enforceTrailingCabType (amp, again);
            EXPECT_EQ (listOf (*engine, 0, qv::kAmps), (std::vector<jcModule*> { amp, cab, after })) << again;
        }
    }

    // Two cabinets of other types behind the amplifier both go before the
    // asked one comes in.
    engine->enforceTrailingCabType (amp, 1);
    ASSERT_NE (add (kCabinetUuids[2], 0, qv::kAmps, 2), nullptr);
    ASSERT_EQ (engine->getNumModules (0, qv::kAmps), 4);
    engine->enforceTrailingCabType (amp, 3);
    ASSERT_EQ (engine->getNumModules (0, qv::kAmps), 3);
    EXPECT_EQ (cabinetTypeOf (engine->getModule (0, qv::kAmps, 1)), 3);
    EXPECT_EQ (engine->getModule (0, qv::kAmps, 2), after);

    // A type above 3 removes the cabinet and puts none in its place.
    engine->enforceTrailingCabType (amp, 4);
    EXPECT_EQ (listOf (*engine, 0, qv::kAmps), (std::vector<jcModule*> { amp, after }));
    // A module in no list is ignored.
    int dummy = 0;
    engine->enforceTrailingCabType (reinterpret_cast<jcModule*> (&dummy), 0);
    EXPECT_EQ (engine->getNumModules (0, qv::kAmps), 2);
}

// The impulse-response cabinet and the cabinet and microphone keep what the
// player set on them for the amplifier that asked: away to type 0 or 1 and
// back, the same settings return. The two newer types start from their
// defaults every time.
TEST_F (EngineTest, TrailingCabinetTypesTwoAndThreeComeBackAsTheyWereLeft)
{
    auto* amp = add (ampUuid, 0, qv::kAmps);
    for (auto [type, knob, value] : { std::tuple { 2, "fMikeDistance", 7.5 }, { 3, "fMikeLevel", -9.0 } })
    {
        engine->enforceTrailingCabType (amp, type);
        auto* cab = engine->getModule (0, qv::kAmps, 1);
        ASSERT_EQ (cabinetTypeOf (cab), type);
        const double initial = cab->getMessageValue (knob);
        ASSERT_NE (initial, value);
        cab->say (knob, value, false);
        for (int away : { 0, 1 })
        {
            engine->enforceTrailingCabType (amp, away);
            auto* other = engine->getModule (0, qv::kAmps, 1);
            ASSERT_EQ (cabinetTypeOf (other), away);
            EXPECT_EQ ((double) other->getMessageValue ("fLevel"), 0.0) << away;
            other->say ("fLevel", 6.0, false);
        }
        engine->enforceTrailingCabType (amp, type);
        cab = engine->getModule (0, qv::kAmps, 1);
        ASSERT_EQ (cabinetTypeOf (cab), type);
        EXPECT_EQ ((double) cab->getMessageValue (knob), value) << type;
    }
    // Another amplifier asking for type 2 gets the defaults, not the first
    // amplifier's settings.
    auto* second = add (ampUuid, 1, qv::kAmps);
    engine->enforceTrailingCabType (second, 2);
    auto* cab = engine->getModule (1, qv::kAmps, 1);
    ASSERT_EQ (cabinetTypeOf (cab), 2);
    EXPECT_EQ ((double) cab->getMessageValue ("fMikeDistance"), 2.0);
}
} // namespace
} // namespace enginechains_tests
