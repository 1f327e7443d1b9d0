#pragma once

#include "circuits/framework/alut.h"
#include "circuits/framework/polefilter.h"
#include "circuits/netlist/slewstage.h"
#include "circuits/netlist/spicedeck.h"

// One netlist model of a circuit: its definition, the decks built from it
// with the hashes of the decks analysed last (spicemodelbase), and the
// analysed model the kernels play.
//
// poleFilter[k], by the transfer the analysis fits into it:
//   0 InA_OutA   1 InB_OutA   2 InA_OutB   3 InB_OutB   4 OutA_OutC
//   5 OutB_OutD  6 OutA_OutE  7 OutB_OutE  8 InA_DcIn   9 DcIn_DcOut
// A filter no analysis covers stays the identity of its construction.
//
// Path A of a stage runs poleFilter[0] (+ [1]), slewA, table A
// (flatFilter.table) and optionally poleFilter[4]; path B runs [2] (+ [3]),
// slewB, tableB and optionally [5]; OutE sums [6] of path A and [7] of B.
// In model A the tables' secondary curves hold model B's curves once the
// circuit's sagCurveReady is set.
template <typename T>
struct spicemodel : qv::spicemodelbase
{
    polefilter<double, 24> poleFilter[10];
    slewstage<T> slewA;
    slewstage<T> slewB;
    polefilter_flat<T> flatFilter; // halfPeakToPeak: the op-amp clip level; table: transfer table A
    alut<T, 256> tableB;           // transfer table B

    // On a new sample rate the deck hashes and impedances are forgotten; the
    // running state of filters 0 to 7 and of both slew stages is always
    // cleared (8 and 9 belong to the DC analysis and keep theirs).
    void resetRunState(double rate)
    {
        resetDeckState(rate);
        for (int i = 0; i < 8; ++i)
            poleFilter[i].clearHistories();
        slewA.clearState();
        slewB.clearState();
    }
};
