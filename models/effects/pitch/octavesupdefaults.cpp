#include "models/effects/pitch/octavesupdefaults.h"

const ZEPH_OctavesUpDefaults& octavesUpDefaults()
{
    static const ZEPH_OctavesUpDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_OctavesUpDefaults& builtAtStartUp = octavesUpDefaults();
} // namespace
