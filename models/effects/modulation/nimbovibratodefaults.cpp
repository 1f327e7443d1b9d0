#include "models/effects/modulation/nimbovibratodefaults.h"

const NimboVibratoDefaults& nimboVibratoDefaults()
{
    static const NimboVibratoDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const NimboVibratoDefaults& atStartUp = nimboVibratoDefaults();
} // namespace
