// Stand-in transfer tables and tremolo waveforms so the record tests link
// before the stored curves are in this branch. Remove this file once
// models/amps/ampsim/ampsimtransfertables.cpp defines the real ones.
#include "models/amps/ampsim/ampsimtransfertables.h"

#include <array>
#include <cmath>

namespace ampsim_transfertables_stub_test_tests
{
namespace
{
using namespace ampsim;

struct StubTables
{
    std::array<std::array<float, transferTablePoints>, transferTableCount> transfer {};
    std::array<float, tremoloTablePoints> waveA {}, waveB {};

    StubTables()
    {
        for (int n = 0; n < transferTableCount; ++n)
            for (int i = 0; i < transferTablePoints; ++i)
                transfer[static_cast<std::size_t> (n)][static_cast<std::size_t> (i)] =
                    static_cast<float> (std::tanh (8.0 * i / transferTablePoints - 4.0));
        for (int i = 0; i < tremoloTablePoints; ++i)
        {
            const double p = static_cast<double> (i) / (tremoloTablePoints - 1);
            waveA[static_cast<std::size_t> (i)] = static_cast<float> (1.0 - std::exp (-4.0 * p) * std::sin (3.14159 * p));
            waveB[static_cast<std::size_t> (i)] = static_cast<float> (0.5 + 0.5 * std::cos (6.2831853 * p));
        }
    }
};

const StubTables& stub()
{
    static const StubTables t;
    return t;
}
} // namespace
} // namespace ampsim_transfertables_stub_test_tests

namespace ampsim
{
using ampsim_transfertables_stub_test_tests::stub;

float flatTremoloTable[tremoloTablePoints] = {};

const float* transferTable (int n)
{
    if (n < 0 || n >= transferTableCount)
        return nullptr;
    return stub().transfer[static_cast<std::size_t> (n)].data();
}

const float* tremoloWaveformA()
{
    return stub().waveA.data();
}

const float* tremoloWaveformB()
{
    return stub().waveB.data();
}
} // namespace ampsim
