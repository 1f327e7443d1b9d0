#include "models/effects/drive/bosssd1defaults.h"

const ZEPH_BOSS_SD1Defaults& bossSD1Defaults()
{
    static const ZEPH_BOSS_SD1Defaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_BOSS_SD1Defaults& builtAtStartUp = bossSD1Defaults();
} // namespace
