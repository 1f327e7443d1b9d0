#pragma once

#include "models/amps/ampsim/ampsimtonestacknetworks.h"
#include "models/amps/ampsim/smoothediir.h"

#include <cstdint>

// The amplifier's passive tone stack as a digital filter: each tone-stack
// type is a closed-form network (ampsimtonestacknetworks.h) whose knob inputs
// are the tapered, scaled or fixed positions the type gives them. A new knob
// setting evaluates the network in the Laplace domain, maps it by the
// bilinear transform at the rate the filter runs at (no prewarping) and
// installs it into the order-4 filter, or into the order-5 one for results
// of order 5 and the types that ask for it. Nothing here runs per sample.
namespace ampsim
{
// How a type turns one raw knob position into a working value.
struct ToneStackKnobRule
{
    enum Kind : std::uint8_t
    {
        raw,      // the position itself
        taper,    // taper curve `curve` at the position
        affine,   // scale * position + offset
        constant, // offset, whatever the position
    };
    Kind kind = raw;
    int curve = 0;
    double scale = 1.0;
    double offset = 0.0;

    double apply (double position) const noexcept;
};

struct ToneStackMember
{
    int type;
    const ToneStackNetwork* network;
    ToneStackKnobRule treble, middle, bass, presence, volume;
    double gain;
    bool highOrder; // always the order-5 filter
};

// The member of a tone-stack type (1 to 45), or null for a number without one.
const ToneStackMember* findToneStackMember (int type) noexcept;

class CToneStackCoefs
{
public:
    CToneStackCoefs();
    virtual ~CToneStackCoefs() = default;

    // The rate the filters run at (the oversampled rate); a rate that is not
    // a positive number keeps the previous one.
    void setSampleRate (double rate) noexcept;

    // Positions 0 to 1; values outside are held to that range (a stack's
    // networks are only passive inside it) and a position that is not a
    // number counts as 0. A type without a member installs the pass-through
    // into the order-4 filter.
    void calculate (double treble, double middle, double bass, double presence, double volume,
                    std::int32_t toneStackType) noexcept;

    void enableSmoothing (double factor) noexcept;
    void advanceSmoothing() noexcept;

    double getRate() const noexcept { return rate; }
    int getOrder() const noexcept { return order; }

    // The s-domain result of a type at the given positions, before the
    // transform and without the member's gain: the inputs `calculate` would
    // evaluate. False for a type without a member.
    static bool analogueDesign (std::int32_t toneStackType, double treble, double middle, double bass,
                                double presence, double volume, double b[6], double a[6], int& order,
                                double& gain, bool& highOrder) noexcept;

    SmoothedIIR<4> filter4;
    SmoothedIIR<5> filter5;

private:
    double rate = 176400.0;
    int order = 0;
};
} // namespace ampsim
