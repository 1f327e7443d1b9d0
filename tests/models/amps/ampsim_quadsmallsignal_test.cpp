// The four-channel amplifier at every playing level: from a whisper to a
// hard strum each channel's output follows its input, and a loud note
// leaves nothing behind that silences the quiet one after it: their power
// stage has one stable state, at every presence and resonance setting and
// at every host rate's oversampling. QV_PRINT_QUAD_LEVELS=1 prints the
// levels.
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
constexpr double hz = 480.0;
constexpr double amplitudes[] = { 1e-4, 1e-3, 1e-2, 0.1, 0.5 };

struct Rig
{
    // The channel's presence and resonance at `knobs` (a negative value
    // leaves them at their defaults): both set the power stage's feedback.
    explicit Rig (int channel, double knobs = -1.0, double hostRate = 48000.0)
        : rig ({ "brimwave_model_02", false }), rate (hostRate)
    {
        if (rig.circuit == nullptr)
            return;
        rig.prepare (rate);
        rig.set ("iChannelSwitch", channel);
        if (knobs >= 0.0)
        {
            const juce::String suffix = channel == 0 ? juce::String() : "_ch" + juce::String (channel);
            rig.set ("fPresence" + suffix, knobs);
            rig.set ("fResonance" + suffix, knobs);
        }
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
    double rate;
};

bool printing()
{
    return std::getenv ("QV_PRINT_QUAD_LEVELS") != nullptr;
}

TEST (QuadSmallSignal, EveryChannelFollowsItsInputFromAWhisperToAStrum)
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

TEST (QuadSmallSignal, AQuietNoteAfterALoudOnePlaysAsItDoesAlone)
{
    fillCircuitRegistry();
    struct Setting
    {
        double knobs, rate;
    };
    // The knobs' defaults and both extremes at 48 kHz; the defaults at the
    // rates that run the power stage at other oversampling factors.
    const Setting settings[] = { { -1.0, 48000.0 }, { 0.0, 48000.0 }, { 1.0, 48000.0 },
                                 { -1.0, 22050.0 }, { -1.0, 96000.0 }, { -1.0, 192000.0 } };
    for (int channel = 0; channel < 4; ++channel)
        for (const auto& setting : settings)
            for (double quiet : { 1e-4, 1e-3, 1e-2 })
            {
                SCOPED_TRACE (testing::Message() << "channel " << channel << " knobs " << setting.knobs << " at "
                                                 << setting.rate << " Hz, quiet " << quiet);
                Rig alone (channel, setting.knobs, setting.rate), after (channel, setting.knobs, setting.rate);
                ASSERT_NE (alone.rig.circuit, nullptr);
                const double fresh = alone.noteDb (quiet, 1.0);
                after.noteDb (0.5, 0.3);
                const double played = after.noteDb (quiet, 1.0);
                if (printing())
                    std::cout << "channel " << channel << " knobs " << setting.knobs << " rate " << setting.rate
                              << " quiet " << quiet << ": alone " << fresh << " dB, after " << played << " dB\n";
                EXPECT_GT (fresh, 20.0 * std::log10 (quiet) - 40.0);
                EXPECT_NEAR (played, fresh, 3.0);
            }
}
} // namespace
} // namespace ampsim_quadsmallsignal_test_tests
