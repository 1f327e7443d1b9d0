#include "models/effects/modulation/nimbomodfilterdefaults.h"

const NimboModFilterDefaults& nimboModFilterDefaults()
{
    static const NimboModFilterDefaults defaults;
    return defaults;
}

const NimboAutoWahDefaults& nimboAutoWahDefaults()
{
    static const NimboAutoWahDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const NimboModFilterDefaults& modFilterAtStartUp = nimboModFilterDefaults();
[[maybe_unused]] const NimboAutoWahDefaults& autoWahAtStartUp = nimboAutoWahDefaults();
} // namespace
