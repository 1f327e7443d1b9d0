#include "presets/valuetreecheck.h"

#include <gtest/gtest.h>

#include <vector>

namespace valuetreecheck_tests
{
namespace
{
juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

bool safe (const juce::MemoryBlock& b)
{
    return qv::isSafeValueTreeData (b.getData(), b.getSize());
}

juce::ValueTree withProperties (const juce::String& type, int count, const juce::String& prefix = "p")
{
    juce::ValueTree t (type);
    for (int i = 0; i < count; ++i)
        t.setProperty (prefix + juce::String (i), i, nullptr);
    return t;
}
} // namespace

// JUCE's reader negates a count it reads as an int: a count of minus
// INT_MIN is undefined, and the sanitized build aborts on it. Wherever such
// a count stands, the stream is refused.
TEST (ValueTreeCheck, ACountOfMinusIntMinIsRefused)
{
    const std::vector<std::pair<const char*, std::vector<unsigned char>>> cases = {
        { "property count", { 'p', 0, 0x84, 0, 0, 0, 0x80 } },
        { "child count", { 'p', 0, 0, 0x84, 0, 0, 0, 0x80 } },
        { "value size", { 'p', 0, 1, 'a', 0, 0x84, 0, 0, 0, 0x80, 0 } },
        { "array length", { 'p', 0, 1, 'a', 0, 6, 7, 0x84, 0, 0, 0, 0x80, 0 } },
    };
    for (const auto& [what, bytes] : cases)
        EXPECT_FALSE (qv::isSafeValueTreeData (bytes.data(), bytes.size())) << what;

    // Negative counts JUCE can negate stay as they were: an empty property
    // list ends the tree early, as JUCE reads it.
    const unsigned char minusOne[] = { 'p', 0, 0x81, 1 };
    EXPECT_TRUE (qv::isSafeValueTreeData (minusOne, sizeof (minusOne)));
}

// Each property is looked up among those read before it, so a tree of
// 400,000 properties (5.9 MB) took minutes to read. The count in one node
// and in the whole tree is bounded far above what the program writes.
TEST (ValueTreeCheck, PropertyCountsAreBounded)
{
    EXPECT_TRUE (safe (bytesOf (withProperties ("preset", qv::kMaxValueTreeProperties))));
    EXPECT_FALSE (safe (bytesOf (withProperties ("preset", qv::kMaxValueTreeProperties + 1))));

    juce::ValueTree wide ("module");
    const int children = qv::kMaxValueTreeTotalProperties / qv::kMaxValueTreeProperties;
    for (int i = 0; i < children; ++i)
        wide.appendChild (withProperties ("circuit", qv::kMaxValueTreeProperties, "c" + juce::String (i) + "_"),
                          nullptr);
    EXPECT_TRUE (safe (bytesOf (wide)));
    const auto all = bytesOf (wide);
    EXPECT_EQ (qv::countValueTreeProperties (all.getData(), all.getSize()), qv::kMaxValueTreeTotalProperties);
    wide.setProperty ("one", "more", nullptr);
    EXPECT_FALSE (safe (bytesOf (wide)));
    const auto tooMany = bytesOf (wide);
    EXPECT_EQ (qv::countValueTreeProperties (tooMany.getData(), tooMany.getSize()), -1);

    // The settings tree of the report, written as JUCE writes it: refused
    // before JUCE reads a name.
    juce::MemoryOutputStream out;
    out.writeString ("preset");
    out.writeCompressedInt (400000);
    for (int i = 0; i < 400000; ++i)
    {
        out.writeString ("setting" + juce::String (i));
        out.writeCompressedInt (5);
        out.writeByte (1);   // an int
        out.writeInt (i);
    }
    out.writeCompressedInt (0);
    const auto huge = out.getMemoryBlock();
    EXPECT_GT (huge.getSize(), (size_t) 5000000);
    EXPECT_FALSE (safe (huge));
}
} // namespace valuetreecheck_tests
