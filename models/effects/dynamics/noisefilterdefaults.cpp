#include "models/effects/dynamics/noisefilterdefaults.h"

const ZEPH_NoiseFilterDefaults& noiseFilterDefaults()
{
    static const ZEPH_NoiseFilterDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_NoiseFilterDefaults& builtAtStartUp = noiseFilterDefaults();
} // namespace
