/*
 * Turns deck numbers into doubles and back, and applies the random spread to component lines. For
 * each resistor or capacitor line, varyComponentValues reads the last token with readSpiceValue,
 * scales it by one draw and writes it back with formatDeckNumber. Parsing and printing go through
 * from_chars and to_chars, so a decimal comma in the user's locale can't reach a deck.
 */
#include "circuits/netlist/spicenumber.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qv
{
juce::String formatDeckNumber(double value)
{
    char buffer[48];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 6);
    if (result.ec != std::errc())
        return "0";
    // to_chars writes no terminating zero, so the length has to come from result.ptr.
    return juce::String(buffer, (size_t) (result.ptr - buffer));
}

bool readDecimal(const juce::String& text, double& value)
{
    const std::string s = text.toStdString();
    std::string number;
    size_t i = 0;
    bool digits = false;

    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        number += s[i++];

    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
    {
        number += s[i++];
        digits = true;
    }

    if (i < s.size() && s[i] == '.')
    {
        number += s[i++];
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        {
            number += s[i++];
            digits = true;
        }
    }

    if (!digits)
    {
        value = 0.0;
        return false;
    }

    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        // The exponent is collected apart and joined only once a digit follows, so "1e" and "1EG"
        // both read as 1.
        std::string exponent = "e";
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            exponent += s[j++];
        bool expDigits = false;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9')
        {
            exponent += s[j++];
            expDigits = true;
        }
        if (expDigits)
            number += exponent;
    }

    double v = 0.0;
    auto result = std::from_chars(number.data(), number.data() + number.size(), v);
    // Out of range is let through: from_chars leaves v at 0.0, so such a number reads as 0 and
    // still returns true.
    if (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)
    {
        value = 0.0;
        return false;
    }
    value = v;
    return true;
}

double readSpiceValue(const juce::String& token)
{
    double multiplier = 1.0;
    // The last match wins, so the order matters: "1meg" matches m, then g, and only the later meg
    // test settles on 1e6.
    if (token.containsIgnoreCase("p"))   multiplier = 1e-12;
    if (token.containsIgnoreCase("n"))   multiplier = 1e-9;
    if (token.containsIgnoreCase("u"))   multiplier = 1e-6;
    if (token.containsIgnoreCase("y"))   multiplier = 1e-6;
    if (token.containsIgnoreCase("m"))   multiplier = 1e-3;
    if (token.containsIgnoreCase("k"))   multiplier = 1e3;
    if (token.containsIgnoreCase("g"))   multiplier = 1e9;
    if (token.containsIgnoreCase("meg")) multiplier = 1e6;
    if (token.contains("M"))             multiplier = 1e6;

    // E is kept because it may start an exponent. "1meg" becomes "1EG", which readDecimal reads as
    // 1.
    const juce::String digits = token.toUpperCase().removeCharacters("PNUYMKHZFO");
    double number = 0.0;
    readDecimal(digits, number);
    return number * multiplier;
}
} // namespace qv

namespace qv
{
void varyComponentValues(juce::StringArray& lines, double amount, bool varyFlag)
{
    componentjitter jitter;
    varyComponentValues(lines, amount, varyFlag, jitter);
}

void varyComponentValues(juce::StringArray& lines, double amount, bool varyFlag, componentjitter& jitter)
{
    const double units = amount + (varyFlag ? 1.0 : 0.0);

    for (int i = 0; i < lines.size(); ++i)
    {
        const juce::String& line = lines[i];
        // Other lines take no draw, so adding one doesn't shift the values of the components after
        // it.
        if (!line.startsWithIgnoreCase("R") && !line.startsWithIgnoreCase("C"))
            continue;

        juce::StringArray tokens;
        tokens.addTokens(line, " ", "");
        if (tokens.isEmpty())
            continue;

        const double r = (double) jitter.next();
        // A draw of 5000 leaves the value alone. With one unit, 4.7k and a draw of 0 give 4700 *
        // 0.995, written as "4676.5".
        const double factor = (r * 0.000001 - 0.005) * units + 1.0;
        const double value = readSpiceValue(tokens[tokens.size() - 1]);
        tokens.set(tokens.size() - 1, formatDeckNumber(value * factor));

        const juce::String rebuilt = tokens.joinIntoString(" ");
        if (rebuilt != line)
            lines.set(i, rebuilt);
    }
}
} // namespace qv
