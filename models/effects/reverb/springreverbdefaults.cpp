#include "models/effects/reverb/springreverbdefaults.h"

const ZEPH_SpringReverbDefaults& springReverbDefaults()
{
    static const ZEPH_SpringReverbDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core (or amplifier)
// only reads them.
[[maybe_unused]] const ZEPH_SpringReverbDefaults& builtAtStartUp = springReverbDefaults();
} // namespace
