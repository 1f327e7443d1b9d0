#pragma once

#include <cstddef>

// The fixed data of the spring reverb network, the same at every sample rate.
// The coefficients are stored in double and narrowed once when a network
// loads them, so a float network holds the float values and a double one the
// double values of the same numbers.
namespace springreverbtables
{
inline constexpr std::size_t kLines = 16;
inline constexpr std::size_t kDampedLines = 12;
inline constexpr std::size_t kChains = 4;
inline constexpr std::size_t kChainSections = 20;
inline constexpr std::size_t kInputSections = 8; // two groups of four

// The dispersion chains' values as vectors of two or four lanes: the chains
// run a section at a time, one operation for all the lanes of a vector,
// every lane with the arithmetic of a single section. Float takes all four
// chains in one vector; double takes two vectors of two (what SSE2 holds),
// chains 1 and 3 (which do not wait for the input) in the first, 0 and 2
// in the second.
template <typename T>
struct ChainVector;
template <>
struct ChainVector<float>
{
    typedef float type __attribute__ ((vector_size (4 * sizeof (float))));
    static constexpr std::size_t packs = 1;
};
template <>
struct ChainVector<double>
{
    typedef double type __attribute__ ((vector_size (2 * sizeof (double))));
    static constexpr std::size_t packs = 2;
};

// The plane rotations R1, R2, R3 as (cos, sin).
struct rotation
{
    double cos, sin;
};
inline constexpr rotation kRotations[3] = { { 0.98868, 0.15 }, { 0.3, 0.9539 }, { 0.2, 0.97979 } };

// Line k's delay is the base (28.8 ms for lines 0 to 7, 37.2 ms for 8 to 15)
// times its factor; its buffer holds the given number of seconds.
inline constexpr double kDelayBaseMs[2] = { 28.8, 37.2 };
inline constexpr double kDelayFactor[kLines] = { 0.465, 0.5,   0.535, 0.515, 1.573, 1.773, 2.113, 2.413,
                                                 0.455, 0.5,   0.545, 0.53,  1.413, 1.613, 1.873, 2.373 };
inline constexpr double kLineSeconds[kLines] = { 0.05, 0.05, 0.05, 0.05, 0.1, 0.1, 0.15, 0.15,
                                                 0.05, 0.05, 0.05, 0.05, 0.1, 0.1, 0.15, 0.15 };
inline constexpr double kLongestLineSeconds = 0.15;

// The lines that pass a damping low-pass, in the order of the low-passes;
// lines 0, 3, 8 and 11 (which take the dispersion chains' outputs) only
// scale by their loop gain.
inline constexpr std::size_t kDampedLine[kDampedLines] = { 1, 2, 4, 5, 6, 7, 9, 10, 12, 13, 14, 15 };

// A second-order section, H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
struct section
{
    double b0, b1, b2, a1, a2;
};

// The input filter: group one (sections 0 to 3), then group two (4 to 7).
inline constexpr section kInputFilter[kInputSections] = {
    { 0.967814744, -1.93562949, 0.967814744, -1.93461347, 0.936645567 },
    { 0.448446125, -0.611099124, 0.233022988, -1.58820736, 0.658577323 },
    { 0.133352146, 0.160773799, 0.0768985748, -1.2056334, 0.57665801 },
    { 0.953586996, -1.25099146, 0.9025383, -1.25099146, 0.856125295 },
    { 0.67875731, -0.225335971, 0.557752252, -0.225335971, 0.236509547 },
    { 1.02318656, -1.0670923, 0.897528768, -1.0670923, 0.920715272 },
    { 1.01901615, -1.56723058, 0.834098399, -1.56723058, 0.853114605 },
    { 1.1817795, 0.525460422, 0.452930719, 0.525460422, 0.634710252 },
};

// The denominators (a1, a2) of the dispersion chains' allpass sections,
// section 1 first; each is b0 = a2, b1 = a1, b2 = 1. Chains 2 and 3 share
// sections 4 to 20; the first three sections of chains 1 and 3 are the
// full sections below instead (these entries are unused placeholders).
struct pole
{
    double a1, a2;
};
inline constexpr pole kAllpass[kChains][kChainSections] = {
    { { -1.99016905, 0.990230381 }, { -1.81896567, 0.879875302 }, { -1.83233249, 0.924997568 },
      { -1.81836748, 0.941940486 }, { -1.80236256, 0.951923192 }, { -1.78494966, 0.958463073 },
      { -1.76747179, 0.963162243 }, { -1.75195503, 0.968898237 }, { -1.73626113, 0.972882092 },
      { -1.72139573, 0.975859106 }, { -1.70797288, 0.978204489 }, { -1.69364893, 0.980032444 },
      { -1.6806885, 0.981561482 },  { -1.66901326, 0.983353376 }, { -1.65674281, 0.984770298 },
      { -1.64622808, 0.986880124 }, { -1.63539076, 0.987977445 }, { -1.62588048, 0.98909682 },
      { -1.61629915, 0.990311444 }, { -1.60809529, 0.991509974 } },
    { { 0.0, 0.0 },                 { 0.0, 0.0 },                 { 0.0, 0.0 },
      { -1.83166587, 0.956142664 }, { -1.81107211, 0.961355507 }, { -1.79115105, 0.965267241 },
      { -1.77213562, 0.968342483 }, { -1.75516653, 0.972507477 }, { -1.73861873, 0.975561023 },
      { -1.72399712, 0.97884506 },  { -1.71004367, 0.98060286 },  { -1.69534171, 0.982011318 },
      { -1.68209839, 0.983223736 }, { -1.67014039, 0.984692812 }, { -1.65794528, 0.986210763 },
      { -1.6471101, 0.987944722 },  { -1.63611937, 0.988863051 }, { -1.62647164, 0.989820004 },
      { -1.61675978, 0.990878761 }, { -1.60844553, 0.991943598 } },
    { { -1.98905492, 0.989150763 }, { -1.84214163, 0.891554713 }, { -1.85798299, 0.932617068 },
      { -1.8578372, 0.960222721 },  { -1.83973646, 0.964761674 }, { -1.82338834, 0.968327343 },
      { -1.81022632, 0.971336305 }, { -1.79931605, 0.976569235 }, { -1.78624165, 0.979028165 },
      { -1.77318764, 0.980929852 }, { -1.76045561, 0.982459068 }, { -1.74699914, 0.983684123 },
      { -1.73549509, 0.984765649 }, { -1.72517812, 0.986087441 }, { -1.71438479, 0.987152517 },
      { -1.70401204, 0.989001036 }, { -1.69387484, 0.989822388 }, { -1.68496609, 0.990684211 },
      { -1.6759882, 0.991642058 },  { -1.66829622, 0.992609739 } },
    { { 0.0, 0.0 },                 { 0.0, 0.0 },                 { 0.0, 0.0 },
      { -1.8578372, 0.960222721 },  { -1.83973646, 0.964761674 }, { -1.82338834, 0.968327343 },
      { -1.81022632, 0.971336305 }, { -1.79931605, 0.976569235 }, { -1.78624165, 0.979028165 },
      { -1.77318764, 0.980929852 }, { -1.76045561, 0.982459068 }, { -1.74699914, 0.983684123 },
      { -1.73549509, 0.984765649 }, { -1.72517812, 0.986087441 }, { -1.71438479, 0.987152517 },
      { -1.70401204, 0.989001036 }, { -1.69387484, 0.989822388 }, { -1.68496609, 0.990684211 },
      { -1.6759882, 0.991642058 },  { -1.66829622, 0.992609739 } },
};

// The first three sections of chains 1 and 3, which are not allpasses.
inline constexpr std::size_t kShelvedSections = 3;
inline constexpr section kShelved[2][kShelvedSections] = {
    { { 0.999527752, -1.99729884, 0.999210954, -1.99729884, 0.998738706 },
      { 0.999023855, -1.99465549, 0.998368979, -1.99465549, 0.997392833 },
      { 0.999170363, -1.99333394, 0.998613715, -1.99333394, 0.997784078 } },
    { { 0.999495268, -1.99700654, 0.999156594, -1.99700654, 0.998651862 },
      { 0.998975158, -1.99424505, 0.998287618, -1.99424505, 0.997262776 },
      { 0.999449432, -1.99336374, 0.998721123, -1.99336374, 0.998170555 } },
};
} // namespace springreverbtables
