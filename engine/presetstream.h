#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <vector>

// The preset record stream: the bytes of a bank preset (preset.dat), the
// plug-in's host state and a module preset file. A stream is records one after
// the other with no stream header; every number is little-endian.
//
//   offset  width         field
//   0       4             magic 0x11618925
//   4       4             payload size (signed)
//   8       4             extra size (signed)
//   12      16            record UUID, the raw bytes of a juce::Uuid
//   28      128           reserved, written as zeros, never read
//   156     payload size  a ValueTree written with ValueTree::writeToStream
//   ...     extra size    raw bytes whose meaning depends on the record kind
//
// The global settings record's extra part is empty in bank presets. In the
// plug-in's host state it holds the host parameters' values (see
// writeHostParameterValues): readers that know nothing of it only read the
// settings record's tree, so it costs them nothing.
//
// These are pure functions over bytes; applying records to the engine is the
// engine's business.
namespace qv
{
constexpr juce::uint32 kPresetRecordMagic = 0x11618925;
constexpr int kPresetRecordHeaderSize = 156;

extern const char* const kGlobalSettingsRecordUuid; // "84c02dcccd08978e998ada8f57d922d7"
extern const char* const kOutputProfileRecordUuid;  // "84c02dcccd08444e998ada8f574442d7"
extern const char* const kInputProfileRecordUuid;   // "841234cccd08444e998ada8f574442d7"
extern const char* const kCustomImageRecordUuid;    // "841134cc5d08484e9998da80f27444d7"

enum class PresetRecordKind
{
    globalSettings,
    outputProfile,
    inputProfile,
    customImage,
    module
};

struct PresetRecord
{
    juce::String uuid; // 32 lowercase hex digits
    PresetRecordKind kind = PresetRecordKind::module;
    juce::MemoryBlock header;  // the 156 header bytes as read
    juce::MemoryBlock payload; // serialised ValueTree bytes (may be empty)
    juce::MemoryBlock extra;   // raw extra bytes (may be empty)

    // The payload read back with ValueTree::readFromData; invalid when the
    // payload is empty or holds no tree.
    juce::ValueTree tree() const;
};

// A whole-number property of a record's tree ("iChain", "iSubChain") as the
// int it holds, truncated as JUCE's conversion does; -1 when it is absent or
// a number no int holds (NaN, 1e308), whose conversion is undefined.
int wholeNumberProperty (const juce::ValueTree& tree, const juce::Identifier& name);

// Any UUID other than the four fixed ones names a module (its preset family).
// The comparison ignores case.
PresetRecordKind kindOfRecordUuid (const juce::String& uuid);

// Appends one record: the header, then the payload and the extra bytes when
// they are not empty. An invalid tree gives an empty payload. Answers false,
// writing nothing, when the UUID is not exactly 32 hex digits or a part is too
// large for its signed 32-bit size field; answers false as well when the
// stream refuses a write.
bool writePresetRecord (juce::OutputStream& out, const juce::ValueTree& tree, const juce::MemoryBlock& extra,
                        const juce::String& uuid);
bool writePresetRecordBytes (juce::OutputStream& out, const juce::MemoryBlock& payload,
                             const juce::MemoryBlock& extra, const juce::String& uuid);

enum class PresetStreamError
{
    none,
    badMagic,  // a header does not start with kPresetRecordMagic
    truncated, // the payload or extra part runs past the end of the data
    badSize    // a size is negative, or larger than the whole stream
};

struct ParsedPresetStream
{
    std::vector<PresetRecord> records; // the records before the error, if any
    PresetStreamError error = PresetStreamError::none;
    size_t errorOffset = 0; // where the failing record starts
};

// Reads records until fewer than a header's bytes remain; such trailing bytes
// are ignored. The sizes of a record are checked against the data before
// anything is copied, so a damaged header never makes the reader reserve what
// it announces. The first error ends the reading; callers apply nothing of a
// stream with an error.
ParsedPresetStream parsePresetStream (const void* data, size_t size);

// The text shown for a stream error ("" for none).
juce::String describePresetStreamError (PresetStreamError error);

// The host parameters' values as a host read them when its state was taken:
// the 4 bytes "QVHP", a 32-bit version (1), a 32-bit count, then count pairs
// of a 32-bit automation type and its 32-bit float value.
struct HostParameterValue
{
    int type = 0;
    float value = 0.0f;
};
juce::MemoryBlock writeHostParameterValues (const std::vector<HostParameterValue>& values);
// False, with nothing read, for bytes of another form or version, or a count
// the bytes cannot hold; a value that is no finite number in 0..1 is left out.
bool readHostParameterValues (const juce::MemoryBlock& bytes, std::vector<HostParameterValue>& values);

} // namespace qv
