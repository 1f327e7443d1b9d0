// Preset records and host state: the stream the engine writes, streams that
// must not change the engine, stored commands, missing modules, and the bank
// operations through the preset store.

#include "tests/engine/enginefixture.h"

#include "engine/presetstream.h"
#include "presets/valuetreecheck.h"

#include <atomic>
#include <thread>
#include <tuple>
#include <limits>

namespace enginepresets_tests
{
namespace
{

using namespace enginetest;

namespace
{
// Assembles the value byte by byte, so the result does not depend on the machine's byte order.
// Each byte is widened to 32 bits before the shift, since p[3] << 24 on a promoted int could reach
// the sign bit. The bytes 25 89 61 11 (hex) give 0x11618925.
juce::uint32 readLE (const juce::uint8* p)
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

// A record as the table lays it out, read field by field.
struct HandRecord
{
    juce::uint32 magic = 0;
    int payloadSize = 0, extraSize = 0;
    juce::String uuid;
    // Starts true because the reader can only clear it, by and-ing in each reserved byte's test.
    bool reservedZero = true;
    juce::ValueTree tree;
};

// Parses the stream independently of the engine's own reader, so an error shared by writer and
// reader would still show. A header takes 156 bytes: magic at 0, payload size at 4, extra size at
// 8, UUID at 12 to 27, reserved bytes at 28 to 155. Payload and extra bytes follow, so a record
// with a payload of 100 and no extra ends 256 bytes after its start.
std::vector<HandRecord> readByHand (const juce::MemoryBlock& block)
{
    std::vector<HandRecord> out;
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    size_t pos = 0;
    // Adding to pos rather than subtracting from the size keeps the unsigned arithmetic from
    // wrapping on a block shorter than a header.
    while (pos + 156 <= block.getSize())
    {
        HandRecord r;
        r.magic = readLE (bytes + pos);
        r.payloadSize = (int) readLE (bytes + pos + 4);
        r.extraSize = (int) readLE (bytes + pos + 8);
        // Group size 0 leaves out the spaces, giving 32 plain hex digits that compare directly
        // with recordUuidOf.
        r.uuid = juce::String::toHexString (bytes + pos + 12, 16, 0);
        for (size_t i = 28; i < 156; ++i)
            r.reservedZero &= bytes[pos + i] == 0;
        // The signs are tested before the casts to size_t, where a negative size would become a
        // huge one. Breaking here leaves pos short of the end, so the check after the loop reports
        // the record.
        if (r.payloadSize < 0 || r.extraSize < 0 || pos + 156 + (size_t) r.payloadSize > block.getSize())
            break;
        r.tree = juce::ValueTree::readFromData (bytes + pos + 156, (size_t) r.payloadSize);
        pos += 156 + (size_t) r.payloadSize + (size_t) r.extraSize;
        out.push_back (r);
    }
    // Holds when the records fill the block exactly; leftover bytes, a cut payload or an extra
    // size running past the end make it fail.
    EXPECT_EQ (pos, block.getSize());
    return out;
}

// Parsing and printing through juce::Uuid drops the dashes, turning the constants' spelling into
// the form a record's UUID is read back in.
juce::String recordUuidOf (const char* moduleUuid) { return juce::Uuid (moduleUuid).toString(); }

// A negative argument leaves the property out altogether, which is how a test makes a record
// without a place.
juce::ValueTree moduleTree (int chain, int subChain)
{
    juce::ValueTree t ("module");
    if (chain >= 0)
        t.setProperty ("iChain", chain, nullptr);
    if (subChain >= 0)
        t.setProperty ("iSubChain", subChain, nullptr);
    return t;
}

// The version is set first, so a caller could override it through the list; 402 is the version the
// engine itself writes into cleared settings.
juce::ValueTree settingsTree (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree t ("preset");
    t.setProperty ("version", 402, nullptr);
    for (const auto& [name, value] : properties)
        t.setProperty (name, value, nullptr);
    return t;
}

// A stream of records written with the record writer.
juce::MemoryBlock streamOf (std::initializer_list<std::pair<juce::String, juce::ValueTree>> records)
{
    juce::MemoryOutputStream out;
    // A failed write is reported as a test failure but does not stop the helper, which still
    // returns what was written.
    for (const auto& [uuid, tree] : records)
        EXPECT_TRUE (qv::writePresetRecord (out, tree, {}, uuid));
    return out.getMemoryBlock();
}

// The inverse of readLE, lowest byte first.
void appendLE (juce::MemoryBlock& b, juce::uint32 v)
{
    const juce::uint8 bytes[4] = { (juce::uint8) v, (juce::uint8) (v >> 8), (juce::uint8) (v >> 16), (juce::uint8) (v >> 24) };
    b.append (bytes, 4);
}

// A header made by hand: magic, sizes, a module UUID and zeros.
juce::MemoryBlock handHeader (juce::uint32 magic, juce::uint32 payloadSize, juce::uint32 extraSize)
{
    // Three sizes of 4 bytes, 16 of UUID and 128 zeros make the 156 bytes of a header. No payload
    // is added, so the sizes passed in can promise data that is not there.
    juce::MemoryBlock b;
    appendLE (b, magic);
    appendLE (b, payloadSize);
    appendLE (b, extraSize);
    const juce::Uuid id (gainUuid);
    b.append (id.getRawData(), 16);
    const juce::uint8 zeros[128] = {};
    b.append (zeros, 128);
    return b;
}

// Collects the modules in stream order: chain, then sub-chain, then position. The pointers are not
// owned and are meant for comparing identity; after a load that replaces modules the old ones must
// not be followed.
std::vector<jcModule*> modulesOf (jcEngine& e)
{
    std::vector<jcModule*> out;
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 3; ++s)
            for (int i = 0; i < e.getNumModules (c, s); ++i)
                out.push_back (e.getModule (c, s, i));
    return out;
}

juce::MemoryBlock hostState (jcEngine& e)
{
    juce::MemoryBlock block;
    // Starts true, so the check below passes only if the engine really clears the flag.
    bool failed = true;
    EXPECT_TRUE (e.getPresetFromEngine (block, failed));
    EXPECT_FALSE (failed);
    return block;
}
} // namespace

// Adds a preset that uses both chains and a readable list of places to the engine fixture. The
// tests share the shape buildPreset gives, so a module added there changes the record counts and
// indices they expect.
class EnginePresets : public EngineTest
{
protected:
    // A preset in each place: stomps, amps and effects of both chains, with
    // a non-default parameter and a module with host and MIDI maps.
    void buildPreset()
    {
        auto* g = add (gainUuid, qv::kChainA, qv::kStomps);
        g->say ("fGainDB", 3.5, false);
        add (offsetUuid, qv::kChainA, qv::kStomps);
        add (thruUuid, qv::kChainA, qv::kAmps);
        add (gainUuid, qv::kChainA, qv::kEffects);
        // No place in the tree, since insertModule is given the chain and sub-chain as arguments.
        auto mapped = moduleTree (-1, -1);
        // The entries of both maps have the type "one"; the parent, automationmap or midimap, is
        // what sets them apart.
        juce::ValueTree automation ("automationmap"), midi ("midimap"), one ("one"), cc ("one");
        // The round-trip test looks for this 4 again as the automation type of fOffset.
        one.setProperty ("automation_type", 4, nullptr);
        one.setProperty ("param_map", "fOffset", nullptr);
        one.setProperty ("iTargetType", 0, nullptr);
        one.setProperty ("fMin", 0.0, nullptr);
        one.setProperty ("fMax", 1.0, nullptr);
        automation.appendChild (one, nullptr);
        cc.setProperty ("bIsCC", 1, nullptr);
        cc.setProperty ("iWhichNoteOrCC", 20, nullptr);
        cc.setProperty ("param_map", "fOffset", nullptr);
        cc.setProperty ("iTargetType", 0, nullptr);
        midi.appendChild (cc, nullptr);
        mapped.appendChild (automation, nullptr);
        mapped.appendChild (midi, nullptr);
        // An ASSERT returns from this function alone, and a test calling it would carry on with a
        // partly built preset.
        ASSERT_NE (engine->insertModule (offsetUuid, qv::kChainB, qv::kStomps, {}, mapped, {}, -1, false, false), nullptr);
        add (gainUuid, qv::kChainB, qv::kEffects);
        engine->getModule (qv::kChainB, qv::kEffects, 0)->setEnabled (false);
        // Differs from the 0.5 that clearing restores, so a setting lost in a round trip does not
        // pass unnoticed.
        engine->setGlobalSetting ("chain_mix", 0.25, true, true);
    }

    // Text such as "0/2 uuid" rather than pointers, because a load makes new module objects while
    // places and UUIDs have to stay the same.
    std::vector<juce::String> placesAndUuids()
    {
        std::vector<juce::String> out;
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 3; ++s)
                for (int i = 0; i < engine->getNumModules (c, s); ++i)
                    out.push_back (juce::String (c) + "/" + juce::String (s) + " " + engine->getModule (c, s, i)->getUuid());
        return out;
    }
};

TEST_F (EnginePresets, HostStateRoundTripsByteForByte)
{
    buildPreset();
    // Taken before the load as the reference, since the stream is loaded back into the engine that
    // wrote it.
    const auto places = placesAndUuids();
    const auto first = hostState (*engine);
    ASSERT_TRUE (engine->setPresetToEngine (first, false, "", ""));
    // Asserted rather than expected: the lines below index into these places and would follow a
    // null or wrong module otherwise.
    ASSERT_EQ (placesAndUuids(), places);
    EXPECT_EQ (engine->getModule (qv::kChainA, qv::kStomps, 0)->getMessageValue ("fGainDB"), juce::var (3.5));
    EXPECT_EQ (engine->getModule (qv::kChainB, qv::kStomps, 0)->getMidiMap().size(), 1u);
    EXPECT_EQ (engine->getModule (qv::kChainB, qv::kStomps, 0)->getAutomationType ("fOffset"), 4);
    EXPECT_FALSE (engine->getModule (qv::kChainB, qv::kEffects, 0)->isEnabled());
    EXPECT_EQ (engine->getModule (qv::kChainA, qv::kEffects, 0)->getNumChannels(), 2);
    EXPECT_TRUE (notesSoFar().isEmpty()) << notesSoFar().joinIntoString ("\n");

    // Comparing the bytes also covers state that has no check of its own above, including the
    // order of properties.
    const auto second = hostState (*engine);
    EXPECT_TRUE (first == second) << first.getSize() << " vs " << second.getSize();
}

// One settings record, then the modules of chain A (stomps, amps, effects)
// and chain B, each named by its preset family and carrying its place.
TEST_F (EnginePresets, TheStreamFollowsTheRecordTable)
{
    buildPreset();
    const auto records = readByHand (hostState (*engine));
    // One settings record and the six modules of buildPreset. It has to stop the test on failure,
    // because the loop below reads up to index 6.
    ASSERT_EQ (records.size(), 7u);
    EXPECT_EQ (records[0].uuid, qv::kGlobalSettingsRecordUuid);
    EXPECT_EQ (records[0].tree.getType().toString(), "preset");
    EXPECT_DOUBLE_EQ (static_cast<double> (records[0].tree["chain_mix"]), 0.25);

    struct Expected
    {
        const char* uuid;
        int chain, subChain, channels;
        bool enabled;
    };
    // Listed in the order the stream must have. The two modules in the effects sub-chain run on
    // two channels, the others on one, and the last was disabled by buildPreset.
    const Expected modules[] = {
        { gainUuid, 0, 0, 1, true },   { offsetUuid, 0, 0, 1, true }, { thruUuid, 0, 1, 1, true },
        { gainUuid, 0, 2, 2, true },   { offsetUuid, 1, 0, 1, true }, { gainUuid, 1, 2, 2, false },
    };
    for (size_t i = 0; i < std::size (modules); ++i)
    {
        // Shifted by one to step over the settings record.
        const auto& r = records[i + 1];
        const auto& m = modules[i];
        EXPECT_EQ (r.magic, 0x11618925u);
        EXPECT_TRUE (r.reservedZero);
        EXPECT_EQ (r.extraSize, 0);
        EXPECT_EQ (r.uuid, recordUuidOf (m.uuid)) << i;
        EXPECT_EQ (r.tree.getType().toString(), "module");
        EXPECT_EQ (r.tree["iChain"], juce::var (m.chain)) << i;
        EXPECT_EQ (r.tree["iSubChain"], juce::var (m.subChain)) << i;
        EXPECT_EQ (r.tree["ChannelsInUse"], juce::var (m.channels)) << i;
        EXPECT_EQ (static_cast<bool> (r.tree["bEnabled"]), m.enabled) << i;
    }
    // Index 5 is the fifth module, the offset stomp of chain B, which was inserted with the maps.
    EXPECT_TRUE (records[5].tree.getChildWithName ("midimap").isValid());
}

// Every damaged stream is refused before anything changes: the modules are
// the same objects and the settings the same values.
TEST_F (EnginePresets, AStreamThatCannotLoadLeavesTheEngineAsItWas)
{
    buildPreset();
    // Pointers show more than UUIDs would: a module removed and made again in the same place would
    // normally differ here.
    const auto before = modulesOf (*engine);
    const auto settingsBefore = engine->getSettingsCopy().toXmlString();
    // Two good records come before the damage in the first cases, with a chain_mix of 0.9 against
    // the engine's 0.25. Applying records while still reading them would therefore change the
    // settings and be noticed.
    const auto valid = streamOf ({ { qv::kGlobalSettingsRecordUuid, settingsTree ({ { "chain_mix", 0.9 } }) },
                                   { recordUuidOf (gainUuid), moduleTree (0, 0) } });
    const juce::String versionMessage = "Incorrect preset version.";
    const juce::String damagedMessage = "The preset data is damaged: a record ends past the end of the data.";

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        juce::String message;
    };
    std::vector<Case> cases;
    {
        auto b = valid;
        // One above the real magic, with both sizes zero, so the magic is the sole reason to
        // refuse the record.
        b.append (handHeader (0x11618926, 0, 0).getData(), 156);
        cases.push_back ({ "bad magic after good records", b, versionMessage });
    }
    {
        auto b = valid;
        // Promises 100 bytes of payload where 10 follow.
        b.append (handHeader (0x11618925, 100, 0).getData(), 156);
        b.append ("0123456789", 10);
        cases.push_back ({ "payload past the end", b, damagedMessage });
    }
    {
        auto b = valid;
        // The payload is empty and fits; the 20 extra bytes are what run past the 10 that follow,
        // so the extra size needs its own bound.
        b.append (handHeader (0x11618925, 0, 20).getData(), 156);
        b.append ("0123456789", 10);
        cases.push_back ({ "extra past the end", b, damagedMessage });
    }
    {
        auto b = valid;
        // Read as a signed int this size is -1.
        b.append (handHeader (0x11618925, 0xffffffffu, 0).getData(), 156);
        b.append ("0123456789", 10);
        cases.push_back ({ "negative size", b, damagedMessage });
    }
    {
        auto b = valid;
        // Each size is a valid positive int, but 0x7fffffff twice plus the 156 of the header is
        // 4294967450, which wraps to 154 in 32 bits. A check done in 32-bit arithmetic would take
        // the record for a short one.
        b.append (handHeader (0x11618925, 0x7fffffffu, 0x7fffffffu).getData(), 156);
        cases.push_back ({ "oversized sizes", b, damagedMessage });
    }
    {
        auto tree = settingsTree ({ { "chain_mix", 0.9 } });
        // Replaces the 402 set by settingsTree, one version further on; the records are otherwise
        // well formed.
        tree.setProperty ("version", 403, nullptr);
        cases.push_back ({ "settings of a later program",
                           streamOf ({ { qv::kGlobalSettingsRecordUuid, tree }, { recordUuidOf (gainUuid), moduleTree (0, 0) } }),
                           versionMessage });
    }
    // A version no int holds is no version this program wrote (converted
    // to an int it was undefined, and read as the current one).
    for (const double version : { std::numeric_limits<double>::quiet_NaN(), 1e308,
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() })
    {
        auto tree = settingsTree ({ { "chain_mix", 0.9 } });
        tree.setProperty ("version", version, nullptr);
        cases.push_back ({ "a version no int holds",
                           streamOf ({ { qv::kGlobalSettingsRecordUuid, tree }, { recordUuidOf (gainUuid), moduleTree (0, 0) } }),
                           versionMessage });
    }
    // Every property name read stays in JUCE's string pool, which grows by
    // insertion into a sorted list: 64 module records of 15,360 names each
    // took more than three minutes. Written by hand, as JUCE writes trees,
    // so that the test itself fills no pool.
    {
        juce::MemoryOutputStream out;
        qv::writePresetRecord (out, settingsTree ({}), {}, qv::kGlobalSettingsRecordUuid);
        // The name counter runs on across the records, so no name repeats. Each record holds 16 x
        // 1024 = 16384 settings, which is within the limits for one module; four records reach
        // 65536 exactly and the fifth goes over, so the total is what gets refused.
        for (int r = 0, name = 0; r < 5; ++r)
        {
            juce::MemoryOutputStream tree;
            tree.writeString ("module");
            // JUCE's order for a tree is type name, property count, properties, child count,
            // children. The module has no properties of its own and 16 children.
            tree.writeCompressedInt (0);
            tree.writeCompressedInt (16);
            for (int c = 0; c < 16; ++c)
            {
                tree.writeString ("circuit");
                tree.writeCompressedInt (1024);
                for (int p = 0; p < 1024; ++p)
                {
                    tree.writeString ("n" + juce::String (name++));
                    // The value's length in bytes: one for the type marker and four for the int. A
                    // wrong length would throw off the reading of what follows.
                    tree.writeCompressedInt (5);
                    tree.writeByte (1);   // an int
                    tree.writeInt (p);
                }
                // Ends each circuit with its child count, which the reader expects even when it is
                // zero.
                tree.writeCompressedInt (0);
            }
            // Takes the payload as finished bytes, so no ValueTree with these names is ever built
            // here.
            qv::writePresetRecordBytes (out, tree.getMemoryBlock(), {}, recordUuidOf (gainUuid));
        }
        cases.push_back ({ "81,920 settings in five records", out.getMemoryBlock(),
                           "The preset cannot be loaded: its records hold more than 65536 settings." });
    }
    // An empty file cleared every module and played the DI dry.
    cases.push_back ({ "no bytes at all", {}, "The preset data is damaged: it holds no record." });
    // More modules than a chain holds, in one chain or across both, are
    // refused before a single one is made: a thousand took minutes.
    const juce::String tooMany = "The preset cannot be loaded: it places more modules in a chain than the 32 a chain holds.";
    for (const auto& [what, inA, inB] : std::vector<std::tuple<const char*, int, int>> {
             { "33 modules in chain B", 0, 33 }, { "a thousand modules", 500, 500 } })
    {
        juce::MemoryOutputStream out;
        qv::writePresetRecord (out, settingsTree ({}), {}, qv::kGlobalSettingsRecordUuid);
        // The modules are spread over the three sub-chains, so 33 of them put just 11 in each. The
        // limit is thus shown to count the whole chain and not one sub-chain.
        for (int i = 0; i < inA + inB; ++i)
            qv::writePresetRecord (out, moduleTree (i < inA ? 0 : 1, i % 3), {}, recordUuidOf (gainUuid));
        cases.push_back ({ what, out.getMemoryBlock(), tooMany });
    }

    for (const auto& c : cases)
    {
        // Notes pile up over the cases, so each case looks at those added since this count.
        const int notesBefore = notesSoFar().size();
        EXPECT_FALSE (engine->setPresetToEngine (c.bytes, false, "", "")) << c.what;
        // Both ways of loading a stream must refuse it, each with one note, hence the count of two
        // more below.
        EXPECT_FALSE (engine->setPresetToEngineCompose (c.bytes, true, "b", "p")) << c.what;
        const auto notes = notesSoFar();
        ASSERT_EQ (notes.size(), notesBefore + 2) << c.what;
        EXPECT_EQ (notes[notesBefore], c.message) << c.what;
        EXPECT_EQ (modulesOf (*engine), before) << c.what;
        EXPECT_EQ (engine->getSettingsCopy().toXmlString(), settingsBefore) << c.what;
        // A refused load must leave the counter balanced, or the engine would go on counting as
        // busy after it.
        EXPECT_EQ (engine->getBusyCounter(), 0) << c.what;
    }
}

// A preset's settings are data: the command names it holds do nothing, and
// applying the values it holds skips none of them.
TEST_F (EnginePresets, CommandsInAStoredTreeDoNothing)
{
    // A real file for the delete command in the tree to aim at; without it the check that it still
    // exists could not tell anything.
    const auto profile = juce::File (engine->getSharedDataFolder()).getChildFile ("profiles/user_saves/keepme.xml");
    ASSERT_TRUE (profile.getParentDirectory().createDirectory());
    ASSERT_TRUE (profile.replaceWithText ("<profile/>"));

    // A bank whose first preset would replace the stream's modules.
    store.banks["bank"].name = "Bank";
    // Places its module in chain B's amps, a place the stream under test leaves empty. A module
    // found there later would mean the stored load command had been carried out.
    store.banks["bank"].presets.push_back (
        { "p0", "P0", streamOf ({ { qv::kGlobalSettingsRecordUuid, settingsTree ({}) }, { recordUuidOf (offsetUuid), moduleTree (1, 1) } }) });

    // Mixes command names with ordinary settings, so the test can show the first being ignored and
    // the second applied in the same pass.
    const auto tree = settingsTree ({ { "bank_uuid", "bank" },
                                      { "LOAD_PRESET_FROM_CURRENT_BANK", 0 },
                                      { "user_profile_dropdown_delete", "keepme" },
                                      { "global_streaming_routing", 2 },
                                      { "globalclean", 1 },
                                      { "a_reference", 442.0 },
                                      { "bEnableStompsA", 0 },
                                      { "tuner_standard", "Drop D" },
                                      { "monoize", 0 } });
    // A stomp that adds 0.25 while it plays.
    auto* o = add (offsetUuid, 0, 0);
    o->say ("fOffset", 0.25, false);
    auto stomp = o->getParameterTree();
    stomp.setProperty ("iChain", 0, nullptr);
    stomp.setProperty ("iSubChain", 0, nullptr);
    // Two channels in the amp keep left and right apart up to the output, which the monoize check
    // below depends on.
    auto stereoAmp = moduleTree (0, 1);
    stereoAmp.setProperty ("ChannelsInUse", 2, nullptr);
    ASSERT_TRUE (engine->setPresetToEngine (streamOf ({ { qv::kGlobalSettingsRecordUuid, tree },
                                                        { recordUuidOf (offsetUuid), stomp },
                                                        { recordUuidOf (gainUuid), stereoAmp } }),
                                            false, "", ""));
    // Work handed to the parameter thread has to be finished before the checks, or a command
    // carried out late would be missed.
    settleParamThread();

    EXPECT_TRUE (profile.existsAsFile());
    EXPECT_EQ (engine->getStreamingRouting(), 0);
    EXPECT_FALSE (host.muted);
    EXPECT_EQ (engine->getNumModules (1, 1), 0);
    ASSERT_EQ (engine->getNumModules (0, 1), 1);
    EXPECT_EQ (engine->getModule (0, 1, 0)->getUuid(), gainUuid);
    EXPECT_EQ (engine->getPresetIds().first, "bank");

    // Every value after one that is applied and then leaves the tree is
    // still applied.
    EXPECT_DOUBLE_EQ (static_cast<double> (engine->getGlobalSetting ("a_reference")), 442.0);
    ASSERT_EQ (engine->getNumModules (0, 0), 1);
    // The channels get different values so that mixing them to mono would show. With the stomp
    // still playing, left would come out as 0.2 + 0.25 = 0.45.
    auto left = constant (64, 0.2f), right = constant (64, -0.1f);
    run (left, &right);
    EXPECT_NEAR (left[63], 0.2f, 1e-6f) << "bEnableStompsA 0 was not applied";
    EXPECT_NEAR (right[63], -0.1f, 1e-6f) << "monoize 0 was not applied";
    profile.deleteFile();
}

TEST_F (EnginePresets, MissingModulesAreLeftOutAndReported)
{
    // Well formed as a UUID, so the record is left out for want of a module and not for a bad
    // header.
    const auto notInstalled = juce::String ("0123456789abcdef0123456789abcdef");
    // Of the five module records two can be placed, the gain in 0/0 and the offset in 1/2. The
    // others fail in three ways: an unknown UUID, no chain, and a tree that is not a module.
    const auto stream = streamOf ({ { qv::kGlobalSettingsRecordUuid, settingsTree ({}) },
                                    { notInstalled, moduleTree (0, 0) },
                                    { recordUuidOf (gainUuid), moduleTree (0, 0) },
                                    { recordUuidOf (offsetUuid), moduleTree (-1, 2) }, // no chain
                                    { recordUuidOf (offsetUuid), juce::ValueTree ("circuit") },
                                    { recordUuidOf (offsetUuid), moduleTree (1, 2) } });
    // Leaving modules out does not make the load fail; it returns true and tells the player
    // through a note.
    ASSERT_TRUE (engine->setPresetToEngine (stream, false, "", ""));
    EXPECT_EQ (engine->getNumModules (0, 0), 1);
    EXPECT_EQ (engine->getNumModules (1, 2), 1);
    EXPECT_EQ (modulesOf (*engine).size(), 2u);
    const auto notes = notesSoFar();
    // One note covers the whole load, however many records were left out.
    ASSERT_EQ (notes.size(), 1);
    EXPECT_TRUE (notes[0].startsWith ("There were issues with this preset and it may not sound as expected.\n")) << notes[0];
    EXPECT_TRUE (notes[0].endsWith ("installed in, Quorvane"));
}

// A module record whose stored state is more than a module's may hold was
// reported as a module not installed here: it names the module and why.
TEST_F (EnginePresets, ARecordRefusedForItsSizeSaysWhatAndWhy)
{
    auto tooMany = moduleTree (0, 0);
    // Together with iChain and iSubChain the tree holds three properties more than the limit for
    // one part.
    for (int i = 0; i < qv::kMaxValueTreeProperties + 1; ++i)
        tooMany.setProperty ("p" + juce::String (i), i, nullptr);
    const auto stream = streamOf ({ { qv::kGlobalSettingsRecordUuid, settingsTree ({}) },
                                    { recordUuidOf (gainUuid), tooMany },
                                    { recordUuidOf (offsetUuid), moduleTree (0, 0) } });
    ASSERT_TRUE (engine->setPresetToEngine (stream, false, "", ""));
    // The offset record after the refused one still loads, so one oversized record does not end
    // the reading.
    EXPECT_EQ (modulesOf (*engine).size(), 1u);
    const auto notes = notesSoFar();
    ASSERT_EQ (notes.size(), 1) << notes.joinIntoString ("\n");
    EXPECT_EQ (notes[0], "There were issues with this preset and it may not sound as expected. These modules were left "
                         "out, their stored settings being more than a module's may hold (1024 in one part, 16384 in "
                         "all, 256 levels deep): "
                             + jKnownPluginList::getModuleName (gainUuid) + ".");
}

TEST_F (EnginePresets, SettingsOnlyStreams)
{
    // Present before the load so that a stream without module records can be seen to empty the
    // engine.
    add (gainUuid, 0, 0);
    const auto stream = streamOf ({ { qv::kGlobalSettingsRecordUuid,
                                      settingsTree ({ { "bank_uuid", "b" }, { "preset_uuid", "p" }, { "chain_mix", 0.75 } }) } });
    ASSERT_TRUE (engine->setPresetToEngine (stream, false, "", ""));
    EXPECT_TRUE (modulesOf (*engine).empty());
    // The tree names a bank and preset that the store was not given, and the engine reports no ids
    // rather than these.
    EXPECT_EQ (engine->getPresetIds(), std::make_pair (juce::String(), juce::String()));
    EXPECT_DOUBLE_EQ (static_cast<double> (engine->getGlobalSetting ("chain_mix")), 0.75);
    EXPECT_EQ (engine->getPresetDisplayName(), "New preset^Not yet saved to Preset Manager");
    EXPECT_TRUE (notesSoFar().isEmpty());

    // Clearing: no modules, the default settings, nothing modified.
    add (gainUuid, 1, 2);
    engine->clearEverythingRelatedToPreset();
    EXPECT_TRUE (modulesOf (*engine).empty());
    EXPECT_DOUBLE_EQ (static_cast<double> (engine->getGlobalSetting ("chain_mix")), 0.5);
    EXPECT_EQ (engine->getSettingsCopy()["version"], juce::var (402));
    EXPECT_FALSE (engine->isPresetModified());
}

// A chain that holds all it can takes no module more, from the editor or a
// host; replacing one of its modules still works, and the other chain is
// not affected.
TEST_F (EnginePresets, AFullChainTakesNoMoreModules)
{
    // Fills the chain across its three sub-chains, 11, 11 and 10 modules, since the limit is for
    // the chain as a whole.
    for (int i = 0; i < jcEngine::maxModulesPerChain; ++i)
        ASSERT_NE (add (gainUuid, 0, i % 3), nullptr);
    EXPECT_EQ (engine->insertModule (gainUuid, 0, 1, {}, {}, {}, -1, false, false), nullptr);
    EXPECT_EQ (notesSoFar(), juce::StringArray ("A chain holds at most 32 modules."));
    // Takes position 0 with the replace flag set, so the count stays at the limit; the module
    // expected there next is the offset one.
    EXPECT_NE (engine->insertModule (offsetUuid, 0, 1, {}, {}, {}, 0, true, false), nullptr);
    EXPECT_EQ (engine->getModule (0, 1, 0)->getUuid(), juce::String (offsetUuid));
    EXPECT_NE (add (gainUuid, 1, 0), nullptr);
    EXPECT_EQ (modulesOf (*engine).size(), (size_t) jcEngine::maxModulesPerChain + 1);

    // What the engine writes of a full chain loads again.
    const auto full = hostState (*engine);
    // The upper edge from the other side: 32 modules in a chain load, while the damaged-stream
    // test has 33 refused.
    ASSERT_TRUE (engine->setPresetToEngine (full, false, "", ""));
    EXPECT_EQ (modulesOf (*engine).size(), (size_t) jcEngine::maxModulesPerChain + 1);
}

TEST_F (EnginePresets, LoadingFromABank)
{
    auto& bank = store.banks["bank"];
    bank.name = "Bank One";
    bank.presets.push_back ({ "p1", "First", streamOf ({ { qv::kGlobalSettingsRecordUuid, settingsTree ({}) },
                                                         { recordUuidOf (gainUuid), moduleTree (0, 0) } }) });
    bank.presets.push_back ({ "p2", "Second", streamOf ({ { qv::kGlobalSettingsRecordUuid, settingsTree ({}) },
                                                          { recordUuidOf (offsetUuid), moduleTree (1, 0) } }) });

    // An empty preset UUID picks the bank's first preset.
    ASSERT_TRUE (engine->loadPreset ("bank", ""));
    EXPECT_EQ (engine->getPresetIds(), std::make_pair (juce::String ("bank"), juce::String ("p1")));
    ASSERT_EQ (engine->getNumModules (0, 0), 1);
    EXPECT_TRUE (engine->isPresetKnown());
    EXPECT_FALSE (engine->isPresetModified());
    // The ^ divides the title from the text about its origin; a modified preset gets its " *"
    // before that mark.
    EXPECT_EQ (engine->getPresetDisplayName(), "First^The preset originates from the bank:\nBank One");
    EXPECT_EQ (engine->getPresetDescription(), "\"First\" (Bank: \"Bank One\")");
    engine->markPresetModified (true);
    EXPECT_EQ (engine->getPresetDisplayName(), "First *^The preset originates from the bank:\nBank One");

    engine->loadNeighbourPreset (1);
    EXPECT_EQ (engine->getPresetIds().second, "p2");
    EXPECT_EQ (engine->getNumModules (1, 0), 1);

    // Kept so that the failed loads below can be shown to leave the very same module objects in
    // place.
    const auto loaded = modulesOf (*engine);
    // The first pair has a known bank but an unknown preset, the second an unknown bank; both must
    // give the same message.
    for (const auto& [b, p] : { std::pair { "bank", "missing" }, std::pair { "nobank", "" } })
    {
        const int notesBefore = notesSoFar().size();
        EXPECT_FALSE (engine->loadPreset (b, p)) << b << " " << p;
        ASSERT_EQ (notesSoFar().size(), notesBefore + 1);
        EXPECT_EQ (notesSoFar()[notesBefore], "Error loading preset. File probably not found.");
        EXPECT_EQ (modulesOf (*engine), loaded);
        EXPECT_EQ (engine->getPresetIds().second, "p2");
    }
}

TEST_F (EnginePresets, SavingIntoABank)
{
    add (gainUuid, 0, 0)->say ("fGainDB", -2.0, false);
    store.banks["user"].name = "User";
    const auto uuid = engine->savePreset ("user", "Mine", true);
    ASSERT_TRUE (uuid.isNotEmpty());
    EXPECT_EQ (host.autosaves, 1);
    EXPECT_EQ (engine->getPresetIds(), std::make_pair (juce::String ("user"), uuid));
    EXPECT_EQ (engine->getPresetDisplayName(), "Mine^The preset originates from the bank:\nUser");
    ASSERT_EQ (store.banks["user"].presets.size(), 1u);
    // The stored bytes are compared with state taken after the save, so the save must write the
    // stream with the identity the preset has from then on.
    EXPECT_TRUE (store.banks["user"].presets[0].bytes == hostState (*engine));

    // Saving again keeps the UUID; as new makes another.
    EXPECT_TRUE (engine->saveCurrentPreset());
    EXPECT_EQ (store.banks["user"].presets.size(), 1u);
    EXPECT_NE (engine->savePreset ("user", "Copy", true), uuid);
    EXPECT_EQ (store.banks["user"].presets.size(), 2u);

    store.banks["factory"].readOnly = true;
    EXPECT_EQ (engine->savePreset ("factory", "Nope", true), "");
    // Joining the notes checks two things at once: the refusal is reported, and the earlier saves
    // raised none.
    EXPECT_EQ (notesSoFar().joinIntoString ("|"), "Cannot save to a Read-Only factory bank.");
    EXPECT_TRUE (store.banks["factory"].presets.empty());
}

// Saving reads the modules without the busy counter: the audio keeps
// playing while host state is taken on another thread.
TEST_F (EnginePresets, SavingNeverSilencesTheAudio)
{
    // Adds 0.25 to an input of zeros, so a playing engine gives a nonzero output and an exact 0.0
    // marks a silenced block.
    add (offsetUuid, 0, 0)->say ("fOffset", 0.25, false);
    add (gainUuid, 1, 2);
    std::atomic<bool> done { false };
    std::atomic<int> saves { 0 };
    std::thread saver ([&] {
        for (int i = 0; i < 200; ++i)
        {
            juce::MemoryBlock block;
            bool failed = false;
            // The saver thread just counts its successes; the checks wait until it has been
            // joined.
            if (engine->getPresetFromEngine (block, failed) && ! failed)
                ++saves;
        }
        done = true;
    });
    int blocks = 0, silent = 0;
    // At least 50 blocks are run even if the saver finishes early, so the audio side is not judged
    // on a handful.
    while (! done.load() || blocks < 50)
    {
        auto x = constant (32, 0.0f);
        run (x, nullptr);
        ++blocks;
        // The last sample of the 32 stands for the block.
        silent += x[31] == 0.0f ? 1 : 0;
    }
    saver.join();
    EXPECT_EQ (saves.load(), 200);
    EXPECT_EQ (silent, 0) << "of " << blocks << " blocks";
    EXPECT_EQ (engine->getBusyCounter(), 0);
}
} // namespace
} // namespace enginepresets_tests
