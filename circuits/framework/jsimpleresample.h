#pragma once

#include "circuits/framework/jbuffer.h"

// Small offline resampler: a six-point, fifth-order spline over interleaved
// channels, and an elliptic anti-alias filter to run before or after it.
template <typename T>
class jsimpleresample
{
public:
    jsimpleresample() = default;
    jsimpleresample(float sourceHz, float targetHz) : sourceRate(sourceHz), targetRate(targetHz) {}
    virtual ~jsimpleresample() = default;

    // Returns a new array (new T[]) of newFrames * channels interleaved
    // samples that the caller owns and frees with delete[]; newFrames is the
    // integer part of frames * target / source (in single precision). Equal
    // rates, or rates that are not both positive, give a copy. With freeInput
    // the input, which must come from new T[], is freed with delete[].
    T* resample(T* input, int frames, int channels, int& newFrames, bool freeInput) const;

    // Elliptic low-pass (order 16, 0.05 dB, rolloff 0) in place. Before the
    // change it runs at the source rate with the cutoff limited to half the
    // target rate when that is lower; after it at the target rate. Equal
    // rates, or a cutoff at or above half the filter's rate, leave the buffer
    // as it is.
    void antiAlias(jbuffer<float>& buffer, bool beforeChange, double cutoffHz) const;

    float sourceRate = 44100.0f;
    float targetRate = 44100.0f;
};

extern template class jsimpleresample<float>;
extern template class jsimpleresample<double>;
