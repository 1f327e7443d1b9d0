// The tone-stack networks against what they were derived from: the
// generator's classic netlist against the published coefficients of the
// member it describes, every netlist against the simulator's own AC
// solution over a knob grid, and every member's digital denominator against
// the unit circle over a finer grid and the rates the stack runs at.
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicesession.h"
#include "models/amps/ampsim/ampsimtonestacknetworks.h"
#include "models/amps/ampsim/tonestackcoefs.h"
#include "tests/support/buildpaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace ampsim_tonestacknetworks_tests
{
namespace
{
using namespace ampsim;
using cd = std::complex<double>;
constexpr double twoPi = 6.283185307179586;

// Sums both polynomials in ascending powers of s at s = j 2 pi hz, so b[0] and a[0] are the
// constant terms. Six entries are read from each array; a network of lower order must have zeros
// in the upper ones.
cd analogueResponse (const double* b, const double* a, double hz)
{
    const cd s (0.0, twoPi * hz);
    cd num = 0.0, den = 0.0, sk = 1.0;
    for (int k = 0; k < 6; ++k, sk *= s)
    {
        num += b[k] * sk;
        den += a[k] * sk;
    }
    return num / den;
}

// Both tables describe the same stack when one is the other times a common
// factor: the published one was written to ten digits from its own
// normalisation.
TEST (ToneStackNetworks, GeneratedClassicStackReproducesThePublishedMember)
{
    using key = std::tuple<int, int, int, int, int>;
    // Keys each term by its five knob exponents, so the two tables may list their terms in
    // different orders. The map points into the network's own terms. Two terms with the same
    // exponents would collapse into one entry, the later one winning.
    auto monomials = [] (const ToneStackNetwork& n) {
        std::map<key, const ToneStackTerm*> m;
        for (int i = 0; i < n.termCount; ++i)
        {
            const auto& t = n.terms[i];
            m[{ t.power[0], t.power[1], t.power[2], t.power[3], t.power[4] }] = &t;
        }
        return m;
    };
    const auto given = monomials (givenClassic);
    const auto derived = monomials (networkClassic);
    // Equal sizes together with the lookup of each given key below prove that the two sets of
    // monomials are the same; the lookup alone would miss an extra derived term.
    ASSERT_EQ (given.size(), derived.size());
    EXPECT_EQ (givenClassic.order, networkClassic.order);

    std::vector<double> ratios;
    int published = 0;
    for (const auto& [k, g] : given)
    {
        ASSERT_TRUE (derived.count (k));
        const ToneStackTerm* d = derived.at (k);
        for (int i = 0; i < 6; ++i)
        {
            // A zero on one side only cannot be explained by a common factor, so it fails here. A
            // zero on both sides says nothing about the factor and adds no ratio.
            EXPECT_EQ (g->b[i] == 0.0, d->b[i] == 0.0);
            EXPECT_EQ (g->a[i] == 0.0, d->a[i] == 0.0);
            if (g->b[i] != 0.0)
                ratios.push_back (g->b[i] / d->b[i]), ++published;
            if (g->a[i] != 0.0)
                ratios.push_back (g->a[i] / d->a[i]), ++published;
        }
    }
    // Numerator and denominator coefficients are counted together, so a table that lost some
    // cannot pass by comparing less.
    EXPECT_EQ (published, 38);
    std::sort (ratios.begin(), ratios.end());
    // The median serves as the common factor: one wrong coefficient then shows up as its own
    // deviation instead of pulling the reference towards itself, as it would with a mean.
    const double scale = ratios[ratios.size() / 2];
    double worst = 0.0;
    for (double r : ratios)
        worst = std::max (worst, std::abs (r / scale - 1.0));
    std::printf ("published classic member: worst relative miss %.3g\n", worst);
    // Rounding to ten significant digits moves a value by at most 5 parts in 1e10, well inside
    // this bound.
    EXPECT_LT (worst, 1e-6);
}

// Netlists, and the networks the generator wrote from them --------------------

struct netlistcase
{
    const char* file;
    const ToneStackNetwork* network;
};

// Both netlist tests walk this table, so a new .cir file needs a row here as well as a generated
// network.
const netlistcase netlists[] = {
    { "classic.cir", &networkClassic }, { "type01.cir", &networkType01 }, { "type08.cir", &networkType08 },
    { "type09.cir", &networkType09 },   { "type13.cir", &networkType13 }, { "type14.cir", &networkType14 },
    { "type16.cir", &networkType16 },   { "type19.cir", &networkType19 }, { "type20.cir", &networkType20 },
    { "type21.cir", &networkType21 },   { "type22.cir", &networkType22 }, { "type23.cir", &networkType23 },
    { "type24.cir", &networkType24 },   { "type26.cir", &networkType26 }, { "type27.cir", &networkType27 },
    { "type28.cir", &networkType28 },   { "type29.cir", &networkType29 }, { "type32.cir", &networkType32 },
    { "type33.cir", &networkType33 },   { "type34.cir", &networkType34 }, { "type35.cir", &networkType35 },
    { "type36.cir", &networkType36 },   { "type37.cir", &networkType37 }, { "type38.cir", &networkType38 },
    { "type39.cir", &networkType39 },   { "type40.cir", &networkType40 }, { "type41.cir", &networkType41 },
    { "type43.cir", &networkType43 },   { "type45.cir", &networkType45 },
};

TEST (ToneStackNetworks, EveryNetlistHasItsNetwork)
{
    const auto folder = qvtest::sourceDir().getChildFile ("data/ampsimtonestacks");
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.cir");
    // With distinct rows, the equal count and the name check below also rule out a row whose file
    // is gone. The search does not enter subfolders.
    EXPECT_EQ (files.size(), static_cast<int> (std::size (netlists)));
    for (const auto& f : files)
        EXPECT_TRUE (std::any_of (std::begin (netlists), std::end (netlists),
                                  [&] (const netlistcase& c) { return f.getFileName() == c.file; }))
            << f.getFileName();
}

// The knob values a netlist's element values name.
std::vector<char> knobsOf (const std::vector<std::string>& lines)
{
    std::vector<char> used;
    // The result is in the order T, M, L, P, V whatever the order of the lines, and each knob
    // appears once. A letter counts only as a whole word on a line with a brace: {250k*(1-T)}
    // names T, a node called T1 does not.
    for (char k : std::string ("TMLPV"))
        for (const auto& l : lines)
            if (l.find ('{') != std::string::npos && std::regex_search (l, std::regex (std::string ("\\b") + k + "\\b")))
            {
                used.push_back (k);
                break;
            }
    return used;
}

// The simulator's V(OutA) / V(InA) of a netlist with its knob values written in.
bool simulate (const std::vector<std::string>& lines, const std::map<char, double>& knobs,
               std::vector<double>& hz, std::vector<cd>& response)
{
    std::vector<std::string> cards;
    for (const auto& l : lines)
    {
        std::string card = l;
        const auto open = card.find ('{');
        if (open != std::string::npos)
        {
            // Only the text from the first brace on is rewritten, so a node or element name in
            // front of it keeps its letters. With T at 0.5, {250k*(1-T)} becomes
            // {250k*(1-(0.500000))}. The inserted digits contain no letters, so a later knob
            // cannot match inside them.
            std::string value = card.substr (open);
            for (const auto& [k, v] : knobs)
                value = std::regex_replace (value, std::regex (std::string ("\\b") + k + "\\b"),
                                            "(" + std::to_string (v) + ")");
            card = card.substr (0, open) + value;
        }
        cards.push_back (card);
    }
    cards.push_back (".end");

    // The session is a single shared instance, so the lock is taken first and, as locals are
    // destroyed in reverse order, released last, after the library scope has ended.
    const std::lock_guard<std::recursive_mutex> guard (qv::spiceLock());
    qv::spicelibraryscope scope;
    auto& session = qv::spicesession::instance();
    // Each step runs only if the one before it succeeded. The sweep takes ten points a decade from
    // 20 Hz to 20 kHz.
    bool ok = session.start() && session.load (cards) == 0 && session.analyse ("ac dec 10 20 20000") == 0;
    qv::spiceplot plot;
    if (ok)
        ok = session.readPlot (plot);
    // Reached after a failure too, so a deck that would not run is not left loaded for the next
    // setting. The plot has to be read before this.
    session.unload();
    if (! ok)
        return false;
    const auto* f = plot.find ("frequency");
    // A node's vector may be listed under its bare name or as v(name), so both spellings are
    // tried.
    auto voltage = [&plot] (const std::string& node) {
        const auto* v = plot.find (node);
        return v != nullptr ? v : plot.find ("v(" + node + ")");
    };
    const auto* out = voltage ("outa");
    const auto* in = voltage ("ina");
    if (f == nullptr || out == nullptr || in == nullptr)
        return false;
    // The outputs are cleared only once all three vectors are found; a false return before this
    // leaves them as they were.
    hz.clear();
    response.clear();
    for (size_t i = 0; i < f->values.size(); ++i)
    {
        hz.push_back (f->values[i].real());
        // Dividing by the input voltage takes the source's own amplitude and phase out of the
        // response.
        response.push_back (out->values[i] / in->values[i]);
    }
    return ! hz.empty();
}

// Blank lines are dropped and the rest trimmed. A file that cannot be opened gives an empty list,
// which the caller asserts against.
std::vector<std::string> readLines (const juce::File& file)
{
    juce::StringArray text;
    file.readLines (text);
    std::vector<std::string> lines;
    for (const auto& l : text)
        if (l.trim().isNotEmpty())
            lines.push_back (l.trim().toStdString());
    return lines;
}

// Pots short their halves at the very ends, which the simulator refuses as
// zero resistances; the grid stays just inside.
TEST (ToneStackNetworks, EveryNetworkMatchesTheSimulatorOverAKnobGrid)
{
    const auto folder = qvtest::sourceDir().getChildFile ("data/ampsimtonestacks");
    const double positions[] = { 0.02, 0.5, 0.98 };
    const double constants[] = { 0.5, 1.5, 6.0 }; // P is a fixed or shifted factor, not a position
    double worstDb = 0.0;
    for (const auto& c : netlists)
    {
        SCOPED_TRACE (c.file);
        const auto lines = readLines (folder.getChildFile (c.file));
        ASSERT_FALSE (lines.empty());
        const auto knobs = knobsOf (lines);
        // Three values a knob: 27 settings for three knobs, and still one for a netlist that names
        // none.
        size_t settings = 1;
        for (size_t i = 0; i < knobs.size(); ++i)
            settings *= 3;
        double worstHere = 0.0;
        for (size_t s = 0; s < settings; ++s)
        {
            std::map<char, double> values;
            ToneStackKnobs k;
            // The setting number is read as base-3 digits, the first knob taking the lowest. With
            // knobs T, M, L, setting 5 gives the digits 2, 1, 0, so T = 0.98, M = 0.5 and L =
            // 0.02.
            size_t code = s;
            for (char name : knobs)
            {
                const size_t i = code % 3;
                code /= 3;
                const double v = name == 'P' ? constants[i] : positions[i];
                // The same value goes into the netlist text through the map and into the network
                // through k, so both sides describe one setting. Knobs the netlist does not name
                // keep their initial value in k.
                values[name] = v;
                (name == 'T' ? k.T : name == 'M' ? k.M : name == 'L' ? k.L : name == 'P' ? k.P : k.V) = v;
            }
            std::vector<double> hz;
            std::vector<cd> reference;
            ASSERT_TRUE (simulate (lines, values, hz, reference)) << qv::spicesession::instance().lastFailure();
            double b[6], a[6];
            evaluateNetwork (*c.network, k, b, a);
            for (size_t i = 0; i < hz.size(); ++i)
            {
                // Only magnitudes are compared, not phase. The 0.02 dB allowed is about 0.23 % in
                // amplitude.
                const double missDb = std::abs (20.0 * std::log10 (std::abs (analogueResponse (b, a, hz[i]))
                                                                    / std::abs (reference[i])));
                worstHere = std::max (worstHere, missDb);
                EXPECT_LT (missDb, 0.02) << hz[i] << " Hz, setting " << s;
            }
        }
        worstDb = std::max (worstDb, worstHere);
    }
    std::printf ("networks against the simulator: worst miss %.3g dB\n", worstDb);
}

// Stability ------------------------------------------------------------------

// Whether every root of 1 + a1 z^-1 + ... + an z^-n lies inside the unit
// circle: the step-down recursion keeps every reflection coefficient below 1.
// The lowest poles sit within a few parts in 1e4 of z = 1 at the oversampled
// rates, so the recursion runs in extended precision.
bool insideUnitCircle (const double* a, int n)
{
    std::vector<long double> c (a, a + n + 1);
    for (int m = n; m >= 1; --m)
    {
        // For a polynomial scaled to a leading 1, the last coefficient's magnitude is the product
        // of the root magnitudes, so a ratio of 1 or more means some root is on or outside the
        // circle.
        const long double k = c[(size_t) m] / c[0];
        // Written as a negated comparison so that a NaN coefficient also returns false.
        if (! (std::fabs (k) < 1.0L))
            return false;
        // Lowers the degree by one. For 1, -1.5, 0.56 (roots 0.7 and 0.8) k is 0.56 and the next
        // row is 0.6864, -0.66, whose ratio of about -0.96 passes too. Rows are not rescaled,
        // hence the division by c[0] above.
        std::vector<long double> next ((size_t) m);
        for (int i = 0; i < m; ++i)
            next[(size_t) i] = c[(size_t) i] - k * c[(size_t) (m - i)];
        c.swap (next);
    }
    return true;
}

struct digitalset
{
    double b[6];
    double a[6];
    int n;
};

// Reads back what calculate left in the filter: n + 1 numerator values, then n + 1 denominator
// values, so the denominator starts at index 5 in filter4 and 6 in filter5. toFilter5 must pick
// the filter that calculate fills for the type.
digitalset installed (const CToneStackCoefs& stack, bool toFilter5)
{
    digitalset d {};
    const int n = toFilter5 ? 5 : 4;
    const double* w = toFilter5 ? stack.filter5.getWorking() : stack.filter4.getWorking();
    for (int i = 0; i <= n; ++i)
    {
        d.b[i] = w[i];
        d.a[i] = w[n + 1 + i];
    }
    d.n = n;
    return d;
}

// Covers the numerator as well, which the unit circle check never sees.
bool finite (const digitalset& d)
{
    for (int i = 0; i <= d.n; ++i)
        if (! std::isfinite (d.b[i]) || ! std::isfinite (d.a[i]))
            return false;
    return true;
}

// Every type with a member, at the two rates the stack runs at (every host
// rate is oversampled to 176.4 or 192 kHz) and, for margin, at 44.1 kHz.
TEST (ToneStackNetworks, EveryMemberIsStableOnAFineKnobGrid)
{
    const double rates[] = { 176400.0, 192000.0, 44100.0 };
    int checked = 0;
    for (int type = 0; type <= 46; ++type)
    {
        const ToneStackMember* member = findToneStackMember (type);
        if (member == nullptr)
            continue;
        SCOPED_TRACE (type);
        const bool toFilter5 = member->highOrder || member->network->order > 4;
        // Presence is swept for type 26 only and volume for type 10 only; elsewhere they stay at
        // 0. That keeps most types at 11 x 11 x 11 = 1331 settings a rate, against 6655 and 14641
        // for these two.
        const bool usesPresence = type == 26;
        const bool usesVolume = type == 10;
        for (double rate : rates)
        {
            CToneStackCoefs stack;
            stack.setSampleRate (rate);
            for (int t = 0; t <= 10; ++t)
                for (int m = 0; m <= 10; ++m)
                    for (int l = 0; l <= 10; ++l)
                        for (int p = 0; p <= (usesPresence ? 4 : 0); ++p)
                            for (int v = 0; v <= (usesVolume ? 10 : 0); ++v)
                            {
                                stack.calculate (t / 10.0, m / 10.0, l / 10.0, p / 4.0, v / 10.0, type);
                                const digitalset d = installed (stack, toFilter5);
                                ASSERT_TRUE (finite (d));
                                // The leading denominator coefficient must be 1, the form in which
                                // the remaining ones are the recursion's feedback terms.
                                ASSERT_NEAR (d.a[0], 1.0, 1e-12);
                                ASSERT_TRUE (insideUnitCircle (d.a, d.n))
                                    << rate << " Hz: " << t << " " << m << " " << l << " " << p << " " << v;
                                ++checked;
                            }
        }
    }
    // Types without a member are skipped, so this catches a lookup that finds none and would leave
    // the test with nothing to check.
    EXPECT_GT (checked, 0);
}

// Positions outside 0..1 would turn pot halves negative; they are held to
// the range, so hostile values give the coefficients of the nearest end.
TEST (ToneStackNetworks, KnobsOutsideTheirRangeAreHeldToIt)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct hostile
    {
        double given, heldTo;
    };
    // NaN is expected at the low end, like the negative values.
    const hostile values[] = { { -1.0, 0.0 }, { 1.5, 1.0 }, { 1e30, 1.0 }, { -1e30, 0.0 },
                               { inf, 1.0 },  { -inf, 0.0 }, { std::nan (""), 0.0 } };
    for (int type : { 1, 2, 10, 22, 26, 31, 41, 45 })
    {
        SCOPED_TRACE (type);
        const ToneStackMember* member = findToneStackMember (type);
        ASSERT_NE (member, nullptr);
        const bool toFilter5 = member->highOrder || member->network->order > 4;
        for (const auto& h : values)
        {
            CToneStackCoefs hostileStack, heldStack;
            hostileStack.calculate (h.given, h.given, h.given, h.given, h.given, type);
            // The third knob's low end is 0.03, not 0: -1 on every knob must give the coefficients
            // of 0, 0, 0.03, 0, 0. Neither stack sets a sample rate, so both work at the one they
            // are constructed with.
            heldStack.calculate (h.heldTo, h.heldTo, std::max (h.heldTo, 0.03), h.heldTo, h.heldTo, type);
            const digitalset x = installed (hostileStack, toFilter5), y = installed (heldStack, toFilter5);
            ASSERT_TRUE (finite (x)) << h.given;
            EXPECT_TRUE (insideUnitCircle (x.a, x.n)) << h.given;
            for (int i = 0; i <= x.n; ++i)
            {
                EXPECT_DOUBLE_EQ (x.b[i], y.b[i]) << h.given;
                EXPECT_DOUBLE_EQ (x.a[i], y.a[i]) << h.given;
            }
        }
    }
}
} // namespace
} // namespace ampsim_tonestacknetworks_tests
