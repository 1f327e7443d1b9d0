/*
 * Turns preset records into bytes and back, and does the same for the block of host parameter
 * values. Writing goes from a tree to payload bytes, then behind a fixed header whose fields are
 * checked first. Parsing walks the data header by header, checks both sizes against what is left
 * and copies the parts out; a record's tree is decoded only when tree() is called. The functions
 * share no mutable state, and both directions use the same offsets, so a layout change must be
 * made on both sides.
 */
#include "engine/presetstream.h"

#include "presets/valuetreecheck.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace qv
{
// These identifiers are stored in the streams themselves: with a changed value, records already
// written would be classed as modules.
const char* const kGlobalSettingsRecordUuid = "84c02dcccd08978e998ada8f57d922d7";
const char* const kOutputProfileRecordUuid = "84c02dcccd08444e998ada8f574442d7";
const char* const kInputProfileRecordUuid = "841234cccd08444e998ada8f574442d7";
const char* const kCustomImageRecordUuid = "841134cc5d08484e9998da80f27444d7";

namespace
{
constexpr size_t kHeaderBytes = (size_t) kPresetRecordHeaderSize;
// The UUID ends at 12 + 16 = 28; the other 128 of the 156 header bytes are reserved.
constexpr size_t kMagicAt = 0, kPayloadSizeAt = 4, kExtraSizeAt = 8, kUuidAt = 12;
constexpr size_t kUuidBytes = 16;

bool isRecordUuidText (const juce::String& uuid)
{
    // The length test also refuses the dashed form of a UUID, which has 36 characters.
    return uuid.length() == 32 && uuid.containsOnly ("0123456789abcdefABCDEF");
}

juce::int32 signedAt (const juce::uint8* bytes, size_t at)
{
    // Read as signed so that a field of 0xFFFFFFFF becomes -1 and is caught as a bad size.
    return (juce::int32) juce::ByteOrder::littleEndianInt (bytes + at);
}

void putLittleEndian (juce::uint8* bytes, size_t at, juce::uint32 value)
{
    // Shifting gives the same bytes on any machine: 0x11618925 is stored as 25 89 61 11.
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = (juce::uint8) (value >> (8 * i));
}
} // namespace

juce::ValueTree PresetRecord::tree() const
{
    // Trees come from other machines: counts the bytes cannot hold are not
    // handed to the reader, which would allocate or loop over them.
    if (payload.isEmpty() || ! isSafeValueTreeData (payload.getData(), payload.getSize()))
        return {};
    return juce::ValueTree::readFromData (payload.getData(), payload.getSize());
}

int wholeNumberProperty (const juce::ValueTree& tree, const juce::Identifier& name)
{
    if (! tree.hasProperty (name))
        return -1;
    const auto value = static_cast<double> (tree.getProperty (name));
    // Written as a negated range so that NaN, which fails every comparison, is refused too. The
    // bounds are open by one because the cast truncates: 2147483647.5 still gives INT_MAX.
    if (! (value > (double) INT_MIN - 1.0 && value < (double) INT_MAX + 1.0))
        return -1;
    return static_cast<int> (value);
}

PresetRecordKind kindOfRecordUuid (const juce::String& uuid)
{
    if (uuid.equalsIgnoreCase (kGlobalSettingsRecordUuid))
        return PresetRecordKind::globalSettings;
    if (uuid.equalsIgnoreCase (kOutputProfileRecordUuid))
        return PresetRecordKind::outputProfile;
    if (uuid.equalsIgnoreCase (kInputProfileRecordUuid))
        return PresetRecordKind::inputProfile;
    if (uuid.equalsIgnoreCase (kCustomImageRecordUuid))
        return PresetRecordKind::customImage;
    return PresetRecordKind::module;
}

bool writePresetRecord (juce::OutputStream& out, const juce::ValueTree& tree, const juce::MemoryBlock& extra,
                        const juce::String& uuid)
{
    juce::MemoryBlock payload;
    if (tree.isValid())
    {
        // The stream may reserve more than it has written and trims the block when it is
        // destroyed, so this scope must close before payload's size is used.
        juce::MemoryOutputStream treeBytes (payload, false);
        tree.writeToStream (treeBytes);
    }
    return writePresetRecordBytes (out, payload, extra, uuid);
}

bool writePresetRecordBytes (juce::OutputStream& out, const juce::MemoryBlock& payload,
                             const juce::MemoryBlock& extra, const juce::String& uuid)
{
    // Check everything before the first byte goes out, so a refused record
    // leaves no half header behind.
    if (! isRecordUuidText (uuid) || payload.getSize() > (size_t) INT_MAX || extra.getSize() > (size_t) INT_MAX)
        return false;

    // Zeroed as a whole, which also fills the reserved bytes.
    juce::uint8 header[kHeaderBytes] = {};
    putLittleEndian (header, kMagicAt, kPresetRecordMagic);
    putLittleEndian (header, kPayloadSizeAt, (juce::uint32) payload.getSize());
    putLittleEndian (header, kExtraSizeAt, (juce::uint32) extra.getSize());
    const juce::Uuid id (uuid);
    std::memcpy (header + kUuidAt, id.getRawData(), kUuidBytes);

    if (! out.write (header, kHeaderBytes))
        return false;
    if (! payload.isEmpty() && ! out.write (payload.getData(), payload.getSize()))
        return false;
    if (! extra.isEmpty() && ! out.write (extra.getData(), extra.getSize()))
        return false;
    return true;
}

ParsedPresetStream parsePresetStream (const void* data, size_t size)
{
    ParsedPresetStream parsed;
    if (data == nullptr)
        return parsed;

    const auto* bytes = static_cast<const juce::uint8*> (data);
    size_t pos = 0;

    // pos advances only by lengths already checked against size, so the subtraction cannot wrap.
    // With 200 bytes holding one empty record, 156 are consumed and the 44 left over end the loop
    // without an error.
    while (size - pos >= kHeaderBytes)
    {
        const juce::uint8* header = bytes + pos;
        if (juce::ByteOrder::littleEndianInt (header + kMagicAt) != kPresetRecordMagic)
        {
            parsed.error = PresetStreamError::badMagic;
            break;
        }

        const juce::int32 payloadSize = signedAt (header, kPayloadSizeAt);
        const juce::int32 extraSize = signedAt (header, kExtraSizeAt);

        // A size no stream of this length could hold is damage in the header
        // itself; one that merely runs past the end is a cut-off stream.
        if (payloadSize < 0 || extraSize < 0 || (size_t) payloadSize > size || (size_t) extraSize > size)
        {
            parsed.error = PresetStreamError::badSize;
            break;
        }

        const size_t remaining = size - pos - kHeaderBytes;
        // Subtracting from what remains avoids a sum that could overflow. In a 300-byte stream the
        // first record has 144 bytes for its parts: sizes 100 and 50 are truncated, while a
        // payload size of 400 was already refused as badSize.
        if ((size_t) payloadSize > remaining || (size_t) extraSize > remaining - (size_t) payloadSize)
        {
            parsed.error = PresetStreamError::truncated;
            break;
        }

        PresetRecord record;
        record.uuid = juce::Uuid (header + kUuidAt).toString();
        record.kind = kindOfRecordUuid (record.uuid);
        // The parts are copied, so the result stays valid after the caller frees its data.
        record.header.append (header, kHeaderBytes);
        record.payload.append (header + kHeaderBytes, (size_t) payloadSize);
        record.extra.append (header + kHeaderBytes + (size_t) payloadSize, (size_t) extraSize);
        parsed.records.push_back (std::move (record));

        pos += kHeaderBytes + (size_t) payloadSize + (size_t) extraSize;
    }

    if (parsed.error != PresetStreamError::none)
        parsed.errorOffset = pos;
    return parsed;
}

juce::String describePresetStreamError (PresetStreamError error)
{
    switch (error)
    {
        case PresetStreamError::none:
            return {};
        case PresetStreamError::badMagic:
            return "Incorrect preset version.";
        case PresetStreamError::truncated:
        case PresetStreamError::badSize:
            return "The preset data is damaged: a record ends past the end of the data.";
    }
    return {};
}

namespace
{
constexpr char kHostValuesTag[4] = { 'Q', 'V', 'H', 'P' };
constexpr juce::uint32 kHostValuesVersion = 1;
// Tag, version and count take 4 bytes each; a pair is a 4-byte type and a 4-byte float.
constexpr size_t kHostValuesHeader = 12;
constexpr size_t kHostValueBytes = 8;
} // namespace

juce::MemoryBlock writeHostParameterValues (const std::vector<HostParameterValue>& values)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    out.write (kHostValuesTag, sizeof (kHostValuesTag));
    out.writeInt (static_cast<int> (kHostValuesVersion));
    out.writeInt (static_cast<int> (values.size()));
    for (const auto& v : values)
    {
        out.writeInt (v.type);
        out.writeFloat (v.value);
    }
    // Trims the block to the bytes written before it is returned, as the stream is still alive at
    // that point.
    out.flush();
    return bytes;
}

bool readHostParameterValues (const juce::MemoryBlock& bytes, std::vector<HostParameterValue>& values)
{
    // Cleared before any check, so a refused block leaves the caller with an empty list and not
    // its old values.
    values.clear();
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    const size_t size = bytes.getSize();
    // The size test comes first, so the tag and version are not read from a block too short to
    // hold them.
    if (size < kHostValuesHeader || std::memcmp (data, kHostValuesTag, sizeof (kHostValuesTag)) != 0
        || juce::ByteOrder::littleEndianInt (data + 4) != kHostValuesVersion)
        return false;
    const auto count = static_cast<size_t> (juce::ByteOrder::littleEndianInt (data + 8));
    // Dividing the space avoids multiplying an untested count. A 28-byte block has room for (28 -
    // 12) / 8 = 2 pairs, so a count of 3 is refused.
    if (count > (size - kHostValuesHeader) / kHostValueBytes)
        return false;
    for (size_t i = 0; i < count; ++i)
    {
        const auto* at = data + kHostValuesHeader + i * kHostValueBytes;
        HostParameterValue v;
        v.type = static_cast<int> (juce::ByteOrder::littleEndianInt (at));
        const juce::uint32 bits = juce::ByteOrder::littleEndianInt (at + 4);
        // The bits are copied instead of cast from the buffer, which keeps the byte order fixed
        // and needs no alignment.
        std::memcpy (&v.value, &bits, sizeof (float));
        // A value left out does not fail the read: 0.5, NaN and 1.0 give two entries and true, so
        // the list can be shorter than the count.
        if (std::isfinite (v.value) && v.value >= 0.0f && v.value <= 1.0f)
            values.push_back (v);
    }
    return true;
}

} // namespace qv
