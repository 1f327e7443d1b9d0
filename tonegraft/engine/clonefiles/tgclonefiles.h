#pragma once

// The engine's clone files: clone files read and written, capture files
// loaded and saved, and super-clone morphs built and reordered, each over
// the one routine that does that work (clonesave, capturefile, the morph
// manager). Every failure keeps its reason for the caller to show.

#include "clones/probesignals.h"
#include "tonegraft/engine/clonefiles/morphclonemanager.h"
#include "tonegraft/engine/clonefiles/morphleveltables.h"
#include "tonegraft/engine/tgengine.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

namespace kvtTG
{
class TGCloneFiles : public ITGCloneFiles
{
public:
    TGCloneFiles() = default;

    bool readPackage (const std::string& path, ClonePackageTrailer& package, int32_t& usedEntries) override;
    bool readClone (const std::string& path, WHModelA<float>& model) override;
    bool writeClone (const std::string& path, WHModelA<float>& model, ClonePackageTrailer& package) override;
    // Into the first unit; when that holds level results, the second unit
    // gets the waveform tests a recording would have given it, so the
    // loaded capture can be fitted again.
    bool loadCaptureFile (const std::string& path, ITGCaptureUnit& first, ITGCaptureUnit& second) override;
    bool saveCaptureFile (const std::string& path, ITGCaptureUnit& first) override;
    void buildMorph (const std::vector<std::string>& paths, int32_t morphType, WHModelA<float>& model) override;
    void reorderMorph (const std::vector<std::string>& names, int32_t morphType, WHModelA<float>& model) override;

    // Where the morph level tables are measured. Without one a morph still
    // builds, with its level gains left at 1 and the build reported as not
    // measured.
    void setLevelSource (IMorphLevelSource* source) noexcept { levels = source; }
    // Measures through the owning engine: the model reconfigured and a
    // picked chord played through it (EngineMorphLevels).
    void attach (TGEngine<float>& engine) override;

    // Why the last operation failed; empty after a success.
    const juce::String& getLastError() const noexcept { return lastError; }
    const MorphBuildResult& getLastMorphResult() const noexcept { return lastMorph; }

private:
    IMorphLevelSource& levelSource();

    juce::String lastError;
    MorphBuildResult lastMorph;
    MorphCloneManager<float> manager;
    IMorphLevelSource* levels = nullptr;
    std::unique_ptr<IMorphLevelSource> ownedLevels;
};

// The engine's level source: what the morph level tables measure. The
// level is the RMS of a picked chord (pluckedChord) played through the
// model from rest; `second` is the chord's own RMS. A guitar, not one steady
// tone, is what the tables must keep level: two clones that play a 200 Hz
// sine at one loudness can play a guitar 10 dB apart, and a morph levelled
// on the sine sagged by that much between them.
class EngineMorphLevels : public IMorphLevelSource
{
public:
    explicit EngineMorphLevels (TGEngine<float>& e) : engine (e) {}
    void reconfigureModel() override { engine.reconfigureModel(); }
    bool measureLevel (float& level, float& second) override;

private:
    TGEngine<float>& engine;
    std::vector<float> chord;
    double chordRate = 0.0;
};
} // namespace kvtTG
