#include "models/effects/modulation/stereodoublerdefaults.h"

const ZEPH_StereoDoublerDefaults& stereoDoublerDefaults()
{
    static const ZEPH_StereoDoublerDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_StereoDoublerDefaults& stereoDoublerDefaultsAtStartUp = stereoDoublerDefaults();
} // namespace
