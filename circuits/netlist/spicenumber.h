#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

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
// The draw behind component jitter: a small generator of its own, so that a
// circuit's retried analyses vary the values the same way every time the
// same deck is analysed, whatever else in the process draws random numbers.
class componentjitter
{
public:
    explicit componentjitter(std::uint64_t seed = 1) noexcept { reseed(seed); }

    void reseed(std::uint64_t seed) noexcept { state = seed ^ 0x9e3779b97f4a7c15ull; }

    // The next draw, 0 .. 9999.
    int next() noexcept
    {
        // splitmix64: every seed, 0 included, gives a full-period sequence.
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return (int) (z % 10000u);
    }

private:
    std::uint64_t state = 0;
};

// Rewrites the value (last token) of every resistor and capacitor line of a
// deck with a random variation: each unit of 'amount' (plus one when
// varyFlag is set) varies it uniformly by -0.5 % to +0.4999 %, drawn from
// 'jitter'. Amount 0 without the flag only rewrites the values in the deck
// number format ("4.7k" -> "4700").
void varyComponentValues(juce::StringArray& lines, double amount, bool varyFlag, componentjitter& jitter);

// The same with a generator of fixed seed, so equal calls vary equally.
void varyComponentValues(juce::StringArray& lines, double amount, bool varyFlag);
} // namespace qv
