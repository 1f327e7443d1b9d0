#include "models/effects/delay/warpdelaydefaults.h"

const ZEPH_WarpDelayDefaults& warpDelayDefaults()
{
    static const ZEPH_WarpDelayDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_WarpDelayDefaults& warpDelayDefaultsAtStartUp = warpDelayDefaults();
} // namespace
