#include "circuits/tonestacks/tonestacks.h"

#include "circuits/tonestacks/tonestacks7410.h"
#include "circuits/tonestacks/tonestacksclassic.h"
#include "circuits/tonestacks/tonestacksdual.h"
#include "circuits/tonestacks/tonestacksodm.h"
#include "circuits/tonestacks/tonestackss100.h"
#include "circuits/tonestacks/tonestackstriode.h"
#include "circuits/tonestacks/tonestacksvolume.h"

namespace qv::stages
{
const netliststagetable tonestack_passive_british = [] {
    netliststagetable t;
    t.typeName = "tonestack_passive_british";
    t.keywords = "passive ts tone stack british marshall";
    t.categories = "Tonestacks";
    t.description = "A british style passive tone stack.";
    t.date = "140618";
    t.rows = {
        { "C1", 4.7e-10, nullptr, 0 },
        { "C2", 2.2e-08, nullptr, 0 },
        { "C3", 2.2e-08, nullptr, 0 },
        { "R1", 33000, nullptr, 0 },
        { "R2", 517000, nullptr, 0 },
        { "META_OUTZ_RInA", 1300, nullptr, 0 },
        { "POSITION_RPOT_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_TREBLE", 220000, nullptr, 1 },
        { "RPOT_BASS", 1000000, nullptr, 9 },
        { "POSITION_RPOT_BASS", 0.5, nullptr, 0 },
        { "RPOT_MID", 25000, nullptr, 1 },
        { "POSITION_RPOT_MID", 0.5, nullptr, 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 1;
    t.outputPins = "OutA";
    t.inputPins = "InA";
    return t;
}();
} // namespace qv::stages

void registerTonestackCircuits()
{
    // Catalogue order; the registry is searched by exact name, so the order
    // only decides how the entries are listed.
    qv::registerNetlistStages<tonestack_passive_californian, tonestack_passive_s100_guitar,
                              tonestack_passive_s100_bass, tonestack_passive_british, tonestack_passive_fox,
                              tonestack_passive_jms, tonestack_7410, tonestack_7410plus_rythm,
                              amp_ostrel_k20_tonestack, amp_ostrel_tk18_tonestack, amp_h_tonestack,
                              tonestack_passive_british_w_volume, tonestack_passive_bkrg_1st, flathill_gain_a,
                              tonestack_passive_flathill_dual, passive_tremchan_volume,
                              tonestack_passive_f_dual_input, tonestack_passive_bkrg_w_volume, simple_splitter,
                              qt_merger_splitter, qt_volume_treblebleed, tonestack_traxii, tonestack_2870,
                              tonestack_clean_traxii, tonestack_clean_2870, tonestack_7410plus_clean,
                              marlow_tonestack, tonestack_passive_nv7000>();
}
