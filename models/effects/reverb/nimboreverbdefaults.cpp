/*
 * Builds the reverb's default values on first use, and at start-up at the latest.
 */
#include "models/effects/reverb/nimboreverbdefaults.h"

const ZEPH_NimboReverbDefaults& nimboReverbDefaults()
{
    static const ZEPH_NimboReverbDefaults defaults;
    return defaults;
}

namespace
{
[[maybe_unused]] const ZEPH_NimboReverbDefaults& builtAtStartUp = nimboReverbDefaults();
} // namespace
