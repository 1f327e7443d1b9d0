#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The plucked-string model of the project's synthetic instrument recordings
// (Karplus-Strong with a fractional delay): one string is a delay line of one
// period with a one-zero loss filter in its loop, excited by a noise burst
// combed at the pick position. qv-pluckgen's example DI uses the plain form;
// the profiling clips (tools/qv-profilegen) add what a played performance
// needs: a damped end when the fretting hand lets go or the next note on the
// same string starts, palm muting, picking that gets brighter as it gets
// harder, pitch bends, vibrato and the magnetic pickups' comb.
namespace qvpluck
{
struct Pluck
{
    double frequency = 110.0; // Hz
    double onset = 0.0;       // s
    double velocity = 1.0;    // 0..1, the excitation's amplitude
    double position = 0.15;   // pick position as a fraction of the string from the bridge

    // Everything below left at its default is the plain model.

    // -60 dB time of the fundamental in seconds.
    double decaySeconds = 6.0;
    // One-zero loop filter y = (1 - loopTap) x[n] + loopTap x[n-1]; 0.5 is
    // the classic two-point average (darkest), smaller rings brighter.
    double loopTap = 0.5;
    // An extra one-pole low-pass in the loop, 0 (none) .. <1: a palm on the
    // strings, or the fretting hand damping the note.
    double loopDamping = 0.0;
    // How much the excitation noise is smoothed: the one-pole coefficient of
    // smooth += excitationBrightness (noise - smooth); 1 is white.
    double excitationBrightness = 0.5;
    // How many such smoothing poles the noise passes: 1 is the plain model;
    // 2 falls off at -12 dB an octave, as a pick's edge rather than a
    // spray of noise.
    int excitationPoles = 1;
    // Seconds after the onset at which the note is damped (the finger lifts,
    // or the next note on the string starts); negative lets it ring.
    double duration = -1.0;
    // Pitch glide: from bendStart (s after the onset) over bendSeconds to
    // bendCents above the played pitch, held there.
    double bendCents = 0.0, bendStart = 0.0, bendSeconds = 0.1;
    // Vibrato from vibratoStart (s after the onset): depth in cents, rate in Hz.
    double vibratoCents = 0.0, vibratoHz = 5.5, vibratoStart = 0.0;
    // Magnetic pickups as fractions of the string from the bridge; each one
    // hears the string through the comb 1 - z^-(p L), and they are averaged.
    // Empty: the string's own output.
    std::vector<double> pickups;
};

// Adds the string's sound into out (at sampleRate) from the onset on.
// The random source draws the excitation noise.
void addString (std::vector<double>& out, double sampleRate, const Pluck& pluck, juce::Random& random);

// The loop tap that makes the loop's loss at hz come to lossDbPerSecond for
// a string at frequency (limited to the darkest, 0.5).
double loopTapFor (double frequency, double hz, double lossDbPerSecond, double sampleRate);
} // namespace qvpluck
