#pragma once

#include <functional>
#include <string>
#include <vector>

// The maths of the impulse-response designer: magnitude curves built from
// analog prototype sections, their minimum-phase impulse responses, the
// proximity boost a directional microphone adds at a recording distance, and
// the speaker impedance curves published with a cabinet.
namespace irgen
{
constexpr double kRate = 48000.0;

// One factor of a magnitude curve. Frequencies in Hz, gains in dB.
struct Section
{
    enum class Kind
    {
        highpass,  // second order: frequency, q
        lowpass,   // second order: frequency, q; moved by a recording's lowpass scale
        peak,      // analog peaking section: frequency, q, gain (negative: a notch)
        lowshelf,  // first order, gain below, unity above; frequency is the geometric middle
        highshelf, // first order, unity below, gain above
        rearwave   // an open back's rear wave: |1 - g(f) e^(-j 2 pi f T)|, g(f) = rearGain / sqrt(1 + (f / fadeHz)^2)
    };

    Kind kind = Kind::peak;
    double frequency = 1000.0;
    double q = 0.7071067811865476;
    double gainDb = 0.0;
    bool breakup = false; // a cone break-up peak: its gain follows a recording's breakup scale
    double delayMs = 0.0;
    double rearGain = 0.0;
    double fadeHz = 1000.0;
};

using Sections = std::vector<Section>;

// How a recording position bends the cabinet's curve: the low-pass corners are
// multiplied by lowpassScale and the break-up peaks' gains by breakupScale.
struct Bend
{
    double lowpassScale = 1.0;
    double breakupScale = 1.0;
};

double sectionMagnitude (const Section& s, double hz, const Bend& bend);
double curveMagnitude (const Sections& sections, double hz, const Bend& bend = {});

// The distance in inches at which a recording was made, from its microphone
// place "x, y" on the speaker (centre "50, 50") plus an extra distance: the
// same curve the cabinet circuit uses to undo the recording's proximity boost.
// Returns false when pos is not two numbers.
bool recordingDistanceInches (const std::string& pos, double extraInches, double& inches);

// The low boost a directional microphone adds at `inches` from the source,
// as the circuit's compensation shelf removes it: |(jf + 12 (1 + a)) / (jf + 12)|
// with a = 162 / (2.54 inches) (the shelf's pole and zero, in Hz).
double proximityBoost (double hz, double inches);

// A minimum-phase impulse response of `length` samples at kRate whose
// magnitude is the curve (floored at floorDb below its largest value), found
// through the real cepstrum on a long FFT; the last quarter is faded out with
// a half Hann window. The samples follow max(curve, floorLevel), the design
// target. Throws std::runtime_error for a curve that is nowhere above zero or
// not finite.
struct Design
{
    std::vector<double> samples;
    double floorLevel = 0.0; // linear
};
Design minimumPhase (const std::function<double (double)>& curve, int length, double floorDb = -80.0);

// A speaker's electrical impedance: voice-coil resistance re (ohm), lossy
// inductance le * (j w)^exponent, and the mechanical resonance at fs with
// qms and qes. A horn branch is a second driver behind a series capacitor,
// in parallel with the first.
struct Impedance
{
    double re = 0.0, le = 0.0, exponent = 0.7, fs = 0.0, qms = 1.0, qes = 1.0;
};
struct HornBranch
{
    Impedance driver;
    double capacitanceUf = 0.0;
};

double impedanceMagnitude (const Impedance& z, double hz);
double impedanceMagnitude (const Impedance& woofer, const HornBranch& horn, double hz);

// How far the power stage's drive follows the speaker's impedance: the
// output stage seen from the speaker as a source of this many times the
// impedance's minimum (a pentode pair with modest feedback), so the voltage
// across the speaker goes as Z / (Z + source).
constexpr double kSourceOverMinimum = 2.0;

// The interaction in dB against the impedance's minimum region
// (100 Hz..2 kHz): 20 log10 of (Z / (Z + Zs)) / (Zmin / (Zmin + Zs)).
double interactionDb (const std::function<double (double)>& magnitude, double hz);

// The published impedance text: the power stage's speaker filters as two
// filter specs, "t=eq f=<resonance> q=<q> db=<peak>,t=hs f=<corner> q=0.71
// db=<rise>": the resonance peak from the interaction's maximum below 1 kHz
// and its half-gain width, the voice coil's rise as a shelf whose corner is
// where the rise above 1 kHz reaches half of its value at 10 kHz.
std::string impedanceSpecs (const std::function<double (double)>& magnitude);
} // namespace irgen
