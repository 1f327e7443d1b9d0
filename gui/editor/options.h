#pragma once

#include "circuits/framework/qualitymode.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// The user's program options: one XML element `options` in the shared data
// folder, "<prefix>_options.xml" ("Q5" for the simulator, "TG" for the
// cloning program), shared by the standalone program and both plug-ins.
// Every option is an attribute of the root element; each writer sets only
// its own attributes and keeps every other one, so the programs and pages
// never wipe out each other's settings.
//
// Six options are also process-wide flags, read wherever their behaviour
// matters. Four of them (quality mode, IR normalisation, old profiles, the
// A/B demonstration clip) live with the circuit framework
// (circuits/framework/qualitymode.h, included above) because the engine and
// the circuits read them; the two pairs below complete the twelve
// accessors. All are lock-free bytes: a reader sees the value stored last.

// Windows carrying a hosted plug-in's own editor stay above other windows.
void setAlwaysOnTopPlugins (bool on);
bool getAlwaysOnTopPlugins();
// Text-editing fields try to win back keyboard focus that a host took away.
void setRetainTextEditorFocus (bool on);
bool getRetainTextEditorFocus();

namespace qv
{
namespace optionNames
{
constexpr const char* root = "options";
constexpr const char* guiScaling = "gui_scaling";
constexpr const char* retainTextEditorFocus = "bRetainTextEditorFocus";
constexpr const char* alwaysOnTopPlugins = "bAlwaysOnTopPlugins";
constexpr const char* qualityModeIgnoreSR = "bQualityModeIgnoreSR";
constexpr const char* irNormalization = "bIRnormalization";
constexpr const char* ignoreOldProfiles = "bIgnoreOldVexilProfiles";
constexpr const char* comboDemo = "bVexilcomboDemo";
} // namespace optionNames

constexpr double defaultGuiScaling = 1.5;
constexpr double minimumGuiScaling = 0.5;
constexpr double maximumGuiScaling = 2.0;

// Two scales count as the same choice within this distance.
bool guiScalesDiffer (double a, double b);

// The shared data folder's options file and GUI-scale flag file; an invalid
// File while the shared data folder is unknown.
juce::File optionsFile();
juce::File keepGuiSettingsFile();

// The root element of the file when it is usable: it exists, is not larger
// than any options file could reasonably be, parses, and its root is named
// `options`. Null otherwise; nothing is reported.
std::unique_ptr<juce::XmlElement> readOptions (const juce::File& file);

// A boolean attribute: true when its first character after leading white
// space is 1, t, T, y or Y; the fallback when it is missing or there is no
// usable element.
bool optionBool (const juce::XmlElement* options, const char* name, bool fallback);
// `gui_scaling` as stored (not clamped); 1.5 when missing, unreadable or not
// finite.
double storedGuiScaling (const juce::XmlElement* options);
// Into 0.5 to 2.0; NaN gives 1.5.
double clampGuiScaling (double scale);

// The write rule. Under a process-wide lock: take the file's `options`
// element (or a new one when it is missing or unusable), let change set the
// writer's own attributes, and write the whole document back atomically
// (UTF-8 declaration, lines wrapped at 60). A file that exists but is not a
// usable options file is first copied beside itself as
// "<name>.bak" (or the next free "<name> (n).bak") so that its content is not
// lost; when that copy cannot be made nothing is written. False when the
// file was not written; problem (optional) says why.
bool updateOptions (const juce::File& file, const std::function<void (juce::XmlElement&)>& change,
                    juce::String* problem = nullptr);

// What the engine takes at its creation: the quality mode, old-profile,
// combo-demo and IR-normalisation flags (defaults off, off, off, on). An
// unusable file leaves the four flags as they are.
void applyEngineOptions (const juce::File& file);

// What an editor takes at its creation. On the desktop platform (0) with a
// usable file: `gui_scaling` clamped, and the focus and on-top flags set
// (default off); with an unusable file the scale is 1.5 and the flags stay.
// The tablet (1) and compact (2) platforms read nothing and get 1.5.
double applyEditorOptions (const juce::File& file, int guiPlatform);

// The standalone splash's scale: `gui_scaling` clamped, 1.5 without a usable file.
double splashGuiScaling (const juce::File& file);

// The editor's "Reset" answer to the scale question: writes `gui_scaling`
// 1.5 by the write rule, only when the file exists and is usable. True when
// it was written.
bool resetGuiScalingToNormal (const juce::File& file);

// The editor's check at its creation: when the flag file exists as a file it
// is deleted and the answer is true (the editor then asks about the scale).
bool takeKeepGuiSettingsFlag (const juce::File& flagFile);
// After a scale change: the flag file exists exactly when the chosen scale
// is not the normal 1.5. Failures are not reported.
void updateKeepGuiSettingsFlag (const juce::File& flagFile, double chosenScale);
} // namespace qv
