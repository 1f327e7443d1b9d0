#include "models/effects/wah/blackwahdefaults.h"

const BlackWahDefaults& blackWahDefaults()
{
    static const BlackWahDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const BlackWahDefaults& builtAtStartUp = blackWahDefaults();
} // namespace
