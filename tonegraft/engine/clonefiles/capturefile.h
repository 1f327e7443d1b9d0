#pragma once

// Capture files: everything the first capture unit measured while a clone
// was recorded, so the clone can be fitted again without the device. The
// layout is a cereal binary archive (little-endian values one after the
// other, no names, no padding), file version 2; versions 0 and 1, and older
// record versions, read with the missing parts at their defaults.
//
// The files come from players' disks and from other people, so the reader
// trusts nothing: every count is checked against the bytes that are left
// before anything is sized from it, and a file that ends early or holds
// more than it can fit fails with a clear error instead of allocating or
// crashing.

#include "tonegraft/engine/capture/stimcapcapturestate.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvtTG
{
constexpr uint32_t captureFileVersion = 2;

struct CaptureFileResult
{
    bool ok = false;
    juce::String error;  // why it failed, in words a player can act on
};

// The archive of a recording, built in memory.
juce::MemoryBlock encodeCaptureFile (const StimCapCaptureState& state);

// Reads an archive into state. On failure state is left as it was.
CaptureFileResult decodeCaptureFile (const void* data, size_t size, StimCapCaptureState& state);
CaptureFileResult decodeCaptureStream (juce::InputStream& in, StimCapCaptureState& state);

// The recording written to path in one atomic replacement: a failed write
// (a read-only folder, a full disk) leaves an earlier file as it was.
CaptureFileResult writeCaptureFile (const StimCapCaptureState& state, const std::string& path);

// The file read into state; a file that cannot be opened or read leaves
// state as it was.
CaptureFileResult readCaptureFile (const std::string& path, StimCapCaptureState& state);
} // namespace kvtTG
