#include "circuits/framework/denormal.h"
#include "tests/support/testcircuits.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

namespace
{
// The anti-alias filters of the 2x and band-limit paths are not in this
// build: such circuits must say so and keep playing their routed inputs.
class ResamplingBoundary : public ::testing::Test
{
protected:
    void SetUp() override { qvtest::registerTestCircuits(); }

    II_circuit& build (bool oversampled, int postLp)
    {
        module = std::make_unique<qv::NetrunModule> ("rs");
        auto* in = module->addCircuit ("moduleinput", 1);
        auto* gain = module->addCircuit ("qvtest gain", 2);
        auto* out = module->addCircuit ("moduleoutput", 3);
        gain->bIsOversampled = oversampled;
        gain->iPostLp_kHz = postLp;
        in->setPinLabel ("MODULEINPUT", "a");
        gain->setPinLabel ("In", "a");
        gain->setPinLabel ("Out", "b");
        out->setPinLabel ("MODULEOUTPUT", "b");
        module->connectPowerRails();
        module->prepare (48000.0, 32);
        return *gain;
    }

    std::unique_ptr<qv::NetrunModule> module;
};

TEST_F (ResamplingBoundary, OversampledCircuitsRunAtTheModuleRateAndSaySo)
{
    for (const auto& [oversampled, postLp] : { std::pair { true, 0 }, std::pair { false, 8 } })
    {
        SCOPED_TRACE (oversampled);
        auto& gain = build (oversampled, postLp);
        EXPECT_EQ (gain.sampleRate, 48000.0);

        float left[64], right[64];
        for (int i = 0; i < 64; ++i)
        {
            left[i] = 0.01f * static_cast<float> (i);
            right[i] = -left[i];
        }
        module->process (left, right, 64);
        module->process (left, nullptr, 64);
        for (int i = 0; i < 64; ++i)
        {
            // Routed through the wrapper, not silenced; guarded once per block.
            const float x = 0.01f * static_cast<float> (i);
            EXPECT_EQ (left[i], qv::antiDenormal (qv::antiDenormal (x)));
            EXPECT_EQ (right[i], qv::antiDenormal (-x));
        }

        // Told once, although the entries were fetched for mono and stereo.
        ASSERT_EQ (module->getNotices().size(), 1u);
        EXPECT_EQ (module->getNotices()[0].text,
                   "Oversampling and output band limiting are not available in this build: circuit qvtest gain (SUID 2)"
                   " runs at the module's rate without anti-alias filtering.");
        module->markOrderDirty();
        module->process (left, nullptr, 8);
        EXPECT_EQ (module->getNotices().size(), 1u);
        EXPECT_NE (gain.monoEntry, gain.getKernel (true)); // the routing wrapper
    }
}

TEST_F (ResamplingBoundary, PlainCircuitsGetTheirKernel)
{
    auto& gain = build (false, 0);
    EXPECT_EQ (gain.getProcessEntry (true), gain.getKernel (true));
    EXPECT_EQ (gain.getProcessEntry (false), gain.getKernel (false));
    EXPECT_TRUE (module->getNotices().empty());
}
} // namespace
