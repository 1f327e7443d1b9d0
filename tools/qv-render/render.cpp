#include "tools/qv-render/render.h"

#include "tools/common/toolargs.h"
#include "tools/common/toolaudio.h"
#include "tools/common/toolengine.h"
#include "tools/qv-netrun/netrun.h"

#include "engine/engine.h"
#include "engine/module.h"
#include "engine/modulelibrary.h"
#include "presets/sharedfolder.h"

#include <vector>

namespace qv
{
namespace
{
/* The bundled demo preset, data/examples/green_into_crunch.preset, is made
   from the repository root after a build with

     build/release/tools/qv-render/qv-render --shared build/release/shared \
       --chain "A:stomps:Green Overdrive" --chain "A:amps:British Crunch Amp" \
       --chain "A:amps:Cabinet and Microphone" \
       --set 0:fDrive=3 --set 0:fLevel=9 --set 1:fGain=6 --set 1:fBass=5 \
       --set 1:fMid=6 --set 1:fTreble=6 --set 1:fMaster=6 --set 2:fLevel=10 \
       --save-preset data/examples/green_into_crunch.preset

   The overdrive is a boost: little drive, its level well up, pushing the
   amplifier's triode into crunch; mids and treble a little up. The amplifier
   plays into its cabinet as the module picker sets one up (the default 4x12
   and dynamic microphone), since an amplifier without its speaker is not
   what a player hears; the cabinet's output makes up what the speaker
   takes, and the master sits where the guitar DI stays well under the
   limiter.
*/
const char* const usage =
    "usage: qv-render --shared DIR (--preset FILE | --chain SPEC [--chain SPEC]...)\n"
    "                 --in FILE --out FILE [options]\n"
    "       qv-render --shared DIR (--preset FILE | --chain SPEC...) --save-preset FILE [options]\n"
    "  --shared DIR         shared data folder whose modules/*.sa form the module library\n"
    "  --preset FILE        a preset stream (a bank's preset.dat, a host state) to load\n"
    "  --chain SPEC         one module, [A|B]:[stomps|amps|effects]:ID, ID a UUID or the library's\n"
    "                       name (\"A:amps:British Crunch Amp\"); inserted in order (repeatable)\n"
    "  --set INDEX:NAME=value  module parameter, as the module's controls send it, to the INDEX-th\n"
    "                       --chain module (from 0; repeatable)\n"
    "  --global NAME=value  global setting, stored in the preset (repeatable)\n"
    "  --save-preset FILE   write the set-up as a preset stream (then render if --in/--out are given)\n"
    "  --in FILE            input WAV, mono or stereo\n"
    "  --out FILE           output WAV (never the input file)\n"
    "  --rate HZ            processing rate, 8000 to 384000 (default: the input's rate, else 48000; resampled)\n"
    "  --block N            block size in samples, 1 to 65536 (default 512)\n"
    "  --bits 16|24|32      output sample format (default 24; 32 is float)\n"
    "  --mono | --stereo    process one channel (input mixed down) or two (mono input doubled)\n"
    "A --chain set-up plays as the preset it saves would: its knobs are in place from the first\n"
    "sample. The audio plays through the whole engine: both chains and its fixed stages (input\n"
    "and output gain, noise gate, output filters, the output limiter at 0.75 peak) as the preset\n"
    "or the global settings set them. Problems are printed and the rest plays. Exit codes: 0 done,\n"
    "1 unreadable or unwritable audio or preset file, 2 bad arguments, 3 the engine refused the\n"
    "preset stream (nothing is written).\n";

struct Options
{
    juce::File shared, preset, input, output, savePreset;
    std::vector<RenderChainSpec> chains;
    juce::StringArray sets, globals;
    double rate = 0.0;
    int block = 512;
    int bits = 24;
    int channels = 0; // 0: as the input
};

// "INDEX:NAME=value".
bool parseModuleSet (const juce::String& text, int& index, juce::String& name, juce::String& value)
{
    const int colon = text.indexOfChar (':');
    if (colon < 1)
        return false;
    const auto indexText = text.substring (0, colon).trim();
    if (indexText.isEmpty() || ! indexText.containsOnly ("0123456789") || indexText.length() > 6)
        return false;
    index = indexText.getIntValue();
    return parseNameValue (text.substring (colon + 1), name, value);
}

// A global setting's value: integers as int, other numbers as double, the
// rest as text.
juce::var settingValue (const juce::String& text)
{
    const auto t = text.trim();
    if (! isNumber (t))
        return t;
    if (t.containsOnly ("+-0123456789") && t.length() < 10)
        return t.getIntValue();
    return t.getDoubleValue();
}

bool parseOptions (const juce::StringArray& args, Options& options, juce::String& problem)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        juce::String value;
        auto needValue = [&] { return takeValue (args, i, value, problem); };

        if (arg == "--shared" || arg == "--preset" || arg == "--in" || arg == "--out" || arg == "--save-preset")
        {
            if (! needValue())
                return false;
            if (value.trim().isEmpty())
            {
                problem = arg + " needs a file name";
                return false;
            }
            const auto file = cwd.getChildFile (value);
            if (arg == "--shared")
                options.shared = file;
            else if (arg == "--preset")
            {
                if (options.preset != juce::File())
                {
                    problem = "--preset is given twice";
                    return false;
                }
                options.preset = file;
            }
            else if (arg == "--in")
                options.input = file;
            else if (arg == "--out")
                options.output = file;
            else
                options.savePreset = file;
        }
        else if (arg == "--chain")
        {
            if (! needValue())
                return false;
            RenderChainSpec spec;
            if (! parseRenderChainSpec (value, spec))
            {
                problem = "--chain " + value + ": expected [A|B]:[stomps|amps|effects]:UUID or name";
                return false;
            }
            options.chains.push_back (spec);
        }
        else if (arg == "--set")
        {
            if (! needValue())
                return false;
            int index = 0;
            juce::String name, setting;
            if (! parseModuleSet (value, index, name, setting))
            {
                problem = "--set " + value + ": expected INDEX:NAME=value";
                return false;
            }
            options.sets.add (value);
        }
        else if (arg == "--global")
        {
            if (! needValue())
                return false;
            juce::String name, setting;
            if (! parseNameValue (value, name, setting))
            {
                problem = "--global " + value + ": expected NAME=value";
                return false;
            }
            // A misspelt name would otherwise be stored and do nothing.
            if (! jcEngine::isGlobalSettingName (name))
            {
                problem = "--global " + value + ": the engine has no global setting called \"" + name + "\"";
                return false;
            }
            options.globals.add (value);
        }
        else if (arg == "--rate")
        {
            if (! needValue())
                return false;
            if (! parseRate (value, options.rate, problem))
                return false;
        }
        else if (arg == "--block" || arg == "--bits")
        {
            auto& target = arg == "--block" ? options.block : options.bits;
            if (! needValue() || ! parseBlockOrBits (arg, value, target, problem))
                return false;
        }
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

    if (options.shared == juce::File())
    {
        problem = "--shared is required";
        return false;
    }
    if ((options.preset == juce::File()) == options.chains.empty())
    {
        problem = "give either --preset or --chain";
        return false;
    }
    if (! options.sets.isEmpty() && options.chains.empty())
    {
        problem = "--set names a --chain module";
        return false;
    }
    const bool rendering = options.input != juce::File() || options.output != juce::File();
    if (rendering && (options.input == juce::File() || options.output == juce::File()))
    {
        problem = "--in and --out go together";
        return false;
    }
    if (! rendering && options.savePreset == juce::File())
    {
        problem = "--in and --out (or --save-preset) are required";
        return false;
    }
    if (rendering && options.output == options.input)
    {
        problem = "--out must not be the input file";
        return false;
    }
    if (options.savePreset != juce::File()
        && (options.savePreset == options.input || options.savePreset == options.output))
    {
        problem = "--save-preset must not be the input or the output file";
        return false;
    }
    return true;
}

// Inserts the --chain modules in order; a module that cannot be loaded is
// reported and leaves a gap (null) in the list the --set indices count.
std::vector<jcModule*> insertChainModules (jcEngine& engine, const std::vector<RenderChainSpec>& chains,
                                           std::ostream& err)
{
    std::vector<jcModule*> modules;
    for (const auto& spec : chains)
    {
        const auto* entry = jKnownPluginList::findModule (spec.id);
        if (entry == nullptr)
            entry = jKnownPluginList::findModule (jKnownPluginList::getModuleUUID (spec.id));
        jcModule* module = nullptr;
        if (entry == nullptr)
            err << "qv-render: --chain " << spec.text << ": the module library of " << sharedFolderPath
                << " holds no usable module " << spec.id << std::endl;
        else if ((module = engine.insertModule (entry->uuid, spec.chain, spec.subChain, {}, {}, {}, -1, false, false))
                 == nullptr)
        {
            const auto full = engine.placeRefusal (spec.chain);
            err << "qv-render: --chain " << spec.text << ": "
                << (full.isNotEmpty() ? full : "the engine could not create the module " + entry->name) << std::endl;
        }
        modules.push_back (module);
    }
    return modules;
}

void sendModuleSettings (const juce::StringArray& sets, const std::vector<jcModule*>& modules, std::ostream& err)
{
    for (const auto& set : sets)
    {
        int index = 0;
        juce::String name, value;
        parseModuleSet (set, index, name, value);
        if (index >= static_cast<int> (modules.size()))
        {
            err << "qv-render: --set " << set << ": there are " << static_cast<int> (modules.size())
                << " --chain modules" << std::endl;
            continue;
        }
        auto* module = modules[static_cast<size_t> (index)];
        if (module == nullptr)
        {
            err << "qv-render: --set " << set << ": module " << index << " was not loaded" << std::endl;
            continue;
        }
        module->say (name, parseParameterValue (value, module->getMessageValue (name)), false);
    }
}

void sendGlobalSettings (jcEngine& engine, const Options& options, std::ostream& err)
{
    for (const auto& global : options.globals)
    {
        juce::String name, value;
        parseNameValue (global, name, value);
        // Played and stored as a preset holding it would play it, with the
        // notice a preset's load gives.
        auto held = settingValue (value);
        const auto notice = jcEngine::holdSettingToRange (name, held);
        if (notice.isNotEmpty())
            err << "qv-render: --global " << global << ": " << notice << std::endl;
        if (! engine.setGlobalSetting (name, held, true, true))
            err << "qv-render: --global " << global << ": the engine did not apply the setting" << std::endl;
    }
}

bool composePreset (jcEngine& engine, juce::MemoryBlock& stream)
{
    stream.reset();
    bool failed = false;
    return engine.getPresetFromEngine (stream, failed) && ! failed;
}

int savePreset (jcEngine& engine, const juce::File& file, std::ostream& out, std::ostream& err)
{
    juce::MemoryBlock stream;
    if (! composePreset (engine, stream))
    {
        err << "qv-render: the engine could not write its preset stream" << std::endl;
        return 1;
    }
    juce::String problem;
    if (! replaceFileAtomically (file, stream, problem))
    {
        err << "qv-render: " << problem << std::endl;
        return 1;
    }
    out << "preset: " << file.getFullPathName() << " (" << static_cast<int> (stream.getSize()) << " bytes)"
        << std::endl;
    return 0;
}
} // namespace

bool parseRenderChainSpec (const juce::String& text, RenderChainSpec& spec)
{
    const int first = text.indexOfChar (':');
    const int second = first < 0 ? -1 : text.indexOfChar (first + 1, ':');
    if (second < 0)
        return false;
    const auto chain = text.substring (0, first).trim();
    const auto subChain = text.substring (first + 1, second).trim();
    spec.text = text;
    spec.id = text.substring (second + 1).trim();
    if (chain.equalsIgnoreCase ("A"))
        spec.chain = kChainA;
    else if (chain.equalsIgnoreCase ("B"))
        spec.chain = kChainB;
    else
        return false;
    if (subChain.equalsIgnoreCase ("stomps"))
        spec.subChain = kStomps;
    else if (subChain.equalsIgnoreCase ("amps"))
        spec.subChain = kAmps;
    else if (subChain.equalsIgnoreCase ("effects"))
        spec.subChain = kEffects;
    else
        return false;
    return spec.id.isNotEmpty();
}

bool playerChainSpec (const juce::String& id, RenderChainSpec& spec)
{
    const auto* entry = jKnownPluginList::findModule (id);
    if (entry == nullptr)
        entry = jKnownPluginList::findModule (jKnownPluginList::getModuleUUID (id));
    if (entry == nullptr)
        return false;
    spec.text = id;
    spec.chain = kChainA;
    spec.subChain = playerSubChain (*entry);
    spec.id = entry->uuid;
    return true;
}

// Sets the --chain modules up. A knob turned on a playing module glides to
// its setting (a netlist stage cross-fades its filters over 0.9 s), so the
// set-up is then composed into a preset stream and loaded again: the render
// starts from the settings, as a load of a preset does. The analysed values
// a module keeps with its settings (supply loads, rail voltages) move in
// their last digits on the first load, so the loading is repeated until the
// stream the engine writes is the one it loaded: what --save-preset writes
// then plays exactly as this set-up does. Answers 0, or the exit code.
int setUpRenderChain (jcEngine& engine, const std::vector<RenderChainSpec>& chains, const juce::StringArray& sets,
                      std::ostream& err)
{
    const auto modules = insertChainModules (engine, chains, err);
    sendModuleSettings (sets, modules, err);
    runParameterThread (engine);

    juce::MemoryBlock stream;
    if (! composePreset (engine, stream))
    {
        err << "qv-render: the engine could not write its preset stream; the chain plays as set up, its knobs "
               "gliding to their settings"
            << std::endl;
        return 0;
    }
    for (int round = 0; round < 4; ++round)
    {
        if (! engine.setPresetToEngine (stream, false, "", ""))
        {
            err << "qv-render: the engine refused its own preset stream; nothing is written" << std::endl;
            return 3;
        }
        runParameterThread (engine);
        juce::MemoryBlock again;
        if (! composePreset (engine, again) || again == stream)
            break;
        stream = std::move (again);
    }
    return 0;
}

int runRender (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    if (args.contains ("--help") || args.contains ("-h"))
    {
        out << usage;
        return 0;
    }
    Options options;
    juce::String problem;
    if (! parseOptions (args, options, problem))
    {
        err << "qv-render: " << problem << "\n" << usage;
        return 2;
    }

    if (! options.shared.isDirectory())
    {
        err << "qv-render: no shared data folder at " << options.shared.getFullPathName() << std::endl;
        return 1;
    }
    juce::MemoryBlock presetStream;
    if (options.preset != juce::File()
        && ! (options.preset.existsAsFile() && options.preset.loadFileAsData (presetStream)))
    {
        err << "qv-render: cannot read the preset " << options.preset.getFullPathName() << std::endl;
        return 1;
    }

    const bool rendering = options.input != juce::File();
    juce::AudioBuffer<float> audio;
    double rate = options.rate;
    if (rendering && ! readInputAudio (options.input, options.channels, rate, audio, problem))
    {
        err << "qv-render: " << problem << std::endl;
        return 1;
    }
    if (! (rate > 0.0))
        rate = 48000.0;
    if (! isUsableRate (rate))
    {
        err << "qv-render: the input's rate of " << rate << " Hz is outside " << minimumRate << " to " << maximumRate
            << " Hz; give --rate to resample it" << std::endl;
        return 1;
    }

    // The engine finds its modules below the shared folder named here (its
    // library is scanned once per process).
    sharedFolderPath = options.shared.getFullPathName();
    jcOfflineEngineHost host;
    jcEngine engine (&host);
    const ToolMessagePrinter printer (engine, err);
    takeOverParameterThread (engine);
    engine.setSampleRate (static_cast<float> (rate));

    if (options.preset != juce::File())
    {
        if (! engine.setPresetToEngine (presetStream, false, "", ""))
        {
            err << "qv-render: the engine refused the preset " << options.preset.getFullPathName()
                << "; nothing is written" << std::endl;
            return 3;
        }
    }
    else if (const int code = setUpRenderChain (engine, options.chains, options.sets, err); code != 0)
        return code;

    // Global settings go to the engine that plays, so that commands among
    // them run (a preset stream only ever applies stored values).
    sendGlobalSettings (engine, options, err);
    runParameterThread (engine);
    engine.setMaximumBlockSize (options.block);
    engine.prepare();
    runParameterThread (engine);

    if (options.savePreset != juce::File())
        if (const int code = savePreset (engine, options.savePreset, out, err); code != 0)
            return code;
    if (! rendering)
        return 0;

    printLevel (out, "input", audio);
    renderThroughEngine (engine, audio, options.block);
    if (! writeWav (options.output, audio, rate, options.bits, problem))
    {
        err << "qv-render: " << problem << std::endl;
        return 1;
    }
    printLevel (out, "output", audio);
    return 0;
}
} // namespace qv
