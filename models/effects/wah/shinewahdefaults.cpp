#include "models/effects/wah/shinewahdefaults.h"

const ShineWahDefaults& shineWahDefaults()
{
    static const ShineWahDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ShineWahDefaults& builtAtStartUp = shineWahDefaults();
} // namespace
