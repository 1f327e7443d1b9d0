#include "models/effects/reverb/shimmerdefaults.h"

const ZEPH_ShimmerDefaults& shimmerDefaults()
{
    static const ZEPH_ShimmerDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_ShimmerDefaults& shimmerDefaultsAtStartUp = shimmerDefaults();
} // namespace
