/*
 * Checks the preset record stream from both ends: records go out through qv::writePresetRecord or
 * writePresetRecordBytes and come back through qv::parsePresetStream. Expected bytes are built by
 * hand with handHeader and appendLE, so a mistake shared by writer and reader still shows up as a
 * difference. The damage tests put a faulty tail behind one good record and expect that record
 * back, with the error and the offset where the fault starts. The last test does the same kind of
 * byte-level check for the host parameter values, which have a small tagged layout of their own.
 */
#include "engine/presetstream.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace presetstream_tests
{
namespace
{

namespace
{
using Bytes = std::vector<juce::uint8>;

using qvtest::bytesOf;

juce::MemoryBlock blockOf (const Bytes& bytes)
{
    // The block takes its own copy of the bytes, so a temporary vector may be passed in.
    return juce::MemoryBlock (bytes.data(), bytes.size());
}

void appendLE (Bytes& out, juce::uint32 v)
{
    // Low byte first whatever the machine's own order: 0x11618926 goes out as 26 89 61 11.
    for (int i = 0; i < 4; ++i)
        out.push_back ((juce::uint8) (v >> (8 * i)));
}

// A header laid out field by field, independent of the writer.
Bytes handHeader (juce::uint32 magic, juce::uint32 payloadSize, juce::uint32 extraSize, const Bytes& uuid)
{
    Bytes h;
    appendLE (h, magic);
    appendLE (h, payloadSize);
    appendLE (h, extraSize);
    h.insert (h.end(), uuid.begin(), uuid.end());
    // The 128 zero bytes complete the header: 12 bytes of numbers, 16 of UUID and 128 of zeros
    // make 156, which the layout test compares with kPresetRecordHeaderSize.
    h.insert (h.end(), 128, 0);
    return h;
}

// The bytes stand in the order of the digit pairs in the UUID's text, without any swapping of
// groups.
const Bytes globalUuidBytes { 0x84, 0xc0, 0x2d, 0xcc, 0xcd, 0x08, 0x97, 0x8e,
                              0x99, 0x8a, 0xda, 0x8f, 0x57, 0xd9, 0x22, 0xd7 };

Bytes serialised (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return bytesOf (out.getMemoryBlock());
}

TEST (PresetStream, WriterProducesTheTableLayout)
{
    const Bytes payload { 1, 2, 3 }, extra { 9, 8 };
    Bytes expected = handHeader (qv::kPresetRecordMagic, 3, 2, globalUuidBytes);
    // Stops the test here if the hand-made header has the wrong length, as every comparison below
    // builds on it.
    ASSERT_EQ (expected.size(), (size_t) qv::kPresetRecordHeaderSize);
    EXPECT_EQ ((Bytes (expected.begin(), expected.begin() + 4)), (Bytes { 0x25, 0x89, 0x61, 0x11 }));
    expected.insert (expected.end(), payload.begin(), payload.end());
    expected.insert (expected.end(), extra.begin(), extra.end());

    juce::MemoryOutputStream out;
    ASSERT_TRUE (qv::writePresetRecordBytes (out, blockOf (payload), blockOf (extra), qv::kGlobalSettingsRecordUuid));
    EXPECT_EQ (bytesOf (out.getMemoryBlock()), expected);

    // The UUID bytes are exactly what juce::Uuid holds for that text.
    EXPECT_EQ (juce::Uuid (globalUuidBytes.data()).toString(), qv::kGlobalSettingsRecordUuid);

    // A tree goes out as JUCE serialises it; an invalid tree and empty extra
    // leave a bare header.
    juce::ValueTree tree ("preset");
    tree.setProperty ("gain", 0.5, nullptr);
    // The expected payload comes straight from JUCE, so the record must hold the plain serialised
    // tree with no wrapping.
    const Bytes treeBytes = serialised (tree);
    Bytes withTree = handHeader (qv::kPresetRecordMagic, (juce::uint32) treeBytes.size(), 0, globalUuidBytes);
    withTree.insert (withTree.end(), treeBytes.begin(), treeBytes.end());
    const Bytes bare = handHeader (qv::kPresetRecordMagic, 0, 0, globalUuidBytes);

    juce::MemoryOutputStream treeOut, bareOut;
    // The UUID is in capitals here and the expected bytes are the same, so the writer takes hex
    // digits in either case.
    ASSERT_TRUE (qv::writePresetRecord (treeOut, tree, {}, "84C02DCCCD08978E998ADA8F57D922D7"));
    ASSERT_TRUE (qv::writePresetRecord (bareOut, juce::ValueTree(), {}, qv::kGlobalSettingsRecordUuid));
    EXPECT_EQ (bytesOf (treeOut.getMemoryBlock()), withTree);
    EXPECT_EQ (bytesOf (bareOut.getMemoryBlock()), bare);
}

TEST (PresetStream, WriterRefusesMalformedUuids)
{
    const char* const bad[] = {
        "",
        "84c02dcccd08978e998ada8f57d922d",   // 31 digits
        "84c02dcccd08978e998ada8f57d922d70", // 33 digits
        "84c02dcccd08978e998ada8f57d922dg",
        "84c02dcc-cd08-978e-998a-da8f57d922d7",
    };
    for (const char* uuid : bad)
    {
        juce::MemoryOutputStream out;
        // The tree is valid and the extra bytes are empty, so the UUID is the only reason to
        // refuse. The last entry has the right 32 digits but with dashes, which the writer does
        // not accept.
        EXPECT_FALSE (qv::writePresetRecord (out, juce::ValueTree ("preset"), {}, uuid)) << uuid;
        // A refusal must leave the stream untouched; a partial header would shift whatever is
        // written after it.
        EXPECT_EQ (out.getDataSize(), 0u) << uuid;
    }
}

TEST (PresetStream, RecordsRoundTrip)
{
    juce::ValueTree global ("preset");
    global.setProperty ("bank_uuid", "", nullptr);
    global.setProperty ("level", 0.25, nullptr);
    juce::ValueTree module ("module");
    module.setProperty ("iChain", 1, nullptr);
    module.setProperty ("iSubChain", 2, nullptr);
    module.setProperty ("bEnabled", true, nullptr);
    module.appendChild (juce::ValueTree ("PARAM"), nullptr);
    // Zeros at the start and in the middle show that the extra bytes are carried by their length
    // and not cut at a zero.
    const Bytes moduleExtra { 0, 255, 7, 0, 42 };
    const juce::String moduleUuid = "0123456789abcdef00ff10ee20dd30cc";

    juce::MemoryOutputStream out;
    ASSERT_TRUE (qv::writePresetRecord (out, global, {}, qv::kGlobalSettingsRecordUuid));
    ASSERT_TRUE (qv::writePresetRecord (out, module, blockOf (moduleExtra), moduleUuid));
    ASSERT_TRUE (qv::writePresetRecord (out, juce::ValueTree(), {}, qv::kCustomImageRecordUuid));
    // The opposite of a plain settings record: no payload but four extra bytes, so the reader must
    // not take the extra for the payload.
    ASSERT_TRUE (qv::writePresetRecordBytes (out, {}, blockOf ({ 1, 2, 3, 4 }), qv::kOutputProfileRecordUuid));

    // The four records lie back to back with no separator, so each start depends on the sizes in
    // the header before it.
    const auto parsed = qv::parsePresetStream (out.getData(), out.getDataSize());
    EXPECT_EQ (parsed.error, qv::PresetStreamError::none);
    ASSERT_EQ (parsed.records.size(), 4u);

    const auto& g = parsed.records[0];
    EXPECT_EQ (g.uuid, qv::kGlobalSettingsRecordUuid);
    EXPECT_EQ (g.kind, qv::PresetRecordKind::globalSettings);
    // isEquivalentTo compares types, properties and children, which is needed because the parsed
    // tree is a new object and never the same one.
    EXPECT_TRUE (g.tree().isEquivalentTo (global));
    EXPECT_TRUE (g.extra.isEmpty());
    EXPECT_EQ (g.header.getSize(), (size_t) qv::kPresetRecordHeaderSize);

    const auto& m = parsed.records[1];
    EXPECT_EQ (m.uuid, moduleUuid);
    EXPECT_EQ (m.kind, qv::PresetRecordKind::module);
    EXPECT_TRUE (m.tree().isEquivalentTo (module));
    EXPECT_EQ (bytesOf (m.extra), moduleExtra);

    const auto& empty = parsed.records[2];
    EXPECT_EQ (empty.kind, qv::PresetRecordKind::customImage);
    EXPECT_TRUE (empty.payload.isEmpty());
    EXPECT_TRUE (empty.extra.isEmpty());
    // Without payload bytes there is no tree to read, and tree() answers with an invalid one.
    EXPECT_FALSE (empty.tree().isValid());

    EXPECT_EQ (parsed.records[3].kind, qv::PresetRecordKind::outputProfile);
    EXPECT_TRUE (parsed.records[3].payload.isEmpty());
    EXPECT_EQ (bytesOf (parsed.records[3].extra), (Bytes { 1, 2, 3, 4 }));
}

TEST (PresetStream, DamagedStreamsKeepTheRecordsBeforeTheFault)
{
    juce::MemoryOutputStream first;
    ASSERT_TRUE (qv::writePresetRecordBytes (first, blockOf ({ 5, 6 }), {}, qv::kGlobalSettingsRecordUuid));
    // One good record of 156 + 2 = 158 bytes, placed before every damaged tail.
    const Bytes good = bytesOf (first.getMemoryBlock());

    struct Case
    {
        const char* name;
        Bytes tail; // follows one good record
        qv::PresetStreamError error;
    };
    // Builds a header with the given numbers and puts bytesAfter filler bytes behind it, so
    // announced and present sizes can differ at will.
    auto headerThen = [] (juce::uint32 magic, juce::uint32 payload, juce::uint32 extra, size_t bytesAfter) {
        Bytes b = handHeader (magic, payload, extra, globalUuidBytes);
        b.insert (b.end(), bytesAfter, 0x5a);
        return b;
    };
    // The sizes decide the error. 100 announced with 40 present is truncated, as is 10 + 50 with
    // 30 present, where the payload fits and the extra does not. 0xffffffff and 0x80000000 are
    // negative as signed 32-bit numbers and give badSize. So does 0x7fffffff, though positive.
    const Case cases[] = {
        { "payload short", headerThen (qv::kPresetRecordMagic, 100, 0, 40), qv::PresetStreamError::truncated },
        { "extra short", headerThen (qv::kPresetRecordMagic, 10, 50, 30), qv::PresetStreamError::truncated },
        { "bad magic", headerThen (0x11618926, 0, 0, 0), qv::PresetStreamError::badMagic },
        { "negative payload", headerThen (qv::kPresetRecordMagic, 0xffffffff, 0, 8), qv::PresetStreamError::badSize },
        { "negative extra", headerThen (qv::kPresetRecordMagic, 0, 0x80000000, 8), qv::PresetStreamError::badSize },
        // Must be refused from the header alone, never by reserving 2 GB.
        { "huge payload", headerThen (qv::kPresetRecordMagic, 0x7fffffff, 0, 4), qv::PresetStreamError::badSize },
        { "huge extra", headerThen (qv::kPresetRecordMagic, 2, 0x7fffffff, 4), qv::PresetStreamError::badSize },
    };
    for (const auto& c : cases)
    {
        Bytes stream = good;
        stream.insert (stream.end(), c.tail.begin(), c.tail.end());
        const auto parsed = qv::parsePresetStream (stream.data(), stream.size());
        EXPECT_EQ (parsed.error, c.error) << c.name;
        // The offset is the start of the faulty record's header, here 158, and not the place where
        // the data runs out.
        EXPECT_EQ (parsed.errorOffset, good.size()) << c.name;
        ASSERT_EQ (parsed.records.size(), 1u) << c.name;
        EXPECT_EQ (bytesOf (parsed.records[0].payload), (Bytes { 5, 6 })) << c.name;
    }

    // A lone header announcing more than follows, with nothing before it.
    const Bytes lone = headerThen (qv::kPresetRecordMagic, 64, 0, 10);
    // 64 bytes are announced and 10 follow, so the fault lies at offset 0 and no record is kept.
    const auto parsed = qv::parsePresetStream (lone.data(), lone.size());
    EXPECT_EQ (parsed.error, qv::PresetStreamError::truncated);
    EXPECT_EQ (parsed.errorOffset, 0u);
    EXPECT_TRUE (parsed.records.empty());

    EXPECT_EQ (qv::describePresetStreamError (qv::PresetStreamError::badMagic), "Incorrect preset version.");
    for (auto e : { qv::PresetStreamError::truncated, qv::PresetStreamError::badSize })
        EXPECT_EQ (qv::describePresetStreamError (e),
                   "The preset data is damaged: a record ends past the end of the data.");
    EXPECT_EQ (qv::describePresetStreamError (qv::PresetStreamError::none), "");
}

TEST (PresetStream, EmptyStreamsAndShortTails)
{
    // No bytes is a valid, empty stream, with a null pointer as well as with a real one.
    for (const auto& parsed : { qv::parsePresetStream (nullptr, 0), qv::parsePresetStream ("", 0) })
    {
        EXPECT_TRUE (parsed.records.empty());
        EXPECT_EQ (parsed.error, qv::PresetStreamError::none);
    }

    // Fewer than a header's bytes after the last record are ignored, even
    // when they look like the start of a header.
    juce::MemoryOutputStream out;
    ASSERT_TRUE (qv::writePresetRecordBytes (out, blockOf ({ 1 }), {}, qv::kInputProfileRecordUuid));
    Bytes stream = bytesOf (out.getMemoryBlock());
    // A complete header with this payload size would be refused as badSize, so a result of none
    // shows that it was not looked at.
    const Bytes tail = handHeader (qv::kPresetRecordMagic, 0x7fffffff, 0, globalUuidBytes);
    // Leaves out the header's last byte, so 155 of its 156 bytes follow the good record.
    stream.insert (stream.end(), tail.begin(), tail.end() - 1);
    const auto parsed = qv::parsePresetStream (stream.data(), stream.size());
    EXPECT_EQ (parsed.error, qv::PresetStreamError::none);
    ASSERT_EQ (parsed.records.size(), 1u);
    EXPECT_EQ (parsed.records[0].kind, qv::PresetRecordKind::inputProfile);

    const auto shortOnly = qv::parsePresetStream (tail.data(), tail.size() - 1);
    EXPECT_TRUE (shortOnly.records.empty());
    EXPECT_EQ (shortOnly.error, qv::PresetStreamError::none);
}

TEST (PresetStream, KindsByUuid)
{
    // Four UUIDs have a kind of their own and anything else is a module. The fifth entry differs
    // from the custom image's only in its last digit, so the whole text has to match.
    const std::pair<const char*, qv::PresetRecordKind> kinds[] = {
        { "84c02dcccd08978e998ada8f57d922d7", qv::PresetRecordKind::globalSettings },
        { "84c02dcccd08444e998ada8f574442d7", qv::PresetRecordKind::outputProfile },
        { "841234cccd08444e998ada8f574442d7", qv::PresetRecordKind::inputProfile },
        { "841134cc5d08484e9998da80f27444d7", qv::PresetRecordKind::customImage },
        { "841134cc5d08484e9998da80f27444d8", qv::PresetRecordKind::module },
        { "00000000000000000000000000000000", qv::PresetRecordKind::module },
        { "", qv::PresetRecordKind::module },
    };
    for (const auto& [uuid, kind] : kinds)
        EXPECT_EQ (qv::kindOfRecordUuid (uuid), kind) << uuid;
}

} // namespace

// The host parameters' values in the settings record's extra bytes: the
// layout by hand, and what the reader refuses or leaves out.
TEST (PresetStream, HostParameterValuesLayout)
{
    // Tag, version and count take 12 bytes, then each value takes 8: its type and the bits of its
    // float. With two values that makes 28 bytes, with the floats at offsets 16 and 24.
    Bytes hand { 'Q', 'V', 'H', 'P' };
    appendLE (hand, 1);
    appendLE (hand, 2);
    appendLE (hand, 0);
    appendLE (hand, 0x3f000000u); // 0.5f
    appendLE (hand, 30);
    appendLE (hand, 0x3f800000u); // 1.0f
    EXPECT_EQ (bytesOf (qv::writeHostParameterValues ({ { 0, 0.5f }, { 30, 1.0f } })), hand);

    std::vector<qv::HostParameterValue> read;
    ASSERT_TRUE (qv::readHostParameterValues (blockOf (hand), read));
    ASSERT_EQ (read.size(), 2u);
    EXPECT_EQ (read[1].type, 30);
    EXPECT_EQ (read[1].value, 1.0f);

    struct Case
    {
        const char* what;
        Bytes bytes;
        bool accepted;
        size_t kept;
    };
    // Overwrites four bytes in a copy of the good data, so each case differs from it in a single
    // field.
    auto with = [&] (size_t at, juce::uint32 v) {
        Bytes b = hand;
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<size_t> (i)] = (juce::uint8) (v >> (8 * i));
        return b;
    };
    // A count of 3 needs 24 bytes of values where 16 are present, so everything is refused. A
    // value out of range or not a number is only left out, and the other one is kept. With a count
    // of 1 the second value's bytes are ignored.
    const Case cases[] = {
        { "empty (a bank preset's settings record)", {}, false, 0 },
        { "another tag", with (0, 0x58485651u /* "QVHX" */), false, 0 },
        { "a later version", with (4, 2), false, 0 },
        { "a count the bytes cannot hold", with (8, 3), false, 0 },
        { "a count no stream could hold", with (8, 0xffffffffu), false, 0 },
        { "a value above 1", with (16, 0x3fc00000u /* 1.5f */), true, 1 },
        { "not a number", with (24, 0x7fc00000u), true, 1 },
        { "fewer than announced is fine with a smaller count", with (8, 1), true, 1 },
    };
    for (const auto& c : cases)
    {
        // Starts with three old entries, so the size checked below also shows that the reader
        // drops them, even when it refuses the data.
        read.assign (3, {});
        EXPECT_EQ (qv::readHostParameterValues (blockOf (c.bytes), read), c.accepted) << c.what;
        EXPECT_EQ (read.size(), c.kept) << c.what;
    }
}
} // namespace
} // namespace presetstream_tests
