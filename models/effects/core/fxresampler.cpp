/*
 * Chooses the polyphase filter banks that take a signal from one sample rate to another and back,
 * and the internal rate for a multiple of the host rate. configure() looks up both directions of a
 * rate pair in constant tables and copies them, converted to the sample type, into upBank and
 * downBank; if either is absent, both become unity banks. hasCoefficients() makes the same lookup
 * without an object. fxInternalRate() relies on it, so its result has banks both ways or is the
 * host rate itself.
 */
#include "models/effects/core/fxresampler.h"

#include <cmath>
#include <cstdint>

namespace
{
// Polyphase components of short low-pass prototypes: 16 taps for the
// factor-2 sets at the base rates (A, B, C), 12 for factor 2 at the doubled
// rates (D, E), 24 for factor 4 (F to I). Up sets sum to about 1 per phase,
// down sets to about 1/L.
constexpr double setA[2][8] = {
    { 0.1138875363, 0.8267102169, 0.2123532661, -0.2646994573, 0.1991462584, -0.1169173543, 0.06672213824, -0.02264444838 },
    { 0.4536894981, 0.7772713582, -0.3059608153, 0.09317801592, 0.001496388811, -0.02303043714, 0.03205117748, -0.02046293598 },
};
constexpr double setB[2][8] = {
    { 0.1098760166, 0.8081466382, 0.2450347956, -0.2832756116, 0.1976936207, -0.109313603, 0.05591465258, -0.008914018944 },
    { 0.438644239, 0.7810881704, -0.2823398707, 0.05935379329, 0.02622439749, -0.0402431522, 0.04172185462, -0.01561192195 },
};
constexpr double setC[2][8] = {
    { 0.2193221195, 0.3905440852, -0.1411699354, 0.02967689664, 0.01311219874, -0.0201215761, 0.02086092731, -0.007805960976 },
    { 0.05493800831, 0.4040733191, 0.1225173978, -0.1416378058, 0.09884681036, -0.05465680151, 0.02795732629, -0.004457009472 },
};
constexpr double setD[2][6] = {
    { 0.0417580029, 0.4488934565, 0.6031559213, -0.01916270833, -0.1014548311, 0.02440751698 },
    { 0.1933047308, 0.6500754468, 0.3055339091, -0.1549968342, -0.008266171154, 0.01194627687 },
};
constexpr double setE[2][6] = {
    { 0.0966523654, 0.3250377234, 0.1527669546, -0.07749841712, -0.004133085577, 0.005973138436 },
    { 0.02087900145, 0.2244467282, 0.3015779606, -0.009581354164, -0.05072741555, 0.01220375849 },
};
constexpr double setF[4][6] = {
    { 0.09643531733, 0.9341282049, 0.01959287609, -0.09441430581, 0.06441000685, -0.0366271029 },
    { 0.2598987003, 0.9405482602, -0.2631481232, 0.08600725888, -0.03310862752, 0.007007098235 },
    { 0.5023902272, 0.7459241159, -0.3632320075, 0.1765946685, -0.0851107065, 0.02834512904 },
    { 0.758834861, 0.3999793273, -0.2808513462, 0.1562694427, -0.07888273753, 0.03588230891 },
};
constexpr double setG[4][6] = {
    { 0.1897087152, 0.09999483182, -0.07021283654, 0.03906736069, -0.01972068438, 0.008970577227 },
    { 0.1255975568, 0.186481029, -0.09080800187, 0.04414866713, -0.02127767662, 0.007086282261 },
    { 0.06497467508, 0.2351370651, -0.06578703081, 0.02150181472, -0.008277156879, 0.001751774559 },
    { 0.02410882933, 0.2335320512, 0.004898219024, -0.02360357645, 0.01610250171, -0.009156775726 },
};
constexpr double setH[4][6] = {
    { 0.07994255229, 0.8762943196, 0.1481953297, -0.1749170289, 0.1072176127, -0.05009696739 },
    { 0.2220692932, 0.9279016276, -0.1592536204, -0.001085288323, 0.02480196832, -0.01943913986 },
    { 0.4406980776, 0.7964311527, -0.3218572918, 0.123498594, -0.04141858735, 0.004052500092 },
    { 0.6859050985, 0.5064107687, -0.3118226632, 0.1558240344, -0.06502973914, 0.02175792333 },
};
constexpr double setI[4][6] = {
    { 0.1714762746, 0.1266026922, -0.0779556658, 0.03895600861, -0.01625743478, 0.005439480832 },
    { 0.1101745194, 0.1991077882, -0.08046432296, 0.0308746485, -0.01035464684, 0.001013125023 },
    { 0.05551732331, 0.2319754069, -0.0398134051, -0.0002713220808, 0.006200492081, -0.004859784966 },
    { 0.01998563807, 0.2190735799, 0.03704883241, -0.04372925722, 0.02680440317, -0.01252424185 },
};

struct BankRef
{
    const double* first = nullptr; // phases x taps, row by row
    // Zero marks "no bank"; configure() and hasCoefficients() test this field, not the pointer.
    std::size_t phases = 0;
    std::size_t taps = 0;
};

template <std::size_t P, std::size_t N>
constexpr BankRef ref (const double (&set)[P][N]) noexcept
{
    return { &set[0][0], P, N };
}

// The bank for one direction of one pair of whole rates; none for a pair
// outside the table.
BankRef bankFor (std::uint64_t from, std::uint64_t to) noexcept
{
    // Only exact whole rates match, and each pair listed here is also listed in the opposite
    // direction. Set A has no down set of its own: 88200 to 44100 shares set C with 96000 to
    // 48000.
    if (from == 44100 && to == 88200) return ref (setA);
    if (from == 48000 && to == 96000) return ref (setB);
    if ((from == 88200 && to == 44100) || (from == 96000 && to == 48000)) return ref (setC);
    if ((from == 88200 && to == 176400) || (from == 96000 && to == 192000)) return ref (setD);
    if ((from == 176400 && to == 88200) || (from == 192000 && to == 96000)) return ref (setE);
    if (from == 44100 && to == 176400) return ref (setF);
    if (from == 176400 && to == 44100) return ref (setG);
    if (from == 48000 && to == 192000) return ref (setH);
    if (from == 192000 && to == 48000) return ref (setI);
    return {};
}

// Truncation to a whole rate; NaN, negative and absurd rates give 0, which
// no bank has.
std::uint64_t wholeRate (double rate) noexcept
{
    // The negated comparison also catches NaN, and the upper bound keeps the conversion in range.
    // 44100.7 becomes 44100 and still finds its bank.
    if (! (rate >= 1.0) || rate > 1.0e12)
        return 0;
    return static_cast<std::uint64_t> (rate);
}

// Copies without a bounds check, so the bank's arrays must hold 4 phases and 8 taps, the largest
// counts in the tables. Rows lie end to end: in set F, phase 2 and tap 1 give index 2 * 6 + 1 =
// 13, the value 0.7459241159.
template <typename T>
void load (FxResamplerBank<T>& bank, const BankRef& from) noexcept
{
    bank.phases = from.phases;
    bank.taps = from.taps;
    for (std::size_t i = 0; i < from.phases; ++i)
    {
        T sum = T (0);
        for (std::size_t j = 0; j < from.taps; ++j)
        {
            const T c = static_cast<T> (from.first[i * from.taps + j]);
            bank.coefficients[i][j] = c;
            // Summed after the conversion to T, so the stored sum belongs to the rounded
            // coefficients actually used.
            sum = sum + c;
        }
        bank.sums[i] = sum;
    }
}

template <typename T>
void loadPassThrough (FxResamplerBank<T>& bank) noexcept
{
    bank.phases = 1;
    bank.taps = 1;
    bank.coefficients[0][0] = T (1);
    bank.sums[0] = T (1);
}
} // namespace

template <typename T>
void FxResampler<T>::configure (FxResamplerSettings<T>& settings) noexcept
{
    settings.fromRate.apply();
    settings.toRate.apply();
    const T from = settings.fromRate.applied;
    const T to = settings.toRate.applied;

    const BankRef up = bankFor (wholeRate (double (from)), wholeRate (double (to)));
    const BankRef down = bankFor (wholeRate (double (to)), wholeRate (double (from)));
    // Both banks switch to pass-through together, so the two directions always have equal phase
    // counts. An unlisted pair such as 44100 and 48000 ends here without an error;
    // hasCoefficients() tells a caller beforehand.
    if (std::abs (from - to) < fxEpsilon<T> || up.phases == 0 || down.phases != up.phases)
    {
        loadPassThrough (upBank);
        loadPassThrough (downBank);
        return;
    }
    load (upBank, up);
    load (downBank, down);
}

template <typename T>
bool FxResampler<T>::hasCoefficients (double fromRate, double toRate) noexcept
{
    if (std::abs (fromRate - toRate) < fxEpsilon<T>)
        return true;
    const BankRef up = bankFor (wholeRate (fromRate), wholeRate (toRate));
    const BankRef down = bankFor (wholeRate (toRate), wholeRate (fromRate));
    return up.phases != 0 && up.phases == down.phases;
}

// Multiplies, halves down to the ceiling of the rate family, then checks for banks: 48000 times 8
// is 384000, halved to 192000, which set H serves. 44100 times 3 is 132300, which has no bank, so
// 44100 comes back. A factor of 0 counts as 1.
double fxInternalRate (double hostRate, unsigned factor) noexcept
{
    const std::uint64_t h = wholeRate (hostRate);
    const std::uint64_t ceiling = (h != 0 && h % 48000 == 0) ? 192000 : 176400;
    std::uint64_t r = h * (factor == 0 ? 1u : factor);
    while (r > ceiling)
        r /= 2;
    const auto internal = static_cast<double> (r);
    // The fallback returns the host rate unchanged, even above the ceiling: 384000 with factor 1
    // is halved to 192000, finds no bank and stays 384000. An invalid host rate also comes back as
    // given.
    return FxResampler<double>::hasCoefficients (hostRate, internal) ? internal : hostRate;
}

// The member templates are defined in this source file, so another sample type needs its own
// instantiation here to link.
template class FxResampler<float>;
template class FxResampler<double>;
