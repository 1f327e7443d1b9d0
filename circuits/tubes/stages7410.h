#pragma once

#include "circuits/netlist/netliststage.h"

// Preamplifier stages and phase splitter of the 7410 amplifier, the clean
// gain stage and phase splitter of the 7410+, and the phase splitter of the
// 2870.
QV_NETLIST_STAGE(amp_2870_ltp)
QV_NETLIST_STAGE(amp_7410_ltp)
QV_NETLIST_STAGE(amp_7410_v1a)
QV_NETLIST_STAGE(amp_7410_v1b)
QV_NETLIST_STAGE(amp_7410_v2a)
QV_NETLIST_STAGE(amp_7410_v2b)
QV_NETLIST_STAGE(amp_7410_v3a)
QV_NETLIST_STAGE(amp_7410_v3b)
QV_NETLIST_STAGE(amp_7410_v5a)
QV_NETLIST_STAGE(amp_7410_v5b)
QV_NETLIST_STAGE(amp_7410plus_clean)
QV_NETLIST_STAGE(amp_7410plus_ltp)

namespace qv::stages
{
// One registry descriptor serves two phase splitters (the 7410's and the
// Trax II's); both tables point at these texts so the entries cannot drift
// apart. Constant-initialised, so any translation unit may read them during
// static initialisation.
inline constexpr char feedbackLtpKeywords[] = "tube long tail pair ltp phase splitter feedback fbk";
inline constexpr char presenceResonanceLtpDescription[] = "Phase splitter. With Feedback (presence & resonance)";
inline constexpr char tubeStagesCategory[] = "Tube stages";
inline constexpr char tubeStagesDate[] = "140618";
} // namespace qv::stages
