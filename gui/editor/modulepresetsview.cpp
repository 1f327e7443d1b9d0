/*
 * Maps a module to its folder below "module presets" in the shared data folder, and carries out
 * saving, loading and browsing there. Loading and saving both go from openModulePresetBrowser
 * through prepareModulePresetFolder, which creates the folder, to the chooser, whose path ends in
 * runModulePresetChoice. Exploring only looks the folder up and never creates it. An invalid File
 * is the shared sign for "no folder", and callers must test for it before using the result.
 */
#include "gui/editor/modulepresetsview.h"

#include "circuits/framework/showalert.h"
#include "engine/editorhooks.h"
#include "engine/engine.h"
#include "engine/module.h"
#include "gui/controls/base/notificationdialog.h"
#include "gui/controls/base/systemopener.h"
#include "gui/editor/moduleview.h"
#include "presets/sharedfolder.h"

namespace
{
constexpr const char* presetsFolderName = "module presets";

// Turns "Drive: 50/50" into "Drive 5050". The result may be empty, which callers must handle.
juce::String safeFolderName (const juce::String& text)
{
    // Characters are filtered before the dots are examined, because dropping one can bring two
    // dots together: "./." becomes ".." here and is then removed below.
    juce::String out;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = static_cast<juce::uint32> (*p);
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || (c >= 0x7f && c <= 0x9f))
            continue;
        out += juce::String::charToString (*p);
    }
    // Removing one ".." can join two dots into a new one.
    while (out.contains (".."))
        out = out.replace ("..", "");
    out = out.trim();
    // Blanks are trimmed again after each dot, so in ". .name" the second dot is reached too.
    while (out.startsWithChar ('.'))
        out = out.substring (1).trimStart();
    return out.trimEnd();
}

// On the editor when there is one (a dialog there, or queued for it from
// another thread), else the plain alert.
void report (jModuleGUI& view, const juce::String& text)
{
    if (auto* editor = view.getEditor())
        showNotificationDialog (&editor->getEditorComponent(), text);
    else
        showAlert (text);
}
} // namespace

namespace qv
{
juce::String modulePresetFolderName (const juce::String& presetName, const juce::String& uuid)
{
    // The test comes after cleaning, so a name made only of blanks or dots also falls back to the
    // UUID.
    auto name = safeFolderName (presetName);
    if (name.isEmpty())
        name = safeFolderName (uuid);
    return name.isNotEmpty() ? name : juce::String ("module");
}

juce::File prepareModulePresetFolder (jModuleGUI& view)
{
    const auto folder = view.getModulePresetFolder();
    if (folder == juce::File())
    {
        report (view, juce::String (modulePresetFolderError) + "The shared data folder is not known.");
        return {};
    }
    if (folder.isDirectory())
        return folder;

    // createDirectory also makes missing parents, so "module presets" itself appears with the
    // first module's folder.
    const auto made = folder.createDirectory();
    if (made.failed() || ! folder.isDirectory())
    {
        const auto why = made.failed() ? made.getErrorMessage() : juce::String ("A file is in the way.");
        report (view, juce::String (modulePresetFolderError) + why);
        return {};
    }
    return folder;
}

void runModulePresetChoice (jModuleGUI& view, const juce::String& path, bool save)
{
    auto* engine = view.getEngine();
    auto* module = view.getModule();
    // The absolute-path test must precede the File constructor, which expects a full path.
    if (path.isEmpty() || engine == nullptr || module == nullptr || ! juce::File::isAbsolutePath (path))
        return;

    const juce::File file (path);
    if (save)
    {
        engine->saveModulePreset (module, file);
        return;
    }

    // The load puts a new module (and view) in this one's place; it must not
    // run inside the chooser's callback of the view it deletes.
    juce::Component::SafePointer<jModuleGUI> alive (&view);
    juce::MessageManager::callAsync ([alive, file] {
        // Engine and module are read again on delivery, since the module may have left the engine
        // while the message was queued.
        if (auto* v = alive.getComponent())
            if (auto* e = v->getEngine())
                if (auto* m = v->getModule(); m != nullptr && e->containsModule (m))
                    e->loadModulePreset (m, file);
    });
}
} // namespace qv

//==============================================================================

juce::String jModuleGUI::getModulePresetName (const juce::String& moduleName)
{
    if (! moduleName.endsWithIgnoreCase (" Player"))
        return moduleName;
    // Only the last suffix goes: "Old Player Player" becomes "Old Player".
    return moduleName.substring (0, moduleName.lastIndexOfIgnoreCase (" Player"));
}

juce::File jModuleGUI::getModulePresetFolder()
{
    if (module == nullptr || ! juce::File::isAbsolutePath (sharedFolderPath))
        return {};
    const auto name = qv::modulePresetFolderName (getModulePresetName (module->getName()), module->getUuid());
    // Joined as text: a name starting with '~' stays a folder of its own.
    const juce::File folder (sharedFolderPath + "/" + presetsFolderName + "/" + name);
    // Checks the parent after File has parsed the joined text, so a name that resolves to another
    // level gives no folder.
    if (folder.getParentDirectory() != juce::File (sharedFolderPath).getChildFile (presetsFolderName))
        return {};
    return folder;
}

void jModuleGUI::openModulePresetBrowser (bool save)
{
    // Loading creates the folder as well, so the chooser has an existing place to start in.
    const auto folder = qv::prepareModulePresetFolder (*this);
    if (folder == juce::File())
        return;
    fileBrowser.browse (owner, "Module presets", qv::modulePresetExtension, "*.*", save, folder.getFullPathName(),
                        [this, save] (const juce::String& path) { qv::runModulePresetChoice (*this, path, save); });
}

void jModuleGUI::exploreModulePresetFolder()
{
    const auto folder = getModulePresetFolder();
    if (folder == juce::File() || ! folder.isDirectory())
    {
        showAlert (qv::noModulePresetFolderText);
        return;
    }
    qv::openFolderOrFile (folder.getFullPathName());
}
