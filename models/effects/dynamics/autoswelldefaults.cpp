#include "models/effects/dynamics/autoswelldefaults.h"

const ZEPH_AutoSwellDefaults& autoSwellDefaults()
{
    static const ZEPH_AutoSwellDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_AutoSwellDefaults& autoSwellDefaultsAtStartUp = autoSwellDefaults();
} // namespace
