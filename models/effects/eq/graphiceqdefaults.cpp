/*
 * Builds one shared set of defaults on first call, forced at start-up.
 */
#include "models/effects/eq/graphiceqdefaults.h"

const ZEPH_Graphic_EQDefaults& graphicEQDefaults()
{
    static const ZEPH_Graphic_EQDefaults defaults;
    return defaults;
}

namespace
{
[[maybe_unused]] const auto& builtDefaults = graphicEQDefaults();
} // namespace
