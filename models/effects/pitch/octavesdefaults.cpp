#include "models/effects/pitch/octavesdefaults.h"

const ZEPH_OctavesDefaults& octavesDefaults()
{
    static const ZEPH_OctavesDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_OctavesDefaults& builtAtStartUp = octavesDefaults();
} // namespace
