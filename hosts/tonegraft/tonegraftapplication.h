#pragma once

#include "hosts/standalone/standaloneapplication.h"
#include "tonegraft/engine/tgengine.h"

#include <cstdint>
#include <memory>

// The cloning program's application object: the standalone shell with the
// product prefix "TG", so its window reads "Tonegraft", its state files in
// the shared data folder begin with "TG_", it holds an instance lock of its
// own and its engines keep the clone player first in chain A.
class tonegraftApp : public theApp
{
public:
    static constexpr const char* productPrefixText = "TG";

    tonegraftApp();

    // The standalone start-up, with the cloud page's web view offered to the
    // wizard library.
    void initialise (const juce::String& commandLine) override;

    // How the fit's genetic search draws and spreads its work. The program
    // runs with a fresh stream per fit on every core; qv-clone fixes the
    // seed so a run repeats.
    struct FitOptions
    {
        bool fixedSeed = false;
        std::uint64_t seed = 0;
        bool multiThreaded = true;
    };

    // The collaborators of one cloning engine: two capture units (the
    // recording's and the model tests'), the clone files and a fitting
    // profiler made on the engine's first fit.
    static kvtTG::TGEngineParts makeEngineParts();
    static kvtTG::TGEngineParts makeEngineParts (FitOptions options);

    // The program's processor: the gig-mode processor with the cloning path.
    static std::unique_ptr<jAudioProcessor> createProcessor();
};
