#pragma once

#include <cstddef>

// The files of the netlist library folder as the build embeds them
// (generated source). 'data' holds 'size' bytes followed by a terminating 0.
namespace qv::netlistlibrarydata
{
struct file
{
    const char* name;
    const char* data;
    std::size_t size;
};

extern const file files[];
extern const int fileCount;
} // namespace qv::netlistlibrarydata
