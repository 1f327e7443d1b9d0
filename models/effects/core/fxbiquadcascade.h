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

    // Moves the record's frequency to `frequency` at once (no glide) and
    // redesigns; both states stay, so a retune while playing does not click.
    void retune (FxBiquadSettings<T>& s, T frequency) noexcept
    {
        s.frequency.target = frequency;
        s.frequency.snap();
        s.frequency.moving = true;
        sections[0].update (s, 1);
        const T z1 = sections[1].z1, z2 = sections[1].z2;
        sections[1].copyCoefficients (sections[0]);
        sections[1].z1 = z1;
        sections[1].z2 = z2;
    }

    // The other cascade's coefficients; the states stay.
    void copyCoefficientsFrom (const FxBiquadCascade& other) noexcept
    {
        for (int i = 0; i < 2; ++i)
        {
            const T z1 = sections[i].z1, z2 = sections[i].z2;
            sections[i].copyCoefficients (other.sections[i]);
            sections[i].z1 = z1;
            sections[i].z2 = z2;
        }
    }

    T process (T x) noexcept { return sections[1].process (sections[0].process (x)); }

    void reset() noexcept
    {
        sections[0].reset();
        sections[1].reset();
    }
};
