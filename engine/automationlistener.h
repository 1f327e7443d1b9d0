#pragma once

// The engine's side of host automation: the host adapter calls these when the
// engine itself changes a host parameter (a control moved in the editor), so
// the host can record the gesture.
class automationlistener
{
public:
    virtual ~automationlistener() = default;
    virtual void beginAutomationGesture (int type) = 0;
    virtual void automationValueChanged (int type, float value) = 0;
    virtual void endAutomationGesture (int type) = 0;
    virtual bool isPluginInstance() = 0;
};
