/*
 * Runs modulation circuits through their mono and stereo kernels and checks that no call allocates
 * and that the output stays finite. Each circuit is created, wired to local input buffers and
 * reset before counting starts, so only the per-sample work is measured.
 */
#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "tests/support/alloccount.h"

#include <gtest/gtest.h>

#include <cmath>

namespace modulationaudio_tests
{
namespace
{

// The per-sample routines of the modulation circuits run on the audio thread:
// they never allocate, and they stay finite on a loud input.
TEST (ModulationAudioPath, RoutinesNeverAllocate)
{
    // Without a counter the zero expected below would prove nothing, so the test is skipped.
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "this build does not count allocations";
    fillCircuitRegistry();

    struct routineCase
    {
        const char* type;
        int modulationMode; // -1: the circuit has none
    };
    const routineCase cases[] = { { "chorus_circuit", 0 }, { "chorus_circuit", 1 }, { "chorus_circuit", 2 },
                                  { "chorus_circuit", 7 }, { "wah_circuit", -1 },   { "true_bypass", -1 },
                                  { "delay_circuit", -1 }, { "super_pan", -1 } };
    for (const auto& rc : cases)
        for (bool is64 : { false, true })
        {
            SCOPED_TRACE (juce::String (rc.type) + (is64 ? " double " : " float ") + juce::String (rc.modulationMode));
            auto circuit = is64 ? createDoubleCircuit (rc.type, 1, juce::ValueTree ("circuit"), nullptr, nullptr)
                                : createFloatCircuit (rc.type, 1, juce::ValueTree ("circuit"), nullptr, nullptr);
            ASSERT_NE (circuit, nullptr);
            if (rc.modulationMode >= 0)
                circuit->addParameter ("iModulationMode", rc.modulationMode, true);
            // Indexed by pin, then channel. The pins keep pointers into this array, so writing to
            // it feeds the circuit, and it must outlive the kernel calls.
            float in[2][2] {};
            circuit->getInputPin (0)->value = in[0];
            circuit->getInputPin (1)->value = in[1];
            // Set before the reset, so that whatever the reset derives from the rate sees 48000.
            circuit->sampleRate = 48000.0;
            circuit->reset();
            const auto mono = circuit->getKernel (true);
            const auto stereo = circuit->getKernel (false);
            const float* out = circuit->getOutputValuePtr (0);

            long allocations = 0;
            bool finite = true;
            {
                // Opened only after the setup, whose strings and circuit objects may allocate.
                const qvtest::AllocationCount count;
                // The first 2000 samples are mono and the rest stereo, with no reset between, so
                // stereo continues from the state mono left.
                for (int i = 0; i < 4000; ++i)
                {
                    // Peaks at 4, and 0.05 radians a sample is about 382 Hz at 48 kHz.
                    const float x = 4.0f * std::sin (0.05f * static_cast<float> (i));
                    in[0][0] = x;
                    in[0][1] = -x;
                    in[1][0] = 0.5f * x;
                    in[1][1] = 0.25f;
                    (i < 2000 ? mono : stereo)();
                    // Gathered in a flag because a failing assertion inside the loop would build
                    // its message and allocate.
                    finite = finite && std::isfinite (out[0]) && std::isfinite (out[1]);
                }
                // Read while the counting object is still alive, before the checks below run.
                allocations = qvtest::AllocationCount::allocations();
            }
            EXPECT_EQ (allocations, 0);
            EXPECT_TRUE (finite);
        }
}
} // namespace
} // namespace modulationaudio_tests
