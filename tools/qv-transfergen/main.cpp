// qv-transfergen: makes the amp simulation's transfer tables and tremolo
// waveforms from their compact description.
//
//     qv-transfergen <description> <generated source>
//
// The description (data/ampsimtransfer/transfertables.txt) gives, per
// table, the stage it is drawn from (a triode, a single pentode or a
// push-pull pair of pentodes, tubestage.h), its input range and the three
// points it must pass: first, middle (index 2048) and last. One parameter
// of the stage is solved so that the curve's middle sits where it should
// between its ends, and an output offset and scale then put the ends on
// their values. A preamp triode is cut off right at the first point and the
// solved parameter is how hard it is driven (grid volts per table unit);
// a shape that starts flatter than a tube leaving cutoff, and a single
// pentode, keep their drive and solve the grid bias, which puts cutoff
// below the first point; a pair keeps its bias and solves the mismatch of
// its second tube. A stage that cannot reach its shape at the drive given
// is driven harder until it can. The tremolo waveforms are monotone cubics
// through their given points, extended by one period on both sides so the
// wrap is as smooth as the middle.
//
// Writes one C++ source with the 58 tables, the tremolo waveforms, the flat
// table and the stage each table came from. Everything is double precision
// bisection, so the same description gives the same bytes.
#include "models/effects/core/fxmonotonecubic.h"
#include "tools/qv-transfergen/tubestage.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using qvtransfergen::TubeStage;

constexpr int tableCount = 58;
constexpr int points = 4096;
constexpr int wavePoints = 512;
constexpr int wavePeriod = 511;

enum Family
{
    triode = 0,
    pentode = 1,
    pushPull = 2
};

struct TableSpec
{
    int number = -1;
    Family family = triode;
    double low = 0.0, high = 1.0;
    double first = 0.0, middle = 0.0, last = 0.0;
    TubeStage stage;
    double voltsPerUnit = 1.0;
    double bias = 0.0;
    bool biasGiven = false;
    double imbalance = 1.0;
    double offset = 0.0, scale = 1.0;
    std::vector<double> values;
};

[[noreturn]] void fail (const std::string& what)
{
    std::fprintf (stderr, "qv-transfergen: %s\n", what.c_str());
    std::exit (1);
}

double inputAt (const TableSpec& t, int i) { return t.low + (t.high - t.low) * i / points; }

void setDefaults (TableSpec& t)
{
    // A preamp triode off a 300 V rail into 100k, driven from 220k (the
    // previous plate and a volume pot's wiper or a mixing resistor); an
    // output pentode off 450 V with its screen at 400 V into a 2k
    // half-primary, driven from 10k. A 1M source clamps the grid so abruptly
    // that the curve breaks at the onset of grid current, and a stage with
    // local feedback sharpens that break into a click.
    if (t.family == triode)
    {
        t.stage = TubeStage { false, 300.0, 100000.0, 220000.0, 0.0 };
        t.voltsPerUnit = 1.0;
    }
    else
    {
        t.stage = TubeStage { true, 450.0, 2000.0, 10000.0, 400.0 };
        t.voltsPerUnit = t.family == pentode ? 10.0 : 12.0;
        t.bias = -38.0;
    }
}

// The stage's raw output at table input x: the plate voltage of one tube,
// or the difference of the two plate currents of the pair.
double raw (const TableSpec& t, double bias, double k, double x)
{
    if (t.family == pushPull)
        return t.stage.currentFromSource (bias + t.voltsPerUnit * x) - k * t.stage.currentFromSource (bias - t.voltsPerUnit * x);
    return t.stage.plateFromSource (bias + t.voltsPerUnit * x);
}

// Where the middle sits between the ends, 0 at the first and 1 at the last.
double shapeRatio (double f, double m, double l) { return (m - f) / (l - f); }

// The first parameter of the scan at which miss changes sign, refined by
// bisection; miss reports through usable whether the curve has a span
// there at all.
template <typename Miss>
bool firstRoot (Miss&& miss, double from, double to, int steps, bool logarithmic, double& root)
{
    auto at = [&] (int j) { return logarithmic ? from * std::pow (to / from, static_cast<double> (j) / steps) : from + (to - from) * j / steps; };
    bool prevUsable = false;
    double prevP = at (0), prev = miss (prevP, prevUsable);
    for (int j = 1; j <= steps; ++j)
    {
        const double p = at (j);
        bool usable = false;
        const double r = miss (p, usable);
        if (usable && prevUsable && prev * r <= 0.0)
        {
            double lo = prevP, hi = p, rlo = prev;
            for (int i = 0; i < 200; ++i)
            {
                const double mid = 0.5 * (lo + hi);
                if (mid <= lo || mid >= hi)
                    break;
                bool u = false;
                const double rm = miss (mid, u);
                if (! u)
                    break;
                if ((rm <= 0.0) == (rlo <= 0.0))
                {
                    lo = mid;
                    rlo = rm;
                }
                else
                    hi = mid;
            }
            root = 0.5 * (lo + hi);
            return true;
        }
        prevUsable = usable;
        prevP = p;
        prev = r;
    }
    return false;
}

bool fitSingle (TableSpec& t)
{
    const double x0 = inputAt (t, 0), xm = inputAt (t, points / 2), xl = inputAt (t, points - 1);
    const double wanted = shapeRatio (t.first, t.middle, t.last);
    auto missAt = [&] (double bias, double drive, bool& usable) {
        TableSpec probe = t;
        probe.voltsPerUnit = drive;
        const double f = raw (probe, bias, 1.0, x0), l = raw (probe, bias, 1.0, xl);
        usable = std::isfinite (f) && std::isfinite (l) && std::abs (l - f) > 1e-6 * t.stage.supply;
        return usable ? shapeRatio (f, raw (probe, bias, 1.0, xm), l) - wanted : 0.0;
    };

    // A preamp stage spans its range from the edge of cutoff at the first
    // point into grid conduction: how hard it is driven sets how much of the
    // range the compression takes. Shapes that start flatter than a tube
    // just leaving cutoff need the stage cut off below the first point.
    if (t.family == triode && ! t.biasGiven)
    {
        const double cutoff = -(45.0 + t.stage.supply) / 95.43;
        double drive = 0.0;
        if (firstRoot ([&] (double d, bool& usable) { return missAt (cutoff - d * x0, d, usable); }, 0.02, 200.0, 400, true, drive))
        {
            t.voltsPerUnit = drive;
            t.bias = cutoff - drive * x0;
            return true;
        }
    }
    const double reach = t.voltsPerUnit * std::max (std::abs (t.low), std::abs (t.high));
    const double from = (t.family == triode ? -8.0 : -60.0) - reach;
    const double to = (t.family == triode ? 4.0 : 20.0) + reach;
    double bias = 0.0;
    if (! firstRoot ([&] (double b, bool& usable) { return missAt (b, t.voltsPerUnit, usable); }, from, to, 240, false, bias))
        return false;
    t.bias = bias;
    return true;
}

bool fitPair (TableSpec& t)
{
    const double x0 = inputAt (t, 0), xm = inputAt (t, points / 2), xl = inputAt (t, points - 1);
    const double wanted = shapeRatio (t.first, t.middle, t.last);
    const double a0 = t.stage.currentFromSource (t.bias + t.voltsPerUnit * x0), b0 = t.stage.currentFromSource (t.bias - t.voltsPerUnit * x0);
    const double am = t.stage.currentFromSource (t.bias + t.voltsPerUnit * xm), bm = t.stage.currentFromSource (t.bias - t.voltsPerUnit * xm);
    const double al = t.stage.currentFromSource (t.bias + t.voltsPerUnit * xl), bl = t.stage.currentFromSource (t.bias - t.voltsPerUnit * xl);
    auto miss = [&] (double k) { return shapeRatio (a0 - k * b0, am - k * bm, al - k * bl) - wanted; };
    double lo = 0.5, hi = 2.0;
    if (! std::isfinite (miss (lo)) || ! std::isfinite (miss (hi)) || miss (lo) * miss (hi) > 0.0)
        return false;
    const bool lowNegative = miss (lo) <= 0.0;
    for (int i = 0; i < 200; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi)
            break;
        if ((miss (mid) <= 0.0) == lowNegative)
            lo = mid;
        else
            hi = mid;
    }
    t.imbalance = 0.5 * (lo + hi);
    return true;
}

void build (TableSpec& t)
{
    bool fitted = false;
    for (int attempt = 0; attempt < 40 && ! fitted; ++attempt)
    {
        fitted = t.family == pushPull ? fitPair (t) : fitSingle (t);
        if (! fitted)
            t.voltsPerUnit *= 1.25;
    }
    if (! fitted)
        fail ("table " + std::to_string (t.number) + ": no stage reaches its shape");

    const double f = raw (t, t.bias, t.imbalance, inputAt (t, 0));
    const double l = raw (t, t.bias, t.imbalance, inputAt (t, points - 1));
    t.scale = (t.last - t.first) / (l - f);
    t.offset = t.first - t.scale * f;
    t.values.resize (points);
    for (int i = 0; i < points; ++i)
        t.values[static_cast<size_t> (i)] = t.offset + t.scale * raw (t, t.bias, t.imbalance, inputAt (t, i));

    const double tolerance = 1e-4;
    if (std::abs (t.values[0] - t.first) > tolerance || std::abs (t.values[points / 2] - t.middle) > tolerance
        || std::abs (t.values[points - 1] - t.last) > tolerance)
        fail ("table " + std::to_string (t.number) + " misses its points");
    const double direction = t.last > t.first ? 1.0 : -1.0;
    for (int i = 1; i < points; ++i)
        if ((t.values[static_cast<size_t> (i)] - t.values[static_cast<size_t> (i - 1)]) * direction < -1e-9)
            fail ("table " + std::to_string (t.number) + " turns at point " + std::to_string (i));
}

std::vector<double> tremolo (const std::map<int, double>& given)
{
    if (given.empty() || given.begin()->first != 0 || given.rbegin()->first != wavePeriod)
        fail ("a tremolo waveform needs its points 0 and 511");
    std::vector<double> x, y;
    auto add = [&] (int shift, bool (*keep) (int)) {
        for (const auto& [i, v] : given)
            if (keep (i))
            {
                x.push_back (i + shift);
                y.push_back (v);
            }
    };
    // Point 511 closes the period, so the neighbouring periods lend every
    // point but their own copy of it (and of point 0).
    add (-wavePeriod, [] (int i) { return i > 0 && i < wavePeriod; });
    add (0, [] (int) { return true; });
    add (wavePeriod, [] (int i) { return i > 0 && i < wavePeriod; });
    const FxMonotoneCubic curve (x, y);
    std::vector<double> out (wavePoints);
    for (int i = 0; i < wavePoints; ++i)
        out[static_cast<size_t> (i)] = curve (i);
    return out;
}

std::string floatText (double v)
{
    char text[40];
    std::snprintf (text, sizeof (text), "%.9g", static_cast<double> (static_cast<float> (v)));
    std::string s (text);
    if (s.find_first_of (".e") == std::string::npos)
        s += ".0";
    return s + "f";
}

void writeArray (std::ostream& out, const char* type, const std::string& name, const std::vector<double>& v)
{
    out << type << " " << name << "[" << v.size() << "] = {";
    for (size_t i = 0; i < v.size(); ++i)
        out << (i % 8 == 0 ? "\n    " : " ") << floatText (v[i]) << ",";
    out << "\n};\n\n";
}

std::string doubleText (double v)
{
    char text[40];
    std::snprintf (text, sizeof (text), "%.17g", v);
    std::string s (text);
    if (s.find_first_of (".e") == std::string::npos)
        s += ".0";
    return s;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
        fail ("usage: qv-transfergen <description> <generated source>");
    std::ifstream in (argv[1]);
    if (! in)
        fail (std::string ("cannot read ") + argv[1]);

    std::vector<TableSpec> tables (tableCount);
    std::map<std::string, std::map<int, double>> waves;
    std::string line;
    int lineNumber = 0;
    while (std::getline (in, line))
    {
        ++lineNumber;
        line = line.substr (0, line.find ('#'));
        std::istringstream words (line);
        std::string kind;
        if (! (words >> kind))
            continue;
        const std::string where = std::string (argv[1]) + ":" + std::to_string (lineNumber) + ": ";
        if (kind == "table")
        {
            TableSpec t;
            std::string family;
            if (! (words >> t.number >> family >> t.low >> t.high >> t.first >> t.middle >> t.last))
                fail (where + "table n family low high first middle last [key=value ...]");
            if (t.number < 0 || t.number >= tableCount || tables[static_cast<size_t> (t.number)].number >= 0)
                fail (where + "table number out of range or repeated");
            if (family == "triode")
                t.family = triode;
            else if (family == "pentode")
                t.family = pentode;
            else if (family == "pushpull")
                t.family = pushPull;
            else
                fail (where + "unknown family " + family);
            setDefaults (t);
            std::string setting;
            while (words >> setting)
            {
                const auto eq = setting.find ('=');
                if (eq == std::string::npos)
                    fail (where + "expected key=value: " + setting);
                const std::string key = setting.substr (0, eq);
                const double value = std::strtod (setting.c_str() + eq + 1, nullptr);
                if (key == "supply") t.stage.supply = value;
                else if (key == "load") t.stage.load = value;
                else if (key == "grid") t.stage.gridResistance = value;
                else if (key == "screen") t.stage.screen = value;
                else if (key == "drive") t.voltsPerUnit = value;
                else if (key == "bias")
                {
                    t.bias = value;
                    t.biasGiven = true;
                }
                else fail (where + "unknown key " + key);
            }
            tables[static_cast<size_t> (t.number)] = t;
        }
        else if (kind == "tremolo")
        {
            std::string name, point;
            if (! (words >> name))
                fail (where + "tremolo name index:value ...");
            while (words >> point)
            {
                const auto colon = point.find (':');
                if (colon == std::string::npos)
                    fail (where + "expected index:value: " + point);
                waves[name][std::atoi (point.substr (0, colon).c_str())] = std::strtod (point.c_str() + colon + 1, nullptr);
            }
        }
        else
            fail (where + "unknown line " + kind);
    }
    for (auto& t : tables)
    {
        if (t.number < 0)
            fail ("a table is not described");
        build (t);
    }
    if (waves.count ("A") == 0 || waves.count ("B") == 0)
        fail ("tremolo waveforms A and B are needed");

    std::ostringstream out;
    out << "// Made by qv-transfergen (tools/qv-transfergen) from data/ampsimtransfer/transfertables.txt.\n"
           "#include \"models/amps/ampsim/ampsimtableshaper.h\"\n"
           "#include \"models/amps/ampsim/ampsimtransfertables.h\"\n\n"
           "namespace ampsim\n{\nnamespace\n{\n";
    for (const auto& t : tables)
        writeArray (out, "alignas (16) const float", "transfer" + std::to_string (t.number), t.values);
    writeArray (out, "const float", "waveformA", tremolo (waves["A"]));
    writeArray (out, "const float", "waveformB", tremolo (waves["B"]));
    out << "const float* const tables[" << tableCount << "] = {";
    for (int n = 0; n < tableCount; ++n)
        out << (n % 8 == 0 ? "\n    " : " ") << "transfer" << n << ",";
    out << "\n};\n\nconst TransferStageDesign designs[" << tableCount << "] = {\n";
    for (const auto& t : tables)
        out << "    { " << static_cast<int> (t.family) << ", " << doubleText (t.stage.supply) << ", " << doubleText (t.stage.load) << ", "
            << doubleText (t.stage.gridResistance) << ", " << doubleText (t.stage.screen) << ", " << doubleText (t.voltsPerUnit) << ", "
            << doubleText (t.bias) << ", " << doubleText (t.imbalance) << ", " << doubleText (t.offset) << ", " << doubleText (t.scale) << ", "
            << doubleText (t.low) << ", " << doubleText (t.high) << " },\n";
    out << "};\n} // namespace\n\n"
           "const float* transferTable (int n) noexcept\n{\n    return n >= 0 && n < transferTableCount ? tables[n] : nullptr;\n}\n\n"
           "const WaveShaperTableFnStored* transferTableHolder (int n) noexcept\n{\n"
           "    static const WaveShaperTableFnStored holders[transferTableCount] = {";
    for (int n = 0; n < tableCount; ++n)
        out << (n % 4 == 0 ? "\n        " : " ") << "WaveShaperTableFnStored (transfer" << n << "),";
    out << "\n    };\n    return n >= 0 && n < transferTableCount ? &holders[n] : nullptr;\n}\n\n"
           "const TransferStageDesign* transferStageDesign (int n) noexcept\n{\n"
           "    return n >= 0 && n < transferTableCount ? &designs[n] : nullptr;\n}\n\n"
           "const float* tremoloWaveformA() noexcept { return waveformA; }\n"
           "const float* tremoloWaveformB() noexcept { return waveformB; }\n\n"
           "float flatTremoloTable[tremoloWaveformPoints] = {";
    for (int i = 0; i < wavePoints; ++i)
        out << (i % 16 == 0 ? "\n    " : " ") << "1.0f,";
    out << "\n};\n} // namespace ampsim\n";

    const std::string text = out.str();
    std::ofstream file (argv[2], std::ios::binary);
    file << text;
    if (! file)
        fail (std::string ("cannot write ") + argv[2]);
    return 0;
}
