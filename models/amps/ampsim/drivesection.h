#pragma once

#include "models/amps/ampsim/smoothediir.h"

#include <cstdint>

// The drive control of the amplifier kinds with tone stacks 36 to 45: the
// gain pot's network with a Miller roll-off that moves with it, a closed
// form in the tapered gain position (taper curve 129) in the Laplace
// domain, mapped by the bilinear transform at the rate the filter runs at.
namespace ampsim
{
class DriveSectionWithMillerRolloff
{
public:
    DriveSectionWithMillerRolloff();
    virtual ~DriveSectionWithMillerRolloff() = default;

    void setSampleRate (double rate) noexcept;

    // Variant base 0 or 4 adds 1 for bright and 2 for bottom; base 8 ignores
    // both. Other bases, and a gain that is not a number, change nothing.
    void calculate (double gain, std::int32_t variantBase, bool bright, bool bottom) noexcept;

    void enableSmoothing (double factor) noexcept { driveFilter.enableSmoothing (factor); }
    void advanceSmoothing() noexcept { driveFilter.advanceSmoothing(); }

    // The analogue design of a variant at gain position G (already tapered):
    // numerator b0..b4 and denominator a0..a4 in ascending powers of s, and
    // the order (3 or 4); false for an unknown variant.
    static bool analogueDesign (int variant, double G, double* b, double* a, int& order) noexcept;

    double getRate() const noexcept { return rate; }
    int getOrder() const noexcept { return order; }

    SmoothedIIR<4> driveFilter;

private:
    double rate = 44100.0;
    int order = 0;
};
} // namespace ampsim
