#include "tonegraft/engine/clonefiles/tgclonefiles.h"

#include "circuits/framework/showalert.h"
#include "clones/cloneloading.h"
#include "clones/clonepackage.h"
#include "presets/simplearchive.h"
#include "tonegraft/engine/capture/stimcaplists.h"
#include "tonegraft/engine/clonefiles/capturefile.h"
#include "tonegraft/engine/clonefiles/clonesave.h"

#include <algorithm>
#include <cmath>

namespace kvtTG
{
namespace
{
// Stands in while no engine measures: every position unmeasured, so the
// tables give gain 1 and the build says its levels were not measured.
class NoLevels : public IMorphLevelSource
{
public:
    void reconfigureModel() override {}
    bool measureLevel (float&, float&) override { return false; }
};
} // namespace

// Plays the chord through the model as it is now set up and gives the RMS of the output as level
// and of the input as second. Output samples of 0.3 and -0.4 alone would give the square root of
// 0.25 / 2, about 0.354. Silence counts as measured, with level 0; the callers turn that into NaN
// or gain 1.
bool EngineMorphLevels::measureLevel (float& level, float& second)
{
    if (chordRate != engine.getSampleRate() || chord.empty())
    {
        chordRate = engine.getSampleRate();
        chord = pluckedChord (chordRate);
    }
    if (chord.empty())
        return false;
    auto& model = engine.getModel();
    model.reset();
    double in = 0.0, out = 0.0;
    for (const float x : chord)
    {
        const double y = static_cast<double> (model.processSample (x));
        in += static_cast<double> (x) * x;
        out += y * y;
    }
    model.reset();
    const auto n = static_cast<double> (chord.size());
    level = static_cast<float> (std::sqrt (out / n));
    second = static_cast<float> (std::sqrt (in / n));
    // One sample that is NaN or infinite spoils the whole sum, so this single check covers the
    // full chord.
    return std::isfinite (level);
}

IMorphLevelSource& TGCloneFiles::levelSource()
{
    if (levels != nullptr)
        return *levels;
    if (ownedLevels == nullptr)
        ownedLevels = std::make_unique<NoLevels>();
    return *ownedLevels;
}

void TGCloneFiles::attach (TGEngine<float>& engine)
{
    ownedLevels = std::make_unique<EngineMorphLevels> (engine);
    levels = ownedLevels.get();
}

bool TGCloneFiles::readPackage (const std::string& path, ClonePackageTrailer& package, int32_t& usedEntries)
{
    lastError.clear();
    const auto file = qv::fileForPath (juce::String::fromUTF8 (path.c_str()));
    // Read into a local record, so a failed read leaves the caller's package and count as they
    // were.
    ClonePackageTrailer trailer;
    if (path.empty() || ! file.existsAsFile() || ! loadClonePackageTrailer (file, trailer))
    {
        lastError = "The clone file " + qv::shownOnOneLine (file.getFullPathName()) + " has no package that can be read.";
        return false;
    }
    usedEntries = 0;
    for (bool used : usablePackageEntries (trailer, cloneFileSize (file)))
        usedEntries += used ? 1 : 0;
    package = trailer;
    return true;
}

bool TGCloneFiles::readClone (const std::string& path, WHModelA<float>& model)
{
    lastError.clear();
    if (path.empty() || ! loadCloneModelFile (model, path))
    {
        lastError = "The clone file " + qv::shownOnOneLine (path.data(), path.size()) + " could not be read.";
        return false;
    }
    return true;
}

bool TGCloneFiles::writeClone (const std::string& path, WHModelA<float>& model, ClonePackageTrailer& package)
{
    // The engine asks only for a clone it holds as valid.
    const auto result = saveCloneFile (model, true, path);
    lastError = result.error;
    if (result.ok)
        package = result.package;
    return result.ok;
}

bool TGCloneFiles::loadCaptureFile (const std::string& path, ITGCaptureUnit& first, ITGCaptureUnit& second)
{
    StimCapCaptureState state;
    const auto result = readCaptureFile (path, state);
    lastError = result.error;
    if (! result.ok)
        return false;
    // The state is moved into the unit, so the results below are asked of first, not of state.
    if (! first.setCaptureState (std::move (state)))
    {
        lastError = "The capture unit cannot take a capture file.";
        return false;
    }
    if (first.holdsLevelResults())
    {
        // The waveform tests the capture evaluation gives the second unit:
        // the floor test at the level the device's own one played, and the
        // upper test at the device's step threshold.
        const auto floorResult = first.getResult (stimCapIds::waveFloor);
        // Each test is added only when first holds a valid result for it, so second may get none,
        // one or two and the load still succeeds.
        if (floorResult.isValid())
        {
            TGStimCap_Test t;
            t.type = testWaveFloor;
            t.id = stimCapIds::waveFloorModel;
            t.levelDb = floorResult.test.levelDb;
            t.upperFrequency = floorResult.test.upperFrequency;
            t.floorDb = -120.0f;
            second.addTest (t);
        }
        const auto upperResult = first.getResult (stimCapIds::waveUpper);
        if (upperResult.isValid())
        {
            TGStimCap_Test t;
            t.type = testWaveUpper;
            t.id = stimCapIds::waveUpperModel;
            t.durationMs = 10000.0f;
            t.levelDb = upperResult.test.levelDb;
            t.upperFrequency = upperResult.test.upperFrequency;
            second.addTest (t);
        }
    }
    return true;
}

bool TGCloneFiles::saveCaptureFile (const std::string& path, ITGCaptureUnit& first)
{
    StimCapCaptureState state;
    if (! first.getCaptureState (state))
    {
        lastError = "There is no capture to save.";
        return false;
    }
    const auto result = writeCaptureFile (state, path);
    lastError = result.error;
    return result.ok;
}

void TGCloneFiles::buildMorph (const std::vector<std::string>& paths, int32_t morphType, WHModelA<float>& model)
{
    lastMorph = buildMorphFromList (model, manager, paths, morphType, levelSource());
    // A list of fewer than two clones leaves this empty too, as it ends morphing without an error.
    lastError = lastMorph.error;
}

void TGCloneFiles::reorderMorph (const std::vector<std::string>& names, int32_t morphType, WHModelA<float>& model)
{
    // The qualifier is needed because the member of the same name hides the free function. The
    // reordered flag is not asked for, so a refused order gives no message when the old one is
    // rebuilt.
    lastMorph = kvtTG::reorderMorph (model, names, morphType, levelSource());
    lastError = lastMorph.error;
}
} // namespace kvtTG
