#include "models/effects/drive/anxietydefaults.h"

namespace
{
template <typename T>
void fill (AnxietyCurves<T>& c)
{
    c.drive = { { T (0), T (0.03) }, { T (0.5), T (0.5) }, { T (1), T (0.93) } };
    c.tone = { { T (0), T (0) }, { T (0.5), T (0.54) }, { T (1), T (1) } };
}
} // namespace

ZEPH_AnxietyDefaults::ZEPH_AnxietyDefaults()
{
    fill (curvesFloat);
    fill (curvesDouble);
}

const ZEPH_AnxietyDefaults& anxietyDefaults()
{
    static const ZEPH_AnxietyDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_AnxietyDefaults& builtAtStartUp = anxietyDefaults();
} // namespace
