#pragma once

#include "hosts/standalone/standaloneapplication.h"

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

    // The program's processor: the gig-mode processor with the cloning path.
    static std::unique_ptr<jAudioProcessor> createProcessor();
};
