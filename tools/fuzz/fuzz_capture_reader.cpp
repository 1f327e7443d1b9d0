// libFuzzer target for the capture-file reader: the input is read as a
// capture file. A read either fails with an error or gives a recording that
// writes and reads back to the same bytes; no count may size anything beyond
// the bytes present (the 2 GB RSS limit and ASan catch that).

#include "tonegraft/engine/clonefiles/capturefile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    kvtTG::StimCapCaptureState state;
    const auto first = kvtTG::decodeCaptureFile (data, size, state);
    if (! first.ok)
    {
        if (first.error.isEmpty())
            __builtin_trap();
        return 0;
    }

    // What was read is written in the current layout; that reads back, and
    // writes again to exactly the same bytes.
    const auto written = kvtTG::encodeCaptureFile (state);
    kvtTG::StimCapCaptureState again;
    if (! kvtTG::decodeCaptureFile (written.getData(), written.getSize(), again).ok)
        __builtin_trap();
    const auto rewritten = kvtTG::encodeCaptureFile (again);
    if (rewritten.getSize() != written.getSize()
        || std::memcmp (rewritten.getData(), written.getData(), written.getSize()) != 0)
        __builtin_trap();
    return 0;
}
