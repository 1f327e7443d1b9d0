#include "models/effects/eq/basseqdefaults.h"

const ZEPH_Bass_EQDefaults& bassEQDefaults()
{
    static const ZEPH_Bass_EQDefaults defaults;
    return defaults;
}

namespace
{
// The points as listed (the second lies at 1, the rest from 1.111111 on);
// the float copy holds them rounded to single precision.
template <typename T>
BassEQCurves<T> makeCurves()
{
    BassEQCurves<T> c;
    c.BassEQKind0Curve = { { T (1), T (120) },        { T (8.888888), T (140) }, { T (7.777777), T (250) },
                           { T (6.666666), T (450) }, { T (5.555555), T (600) }, { T (4.444444), T (800) },
                           { T (3.333333), T (1140) }, { T (2.222222), T (2000) }, { T (1.111111), T (5000) },
                           { T (0), T (6000) } };
    c.BassEQKind1Curve = { { T (1), T (200) },        { T (8.888888), T (250) }, { T (7.777777), T (440) },
                           { T (6.666666), T (770) }, { T (5.555555), T (1000) }, { T (4.444444), T (1300) },
                           { T (3.333333), T (2000) }, { T (2.222222), T (3600) }, { T (1.111111), T (9200) },
                           { T (0), T (10400) } };
    return c;
}
} // namespace

template <>
const BassEQCurves<float>& bassEQCurves<float>()
{
    static const BassEQCurves<float> curves = makeCurves<float>();
    return curves;
}

template <>
const BassEQCurves<double>& bassEQCurves<double>()
{
    static const BassEQCurves<double> curves = makeCurves<double>();
    return curves;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const auto& builtDefaults = bassEQDefaults();
[[maybe_unused]] const auto& builtFloatCurves = bassEQCurves<float>();
[[maybe_unused]] const auto& builtDoubleCurves = bassEQCurves<double>();
} // namespace
