// The volume pedal, the graphic EQ and the acoustic simulator played by
// type name through qv-netrun, in mono and stereo, float and double: each
// plays what its core plays alone with the same knobs.
#include "models/effects/eq/acousticsim.h"
#include "models/effects/eq/graphiceq.h"
#include "models/effects/eq/volumepedal.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

namespace eqmodels_netrun_tests
{
namespace
{

namespace
{
class EqModelsNetrun : public fxmodelchecks::ModelNetrun
{
protected:
    template <template <typename> class Core>
    void playsAsTheCore (const char* type, std::initializer_list<std::pair<const char*, double>> knobs,
                         std::initializer_list<const char*> settings)
    {
        constexpr double rate = 48000.0;
        std::vector<float> in (static_cast<size_t> (0.5 * rate));
        const auto x = fxsignals::pluck (147.0, rate, in.size(), 0.5);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = float (x[i]);
        writeInput (in, rate);
        const auto f = fxmodelchecks::coreOutput<Core<float>> (in, rate, knobs);
        const auto d = fxmodelchecks::coreOutput<Core<double>> (in, rate, knobs);
        expectPlaysAsTheCore (single (type), settings, f, d, 1e-4, 1.0);
    }
};
} // namespace

TEST_F (EqModelsNetrun, VolumePedal)
{
    playsAsTheCore<ZEPH_Volume> ("Volume_circuit", { { "fVolume", 0.8 }, { "fMinVolume", 0.1 } },
                                 { "2:fVolume=0.8", "2:fMinVolume=0.1" });
}

TEST_F (EqModelsNetrun, GraphicEQ)
{
    playsAsTheCore<ZEPH_Graphic_EQ> ("GraphicEQ_circuit", { { "fLoGain", 6.0 }, { "fMidGain", -9.0 }, { "fGain", 3.0 } },
                                     { "2:fLoGain=6", "2:fMidGain=-9", "2:fGain=3" });
}

TEST_F (EqModelsNetrun, AcousticSimulator)
{
    playsAsTheCore<ZEPH_AcousticSim> ("AcousticSimulator_circuit", { { "fBody", 0.8 }, { "iMode", 2.0 } },
                                      { "2:fBody=0.8", "2:iMode=2" });
}
} // namespace
} // namespace eqmodels_netrun_tests
