// The four-channel amplifier at every playing level: from a whisper to a
// hard strum each channel's output follows its input, and a loud note
// leaves nothing behind that silences the quiet one after it. Disabled
// until the power stage of these records loses its second stable state
// (a quiet note after a loud one still finds it); run them with
// --gtest_also_run_disabled_tests, QV_PRINT_QUAD_LEVELS=1 prints the levels.
#include "engine/circuitregistryfill.h"
#include "tests/models/effects/fxmodelsweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace ampsim_quadsmallsignal_test_tests
{
namespace
{
constexpr double rate = 48000.0;
constexpr double hz = 480.0;
constexpr double amplitudes[] = { 1e-4, 1e-3, 1e-2, 0.1, 0.5 };

struct Rig
{
    explicit Rig (int channel) : rig ({ "brimwave_model_02", false })
    {
        if (rig.circuit == nullptr)
            return;
        rig.prepare (rate);
        rig.set ("iChannelSwitch", channel);
    }

    // Level in dB over the last half of a note of `seconds`.
    double noteDb (double amplitude, double seconds)
    {
        std::vector<float> y;
        rig.play (rate, size_t (rate * seconds), true, y, hz, amplitude);
        const size_t from = y.size() / 2;
        return 20.0 * std::log10 (fxsweep::rms (y, from, y.size()) + 1e-30);
    }

    fxsweep::ModelRig rig;
};

bool printing()
{
    return std::getenv ("QV_PRINT_QUAD_LEVELS") != nullptr;
}

TEST (QuadSmallSignal, DISABLED_EveryChannelFollowsItsInputFromAWhisperToAStrum)
{
    fillCircuitRegistry();
    for (int channel = 0; channel < 4; ++channel)
    {
        double previous = -1e9;
        for (double a : amplitudes)
        {
            Rig r (channel);
            ASSERT_NE (r.rig.circuit, nullptr);
            const double db = r.noteDb (a, 0.6);
            if (printing())
                std::cout << "channel " << channel << " in " << a << ": " << db << " dB\n";
            // A healthy stage passes a quiet note at well above the noise
            // floor of a module chain, and louder in is never quieter out
            // (a saturated channel may stay level).
            EXPECT_GT (db, 20.0 * std::log10 (a) - 40.0) << "channel " << channel << " at " << a;
            EXPECT_GT (db, previous - 0.5) << "channel " << channel << " at " << a;
            previous = db;
        }
    }
}

TEST (QuadSmallSignal, DISABLED_AQuietNoteAfterALoudOnePlaysAsItDoesAlone)
{
    fillCircuitRegistry();
    for (int channel = 0; channel < 4; ++channel)
        for (double quiet : { 1e-4, 1e-3, 1e-2 })
        {
            Rig alone (channel), after (channel);
            ASSERT_NE (alone.rig.circuit, nullptr);
            const double fresh = alone.noteDb (quiet, 1.0);
            after.noteDb (0.5, 0.3);
            const double played = after.noteDb (quiet, 1.0);
            if (printing())
                std::cout << "channel " << channel << " quiet " << quiet << ": alone " << fresh << " dB, after "
                          << played << " dB\n";
            EXPECT_NEAR (played, fresh, 3.0) << "channel " << channel << " at " << quiet;
        }
}
} // namespace
} // namespace ampsim_quadsmallsignal_test_tests
