#pragma once

#include <cstddef>

// The three Inter typefaces built into the programs: JUCE custom-typeface
// streams (gzip-packed), as tools/qv-fontgen wrote them at build time. The
// same streams are packed into the shared GUI resources as ".ctf" entries.
namespace qv::interfonts
{
struct EmbeddedTypeface
{
    const unsigned char* data;
    std::size_t size;
    const char* fileName;   // "Inter Regular.ctf", ...
};

extern const EmbeddedTypeface regular;
extern const EmbeddedTypeface bold;
extern const EmbeddedTypeface italic;
}
