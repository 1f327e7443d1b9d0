#include "models/effects/dynamics/dyniiicompdefaults.h"

const ZEPH_DynIIICompDefaults& dynIIICompDefaults()
{
    static const ZEPH_DynIIICompDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_DynIIICompDefaults& builtAtStartUp = dynIIICompDefaults();
} // namespace
