#pragma once

namespace kvtPX
{
// What the frame's filter sections share: a state of their own layout that
// a prepare (the rate is the owner's business) and a clear both forget.
template <typename T, typename State>
class FilterSection
{
public:
    virtual ~FilterSection() = default;

    virtual bool prepare (T sampleRate)
    {
        (void) sampleRate;
        clearState();
        return true;
    }

    virtual void clearState() { state = {}; }

    State state {};
};
} // namespace kvtPX
