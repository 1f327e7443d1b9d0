/*
 * Stands in for the cloning engine with plain fields that a test sets and reads directly, while
 * the code under test goes through the virtual methods. The field hasEngine decides what many of
 * those methods answer, and createEngine() and destroyEngine() switch it. Calls are logged on
 * entry, before any refusal, so the log also shows attempts that failed. The wizard fixture adds
 * its own entries to the same log, which gives one order across engine, shell and alerts.
 */
#pragma once

#include "engine/cloninginterface.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace qvtest
{
// A CloningInterface whose state the test sets by hand (stage, progress,
// texts, levels) and which records every call that changes something, as
// "name(args)" texts, in order. Getters are not recorded. The modes set are
// also kept alone; saveClone runs onSave with the path (when set) and
// answers saveResult while there is an engine.
class FakeCloning : public CloningInterface
{
public:
    // Holds the arguments of the latest setRouting(), so a test can compare a whole routing in one
    // expectation.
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

    std::vector<juce::String> calls;
    std::vector<int> modes;
    std::function<void (const juce::String& path)> onSave;
    bool saveResult = true;
    // True from the start, so a test that needs no engine lifecycle can skip createEngine().
    bool hasEngine = true;
    // When false, createEngine() is logged but changes nothing; an engine that is already there
    // stays.
    bool canMakeEngine = true;
    int stage = 5, mode = 0;
    float progress = 0.0f;
    juce::String statusText, countdownText, errorText;
    // What getLevels answers: guitar, return, monitor, device output.
    std::array<float, 4> levels {};
    Routing routing;
    int routingCalls = 0;
    float outputLevelDb = -999.0f;
    // The name is for the test to set: setPluginDUT() stores the identifier but never fills in a
    // name, and clears it when the identifier is empty.
    juce::String pluginIdentifier, pluginName;
    bool pluginEditorShowing = false;

    void record (const juce::String& call) { calls.push_back (call); }
    // The calls so far, forgotten.
    std::vector<juce::String> take() { return std::exchange (calls, {}); }
    // How many times a call was made, by its name.
    int count (const juce::String& name) const
    {
        int n = 0;
        // The bracket keeps a name from matching a longer one that starts alike. Entries without
        // brackets, such as the fixture's "refreshMainMenu", are therefore not counted here;
        // callsTo() finds them.
        for (const auto& c : calls)
            n += c.startsWith (name + "(") ? 1 : 0;
        return n;
    }
    // The calls whose text starts with prefix.
    std::vector<juce::String> callsTo (const juce::String& prefix) const
    {
        std::vector<juce::String> out;
        for (const auto& c : calls)
            if (c.startsWith (prefix))
                out.push_back (c);
        return out;
    }

    void createEngine() override
    {
        record ("createEngine()");
        if (! canMakeEngine)
            return;
        // A new engine resets stage, progress and texts; mode, levels and routing keep their
        // values.
        hasEngine = true;
        stage = 5;
        progress = 0.0f;
        statusText = countdownText = errorText = {};
    }
    void destroyEngine() override
    {
        record ("destroyEngine()");
        hasEngine = false;
        stage = 5;
    }
    bool getLevels (float& a, float& b, float& c, float& d) override
    {
        // The levels are filled in even without an engine; only the return value tells the
        // difference.
        a = levels[0], b = levels[1], c = levels[2], d = levels[3];
        return hasEngine;
    }
    bool setLevels (float a, float b, float c, float d) override
    {
        record ("setLevels()");
        levels = { a, b, c, d };
        return hasEngine;
    }
    int getStage() override { return hasEngine ? stage : 5; }
    bool setMode (int m) override
    {
        record ("setMode(" + juce::String (m) + ")");
        // Noted before the mode is accepted. With no engine, setMode(3) adds 3 to modes and
        // returns false, while getMode() still gives the earlier mode. Other modes are accepted
        // with or without an engine.
        modes.push_back (m);
        if (m == 4)
            levels = {};
        if (m == 3)
        {
            if (! hasEngine)
                return false;
            stage = 3;
        }
        mode = m;
        return true;
    }
    int getMode() override { return mode; }
    // Stores the value even when it answers false, and leaves no entry in calls; the three text
    // setters below do the same.
    bool setProgress (float p) override { progress = p; return hasEngine; }
    float getProgress() override { return progress; }
    juce::String getStatusText() override { return statusText; }
    juce::String getCountdownText() override { return countdownText; }
    juce::String takeErrorText() override
    {
        // Logged although it returns a value, because reading also empties the text: a second call
        // gives an empty string.
        record ("takeErrorText()");
        auto t = errorText;
        errorText = {};
        return t;
    }
    bool setErrorText (const juce::String& t) override { errorText = t; return hasEngine; }
    bool setStatusText (const juce::String& t) override { statusText = t; return hasEngine; }
    bool setCountdownText (const juce::String& t) override { countdownText = t; return hasEngine; }
    bool saveClone (const juce::String& path) override
    {
        record ("saveClone(" + path + ")");
        // Runs before the result is worked out, so it is called for saves that fail as well.
        if (onSave)
            onSave (path);
        return hasEngine && saveResult;
    }
    bool setMatchTone (float b, float m, float t, float p, bool guitar) override
    {
        record ("setMatchTone(" + list ({ b, m, t, p }) + "," + (guitar ? "guitar" : "bass") + ")");
        return hasEngine;
    }
    bool setRefineParameters (float g, float ms, float b, float m, float t, float p, float c, float s) override
    {
        record ("setRefineParameters(" + list ({ g, ms, b, m, t, p, c, s }) + ")");
        return hasEngine;
    }
    bool setRouting (int a, int b, int c, int d, int e, bool plugin) override
    {
        record ("setRouting(" + juce::String (a) + "," + juce::String (b) + "," + juce::String (c) + ","
                + juce::String (d) + "," + juce::String (e) + "," + (plugin ? "plugin" : "device") + ")");
        routing = { a, b, c, d, e, plugin };
        ++routingCalls;
        return hasEngine;
    }
    bool setPluginDUT (const juce::String& id) override
    {
        record ("setPluginDUT(" + id + ")");
        pluginIdentifier = id;
        if (id.isEmpty())
            pluginName = {};
        return true;
    }
    void showPluginDUTEditor (bool show) override
    {
        record (juce::String ("showPluginDUTEditor(") + (show ? "true" : "false") + ")");
        // Only a loaded plug-in has an editor to show.
        pluginEditorShowing = show && pluginName.isNotEmpty();
    }
    juce::String getPluginDUTName() override { return pluginName; }
    bool isPluginDUTEditorShowing() override { return pluginEditorShowing; }
    void setOutputLevelDb (float db) override
    {
        record ("setOutputLevelDb(" + juce::String (db) + ")");
        outputLevelDb = db;
    }

    // Values rounded to 3 decimals, comma-separated.
    static juce::String list (std::initializer_list<float> values)
    {
        // Rounding keeps small float differences out of the logged texts: 0.12345 is scaled to
        // 123.45, rounded to 123 and written from 0.123.
        juce::StringArray parts;
        for (float v : values)
            parts.add (juce::String (std::round (v * 1000.0f) / 1000.0f));
        return parts.joinIntoString (",");
    }
};
} // namespace qvtest
