#pragma once

#include "engine/cloninginterface.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace qvtest
{
// A CloningInterface that writes every call into a log ("setMode 4",
// "setPluginDUT ''") and answers like a processor without an engine.
class FakeCloning final : public CloningInterface
{
public:
    std::vector<juce::String> calls;
    int mode = 0;

    std::vector<juce::String> take()
    {
        auto c = calls;
        calls.clear();
        return c;
    }

    void createEngine() override { log ("createEngine"); }
    void destroyEngine() override { log ("destroyEngine"); }
    bool getLevels (float& a, float& b, float& c, float& d) override
    {
        a = b = c = d = 0.0f;
        return false;
    }
    bool setLevels (float, float, float, float) override { return false; }
    int getStage() override { return 5; }
    bool setMode (int m) override
    {
        log ("setMode " + juce::String (m));
        mode = m;
        return true;
    }
    int getMode() override { return mode; }
    bool setProgress (float) override { return false; }
    float getProgress() override { return 0.0f; }
    juce::String getStatusText() override { return {}; }
    juce::String getCountdownText() override { return {}; }
    juce::String takeErrorText() override { return {}; }
    bool setErrorText (const juce::String&) override { return false; }
    bool setStatusText (const juce::String&) override { return false; }
    bool setCountdownText (const juce::String&) override { return false; }
    bool saveClone (const juce::String& path) override
    {
        log ("saveClone " + path);
        return false;
    }
    bool setMatchTone (float b, float m, float t, float p, bool isGuitar) override
    {
        log ("setMatchTone " + juce::String (b) + " " + juce::String (m) + " " + juce::String (t) + " "
             + juce::String (p) + (isGuitar ? " guitar" : " bass"));
        return false;
    }
    bool setRefineParameters (float, float, float, float, float, float, float, float) override { return false; }
    bool setRouting (int, int, int, int, int, bool usePlugin) override
    {
        log (juce::String ("setRouting") + (usePlugin ? " plugin" : ""));
        return true;
    }
    bool setPluginDUT (const juce::String& id) override
    {
        log ("setPluginDUT '" + id + "'");
        pluginName = id;
        return true;
    }
    void showPluginDUTEditor (bool show) override { log ("showPluginDUTEditor " + juce::String ((int) show)); }
    juce::String getPluginDUTName() override { return pluginName; }
    bool isPluginDUTEditorShowing() override { return false; }
    void setOutputLevelDb (float db) override { log ("setOutputLevelDb " + juce::String (db)); }

    juce::String pluginName;

private:
    void log (const juce::String& call) { calls.push_back (call); }
};
} // namespace qvtest
