#pragma once

#include <array>

namespace qv
{
// The sound of the test amp plug-in, kept apart from its plug-in wrapper so
// that tests can play it in-process. Three devices a capture has to handle:
//
//   linear  a fixed EQ: low shelf 120 Hz +4 dB, peak 1 kHz -6 dB (Q 1), and a
//           second-order high cut at 6 kHz; the gain does nothing.
//   amp     a Wiener-Hammerstein amp: a high-pass at 80 Hz and a 700 Hz peak
//           of +6 dB (Q 0.7), the drive, an asymmetric tanh, then a low-pass
//           at 5 kHz and a 120 Hz low shelf of +3 dB, at -6 dB.
//   fuzz    the drive into a hard clip at +-fuzzClip whose bias follows the
//           envelope of the input, so the clipping point moves with the
//           playing: a static curve between two filters cannot follow it.
//
// The drive is gain * 4.8 dB (gain 0..10). Everything is set in prepare();
// process() allocates nothing, and the same input gives the same output.
class TestAmpDsp
{
public:
    enum Kind
    {
        linear = 0,
        amp = 1,
        fuzz = 2
    };
    static constexpr int maxChannels = 2;
    static constexpr float fuzzClip = 0.5f;
    static constexpr double driveDbPerStep = 4.8;
    // The amp's asymmetric curve: tanh (drive x + ampBias) - tanh (ampBias).
    static constexpr double ampBias = 0.3;

    // One biquad section, in the direct form II transposed, with the
    // coefficients normalised by a0.
    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };

    void prepare (double sampleRate);
    void reset();
    void setKind (int kind) noexcept;
    void setGain (float gain0to10) noexcept;
    int getKind() const noexcept { return kind; }

    // In place, channels up to maxChannels (more are left as they are).
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    // The filters' designs (cookbook sections; a shelf's Q of 1/sqrt 2 is
    // its slope of 1).
    struct Design
    {
        double hz, q, db;
    };
    static constexpr Design linearShelf { 120.0, 0.7071067811865476, 4.0 };
    static constexpr Design linearPeak { 1000.0, 1.0, -6.0 };
    static constexpr Design linearHighCut { 6000.0, 0.7071067811865476, 0.0 };
    static constexpr Design ampHighPass { 80.0, 0.7071067811865476, 0.0 };
    static constexpr Design ampPeak { 700.0, 0.7, 6.0 };
    static constexpr Design ampLowPass { 5000.0, 0.7071067811865476, 0.0 };
    static constexpr Design ampShelf { 120.0, 0.7071067811865476, 3.0 };
    static constexpr double ampOutputGain = 0.5;

private:
    struct Section
    {
        Biquad c;
        double z1 = 0, z2 = 0;
        double run (double x) noexcept
        {
            const double y = c.b0 * x + z1;
            z1 = c.b1 * x - c.a1 * y + z2;
            z2 = c.b2 * x - c.a2 * y;
            return y;
        }
    };
    struct Channel
    {
        std::array<Section, 3> linear;
        std::array<Section, 2> pre, post;
        double envelope = 0;
    };

    std::array<Channel, maxChannels> channels {};
    double envelopeCoefficient = 0;
    double drive = 1;
    int kind = linear;
};
} // namespace qv
