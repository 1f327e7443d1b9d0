/*
 * Computes the poles and zeros of a linear circuit directly from its deck text. The lines are
 * split into tokens, each element is stamped into two matrices of the modified nodal equations (G
 * + sC) x = 0, and the roots s come from a generalised eigenvalue solver. Poles are the roots with
 * the drive held at zero; zeros are the roots of the same system widened by one unknown drive and
 * one row that holds the output at zero. Both public functions share elementLines and solveParsed;
 * the second first translates a circuit's pin names into deck nodes. An element that is not linear
 * makes the whole solution fail.
 */
#include "circuits/netlist/linearpolezero.h"

#include "circuits/netlist/spiceanalyses.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spicenumber.h"

#include <eigen3/Eigen/Dense>
#include <eigen3/Eigen/Eigenvalues>

#include <cmath>
#include <map>
#include <set>

namespace qv
{
namespace
{
using matrix = Eigen::MatrixXd;

// Compares lower-case text, so callers pass names through lowered first. An empty name counts as
// ground, which is why code that must tell "unknown" from ground tests for emptiness separately.
bool isGround(const std::string& node)
{
    return node.empty() || node == "0" || node == "gnd";
}

std::string lowered(const juce::String& s)
{
    return s.toLowerCase().toStdString();
}

// One element line split into lower-case tokens; continuation lines joined.
std::vector<juce::StringArray> elementLines(const juce::StringArray& lines)
{
    // Tokens keep the case of the deck here; their readers lower names as they take them.
    std::vector<juce::StringArray> out;
    // The first line of a deck is its title, whatever it holds.
    for (int i = 1; i < lines.size(); ++i)
    {
        const juce::String line = lines[i].upToFirstOccurrenceOf(";", false, false).trim();
        if (line.isEmpty() || line.startsWithChar('*') || line.startsWithChar('.'))
            continue;
        juce::StringArray tokens;
        // Brackets, commas and equals signs become blanks, so "AC=1" reads as two tokens. The
        // second string needs one blank per character of the first.
        tokens.addTokens(line.replaceCharacters("(),=", "    "), " \t", "");
        tokens.removeEmptyStrings();
        if (line.startsWithChar('+'))
        {
            // A continuation joins the element before it, written as "+ 10k" (the lone plus is
            // skipped) or "+10k" (the plus is trimmed off). With no element before it, it is
            // dropped.
            if (!out.empty())
                for (int i = 0; i < tokens.size(); ++i)
                    if (i > 0 || tokens[0] != "+")
                        out.back().add(tokens[i].trimCharactersAtStart("+"));
            continue;
        }
        out.push_back(tokens);
    }
    return out;
}

// Accepts a token that starts like a number and reads as a finite one. The first-character test
// keeps model names, keywords and unevaluated braces from being taken for values.
bool readValue(const juce::String& token, double& value)
{
    const juce::String t = token.trim();
    if (t.isEmpty() || !(juce::CharacterFunctions::isDigit(t[0]) || t[0] == '-' || t[0] == '+' || t[0] == '.'))
        return false;
    value = readSpiceValue(t);
    return std::isfinite(value);
}

// Row and column equilibration of |A| + |B|; the generalised eigenvalues
// stay as they are, but QZ then sees entries of one order of magnitude
// instead of megohms next to one ohm.
void equilibrate(matrix& a, matrix& b)
{
    const Eigen::Index n = a.rows();
    // Each pass divides a row, then a column, by the square root of its largest entry, so the two
    // share the correction and repeated passes settle near 1. A lone entry of 1e6 becomes 1e3
    // after its row step and about 31.6 after its column step.
    for (int sweep = 0; sweep < 8; ++sweep)
    {
        for (Eigen::Index i = 0; i < n; ++i)
        {
            // Both matrices take the same factor, taken from the larger of the two; separate
            // factors would shift the eigenvalues. An all-zero row is left alone, as it has
            // nothing to scale by.
            const double m = std::max(a.row(i).cwiseAbs().maxCoeff(), b.row(i).cwiseAbs().maxCoeff());
            if (m > 0.0)
            {
                const double s = 1.0 / std::sqrt(m);
                a.row(i) *= s;
                b.row(i) *= s;
            }
        }
        for (Eigen::Index j = 0; j < a.cols(); ++j)
        {
            const double m = std::max(a.col(j).cwiseAbs().maxCoeff(), b.col(j).cwiseAbs().maxCoeff());
            if (m > 0.0)
            {
                const double s = 1.0 / std::sqrt(m);
                a.col(j) *= s;
                b.col(j) *= s;
            }
        }
    }
}

// A pencil A + sB that is singular for every s has no roots to speak of
// (a circuit without a unique solution, or an output nothing reaches).
bool regularPencil(const matrix& a, const matrix& b)
{
    // A singular pencil loses rank at every s, so one trial point exposes it. A regular one loses
    // rank only at its own roots, and this point, off both axes in the right half plane, is an
    // unlikely place for one.
    const std::complex<double> s(0.31, 1.37);
    const Eigen::MatrixXcd m = a.cast<std::complex<double>>() + s * b.cast<std::complex<double>>();
    Eigen::FullPivLU<Eigen::MatrixXcd> lu(m);
    lu.setThreshold(1e-11);
    return lu.rank() == m.rows();
}

// Finite generalised eigenvalues s of (A + sB) x = 0, in units of the
// frequency scale the matrices were built with.
bool finiteRoots(matrix a, matrix b, double scale, std::vector<std::complex<double>>& out)
{
    // The matrices arrive by value because this overwrites them, while the caller still needs its
    // originals to build the zero system from the pole system.
    equilibrate(a, b);
    if (!regularPencil(a, b))
        return false;
    Eigen::GeneralizedEigenSolver<matrix> qz;
    // The solver treats A x = s B x, so B goes in negated to give (A + sB) x = 0. Eigenvectors are
    // not needed, hence false.
    qz.compute(a, -b, false);
    if (qz.info() != Eigen::Success)
        return false;
    const auto alphas = qz.alphas();
    const auto betas = qz.betas();
    for (Eigen::Index i = 0; i < alphas.size(); ++i)
    {
        // A root is the quotient alpha / beta, with beta near zero standing for infinity. The test
        // is relative to alpha and written in negated form so that a NaN is skipped as well.
        const double beta = betas[i];
        const double size = std::abs(alphas[i]);
        // Infinite roots come from the algebraic rows (sources, ideal
        // branches); anything beyond 1e9 of the scale lies in the terahertz
        // and only scales the audio band, which the gain fit takes up.
        if (!(std::abs(beta) > 1e-9 * size) || beta == 0.0)
            continue;
        // Back to radians per second. For 1k and 1u the scaled root is about -0.159, and times
        // 6283.2 that is -1000, the expected -1 / (RC).
        const std::complex<double> root = alphas[i] / beta * scale;
        if (std::isfinite(root.real()) && std::isfinite(root.imag()))
            out.push_back(root);
    }
    // An empty list is a valid result: a purely resistive circuit has no finite roots.
    return true;
}
// The node a pin name stands for among the deck's tokens: its own node of
// that name, else the partner of an alias pair, else "".
std::string deckNodeOf(const std::set<std::string>& tokens, const juce::String& pin,
                       const std::vector<std::pair<juce::String, juce::String>>* aliases)
{
    // The order matters: ground first, then the deck's own node of that name, and an alias only
    // when the deck does not use the name itself.
    const std::string key = lowered(pin);
    if (isGround(key))
        return "0";
    if (tokens.count(key) != 0)
        return key;
    if (aliases != nullptr)
        for (const auto& [a, b] : *aliases)
        {
            // The first pair that mentions the pin decides, in either direction; later pairs are
            // not tried even when its partner is absent from the deck.
            juce::String partner;
            if (a.equalsIgnoreCase(pin))
                partner = b;
            else if (b.equalsIgnoreCase(pin))
                partner = a;
            else
                continue;
            const std::string p = lowered(partner);
            // isGround also accepts an empty name, so without the second test a pin with a blank
            // partner would be tied to ground.
            if (isGround(p) && partner.isNotEmpty())
                return "0";
            return partner.isNotEmpty() && tokens.count(p) != 0 ? p : std::string();
        }
    return {};
}

// Declared ahead so that the public function below can call it before its definition.
bool solveParsed(const std::vector<juce::StringArray>& parsed, const linearport& port, linearroots& roots,
                 juce::String* why);
} // namespace

// Parses and solves in one go, for callers that already know the port's node names. A reason is
// written to why on failure when the pointer is not null.
bool spiceLinearPoleZero(const juce::StringArray& lines, const linearport& port, linearroots& roots,
                         juce::String* why)
{
    return solveParsed(elementLines(lines), port, roots, why);
}

namespace
{
// Works in three stages: read the elements and number the nodes, number the branch currents, then
// stamp and solve twice. The poles are stored before the zeros are tried, so roots is meaningful
// only when the answer is true.
bool solveParsed(const std::vector<juce::StringArray>& parsed, const linearport& port, linearroots& roots,
                 juce::String* why)
{
    auto fail = [why](const juce::String& reason) {
        if (why != nullptr)
            *why = reason;
        return false;
    };
    roots = {};

    // One parsed element. The nodes are in deck order: the element's own pair first, then for G
    // and E the controlling pair; K has none.
    struct element
    {
        char type;
        std::string name;
        std::vector<std::string> nodes;
        std::string control; // F, H: controlling source; K: the two inductors
        std::string control2;
        double value = 0.0;
    };
    std::vector<element> elements;
    std::map<std::string, int> nodeIndex;
    // Numbers nodes in the order they are first met. Ground gets -1 instead of a row, being the
    // reference the other voltages are measured against.
    auto node = [&nodeIndex](const std::string& n) {
        if (isGround(n))
            return -1;
        const auto it = nodeIndex.find(n);
        if (it != nodeIndex.end())
            return it->second;
        const int index = (int) nodeIndex.size();
        nodeIndex[n] = index;
        return index;
    };

    for (const auto& t : parsed)
    {
        if (t.isEmpty())
            continue;
        element e;
        // The first letter alone sets the element type, as usual in SPICE, and in either case.
        e.type = (char) juce::CharacterFunctions::toUpperCase(t[0][0]);
        e.name = lowered(t[0]);
        auto need = [&t](int count) { return t.size() >= count; };
        switch (e.type)
        {
            case 'R':
            case 'C':
            case 'L':
                if (!need(4) || !readValue(t[3], e.value))
                    return fail("the line of " + t[0] + " has no usable value");
                e.nodes = { lowered(t[1]), lowered(t[2]) };
                // The stamp uses the conductance 1 / R, which a resistance of zero would make
                // infinite.
                if (e.type == 'R' && e.value == 0.0)
                    return fail(t[0] + " has no resistance");
                break;
            case 'G':
            // Expected order: name, output pair, controlling pair, gain. Other forms, such as an
            // expression in place of the gain, fail the value test.
            case 'E':
                if (!need(6) || !readValue(t[5], e.value))
                    return fail("the line of " + t[0] + " is not a plain controlled source");
                e.nodes = { lowered(t[1]), lowered(t[2]), lowered(t[3]), lowered(t[4]) };
                break;
            case 'F':
            // Expected order: name, output pair, controlling source, gain; the control is a
            // current, so it is named by its source and not by nodes.
            case 'H':
                if (!need(5) || !readValue(t[4], e.value))
                    return fail("the line of " + t[0] + " is not a plain controlled source");
                e.nodes = { lowered(t[1]), lowered(t[2]) };
                e.control = lowered(t[3]);
                break;
            case 'K':
                if (!need(4) || !readValue(t[3], e.value))
                    return fail("the line of " + t[0] + " has no coupling factor");
                e.control = lowered(t[1]);
                e.control2 = lowered(t[2]);
                break;
            // The source value is not read. Roots belong to the circuit with its independent
            // sources at zero, so the position is enough.
            case 'V':
            case 'I':
                if (!need(3))
                    return fail("the line of " + t[0] + " has no nodes");
                e.nodes = { lowered(t[1]), lowered(t[2]) };
                break;
            // A diode, transistor or unexpanded instance ends up here. Leaving it out would give
            // the roots of a different circuit, so the deck is refused.
            default:
                return fail(t[0] + " is not a linear element");
        }
        for (const auto& n : e.nodes)
            node(n);
        elements.push_back(std::move(e));
    }

    // Must run before the matrix size is fixed: node() would give an unknown name a new index
    // beyond the last row. From here on it just looks names up.
    for (const auto* n : { &port.inPlus, &port.inMinus, &port.outPlus, &port.outMinus })
        if (!isGround(lowered(*n)) && nodeIndex.count(lowered(*n)) == 0)
            return fail("the deck has no node " + juce::String(*n));
    const std::string ip = lowered(port.inPlus), im = lowered(port.inMinus);
    const std::string op = lowered(port.outPlus), om = lowered(port.outMinus);
    // Two ground spellings, such as "0" and "gnd", differ as text, hence the second test.
    if ((ip == im) || (isGround(ip) && isGround(im)))
        return fail("the input port is shorted");

    // Branch currents: voltage sources, controlled voltage sources and
    // inductors each add one unknown.
    const int nodes = (int) nodeIndex.size();
    // Unknowns are laid out as node voltages first, then branch currents. All branches are
    // numbered before any stamping, so F, H and K may refer to elements further down the deck.
    std::map<std::string, int> branchOf;
    int unknowns = nodes;
    for (const auto& e : elements)
        if (e.type == 'V' || e.type == 'E' || e.type == 'H' || e.type == 'L')
            branchOf[e.name] = unknowns++;

    // A source already across the input port serves as the drive, as a second ideal source in
    // parallel would make the system singular. The sign is -1 when that source is connected the
    // other way round.
    int inputBranch = -1;
    double inputSign = 1.0;
    for (const auto& e : elements)
        if (e.type == 'V')
        {
            const std::string& a = e.nodes[0];
            const std::string& b = e.nodes[1];
            auto same = [](const std::string& x, const std::string& y) {
                return x == y || (isGround(x) && isGround(y));
            };
            if (same(a, ip) && same(b, im))
                inputBranch = branchOf[e.name];
            else if (same(a, im) && same(b, ip))
            {
                inputBranch = branchOf[e.name];
                inputSign = -1.0;
            }
        }
    // Without such a source the port gets an ideal one of its own. The poles are therefore those
    // with the input driven by zero impedance, not left open.
    const bool ownDrive = inputBranch < 0;
    if (ownDrive)
        inputBranch = unknowns++;

    // The matrices are built in a frequency unit of 1 kHz so that QZ works
    // on numbers near one; the roots are scaled back at the end.
    const double scale = 2.0 * juce::MathConstants<double>::pi * 1000.0;
    // g takes the terms free of s, c the factors of s; together they form the pencil g + s * c.
    matrix g = matrix::Zero(unknowns, unknowns);
    matrix c = matrix::Zero(unknowns, unknowns);
    // Drops entries that touch ground (-1), so the stamps below need no ground cases.
    auto at = [&](matrix& m, int row, int col, double v) {
        if (row >= 0 && col >= 0)
            m(row, col) += v;
    };
    // Column k feeds the branch current into the balance of its two nodes; row k begins the branch
    // equation v(p) - v(n) = ..., which each element type completes.
    auto stampBranch = [&](int k, int p, int n) {
        at(g, p, k, 1.0);
        at(g, n, k, -1.0);
        at(g, k, p, 1.0);
        at(g, k, n, -1.0);
    };

    for (const auto& e : elements)
    {
        const int p = e.nodes.empty() ? -1 : node(e.nodes[0]);
        const int n = e.nodes.size() < 2 ? -1 : node(e.nodes[1]);
        switch (e.type)
        {
            case 'R':
            case 'C':
            {
                // Both have the same stamp and differ in matrix and admittance: 1k puts 1e-3 into
                // g, 1u puts 1e-6 * 6283.2 = 6.28e-3 into c.
                matrix& m = e.type == 'R' ? g : c;
                const double y = e.type == 'R' ? 1.0 / e.value : e.value * scale;
                at(m, p, p, y);
                at(m, n, n, y);
                at(m, p, n, -y);
                at(m, n, p, -y);
                break;
            }
            case 'L':
            {
                const int k = branchOf[e.name];
                stampBranch(k, p, n);
                // Completes the row to v(p) - v(n) - sL * i = 0. Keeping the current as an unknown
                // avoids 1 / (sL), which would not fit a pencil linear in s.
                at(c, k, k, -e.value * scale);
                break;
            }
            case 'G':
            {
                // A current of gain * (v(cp) - v(cn)) runs from p through the source to n, so it
                // leaves p's balance and enters n's.
                const int cp = node(e.nodes[2]), cn = node(e.nodes[3]);
                at(g, p, cp, e.value);
                at(g, p, cn, -e.value);
                at(g, n, cp, -e.value);
                at(g, n, cn, e.value);
                break;
            }
            case 'E':
            {
                const int k = branchOf[e.name];
                const int cp = node(e.nodes[2]), cn = node(e.nodes[3]);
                stampBranch(k, p, n);
                // Completes the row to v(p) - v(n) - gain * (v(cp) - v(cn)) = 0.
                at(g, k, cp, -e.value);
                at(g, k, cn, e.value);
                break;
            }
            case 'F':
            case 'H':
            {
                // The control may be any element with a branch current: V, E, H or L.
                const auto it = branchOf.find(e.control);
                if (it == branchOf.end())
                    return fail(juce::String(e.name) + " is controlled by a source the deck does not hold");
                // F adds a multiple of the controlling current to its nodes and needs no unknown
                // of its own; H sets a voltage and so has a branch row.
                if (e.type == 'F')
                {
                    at(g, p, it->second, e.value);
                    at(g, n, it->second, -e.value);
                }
                else
                {
                    const int k = branchOf[e.name];
                    stampBranch(k, p, n);
                    at(g, k, it->second, -e.value);
                }
                break;
            }
            case 'K':
            {
                const auto a = branchOf.find(e.control), b = branchOf.find(e.control2);
                const element* la = nullptr;
                const element* lb = nullptr;
                // The branch numbers do not carry the inductances, and a name could belong to a
                // voltage source, so the elements are searched for an L of that name.
                for (const auto& x : elements)
                {
                    if (x.type == 'L' && x.name == e.control)
                        la = &x;
                    if (x.type == 'L' && x.name == e.control2)
                        lb = &x;
                }
                if (a == branchOf.end() || b == branchOf.end() || la == nullptr || lb == nullptr)
                    return fail(juce::String(e.name) + " couples inductors the deck does not hold");
                // M = k * sqrt(La * Lb): 1 mH and 4 mH at k = 0.5 give 1 mH. It enters both branch
                // rows with the sign of the self-inductance, so each winding sees the other's
                // current.
                const double mutual = e.value * std::sqrt(la->value * lb->value) * scale;
                at(c, a->second, b->second, -mutual);
                at(c, b->second, a->second, -mutual);
                break;
            }
            case 'V':
                // The row stays at v(p) - v(n) = 0, which makes a source at rest a short circuit.
                stampBranch(branchOf[e.name], p, n);
                break;
            default:
                break; // I: an open circuit at small signal
        }
    }
    if (ownDrive)
        stampBranch(inputBranch, node(ip), node(im));

    // Poles: the circuit with its drive at zero.
    if (!finiteRoots(g, c, scale, roots.poles))
        return fail("the circuit has no unique small-signal solution");

    // Zeros: the drive becomes an unknown and the output is held at zero.
    matrix gz = matrix::Zero(unknowns + 1, unknowns + 1);
    // The last column is the unknown drive voltage, the last row the condition on the output. The
    // corner keeps the pole system as it was.
    matrix cz = matrix::Zero(unknowns + 1, unknowns + 1);
    gz.topLeftCorner(unknowns, unknowns) = g;
    cz.topLeftCorner(unknowns, unknowns) = c;
    // Turns the drive's row into v(in+) - v(in-) = u, with the sign undoing a reversed source.
    gz(inputBranch, unknowns) = -inputSign;
    // The row reads v(out+) - v(out-) = 0; a grounded side has no column and drops out.
    if (const int p = node(op); p >= 0)
        gz(unknowns, p) += 1.0;
    if (const int n = node(om); n >= 0)
        gz(unknowns, n) -= 1.0;
    // When the input cannot move the output, the widened system is singular at every s and is
    // reported as a failure. A plain RC low-pass is regular and simply has no zeros.
    if (!finiteRoots(gz, cz, scale, roots.zeros))
        return fail("nothing of the input reaches the output");
    return true;
}
} // namespace

// Entry point for a circuit's own analyses: the entry, the InA choice and the options select the
// port, whose pins are then matched to deck nodes. When it answers false, the poles and zeros of
// the caller are untouched.
bool spiceLinearTransferRoots(const juce::StringArray& lines, int entry, bool fromInA,
                              const juce::StringArray& analysisOptions,
                              const std::vector<std::pair<juce::String, juce::String>>* aliases,
                              std::vector<std::complex<double>>& poles, std::vector<std::complex<double>>& zeros)
{
    spicepoleport port;
    if (!spicePoleZeroPort(entry, fromInA, analysisOptions, port))
        return false;
    // The deck is read once for the port's nodes and for the solution.
    const auto parsed = elementLines(lines);
    std::set<std::string> tokens;
    // Token 0 is the element name and is skipped, so that an element called like a pin is not
    // mistaken for a node.
    for (const auto& t : parsed)
        for (int i = 1; i < t.size(); ++i)
            tokens.insert(lowered(t[i]));
    // An absent pin and one the deck does not use both come back as "", which the fallbacks below
    // rely on.
    auto nodeOf = [&](const char* pin) { return pin != nullptr ? deckNodeOf(tokens, pin, aliases) : std::string(); };
    linearport p;
    p.inPlus = nodeOf(port.inPlus);
    p.outPlus = nodeOf(port.outPlus);
    // The plus pins have no substitute, whereas a missing minus pin falls back to its alternative,
    // if there is one, and then to ground.
    if (p.inPlus.empty() || p.outPlus.empty())
        return false;
    p.inMinus = nodeOf(port.inMinus);
    if (p.inMinus.empty())
        p.inMinus = nodeOf(port.inMinusFallback);
    if (p.inMinus.empty())
        p.inMinus = "0";
    p.outMinus = nodeOf(port.outMinus);
    if (p.outMinus.empty())
        p.outMinus = "0";
    linearroots roots;
    if (!solveParsed(parsed, p, roots, nullptr))
        return false;
    // Cleared only now that the solution stands.
    poles.clear();
    zeros.clear();
    spiceAppendFilteredRoots(roots.poles, poles);
    spiceAppendFilteredRoots(roots.zeros, zeros);
    return true;
}
} // namespace qv
