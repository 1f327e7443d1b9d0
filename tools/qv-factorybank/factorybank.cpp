/*
 * Builds a bank of factory presets by playing each described preset into an offline engine and
 * storing the stream that engine writes. runFactoryBank reads the options and the XML description,
 * points the shared folder path at the given data, then takes each preset through buildPreset and
 * writePreset. A preset that fails is reported and skipped so that one run shows the faults of all
 * presets, but the bank's own files are written only when none failed. The shared path must be set
 * before the first preset is built, because building looks modules up in the library below it.
 */
#include "tools/qv-factorybank/factorybank.h"

#include "tools/common/toolargs.h"
#include "tools/common/toolengine.h"
#include "tools/qv-netrun/netrun.h"

#include "engine/engine.h"
#include "engine/module.h"
#include "engine/warningbox.h"
#include "engine/modulelibrary.h"
#include "presets/sharedfolder.h"
#include "presets/store/storefiles.h"

#include <cmath>
#include <vector>

namespace qv
{
namespace
{
const char* const usage =
    "usage: qv-factorybank --shared DIR --bank FILE --out DIR\n"
    "  --shared DIR   shared data folder whose modules/*.sa form the module library (and whose\n"
    "                 cabinets, microphones and impulse responses the cabinets load)\n"
    "  --bank FILE    the bank's description (XML)\n"
    "  --out DIR      the bank's folder: meta.vt, modules.txt, Q5_sort.txt and one folder per preset\n"
    "                 (meta.vt, preset.dat, modules.txt); files of presets no longer described are\n"
    "                 left alone and named\n"
    "Description: <bank name=\"...\"> holding <preset uuid=\"32 lower-case hex digits\" name=\"...\"\n"
    "description=\"...\">, each with <module chain=\"A|B\" subchain=\"stomps|amps|effects\" id=\"name or\n"
    "UUID\"> in chain order, each with <set name=\"knob\" value=\"...\"/> (as the module's controls\n"
    "send it) and <send name=\"...\" value=\"...\"/> (to its circuits by name: the cabinet's cab_name,\n"
    "mike_name). Exit codes: 0 done, 1 a problem (nothing of that preset is written), 2 bad\n"
    "arguments.\n";

// The sample rate given to each engine that builds a preset.
constexpr double kRate = 48000.0;

// Values stay text until a module exists to receive them; only then is it decided whether they are
// numbers.
struct NameValue
{
    juce::String name, value;
};

// One module as described. The two lists reach the module by different routes, sets through say
// and sends through sendToCircuits, and are read back by different calls as well. The defaults for
// the chain and sub-chain never survive parsing, since parseModule demands both attributes.
struct ModuleSpec
{
    juce::String id;
    int chain = kChainA;
    int subChain = kStomps;
    std::vector<NameValue> sets, sends;
};

// The uuid doubles as the name of the preset's folder; the order of modules is the order in which
// they are inserted.
struct PresetSpec
{
    juce::String uuid, name, description;
    std::vector<ModuleSpec> modules;
};

struct BankSpec
{
    juce::String name;
    std::vector<PresetSpec> presets;
};

// Relative paths are resolved against the working directory. A File that is still
// default-constructed at the end means its option was not given, and an option given twice keeps
// the last value.
bool parseOptions (const juce::StringArray& args, juce::File& shared, juce::File& bank, juce::File& out,
                   juce::String& problem)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        juce::String value;
        if (arg != "--shared" && arg != "--bank" && arg != "--out")
        {
            problem = "unknown argument " + arg;
            return false;
        }
        // The value takes up the next argument, so the loop index is handed over with the list; if
        // it were not moved on, the value itself would come round as an unknown argument.
        if (! takeValue (args, i, value, problem))
            return false;
        if (value.trim().isEmpty())
        {
            problem = arg + " needs a file name";
            return false;
        }
        (arg == "--shared" ? shared : arg == "--bank" ? bank : out) = cwd.getChildFile (value);
    }
    if (shared == juce::File() || bank == juce::File() || out == juce::File())
    {
        problem = "--shared, --bank and --out are required";
        return false;
    }
    return true;
}

// The name is trimmed but the value is kept exactly as written, spaces included. An empty value is
// allowed as long as the attribute is there.
bool parseNameValueElement (const juce::XmlElement& e, std::vector<NameValue>& list, const juce::String& where,
                            juce::String& problem)
{
    const auto name = e.getStringAttribute ("name").trim();
    if (name.isEmpty() || ! e.hasAttribute ("value"))
    {
        problem = where + ": <" + e.getTagName() + "> needs name and value";
        return false;
    }
    list.push_back ({ name, e.getStringAttribute ("value") });
    return true;
}

// Fills the module from its attributes and its children in the order they are written, ignoring
// case in the chain and sub-chain names. An unknown child is an error rather than skipped, so a
// misspelt tag cannot silently drop a setting.
bool parseModule (const juce::XmlElement& e, ModuleSpec& module, const juce::String& where, juce::String& problem)
{
    const auto chain = e.getStringAttribute ("chain").trim();
    const auto subChain = e.getStringAttribute ("subchain").trim();
    module.id = e.getStringAttribute ("id").trim();
    if (chain.equalsIgnoreCase ("A"))
        module.chain = kChainA;
    else if (chain.equalsIgnoreCase ("B"))
        module.chain = kChainB;
    else
    {
        problem = where + ": chain must be A or B, not \"" + chain + "\"";
        return false;
    }
    if (subChain.equalsIgnoreCase ("stomps"))
        module.subChain = kStomps;
    else if (subChain.equalsIgnoreCase ("amps"))
        module.subChain = kAmps;
    else if (subChain.equalsIgnoreCase ("effects"))
        module.subChain = kEffects;
    else
    {
        problem = where + ": subchain must be stomps, amps or effects, not \"" + subChain + "\"";
        return false;
    }
    if (module.id.isEmpty())
    {
        problem = where + ": a module needs an id (its library name or UUID)";
        return false;
    }
    for (auto* child : e.getChildIterator())
    {
        if (child->hasTagName ("set"))
        {
            if (! parseNameValueElement (*child, module.sets, where + " " + module.id, problem))
                return false;
        }
        else if (child->hasTagName ("send"))
        {
            if (! parseNameValueElement (*child, module.sends, where + " " + module.id, problem))
                return false;
        }
        else
        {
            problem = where + " " + module.id + ": unknown element <" + child->getTagName() + ">";
            return false;
        }
    }
    return true;
}

// Adds the presets to bank in file order and stops at the first fault. Since the caller gives up
// on false, a bank with one malformed preset produces no files at all.
bool parseBank (const juce::File& file, BankSpec& bank, juce::String& problem)
{
    const auto xml = juce::parseXML (file);
    if (xml == nullptr)
    {
        problem = "cannot read the bank description " + file.getFullPathName();
        return false;
    }
    if (! xml->hasTagName ("bank") || xml->getStringAttribute ("name").trim().isEmpty())
    {
        problem = file.getFileName() + ": the root must be <bank name=\"...\">";
        return false;
    }
    bank.name = xml->getStringAttribute ("name").trim();
    juce::StringArray seen;
    for (auto* p : xml->getChildIterator())
    {
        if (! p->hasTagName ("preset"))
        {
            problem = file.getFileName() + ": unknown element <" + p->getTagName() + "> in <bank>";
            return false;
        }
        PresetSpec preset;
        preset.uuid = p->getStringAttribute ("uuid").trim();
        preset.name = p->getStringAttribute ("name").trim();
        preset.description = p->getStringAttribute ("description").trim();
        const auto where = "preset \"" + preset.name + "\"";
        // The folder name is the identifier the store and the players' gig
        // files use: the written form only, so it never needs translating.
        if (store::canonicalUuid (preset.uuid) != preset.uuid || preset.uuid.isEmpty())
        {
            problem = where + ": uuid must be 32 lower-case hexadecimal digits, not \"" + preset.uuid + "\"";
            return false;
        }
        // Two presets with one uuid would share a folder, and the second would overwrite the files
        // of the first.
        if (seen.contains (preset.uuid))
        {
            problem = where + ": uuid " + preset.uuid + " is used twice";
            return false;
        }
        seen.add (preset.uuid);
        if (preset.name.isEmpty())
        {
            problem = "preset " + preset.uuid + ": a preset needs a name";
            return false;
        }
        for (auto* m : p->getChildIterator())
        {
            if (! m->hasTagName ("module"))
            {
                problem = where + ": unknown element <" + m->getTagName() + ">";
                return false;
            }
            ModuleSpec module;
            if (! parseModule (*m, module, where, problem))
                return false;
            preset.modules.push_back (std::move (module));
        }
        if (preset.modules.empty())
        {
            problem = where + ": a preset needs at least one module";
            return false;
        }
        bank.presets.push_back (std::move (preset));
    }
    if (bank.presets.empty())
    {
        problem = file.getFileName() + ": the bank holds no preset";
        return false;
    }
    return true;
}

// A value sent to circuits by name: numbers as numbers, the rest as text.
juce::var sendValue (const juce::String& text)
{
    // Only the number test and the number itself use the trimmed text: " 0.5 " is sent as 0.5,
    // while a name is sent with its spaces untouched.
    const auto t = text.trim();
    return isNumber (t) ? juce::var (t.getDoubleValue()) : juce::var (text);
}

// Compares what a module holds with the text of the description. Text must match exactly, and a
// void value reads as empty text, so a name that yields nothing differs from any non-empty
// request. Numbers may differ by less than 0.000001, because 0.1 held as a float comes back as
// about 0.1000000015.
bool sameValue (const juce::var& held, const juce::String& wanted)
{
    if (held.isString() || held.isVoid())
        return held.toString() == wanted;
    return std::abs (static_cast<double> (held) - wanted.getDoubleValue()) < 1e-6;
}

// Emptying the stream first keeps old bytes from passing for a result. The call can fail in three
// ways, by its return value, by the flag or by writing nothing, and they all come out as false.
bool composeStream (jcEngine& engine, juce::MemoryBlock& stream)
{
    stream.reset();
    bool failed = false;
    return engine.getPresetFromEngine (stream, failed) && ! failed && stream.getSize() > 0;
}

// Plays the preset's chain into a fresh engine and answers its stream: set
// up, written, loaded again until the engine writes what it loaded (the
// analysed values a module keeps settle in their last digits on the first
// loads), then prepared as a player's engine is before it is written for
// good, as qv-render --save-preset does, so that the stream plays exactly
// as set up. Every notification or warning of the engine is a problem: a
// factory preset loads without a word.
bool buildPreset (const PresetSpec& spec, juce::MemoryBlock& stream, juce::StringArray& moduleUuids,
                  juce::StringArray& problems)
{
    // The reporting outlives the engine: its threads may still speak while
    // it shuts down.
    juce::CriticalSection problemLock;
    // The handlers below capture this by reference, so it has to stay alive for as long as either
    // of them can be called.
    auto report = [&] (const juce::String& text) {
        const juce::ScopedLock lock (problemLock);
        problems.add (text);
    };
    // The handler is shared by the whole process, so the one in place before is kept and put back.
    auto previousBox = setWarningBoxHandler (
        [&] (const juce::String& title, const juce::String& text, const juce::String&) { report (title + ": " + text); });
    // Puts the earlier handler back on each way out, the early returns included. Locals are
    // destroyed in reverse order, so the engine goes first while its warnings still arrive in
    // report, then this guard runs, and only then do report and the lock disappear.
    struct BoxRestore
    {
        WarningBoxHandler& previous;
        ~BoxRestore() { setWarningBoxHandler (std::move (previous)); }
    } restore { previousBox };

    // The engine is given a pointer to the host, so the host is declared first and outlives it.
    jcOfflineEngineHost host;
    jcEngine engine (&host);
    engine.setNotificationSink ([&] (const EngineNotification& n) {
        report ((n.title.isNotEmpty() ? n.title + ": " : juce::String()) + n.message);
    });

    // Taken over before any module exists. From here on the function calls runParameterThread
    // itself after each set-up or load, before it reads the engine's state into a stream.
    takeOverParameterThread (engine);
    engine.setSampleRate (static_cast<float> (kRate));

    for (const auto& m : spec.modules)
    {
        // The id may be a UUID or a name: it is tried as it stands first, then translated to a
        // UUID and looked up again.
        const auto* entry = jKnownPluginList::findModule (m.id);
        if (entry == nullptr)
            entry = jKnownPluginList::findModule (jKnownPluginList::getModuleUUID (m.id));
        if (entry == nullptr)
        {
            report ("the module library holds no module " + m.id);
            return false;
        }
        auto* module = engine.insertModule (entry->uuid, m.chain, m.subChain, {}, {}, {}, -1, false, false);
        if (module == nullptr)
        {
            // A refusal text from the engine, if there is one, explains the failure better than
            // the general message, so it is preferred.
            const auto full = engine.placeRefusal (m.chain);
            report (full.isNotEmpty() ? full : "the engine could not create the module " + entry->name);
            return false;
        }
        // Both lists are applied in written order, so when a name occurs twice the later value is
        // the one applied last. The check further down compares each entry with the final state,
        // so two different values for one name cannot both pass.
        for (const auto& s : m.sends)
            module->sendToCircuits (s.name, sendValue (s.value));
        for (const auto& s : m.sets)
            module->say (s.name, parseParameterValue (s.value, module->getMessageValue (s.name)), false);
    }
    runParameterThread (engine);

    if (! composeStream (engine, stream))
    {
        report ("the engine could not write its preset stream");
        return false;
    }
    // Loads the stream and writes it again until two successive streams are identical. If the
    // first reload changes some digits and the second changes nothing, the loop ends after two
    // loads. Four loads are the limit, and reaching it is not an error: the engine simply goes on
    // with what it loaded last.
    for (int round = 0; round < 4; ++round)
    {
        if (! engine.setPresetToEngine (stream, false, "", ""))
        {
            report ("the engine refused its own preset stream");
            return false;
        }
        runParameterThread (engine);
        juce::MemoryBlock again;
        // A failed write also ends the loop without a message; the write after prepare tries again
        // and reports it if it fails there too.
        if (! composeStream (engine, again) || again == stream)
            break;
        stream = std::move (again);
    }
    runParameterThread (engine);
    engine.prepare();
    runParameterThread (engine);
    // This replaces the stream from the loop, so what gets stored is the prepared engine's state
    // and not the last compared copy.
    if (! composeStream (engine, stream))
    {
        report ("the engine could not write its preset stream");
        return false;
    }

    // What the stream holds is what the description asked for: a knob name
    // the module does not have, or a cabinet it could not find, shows here.
    int counts[2][3] = {};
    for (const auto& m : spec.modules)
    {
        auto* module = engine.getModule (m.chain, m.subChain, counts[m.chain][m.subChain]++);
        if (module == nullptr)
        {
            // The check carries on after a fault, so one run lists all the differences of a
            // preset.
            report ("the module " + m.id + " is not where the description puts it");
            continue;
        }
        // The engine was reloaded from its own stream above, so these values have been through a
        // write and a load and are not merely what was set at the start.
        for (const auto& s : m.sets)
            if (const auto held = module->getMessageValue (s.name); ! sameValue (held, s.value))
                report (m.id + ": " + s.name + " is " + held.toString() + ", not " + s.value);
        for (const auto& s : m.sends)
            if (const auto held = module->queryCircuits (s.name); ! sameValue (held, s.value))
                report (m.id + ": its circuits hold " + s.name + " = \"" + held.toString() + "\", not \"" + s.value
                        + "\"");
    }

    moduleUuids.clear();
    // A module's identifier is stored in canonical form when it has one and otherwise exactly as
    // the engine gives it.
    for (const auto& uuid : engine.getModuleUuids())
        moduleUuids.add (store::canonicalUuid (uuid).isNotEmpty() ? store::canonicalUuid (uuid) : uuid);
    // The engine is still alive here and its threads may be adding a problem, so the list is read
    // under the lock. The lock is released before the engine shuts down, which lets those threads
    // finish their reports.
    const juce::ScopedLock lock (problemLock);
    return problems.isEmpty();
}

// Missing parent folders are created too, so the first preset written also brings the bank's
// folder into being.
bool makeFolder (const juce::File& folder, juce::String& problem)
{
    if (folder.isDirectory() || folder.createDirectory().wasOk())
        return true;
    problem = "cannot make the folder " + folder.getFullPathName();
    return false;
}

// Writes in a fixed order and stops at the first failure, which problem then describes; files
// written before that point stay. An empty description is left out of meta.vt instead of being
// stored as empty text.
bool writePreset (const juce::File& folder, const PresetSpec& spec, const juce::MemoryBlock& stream,
                  const juce::StringArray& moduleUuids, juce::String& problem)
{
    juce::ValueTree meta ("preset");
    meta.setProperty ("name", spec.name, nullptr);
    if (spec.description.isNotEmpty())
        meta.setProperty ("description", spec.description, nullptr);
    return makeFolder (folder, problem) && store::writeValueTreeFile (folder.getChildFile ("meta.vt"), meta, problem)
           && store::writeBytes (folder.getChildFile ("preset.dat"), stream.getData(), stream.getSize(), problem)
           && store::writeJoinedLines (folder.getChildFile ("modules.txt"), moduleUuids, problem);
}
} // namespace

int runFactoryBank (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    // Looked for before the options are parsed, so help is shown even beside arguments that would
    // be refused.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        out << usage;
        return 0;
    }
    juce::File shared, bankFile, outFolder;
    juce::String problem;
    if (! parseOptions (args, shared, bankFile, outFolder, problem))
    {
        err << "qv-factorybank: " << problem << "\n" << usage;
        return 2;
    }
    // A wrong folder is reported here once, instead of later as an unknown module in preset after
    // preset.
    if (! shared.isDirectory())
    {
        err << "qv-factorybank: no shared data folder at " << shared.getFullPathName() << std::endl;
        return 1;
    }
    BankSpec bank;
    if (! parseBank (bankFile, bank, problem))
    {
        err << "qv-factorybank: " << problem << std::endl;
        return 1;
    }

    // The module library is scanned once per process, below this folder.
    sharedFolderPath = shared.getFullPathName();

    // bankModules gathers what the bank uses and order lists the presets written; both grow only
    // after a preset's files are on disk.
    int failures = 0;
    juce::StringArray bankModules, order;
    for (const auto& preset : bank.presets)
    {
        juce::MemoryBlock stream;
        juce::StringArray moduleUuids, problems;
        // Nothing is written for a preset that raised a problem, so files from an earlier run stay
        // in its folder unchanged.
        if (! buildPreset (preset, stream, moduleUuids, problems))
        {
            for (const auto& p : problems)
                err << "qv-factorybank: preset \"" << preset.name << "\": " << p << std::endl;
            ++failures;
            continue;
        }
        if (! writePreset (outFolder.getChildFile (preset.uuid), preset, stream, moduleUuids, problem))
        {
            err << "qv-factorybank: preset \"" << preset.name << "\": " << problem << std::endl;
            ++failures;
            continue;
        }
        // Each module appears once for the whole bank, in order of first use: presets using x, y
        // and then y, z give x, y, z.
        for (const auto& uuid : moduleUuids)
            bankModules.addIfNotAlreadyThere (uuid);
        order.add (preset.uuid);
        out << "preset: " << preset.uuid << " \"" << preset.name << "\" (" << static_cast<int> (stream.getSize())
            << " bytes, " << moduleUuids.size() << " modules)" << std::endl;
    }
    // Leaving here keeps the bank's lists from naming a preset that could not be made. Presets
    // that did succeed in this run have already been written and stay.
    if (failures > 0)
    {
        err << "qv-factorybank: " << failures << " preset(s) not made; the bank's own files are left as they were"
            << std::endl;
        return 1;
    }

    juce::ValueTree meta ("bank");
    meta.setProperty ("name", bank.name, nullptr);
    // The sort file receives the uuids in the order of the description, so moving a preset in the
    // XML moves it in that list too.
    if (! (store::writeValueTreeFile (outFolder.getChildFile ("meta.vt"), meta, problem)
           && store::writeJoinedLines (outFolder.getChildFile ("modules.txt"), bankModules, problem)
           && store::writeTerminatedLines (outFolder.getChildFile ("Q5_sort.txt"), order, problem)))
    {
        err << "qv-factorybank: " << problem << std::endl;
        return 1;
    }

    // Folders of presets taken out of the description stay until removed by
    // hand: the tool deletes nothing.
    for (const auto& folder : outFolder.findChildFiles (juce::File::findDirectories, false))
        if (! order.contains (folder.getFileName(), true))
            out << "not described (left as it is): " << folder.getFullPathName() << std::endl;
    // Any failure has already returned by now, so this count equals the number of presets
    // described.
    out << "bank: \"" << bank.name << "\", " << order.size() << " presets in " << outFolder.getFullPathName()
        << std::endl;
    return 0;
}
} // namespace qv
