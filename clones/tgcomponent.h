#pragma once

#include "clones/whmodelparameters.h"

#include <cstdint>

namespace kvtTG
{
// One block handed to a component: both buffers hold single-precision samples
// whatever the component's own sample type.
struct TGBlock
{
    const float* input = nullptr;
    float* output = nullptr;
    uint32_t count = 0;
};

// What the clone model shares with the cloning program's engine components.
// The slot order is part of the contract with those components; the unnamed
// slots keep their defaults in the model.
template <typename T>
class ITGComponent
{
public:
    virtual bool prepare (double sampleRate) = 0;
    virtual void reset() = 0;
    virtual void idle() {}
    virtual bool processBlock (const TGBlock& block) = 0;
    virtual bool queryA() { return true; }
    virtual bool queryB() { return true; }
    virtual T captureMorphState() = 0;
    virtual bool setup (bool keepToneStack) = 0;
    virtual MorphingParameters<T> getMorphingParameters() const = 0;

protected:
    // Owners destroy the concrete type; nothing deletes through this base.
    ~ITGComponent() = default;
};
} // namespace kvtTG
