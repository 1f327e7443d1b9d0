#pragma once

#include "circuits/netlist/netliststage.h"

// The phase splitters of the QT 50 and the Trax II and a gain stage of the
// Lumen 20. The Trax II splitter shares its registry descriptor with the
// 7410's (see stages7410.h).
QV_NETLIST_STAGE(amp_qt_ltp)
QV_NETLIST_STAGE(amp_l20b)
QV_NETLIST_STAGE(amp_traxii_ltp)
