#pragma once

#include "models/effects/core/fxfilters.h"

// Two second-order sections with identical coefficients in series: a
// fourth-order response whose coefficients are designed once, for the first
// section, and copied into the second.
template <typename T>
struct FxBiquadCascade
{
    FxBiquad<T> sections[2];

    // Designs the first section from the record at once (no glide) and copies
    // its coefficients into the second; both states are cleared.
    void design (FxBiquadSettings<T>& s) noexcept
    {
        sections[0].reset();
        sections[0].update (s, 1);
        sections[1].copyCoefficients (sections[0]);
    }

    // Fills the record (every item flagged) and designs from it.
    void design (FxBiquadSettings<T>& s, T fs, uint8_t kind, T frequency) noexcept
    {
        s.init (fs, kind, frequency, T (0), FxBiquadSettings<T>::kButterworthQ, T (1));
        design (s);
    }

    T process (T x) noexcept { return sections[1].process (sections[0].process (x)); }

    void reset() noexcept
    {
        sections[0].reset();
        sections[1].reset();
    }
};
