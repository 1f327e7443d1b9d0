// JUCE's VST2 host code includes the SDK's header names; Debian's fst headers
// stand in for them.
#pragma once

// fst declares the speaker arrangement with an open array of speakers, so its
// size is that of the header alone; JUCE allocates arrangements by that size
// plus the speakers beyond eight, as the SDK's type holds eight in place, and
// writes past the block. The type JUCE sees keeps fst's layout with the eight.
#define VstSpeakerArrangement qvFstOpenSpeakerArrangement
#include <pluginterfaces/fst/aeffect.h>
#undef VstSpeakerArrangement

typedef struct
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[8];
} VstSpeakerArrangement;
