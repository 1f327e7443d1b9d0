#include "models/effects/modulation/vibratoce1defaults.h"

const VibratoCE1Defaults& vibratoCE1Defaults()
{
    static const VibratoCE1Defaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const VibratoCE1Defaults& atStartUp = vibratoCE1Defaults();
} // namespace
