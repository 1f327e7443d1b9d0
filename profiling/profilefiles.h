#pragma once

#include "circuits/framework/jbuffer.h"

#include <juce_core/juce_core.h>

namespace juce
{
class Component;
}

// Profile files (".vexilprofile": a measured magnitude response and the rate
// it was measured at) and the matcher's tuning file "/Q5_vexil.xml" in the
// shared data folder, one section per settings name ("input_options",
// "output_options").
namespace qv
{
constexpr juce::uint32 profileHeaderTag = 0x59264485u;
constexpr juce::uint32 profileResponseTag = 0x15583726u;
// What a profile file may ask for before anything is allocated.
constexpr juce::uint32 maxProfileDescriptionBytes = 1u << 20;
constexpr juce::uint32 maxProfileResponseValues = 1u << 20;

constexpr const char* profileFileExtension = ".vexilprofile";
constexpr const char* vexilSettingsFileName = "/Q5_vexil.xml";
constexpr const char* vexilSettingsRoot = "vexil";
constexpr const char* outdatedProfileTitle = "Vexil profile load";
constexpr const char* vexilSettingsMissingText =
    "Error opening settings file for Vexil engine. Using default entered when very tired.";

// The settings file's path in the shared data folder (empty while that
// folder is unknown).
juce::String vexilSettingsPath();
} // namespace qv

// Reads one profile from the stream's current position into sampleRate and
// values (one double per stored float; non-finite floats read as 0). Fails
// on a wrong tag, an unreadable description, a size the stream cannot hold
// or above the caps, an empty response, or a rate that is negative or not
// finite; the stream is then put back where the failing header began and
// values is empty. An outdated profile loads all the same, and is announced
// over parent (unless the player turned that off, or pathText lies in an
// archive).
bool readProfileData (juce::InputStream& stream, double& sampleRate, jbuffer<double>& values, juce::Component* parent,
                      const juce::String& pathText);

// Writes the profile layout (description block with the rate and the current
// creation method, then the response as floats). False when the stream
// refused a write or the response is larger than a reader accepts (nothing
// is written then).
bool writeProfileData (juce::OutputStream& stream, double sampleRate, const jbuffer<double>& response);

// The analysis settings of a spectrum profile, as read from a settings
// section. The fallbacks here are used when the file or section is missing.
struct spectrumanalysissettings
{
    bool PerChunkSmoothing = false;
    int SmoothingParameter = 40;
    int SmoothingParameterUpper = 40;
    int SmoothingDcHz = 30;
    int LowerSmoothingHz = 2000;
    int upperSmoothingHz = 5000;
    double m_fSmoothing5Hz = 0.0;
    double m_fSmoothing100Hz = 0.0;
    double m_fSmoothing5kHz = 0.0;
    juce::String m_cWindowingFunction;
    int AnalyzisChunkSize = 16384;

    // Derived from the above for the profile's rate.
    double lowerCornerBin = 0.0;
    double upperCornerBin = 0.0;
    double lowerDivisor = 40.0;
    double upperDivisor = 40.0;

    // Whether the values came from the settings file.
    bool fromFile = false;
};

// Fills settings from the section settingsName of the settings file, for a
// profile at sampleRate (which fixes the chunk size). A missing file, root or
// section leaves the fallbacks and shows the "very tired" alert. The window
// name is kept when nothing is read.
void readAnalysisSettings (const juce::String& settingsName, double sampleRate, spectrumanalysissettings& settings);

// The player settings of a profile player.
struct profileplayersettings
{
    juce::String settingsName;
    bool m_bNormalizeIR = false;
    bool m_bPerceptualNormalization = true;
    int m_iLowerPowerClipHz = 0;
    int m_iUpperPowerClipHz = 0;
    bool extremeDamping = false;
    double m_fExtremePowerDampingThresholdDb = 20.0;
    int m_iPlayerFFTChunkSize = 512;
};

// Stores the name and fills the rest from that section; anything missing
// falls back silently.
void readPlayerSettings (const juce::String& settingsName, profileplayersettings& settings);
