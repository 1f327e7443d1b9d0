/*
 * Compares and matches names one character at a time after folding case. foldCase is the common
 * base: ASCII is folded by arithmetic, the rest through a locale that unicodeLocale looks up once
 * and keeps for the life of the process. Without such a locale, characters from 128 up compare
 * exactly.
 */
#include "presets/namecompare.h"

#include <locale>
#include <vector>

namespace
{
// glibc's C.UTF-8 carries the full simple case mapping without touching the
// process's global locale; ASCII folding remains where it is missing.
const std::locale* unicodeLocale()
{
    static const std::locale* loc = []() -> const std::locale*
    {
        for (const char* name : { "C.UTF-8", "C.utf8", "en_US.UTF-8" })
        {
            // The std::locale constructor throws for a name the system does not have, which here
            // just means trying the next one.
            try
            {
                return new std::locale (name);
            }
            catch (const std::exception&)
            {
            }
        }
        return nullptr;
    }();
    return loc;
}
}

namespace qv
{
juce::juce_wchar foldCase (juce::juce_wchar c)
{
    if (c < 128)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (const auto* loc = unicodeLocale())
        return (juce::juce_wchar) std::use_facet<std::ctype<wchar_t>> (*loc).tolower ((wchar_t) c);
    return c;
}

bool namesEqualIgnoringCase (const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer();
    auto q = b.getCharPointer();
    for (;;)
    {
        const auto c1 = p.getAndAdvance();
        const auto c2 = q.getAndAdvance();
        if (c1 != c2 && foldCase (c1) != foldCase (c2))
            return false;
        // Testing c1 is enough: had b not ended here too, the folded characters would have
        // differed above.
        if (c1 == 0)
            return true;
    }
}

juce::String foldedName (const juce::String& name)
{
    juce::String folded;
    folded.preallocateBytes (name.getNumBytesAsUTF8() + 4);
    for (auto c : name)
        folded += juce::String::charToString (foldCase (c));
    return folded;
}

bool nameMatchesWildcard (const juce::String& name, const juce::String& wildcard)
{
    std::vector<juce::juce_wchar> s, w;
    for (auto c : name)
        s.push_back (foldCase (c));
    for (auto c : wildcard)
        w.push_back (c == '*' || c == '?' ? c : foldCase (c));

    // Greedy matching with one backtrack point: linear in practice, never
    // exponential whatever the pattern.
    size_t i = 0, j = 0, star = std::string::npos, mark = 0;
    while (i < s.size())
    {
        if (j < w.size() && (w[j] == '?' || w[j] == s[i]))
        {
            ++i;
            ++j;
        }
        else if (j < w.size() && w[j] == '*')
        {
            star = j++;
            mark = i;
        }
        else if (star != std::string::npos)
        {
            // The last star takes one more character and the rest is retried. For "abbd" against
            // "*bd", "bd" fails at index 0, then at index 1 after its 'b', and matches from index
            // 2.
            j = star + 1;
            i = ++mark;
        }
        else
        {
            return false;
        }
    }
    // Stars left over match nothing, so "a*" accepts "a".
    while (j < w.size() && w[j] == '*')
        ++j;
    return j == w.size();
}
}
