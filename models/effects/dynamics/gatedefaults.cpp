#include "models/effects/dynamics/gatedefaults.h"

const ZEPH_GATEDefaults& gateDefaults()
{
    static const ZEPH_GATEDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_GATEDefaults& builtAtStartUp = gateDefaults();
} // namespace
