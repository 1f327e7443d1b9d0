/*
 * Plays a WAV through a bare circuit network or through one library module inside the engine, and
 * writes the result as another WAV. runNetrun parses the arguments into Options, reads the input
 * into one buffer and has that buffer processed in place by either path before it is written out.
 * Parameter settings are applied after the circuits exist and before the first sample. In network
 * mode one stage's input and output can be recorded while it plays; after the output file is
 * written, the recorded input is replayed in the simulator and the two results are compared.
 */
#include "tools/qv-netrun/netrun.h"

#include "circuits/framework/boundedxml.h"
#include "tools/common/toolargs.h"
#include "tools/common/toolaudio.h"
#include "tools/common/toolengine.h"
#include "tools/qv-netrun/netrunmodule.h"
#include "tools/qv-netrun/netrunspice.h"

#include "circuits/netlist/spicedriver.h"
#include "engine/engine.h"
#include "engine/module.h"
#include "engine/modulelibrary.h"
#include "presets/sharedfolder.h"

#include <cmath>
#include <iomanip>
#include <memory>

namespace qv
{
namespace
{
// Printed to out for --help and to err after bad arguments. The defaults quoted here are set
// elsewhere, in Options and where the block size is chosen (256 in runNetrun, 512 in runModule),
// so a change there needs one here.
const char* const usage =
    "usage: qv-netrun --network FILE --in FILE --out FILE [options]\n"
    "       qv-netrun --shared DIR --module UUID --in FILE --out FILE [options]\n"
    "  --network FILE       circuit network (circuitnetwork.xml form)\n"
    "  --shared DIR         shared data folder whose modules/*.sa form the module library\n"
    "  --module UUID        the library's module to run (its default preset unless --state)\n"
    "  --set NAME=value     module parameter, as the module's controls send it (--module; repeatable)\n"
    "  --cc N=value         MIDI control change N (0..127) through the module's MIDI map (--module; repeatable)\n"
    "  --resample 0|1|2     module resample preference: host rate, twice, half (--module)\n"
    "  --in FILE            input WAV, mono or stereo\n"
    "  --out FILE           output WAV (never the input file)\n"
    "  --rate HZ            processing rate, 8000 to 384000 (default: the input's rate; resampled when different)\n"
    "  --block N            block size in samples, 1 to 65536 (default 256; 512 with --module)\n"
    "  --set SUID:name=value  store and apply a circuit parameter (repeatable)\n"
    "  --state FILE         module state tree (XML) holding stored circuit parameters\n"
    "  --double             create every circuit in double precision (--network)\n"
    "  --mono | --stereo    process one channel (input mixed down) or two (mono input doubled)\n"
    "  --tempo BPM          host tempo for tempo-synced circuits\n"
    "  --bits 16|24|32      output sample format (default 24; 32 is float)\n"
    "  --compare-spice SUID run the netlist stage SUID's deck in the simulator on what the stage\n"
    "                       received at InA (left channel) and write it as OUT's stem + .spice.wav\n"
    "                       (--network)\n"
    "  --spice-seconds S    length of that reference from the start (default 2; the simulator\n"
    "                       takes about 13 us per sample)\n"
    "  --query NAME         after the run, print the first answer of the circuits' stored value NAME\n"
    "                       (levels, balance texts; repeatable)\n"
    "With --module the module plays in the engine, in chain A where a player would put it (the\n"
    "stomps; the amps for an amplifier; the effects for a rack effect), and through the engine's\n"
    "output stage: input and output gain at 0 dB, no noise gate, and the output limiter, which\n"
    "holds peaks at 0.75. The engine's notifications go to standard error.\n";

// The parsed command line. Several defaults double as "not given": an empty File, a rate, tempo,
// block or channel count of 0, and a resample of -1. The later code tests for exactly these
// values.
struct Options
{
    juce::File network, input, output, stateFile, shared;
    juce::String module;
    juce::StringArray ccs;
    // -1 means not given, because 0 is a real choice (host rate). Tests must therefore be >= 0,
    // not > 0.
    int resample = -1;
    double rate = 0.0;
    int block = 0; // 0: the mode's default
    juce::StringArray sets;
    juce::StringArray queries;
    bool forceDouble = false;
    int channels = 0; // 0: as the input
    double tempo = 0.0;
    int bits = 24;
    // A flag of its own, since 0 and negative numbers are accepted as SUIDs and compareSuid has no
    // value left to mean "none".
    bool compare = false;
    int compareSuid = 0;
    double spiceSeconds = 2.0;
    // Needed because spiceSeconds already holds its default of 2, which cannot be told from a
    // typed 2 when the option is refused without --compare-spice.
    bool spiceSecondsGiven = false;
};

// Where --compare-spice writes the simulator's reference: beside the output,
// its stem with ".spice.wav".
juce::File referenceFileFor (const juce::File& output)
{
    // Only the last extension is dropped: take.1.wav gives take.1.spice.wav. The result cannot be
    // the output's own name, as the output has just one dot after that stem.
    return output.getSiblingFile (output.getFileNameWithoutExtension() + ".spice.wav");
}

// Reads the arguments one by one, then checks how they fit together, so their order on the command
// line does not matter. Stops at the first problem and leaves its text in problem. A single-valued
// option given twice keeps its last value, while --set, --cc and --query collect theirs.
bool parseOptions (const juce::StringArray& args, Options& options, juce::String& problem)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    for (int i = 0; i < args.size(); ++i)
    {
        // A reference to the option's own element, so it still names the option in messages after
        // takeValue has moved i on to the value.
        const auto& arg = args[i];
        auto needValue = [&] (juce::String& value) { return takeValue (args, i, value, problem); };
        // Refuses zero and below, which is what lets a tempo of 0 go on meaning "not given".
        auto needPositive = [&] (double& out) {
            juce::String text;
            if (! needValue (text))
                return false;
            if (! parsePositiveNumber (text, out))
            {
                problem = arg + " needs a positive number";
                return false;
            }
            return true;
        };

        juce::String value;
        if (arg == "--network" || arg == "--in" || arg == "--out" || arg == "--state" || arg == "--shared")
        {
            if (! needValue (value))
                return false;
            // A relative path is taken from the working directory; an absolute one replaces it.
            const auto file = cwd.getChildFile (value);
            if (arg == "--network")
                options.network = file;
            else if (arg == "--shared")
                options.shared = file;
            else if (arg == "--in")
                options.input = file;
            else if (arg == "--out")
                options.output = file;
            else
                options.stateFile = file;
        }
        else if (arg == "--rate")
        {
            if (! needValue (value) || ! parseRate (value, options.rate, problem))
                return false;
        }
        else if (arg == "--tempo")
        {
            if (! needPositive (options.tempo))
                return false;
        }
        else if (arg == "--block" || arg == "--bits")
        {
            auto& target = arg == "--block" ? options.block : options.bits;
            if (! needValue (value) || ! parseBlockOrBits (arg, value, target, problem))
                return false;
        }
        else if (arg == "--set" || arg == "--cc")
        {
            // The text is kept as typed and taken apart only once the circuits exist, because the
            // type of a value follows what the circuit has stored. A malformed --set or --cc is
            // thus reported during the run and skipped, and does not end it as a bad argument
            // would.
            if (! needValue (value))
                return false;
            (arg == "--set" ? options.sets : options.ccs).add (value);
        }
        else if (arg == "--query")
        {
            if (! needValue (value))
                return false;
            if (value.trim().isEmpty())
            {
                problem = "--query needs a value name";
                return false;
            }
            options.queries.add (value.trim());
        }
        else if (arg == "--module")
        {
            if (! needValue (value))
                return false;
            options.module = value.trim();
        }
        else if (arg == "--resample")
        {
            if (! needValue (value))
                return false;
            // Compared as text before converting, since getIntValue answers 0 for a word without
            // digits and "twice" would quietly pass as host rate.
            if (value != "0" && value != "1" && value != "2")
            {
                problem = "--resample must be 0, 1 or 2";
                return false;
            }
            options.resample = value.getIntValue();
        }
        else if (arg == "--compare-spice")
        {
            if (! needValue (value))
                return false;
            // A whole number with at most one minus, in front. "12" and "-7" pass; "-" has no
            // digit, and "1-2" and "--5" have their last minus at index 1, so all three are
            // refused.
            const auto t = value.trim();
            if (t.isEmpty() || ! t.containsOnly ("-0123456789") || ! t.containsAnyOf ("0123456789")
                || t.lastIndexOfChar ('-') > 0)
            {
                problem = "--compare-spice needs a circuit's SUID";
                return false;
            }
            options.compare = true;
            options.compareSuid = t.getIntValue();
        }
        else if (arg == "--spice-seconds")
        {
            if (! needPositive (options.spiceSeconds))
                return false;
            options.spiceSecondsGiven = true;
        }
        else if (arg == "--double")
            options.forceDouble = true;
        else if (arg == "--mono")
            options.channels = 1;
        else if (arg == "--stereo")
            options.channels = 2;
        else
        {
            problem = "unknown argument " + arg;
            return false;
        }
    }

    // Either option alone selects module mode, so that giving only one of them is answered with
    // "go together" and not with a demand for --network.
    const bool moduleMode = options.shared != juce::File() || options.module.isNotEmpty();
    if (moduleMode && options.network != juce::File())
    {
        problem = "--network and --shared/--module exclude each other";
        return false;
    }
    if (moduleMode && (options.shared == juce::File() || options.module.isEmpty()))
    {
        problem = "--shared and --module go together";
        return false;
    }
    if (! moduleMode && (! options.ccs.isEmpty() || options.resample >= 0))
    {
        problem = "--cc and --resample need --module";
        return false;
    }
    if (moduleMode && options.forceDouble)
    {
        problem = "--double applies to --network only: a module's network names each circuit's precision";
        return false;
    }
    // An empty File stands for an option that was not given. The comparisons of output and input
    // below rely on both being set from here on.
    if ((! moduleMode && options.network == juce::File()) || options.input == juce::File() || options.output == juce::File())
    {
        problem = "--network (or --shared and --module), --in and --out are required";
        return false;
    }
    if (options.output == options.input)
    {
        problem = "--out must not be the input file";
        return false;
    }
    if (options.compare && moduleMode)
    {
        problem = "--compare-spice applies to --network only";
        return false;
    }
    if (options.spiceSecondsGiven && ! options.compare)
    {
        problem = "--spice-seconds needs --compare-spice";
        return false;
    }
    // The reference's name is derived, not typed, so it needs a check of its own: with --in
    // a.spice.wav --out a.wav the two named files differ, yet the reference would land on the
    // input.
    if (options.compare && referenceFileFor (options.output) == options.input)
    {
        problem = "the simulator's reference " + referenceFileFor (options.output).getFullPathName()
                  + " would overwrite the input file";
        return false;
    }
    return true;
}

// A template because the stage's recording is in float and the simulator's reference in double.
template <typename S>
void printSeriesLevel (std::ostream& out, const char* what, const std::vector<S>& y)
{
    levelsum level;
    level.add (y.data(), y.size());
    level.print (out, what);
}

// One line per --query: the answer of the first circuit that has one.
template <class Module>
void printQueries (const Options& options, Module& module, std::ostream& out)
{
    // A template so that it serves the engine's module as well as NetrunModule. A void answer
    // means no circuit knows the name; an empty text is still an answer and prints as nothing
    // after the colon.
    for (const auto& name : options.queries)
    {
        const auto answer = module.queryCircuits (name);
        out << "query " << name << ": ";
        if (answer.isVoid())
            out << "no circuit answers";
        else
            out << answer.toString();
        out << std::endl;
    }
}

// Splits SUID:name=value. In "12:gain=0.5" the colon is at 2 and the equals sign at 7, giving 12,
// "gain" and "0.5". Answers false for text without a SUID, which lets runModule try the same text
// as NAME=value. The value may be empty and may itself hold colons or equals signs.
bool parseSet (const juce::String& text, int& suid, juce::String& parameter, juce::String& value)
{
    const int colon = text.indexOfChar (':');
    // Searched from the colon on, so an equals sign before it does not count. Without a colon the
    // search starts at 0, and the next test refuses the text anyway.
    const int equals = text.indexOfChar (juce::jmax (colon, 0), '=');
    if (colon < 1 || equals < colon + 2)
        return false;
    const auto suidText = text.substring (0, colon).trim();
    // The second test is for blank text and a lone minus, both of which pass containsOnly.
    if (! suidText.containsOnly ("-0123456789") || ! suidText.containsAnyOf ("0123456789"))
        return false;
    suid = suidText.getIntValue();
    parameter = text.substring (colon + 1, equals).trim();
    value = text.substring (equals + 1).trim();
    return parameter.isNotEmpty();
}
} // namespace

// Gives the typed text the type of the value already stored, so that a setting does not change a
// parameter's type. For a stored int, "3.7" becomes 3; for a stored bool, "true" and "1" are true
// and everything else is false; a stored string keeps "5" as text.
juce::var parseParameterValue (const juce::String& text, const juce::var& stored)
{
    if (stored.isBool())
        return text.equalsIgnoreCase ("true") || text.trim() == "1";
    if (stored.isInt())
        return text.getIntValue();
    if (stored.isInt64())
        return text.getLargeIntValue();
    if (stored.isDouble())
        return text.getDoubleValue();
    if (stored.isString())
        return text;
    // Reached when nothing of a known type is stored: "0.5" becomes the number 0.5 and "on" stays
    // text.
    return isNumber (text) ? juce::var (text.getDoubleValue()) : juce::var (text);
}

// XML attributes come back as strings, which the type tests in parseParameterValue would take for
// text parameters. This turns the numeric ones back into numbers, through all children. The tree
// is passed by value but shares its data with the caller's, so the changes are seen there.
void restoreNumericProperties (juce::ValueTree tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto value = tree.getProperty (name);
        if (! value.isString())
            continue;
        const auto text = value.toString().trim();
        if (! isNumber (text))
            continue;
        // Digits and signs alone make an int and anything else numeric a double: "12" becomes the
        // int 12 and "0.5" the double 0.5.
        if (text.containsOnly ("+-0123456789"))
            tree.setProperty (name, text.getIntValue(), nullptr);
        else
            tree.setProperty (name, text.getDoubleValue(), nullptr);
    }
    for (auto child : tree)
        restoreNumericProperties (child);
}

namespace
{
// Reads the --state tree; invalid (after saying why) when it cannot be used,
// so the module starts from its default preset.
juce::ValueTree readModuleState (const juce::File& file, std::ostream& err)
{
    auto xml = qv::parseBoundedXml (file);
    if (xml == nullptr)
    {
        err << "qv-netrun: cannot read the state tree " << file.getFullPathName()
            << "; the module starts from its default preset" << std::endl;
        return {};
    }
    auto state = juce::ValueTree::fromXml (*xml);
    restoreNumericProperties (state);
    // Also catches the invalid tree that fromXml may give. The empty tree answered below is the
    // same one runModule passes on when there is no --state.
    if (! state.hasType ("module"))
    {
        err << "qv-netrun: the state tree is not a module state; the module starts from its default preset"
            << std::endl;
        return {};
    }
    return state;
}

// Runs the audio through a module of the library in the engine, as a player
// would hear it: the module placed in chain A's sub-chain for its kind, the
// engine prepared at the rate, the module's parameters and MIDI applied
// before the first block, then block by block through the engine's fixed
// stages.
int runModule (const Options& options, juce::AudioBuffer<float>& audio, double rate, int channels,
               std::ostream& out, std::ostream& err)
{
    if (! options.shared.isDirectory())
    {
        err << "qv-netrun: no shared data folder at " << options.shared.getFullPathName() << std::endl;
        return 1;
    }
    // The engine finds its modules below the shared folder named here (its
    // library is scanned once per process).
    sharedFolderPath = options.shared.getFullPathName();

    // Declared before the engine, which is given its address, so that the host is destroyed after
    // it. Without --tempo the host runs at 120 BPM.
    jcOfflineEngineHost host (options.tempo > 0.0 ? static_cast<float> (options.tempo) : 120.0f);
    jcEngine engine (&host);
    // Must stay a named object: it passes the engine's notifications to err for as long as it
    // lives, here to the end of the run.
    const ToolMessagePrinter printer (engine, err);
    // From here on this thread does the parameter thread's work, so what is queued for it waits
    // until runParameterThread is called below.
    takeOverParameterThread (engine);

    const auto* entry = jKnownPluginList::findModule (options.module);
    if (entry == nullptr)
    {
        err << "qv-netrun: the module library of " << options.shared.getFullPathName()
            << " holds no usable module " << options.module << std::endl;
        return 1;
    }

    juce::ValueTree state;
    if (options.stateFile != juce::File())
        state = readModuleState (options.stateFile, err);

    engine.setSampleRate (static_cast<float> (rate));
    auto* module = engine.insertModule (entry->uuid, kChainA, playerSubChain (*entry), {}, state, {}, -1, false, false);
    if (module == nullptr)
    {
        err << "qv-netrun: the engine could not create the module " << entry->name << " from "
            << entry->archivePath << std::endl;
        return 1;
    }
    // The channel count comes from the audio buffer and is set before the engine is prepared.
    module->setNumChannels (channels);
    engine.prepare();
    // The first prepare ran under the module's former preference, so the engine is prepared again
    // once it has changed.
    if (options.resample >= 0)
    {
        module->setResamplePreference (options.resample);
        engine.prepare();
    }
    runParameterThread (engine);

    for (const auto& set : options.sets)
    {
        int suid = 0;
        juce::String name, value;
        // The SUID form is tried first: "12:gain=0.5" goes straight to circuit 12, while "Drive=7"
        // has no SUID and is sent to the module as its controls would send it. A setting that
        // fails is reported and the run goes on with the others, without changing the exit code.
        if (parseSet (set, suid, name, value))
        {
            auto* circuit = module->findCircuit (suid);
            if (circuit == nullptr)
                err << "qv-netrun: --set " << set << ": the module has no circuit with SUID " << suid << std::endl;
            else
                circuit->storeAndApplyParameter (name, parseParameterValue (value, circuit->getStoredValue (name)),
                                                 true, true);
        }
        else if (parseNameValue (set, name, value))
            module->say (name, parseParameterValue (value, module->getMessageValue (name)), false);
        else
            err << "qv-netrun: --set " << set << ": expected NAME=value or SUID:name=value" << std::endl;
    }
    juce::MidiBuffer midi;
    for (const auto& cc : options.ccs)
    {
        int controller = 0, value = 0;
        if (! parseControlChange (cc, controller, value))
        {
            err << "qv-netrun: --cc " << cc << ": expected N=value with both 0..127" << std::endl;
            continue;
        }
        // All events sit on channel 1 at sample 0. The buffer keeps events of equal time in the
        // order they were added, so of two values for one controller the later argument arrives
        // last.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), 0);
    }
    // The engine hands MIDI to its parameter thread, whose work this thread
    // does: everything is applied before the first block.
    engine.receiveMidi (midi);
    runParameterThread (engine);

    // Replaces the samples in audio, which runNetrun then writes to the output file.
    renderThroughEngine (engine, audio, options.block > 0 ? options.block : 512);
    // Asked here and not by the caller, because the module goes away with the engine when this
    // function returns.
    printQueries (options, *module, out);
    return 0;
}
} // namespace

namespace
{
// What --compare-spice records of its stage while the network plays.
struct stagerecording
{
    // Not owned; it points into the network's module. Null means there is nothing to compare, and
    // problem then says why. The input and output series grow together, one sample each, so an
    // index means the same moment in both.
    II_circuit* stage = nullptr;
    int inputPin = -1;
    std::vector<float> input;  // what the stage received at InA (left)
    std::vector<float> output; // what its output 0 gave (left)
    juce::String problem;      // why there is nothing to compare
};

// Leaves rec.stage set only when the circuit exists, is a netlist stage and has an input InA. A
// failure is only noted here, so the network still plays and its output is written before
// compareWithSimulator reports it.
void findComparedStage (const Options& options, NetrunModule& module, stagerecording& rec)
{
    const juce::String name = "--compare-spice " + juce::String (options.compareSuid) + ": ";
    rec.stage = module.findCircuit (options.compareSuid);
    if (rec.stage == nullptr)
    {
        rec.problem = name + "the network has no circuit with SUID " + juce::String (options.compareSuid);
        return;
    }
    if (! isNetlistStage (*rec.stage))
    {
        // The text is built first because it reads the name through the pointer that is cleared
        // next.
        rec.problem = name + "the circuit " + rec.stage->getName()
                      + " is not a netlist stage: it has no simulator deck to compare with";
        rec.stage = nullptr;
        return;
    }
    rec.inputPin = rec.stage->findInputPin ("InA");
    if (rec.inputPin < 0)
    {
        rec.problem = name + "the stage " + rec.stage->getName() + " has no input InA";
        rec.stage = nullptr;
    }
}

// The value the stage's InA takes from its source at the module's rate (an
// oversampled stage's own pin reads its resampling value instead).
float receivedValue (const stagerecording& rec)
{
    const jcCircuitPin* pin = rec.stage->getInputPin (rec.inputPin);
    return pin->source != nullptr ? pin->source->value[0] : pin->value[0];
}

// Prints levels, the RMS difference and, for a steady tone, the harmonics of both. rec.output must
// be at least as long as reference, whose length bounds the loops; it is, since the simulator is
// asked for as many samples as were recorded.
void printComparison (std::ostream& out, const stagerecording& rec, const std::vector<double>& reference,
                      double rate)
{
    printSeriesLevel (out, "stage output", rec.output);
    printSeriesLevel (out, "simulator reference", reference);

    const std::size_t n = reference.size();
    double difference = 0.0, power = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double d = static_cast<double> (rec.output[i]) - reference[i];
        difference += d * d;
        power += reference[i] * reference[i];
    }
    const double rmsDifference = n > 0 ? std::sqrt (difference / static_cast<double> (n)) : 0.0;
    const double rmsReference = n > 0 ? std::sqrt (power / static_cast<double> (n)) : 0.0;
    out << "RMS difference: " << formatDb (rmsDifference);
    // Both must be above zero, for the division and the logarithm. A difference of 0.01 on a
    // reference of 1 prints as -40 dB.
    if (rmsDifference > 0.0 && rmsReference > 0.0)
        out << " (" << juce::String (20.0 * std::log10 (rmsDifference / rmsReference), 2) << " dB re the reference)";
    out << std::endl;

    // Harmonics over whole periods of the second half, once the start has
    // settled.
    const std::size_t start = n / 2;
    // The tone is looked for in the stage's input, where the stage has not yet added harmonics of
    // its own. The negated test also stops on NaN.
    const double hz = steadyToneHz (rec.input.data() + start, n - start, rate);
    if (! (hz > 0.0))
        return;
    // A span cut inside a period would smear the harmonics into one another. With 48000 samples
    // left at 48 kHz and a tone of 441.5 Hz, 441.5 periods fit; 441 are used, which is 47946
    // samples.
    const double periods = std::floor (static_cast<double> (n - start) * hz / rate);
    if (periods < 2.0)
        return;
    const auto count = static_cast<std::size_t> (std::llround (periods * rate / hz));
    // Keeps the rounded length from reading past the end of either series.
    if (count == 0 || start + count > n)
        return;
    out << "steady tone " << juce::String (hz, 2) << " Hz, harmonics over " << static_cast<int> (periods)
        << " periods (stage / reference, dBV):" << std::endl;
    for (int h = 1; h <= 5; ++h)
    {
        // Both series are measured over the same span. The printed difference is stage minus
        // reference, so a positive figure means the stage has more of that harmonic.
        const double k = harmonicDb (rec.output.data() + start, count, hz * h, rate);
        const double r = harmonicDb (reference.data() + start, count, hz * h, rate);
        out << "  H" << h << ": " << juce::String (k, 2) << " / " << juce::String (r, 2) << " (difference "
            << juce::String (k - r, 2) << " dB)" << std::endl;
    }
}

// Runs the recorded stage's deck in the simulator's transient analysis with
// what the stage received, writes the reference beside the output and prints
// how the stage's output compares. Answers the exit code.
int compareWithSimulator (const Options& options, const stagerecording& rec, double rate, double playedSeconds,
                          std::ostream& out, std::ostream& err)
{
    const juce::String name = "--compare-spice " + juce::String (options.compareSuid) + ": ";
    // The output file has been written by the time this runs. Code 3 therefore means only the
    // reference is missing, while 1 below means it was computed but could not be written.
    if (rec.stage == nullptr)
    {
        err << "qv-netrun: " << rec.problem << "; the output is written, no reference" << std::endl;
        return 3;
    }
    if (rec.input.empty())
    {
        err << "qv-netrun: " << name << "the input has no samples; no reference" << std::endl;
        return 3;
    }

    SpiceInitialise();
    std::vector<double> reference;
    juce::String why;
    double operatingPoint = 0.0;
    // Driven by the recorded input at the same rate and for the same number of samples, so that
    // reference[i] lines up with rec.output[i].
    if (! simulatorTransient (*rec.stage, spicedrive::sampled (rec.input.data(), rec.input.size(), rate), rate, 0.0,
                              rec.input.size(), reference, why, &operatingPoint))
    {
        err << "qv-netrun: " << name << "the simulator gave no reference: " << why
            << "; the output is written" << std::endl;
        return 3;
    }
    // The kernels play the departure from the operating point.
    for (auto& v : reference)
        v -= operatingPoint;

    // The operating point is already taken off: a node that rests at 4.5 V and swings to 4.7 V is
    // written as 0.2. The conversion to float comes after that subtraction, which was done in
    // double.
    juce::AudioBuffer<float> buffer (1, static_cast<int> (reference.size()));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, static_cast<float> (reference[static_cast<std::size_t> (i)]));
    const juce::File file = referenceFileFor (options.output);
    juce::String problem;
    if (! writeWav (file, buffer, rate, options.bits, problem))
    {
        err << "qv-netrun: " << name << problem << std::endl;
        return 1;
    }

    const double seconds = static_cast<double> (reference.size()) / rate;
    out << "simulator reference of " << rec.stage->getName() << " (SUID " << options.compareSuid
        << "): " << file.getFullPathName() << ", the first " << juce::String (seconds, 3) << " s of "
        << juce::String (playedSeconds, 3) << " s";
    // The half sample of slack keeps rounding from triggering the hint when the reference covers
    // the whole input.
    if (seconds + 0.5 / rate < playedSeconds)
        out << " (--spice-seconds " << juce::String (options.spiceSeconds) << ")";
    out << std::endl;
    out << "operating point at " << stageOutputNode (*rec.stage) << ": " << juce::String (operatingPoint, 4)
        << " V, taken off the reference" << std::endl;
    printComparison (out, rec, reference, rate);
    return 0;
}
} // namespace

// Answers 0 when done, 1 when the audio, the module or a file fails, 2 for bad arguments and 3
// when the output was written but --compare-spice gave no reference.
int runNetrun (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    Options options;
    juce::String problem;
    // Looked for before parsing, so help is given even when other arguments are wrong.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        out << usage;
        return 0;
    }
    if (! parseOptions (args, options, problem))
    {
        err << "qv-netrun: " << problem << "\n" << usage;
        return 2;
    }

    // Input audio.
    juce::AudioBuffer<float> audio;
    // Goes in as the rate asked for, 0 for none, and comes back as the rate of the audio that was
    // read.
    double rate = options.rate;
    if (! readInputAudio (options.input, options.channels, rate, audio, problem))
    {
        err << "qv-netrun: " << problem << std::endl;
        return 1;
    }
    // Matters without --rate, when the rate is the file's own, and must come before anything is
    // prepared with it.
    if (! isUsableRate (rate))
    {
        err << "qv-netrun: the input's rate of " << rate << " Hz is outside " << minimumRate << " to " << maximumRate
            << " Hz; give --rate to resample it" << std::endl;
        return 1;
    }
    const int channels = audio.getNumChannels();
    printLevel (out, "input", audio);

    if (options.module.isNotEmpty())
    {
        // On failure no output file is written.
        if (const int code = runModule (options, audio, rate, channels, out, err); code != 0)
            return code;
        if (! writeWav (options.output, audio, rate, options.bits, problem))
        {
            err << "qv-netrun: " << problem << std::endl;
            return 1;
        }
        printLevel (out, "output", audio);
        return 0;
    }

    // The network.
    NetrunModule module (options.network.getFileNameWithoutExtension());
    module.setOfflineRendering (true);
    // Set before the network is loaded, because precision is chosen when a circuit is created. The
    // notice sink is likewise in place by then, so that notices from loading are printed.
    module.setForceDoublePrecision (options.forceDouble);
    module.setNoticeSink ([&err] (const NetrunNotice& notice) {
        err << notice.text << std::endl;
        if (notice.button.isNotEmpty())
            err << notice.button << std::endl;
    });

    if (options.stateFile != juce::File())
    {
        auto xml = qv::parseBoundedXml (options.stateFile);
        if (xml == nullptr)
            err << "qv-netrun: cannot read the state tree " << options.stateFile.getFullPathName()
                << "; circuits start from their defaults" << std::endl;
        else
        {
            auto state = juce::ValueTree::fromXml (*xml);
            restoreNumericProperties (state);
            // Handed over before the network loads, so that its circuits start from the stored
            // parameters and not from their defaults. An unreadable state is reported and the run
            // goes on without it.
            module.setState (state);
        }
    }

    module.loadCircuitNetworkFile (options.network);
    const int block = options.block > 0 ? options.block : 256;
    // The block is the largest that process is given below; the recording loop and the last block
    // use fewer samples.
    module.prepare (rate, block);
    if (options.tempo > 0.0)
    {
        // A bare network maps nothing to the tempo, as a module does.
        module.followHostTempoInEveryCircuit();
        module.setHostTempo (options.tempo);
    }

    // Comes after the state and the loading of the network, so a --set overrides a stored
    // parameter and finds its circuit. Faulty settings are reported and skipped.
    for (const auto& set : options.sets)
    {
        int suid = 0;
        juce::String parameter, value;
        if (! parseSet (set, suid, parameter, value))
        {
            err << "qv-netrun: --set " << set << ": expected SUID:name=value" << std::endl;
            continue;
        }
        auto* circuit = module.findCircuit (suid);
        if (circuit == nullptr)
        {
            err << "qv-netrun: --set " << set << ": the network has no circuit with SUID " << suid << std::endl;
            continue;
        }
        module.setCircuitParameter (suid, parameter, parseParameterValue (value, circuit->getStoredValue (parameter)));
    }

    stagerecording recording;
    int recorded = 0;
    if (options.compare)
    {
        findComparedStage (options, module, recording);
        // The length is rounded to whole samples and limited to the input: 2 s at 44100 Hz is
        // 88200 samples, but a one-second input gives 44100. The minimum is taken in double, so a
        // huge --spice-seconds cannot overflow the int. Without a stage it stays 0 and everything
        // plays in blocks.
        if (recording.stage != nullptr)
            recorded = static_cast<int> (juce::jmin<double> (audio.getNumSamples(),
                                                             std::floor (options.spiceSeconds * rate + 0.5)));
        recording.input.reserve (static_cast<size_t> (recorded));
        recording.output.reserve (static_cast<size_t> (recorded));
    }

    // Run in blocks, as a host would; the span the simulator replays one
    // sample at a time, reading what the stage received and gave (the
    // kernels run per sample either way, so the output is the same).
    float* left = audio.getWritePointer (0);
    float* right = channels > 1 ? audio.getWritePointer (1) : nullptr;
    int pos = 0;
    for (; pos < recorded; ++pos)
    {
        // One sample per call, since the two reads below take only index 0 of their values; in a
        // larger block the samples after the first would be missed. They follow process so that
        // they belong to the sample just played.
        module.process (left + pos, right != nullptr ? right + pos : nullptr, 1);
        recording.input.push_back (receivedValue (recording));
        recording.output.push_back (recording.stage->getOutputValuePtr (0)[0]);
    }
    // Carries on where the recording stopped. The last block may be short: 1000 samples from the
    // start in blocks of 256 run as 256, 256, 256 and 232.
    for (; pos < audio.getNumSamples(); pos += block)
    {
        const int n = juce::jmin (block, audio.getNumSamples() - pos);
        module.process (left + pos, right != nullptr ? right + pos : nullptr, n);
    }

    // Written before the comparison, so a simulator failure still leaves the output file.
    if (! writeWav (options.output, audio, rate, options.bits, problem))
    {
        err << "qv-netrun: " << problem << std::endl;
        return 1;
    }
    printLevel (out, "output", audio);
    printQueries (options, module, out);
    if (options.compare)
        return compareWithSimulator (options, recording, rate, audio.getNumSamples() / rate, out, err);
    return 0;
}
} // namespace qv
