#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

// What a touch-gesture recogniser talks to. It keeps the shared record, not the
// object: the record's back pointer is cleared when the object dies, so a
// gesture in flight finds null instead of a dangling pointer.
class touchResponse
{
public:
    struct record
    {
        touchResponse* target = nullptr;
    };

    touchResponse() : touchRecord (std::make_shared<record>()) { touchRecord->target = this; }

    virtual ~touchResponse()
    {
        touchRecord->target = nullptr;
        touchRecord.reset();
    }

    touchResponse (const touchResponse&) = delete;
    touchResponse& operator= (const touchResponse&) = delete;

    virtual void touchBegan (juce::Point<float> position) { juce::ignoreUnused (position); }
    virtual void touchMoved (juce::Point<float> position) { juce::ignoreUnused (position); }
    virtual void touchEnded (juce::Point<float> position) { juce::ignoreUnused (position); }
    virtual bool acceptsTouchGestures() { return false; }

    std::shared_ptr<record> getTouchRecord() const { return touchRecord; }

private:
    std::shared_ptr<record> touchRecord;
};
