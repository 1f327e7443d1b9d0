#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxpitchshifter.h"
#include "models/effects/core/fxsmoothing.h"

// Both sample types of every primitive compile with the library, so a fault
// in a path no model uses yet still breaks the build.
template struct FxAttackRelease<float>;
template struct FxAttackRelease<double>;
template struct FxEnvelopeFollower<float>;
template struct FxEnvelopeFollower<double>;
template struct FxCrossfader<float>;
template struct FxCrossfader<double>;
template struct FxWindow<float>;
template struct FxWindow<double>;
template class FxDelayLine<float>;
template class FxDelayLine<double>;
template class FxCrossfadeDelayLine<float>;
template class FxCrossfadeDelayLine<double>;
template struct FxOnePoleFilter<float>;
template struct FxOnePoleFilter<double>;
template struct FxBiquad<float>;
template struct FxBiquad<double>;
template struct FxExpLowpass<float>;
template struct FxExpLowpass<double>;
template struct FxSymmetricFir<float>;
template struct FxSymmetricFir<double>;
template struct approxOnePoleCoefficient<float>;
template struct approxOnePoleCoefficient<double>;
template class FxPitchShifter<float>;
template class FxPitchShifter<double>;
