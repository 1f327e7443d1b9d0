#pragma once

#include "engine/cloninginterface.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace qvtest
{
// A CloningInterface that records what the wizard pages ask of it and
// answers from a few plain fields the test sets.
class FakeCloning final : public CloningInterface
{
public:
    struct Routing
    {
        int guitarInput = -9, deviceReturn = -9, monitorLeft = -9, monitorRight = -9, deviceOutput = -9;
        bool usePlugin = false;
        bool operator== (const Routing& o) const
        {
            return guitarInput == o.guitarInput && deviceReturn == o.deviceReturn && monitorLeft == o.monitorLeft
                   && monitorRight == o.monitorRight && deviceOutput == o.deviceOutput && usePlugin == o.usePlugin;
        }
    };

    // Every call by name, in order ("setMode 4", "createEngine", ...).
    std::vector<juce::String> calls;
    int mode = 0;
    bool engine = false;
    // What getLevels answers: guitar, return, monitor, device output.
    std::array<float, 4> levels {};
    Routing routing;
    int routingCalls = 0;
    float outputLevelDb = -999.0f;
    juce::String pluginIdentifier, pluginName;
    bool editorShowing = false;

    int count (const juce::String& call) const
    {
        int n = 0;
        for (const auto& c : calls)
            n += (c == call || c.startsWith (call + " ")) ? 1 : 0;
        return n;
    }

    void createEngine() override { calls.push_back ("createEngine"); engine = true; }
    void destroyEngine() override { calls.push_back ("destroyEngine"); engine = false; }
    bool getLevels (float& g, float& r, float& m, float& o) override
    {
        g = levels[0]; r = levels[1]; m = levels[2]; o = levels[3];
        return engine;
    }
    bool setLevels (float g, float r, float m, float o) override
    {
        calls.push_back ("setLevels");
        levels = { g, r, m, o };
        return engine;
    }
    int getStage() override { return 5; }
    bool setMode (int m) override
    {
        calls.push_back ("setMode " + juce::String (m));
        mode = m;
        return true;
    }
    int getMode() override { return mode; }
    bool setProgress (float) override { return engine; }
    float getProgress() override { return 0.0f; }
    juce::String getStatusText() override { return {}; }
    juce::String getCountdownText() override { return {}; }
    juce::String takeErrorText() override { return {}; }
    bool setErrorText (const juce::String&) override { return engine; }
    bool setStatusText (const juce::String&) override { return engine; }
    bool setCountdownText (const juce::String&) override { return engine; }
    bool saveClone (const juce::String& path) override { calls.push_back ("saveClone " + path); return engine; }
    bool setMatchTone (float, float, float, float, bool) override { calls.push_back ("setMatchTone"); return engine; }
    bool setRefineParameters (float, float, float, float, float, float, float, float) override
    {
        calls.push_back ("setRefineParameters");
        return engine;
    }
    bool setRouting (int g, int r, int ml, int mr, int o, bool plugin) override
    {
        calls.push_back ("setRouting");
        routing = { g, r, ml, mr, o, plugin };
        ++routingCalls;
        return engine;
    }
    bool setPluginDUT (const juce::String& identifier) override
    {
        calls.push_back ("setPluginDUT " + identifier);
        pluginIdentifier = identifier;
        if (identifier.isEmpty())
            pluginName = {};
        return true;
    }
    void showPluginDUTEditor (bool show) override
    {
        calls.push_back (show ? "showPluginDUTEditor 1" : "showPluginDUTEditor 0");
        editorShowing = show && pluginName.isNotEmpty();
    }
    juce::String getPluginDUTName() override { return pluginName; }
    bool isPluginDUTEditorShowing() override { return editorShowing; }
    void setOutputLevelDb (float db) override
    {
        calls.push_back ("setOutputLevelDb");
        outputLevelDb = db;
    }
};
} // namespace qvtest
