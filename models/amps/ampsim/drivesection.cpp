/*
 * Turns a gain position and two switches into the coefficients of one filter. calculate reads
 * taper curve 129 to get G, analogueDesign evaluates the chosen variant's s-domain polynomials at
 * G, and bilinearNormalised maps them to the stored rate before driveFilter takes them. A new rate
 * changes nothing until the next calculate.
 */
#include "models/amps/ampsim/drivesection.h"

#include "models/amps/ampsim/ampsimtapers.h"

#include <cmath>

namespace ampsim
{
namespace
{
// One coefficient as a polynomial in G: the first a0 below at G = 0.5 is 2226.95 + 3482.57 -
// 1109.10, about 4600.42.
struct Quadratic
{
    double c, cG, cGG;
    double at (double G) const noexcept { return c + cG * G + cGG * G * G; }
};

// Bright off: third order, b2 = 0.1034 G and a shared a3; the rest by
// variant (0, 2, 4 with 8, 6).
struct ThirdOrderVariant
{
    Quadratic a0, a1, a2;
};

const ThirdOrderVariant thirdOrder[4] = {
    { { 2226.950355, 6965.142598, -4436.39656 }, { 238.7156028, 746.957633, -476.7054987 },
      { 0.11374, 0.3918099276, -0.3464197099 } },
    { { 1336.170213, 4179.085559, -2661.837936 }, { 146.6089362, 458.7447382, -293.1304065 },
      { 0.11374, 0.3778926103, -0.3375551766 } },
    { { 3340.425532, 10447.7139, -6654.594839 }, { 353.8489362, 1107.223751, -706.174364 },
      { 0.11374, 0.4092065743, -0.3575003766 } },
    { { 1670.212766, 5223.856949, -3327.29742 }, { 181.1489362, 566.8245738, -361.9710661 },
      { 0.11374, 0.3831116043, -0.3408793766 } },
};

// Bright on: fourth order with a shared a0 (negative over the whole range;
// the normalisation restores the sign); variants 1, 3, 5, 7.
struct FourthOrderVariant
{
    double k;
    Quadratic b3, a1, a2, a3, a4;
};

const FourthOrderVariant fourthOrder[4] = {
    { -1.072014706, { 0.0, -8.3612859e-05, 7.2897e-05 }, { -2475.509908, -7746.670897, 4944.931362 },
      { -1.242289918, -4.327506003, 3.87167794 }, { -3.7687749e-06, -0.0002796841515, 0.000253934553 },
      { 0.0, -5.694618874e-10, 5.176926249e-10 } },
    { -1.786691176, { 0.0, -0.000139354765, 0.000121495 }, { -2533.906966, -7929.317017, 5067.737995 },
      { -2.029758073, -6.801165112, 6.119172033 }, { -6.2812915e-06, -0.0004599866863, 0.0004178392727 },
      { 0.0, -9.491031457e-10, 8.628210415e-10 } },
    { -0.7146764706, { 0.0, -5.5741906e-05, 4.8598e-05 }, { -2446.311378, -7655.347837, 4883.528045 },
      { -0.8485558406, -3.090676449, 2.747930894 }, { -2.5125166e-06, -0.0001895328841, 0.0001719821932 },
      { 0.0, -3.796412583e-10, 3.451284166e-10 } },
    { -1.429352941, { 0.0, -0.000111483812, 9.7196e-05 }, { -2504.708437, -7837.993957, 5006.334678 },
      { -1.636023995, -5.564335558, 4.995424987 }, { -5.0250332e-06, -0.0003698354189, 0.0003358869129 },
      { 0.0, -7.592825165e-10, 6.902568332e-10 } },
};
} // namespace

DriveSectionWithMillerRolloff::DriveSectionWithMillerRolloff()
{
    // calculate needs curve 129; before the build it is empty and would read as 0 at every gain.
    buildAllTaperCurves();
}

void DriveSectionWithMillerRolloff::setSampleRate (double r) noexcept
{
    // A zero, negative or non-finite rate is ignored and the previous one stays.
    if (std::isfinite (r) && r > 0.0)
        rate = r;
}

bool DriveSectionWithMillerRolloff::analogueDesign (int variant, double G, double* b, double* a, int& n) noexcept
{
    // The branches below write only their nonzero terms, so the remaining entries rely on this
    // clearing.
    std::fill (b, b + 5, 0.0);
    std::fill (a, a + 5, 0.0);
    if (variant == 8)
        variant = 4;
    if (variant < 0 || variant > 7)
        return false;
    if (variant % 2 == 0)
    {
        const ThirdOrderVariant& v = thirdOrder[variant / 2];
        n = 3;
        // Every numerator term carries a factor of G in both branches, so G = 0 silences the
        // section.
        b[2] = 0.1034 * G;
        a[0] = v.a0.at (G);
        a[1] = v.a1.at (G);
        a[2] = v.a2.at (G);
        a[3] = 1.7186114e-05 * G - 1.562374e-05 * G * G;
        return true;
    }
    // Integer division drops the odd bit: variant 7 picks entry 3.
    const FourthOrderVariant& v = fourthOrder[variant / 2];
    n = 4;
    b[2] = v.k * G;
    b[3] = v.b3.at (G);
    a[0] = -23088.23529 - 72212.14018 * G + 45994.99374 * G * G;
    a[1] = v.a1.at (G);
    a[2] = v.a2.at (G);
    a[3] = v.a3.at (G);
    a[4] = v.a4.at (G);
    return true;
}

void DriveSectionWithMillerRolloff::calculate (double gain, std::int32_t base, bool bright, bool bottom) noexcept
{
    // NaN must stop here, since the taper lookup would return its last point's value for it.
    if (std::isnan (gain) || (base != 0 && base != 4 && base != 8))
        return;
    // Base 4 with both switches on gives 4 + 1 + 2 = 7; base 8 ignores the switches.
    const int variant = base == 8 ? 8 : base + (bright ? 1 : 0) + (bottom ? 2 : 0);
    const double G = interpolateTaper (taperCurve (129), gain);
    double b[5], a[5];
    int n = 3;
    // The result can go unchecked because the base test above admits only variants 0 to 8.
    analogueDesign (variant, G, b, a, n);
    // On failure the earlier order and filter target remain in use.
    if (! bilinearNormalised (b, a, n, rate))
        return;
    order = n;
    driveFilter.install (b, a);
}
} // namespace ampsim
