#pragma once

#include "engine/cloninginterface.h"

#include <functional>
#include <utility>
#include <vector>

namespace qvtest
{
// A CloningInterface that records the wizard's calls. saveClone runs
// `onSave` with the path (when set) and answers `saveResult`.
class FakeCloning final : public CloningInterface
{
public:
    std::vector<juce::String> calls;
    std::vector<int> modes;
    std::function<void (const juce::String& path)> onSave;
    bool saveResult = true;
    juce::String errorText;
    int mode = 0;

    void createEngine() override { calls.push_back ("createEngine"); }
    void destroyEngine() override { calls.push_back ("destroyEngine"); }
    bool getLevels (float& a, float& b, float& c, float& d) override
    {
        a = b = c = d = 0.0f;
        return false;
    }
    bool setLevels (float, float, float, float) override { return true; }
    int getStage() override { return 5; }
    bool setMode (int m) override
    {
        modes.push_back (m);
        mode = m;
        return true;
    }
    int getMode() override { return mode; }
    bool setProgress (float) override { return true; }
    float getProgress() override { return 0.0f; }
    juce::String getStatusText() override { return {}; }
    juce::String getCountdownText() override { return {}; }
    juce::String takeErrorText() override { return std::exchange (errorText, {}); }
    bool setErrorText (const juce::String& t) override
    {
        errorText = t;
        return true;
    }
    bool setStatusText (const juce::String&) override { return true; }
    bool setCountdownText (const juce::String&) override { return true; }
    bool saveClone (const juce::String& path) override
    {
        calls.push_back ("saveClone " + path);
        if (onSave)
            onSave (path);
        return saveResult;
    }
    bool setMatchTone (float, float, float, float, bool) override { return true; }
    bool setRefineParameters (float, float, float, float, float, float, float, float) override { return true; }
    bool setRouting (int, int, int, int, int, bool) override { return true; }
    bool setPluginDUT (const juce::String& id) override
    {
        calls.push_back ("setPluginDUT " + id);
        return true;
    }
    void showPluginDUTEditor (bool) override {}
    juce::String getPluginDUTName() override { return {}; }
    bool isPluginDUTEditorShowing() override { return false; }
    void setOutputLevelDb (float) override {}
};
} // namespace qvtest
