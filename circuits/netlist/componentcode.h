#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// Packed value of a netlist resistor or capacitor: a preferred-number series,
// an index into it, a decade and a fine trim, plus the taper of a
// potentiometer. Resistors are stored as 64-bit integer parameters (the taper
// in the high half), capacitors as 32-bit integers.
struct componentcode
{
    enum : std::uint8_t { E6 = 0, E12 = 1, E24 = 2, E48 = 3 };

    std::uint8_t series = E24;
    std::uint8_t index = 0;
    std::uint8_t decade = 3;
    std::int8_t deviation = 0;
    std::int32_t taper = 0;

    // Resistance in ohms: 10^decade x series[index] x (1 + deviation x step).
    // A series byte outside 0..3 gives 1.
    double getResistance() const noexcept;

    // Capacitance in farads: 10^(decade - 12) x E24[index] x (1 + deviation x
    // 0.0005), whatever the series byte holds.
    double getCapacitance() const noexcept;

    // Nearest E24 value (ties go to the larger entry, a mantissa above 9.1
    // becomes 10 of its decade); series E24, deviation 0, taper 0.
    static componentcode fromResistance(double ohms) noexcept;

    // The same rule on the value in picofarads. Only index, decade and
    // deviation are written; the series byte keeps the one of 'base'.
    static componentcode fromCapacitance(double farads, componentcode base = fromBits(0)) noexcept;

    // The resistor rule for any of the four series.
    static componentcode fromValue(int seriesNumber, double value) noexcept;

    // A 64-bit integer is a code bit for bit, a floating-point number is
    // encoded as a resistance, anything else is 1 kOhm.
    static componentcode fromVar(const juce::var& v) noexcept;

    // Bytes 0..3 are the code, bytes 4..7 the taper.
    static componentcode fromBits(std::int64_t bits) noexcept;
    std::int64_t toBits() const noexcept;
    std::int32_t toCapacitorBits() const noexcept;

    juce::var toResistorVar() const { return juce::var((juce::int64) toBits()); }
    juce::var toCapacitorVar() const { return juce::var((int) toCapacitorBits()); }

    // The series' mantissas in ascending order followed by a closing 10.0
    // (E6: 7 entries, E12: 13, E24: 25, E48: 49); empty for an unknown series.
    static const double* getSeriesTable(int seriesNumber, int& entries) noexcept;
    static double getStepSize(int seriesNumber) noexcept;

    bool operator==(const componentcode& o) const noexcept
    {
        return series == o.series && index == o.index && decade == o.decade
            && deviation == o.deviation && taper == o.taper;
    }
    bool operator!=(const componentcode& o) const noexcept { return !(*this == o); }
};
