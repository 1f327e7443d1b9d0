// qv-artgen: draws the bundled GUI art.
//
//     qv-artgen --out <folder> --fonts <folder> [--art <folder>]
//               [--modules <folder>] [--irgen <folder>] [--preview <folder>]
//
// --fonts is the folder of the Inter typeface's OpenType files (Debian's
// fonts-inter). Below --out it writes, each entry at scale 1 under its name
// and at scale 2 under "GUIx2 " + its name:
//
//   gui/shared/   knobs, toggle switches, footswitch and push button, LEDs,
//                 fader thumbs and tracks, generic_speaker_cone.png,
//                 selected_dot.png, and the preset browser's icons and the
//                 look-and-feel's check boxes under SVG/
//   gui/Q5/       the faces of the bundled modules' panels (from --modules,
//                 the modules' GUI descriptions, and the styles of
//                 <art>/panels.xml and <art>/panels-*.xml),
//                 "GUIx2 Q5_splash.png", and the editor's
//                 art: the pedalboard, the insertion glows, the add-module,
//                 search and cancel buttons, and the title bar's panel
//                 description "titlegui.xml" with its images; the preset
//                 browser's panel and strip descriptions with their buttons
//   gui/TG/       the cloning program's own art: "GUIx2 TG_splash.png",
//                 the title bar's word mark, and the wizard's background
//                 and busy ring
//   presets/customizations/tg_amps/ and tg_stomps/  the Clone Player's
//                 factory skins (with --modules), each with its "thumbnail "
//                 companion and the ".txt" the player reads beside it
//   modules/<module>/  pedal_thumb.png and rack_thumb.png, small renders of
//                 the module's panels for the module picker (with --modules)
//   composite ir/cabs/<cabinet>/cab.png and composite ir/mikes/<mike>/mike.png
//                 for every cabinet and microphone of --irgen, as
//                 <art>/cabinets.xml draws them (one size: the pickers fit
//                 them into their controls)
//
// --art is the generator's parameter folder (data/artgen/).
//
// --preview writes contact sheets of everything for people to look at.
// The same inputs give the same bytes; files whose bytes did not change are
// not rewritten. An output folder is cleaned of files it did not write only
// when it is empty or was written by this tool.
#include "tools/qv-artgen/browserart.h"
#include "tools/qv-artgen/catalogue.h"
#include "tools/qv-artgen/cloneskinart.h"
#include "tools/qv-artgen/editorart.h"
#include "tools/qv-artgen/faces.h"
#include "tools/qv-artgen/pictures.h"
#include "tools/qv-artgen/preview.h"
#include "tools/qv-artgen/profilingart.h"
#include "tools/qv-artgen/schematicvalueart.h"
#include "tools/qv-artgen/wizardart.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace
{
using namespace artgen;

constexpr const char* kMarker = ".qv-artgen";

int usage()
{
    std::fputs ("usage: qv-artgen --out <folder> --fonts <folder> [--art <folder>] [--modules <folder>]\n"
                "                 [--irgen <folder>] [--preview <folder>]\n",
                stderr);
    return 2;
}

void writeCatalogue (const Catalogue& catalogue, const juce::File& out)
{
    std::set<juce::String> written;
    auto put = [&] (const juce::File& file, const juce::MemoryBlock& bytes) {
        writeFile (file, bytes);
        written.insert (file.getFullPathName());
    };
    for (const auto& [folderName, folder] : catalogue.folders)
    {
        const auto dir = out.getChildFile (folderName);
        for (const auto& strip : folder.strips)
        {
            put (dir.getChildFile (strip.name), filmstripBytes (strip.frames[0]));
            put (dir.getChildFile ("GUIx2 " + strip.name), filmstripBytes (strip.frames[1]));
        }
        for (const auto& picture : folder.pictures)
        {
            auto bytes = picture.jpeg ? &jpegBytes : &pngBytes;
            put (dir.getChildFile (picture.name), bytes (picture.images[0]));
            // The archive looks the variant up as "GUIx2 " + the whole entry
            // name, folder included ("GUIx2 ImageButton/...").
            put (dir.getChildFile ("GUIx2 " + picture.name), bytes (picture.images[1]));
        }
        for (const auto& entry : folder.texts)
            put (dir.getChildFile (entry.name), juce::MemoryBlock (entry.text.toRawUTF8(), entry.text.getNumBytesAsUTF8()));
        for (const auto& picture : folder.singles)
            put (dir.getChildFile (picture.name), (picture.jpeg ? jpegBytes : pngBytes) (picture.images[0]));
        for (const auto& picture : folder.variantsOnly)
            put (dir.getChildFile ("GUIx2 " + picture.name), pngBytes (picture.images[1]));
    }
    // Art that is no longer drawn must not be packed again.
    for (const auto& entry : juce::RangedDirectoryIterator (out, true, "*", juce::File::findFiles))
    {
        const auto f = entry.getFile();
        if (f.getFileName() != kMarker && written.count (f.getFullPathName()) == 0)
            f.deleteFile();
    }
}

int run (const juce::StringArray& args)
{
    juce::File out, fonts, art, modules, irgen, preview;
    for (int i = 0; i < args.size(); ++i)
    {
        auto next = [&] () -> juce::File {
            if (i + 1 >= args.size())
                throw Failure ("missing value after " + args[i].toStdString());
            return juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        };
        if (args[i] == "--out")
            out = next();
        else if (args[i] == "--fonts")
            fonts = next();
        else if (args[i] == "--modules")
            modules = next();
        else if (args[i] == "--art")
            art = next();
        else if (args[i] == "--irgen")
            irgen = next();
        else if (args[i] == "--preview")
            preview = next();
        else
            return usage();
    }
    if (out == juce::File() || fonts == juce::File())
        return usage();
    if (out.exists() && ! out.getChildFile (kMarker).existsAsFile()
        && out.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0)
        throw Failure ("did not write into " + out.getFullPathName().toStdString()
                       + ": it holds files this tool did not write");
    if (modules != juce::File() && ! modules.isDirectory())
        throw Failure ("no modules folder " + modules.getFullPathName().toStdString());
    if (irgen != juce::File() && ! irgen.isDirectory())
        throw Failure ("no impulse-response parameter folder " + irgen.getFullPathName().toStdString());
    if ((modules != juce::File() || irgen != juce::File()) && ! art.isDirectory())
        throw Failure ("--modules and --irgen need the --art folder");

    loadTypefaces (fonts);
    Catalogue catalogue;
    makeControls (catalogue.folders["gui/shared"]);
    if (irgen != juce::File())
        makePictures (catalogue, irgen, art.getChildFile ("cabinets.xml"));
    if (modules != juce::File())
    {
        // The hand-drawn faces' styles first, then those the module
        // generator writes, in name order.
        juce::Array<juce::File> panels { art.getChildFile ("panels.xml") };
        auto generated = art.findChildFiles (juce::File::findFiles, false, "panels-*.xml");
        std::sort (generated.begin(), generated.end(),
                   [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
        panels.addArray (generated);
        makeFaces (catalogue, modules, panels);
        makeCloneSkinArt (catalogue, modules);
    }
    makeSplash (catalogue);
    makeEditorArt (catalogue.folders["gui/Q5"]);
    makeCloningProgramArt (catalogue.folders["gui/TG"]);
    makeWizardArt (catalogue.folders["gui/TG"]);
    makeBrowserArt (catalogue.folders["gui/Q5"], catalogue.folders["gui/shared"]);
    makeProfilingArt (catalogue.folders["gui/Q5"]);
    makeSchematicValueArt (catalogue.folders["gui/Q5"]);
    if (modules != juce::File())
        makeThumbnails (catalogue, modules);

    if (! out.createDirectory())
        throw Failure ("cannot create " + out.getFullPathName().toStdString());
    writeFile (out.getChildFile (kMarker), juce::MemoryBlock ("qv-artgen\n", 10));
    writeCatalogue (catalogue, out);

    if (preview != juce::File())
    {
        for (const auto& [folderName, folder] : catalogue.folders)
        {
            auto name = folderName.replaceCharacters ("/ ", "__");
            if (folderName.startsWith ("composite ir/") || folderName.startsWith ("modules/"))
                continue;
            writeContactSheets (folder, name, preview);
        }
        if (modules != juce::File())
            for (const auto& [name, image] : previewPanels (catalogue, modules))
                writeFile (preview.getChildFile ("panel_" + name + ".png"), pngBytes (image));
        // The module thumbnails on one sheet.
        {
            Folder thumbs;
            for (const auto& [folderName, folder] : catalogue.folders)
                if (folderName.startsWith ("modules/"))
                    for (auto p : folder.pictures)
                    {
                        p.name = folderName.fromFirstOccurrenceOf ("/", false, false) + " " + p.name;
                        thumbs.pictures.push_back (p);
                    }
            writeContactSheets (thumbs, "module_thumbs", preview);
        }
        // The editor's pedalboard and title bar as they are put together.
        for (const auto& [name, image] : previewEditor (catalogue.folders["gui/Q5"]))
            writeFile (preview.getChildFile (name + ".png"), pngBytes (image));
        // The cabinets and microphones on one sheet each.
        for (const char* kind : { "cabs", "mikes" })
        {
            Folder all;
            for (const auto& [folderName, folder] : catalogue.folders)
                if (folderName.startsWith (juce::String ("composite ir/") + kind + "/"))
                    for (auto p : folder.singles)
                    {
                        p.name = folderName.fromLastOccurrenceOf ("/", false, false);
                        all.singles.push_back (p);
                    }
            writeContactSheets (all, kind, preview);
        }
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    try
    {
        return run (args);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "qv-artgen: %s\n", e.what());
        return 1;
    }
}
