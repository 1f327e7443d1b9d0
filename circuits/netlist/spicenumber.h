#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
// A number as the deck builder writes it into a simulator deck: the general
// floating-point format with six significant digits ("4700", "0.000123457",
// "2.2e-08", "1e+06", "6283.19"), independent of the C locale.
juce::String formatDeckNumber(double value);

// Reads a SPICE value token such as "4.7k", "22n", "1meg", "1M" or "100" the
// way the component variation does: the unit letter picks the multiplier
// (p n u y m k g meg, an upper-case M is mega), the letters PNUYMKHZFO are
// dropped and the rest is read as a decimal number. A token without digits
// reads as 0.
double readSpiceValue(const juce::String& token);

// Reads a plain decimal number (sign, digits, point, exponent) from the start
// of text; an exponent mark without digits ends the number. Returns false
// when no digit was read.
bool readDecimal(const juce::String& text, double& value);
} // namespace qv

namespace qv
{
// Rewrites the value (last token) of every resistor and capacitor line of a
// deck with a random variation: each unit of 'amount' (plus one when
// varyFlag is set) varies it uniformly by -0.5 % to +0.4999 %, drawn from the
// C library's rand. Amount 0 without the flag only rewrites the values in
// the deck number format ("4.7k" -> "4700").
void varyComponentValues(juce::StringArray& lines, double amount, bool varyFlag);
} // namespace qv
