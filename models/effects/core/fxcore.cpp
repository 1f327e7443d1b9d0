#include "models/effects/core/fxcore.h"

template class DigitalFXCore<float>;
template class DigitalFXCore<double>;
