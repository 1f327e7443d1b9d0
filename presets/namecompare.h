#pragma once

#include <juce_core/juce_core.h>

// Entry names of archives are compared ignoring case by Unicode case folding
// of each character, independently of the process's C locale (under which
// JUCE's own comparisons only fold ASCII letters).
namespace qv
{
juce::juce_wchar foldCase (juce::juce_wchar c);
bool namesEqualIgnoringCase (const juce::String& a, const juce::String& b);
// Every character folded: two names are equal ignoring case exactly when
// their folded forms are equal, so the folded form can key a map.
juce::String foldedName (const juce::String& name);
// '*' matches any run of characters (including '/'), '?' one character; the
// pattern is matched against the whole name, ignoring case.
bool nameMatchesWildcard (const juce::String& name, const juce::String& wildcard);
}
