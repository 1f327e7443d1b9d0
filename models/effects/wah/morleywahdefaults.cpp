#include "models/effects/wah/morleywahdefaults.h"

const MorleyWahDefaults& morleyWahDefaults()
{
    static const MorleyWahDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const MorleyWahDefaults& builtAtStartUp = morleyWahDefaults();
} // namespace
