/*
 * Registers the tube-stage circuits through a run of calls to one variadic template, whose
 * arguments are the stage types the included headers declare. A stage's place in the family comes
 * from the sequence of the calls together with its place inside an argument list, so moving a name
 * within a list or between lists changes what users see in the pickers.
 */
#include "circuits/tubes/tuberegistration.h"

#include "circuits/tubes/stages7410.h"
#include "circuits/tubes/stagesfoxflathill.h"
#include "circuits/tubes/stagesh.h"
#include "circuits/tubes/stagesjcm.h"
#include "circuits/tubes/stagesmarlow.h"
#include "circuits/tubes/stagesostrel.h"
#include "circuits/tubes/stagesqtlumentrax.h"
#include "circuits/tubes/stagess100moodsmith.h"
#include "circuits/tubes/stagestessel30.h"
#include "circuits/tubes/standardstages.h"
#include "circuits/tubes/standardstages2.h"
#include "circuits/tubes/tubetremolo.h"

// The family's fixed order, which is not alphabetical: modules' searches and
// the circuit pickers list the stages in it.
void registerTubeStageCircuits()
{
    // The numbers run from 01 to 35 without a gap; 20 onwards are declared in standardstages2.h.
    qv::registerNetlistStages<
        tubecircuit_standard_01, tubecircuit_standard_02, tubecircuit_standard_03, tubecircuit_standard_04,
        tubecircuit_standard_05, tubecircuit_standard_06, tubecircuit_standard_07, tubecircuit_standard_08,
        tubecircuit_standard_09, tubecircuit_standard_10, tubecircuit_standard_11, tubecircuit_standard_12,
        tubecircuit_standard_13, tubecircuit_standard_14, tubecircuit_standard_15, tubecircuit_standard_16,
        tubecircuit_standard_17, tubecircuit_standard_18, tubecircuit_standard_19, tubecircuit_standard_20,
        tubecircuit_standard_21, tubecircuit_standard_22, tubecircuit_standard_23, tubecircuit_standard_24,
        tubecircuit_standard_25, tubecircuit_standard_26, tubecircuit_standard_27, tubecircuit_standard_28,
        tubecircuit_standard_29, tubecircuit_standard_30, tubecircuit_standard_31, tubecircuit_standard_32,
        tubecircuit_standard_33, tubecircuit_standard_34, tubecircuit_standard_35>();

    // The suffixes are deliberately left unsorted: v1b stands before v1a, yet v2a before v2b.
    // Sorting them would reorder the listing.
    qv::registerNetlistStages<amp_traxii_ltp, amp_2870_ltp, amp_7410_ltp, amp_7410plus_ltp,
                              amp_7410_v1b, amp_7410_v1a, amp_7410_v2a, amp_7410_v2b,
                              amp_7410_v5b, amp_7410_v5a, amp_7410_v3b, amp_7410_v3a>();

    qv::registerNetlistStages<amp_ostrel_k20_v1, amp_ostrel_k20_v2, amp_ostrel_k20_driver, amp_ostrel_k20_driver_2,
                              amp_ostrel_k20_ltp, amp_ostrel_tk18_v1, amp_ostrel_tk18_v2>();

    qv::registerNetlistStages<marlow_2, marlow_3, marlow_4, marlow_5, marlow_6, marlow_ltp>();

    // amp_7410plus_clean belongs here, apart from the other 7410 names above, since position
    // counts and not the prefix.
    qv::registerNetlistStages<amp_7410plus_clean, s100_merger_stage, s100_ltp>();

    // tube_tremolo closes this list although its table and kernels live apart from the jcm stages,
    // in tubetremolo.cpp.
    qv::registerNetlistStages<jcm_a, jcm_b, jcm_c, jcm_d, jcm_e, jcm_f, jcm_ltp, tube_tremolo>();

    qv::registerNetlistStages<t30_a, t30_b, t30_c, t30_d, t30_e, t30_f, t30_g, t30_h, t30_i>();

    qv::registerNetlistStages<amp_h1, amp_h2, amp_h3, amp_h4, amp_h5, amp_h6, amp_h7, amp_h_ltp, amp_h_ltp_v2>();

    // A type added after nv7000_tube1 leaves the places of all earlier ones unchanged.
    qv::registerNetlistStages<amp_l20b, amp_f_ltp, amp_flathill_dual_ltp, amp_flathill_dual_driver, moodsmith_ltp,
                              amp_qt_ltp, nv7000_tube1>();
}
