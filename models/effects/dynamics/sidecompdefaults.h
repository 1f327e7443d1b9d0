#pragma once

#include "models/effects/dynamics/dyniiicompdefaults.h"

// The start-up values of the side-chain compressor: the compressor's, and
// the key switch on.
struct ZEPH_SideCompDefaults : ZEPH_DynIIICompDefaults
{
    juce::var iSwitchIndex { 1 };
};

const ZEPH_SideCompDefaults& sideCompDefaults();
