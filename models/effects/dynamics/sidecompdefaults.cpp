#include "models/effects/dynamics/sidecompdefaults.h"

const ZEPH_SideCompDefaults& sideCompDefaults()
{
    static const ZEPH_SideCompDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_SideCompDefaults& builtAtStartUp = sideCompDefaults();
} // namespace
