#pragma once

#include <juce_core/juce_core.h>

// What the netlist-family tests read out of a deck's braced expressions.
namespace qvtest
{
// The names an expression reads (function names excluded).
inline juce::StringArray symbolsOf(const juce::String& expression)
{
    juce::StringArray names;
    const int n = expression.length();
    for (int i = 0; i < n;)
    {
        const auto c = expression[i];
        if (juce::CharacterFunctions::isLetter(c) || c == '_')
        {
            int j = i;
            while (j < n && (juce::CharacterFunctions::isLetterOrDigit(expression[j]) || expression[j] == '_'
                             || expression[j] == '.'))
                ++j;
            int k = j;
            while (k < n && expression[k] == ' ')
                ++k;
            if (k >= n || expression[k] != '(')
                names.addIfNotAlreadyThere(expression.substring(i, j));
            i = j;
        }
        else if (juce::CharacterFunctions::isDigit(c) || c == '.')
        {
            // A number, its exponent included ("2.2e-08").
            ++i;
            while (i < n && (juce::CharacterFunctions::isLetterOrDigit(expression[i]) || expression[i] == '.'))
                ++i;
        }
        else
            ++i;
    }
    return names;
}
} // namespace qvtest
