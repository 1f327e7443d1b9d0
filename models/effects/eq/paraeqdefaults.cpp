#include "models/effects/eq/paraeqdefaults.h"

const ZEPH_ParaEQDefaults& paraEQDefaults()
{
    static const ZEPH_ParaEQDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const auto& builtDefaults = paraEQDefaults();
} // namespace
