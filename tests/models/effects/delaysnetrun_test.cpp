#include "models/effects/delay/dyndelay.h"
#include "models/effects/delay/nimbodelay.h"
#include "models/effects/delay/resodelay.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

namespace delaysnetrun_tests
{
namespace
{

// The dynamic, NIMBO and resonant delays in a module through qv-netrun, by
// type name, mono and stereo, float and double: each plays what its core
// plays alone, echoes included. Equal times (and, for the resonant delay,
// banks tuned alike) give both channels of a stereo run the mono output.
class StereoDelaysNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (StereoDelaysNetrun, PlayAsTheirCoresInAModule)
{
    constexpr double rate = 48000.0;
    const auto in = writePluck (rate, 0.6);
    {
        SCOPED_TRACE ("dynamic delay");
        // The module writes every parameter, the envelope amounts too, which
        // a bare core holds at a hundredth of their defaults until written.
        const auto f = fxmodelchecks::coreOutput<ZEPH_DynDelay<float>> (
            in, rate, { { "fDelay", 120.0 }, { "fMix", 0.6 }, { "fEnvFbk", 0.5 }, { "fEnvMix", 0.1 } });
        expectPlaysAsTheCore (single ("DynDelayZEPH_circuit"), { "2:fDelay=120", "2:fMix=0.6" }, f, 1e-4, 1.0);
    }
    {
        SCOPED_TRACE ("NIMBO delay");
        const auto f = fxmodelchecks::coreOutput<ZEPH_NimboDelay<float>> (in, rate, { { "fDelay", 120.0 }, { "fFeedback", 0.6 } });
        expectPlaysAsTheCore (single ("NimboDelayZEPH_circuit"), { "2:fDelay=120", "2:fFeedback=0.6" }, f, 1e-4, 1.0);
    }
    {
        SCOPED_TRACE ("resonant delay");
        const auto f = fxmodelchecks::coreOutput<ZEPH_ResoDelay<float>> (in, rate, { { "fWidth", 0.0 }, { "iKey", 5 } });
        expectPlaysAsTheCore (single ("reso_delay_ZEPH_circuit"), { "2:fWidth=0", "2:iKey=5" }, f, 1e-4, 1.0);
    }
}
} // namespace
} // namespace delaysnetrun_tests
