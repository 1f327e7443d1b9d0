// qv-clone factory --list XML --out FOLDER [--shared DIR] [--only FILE]...:
// makes the clone player's factory clones by capturing our own amps. Each
// <clone> of the list names a chain of our modules with their settings; the
// chain plays in this process as the device under test (an engine set up as
// qv-render sets one up), is captured and fitted exactly as qv-clone
// capture does, and the clone gets its name, its words and its thumbnail.
// Each clone is then compared with its chain on the bundled guitar DI as
// qv-clone esr does. The fits have fixed seeds and the chain plays the same
// samples on every run, so a list gives the same bytes every time. Nothing
// is written until every clone asked for is made; each is then replaced in
// the folder atomically.

#include "capturerun.h"
#include "enginedevice.h"
#include "subcommands.h"
#include "thumbnail.h"

#include "circuits/framework/boundedxml.h"
#include "clones/clonepackage.h"
#include "engine/engine.h"
#include "engine/enginehost.h"
#include "engine/modulelibrary.h"
#include "presets/atomicfile.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <chrono>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>

namespace qvclone
{
namespace
{
const char* const usage =
    "usage: qv-clone factory --list XML --out FOLDER [--shared DIR] [--only FILE]... [--check]\n"
    "  --list XML     the factory clones: for each, the chain of our modules it is captured from,\n"
    "                 their settings, the fit's tone and seed, and the picker's name, words and face\n"
    "  --out FOLDER   where the clones go (made when missing); each file is replaced whole\n"
    "  --shared DIR   the shared data folder whose modules, impulses and guitar DI are used\n"
    "                 (default: the build's own)\n"
    "  --only FILE    make only this clone of the list (repeatable)\n"
    "  --check        check the list and the chains and stop, writing nothing\n"
    "The committed clones are made again, after a build, from the repository's root with\n"
    "  build/release/tools/qv-clone/qv-clone factory --list data/clonegen/factory.xml --out data/clones\n"
    "Exit codes: 0 made, 1 a wrong list or a failed capture (nothing written), 2 bad arguments.\n";

// An option that was not given stays an empty juce::File, which is how parse finds a missing
// --list or --out and how run tells whether --shared was named.
struct FactoryOptions
{
    juce::File list, out, shared;
    juce::StringArray only;
    bool checkOnly = false;
};

bool parse (const std::vector<std::string>& args, FactoryOptions& o, std::string& error)
{
    // Relative paths are taken from the folder the command is run in. A repeated --list, --out or
    // --shared keeps the last value, while each --only adds a name.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (size_t i = 0; i < args.size() && error.empty(); ++i)
    {
        const auto& a = args[i];
        if (a == "--check")
        {
            o.checkOnly = true;
            continue;
        }
        if (a != "--list" && a != "--out" && a != "--shared" && a != "--only")
        {
            error = "unknown option " + a;
            break;
        }
        // The bounds test must come first: for an option that ends the command line, args[i + 1]
        // does not exist.
        if (i + 1 >= args.size() || juce::String (args[i + 1]).trim().isEmpty())
        {
            error = a + " needs a value";
            break;
        }
        const juce::String v (args[++i]);
        if (a == "--only")
            o.only.add (v);
        else
            (a == "--list" ? o.list : a == "--out" ? o.out : o.shared) = cwd.getChildFile (v);
    }
    // --out may be left out only with --check, which returns before the folder is used.
    if (error.empty() && (o.list == juce::File() || (o.out == juce::File() && ! o.checkOnly)))
        error = "--list and --out are needed";
    return error.empty();
}

// One factory clone as listed.
struct FactoryClone
{
    // The name serves three times: for the scratch file the capture saves, as the key of the
    // finished bytes in run, and for the file in the output folder.
    juce::String file;
    kvtTG::CloneMetadata meta;
    std::vector<EngineModule> chain;
    FitSettings fit;
    CloneFace face;
};

// Reads one rrggbb attribute. A null element gives an empty text, which fails the length test, so
// a clone without a <face> is reported here as a bad colour instead of being dereferenced.
bool colour (const juce::XmlElement* e, const char* attribute, juce::Colour& out, const juce::String& where,
             juce::String& problem)
{
    const auto text = e == nullptr ? juce::String() : e->getStringAttribute (attribute).trim();
    if (text.length() != 6 || ! text.containsOnly ("0123456789abcdefABCDEF"))
    {
        problem = where + ": " + attribute + " wants six hex digits (rrggbb), not \"" + text + "\"";
        return false;
    }
    // The six digits hold no alpha, so the top byte is set to ff to make the colour opaque:
    // "ff8000" becomes 0xffff8000.
    out = juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32) text.getHexValue32()));
    return true;
}

// The characters are tested as well as the value because getDoubleValue does not report text it
// cannot read. The allowed set has no letter but e and E, so "nan" and "inf" are refused by their
// spelling, and isfinite refuses digits that read as infinite.
bool isNumber (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789.-+eE") && std::isfinite (text.getDoubleValue());
}

// Fills c from one <clone> and stops at the first thing wrong. The caller must pass an empty
// problem, since the <fit> checks below judge success by whether it is still empty.
bool parseClone (const juce::XmlElement& e, FactoryClone& c, juce::String& problem)
{
    c.file = e.getStringAttribute ("file");
    const juce::String where = "clone \"" + c.file + "\"";
    // The name is joined to the scratch and output folders, so separators and a leading dot are
    // refused to keep each clone a plain, visible file directly inside them. The ending is
    // compared with its case: "lead.TG" is refused.
    if (! c.file.endsWith (".tg") || c.file.length() < 4 || c.file.containsAnyOf ("/\\:*?\"<>|")
        || c.file != c.file.trim() || c.file.startsWithChar ('.'))
    {
        problem = where + ": file wants a plain name ending in .tg";
        return false;
    }
    // All four texts are required. run later reads meta.at ("name"), which would throw if this
    // loop had not stored the key.
    for (const char* key : { "name", "amp", "cab", "type" })
    {
        const auto text = e.getStringAttribute (key).trim();
        if (text.isEmpty() || text.containsAnyOf ("\r\n="))
        {
            problem = where + ": " + key + " wants one line of text without \"=\"";
            return false;
        }
        c.meta[key] = text;
    }
    c.meta["device"] = "0";
    c.meta["caboptions"] = "0";

    for (const auto* m : e.getChildWithTagNameIterator ("module"))
    {
        EngineModule module;
        module.id = m->getStringAttribute ("name").trim();
        if (module.id.isEmpty())
        {
            problem = where + ": a <module> wants the name of one of our modules";
            return false;
        }
        for (const auto* s : m->getChildWithTagNameIterator ("set"))
        {
            const auto name = s->getStringAttribute ("name").trim();
            const auto value = s->getStringAttribute ("value").trim();
            // checkChains splits each setting again at its first "=", so the name must not hold
            // one. The value may: name "File" with value "a=b" is stored as "File=a=b" and splits
            // back into "File" and "a=b".
            if (name.isEmpty() || ! s->hasAttribute ("value") || value.isEmpty() || name.containsAnyOf ("=:"))
            {
                problem = where + ", module \"" + module.id + "\": a <set> wants a control's name and a value";
                return false;
            }
            module.settings.add (name + "=" + value);
        }
        // The chain keeps the order of the <module> elements, and the same module may appear more
        // than once.
        c.chain.push_back (module);
    }
    if (c.chain.empty())
    {
        problem = where + ": no <module> to capture";
        return false;
    }

    // The element must be there but its attributes need not be: a bare <fit/> means tone 5,5,5,5,
    // no bass guitar, seed 1 and level 0.
    const auto* fit = e.getChildByName ("fit");
    if (fit == nullptr)
    {
        problem = where + ": <fit> is missing";
        return false;
    }
    const auto tone = juce::StringArray::fromTokens (fit->getStringAttribute ("tone", "5,5,5,5"), ",", "");
    bool toneOk = tone.size() == 4;
    // toneOk is part of the loop condition, so a list of the wrong length is not indexed and the
    // loop ends at the first bad knob: "5,5,11,5" stops at k = 2 and leaves toneOk false.
    for (int k = 0; toneOk && k < 4; ++k)
    {
        c.fit.tone[k] = tone[k].trim().getFloatValue();
        toneOk = isNumber (tone[k].trim()) && c.fit.tone[k] >= 0.0f && c.fit.tone[k] <= 10.0f;
    }
    const auto bass = fit->getStringAttribute ("bassguitar", "0").trim();
    const auto seed = fit->getStringAttribute ("seed", "1").trim();
    // The seed's limit of 18 digits, tested below, keeps it inside the signed 64-bit range that
    // getLargeIntValue reads: the largest one accepted, 999999999999999999, is under 2^63 - 1,
    // about 9.22e18.
    const auto level = fit->getStringAttribute ("level", "0").trim();
    if (! toneOk)
        problem = where + ": <fit> tone wants four knob positions from 0 to 10, as 5,5,5,5";
    else if (bass != "0" && bass != "1")
        problem = where + ": <fit> bassguitar wants 0 or 1";
    else if (seed.isEmpty() || ! seed.containsOnly ("0123456789") || seed.length() > 18)
        problem = where + ": <fit> seed wants a whole number";
    else if (! isNumber (level) || level.getFloatValue() < -40.0f || level.getFloatValue() > 12.0f)
        problem = where + ": <fit> level wants a level from -40 to 12 dB";
    // The values are stored only after the whole chain of tests above has passed, so the
    // conversions below need no checks of their own.
    if (problem.isNotEmpty())
        return false;
    c.fit.bassGuitar = bass == "1";
    c.fit.seed = (std::uint64_t) seed.getLargeIntValue();
    c.fit.levelDb = level.getFloatValue();
    c.fit.program = "qv-clone factory: " + c.file.toStdString();

    const auto* face = e.getChildByName ("face");
    // The && stops at the first colour that fails, so problem names that attribute. With no <face>
    // at all it is "body".
    return colour (face, "body", c.face.body, where + " <face>", problem)
           && colour (face, "panel", c.face.panel, where + " <face>", problem)
           && colour (face, "grille", c.face.grille, where + " <face>", problem)
           && colour (face, "knob", c.face.knob, where + " <face>", problem)
           && colour (face, "trim", c.face.trim, where + " <face>", problem);
}

// Reads the whole list and keeps the clones asked for, in list order. Entries that --only leaves
// out are still parsed in full, so a mistake in one of them stops the run too.
bool parseList (const juce::File& list, const juce::StringArray& only, std::vector<FactoryClone>& clones,
                juce::String& problem)
{
    const auto xml = qv::parseBoundedXml (list);
    if (xml == nullptr || ! xml->hasTagName ("factory"))
    {
        problem = list.getFullPathName() + " is not a <factory> list";
        return false;
    }
    juce::StringArray names;
    for (const auto* e : xml->getChildWithTagNameIterator ("clone"))
    {
        FactoryClone c;
        if (! parseClone (*e, c, problem))
            return false;
        // Case is ignored here because "Lead.tg" and "lead.tg" would be the same file on a file
        // system that ignores case, and one clone would replace the other.
        if (names.contains (c.file, true))
        {
            problem = "the file name " + c.file + " is used twice";
            return false;
        }
        // Every name is recorded before the --only filter, because the two checks after the loop
        // are about the list and not the selection: --only lead.tg still needs default.tg to be
        // listed.
        names.add (c.file);
        if (only.isEmpty() || only.contains (c.file))
            clones.push_back (std::move (c));
    }
    if (! names.contains ("default.tg"))
    {
        problem = "the list has no default.tg, the clone a new player starts with";
        return false;
    }
    // A misspelt --only would otherwise just select nothing. The match is by exact case, as in the
    // filter above.
    for (const auto& name : only)
        if (! names.contains (name))
        {
            problem = "--only " + name + ": the list has no such clone";
            return false;
        }
    return true;
}

// The control a module's panels bind to the name, with its range when it
// has one: (lo, hi, whole numbers only), none for a control of text.
struct ControlRange
{
    // found false means that no panel binds the name; found without ranged is a control of text.
    // whole is set only together with ranged, and lo and hi mean something only then.
    bool found = false, ranged = false, whole = false;
    double lo = 0.0, hi = 0.0;
};

// Looks through the pedal panel, then the rack panel, for elements whose MapName is the control.
// The first one with a range ends the search. One without a range only sets found and the search
// goes on, so a label bound to the same name does not hide the range of a knob that follows it or
// sits in the other panel.
ControlRange findControl (jSimpleArchive& archive, const juce::String& name)
{
    ControlRange range;
    for (const char* panel : { "gui_pedal.xml", "gui_rack.xml" })
    {
        auto stream = archive.createInputStream (panel);
        if (stream == nullptr)
            continue;
        const auto xml = qv::parseBoundedXml (stream->readEntireStreamAsString());
        if (xml == nullptr)
            continue;
        // Only the direct children of the panel's root are looked at, not elements nested deeper.
        for (auto* e = xml->getFirstChildElement(); e != nullptr; e = e->getNextElement())
        {
            if (e->getStringAttribute ("MapName") != name)
                continue;
            range.found = true;
            // Both ends must be present to count as a range. The f pair is tried before the i
            // pair, so an element with both is treated as taking fractions.
            if (e->hasAttribute ("fMin") && e->hasAttribute ("fMax"))
            {
                range.ranged = true;
                range.lo = e->getDoubleAttribute ("fMin");
                range.hi = e->getDoubleAttribute ("fMax");
                return range;
            }
            if (e->hasAttribute ("iMin") && e->hasAttribute ("iMax"))
            {
                range.ranged = range.whole = true;
                range.lo = e->getIntAttribute ("iMin");
                range.hi = e->getIntAttribute ("iMax");
                return range;
            }
        }
    }
    return range;
}

// Every module of every chain is in the library, and every setting names a
// control of its panels with a value it takes: a number inside the control's
// range, or for a control of text a text, a path among them naming a file of
// the shared folder.
bool checkChains (const std::vector<FactoryClone>& clones, juce::String& problem)
{
    // This needs the module library already scanned and sharedFolderPath pointing at the folder in
    // use; run sees to both before calling.
    for (const auto& c : clones)
        for (const auto& m : c.chain)
        {
            const juce::String where = "clone \"" + c.file + "\", module \"" + m.id + "\"";
            const auto* entry = jKnownPluginList::findModule (m.id);
            // The list may give a module by UUID or by name, so the text is first tried as it
            // stands and then turned from a name into a UUID.
            if (entry == nullptr)
                entry = jKnownPluginList::findModule (jKnownPluginList::getModuleUUID (m.id));
            if (entry == nullptr)
            {
                problem = where + ": the module library of " + sharedFolderPath + " has no such module";
                return false;
            }
            auto archive = jKnownPluginList::openModuleArchive (entry->uuid, nullptr);
            for (const auto& s : m.settings)
            {
                const auto name = s.upToFirstOccurrenceOf ("=", false, false);
                const auto value = s.fromFirstOccurrenceOf ("=", false, false);
                // A module whose archive does not open gives an empty ControlRange, so its first
                // setting is reported as an unknown control. A module without settings passes
                // without its panels being read.
                const auto range = archive != nullptr ? findControl (*archive, name) : ControlRange();
                if (! range.found)
                {
                    problem = where + ": the module has no control " + name;
                    return false;
                }
                if (range.ranged)
                {
                    const double v = value.getDoubleValue();
                    // isNumber comes first because v is meaningless for other text. Both ends of
                    // the range are allowed. For a whole-number control the value counts, not its
                    // spelling: with a range of 0 to 10, "3.0" passes and "3.5" fails, as its
                    // floor is 3.
                    if (! isNumber (value) || v < range.lo || v > range.hi || (range.whole && v != std::floor (v)))
                    {
                        problem = where + ": " + name + " wants " + (range.whole ? "a whole number" : "a number")
                                  + " from " + juce::String (range.lo) + " to " + juce::String (range.hi) + ", not \""
                                  + value + "\"";
                        return false;
                    }
                }
                else if (value.containsChar ('/') && ! juce::File (sharedFolderPath).getChildFile (value).existsAsFile())
                {
                    // Only a text with a "/" in it is taken for a path and looked up; other texts
                    // are passed on to the module without a check.
                    problem = where + ": " + name + " names " + value + ", which the shared folder does not hold";
                    return false;
                }
            }
        }
    return true;
}

// The shared folder the modules read their files from while the chain is
// made and prepared; the capture keeps a folder of its own meanwhile.
struct SharedFolderScope
{
    // previous is initialised before the body overwrites the global, and the destructor puts it
    // back on every way out of the scope. The path is global to the process, so the scope should
    // last no longer than the work that needs it.
    explicit SharedFolderScope (const juce::String& path) : previous (sharedFolderPath) { sharedFolderPath = path; }
    ~SharedFolderScope() { sharedFolderPath = previous; }
    juce::String previous;
};

// The clone's bytes with its package: "meta.txt" and the thumbnail.
bool packageClone (const FactoryClone& c, const juce::File& saved, juce::MemoryBlock& bytes, juce::String& problem)
{
    // The thumbnail is drawn and encoded in memory first, so a failure here leaves the saved clone
    // as the capture wrote it.
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (drawCloneThumbnail (c.face), png))
    {
        problem = c.file + ": the thumbnail could not be made";
        return false;
    }
    const std::vector<kvtTG::PackageFile> files { { "meta.txt", kvtTG::makeCloneMetaText (c.meta) },
                                                  { "thumbnail.png", png.getMemoryBlock() } };
    // The package is written into the clone file itself and the whole file is then read back, so
    // bytes is exactly what run compares with the chain and later puts in the output folder.
    if (! kvtTG::writeClonePackage (saved, files, &problem) || ! saved.loadFileAsData (bytes))
    {
        problem = c.file + ": the clone's package could not be written: " + problem;
        return false;
    }
    return true;
}

// One figure for each octave band with its sign and one decimal. A band without a usable figure
// arrives as NaN and is shown as a dash: { 1.24, NaN, -0.5 } gives "+1.2 - -0.5".
std::string bandsText (const std::vector<double>& bands)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision (1);
    for (size_t k = 0; k < bands.size(); ++k)
    {
        text << (k == 0 ? "" : " ");
        if (std::isfinite (bands[k]))
            text << std::showpos << bands[k] << std::noshowpos;
        else
            text << "-";
    }
    return text.str();
}

// The steps go from cheap to costly, so that a wrong list, folder or setting ends the run before
// the first capture. The order also matters in itself: the shared folder must be settled before
// the engine scans the library, and the library scanned before checkChains looks modules up in it.
int run (const FactoryOptions& o)
{
    std::vector<FactoryClone> clones;
    juce::String problem;
    if (! parseList (o.list, o.only, clones, problem))
    {
        std::cerr << "qv-clone factory: " << problem << std::endl;
        return 1;
    }
    if (o.shared != juce::File())
        sharedFolderPath = o.shared.getFullPathName();
    else
        initSharedFolder();
    if (sharedFolderPath.isEmpty() || ! juce::File (sharedFolderPath).isDirectory())
    {
        std::cerr << "qv-clone factory: no shared data folder at \"" << sharedFolderPath << "\"; name one with --shared"
                  << std::endl;
        return 1;
    }
    // This local copy is what the device maker goes back to for each device, whatever the global
    // holds at that moment.
    const juce::String shared = juce::File (sharedFolderPath).getFullPathName();
    sharedFolderPath = shared;
    // The library is scanned once per process, by the first engine made:
    // here, from the folder named, before the capture's processor makes an
    // engine in a folder of its own.
    {
        // The engine is given a pointer to the host, so the host is declared first and destroyed
        // last.
        jcOfflineEngineHost host;
        const jcEngine scanning (&host);
    }
    if (! checkChains (clones, problem))
    {
        std::cerr << "qv-clone factory: " << problem << std::endl;
        return 1;
    }
    // With --check the library has been scanned and every chain selected has been looked up, but
    // no module is played and the guitar DI is not read.
    if (o.checkOnly)
    {
        std::cout << "qv-clone factory: the list and its " << clones.size() << " chains are usable" << std::endl;
        return 0;
    }
    // The DI is read once, for all the comparisons, and ahead of the captures so that a missing
    // file does not show up only after a long fit.
    juce::AudioBuffer<float> di;
    std::string error;
    if (! readBundledDI (di, error))
    {
        std::cerr << "qv-clone factory: " << error << std::endl;
        return 1;
    }

    // A name not yet in use keeps this run's folder apart from one left by, or still in use by,
    // another run.
    const auto scratch =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qv-clone-factory", "");
    scratch.createDirectory();
    // The destructor deletes the scratch folder on every return below, the failures included.
    struct Cleanup
    {
        juce::File folder;
        ~Cleanup() { folder.deleteRecursively(); }
    } cleanup { scratch };

    const auto started = std::chrono::steady_clock::now();
    // The finished clones wait here in memory until the loop has ended, since a later one may
    // still fail. The map is sorted by file name, while summary keeps the order of the list.
    std::map<juce::String, juce::MemoryBlock> made;
    std::vector<std::string> summary;
    for (const auto& c : clones)
    {
        const auto cloneStarted = std::chrono::steady_clock::now();
        std::cout << "== " << c.file << ": " << c.meta.at ("name") << std::endl;
        // Builds a new device from the chain on each call: captureAndFit is handed the maker, and
        // the comparison below calls it once more. The block size is ignored, since the caller
        // prepares the device itself. A failure is printed here and returned as null. It holds c
        // and shared by reference, so it must not outlive this turn of the loop.
        const DeviceMaker maker = [&c, &shared] (double rate, int) -> std::unique_ptr<juce::AudioPluginInstance> {
            const SharedFolderScope scope (shared);
            std::string problem;
            auto device = makeEngineDevice (c.chain, rate, problem);
            if (device == nullptr)
                std::cerr << "qv-clone factory: " << c.file << ": " << problem << std::endl;
            else
                std::cout << "device: " << device->getName() << std::endl;
            return device;
        };
        // The run's statuses and progress, kept for a failure's sake.
        std::ostringstream log;
        CaptureOutcome outcome;
        const auto saved = scratch.getChildFile (c.file);
        // The statuses in log reach the user only when the result is not 0.
        if (captureAndFit (c.fit, maker, saved, log, std::cerr, outcome) != 0)
        {
            std::cerr << log.str() << "qv-clone factory: " << c.file << " could not be made; nothing is written"
                      << std::endl;
            return 1;
        }
        juce::MemoryBlock bytes;
        if (! packageClone (c, saved, bytes, problem))
        {
            std::cerr << "qv-clone factory: " << problem << "; nothing is written" << std::endl;
            return 1;
        }

        EsrFigures figures;
        // The comparison plays a new device, so nothing the capture left in filters or delays
        // colours the figure.
        auto device = maker (cloningRate, 512);
        // A negative latency means that there is no measured figure to use, and 2048 samples are
        // allowed instead. compareWithDevice tries lags from -256 up to this bound, so a latency
        // of 1024 gives -256 to 1024.
        const int bound = outcome.latency >= 0 ? outcome.latency : 2048;
        // The null test must stay first, because the call after it dereferences device. In that
        // case error has no text, but maker has already printed the reason.
        if (device == nullptr
            || ! compareWithDevice (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()), *device,
                                    di, bound, 512, figures, error))
        {
            std::cerr << "qv-clone factory: " << c.file << ": the clone could not be compared with its chain: " << error
                      << "; nothing is written" << std::endl;
            return 1;
        }
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - cloneStarted).count();
        std::ostringstream line;
        // Four decimals hold for the ratios; the precision drops to one below for the levels and
        // times. turnedEsr is NaN unless the polarity is turned, so it is printed only under that
        // test.
        line << std::fixed << std::setprecision (4) << c.file << ": ESR " << figures.esr;
        if (figures.polarityTurned)
            line << " (" << figures.turnedEsr << " with the polarity turned)";
        line << std::setprecision (1) << ", device " << figures.deviceLevelDb << " dB RMS, octave bands (dB) "
             << bandsText (figures.bandsDb) << ", fit " << outcome.fitSeconds << " s, " << seconds << " s in all";
        std::cout << line.str() << std::endl;
        summary.push_back (line.str());
        // The bytes are moved, not copied, so this has to come after their last use in the
        // comparison.
        made[c.file] = std::move (bytes);
    }

    // The output folder is first touched here, after every clone has been made and compared. A
    // folder that already exists counts as success.
    if (! o.out.createDirectory())
    {
        std::cerr << "qv-clone factory: cannot make " << o.out.getFullPathName() << std::endl;
        return 1;
    }
    for (const auto& [file, bytes] : made)
        if (! qv::replaceFileAtomically (o.out.getChildFile (file), bytes.getData(), bytes.getSize(), problem))
        {
            std::cerr << "qv-clone factory: " << problem << std::endl;
            return 1;
        }
    std::cout << "made " << made.size() << " clones in " << o.out.getFullPathName() << " ("
              << std::fixed << std::setprecision (1)
              << std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count() << " s):\n";
    for (const auto& line : summary)
        std::cout << "  " << line << "\n";
    return 0;
}
} // namespace

int factory (const std::vector<std::string>& args)
{
    FactoryOptions o;
    std::string error;
    if (! parse (args, o, error))
    {
        std::cerr << "qv-clone factory: " << error << "\n" << usage;
        return 2;
    }
    // JUCE is started only once the arguments are good, and stays up until run has returned and
    // its devices are gone.
    const juce::ScopedJuceInitialiser_GUI juce;
    return run (o);
}
} // namespace qvclone
