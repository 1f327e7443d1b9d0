/*
 * Holds a fixed set of tube, op-amp and divider netlist models and answers look-ups into it by
 * name, name plus variant, alias or position. The data is compiled in as plain C strings; the
 * first use turns it into one shared vector of stockmodel objects, and the searches scan that
 * vector from the front. The look-up functions reach the vector through a single accessor that
 * builds it on demand, so callers need no set-up call. Model names and aliases are compared
 * without regard to case, and a search that finds nothing gives a null pointer or an empty string.
 * Returned pointers refer to elements of the shared vector, which is not changed once built, so
 * callers can keep them without owning them.
 */
#include "circuits/netlist/stockmodels.h"

#include <mutex>

namespace
{
// Compile-time form of one model. It holds only pointers and initializer_lists, which do not own
// their elements: the arrays behind them live as long as the static table, so a list must not be
// assigned from a temporary in a function.
struct StockRecord
{
    // Not unique: each model has a "dc" and a "pz" record whose names agree when case is ignored,
    // such as "12AT7_VL" and "12at7_vl". The dc record comes before its pz partner, so a search by
    // name alone meets dc first.
    const char* name;
    const char* kind;
    const char* variant;
    // Empty in the dc records; where a model has text, it sits in the pz record.
    // getStockModelDescription relies on skipping the empty ones.
    const char* description;
    // Equals the name in most records. Five pz tube records carry a shorter form instead, such as
    // "EL34" for "el34_vl", while their dc partners repeat the name.
    const char* alias;
    // These are the node names that the netlist lines refer to, so renaming a pin means editing
    // the lines as well. Names can differ between the variants of one model: 12AX7A_VL calls its
    // first pin "A" in dc and "P" in pz, so only the position matches across the two.
    std::initializer_list<const char*> pins;
    // SPICE-style element lines. A name in braces stands for a value supplied separately: {AOL}
    // and {GBW} have entries in the same record's properties, whereas {gm}, {gm1} and {gm3} have
    // none there and must be supplied by whoever uses the lines.
    std::initializer_list<const char*> lines;
    // Default values as text, and they may differ between variants: lm308 has an AOL of 100000 in
    // dc but 300000 in pz. In the pz op-amps GBW sizes C3 as AOL/GBW/(2 pi). For lf347 that is
    // 200000/3000000/6.283, about 0.0106 F, which with the 1 ohm R3 puts the pole at 15 Hz, and 15
    // Hz times the gain of 200000 gives back the 3 MHz.
    std::initializer_list<std::pair<const char*, const char*>> properties;
};

// The record order is part of the interface (look-ups take the first match,
// the tweak editors number the records), so it must not change.
const StockRecord kStockRecords[] = {
    { "12AT7_VL", "triode", "dc", "", "12AT7_VL",
      { "P", "G", "K" },
      { "Bp P K I=(0.0253900853m)*uramp(V(P,K)*ln(1.0+(-0.002225559277)+exp((2.167148412)+(2.167148412)*((98.41058113)+(-236.6932297m)*V(G,K))*V(G,K)/sqrt((21.28395113)**2+(V(P,K)-(-33.16307233))**2)))/(2.167148412))**(1.238709418)",
        "Cgp G P 1.5pF",
        "Cgk G K 2.2pF",
        "Cpk P K 0.5pF" },
      {  } },
    { "12at7_vl", "triode", "pz", "", "12at7_vl",
      { "P", "G", "K" },
      { "",
        "G1 K P G K {gm}",
        "",
        "Cgp G P 1.7p" },
      {  } },
    { "12AU7A_VL", "triode", "dc", "", "12AU7A_VL",
      { "P", "G", "K" },
      { "Bp P K I=(0.01701593477m)*uramp(V(P,K)*ln(1.0+(-0.1251806139)+exp((1.234948774)+(1.234948774)*((34.50197863)+(-26.60747394m)*V(G,K))*V(G,K)/sqrt((22.53603268)**2+(V(P,K)-(-4.400778147))**2)))/(1.234948774))**(1.369425091)",
        "Cgp G P 1.5pF",
        "Cgk G K 1.6pF",
        "Cpk P K 0.4pF" },
      {  } },
    { "12AU7A_VL", "triode", "pz", "", "12AU7A_VL",
      { "P", "G", "K" },
      { "",
        "G1 K P G K {gm}",
        "",
        "Cgk G K 1.6pF",
        "" },
      {  } },
    { "12AX7A_VL", "triode", "dc", "", "12AX7A_VL",
      { "A", "G", "K" },
      { "Bca\tca  0\tV=45+V(A,K)+95.43*V(G,K)",
        "Bre\tre  0\tV=URAMP(V(A,K)/5)-URAMP(V(A,K)/5-1)",
        "Baa\tA   K\tI=V(re,0)*0.000001147*(URAMP(V(ca,0))**1.5)",
        "Bgg\tG   K\tI=0.000005*(URAMP(V(G,K)+0.2)**1.5)",
        "Cgk G  K  1.6P",
        "Cgp G  A  1.7P",
        "Cpk A  K  0.46P" },
      {  } },
    { "12AX7A_vl", "triode", "pz", "", "12AX7A_vl",
      { "P", "G", "K" },
      { "",
        "G1 K P G K {gm}",
        "",
        "Cgp G P 1.7p" },
      {  } },
    { "12AX7A_kr", "triode", "dc", "", "12AX7A_kr",
      { "P", "G", "K" },
      { "Bp  P K  I=((0.001162961073m)+(0.0001179305949m)*V(G,K))*uramp((89.27317344)*V(G,K)+V(P,K)+(50.06656412))**1.5 * V(P,K)/(V(P,K)+(1.191219264))",
        "Cgk G K 1.6p",
        "Cgp G P 1.6p",
        "Cpk P K 0.33p" },
      {  } },
    { "12AX7A_kr", "triode", "pz", "", "12AX7A_kr",
      { "P", "G", "K" },
      { "",
        "G1 K P G K {gm}",
        "",
        "Cgp G P 1.6p" },
      {  } },
    { "6l6gc_vl", "tetrode", "dc", "", "6l6gc_vl",
      { "A", "S", "G", "K" },
      { "Bat\tat  0\tV=0.636*ATAN(V(A,K)/5)",
        "Bme\tme  0\tV=(URAMP(V(A,K))**1.5)/1750",
        "Bmup\tmup 0\tV=1-(URAMP(V(K,G)-30)/2000)",
        "Bmu\tmu  0\tV=V(G,K)*V(mup)",
        "Bgs\tgs  0\tV=URAMP(URAMP(V(A,K)/2.5)+V(S,K)*15.15+V(mu)*134)",
        "Bgs2\tgs2 0\tV=(V(gs)**1.5)*0.8E-6",
        "Bsd\tsd  0\tV=URAMP(V(gs2)*V(at)-V(me))",
        "Bcath\tcc  0\tV=V(gs2)*V(at)-V(sd)",
        "Ba\tA   K\tI=V(cc)",
        "Bscrn\tsc  0\tV=0.76*V(gs2)*(1.1-V(at))",
        "Bs\tS   K\tI=V(sc)",
        "Bg\tG   K\tI=(URAMP(V(G,K)+1)**1.5)*(1.25-V(at))*650E-6",
        "Cg1\tG   K\t5.0p",
        "Cgs\tG   S\t5.0p",
        "Cak\tA   K\t6.5p",
        "Cg1a\tG   A\t0.6p",
        "" },
      {  } },
    { "6l6gc_vl", "tetrode", "pz", "The 6L6 is interchangable with KT66. It's a relatively high power output tube rated at about 50-60W per pair.\n\nSuggested use (PP):\nIdle current: 44mA - 60mA.\nPlate voltage: 360V - 450V.\nTransformer impedance: 3.0k - 7.0k Ohm\nGrid bias: -25V to -40V\n", "6L6GC",
      { "A", "S", "G", "K" },
      { "G1 K A G K {gm1}",
        "G3 K S G K {gm3}",
        "Cg1\tG   K\t5.0p",
        "Cgs\tG   S\t5.0p",
        "Cak\tA   K\t6.5p",
        "Cg1a\tG   A\t0.6p",
        "" },
      {  } },
    { "6v6_vl", "tetrode", "dc", "", "6v6_vl",
      { "A", "S", "G", "K" },
      { "Bat\tat\t0\tV=0.636*ATAN(V(A,K)/10)",
        "Bme\tme\t0\tV=PWR(LIMIT(V(A,K),0,2000),1.5)/1300",
        "Bgs\tgs\t0\tV=LIMIT(V(A,K)/600+V(S,K)/14+V(G,K)*0.65,0,1E6)",
        "Bgs2\tgs2\t0\tV=PWRS(V(gs),1.5)*1.45E-3",
        "Bcath  \tcc    \t0 \tV=LIMIT(V(gs2)*V(at),0,V(me))",
        "Ba     \tA     \tK     \tI=V(cc)",
        "Bscrn\tsc\t0\tV=0.7*V(gs2)*(1.1-V(at))",
        "Bs     \tS     \tK\tI=V(sc)*LIMIT(V(S,K),0,10)/10",
        "Bg\tG\tK\tI=PWR(LIMIT(V(G,K)+1,0,1E6),1.5)*(1.25-V(at))*650E-6",
        "Cg1\tG\tK\t7.5p",
        "Cgs \tG  \tS  \t4.5p",
        "Cak\tA\tK\t9p",
        "Cg1a\tG\tA\t0.7p",
        "" },
      {  } },
    { "6v6_vl", "tetrode", "pz", "The 6V6 is interchangable with KT63. It's a relatively low power output tube rated at about 12-15W per pair.\n\nSuggested use (PP):\nIdle current: 35mA\nPlate voltage: 250V - 290V\nTransformer impedance: 8k - 10k\nBias: -15V to -19V\n", "6V6",
      { "A", "S", "G", "K" },
      { "G1 K A G K {gm1}",
        "G3 K S G K {gm3}",
        "Cg1\tG   K\t7.5p",
        "Cgs\tG   S\t5.0p",
        "Cak\tA   K\t9p",
        "Cg1a\tG   A\t0.7p",
        "" },
      {  } },
    { "divider", "misc", "dc", "", "divider",
      { "In", "Out" },
      { "E1 Out 0 In 0 1",
        "R4 In 0 1meg" },
      {  } },
    { "divider", "misc", "pz", "", "divider",
      { "In", "Out" },
      { "E1 Out 0 In 0 1",
        "R4 In 0 1meg" },
      {  } },
    { "ef86_vl", "tetrode", "dc", "", "ef86_vl",
      { "A", "S", "G", "K" },
      { "",
        "Bmu\tmu 0\tV=V(G,K)+URAMP(V(K,G)-3)*0.4",
        "Bat\tat  0\tV=0.636*ATAN(V(A,K)/15)",
        "Bgs\tgs  0\tV=URAMP(V(S,K)/27.5+V(mu)*1.32+1)",
        "Bgs2\tgs2 0\tV=URAMP(V(gs))**1.5",
        "Bcath  \tcc  0 \tV=V(gs2)*V(at)",
        "Ba     \tA   K  \tI=5.83E-4*V(cc)",
        "Bs\tS   K\tI=0.5E-3*V(gs2)*(1.1-V(at))",
        "Cg1\tG   K\t3.8p",
        "Cak\tA   K\t5.3p",
        "Cg1a\tG   A\t0.05p",
        "" },
      {  } },
    { "ef86_vl", "tetrode", "pz", "The EF86 is a very low power output tube that can also be used as a preamp tube.\n\nSuggested use (PP):\nIdle current: 3mA\nPlate voltage: 250V\nTransformer impedance: 100k - 200k\nCahode resistor: 1k\nBias: -2V\n", "EF86",
      { "A", "S", "G", "K" },
      { "",
        "G1 K A G K {gm1}",
        "G3 K S G K {gm3}",
        "Cg1\tG   K\t3.8p",
        "Cak\tA   K\t5.3p",
        "Cg1a\tG   A\t0.05p",
        "" },
      {  } },
    { "el34_vl", "tetrode", "dc", "", "el34_vl",
      { "A", "S", "G", "K" },
      { "Bat\tat\t0\tV=0.636*ATAN(V(A,K)/23)",
        "Bgs\tgs\t0\tV=LIMIT(V(S,K)/9.3+V(G,K)*0.95,0,1E6)",
        "Bgs2\tgs2\t0\tV=PWRS(V(gs),1.5)",
        "Bcath  \tcc    \t0 \tV=V(gs2)*V(at)",
        "Ba     \tA     \tK     \tI=1.86E-3*V(cc)",
        "Bscrn\tsc\t0\tV=V(gs2)*(1.1-V(at))",
        "Bs     \tS     \tK\tI=1.518E-3*V(sc)*LIMIT(V(S,K),0,10)/10",
        "Bg\tG\tK\tI=PWR(LIMIT(V(G,K)+1,0,1E6),1.5)*50E-6",
        "Cg1\tG\tK\t15.4p",
        "Cak\tA\tK\t8.4p",
        "Cg1a\tG\tA\t1.1p",
        "" },
      {  } },
    { "el34_vl", "tetrode", "pz", "The EL34 is interchangable with 6CA7, KT77. It's a high power output tube rated at about 50-100W per pair.\n\nSuggested use (PP):\nIdle current: 30mA - 40mA\nPlate voltage: 350V - 500V\nTransformer impedance: 2.0k - 4.0k Ohm\nGrid bias: -40V to -50V\n", "EL34",
      { "A", "S", "G", "K" },
      { "G1 K A G K {gm1}",
        "G3 K S G K {gm3}",
        "Cg1\tG\tK\t15.4p",
        "Cak\tA\tK\t8.4p",
        "Cg1a\tG\tA\t1.1p",
        "" },
      {  } },
    { "el84_vl", "tetrode", "dc", "", "el84_vl",
      { "A", "S", "G", "K" },
      { "",
        "Eat\tat\t0\tVALUE={0.636*ATAN(V(A,K)/15)}",
        "Egs\tgs\t0\tVALUE={LIMIT(V(S,K)/19+V(G,K)+V(A,K)/1400,0,1E6)}",
        "Egs2\tgs2\t0\tVALUE={PWRS(V(gs),1.5)}",
        "Ecath  \tcc    \t0 \tVALUE={V(gs2)*V(at)}",
        "Ga     \tA     \tK     \tVALUE={3.2E-3*V(cc)}",
        "Escrn\tsc\t0\tVALUE={V(gs2)*(1.1-V(at))}",
        "Gs     \tS     \tK\tVALUE={2.0E-3*V(sc)*LIMIT(V(S,K),0,10)/10}",
        "Gg\tG\tK\tVALUE={PWR(LIMIT(V(G,K)+1,0,1E6),1.5)*50E-6}",
        "Cg1\tG\tK\t10.8p",
        "Cak\tA\tK\t6.5p",
        "Cg1a\tG\tA\t0.5p",
        "" },
      {  } },
    { "el84_vl", "tetrode", "pz", "The EL84 is interchangable with 6BQ5. It's a relatively low power output tube rated at about 15-20W per pair.\n\nSuggested use (PP):\nIdle current: 30mA - 40mA.\nPlate voltage: 250V - 350V.\nTransformer impedance: 4.0k - 8.0k Ohm\nCahode resistor: 100 Ohm - 150 Ohm\nBias: -10V to -12V\n", "EL84",
      { "A", "S", "G", "K" },
      { "G1 K A G K {gm1}",
        "G3 K S G K {gm3}",
        "",
        "Cg1\tG\tK\t10.8p",
        "Cak\tA\tK\t6.5p",
        "Cg1a\tG\tA\t0.5p",
        "" },
      {  } },
    { "ideal_opamp", "opamp", "dc", "", "ideal_opamp",
      { "pos", "neg", "out" },
      { "G1 0 out neg pos {AOL}" },
      { { "AOL", "100000" } } },
    { "ideal_opamp", "opamp", "pz", "Nearly ideal opamp with no characteristics", "ideal_opamp",
      { "pos", "neg", "out" },
      { "G1 0 out neg pos {AOL}" },
      { { "AOL", "100000" } } },
    { "jcm4558", "opamp", "dc", "", "jcm4558",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1" },
      { { "AOL", "100000" } } },
    { "jcm4558s", "opamp", "dc", "", "jcm4558s",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1" },
      { { "AOL", "100000" } } },
    { "jcm4558ss", "opamp", "dc", "", "jcm4558ss",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1" },
      { { "AOL", "100000" } } },
    { "jcm4558ss", "opamp", "pz", "Vintage opamp used found in many devices, for example the Greener. It is claimed to possess a favourable sound. The 'ss' modification has super low slew rate and delivers crazy crunch on higher gains.", "jcm4558ss",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1.",
        "C3 3 0 {AOL/GBW/6.28318530717959}" },
      { { "slewrate", "500000" }, { "AOL", "100000" }, { "GBW", "1000000" } } },
    { "jcm4558s", "opamp", "pz", "Vintage opamp used found in many devices, for example the Greener. It is claimed to possess a favourable sound. The 's' modification has extra low slew rate and delivers more crunch on higher gains.", "jcm4558s",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1.",
        "C3 3 0 {AOL/GBW/6.28318530717959}" },
      { { "slewrate", "1000000" }, { "AOL", "100000" }, { "GBW", "2200000" } } },
    { "jcm4558", "opamp", "pz", "Vintage opamp used found in many devices, for example the Greener. It is claimed to possess a favourable sound.", "jcm4558",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1.",
        "C3 3 0 {AOL/GBW/6.28318530717959}" },
      { { "slewrate", "2200000" }, { "AOL", "100000" }, { "GBW", "2800000" } } },
    { "lf347", "opamp", "dc", "", "lf347",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1" },
      { { "AOL", "200000" } } },
    { "lf347", "opamp", "pz", "High bandwidth and slewrate", "lf347",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1.",
        "C3 3 0 {AOL/GBW/6.28318530717959}" },
      { { "slewrate", "13000000" }, { "AOL", "200000" }, { "GBW", "3000000" } } },
    { "lm308", "opamp", "dc", "", "lm308",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1." },
      { { "AOL", "100000" } } },
    { "lm308s", "opamp", "dc", "", "lm308s",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1." },
      { { "AOL", "100000" } } },
    { "lm308ss", "opamp", "dc", "", "lm308ss",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1." },
      { { "AOL", "100000" } } },
    { "lm308ss", "opamp", "pz", "Classic opamp used in many devices, for example the Black Death. The 'ss' modification has super low slew rate and delivers crazy crunch on higher gains.", "lm308ss",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1",
        "C3 3 0 {AOL/GBW/6.28318530717959}" },
      { { "slewrate", "80000" }, { "AOL", "300000" }, { "GBW", "400000" } } },
    { "lm308s", "opamp", "pz", "Classic opamp used in many devices, for example the Black Death. The 's' modification has extra low slew rate and delivers more crunch on higher gains.", "lm308s",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1",
        "C3 3 0 {AOL/GBW/6.28318530717959}" },
      { { "slewrate", "120000" }, { "AOL", "300000" }, { "GBW", "400000" } } },
    { "lm308", "opamp", "pz", "Classic opamp used in many devices, for example the Black Death. It has a very low slew rate.", "lm308",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1",
        "C3 3 0 {AOL/GBW/6.28318530717959}" },
      { { "slewrate", "200000" }, { "AOL", "300000" }, { "GBW", "400000" } } },
    { "lm741", "opamp", "dc", "", "lm741",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1." },
      { { "AOL", "100000" } } },
    { "lm741", "opamp", "pz", "Relatively high bandwidth but medium slew rate.", "lm741",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1",
        "C3 3 0 {AOL/GBW/6.28318530717959}" },
      { { "slewrate", "500000" }, { "AOL", "300000" }, { "GBW", "1000000" } } },
    { "op07", "opamp", "dc", "", "op07",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1." },
      { { "AOL", "100000" } } },
    { "op07", "opamp", "pz", "A bit higher slew rate and bandwidth than the lm308 which is found in the Black Death.", "op07",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1",
        "C3 3 0 {AOL/GBW/6.28318530717959}" },
      { { "slewrate", "300000" }, { "AOL", "300000" }, { "GBW", "600000" } } },
    { "tl071", "opamp", "dc", "", "tl071",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1." },
      { { "AOL", "100000" } } },
    { "tl071", "opamp", "pz", "Clean opamp with high bandwidth. Can be considered relatively hi-fi.", "tl071",
      { "1", "2", "3" },
      { "G1 0 3 2 1 {AOL}",
        "R3 3 0 1",
        "C3 3 0 {AOL/GBW/6.28318530717959}" },
      { { "slewrate", "1500000" }, { "AOL", "300000" }, { "GBW", "3000000" } } },
};

// Gives raw access without building, so before fill has run the vector is empty. Look-ups must go
// through models() instead.
std::vector<stockmodel>& table()
{
    // The language makes the construction of this local static thread-safe, but that covers only
    // the empty vector; filling it is protected separately by builtFlag.
    static std::vector<stockmodel> models;
    return models;
}

// A once_flag cannot be reset, so after a successful build the table stays as it is for the rest
// of the process.
std::once_flag builtFlag;

// Appends without clearing first, so a second run would duplicate every record and double the
// count. It must therefore run only through builtFlag.
void fill()
{
    // This has to be table(), not models(): models() would enter call_once again on the same flag
    // while this call is still active, and that deadlocks.
    auto& models = table();
    models.reserve(std::size(kStockRecords));

    // Copying in array order makes a record's position in kStockRecords its index in
    // getStockModel, and keeps "first match" meaning the same in both.
    for (const auto& r : kStockRecords)
    {
        stockmodel m;
        // juce::String expects a plain const char* to hold only ASCII, so table text with
        // characters above 127 would need an explicit encoding such as CharPointer_UTF8.
        m.name = r.name;
        m.kind = r.kind;
        m.variant = r.variant;
        m.description = r.description;
        m.alias = r.alias;
        for (auto* p : r.pins)
            m.pins.add(p);
        // Blank lines are passed on like the others, not filtered out here.
        for (auto* l : r.lines)
            m.lines.add(l);
        // The order is kept, so if a key were listed twice the earlier entry would win in
        // getProperty.
        for (const auto& kv : r.properties)
            m.properties.emplace_back(kv.first, kv.second);
        // m is created afresh on each pass, so moving out of it leaves nothing stale for the next
        // record.
        models.push_back(std::move(m));
    }
}

// The accessor for all readers. A thread that arrives during the build waits in call_once until
// fill has finished and then sees the complete vector; after that, reading needs no lock because
// the reference is const and nothing here modifies the table again.
const std::vector<stockmodel>& models()
{
    buildStockModels();
    return table();
}
} // namespace

// Returns the value of the first key that matches, ignoring case. The fallback is used only when
// the key is absent; a value stored as an empty string is returned as it is. For the dc record of
// lf347, "aol" gives "200000", while "slewrate" gives the fallback because only the pz record has
// it. Values are text, so converting them to numbers is left to the caller.
juce::String stockmodel::getProperty(const juce::String& key, const juce::String& fallback) const
{
    for (const auto& kv : properties)
        if (kv.first.equalsIgnoreCase(key))
            return kv.second;
    return fallback;
}

// Uses the same case-insensitive match as getProperty, and so tells a key that is really present
// from one for which getProperty would just hand back the fallback.
bool stockmodel::hasProperty(const juce::String& key) const
{
    for (const auto& kv : properties)
        if (kv.first.equalsIgnoreCase(key))
            return true;
    return false;
}

// Can be called any number of times and from several threads; only the first successful call does
// the work. Calling it early moves the cost of building away from the first look-up, which would
// otherwise trigger it.
void buildStockModels()
{
    // Circuits of different modules may be constructed on different threads.
    std::call_once(builtFlag, fill);
}

// Valid indices for getStockModel run from 0 to this value minus one.
int getStockModelCount()
{
    return (int) models().size();
}

// Returns the record at a position in the table, dc and pz records counted separately, or nullptr
// when the index is out of range.
const stockmodel* getStockModel(int index)
{
    const auto& m = models();
    // The negative test must come before the cast below, since -1 converted to size_t would become
    // a huge index.
    if (index < 0 || index >= (int) m.size())
        return nullptr;
    return &m[(size_t) index];
}

// Returns the first non-empty description among the records with this name. For "el84_vl" the dc
// record matches first but has no text, so the scan goes on to the pz record. An empty result can
// mean either an unknown name or a model without text, such as "12AX7A_VL".
juce::String getStockModelDescription(const juce::String& name)
{
    for (const auto& m : models())
        if (m.name.equalsIgnoreCase(name) && m.description.isNotEmpty())
            return m.description;
    return {};
}

// Takes an alias and ignores the variant, so the alias itself decides which record is found. "6V6"
// leads to the pz record, the only one with that alias, but "6v6_vl" leads to the dc record. Where
// both variants share an alias, as with "tl071", the dc record is returned; use qv::findStockModel
// when the variant matters.
const stockmodel* findStockModelByAlias(const juce::String& name)
{
    for (const auto& m : models())
        if (m.alias.equalsIgnoreCase(name))
            return &m;
    return nullptr;
}

// Prefers an alias that differs from the record's own name. For "ef86_vl" the dc record is passed
// over because its alias repeats the name, and the pz record supplies "EF86". The input is matched
// against names only, so passing "EF86" itself gives an empty string.
juce::String getStockModelAlias(const juce::String& name)
{
    // The != test is case-sensitive, unlike the name match, so an alias that differed from its
    // name only in case would count as a distinct one.
    for (const auto& m : models())
        if (m.name.equalsIgnoreCase(name) && m.alias != m.name)
            return m.alias;
    // Reached when no matching record has a distinct alias. The first match then gives its alias,
    // which is the name in the table's own spelling: "TL071" comes back as "tl071".
    for (const auto& m : models())
        if (m.name.equalsIgnoreCase(name))
            return m.alias;
    return {};
}

namespace qv
{
// Finds the record for one variant of a model; both name and variant must match, ignoring case.
// That lets "12AT7_VL" with "pz" find the record spelled "12at7_vl", which an exact comparison
// would miss. Returns nullptr if the pair does not exist, even when the name is known under
// another variant.
const stockmodel* findStockModel(const juce::String& name, const juce::String& variant)
{
    for (const auto& m : models())
        if (m.name.equalsIgnoreCase(name) && m.variant.equalsIgnoreCase(variant))
            return &m;
    return nullptr;
}
} // namespace qv
