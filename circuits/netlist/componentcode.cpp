/*
 * Converts resistor and capacitor values to packed codes and back. Encoding splits a value into a
 * decade and a decimal mantissa, finds the nearest entry of a preferred-number table and stores
 * the two as bytes; decoding multiplies them out again and applies the fine trim. Both directions
 * read the same tables, so an index means the same value each way. The bit functions lay the
 * fields out in a 64-bit integer, whose low half alone serves a capacitor.
 */
#include "circuits/netlist/componentcode.h"

#include <charconv>
#include <cmath>

namespace
{
const double kE6[] = { 1.0, 1.5, 2.2, 3.3, 4.7, 6.8, 10.0 };
const double kE12[] = { 1.0, 1.2, 1.5, 1.8, 2.2, 2.7, 3.3, 3.9, 4.7, 5.6, 6.8, 8.2, 10.0 };
const double kE24[] = { 1.0, 1.1, 1.2, 1.3, 1.5, 1.6, 1.8, 2.0, 2.2, 2.4, 2.7, 3.0, 3.3,
                        3.6, 3.9, 4.3, 4.7, 5.1, 5.6, 6.2, 6.8, 7.5, 8.2, 9.1, 10.0 };
const double kE48[] = { 1.00, 1.05, 1.10, 1.15, 1.21, 1.27, 1.33, 1.40, 1.47, 1.54, 1.62, 1.69,
                        1.78, 1.87, 1.96, 2.05, 2.15, 2.26, 2.37, 2.49, 2.61, 2.74, 2.87, 3.01,
                        3.16, 3.32, 3.48, 3.65, 3.83, 4.02, 4.22, 4.42, 4.64, 4.87, 5.11, 5.36,
                        5.62, 5.90, 6.19, 6.49, 6.81, 7.15, 7.50, 7.87, 8.25, 8.66, 9.09, 9.53,
                        10.0 };

// Mantissas are compared as integers in units of 1e-14, taken from the
// decimal form of the value, so a value written as an exact tie (1050 ohms
// between 1.0k and 1.1k) is a tie however the binary double rounds.
constexpr double kScale = 1e14;

std::int64_t scaled(double mantissa) noexcept
{
    return (std::int64_t) std::llround(mantissa * kScale);
}

// Splits x >= 1 into its decimal exponent and a 15-digit mantissa.
bool decimalParts(double x, int& exponent, std::int64_t& mantissa) noexcept
{
    char buffer[40];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), x, std::chars_format::scientific, 14);
    if (result.ec != std::errc())
        return false;

    // Skips the point and gathers 15 digits, which fit 64 bits easily: 1050 is printed as
    // 1.05000000000000e+03 and gives 105000000000000, with exponent 3.
    std::int64_t digits = 0;
    const char* p = buffer;
    for (; p < result.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits = digits * 10 + (*p - '0');

    if (p == result.ptr)
        return false;

    ++p; // 'e'
    int sign = 1;
    if (*p == '-' || *p == '+')
        sign = (*p++ == '-') ? -1 : 1;

    int e = 0;
    for (; p < result.ptr; ++p)
        e = e * 10 + (*p - '0');

    exponent = sign * e;
    mantissa = digits;
    return true;
}

struct Encoded
{
    std::uint8_t index = 0;
    std::uint8_t decade = 0;
};

Encoded encode(const double* table, int entries, double x) noexcept
{
    const int standard = entries - 1; // without the closing 10.0
    Encoded e;

    int exponent = 0;
    std::int64_t m = 0;

    // So 0.47 keeps index 0 and decade 0, which reads back as 1.
    if (!(x >= 1.0) || !decimalParts(x, exponent, m))
        return e; // below 1 (or NaN): not scaled up, the first entry is at least the mantissa

    if (exponent > 255)
    {
        // Beyond what the decade byte holds: the largest code of the series.
        e.decade = 255;
        e.index = (std::uint8_t) standard;
        return e;
    }

    e.decade = (std::uint8_t) exponent;

    int index = standard;
    for (int i = 0; i < standard; ++i)
    {
        if (scaled(table[i]) >= m)
        {
            index = i;
            break;
        }
    }

    // Index 0 has no lower neighbour, and the closing 10.0 is never stepped back from: 9.2 in E24
    // stays at 10.
    if (index < standard && index > 0)
    {
        const std::int64_t below = m - scaled(table[index - 1]);
        const std::int64_t above = scaled(table[index]) - m;
        // Strictly nearer, so a tie keeps the larger entry: 1050 lies 0.05 from both 1.0 and 1.1
        // and becomes 1.1k.
        if (below < above)
            --index;
    }

    e.index = (std::uint8_t) index;
    return e;
}
} // namespace

const double* componentcode::getSeriesTable(int seriesNumber, int& entries) noexcept
{
    switch (seriesNumber)
    {
        case E6:  entries = (int) std::size(kE6); return kE6;
        case E12: entries = (int) std::size(kE12); return kE12;
        case E24: entries = (int) std::size(kE24); return kE24;
        case E48: entries = (int) std::size(kE48); return kE48;
        default:  entries = 0; return nullptr;
    }
}

// Relative change for one unit of deviation. In E24 the signed byte spans -128 x 0.0005 = -6.4 %
// to 127 x 0.0005 = +6.35 %.
double componentcode::getStepSize(int seriesNumber) noexcept
{
    switch (seriesNumber)
    {
        case E6:  return 0.002;
        case E12: return 0.001;
        case E24: return 0.0005;
        case E48: return 0.0002;
        default:  return 0.0;
    }
}

// E24 with index 0, decade 3 and deviation 20 gives 1000 x 1.0 x (1 + 20 x 0.0005) = 1010 ohms.
// The taper plays no part.
double componentcode::getResistance() const noexcept
{
    int entries = 0;
    const double* table = getSeriesTable(series, entries);
    if (table == nullptr)
        return 1.0;

    // Codes written by other tools may point past the closing entry.
    const double mantissa = table[juce::jlimit(0, entries - 1, (int) index)];
    return std::pow(10.0, (double) decade) * mantissa * (1.0 + deviation * getStepSize(series));
}

// The decade counts from one picofarad: index 16 (4.7) with decade 4 is 47000 pF, so 47 nF.
double componentcode::getCapacitance() const noexcept
{
    const double mantissa = kE24[juce::jlimit(0, (int) std::size(kE24) - 1, (int) index)];
    return mantissa * std::pow(10.0, (double) decade) / 1e12 * (1.0 + deviation * 0.0005);
}

// An unknown series number is replaced by E24, in the code as well, so that the stored index and
// series belong together.
componentcode componentcode::fromValue(int seriesNumber, double value) noexcept
{
    int entries = 0;
    const double* table = getSeriesTable(seriesNumber, entries);
    if (table == nullptr)
    {
        table = kE24;
        entries = (int) std::size(kE24);
        seriesNumber = E24;
    }

    componentcode c;
    c.series = (std::uint8_t) seriesNumber;
    c.deviation = 0;
    c.taper = 0;

    // Infinity and NaN become 1k here; encode would turn them into 1.
    if (!std::isfinite(value))
    {
        c.index = 0;
        c.decade = 3;
        return c;
    }

    const Encoded e = encode(table, entries, value);
    c.index = e.index;
    c.decade = e.decade;
    return c;
}

componentcode componentcode::fromResistance(double ohms) noexcept
{
    return fromValue(E24, ohms);
}

// The taper of 'base' survives along with its series byte. The series may stay as it is because
// getCapacitance reads E24 whatever it says.
componentcode componentcode::fromCapacitance(double farads, componentcode base) noexcept
{
    const componentcode e = fromValue(E24, farads * 1e12);
    base.index = e.index;
    base.decade = e.decade;
    base.deviation = 0;
    return base;
}

componentcode componentcode::fromVar(const juce::var& v) noexcept
{
    // True for a 64-bit integer alone: a 32-bit one, such as toCapacitorVar makes, falls through
    // to the 1k at the end.
    if (v.isInt64())
        return fromBits((std::int64_t) (juce::int64) v);

    if (v.isDouble())
        return fromResistance((double) v);

    componentcode c;
    c.series = E24;
    c.index = 0;
    c.decade = 3;
    return c;
}

// From the low byte up: series, index, decade, deviation. 0x00030002 is series 2 (E24), index 0,
// decade 3, so 1k. The shifts work on an unsigned copy, so a negative taper does not smear its
// sign.
componentcode componentcode::fromBits(std::int64_t bits) noexcept
{
    const auto u = (std::uint64_t) bits;
    componentcode c;
    c.series = (std::uint8_t) (u & 0xff);
    c.index = (std::uint8_t) ((u >> 8) & 0xff);
    c.decade = (std::uint8_t) ((u >> 16) & 0xff);
    c.deviation = (std::int8_t) (std::uint8_t) ((u >> 24) & 0xff);
    c.taper = (std::int32_t) (std::uint32_t) ((u >> 32) & 0xffffffffu);
    return c;
}

std::int64_t componentcode::toBits() const noexcept
{
    // A negative deviation sets bit 31, and widening would then fill the upper half with ones; the
    // mask keeps that half free for the taper.
    const std::uint64_t u = (std::uint64_t) toCapacitorBits() & 0xffffffffu;
    return (std::int64_t) (u | ((std::uint64_t) (std::uint32_t) taper << 32));
}

std::int32_t componentcode::toCapacitorBits() const noexcept
{
    const std::uint32_t u = (std::uint32_t) series
                          | ((std::uint32_t) index << 8)
                          | ((std::uint32_t) decade << 16)
                          | ((std::uint32_t) (std::uint8_t) deviation << 24);
    return (std::int32_t) u;
}
