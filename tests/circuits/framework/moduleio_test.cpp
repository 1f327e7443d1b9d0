/*
 * Checks the audio input and output circuits in float and double, first by driving them by hand
 * and then wired together inside a module. A gain is stored in dB with addParameter, and reset or
 * setParameter then turns it into a linear factor. Tests that call a kernel themselves hand over
 * block buffers beforehand, because one kernel call handles one sample and moves on through those
 * buffers. The checks run from the dB curve to the glide between two gains, then to whole blocks
 * through a network, and end with a gain change that has to wait for the module's audio lock.
 */
#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/denormal.h"
#include "circuits/framework/moduleio.h"
#include "tests/support/testcircuits.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace moduleio_tests
{
namespace
{

namespace
{
const char* const gainName = "fCircuitGainAdjustDB";

template <typename T>
class ModuleIo : public ::testing::Test
{
protected:
    void SetUp() override { qvtest::registerTestCircuits(); }

    template <template <typename> class Circuit>
    Circuit<T>& add (const char* type, int suid)
    {
        // The last argument asks for the double version of the circuit, so it has to agree with T:
        // the cast to Circuit<T> yields null for the other sample type.
        auto* circuit = dynamic_cast<Circuit<T>*> (module.addCircuit (type, suid, std::is_same_v<T, double>));
        EXPECT_NE (circuit, nullptr);
        return *circuit;
    }

    qv::NetrunModule module { "io" };
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (ModuleIo, SampleTypes);

TYPED_TEST (ModuleIo, GainFollowsTheCircuitsDbCurve)
{
    // The fixture base depends on the type parameter, so its members need this-> and the member
    // template needs the template keyword to parse.
    auto& in = this->template add<moduleinput> ("moduleinput", 1);
    auto& out = this->template add<moduleoutput> ("moduleoutput secondary", 2);
    // The lowest float serves as the dB value for silence: exp (-3.4e38 / 8.656) underflows to
    // exactly 0.
    const double lowest = static_cast<double> (std::numeric_limits<float>::lowest());
    ASSERT_EQ (lowest, -3.4028234663852886e38);

    // The factor is exp (dB / 8.656), so -8.656 gives 1/e, about 0.368, and -6 gives very nearly
    // 0.5. NaN has to end as silence and not spread into the audio.
    const std::pair<double, double> cases[] = {
        { 0.0, 1.0 }, { -8.656, 1.0 / std::exp (1.0) }, { 8.656, std::exp (1.0) },
        { -6.0, std::exp (-6.0 / 8.656) }, { lowest, 0.0 }, { std::nan (""), 0.0 },
    };
    for (const auto& [dB, factor] : cases)
    {
        SCOPED_TRACE (dB);
        in.addParameter (gainName, dB, true);
        out.addParameter (gainName, dB, true);
        in.reset();
        out.reset();
        // A float factor carries about seven digits, so just the double run can be held to 1e-15.
        const double tolerance = std::is_same_v<TypeParam, float> ? 1e-7 : 1e-15;
        EXPECT_NEAR (static_cast<double> (in.getGainFactor()), factor, tolerance);
        EXPECT_NEAR (static_cast<double> (out.getGainFactor()), factor, tolerance);
    }

    // The setter reads the stored (transformed) value, not its argument.
    in.setTransformation (gainName, "x - 8.656", true);
    // The stored 0 passes through x - 8.656 and gives -8.656 dB, a target of 1/e. Had the argument
    // 100 been used, the target would exceed 100000.
    in.addParameter (gainName, 0.0, true);
    EXPECT_FALSE (in.setParameter (gainName, 100.0));
    EXPECT_NEAR (static_cast<double> (in.getTargetGain()), 1.0 / std::exp (1.0), 1e-7);
    EXPECT_FALSE (in.setParameter ("fOther", 1.0));
}

// A knob turned while playing must not click: the factor glides linearly
// from where it stands and lands exactly on the new value; a prepare sets it
// at once, and a jump to or from silence glides too.
TYPED_TEST (ModuleIo, ChangesWhilePlayingGlide)
{
    auto& in = this->template add<moduleinput> ("moduleinput", 1);
    auto& out = this->template add<moduleoutput> ("moduleoutput", 2);
    const int n = ioGain<TypeParam>::glideSamples;
    const double lowest = static_cast<double> (std::numeric_limits<float>::lowest());
    // One move down, one up, one out of silence and one into it.
    const std::pair<double, double> moves[] = { { 0.0, -40.0 }, { -40.0, 12.0 }, { lowest, 0.0 }, { 6.0, lowest } };
    for (const auto& [from, to] : moves)
    {
        SCOPED_TRACE (testing::Message() << from << " dB to " << to << " dB");
        in.addParameter (gainName, from, true);
        out.addParameter (gainName, from, true);
        in.reset();
        out.reset();
        const double start = static_cast<double> (in.getGainFactor());
        // The lowest float is finite, so it is the -1000 bound that selects the expected 0 for it.
        ASSERT_NEAR (start, std::isfinite (from) && from > -1000 ? std::exp (from / 8.656) : 0.0, 1e-6);

        // Before the first sample after a prepare a change lands at once:
        // that is the module replaying its stored values.
        float one = 1.0f, sink = 0.0f;
        in.addParameter (gainName, 3.0, true);
        in.setParameter (gainName, 3.0);
        EXPECT_NEAR (static_cast<double> (in.getGainFactor()), std::exp (3.0 / 8.656), 1e-6);
        // Puts the starting gain back while changes still land at once; otherwise the glide below
        // would set out from 3 dB.
        in.addParameter (gainName, from, true);
        in.setParameter (gainName, from);
        in.setBlockBuffers (&one, &one);
        // This first sample ends the phase in which changes land at once. From here on
        // setParameter starts a glide.
        in.getKernel (true)();
        out.setBlockBuffers (&sink, &sink);
        out.getKernel (true)();
        ASSERT_EQ (static_cast<double> (in.getGainFactor()), start);

        in.addParameter (gainName, to, true);
        out.addParameter (gainName, to, true);
        in.setParameter (gainName, to);
        out.setParameter (gainName, to);
        const double end = static_cast<double> (in.getTargetGain());

        // The input is all ones, so each output sample is the gain factor itself. The 8 samples
        // beyond the glide length show that the factor then stays put.
        std::vector<float> ones (static_cast<size_t> (n + 8), 1.0f), outL (ones.size()), outR (ones.size());
        in.setBlockBuffers (ones.data(), ones.data());
        out.setBlockBuffers (outL.data(), outR.data());
        const double step = (end - start) / n;
        double previous = start;
        for (int i = 0; i < n + 8; ++i)
        {
            in.getKernel (true)();
            out.getKernel (true)();
            const double y = static_cast<double> (in.getOutputValuePtr (0)[0]);
            // float sums 1024 steps: allow its rounding, far below a click
            ASSERT_LE (std::abs (y - previous), std::abs (step) * 1.01 + 1e-5) << "sample " << i;
            // Counting from 0, n / 2 steps have been taken here, so a linear glide stands exactly
            // halfway: from silence to 0 dB that is 0.5. A glide linear in dB would be elsewhere.
            if (i == n / 2 - 1)
            {
                EXPECT_NEAR (y, start + step * (n / 2), 1e-4);
                EXPECT_NEAR (static_cast<double> (out.getGainFactor()), y, 1e-4);
            }
            previous = y;
        }
        // Compared without a tolerance: summed float steps could end slightly off, so the glide
        // has to finish on the target value itself.
        EXPECT_EQ (static_cast<double> (in.getGainFactor()), end) << "the glide lands on its target";
        EXPECT_EQ (static_cast<double> (out.getGainFactor()), end);
    }
}

TYPED_TEST (ModuleIo, RoutinesMoveTheCursorsAndScale)
{
    auto& in = this->template add<moduleinput> ("moduleinput", 1);
    auto& out = this->template add<moduleoutput> ("moduleoutput", 2);
    EXPECT_EQ (in.getOutputPinName (0), "MODULEINPUT");
    EXPECT_EQ (out.getInputPinName (0), "MODULEOUTPUT");
    EXPECT_EQ (in.getInputPinName (0), "");
    EXPECT_EQ (static_cast<double> (in.getStoredValue (gainName)), 0.0);

    in.addParameter (gainName, -8.656, true);
    in.reset();
    out.reset();

    float left[2] = { 1.0f, -2.0f };
    float right[2] = { 4.0f, 8.0f };
    in.setBlockBuffers (left, right);
    const auto mono = in.getKernel (true);
    mono();
    // Fetched once and read after several kernel calls, which relies on the circuit writing its
    // output to the same place throughout.
    const float* value = in.getOutputValuePtr (0);
    EXPECT_FLOAT_EQ (value[0], static_cast<float> (1.0 / std::exp (1.0)));
    EXPECT_EQ (value[0], value[1]); // the mono routine feeds both sides
    in.getKernel (false)(); // the mono call moved only the left cursor
    // The left side is now at its second sample, -2 / e or about -0.736, while the right side is
    // still at its first, 4 / e or about 1.47.
    EXPECT_FLOAT_EQ (value[0], static_cast<float> (-2.0 / std::exp (1.0)));
    EXPECT_FLOAT_EQ (value[1], static_cast<float> (4.0 / std::exp (1.0)));

    // An unconnected output writes silence.
    float outLeft[2] = { 9.0f, 9.0f };
    float outRight[2] = { 9.0f, 9.0f };
    out.setBlockBuffers (outLeft, outRight);
    out.getKernel (false)();
    EXPECT_EQ (outLeft[0], 0.0f);
    EXPECT_EQ (outRight[0], 0.0f);
    // One call writes one sample, so the second keeps its 9.
    EXPECT_EQ (outLeft[1], 9.0f);

    // A module that hands an input no buffer gets silence, not a crash.
    in.setBlockBuffers (nullptr, nullptr);
    in.getKernel (false)();
    // The previous call left nonzero values here, so a zero proves that the kernel wrote silence
    // and did not merely skip the sample.
    EXPECT_EQ (value[0], 0.0f);
}

// Input to output: the block comes back unchanged, or scaled.
TYPED_TEST (ModuleIo, NetworkPassesBlocksInPlace)
{
    auto& in = this->template add<moduleinput> ("moduleinput", 1);
    auto& out = this->template add<moduleoutput> ("moduleoutput", 2);
    // Giving both pins the label n joins them into one node. The labels are set before prepare, so
    // the prepared network contains the connection.
    in.setPinLabel ("MODULEINPUT", "n");
    out.setPinLabel ("MODULEOUTPUT", "n");
    this->module.connectPowerRails();
    this->module.prepare (48000.0, 8);

    constexpr int count = 20; // more than one chunk of the prepared block size
    float left[count], right[count], original[count];
    // A ramp from -0.4 to 0.55 with the right side inverted, so swapped channels, shifted samples
    // or repeated chunks would all show up. It is refilled before each run because process
    // overwrites its buffers.
    auto fill = [&] {
        for (int i = 0; i < count; ++i)
        {
            original[i] = left[i] = 0.05f * static_cast<float> (i) - 0.4f;
            right[i] = -left[i];
        }
    };

    // Unchanged but for the module's closing denormal guard.
    fill();
    // A null right buffer makes this a mono run.
    this->module.process (left, nullptr, count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ (left[i], qv::antiDenormal (original[i])) << i;

    fill();
    this->module.process (left, right, count);
    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ (left[i], qv::antiDenormal (original[i])) << i;
        EXPECT_EQ (right[i], qv::antiDenormal (-original[i])) << i;
    }

    // A change while playing glides first; once it has landed the factor holds.
    EXPECT_TRUE (this->module.setCircuitParameter (2, gainName, -8.656));
    // Exactly one glide length of silence carries the factor from 1 to 1/e. Without it the block
    // below would be scaled by a factor that is still moving.
    std::vector<float> glide (static_cast<size_t> (ioGain<TypeParam>::glideSamples), 0.0f);
    this->module.process (glide.data(), nullptr, static_cast<int> (glide.size()));
    fill();
    this->module.process (left, right, count);
    const double k = 1.0 / std::exp (1.0);
    for (int i = 0; i < count; ++i)
    {
        EXPECT_NEAR (left[i], original[i] * k, 1e-6) << i;
        EXPECT_NEAR (right[i], -original[i] * k, 1e-6) << i;
    }
}

TEST (ModuleIoLock, GainChangesWaitForTheBlock)
{
    qvtest::registerTestCircuits();
    qv::NetrunModule module ("lock");
    auto* out = dynamic_cast<moduleoutput<float>*> (module.addCircuit ("moduleoutput", 1));
    ASSERT_NE (out, nullptr);
    module.prepare (48000.0, 16);
    EXPECT_EQ (out->getAudioLock(), module.getAudioLock());

    std::atomic<bool> done { false };
    // Declared outside the locked scope so that it can be joined after the lock is released.
    // Joining inside would deadlock, since the writer is waiting for that very lock.
    std::thread writer;
    {
        // JUCE's critical section can be entered again by the thread that holds it, so the change
        // has to come from a second thread to be blocked at all.
        const juce::ScopedLock block (*module.getAudioLock()); // as the audio thread holds it
        writer = std::thread ([&] {
            out->storeAndApplyParameter (gainName, -8.656, true, false);
            done = true;
        });
        // Gives the writer time to reach the lock. If it starts later than this the checks below
        // still hold, so a slow machine cannot make them fail.
        juce::Thread::sleep (20);
        EXPECT_FALSE (done);
        EXPECT_EQ (out->getTargetGain(), 1.0f);
    }
    writer.join();
    EXPECT_TRUE (done);
    EXPECT_NEAR (out->getTargetGain(), 1.0 / std::exp (1.0), 1e-7);
}
} // namespace
} // namespace
} // namespace moduleio_tests
