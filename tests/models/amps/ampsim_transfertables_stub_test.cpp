// Stand-in transfer tables and tremolo waveforms so the record tests link
// before the stored curves are in this branch. Remove this file once
// ampsimtransfertables.cpp (made by tools/qv-transfergen) is built here.
#include "models/amps/ampsim/ampsimtableshaper.h"
#include "models/amps/ampsim/ampsimtransfertables.h"

#include <array>
#include <cmath>
#include <vector>

namespace ampsim_transfertables_stub_test_tests
{
namespace
{
using namespace ampsim;

struct StubTables
{
    std::array<std::array<float, transferTablePoints>, transferTableCount> transfer {};
    std::array<float, tremoloWaveformPoints> waveA {}, waveB {};

    StubTables()
    {
        // Each table gets the same rising curve, from tanh(-4), about -0.9993, at the first point
        // through exactly 0 at index transferTablePoints / 2.
        for (std::size_t n = 0; n < transfer.size(); ++n)
            for (std::size_t i = 0; i < transfer[n].size(); ++i)
                transfer[n][i] = static_cast<float> (std::tanh (8.0 * static_cast<double> (i) / transferTablePoints - 4.0));
        for (std::size_t i = 0; i < waveA.size(); ++i)
        {
            // p runs from 0 to 1 with both ends included. waveA starts at 1, dips early (about
            // 0.74 at p = 0.25) and recovers; waveB falls from 1 to near 0 at the half and
            // returns.
            const double p = static_cast<double> (i) / (tremoloWaveformPoints - 1);
            waveA[i] = static_cast<float> (1.0 - std::exp (-4.0 * p) * std::sin (3.14159 * p));
            waveB[i] = static_cast<float> (0.5 + 0.5 * std::cos (6.2831853 * p));
        }
    }
};

// Built on the first call and kept until the program ends, so the pointers handed out below stay
// valid.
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

float flatTremoloTable[tremoloWaveformPoints] = {};

const float* transferTable (int n) noexcept
{
    if (n < 0 || n >= transferTableCount)
        return nullptr;
    return stub().transfer[static_cast<std::size_t> (n)].data();
}

// The holders are built once, one for each table in index order, and the vector is not changed
// afterwards, so a given n yields the same address on every call. An index out of range gives
// null.
const WaveShaperTableFnStored* transferTableHolder (int n) noexcept
{
    static const std::vector<WaveShaperTableFnStored> holders = []
    {
        std::vector<WaveShaperTableFnStored> all;
        all.reserve (transferTableCount);
        for (int k = 0; k < transferTableCount; ++k)
            all.emplace_back (transferTable (k));
        return all;
    }();
    return n >= 0 && n < transferTableCount ? &holders[static_cast<std::size_t> (n)] : nullptr;
}

const float* tremoloWaveformA() noexcept
{
    return stub().waveA.data();
}

const float* tremoloWaveformB() noexcept
{
    return stub().waveB.data();
}
} // namespace ampsim
