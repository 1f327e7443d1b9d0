#pragma once

// The process-wide option "bQualityModeIgnoreSR" (default off): when on, a
// module that prefers a doubled rate doubles it at any host rate. The
// engine's constructor feeds it from the options file; modules read it when
// they prepare.
void setQualityModeIgnoreSR (bool ignoreSampleRate);
bool getQualityModeIgnoreSR();

// The options file's "bIgnoreOldVexilProfiles" (default off: outdated
// profiles are announced) and "bIRnormalization" (default on: impulse
// responses are scaled to the engine rate).
void setIgnoreOldVexilProfiles (bool ignore);
bool getIgnoreOldVexilProfiles();
void setIRNormalization (bool on);
bool getIRNormalization();

// The options file's "bVexilcomboDemo" (default off): the first-generation
// amp profiler offers its A/B demonstration clip at the end of a run.
void setVexilComboDemo (bool on);
bool getVexilComboDemo();
