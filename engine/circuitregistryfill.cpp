/*
 * Loads the process-wide circuit registry by calling the register functions of the circuit
 * families and device models one after another. No result is read here, so the registry is the
 * state the calls share, and their sequence is what this code decides. One once-flag guards the
 * whole sequence: the first caller runs it on its own thread, and callers that arrive meanwhile
 * block until it ends. Input, output, utility and filter circuits go in first, amplifier and
 * effect models later, the clone player and the C-program circuit last.
 */
#include "engine/circuitregistryfill.h"

#include "circuits/convolution/convolutionregistry.h"
#include "circuits/digital/digitalregistration.h"
#include "circuits/effects/ambienceregistration.h"
#include "circuits/effects/dynamicsregistration.h"
#include "circuits/effects/modulationregistration.h"
#include "circuits/effects/pitchregistration.h"
#include "circuits/framework/circuitregistry.h"
#include "circuits/pedalstages/choruspedal.h"
#include "circuits/pedalstages/diodegate.h"
#include "circuits/pedalstages/effectloop.h"
#include "circuits/pedalstages/greener.h"
#include "circuits/pedalstages/sherff.h"
#include "circuits/pedalstages/wahdelay.h"
#include "circuits/tonestacks/powerstages.h"
#include "circuits/tonestacks/powersupplymembers.h"
#include "circuits/tonestacks/tonestacks.h"
#include "circuits/tubes/tuberegistration.h"
#include "clones/cloneplayerregistration.h"
#include "models/amps/cores/gk400rbregistration.h"
#include "models/amps/cores/jc120registration.h"
#include "models/amps/cores/traceelfregistration.h"
#include "models/amps/device-brand/brimwaveregistration.h"
#include "models/effects/delay/bbddelayregistration.h"
#include "models/effects/delay/dyndelayregistration.h"
#include "models/effects/delay/nimbodelayregistration.h"
#include "models/effects/delay/resodelayregistration.h"
#include "models/effects/delay/reverseregistration.h"
#include "models/effects/delay/tapedelayregistration.h"
#include "models/effects/delay/warpdelayregistration.h"
#include "models/effects/drive/anxietyregistration.h"
#include "models/effects/drive/bossds1registration.h"
#include "models/effects/drive/bosssd1registration.h"
#include "models/effects/drive/dcdistortionregistration.h"
#include "models/effects/drive/distplusregistration.h"
#include "models/effects/drive/eightbitcrushregistration.h"
#include "models/effects/drive/kloncentaurregistration.h"
#include "models/effects/drive/octavedistregistration.h"
#include "models/effects/drive/od250registration.h"
#include "models/effects/drive/roundfuzzregistration.h"
#include "models/effects/drive/s7000bassregistration.h"
#include "models/effects/drive/trifuzzregistration.h"
#include "models/effects/drive/whiteboostregistration.h"
#include "models/effects/dynamics/autoswellregistration.h"
#include "models/effects/dynamics/dyniiicompregistration.h"
#include "models/effects/dynamics/gateregistration.h"
#include "models/effects/dynamics/noisefilterregistration.h"
#include "models/effects/dynamics/rosscompregistration.h"
#include "models/effects/dynamics/sidecompregistration.h"
#include "models/effects/eq/acousticsimregistration.h"
#include "models/effects/eq/basseqregistration.h"
#include "models/effects/eq/graphiceqregistration.h"
#include "models/effects/eq/paraeqregistration.h"
#include "models/effects/eq/volumepedalregistration.h"
#include "models/effects/modulation/dimchorusregistration.h"
#include "models/effects/modulation/flangerregistration.h"
#include "models/effects/modulation/multichorusregistration.h"
#include "models/effects/modulation/mutronphaserregistration.h"
#include "models/effects/modulation/nimboflangerregistration.h"
#include "models/effects/modulation/nimbomodfilterregistration.h"
#include "models/effects/modulation/nimbovibratoregistration.h"
#include "models/effects/modulation/pannerregistration.h"
#include "models/effects/modulation/ringmodregistration.h"
#include "models/effects/modulation/rotaryregistration.h"
#include "models/effects/modulation/stereodoublerregistration.h"
#include "models/effects/modulation/stonephaserregistration.h"
#include "models/effects/modulation/univibephaserregistration.h"
#include "models/effects/modulation/vibratoce1registration.h"
#include "models/effects/pitch/chordwhammyregistration.h"
#include "models/effects/pitch/detuneregistration.h"
#include "models/effects/pitch/feedbackgenregistration.h"
#include "models/effects/pitch/harmonistregistration.h"
#include "models/effects/pitch/holdregistration.h"
#include "models/effects/pitch/octavesregistration.h"
#include "models/effects/pitch/octavesupregistration.h"
#include "models/effects/pitch/pitchdelayregistration.h"
#include "models/effects/pitch/pitchpedalregistration.h"
#include "models/effects/pitch/smartharmregistration.h"
#include "models/effects/reverb/elevenreverbregistration.h"
#include "models/effects/reverb/nimboreverbregistration.h"
#include "models/effects/reverb/shimmerregistration.h"
#include "models/effects/reverb/springreverbregistration.h"
#include "models/effects/wah/blackwahregistration.h"
#include "models/effects/wah/dodenvfilterregistration.h"
#include "models/effects/wah/morleywahregistration.h"
#include "models/effects/wah/shinewahregistration.h"
#include "profiling/eqmatchregistration.h"
#include "profiling/vexilprofiler.h"

#include <mutex>

// A new family needs its own call in the list below, because nothing here finds register functions
// by itself. Added at the end, it cannot displace a type that is already there; placed higher up,
// it wins over any later call that registers the same type, which changes what that type resolves
// to. The calls also refer to the functions by name, so a linker that takes them from a static
// library has to bring in the object files that define them.
void fillCircuitRegistry()
{
    // Local and static, the flag exists once per process, and no code outside this function can
    // reach it to reset it. Its constructor is constexpr, so it needs no run-time initialisation
    // that two threads could race for.
    static std::once_flag filled;
    // What the calls write happens before call_once returns in any thread, so a caller may rely on
    // the fill without having run it itself. If an exception leaves the lambda, the flag stays
    // unset, the exception reaches this caller, and the next one starts again from the first
    // family, on top of what was already registered. A register function must not call
    // fillCircuitRegistry: entering the same flag from inside its own run can deadlock.
    std::call_once (filled, [] {
        // The families register in this fixed order, each at its place as it
        // joins the build; a type registered twice resolves to its first
        // record, so the order decides.
        //  1. module inputs and outputs
        registerIOCircuits();
        //  2. utility circuits, filter circuits
        registerUtilityCircuits();
        // A type offered both here and by registerUtilityCircuits would resolve to the utility
        // record, while one offered here and again in group 13 would resolve to the record made
        // here.
        registerFilterCircuits();
        //  3. netlist pedal stages of the first series
        registerGreenerCircuits();
        //  4. convolution circuits
        registerConvolutionCircuits();
        //  5. summation circuits
        registerSummationCircuits();
        //  6. tone stacks, tube stages, power stages, power supplies
        registerTonestackCircuits();
        // The stages and supplies come before the amplifier cores and models of groups 10 and 12,
        // so a model that registered one of their types again would leave the record made here in
        // force.
        registerTubeStageCircuits();
        registerPowerStageCircuits();
        registerPowerSupplyCircuits();
        //  7. the second pedal series, pitch shift, ambience, chorus pedal,
        //     modulation, dynamics, wah and delay pedals, pedal stages,
        //     diode gates
        registerSherffCircuits();
        registerPitchShiftCircuits();
        registerAmbienceCircuits();
        registerChorusPedalCircuits();
        registerModulationCircuits();
        registerDynamicsCircuits();
        // Further wah and delay models follow in groups 11 and 13; on a shared type this earlier
        // call keeps its record.
        registerWahAndDelayPedalCircuits();
        registerPedalStageCircuits();
        registerDiodeGateCircuits();
        //  8. profiling circuits
        registerVexilProfilerCircuit();
        registerVexilEqMatchCircuits();
        // Coming after registerVexilProfilerCircuit, this call can add types but cannot take over
        // one that the earlier call has already registered.
        registerVexilProfilerV3Circuit();
        //  9. pitch pedals, spring reverb
        registerPitchPedalCircuits();
        registerSpringReverbCircuit();
        // 10. the digital amplifier and chorus cores
        registerGK400RBCircuit();
        registerJC120HCircuit();
        registerJC120ChorusCircuit();
        registerTraceElfCircuit();
        // 11. the device-style effect models
        registerBBDDelayCircuit();
        // Swapping two calls within this long group matters only if both register the same type,
        // so compare the types in their register functions before changing the order.
        registerOctaveDistCircuit();
        registerS7000BassPreampCircuit();
        registerDOD250Circuit();
        registerBossSD1Circuit();
        registerBossDS1Circuit();
        registerHarmonistCircuit();
        registerRossCompCircuit();
        registerBassEQCircuit();
        registerKlonCentaurCircuit();
        registerSmallStonePhaserCircuit();
        registerMorleyWahCircuit();
        registerNimboReverbCircuit();
        registerFeedbackGenCircuit();
        registerChordWhammyCircuit();
        registerPitchDelayCircuit();
        registerMuTronPhaserCircuit();
        registerUniVibePhaserCircuit();
        registerNimboModFilterCircuit();
        registerNimboAutoWahCircuit();
        registerRotaryCircuit();
        registerMXRDistPlusCircuit();
        registerWhiteBoostCircuit();
        registerDCDistortionCircuit();
        registerTriFuzzCircuit();
        registerRoundFuzzCircuit();
        registerAutoSwellCircuit();
        registerVoxWahCircuit();
        registerShimmerCircuit();
        registerReverseCircuit();
        registerGonkRingmodCircuit();
        registerOctavesUpCircuit();
        registerWarpDelayCircuit();
        registerEightBitCrushCircuit();
        registerVibratoCE1Circuit();
        registerGateCircuit();
        registerVolumeCircuit();
        registerStereoDoublerCircuit();
        registerGraphicEQCircuit();
        registerPannerCircuit();
        registerAcousticSimCircuit();
        registerNimboVibratoCircuit();
        registerNimboFlangerCircuit();
        registerOctavesCircuit();
        registerFulltoneOCDCircuit();
        // As with the V3 call above, this variant is reached only under a type of its own: under
        // one already taken, the lookup would still give the earlier record.
        registerFulltoneOCDV2Circuit();
        registerFlangerCircuit();
        registerDynIIICompCircuit();
        registerReverb11Circuit();
        registerDynDelayCircuit();
        registerMultiChorusCircuit();
        registerSmartHarmCircuit();
        registerNimboDelayCircuit();
        registerParaEQCircuit();
        registerNoiseFilterCircuit();
        registerTapeDelayCircuit();
        registerSideCompCircuit();
        // 12. the device-brand amplifier models
        registerBrimwaveAmpModels();
        // 13. the remaining effect models (envelope filter, wah, detune,
        //     hold, dimension chorus, resonant delay)
        registerDODEnvFilterCircuit();
        registerCrybabyWahCircuit();
        registerDetuneCircuit();
        registerHoldCircuit();
        registerDimChorusCircuit();
        registerResoDelayCircuit();
        // 14. the clone player
        registerTonegraftPlayerCircuit();
        // 15. the user C-program circuit
        registerTccCircuit();
    });
}
