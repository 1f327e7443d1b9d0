#pragma once

#include <juce_core/juce_core.h>

// The one door between the cloning wizard and the cloning program's
// processor. Reached through jAudioProcessor::getCloningInterface (null in
// the simulator programs) and called on the message thread only. Nothing is
// ever deleted through it: the processor that implements it owns itself.
class CloningInterface
{
public:
    // A new engine replaces the current one; the old one is freed.
    virtual void createEngine() = 0;
    virtual void destroyEngine() = 0;
    // The block's four peak levels; all 0 and false without an engine.
    virtual bool getLevels (float& guitarInput, float& deviceReturn, float& monitorOutput, float& deviceOutput) = 0;
    virtual bool setLevels (float guitarInput, float deviceReturn, float monitorOutput, float deviceOutput) = 0;
    // The run stage; 5 (no run) without an engine.
    virtual int getStage() = 0;
    // 0 off, 1 monitor the device, 2 audition the clone, 3 cloning run,
    // 4 idle. 3 needs an engine and answers false without one.
    virtual bool setMode (int mode) = 0;
    virtual int getMode() = 0;
    virtual bool setProgress (float progress) = 0;
    virtual float getProgress() = 0;
    virtual juce::String getStatusText() = 0;
    virtual juce::String getCountdownText() = 0;
    // The failure text once; it is empty afterwards.
    virtual juce::String takeErrorText() = 0;
    virtual bool setErrorText (const juce::String& text) = 0;
    virtual bool setStatusText (const juce::String& text) = 0;
    virtual bool setCountdownText (const juce::String& text) = 0;
    // Writes the clone before it returns; the outcome is in the engine's
    // status. True whenever an engine exists.
    virtual bool saveClone (const juce::String& path) = 0;
    // Tone controls 0..10.
    virtual bool setMatchTone (float bass, float middle, float treble, float presence, bool isGuitar) = 0;
    virtual bool setRefineParameters (float gainDb, float masterDb, float bass, float middle, float treble,
                                      float presence, float chug, float sag) = 0;
    virtual bool setRouting (int guitarInput, int deviceReturn, int monitorLeft, int monitorRight, int deviceOutput,
                             bool usePlugin) = 0;
    // The hosted plug-in under test; an empty identifier removes it.
    virtual bool setPluginDUT (const juce::String& identifier) = 0;
    virtual void showPluginDUTEditor (bool show) = 0;
    virtual juce::String getPluginDUTName() = 0;
    virtual bool isPluginDUTEditorShowing() = 0;
    // Gain of everything sent to the device, in the program's dB.
    virtual void setOutputLevelDb (float levelDb) = 0;

protected:
    ~CloningInterface() = default;
};
