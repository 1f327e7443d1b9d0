/*
 * Instantiates the engine's templates here once, for float and double.
 */
#include "models/amps/device-brand/brimwaveamp.h"

namespace kvtPX
{
template class BrimwaveAmpEngine<float>;
template class BrimwaveAmpEngine<double>;
} // namespace kvtPX
