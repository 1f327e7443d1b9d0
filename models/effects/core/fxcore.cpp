/*
 * Instantiates both core bases once for float and double, matching the header's extern template
 * declarations.
 */
#include "models/effects/core/fxcore.h"

template class DigitalCoreBase<float>;
template class DigitalCoreBase<double>;
template class DigitalFXCore<float>;
template class DigitalFXCore<double>;
