#include "models/effects/modulation/ringmoddefaults.h"

const ZEPH_GonkRingmodDefaults& gonkRingmodDefaults()
{
    static const ZEPH_GonkRingmodDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_GonkRingmodDefaults& builtAtStartUp = gonkRingmodDefaults();
} // namespace
