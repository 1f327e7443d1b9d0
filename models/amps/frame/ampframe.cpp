/*
 * Instantiates the amplifier core and filter templates for float and double, so their member
 * definitions are compiled for both sample types here.
 */
#include "models/amps/frame/audiofilter.h"
#include "models/amps/frame/digitalampcore.h"

template class DigitalAmpCore<float>;
template class DigitalAmpCore<double>;

namespace kvtPX
{
template class AudioFilter<float>;
template class AudioFilter<double>;
} // namespace kvtPX
