/*
 * Serves one constant level-over-frequency table in three ways: as bare points, as points with
 * gain and normalised fields filled in, and as gains looked up at another curve's frequencies.
 * Whole-table readers use a vector built once at start-up, while the gain lookup scans the
 * constant array itself. Levels are in dB and become linear gains as 10^(level / 20).
 */
#include "tonegraft/engine/analysis/referenceresponse.h"

#include <cmath>

namespace kvtTG
{
namespace
{
struct TablePoint
{
    // Hz and dB. Entries must stay in rising frequency, because the lookup takes the first one
    // that is high enough.
    float frequency, level;
};

// Frequencies are bin x 44100 / 4096 for the bins 1 .. 10, 20 .. 100,
// 200 .. 900 and 1100 .. 2000.
constexpr TablePoint table[] = {
    { 10.766602f, -6.4615f },     { 21.533203f, -5.8807f },     { 32.299805f, -5.1678f },
    { 43.066406f, -4.3731f },     { 53.833008f, -3.5435f },     { 64.599609f, -2.7228f },
    { 75.366211f, -1.9510f },     { 86.132813f, -1.2652f },     { 96.899414f, -0.6987f },
    { 107.666016f, -0.2818f },    { 215.332031f, -0.0411f },    { 322.998047f, 0.0f },
    { 430.664063f, -0.1786f },    { 538.330078f, -0.5935f },    { 645.996094f, -1.2580f },
    { 753.662109f, -2.1820f },    { 861.328125f, -3.3720f },    { 968.994141f, -4.8311f },
    { 1076.660156f, -6.5593f },   { 2153.320313f, -8.5528f },   { 3229.980469f, -10.8048f },
    { 4306.640625f, -13.3049f },  { 5383.300781f, -16.0395f },  { 6459.960938f, -18.9916f },
    { 7536.621094f, -22.1405f },  { 8613.281250f, -25.4627f },  { 9689.941406f, -28.9309f },
    { 11843.261719f, -32.5145f }, { 12919.921875f, -36.1797f }, { 13996.582031f, -39.8893f },
    { 15073.242188f, -43.6025f }, { 16149.902344f, -47.2753f }, { 17226.562500f, -50.8604f },
    { 18303.222656f, -54.3070f }, { 19379.882813f, -57.5609f }, { 20456.542969f, -60.5648f },
    { 21533.203125f, -63.2576f },
};

std::vector<ResponsePoint<float>> buildTable()
{
    std::vector<ResponsePoint<float>> points;
    points.reserve (std::size (table));
    for (const auto& t : table)
    {
        ResponsePoint<float> p;
        p.frequency = t.frequency;
        p.gainDb = t.level;
        points.push_back (p);
    }
    return points;
}

// Built during static initialisation, so no thread ever races its creation.
const std::vector<ResponsePoint<float>> storedTable = buildTable();

// The gain must be above zero for a finite level. The normalised pair repeats the plain one, so it
// is relative to the table's 0 dB peak, not to the highest point sampled.
ResponsePoint<float> fromGain (float frequency, float gain)
{
    const float db = 20.0f * std::log10 (gain);
    return { frequency, db, gain, db, gain, 0.0f };
}
} // namespace

const std::vector<ResponsePoint<float>>& referenceResponse()
{
    return storedTable;
}

std::vector<ResponsePoint<float>> readReferenceResponse()
{
    std::vector<ResponsePoint<float>> points;
    points.reserve (storedTable.size());
    for (const auto& t : storedTable)
    {
        // For example, -6.4615 dB becomes a gain of about 0.475.
        const float g = std::pow (10.0f, t.gainDb / 20.0f);
        points.push_back ({ t.frequency, t.gainDb, g, t.gainDb, g, 0.0f });
    }
    return points;
}

float referenceGainAt (float frequency)
{
    const auto gainOf = [] (const TablePoint& t) { return std::pow (10.0f, t.level / 20.0f); };
    if (frequency >= std::end (table)[-1].frequency)
        return gainOf (std::end (table)[-1]);
    // 100 Hz passes the 96.9 Hz entry and takes the one at 107.67 Hz: -0.2818 dB, a gain of about
    // 0.968.
    for (const auto& t : table)
        if (t.frequency >= frequency)
            return gainOf (t);
    // Only a NaN frequency fails both comparisons and gets here.
    return 1.0f;
}

std::vector<ResponsePoint<float>> sampleReferenceResponse (const std::vector<ResponsePoint<float>>& curve)
{
    std::vector<ResponsePoint<float>> points;
    points.reserve (curve.size());
    for (const auto& c : curve)
        points.push_back (fromGain (c.frequency, referenceGainAt (c.frequency)));
    return points;
}
} // namespace kvtTG
