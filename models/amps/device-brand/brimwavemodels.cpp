/*
 * Registers the forty circuits by name, one call per row, through a small wrapper that fills in
 * the shared category. Each call passes the float and double instantiations of one circuit
 * template on to the amplifier registration as creator functions. Only these creators are passed
 * here, so a model id without a record shows up when a circuit is constructed and selectModel
 * throws, not while the registry is being filled.
 */
#include "models/amps/device-brand/brimwavecircuit.h"
#include "models/amps/device-brand/brimwaveregistration.h"
#include "models/amps/frame/ampregistration.h"

namespace
{
// The circuit template is named explicitly and the type name is passed again as text. The compiler
// does not compare the two, so a mismatched pair would build and list one model under another's
// name.
template <template <typename> class Circuit>
void add (const char* typeName, const char* keywords, const char* description, const char* date)
{
    // The category is fixed here so that no row can end up in a different one.
    qv::amps::registerAmpModel<Circuit> (typeName, keywords, "BrimwaveAmpModels", description, date);
}
} // namespace

// The sequence of calls is the registration order, which follows neither the row numbers nor the
// date column. A second call would append the forty names to the amplifier type list again,
// because nothing here guards against it.
void registerBrimwaveAmpModels()
{
    // The family's own order, kept so the registry lists them as it always has.
    add<brimwave_model_38> ("brimwave_model_38", "BW Model 38", "Model38 Ckt", "211121");
    // The row number is not the engine's model id: this row selects id 11, and so does row 37.
    add<brimwave_model_20> ("brimwave_model_20", "BW Model 20", "Model20 Ckt", "211122");
    add<brimwave_model_24> ("brimwave_model_24", "BW Model 24", "Model24 Ckt", "211122");
    add<brimwave_model_21> ("brimwave_model_21", "BW Model 21", "Model21 Ckt", "211122");
    add<brimwave_model_39> ("brimwave_model_39", "Model 39 Amp", "Model39-Ckt", "211123");
    add<brimwave_model_40> ("brimwave_model_40", "Model 40 Amp", "Model40-Ckt", "211123");
    add<brimwave_model_03> ("brimwave_model_03", "Model 03 Amp", "Model03-Ckt", "211123");
    add<brimwave_model_05> ("brimwave_model_05", "Model 05 Amp", "Model05-Ckt", "211123");
    add<brimwave_model_06> ("brimwave_model_06", "Model 06 Amp", "Model06-Ckt", "211123");
    add<brimwave_model_04> ("brimwave_model_04", "Model 04 Amp", "Model04-Ckt", "211123");
    add<brimwave_model_28> ("brimwave_model_28", "Model 28 Amp", "Model28-Ckt", "211123");
    add<brimwave_model_29> ("brimwave_model_29", "Model 29 Amp", "Model29-Ckt", "211123");
    add<brimwave_model_08> ("brimwave_model_08", "Model 08 Amp", "Model08-Ckt", "211128");
    add<brimwave_model_07> ("brimwave_model_07", "Model 07 Amp", "Model07-Ckt", "211128");
    add<brimwave_model_12> ("brimwave_model_12", "Model 12 Amp", "Model12-Ckt", "211128");
    add<brimwave_model_11> ("brimwave_model_11", "Model 11 Amp", "Model11-Ckt", "211128");
    add<brimwave_model_13> ("brimwave_model_13", "Model 13 Amp", "Model13-Ckt", "211128");
    add<brimwave_model_09> ("brimwave_model_09", "Model 09 Amp", "Model09-Ckt", "211128");
    add<brimwave_model_10> ("brimwave_model_10", "Model 10 Amp", "Model10-Ckt", "211128");
    add<brimwave_model_19> ("brimwave_model_19", "Model 19 Amp", "Model19-Ckt", "211129");
    add<brimwave_model_18> ("brimwave_model_18", "Model 18 Amp", "Model18-Ckt", "211129");
    add<brimwave_model_14> ("brimwave_model_14", "Model 14 Amp", "Model14-Ckt", "211129");
    add<brimwave_model_15> ("brimwave_model_15", "Model 15 Amp", "Model15-Ckt", "211129");
    add<brimwave_model_16> ("brimwave_model_16", "Model 16 Amp", "Model16-Ckt", "211129");
    add<brimwave_model_17> ("brimwave_model_17", "Model 17 Amp", "Model17-Ckt", "211129");
    add<brimwave_model_22> ("brimwave_model_22", "Model 22 Amp", "Model22-Ckt", "211130");
    add<brimwave_model_23> ("brimwave_model_23", "Model 23 Amp", "Model23-Ckt", "211130");
    add<brimwave_model_25> ("brimwave_model_25", "Model 25 Amp", "Model25-Ckt", "211130");
    add<brimwave_model_26> ("brimwave_model_26", "Model 26 Amp", "Model26-Ckt", "211130");
    add<brimwave_model_27> ("brimwave_model_27", "Model 27 Amp", "Model27-Ckt", "211130");
    add<brimwave_model_30> ("brimwave_model_30", "Model 30 Amp", "Model30-Ckt", "211201");
    add<brimwave_model_31> ("brimwave_model_31", "brimwave_model_31 Amp", "brimwave_model_31-Ckt", "211201");
    add<brimwave_model_36> ("brimwave_model_36", "Model 36 Amp", "Model36-Ckt", "211130");
    add<brimwave_model_33> ("brimwave_model_33", "Model 33 Amp", "Model33-Ckt", "211201");
    add<brimwave_model_32> ("brimwave_model_32", "Model 32 Amp", "Model32-Ckt", "211130");
    add<brimwave_model_01> ("brimwave_model_01", "Model 01 Amp", "Model01-Ckt", "211130");
    add<brimwave_model_02> ("brimwave_model_02", "Model 02 Amp", "Model02-Ckt", "211130");
    add<brimwave_model_37> ("brimwave_model_37", "Model 37 Amp", "Model37-Ckt", "220228");
    // Selects model id 39 just as row 29 does, so the two entries differ in name and text but
    // share one record. The next row shares id 25 with row 25 in the same way.
    add<brimwave_model_34> ("brimwave_model_34", "Model 34 Amp", "Model34-Ckt", "221104");
    add<brimwave_model_35> ("brimwave_model_35", "Model 35 Amp", "Model35-Ckt", "221104");
}
