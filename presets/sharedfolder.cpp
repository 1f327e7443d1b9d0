/*
 * Finds the shared data folder, opens the GUI art in it, and reads and writes the one-value
 * setting files kept there. initSharedFolder hands the globals below, as a bundle of references,
 * to initSharedFolderIn, which fills in the path and chains the art archives. The settings depend
 * on that path: until it is known, reads give the caller's default and writes are dropped. The
 * typed readers and writers go through readSettingContent and writeSharedSetting, which share
 * settingsLock.
 */
#include "presets/sharedfolder.h"

#include "presets/atomicfile.h"
#include "presets/hostservices.h"
#include "presets/userdatafolder.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>

juce::String productPrefix { "Q5" };
juce::String sharedFolderPath;
juce::String installedFolderPath;
juce::String sharedRegistryKey;

// The product archives end in the shared ones as fallbacks they do not own. Globals are destroyed
// in reverse order, so the shared ones go first, and the product destructors must not delete them.
jSimpleArchiveDirectory guiProductFolder;
jSimpleArchiveDirectory guiSharedFolder;
jSimpleArchive guiProductArchive;
jSimpleArchive guiSharedArchive;
jSimpleArchive* guiArchive = nullptr;

juce::CriticalSection settingsLock;
juce::CriticalSection serialLock;

namespace
{
int serialCounter = 0;
std::atomic<int> settingWrites { 0 };

// Line ends are first brought down to "\n", so "a\r\nb\rc\n" becomes "a\nb\nc\n" and then
// "a\r\nb\r\nc\r\n". The last replacement alone would turn an existing "\r\n" into "\r\r\n".
juce::String toCrLf (const juce::String& text)
{
    return text.replace ("\r\n", "\n").replace ("\r", "\n").replace ("\n", "\r\n");
}

// Content of a setting file, empty when it is missing, a folder or empty.
juce::String readSettingContent (const juce::String& key)
{
    // The lock writeSharedSetting holds, so within this process a read falls wholly before or
    // after a write.
    const juce::ScopedLock lock (settingsLock);
    const auto file = qv::sharedSettingFile (key);
    if (file == juce::File() || ! file.existsAsFile())
        return {};
    return file.loadFileAsString();
}
}

namespace qv
{
const juce::Uuid globalSettingsRecordId { juce::String ("84c02dcccd08978e998ada8f57d922d7") };
const juce::Uuid inputProfileRecordId { juce::String ("84c02dcccd08444e998ada8f574442d7") };
const juce::Uuid pickupProfileRecordId { juce::String ("841234cccd08444e998ada8f574442d7") };
const juce::Uuid modulePresetRecordId { juce::String ("841134cc5d08484e9998da80f27444d7") };

// The hive and "SOFTWARE" are dropped ignoring case, and only at the front; the other parts keep
// their spelling, which counts on a case-sensitive file system. An empty valueName gives the key's
// folder itself, as the alert in initSharedFolderIn uses it.
juce::File registryValueFile (const juce::File& root, const juce::String& key, const juce::String& valueName)
{
    juce::StringArray parts;
    parts.addTokens (key.replaceCharacter ('/', '\\'), "\\", "");
    parts.removeEmptyStrings();
    if (! parts.isEmpty() && parts[0].startsWithIgnoreCase ("HKEY_"))
        parts.remove (0);
    if (! parts.isEmpty() && parts[0].equalsIgnoreCase ("SOFTWARE"))
        parts.remove (0);

    auto f = root;
    for (const auto& p : parts)
        f = f.getChildFile (p);
    return f.getChildFile (valueName);
}

juce::File userConfigFolder()
{
    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"))
    {
        const auto p = juce::String::fromUTF8 (xdg);
        if (juce::File::isAbsolutePath (p))
            return juce::File (p);
    }
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
}

// A file holding only blanks counts as absent, so the search goes on from the user's folder to
// /etc. The path is returned rather than the value so that a message can name the file.
juce::String registryValueSource (const juce::String& key, const juce::String& valueName)
{
    for (const auto& root : { userConfigFolder(), juce::File ("/etc") })
    {
        const auto f = registryValueFile (root, key, valueName);
        if (f.existsAsFile() && f.loadFileAsString().trim().isNotEmpty())
            return f.getFullPathName();
    }
    return {};
}

juce::String readRegistryString (const juce::String& key, const juce::String& valueName)
{
    const auto source = registryValueSource (key, valueName);
    // Read as sharedfolder.txt is: the blanks and line ends an editor or
    // echo leaves around a path are no part of it.
    return source.isEmpty() ? juce::String() : juce::File (source).loadFileAsString().trim();
}

SharedFolderState& processSharedFolderState()
{
    // Holds references, so what initSharedFolderIn sets shows at once in the globals. The order
    // must follow the struct's fields: the first four are all strings, and swapping two would
    // still compile.
    static SharedFolderState state { productPrefix,     sharedFolderPath,  sharedRegistryKey, installedFolderPath,
                                     guiProductFolder,  guiSharedFolder,   guiProductArchive, guiSharedArchive,
                                     guiArchive };
    return state;
}

void initSharedFolderIn (SharedFolderState& s, const juce::String& prefix, const juce::File& programFolder,
                         const RegistryReader& readValue)
{
    // The path doubles as the mark that the work is done. Both failures below leave it empty, so a
    // later call searches again.
    if (s.path.isNotEmpty())
        return;

    if (prefix.isNotEmpty())
        s.prefix = prefix;

    // Where the folder was named, for a message that lets the player find
    // and mend the file.
    juce::String namedBy, named;
    const auto pointer = programFolder.getChildFile ("sharedfolder.txt");
    if (programFolder != juce::File() && pointer.existsAsFile())
    {
        // Written by hand or with echo it ends in a line end, which is no
        // part of any folder's name.
        const auto content = pointer.loadFileAsString().trim();
        if (content.isNotEmpty())
        {
            // An absolute path in the file is taken as it is, a relative one from the program's
            // folder: with the program in /opt/a/bin, "../data" gives /opt/a/data.
            const auto folder = programFolder.getChildFile (content);
            if (folder.isDirectory())
            {
                auto p = folder.getFullPathName();
                // Later paths are joined with "/" of their own; the length test keeps a bare "/"
                // whole.
                if (p.length() > 1 && (p.endsWithChar ('/') || p.endsWithChar ('\\')))
                    p = p.dropLastCharacters (1);
                s.path = p;
            }
            else
            {
                namedBy = pointer.getFullPathName();
                named = folder.getFullPathName();
            }
        }
    }

    // Also reached when sharedfolder.txt names a missing folder: the installation value may still
    // supply a good one, and the bad name is reported only if it does not.
    if (s.path.isEmpty())
    {
        s.registryKey = sharedInstallKey;
        s.path = readValue ? readValue (s.registryKey, sharedInstallValue) : juce::String();
        if (s.path.isEmpty())
        {
            if (namedBy.isNotEmpty())
                showAlert ("The data folder cannot be found: " + namedBy + " names " + named
                           + ", which does not exist. Please reinstall.");
            else
                showAlert ("The data folder cannot be found: no sharedfolder.txt beside the program in "
                           + programFolder.getFullPathName() + " names it, nor does an " + sharedInstallValue
                           + " file in " + registryValueFile (userConfigFolder(), sharedInstallKey, {}).getFullPathName()
                           + " or " + registryValueFile (juce::File ("/etc"), sharedInstallKey, {}).getFullPathName()
                           + ". Please reinstall.");
            return;
        }
        // From here the value is to blame, not sharedfolder.txt. A reader passed in by the caller
        // may take its value from elsewhere, hence the wording without a file.
        namedBy = registryValueSource (sharedInstallKey, sharedInstallValue);
        if (namedBy.isEmpty())
            namedBy = "the " + juce::String (sharedInstallValue) + " setting";
    }

    // The absolute test comes first because juce::File expects an absolute path. namedBy is empty
    // only when sharedfolder.txt gave the path.
    if (! juce::File::isAbsolutePath (s.path) || ! juce::File (s.path).isDirectory())
    {
        showAlert ("The data folder cannot be found: " + (namedBy.isNotEmpty() ? namedBy : pointer.getFullPathName())
                   + " names " + s.path + ", which does not exist. Please reinstall.");
        // Nothing is kept anywhere then: a file named from a path that is
        // no folder would land in the file system's root or the working
        // folder.
        s.path.clear();
        return;
    }

    const auto shared = s.path + "/gui/shared";
    const auto product = s.path + "/gui/" + s.prefix;
    // The cloning program's product art holds only what is its own; its
    // module faces, editor and browser art are the simulator's, read next.
    const auto simulator = s.path + "/gui/Q5";
    const bool overSimulator = s.prefix != "Q5";

    // The form of the shared art, folder or .sa file, decides the form of the product's as well;
    // the folder wins when both exist.
    if (juce::File (shared).isDirectory())
    {
        s.sharedFolder.open (shared);
        s.productFolder.open (product);
        // Lookups take the first match along the chain, so the order of appending matters: prefix
        // "TG" searches gui/TG, gui/Q5, then gui/shared, while "Q5" searches gui/Q5, then
        // gui/shared. The simulator's archive is created here and owned by the chain (true); the
        // shared one is not (false).
        if (overSimulator && s.productFolder.getFallback() == nullptr)
        {
            auto* base = new jSimpleArchiveDirectory();
            base->open (simulator);
            s.productFolder.appendFallback (base, true);
        }
        s.productFolder.appendFallback (&s.sharedFolder, false);
        s.gui = &s.productFolder;
    }
    else if (juce::File (shared + ".sa").existsAsFile())
    {
        s.sharedArchive.open (shared + ".sa");
        s.productArchive.open (product + ".sa");
        if (overSimulator && s.productArchive.getFallback() == nullptr)
        {
            auto* base = new jSimpleArchive();
            base->open (simulator + ".sa");
            s.productArchive.appendFallback (base, true);
        }
        s.productArchive.appendFallback (&s.sharedArchive, false);
        s.gui = &s.productArchive;
    }

    // Missing art is reported but does not undo the search: the path stays set, so settings still
    // work.
    if (s.gui == nullptr || ! s.gui->isValid())
        showAlert ("GUI data could not be found. Please reinstall!");

    // The art above is read from the installation itself; everything else
    // goes through the folder the player's files are kept in.
    s.installed = s.path;
    juce::String problem;
    const juce::File installed (s.installed);
    if (const auto data = playerDataFolder (installed, true, problem); data != installed)
        s.path = data.getFullPathName();
    if (problem.isNotEmpty())
        showAlert (problem);
}

juce::File sharedFolderFile (const juce::String& relative)
{
    if (sharedFolderPath.isEmpty() || ! juce::File::isAbsolutePath (sharedFolderPath))
        return {};
    return juce::File (sharedFolderPath).getChildFile (relative);
}

juce::File sharedSettingFile (const juce::String& key)
{
    // Until the shared folder is known there is nowhere to keep settings;
    // a name built from the empty path would land in the file system's root.
    if (sharedFolderPath.isEmpty() || ! juce::File::isAbsolutePath (sharedFolderPath))
        return {};
    return juce::File (sharedFolderPath + "/" + productPrefix + "_" + key + ".txt");
}

// "  -1.5e3 dB" gives -1500, ".5" gives 0.5 and "3,5" gives 3. The characters that belong to the
// number are collected first, and only they are converted.
double parseLeadingDecimal (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    juce::String number;

    auto take = [&number, &p] { number += juce::String::charToString (*p); ++p; };

    if (*p == '+' || *p == '-')
        take();

    int digits = 0;
    // isDigit may accept digits of other scripts; the bound keeps to ASCII ones.
    while (juce::CharacterFunctions::isDigit (*p) && *p < 128)
    {
        take();
        ++digits;
    }
    if (*p == '.')
    {
        take();
        while (juce::CharacterFunctions::isDigit (*p) && *p < 128)
        {
            take();
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;

    if (*p == 'e' || *p == 'E')
    {
        // Looks ahead before taking the "e": without a digit after it and its sign it is no
        // exponent, so "2em" reads as 2.
        auto q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (juce::CharacterFunctions::isDigit (*q) && *q < 128)
        {
            while (p != q)
                take();
            while (juce::CharacterFunctions::isDigit (*p) && *p < 128)
                take();
        }
    }
    return number.getDoubleValue();
}
}

void initSharedFolder (const juce::String& prefix)
{
    // In a plug-in this is the plug-in's own file, not the host's.
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    qv::initSharedFolderIn (qv::processSharedFolderState(), prefix, program, qv::readRegistryString);
}

juce::String readSharedSetting (const juce::String& key, const juce::String& defaultValue)
{
    const auto content = readSettingContent (key);
    return content.isEmpty() ? defaultValue : content;
}

juce::String readSharedSettingText (const juce::String& key, const char* defaultValue)
{
    return readSharedSetting (key, juce::String (defaultValue != nullptr ? defaultValue : ""));
}

// The default stands in only for a missing or empty file; text without a leading number gives 0.
double readSharedSettingDouble (const juce::String& key, double defaultValue)
{
    const auto content = readSettingContent (key);
    return content.isEmpty() ? defaultValue : qv::parseLeadingDecimal (content);
}

bool readSharedSettingBool (const juce::String& key, bool defaultValue)
{
    const auto content = readSettingContent (key);
    // The whole content must be "true" in any case: a line end after it makes it false.
    // writeSharedSettingBool adds none.
    return content.isEmpty() ? defaultValue : content.equalsIgnoreCase ("true");
}

void writeSharedSetting (const juce::String& key, const juce::String& value)
{
    const juce::ScopedLock lock (settingsLock);
    const auto file = qv::sharedSettingFile (key);
    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return;

    // Written beside the old file and moved over it, so a failed write keeps
    // the previous value instead of leaving an empty or half file.
    const auto text = toCrLf (value);
    juce::String problem;
    qv::replaceFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), problem);
    // Counted after the replacement: a reader that sees the new count and reads again finds the
    // new file, and does not keep the old value under the new count.
    ++settingWrites;
}

int sharedSettingWrites()
{
    return settingWrites.load();
}

void writeSharedSettingBool (const juce::String& key, bool value)
{
    writeSharedSetting (key, value ? "true" : "false");
}

void writeSharedSettingDouble (const juce::String& key, double value)
{
    if (! std::isfinite (value))
        return;
    // The shortest text that reads back as the same number; JUCE's own
    // conversion keeps only a few digits.
    char text[32];
    // The longest shortest form of a double, such as -1.7976931348623157e+308, has 24 characters,
    // so the buffer suffices. No terminating zero is written, so the length is passed on.
    const auto end = std::to_chars (text, text + sizeof (text), value).ptr;
    writeSharedSetting (key, juce::String (text, (size_t) (end - text)));
}

int nextGlobalSerial()
{
    // A lock apart from settingsLock, so taking a number does not wait for a setting file's disk
    // access.
    const juce::ScopedLock lock (serialLock);
    return ++serialCounter;
}
