#pragma once

// Damaged copies of the bundled clones for the reader's tests: the bytes of
// a bundled clone, where the reader met each element (its own trace), and
// the stored values written over in place.

#include "clones/clonefilereader.h"
#include "tests/support/buildpaths.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace clonefileedits
{
inline juce::File bundledFile (const char* name)
{
    return qvtest::sourceDir().getChildFile ("data/clones").getChildFile (name);
}

inline std::string bundled (const char* name)
{
    juce::MemoryBlock b;
    bundledFile (name).loadFileAsData (b);
    return std::string (static_cast<const char*> (b.getData()), b.getSize());
}

// Where the reader met each element of the file, read at 48 kHz.
inline std::vector<kvtTG::CloneReadStep> elementsOf (const std::string& bytes)
{
    kvtTG::WHModelParameters<float> params;
    kvtTG::CloneModelState<float> state;
    std::vector<kvtTG::CloneReadStep> steps;
    std::istringstream in (bytes);
    EXPECT_TRUE (kvtTG::readCloneModelParameters (in, params, state, 48000.0f, &steps).ok);
    return steps;
}

// The offset of value `index` of the element (its values, not its count).
inline uint64_t offsetOf (const std::vector<kvtTG::CloneReadStep>& steps, const std::string& element, int width,
                          int index)
{
    for (const auto& s : steps)
        if (s.element == element && s.value.rfind ("count", 0) != 0 && s.bytes > 0)
            return s.offset + static_cast<uint64_t> (width * index);
    ADD_FAILURE() << "no element " << element;
    return 0;
}

// The image as a file of an older version holds it: the version word, and
// the elements up to those that version adds (each version appends its own
// after the ones before, so an image of any version is the start of a newer
// one's). A package after the image is left out with what follows.
inline std::string asVersion (const std::string& bytes, const std::vector<kvtTG::CloneReadStep>& steps, uint32_t version)
{
    size_t end = bytes.size();
    for (uint32_t v = version + 1; v <= 15 && end == bytes.size(); ++v)
        for (const auto& s : steps)
            if (s.depth == 0 && s.element == "from version " + std::to_string (v))
            {
                end = static_cast<size_t> (s.offset);
                break;
            }
    std::string out = bytes.substr (0, end);
    std::memcpy (&out[0], &version, 4);
    return out;
}

inline void putDouble (std::string& b, uint64_t at, double v)
{
    std::memcpy (&b[at], &v, 8);
}
inline void putFloat (std::string& b, uint64_t at, float v)
{
    std::memcpy (&b[at], &v, 4);
}
inline void putWord (std::string& b, uint64_t at, uint32_t v)
{
    std::memcpy (&b[at], &v, 4);
}

template <typename T>
kvtTG::CloneReadResult<T> readAt (const std::string& bytes, T rate)
{
    kvtTG::WHModelParameters<T> params;
    kvtTG::CloneModelState<T> state;
    std::istringstream in (bytes);
    return kvtTG::readCloneModelParameters (in, params, state, rate);
}
} // namespace clonefileedits
