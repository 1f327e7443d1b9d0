#include "models/effects/modulation/nimboflangerdefaults.h"

const NimboFlangerDefaults& nimboFlangerDefaults()
{
    static const NimboFlangerDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const NimboFlangerDefaults& atStartUp = nimboFlangerDefaults();
} // namespace
