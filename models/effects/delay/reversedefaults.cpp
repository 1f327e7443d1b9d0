#include "models/effects/delay/reversedefaults.h"

const ZEPH_ReverseDefaults& reverseDefaults()
{
    static const ZEPH_ReverseDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_ReverseDefaults& reverseDefaultsAtStartUp = reverseDefaults();
} // namespace
