#include "models/effects/modulation/pannerdefaults.h"

const PannerDefaults& pannerDefaults()
{
    static const PannerDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const PannerDefaults& atStartUp = pannerDefaults();
} // namespace
