#include "presets/valuetreecheck.h"

#include <cstdint>
#include <cstring>

namespace
{
// Walks JUCE's binary ValueTree stream the way ValueTree::readFromStream and
// var::readFromStream read it, checking every count against what is left.
class Walker
{
public:
    Walker (const uint8_t* d, size_t n, int depthLimit) : data (d), size (n), maxDepth (depthLimit) {}

    // False when the data must be refused. A tree with an empty type is read
    // by JUCE as an invalid tree that ends its parent's list of children;
    // isTree tells the caller.
    bool tree (int depth, bool& isTree)
    {
        isTree = false;
        if (depth > maxDepth)
            return false;

        bool emptyType = false;
        if (! string (emptyType))
            return false;
        if (emptyType)
            return true;
        isTree = true;

        int numProps = 0;
        if (! compressedInt (numProps))
            return false;
        if (numProps < 0)
            return true;   // JUCE stops reading here
        // Each property is looked up by name among those already read, so
        // a tree's reading grows with the square of its property count.
        if ((size_t) numProps > left() / 3 || numProps > qv::kMaxValueTreeProperties)
            return false;
        // Every property name is kept in JUCE's process-wide string pool,
        // which grows by insertion into a sorted list.
        propertiesRead += numProps;
        if (propertiesRead > qv::kMaxValueTreeTotalProperties)
            return false;

        for (int i = 0; i < numProps; ++i)
        {
            bool emptyName = false;
            if (! string (emptyName) || emptyName || ! var (depth + 1))
                return false;
        }

        int numChildren = 0;
        if (! compressedInt (numChildren))
            return false;
        if (numChildren < 0 || (size_t) numChildren > left() / 2)
            return false;

        for (int i = 0; i < numChildren; ++i)
        {
            bool childIsTree = false;
            if (! tree (depth + 1, childIsTree))
                return false;
            if (! childIsTree)
                return true;   // JUCE stops reading this tree's children here
        }
        return true;
    }

private:
    size_t left() const { return size - pos; }

    bool skip (size_t n)
    {
        if (n > left())
            return false;
        pos += n;
        return true;
    }

    bool compressedInt (int& value)
    {
        if (left() < 1)
            return false;
        const uint8_t sizeByte = data[pos++];
        if (sizeByte == 0)
        {
            value = 0;
            return true;
        }
        const int n = sizeByte & 0x7f;
        if (n > 4 || (size_t) n > left())
            return false;
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= (uint32_t) data[pos + (size_t) i] << (8 * i);
        pos += (size_t) n;
        // JUCE negates the value as an int: the negative of INT_MIN does not
        // exist, so such a count is refused before the reader meets it.
        const bool negative = (sizeByte >> 7) != 0;
        if (negative && v == 0x80000000u)
            return false;
        value = negative ? -(int) v : (int) v;
        return true;
    }

    bool string (bool& wasEmpty)
    {
        const void* end = left() > 0 ? std::memchr (data + pos, 0, left()) : nullptr;
        if (end == nullptr)
            return false;
        const size_t len = (size_t) (static_cast<const uint8_t*> (end) - (data + pos));
        wasEmpty = len == 0;
        pos += len + 1;
        return true;
    }

    bool var (int depth)
    {
        if (depth > maxDepth)
            return false;

        int numBytes = 0;
        if (! compressedInt (numBytes))
            return false;
        if (numBytes <= 0)
            return true;
        if (left() < 1)
            return false;

        const uint8_t marker = data[pos++];
        switch (marker)
        {
            case 1: return skip (4);    // int
            case 2: case 3: return true; // bools
            case 4: return skip (8);    // double
            case 6: return skip (8);    // int64
            case 5:                     // string
            case 8:                     // binary
                return skip ((size_t) numBytes - 1);
            case 7:                     // array
            {
                int n = 0;
                if (! compressedInt (n))
                    return false;
                if (n < 0)
                    return true;
                if ((size_t) n > left())
                    return false;
                for (int i = 0; i < n; ++i)
                    if (! var (depth + 1))
                        return false;
                return true;
            }
            default:
                return skip ((size_t) numBytes - 1);
        }
    }

    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    int maxDepth;

public:
    int propertiesRead = 0;
};
}

namespace qv
{
namespace
{
int walkedProperties (const void* data, size_t size, int maxDepth)
{
    if (data == nullptr || size == 0)
        return -1;
    Walker w (static_cast<const uint8_t*> (data), size, maxDepth);
    bool isTree = false;
    return w.tree (0, isTree) ? w.propertiesRead : -1;
}
} // namespace

bool isSafeValueTreeData (const void* data, size_t size, int maxDepth)
{
    return walkedProperties (data, size, maxDepth) >= 0;
}

int countValueTreeProperties (const void* data, size_t size)
{
    return walkedProperties (data, size, 256);
}
}
