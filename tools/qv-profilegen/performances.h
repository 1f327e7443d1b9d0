#pragma once

#include "tools/qv-pluckgen/pluckedstring.h"

#include <array>
#include <vector>

// The instrument performances the amp profilers play and record: a guitar or
// a bass DI, played note by note on the plucked-string model, at 48 kHz.
namespace profilegen
{
constexpr double kRate = 48000.0;

// An electric instrument: its open strings, how its strings ring and how its
// pickups hear them.
struct Instrument
{
    std::vector<double> openStrings;  // Hz, lowest first
    double pickPosition = 0.14;       // from the bridge, as a fraction of the string
    double ringSeconds = 9.0;         // -60 dB time of the lowest open string
    double ringSlope = 0.5;           // higher notes ring for (f0 / f)^ringSlope of that
    double highLossDbPerSecond = 70;  // how fast a ringing note loses its 3 kHz
    double mutedSeconds = 0.22;       // -60 dB time under a palm
    // Where the pick's excitation starts to fall off, in harmonics of the
    // note, at velocity 0 and 1: a harder pick sounds brighter.
    double softPick = 1.5, hardPick = 7.5;
    std::vector<double> pickups;      // positions of the pickups (see qvpluck::Pluck)
    double pickupHz = 3400, pickupQ = 1.2; // the pickups' resonance with the cable
};

Instrument electricGuitar();
Instrument electricBass();

// How a note is played.
struct Articulation
{
    bool muted = false;    // palm mute
    double hold = -1.0;    // let go after this many seconds; negative: until the string is played again
    double bendCents = 0.0, bendStart = 0.0, bendSeconds = 0.12;
    double vibratoCents = 0.0, vibratoStart = 0.0;
};

// A performance: notes placed on strings and frets; a string sounds one note
// at a time, so a new note on it damps the one before.
class Performance
{
public:
    Performance (const Instrument& instrument, unsigned int seed);

    void note (double time, int string, int fret, double velocity, const Articulation& how = {});
    // A chord, one fret per string (negative: not played), strummed from the
    // lowest string up (down) or the highest down (up).
    void strum (double time, const std::vector<int>& frets, double velocity, bool down,
                const Articulation& how = {});

    // The DI signal, seconds long, peaking at peak, with short fades.
    std::vector<double> render (double seconds, double peak) const;

private:
    struct Event
    {
        double time;
        int string, fret;
        double velocity;
        Articulation how;
    };

    Instrument instrument;
    unsigned int seed;
    std::vector<Event> events;
};

// The guitar test sequence: single notes over the neck, open chords,
// palm-muted chugs, soft to hard picking, a chord left ringing.
std::vector<double> guitarTestSequence();
// The same for bass: notes from the low E up, octaves, muted notes,
// dynamics, a ringing double stop.
std::vector<double> bassTestSequence();
// The demonstration riff the A/B clip of a recorded test plays: power
// chords, a pentatonic lick with a bend, a ringing chord.
std::vector<double> guitarDemo();
} // namespace profilegen
