// qv-sa: packs, lists, prints and extracts `.sa` resource archives.

#include "circuits/framework/showalert.h"
#include "presets/hostservices.h"
#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"
#include "tools/common/toolargs.h"

#include <cstdio>
#include <vector>

namespace
{
// Prints to stderr, so that standard output carries results alone, and gives 2, which lets main
// tell a bad command line from the 1 of a failed command.
int usage()
{
    std::fputs ("usage:\n"
                "  qv-sa pack <folder> <archive.sa> [--prefix <name>]\n"
                "      packs every file below the folder (paths holding .svn/ or [nopack] are left out)\n"
                "  qv-sa list <archive>\n"
                "      prints the version, then size, offset and name of every entry (control\n"
                "      characters and '\\' in names shown escaped: \\x1b, \\u0085, \\\\)\n"
                "  qv-sa cat <archive> <entry>\n"
                "      writes one entry's bytes to standard output\n"
                "  qv-sa extract <archive> <folder> [--top <name>]\n"
                "      writes every entry below the folder; names that would land outside it,\n"
                "      or outside the top folder <name> when given, are refused\n",
                stderr);
    return 2;
}

// Gives 1 so that a command can end with "return fail (...)"; openForReading, extract's loop and
// the alert handler use it just to print and drop the value.
int fail (const juce::String& text)
{
    std::fputs (("qv-sa: " + text + "\n").toRawUTF8(), stderr);
    return 1;
}

// A relative path is taken from the current working directory; getChildFile uses an absolute one
// as it stands.
juce::File argFile (const juce::String& a)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (a);
}

// Opens an archive for reading and explains when it cannot.
bool openForReading (jSimpleArchive& archive, const juce::File& file)
{
    if (! file.existsAsFile())
    {
        fail ("no such file: " + file.getFullPathName());
        return false;
    }
    archive.open (file.getFullPathName());
    // The outcome of open is asked for here, and the callers go on to read entries only after a
    // true answer.
    if (archive.hasFailed())
    {
        fail ("not a readable archive: " + file.getFullPathName());
        return false;
    }
    return true;
}

// Lists and sorts the files, checks that each one opens, queues them in the writer, writes the
// archive and opens the result again as a check. Each step that fails ends the command with 1.
int pack (const juce::File& folder, const juce::File& target, const juce::String& prefix)
{
    if (! folder.isDirectory())
        return fail ("not a folder: " + folder.getFullPathName());
    // An archive left in the folder by an earlier run would be listed below with the other files
    // and packed into the new one.
    if (target.isAChildOf (folder))
        return fail ("the archive must not be written into the folder it packs");

    juce::StringArray files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
        files.add (entry.getFile().getFullPathName());
    files.sort (false);   // the same folder always gives the same archive

    // The writer packs an unreadable file as an empty entry; a packing tool
    // should stop instead.
    for (const auto& f : files)
    {
        // The stream is opened just for the test and closes at the end of each pass, so a large
        // folder does not pile up open files.
        juce::FileInputStream in { juce::File (f) };
        if (! in.openedOk())
            return fail ("cannot read " + f);
    }

    jSimpleArchiveCreate writer ({});
    for (const auto& f : files)
        writer.addFile (f, folder.getFullPathName(), prefix);

    // Counted from the writer's queue and not from files, since the writer leaves some paths out
    // (.svn/ and [nopack]); files.size() could be larger than the number of entries to expect.
    const auto queued = (int) writer.getQueue().size();
    if (! writer.writeArchive (target.getFullPathName()))
        return fail ("could not write " + target.getFullPathName());

    // A fresh reader opens the file from disk, and its entry count must match the queue. When it
    // cannot be opened, openForReading prints its reason first and the message below follows.
    jSimpleArchive check;
    if (! openForReading (check, target) || check.getEntryCount() != queued)
        return fail ("the written archive does not read back: " + target.getFullPathName());

    std::printf ("%s: %d entries\n", target.getFullPathName().toRawUTF8(), queued);
    return 0;
}

int list (const juce::File& file)
{
    jSimpleArchive archive;
    if (! openForReading (archive, file))
        return 1;
    std::printf ("version %d, %d entries\n", archive.getVersion(), archive.getEntryCount());
    for (const auto& e : archive.getEntries())
        std::printf ("%10d %10d  %s\n", (int) e.size, (int) e.offset, qv::shownOnOneLine (e.name).toRawUTF8());
    return 0;
}

// Writes nothing but the entry's bytes to stdout, with messages on stderr, so the output can be
// piped or redirected.
int cat (const juce::File& file, const juce::String& name)
{
    jSimpleArchive archive;
    if (! openForReading (archive, file))
        return 1;
    // Passed on as it is read: an entry of any size takes one buffer.
    juce::String refusal;
    // Entry names are looked up with forward slashes, so dir\a.txt finds dir/a.txt. On a null
    // stream, a filled refusal tells a refused entry from one that is absent.
    auto in = archive.openEntry (name.replaceCharacter ('\\', '/'), refusal);
    if (in == nullptr)
        return fail (refusal.isNotEmpty() ? "refused entry: " + qv::shownOnOneLine (refusal)
                                          : "no entry " + name + " in " + file.getFullPathName());
    // 65536 bytes at a time: when the reads fill the buffer, an entry of 150000 bytes goes out as
    // 65536, 65536 and 18928.
    std::vector<char> buffer (1 << 16);
    for (int n; (n = in->read (buffer.data(), (int) buffer.size())) > 0;)
        if (std::fwrite (buffer.data(), 1, (size_t) n, stdout) != (size_t) n)
            return fail ("write error");
    // stdio may still hold the last bytes, so a full disk can show up only at this flush; without
    // the check the command would answer 0 for a truncated output.
    return std::fflush (stdout) == 0 ? 0 : fail ("write error");
}

// Tells two kinds of refusal apart: a problem with the archive as a whole ends the command, while
// single refused entries are reported one by one and the count of written entries still follows.
int extract (const juce::File& file, const juce::File& folder, const juce::String& top)
{
    jSimpleArchive archive;
    if (! openForReading (archive, file))
        return 1;
    if (! folder.createDirectory())
        return fail ("cannot create " + folder.getFullPathName());

    // Parallel lists: reasons[i] belongs to refused[i].
    juce::StringArray refused, reasons;
    juce::String problem;
    const int written = archive.extractAll (folder.getFullPathName(), {}, top, &refused, &reasons, &problem);
    if (problem.isNotEmpty())
        return fail ("refused archive (" + problem + "): " + file.getFullPathName());
    for (int i = 0; i < refused.size(); ++i)
        fail ("refused entry (" + reasons[i] + "): " + qv::shownOnOneLine (refused[i]));
    std::printf ("%d of %d entries written to %s\n", written, (int) archive.getEntries().size(),
                 folder.getFullPathName().toRawUTF8());
    // Anything short of the full count is a failure for scripts: 9 of 10 entries written gives 1,
    // even though the nine files are there.
    return written == (int) archive.getEntries().size() ? 0 : 1;
}
}

int main (int argc, char* argv[])
{
    // Installed before any archive is touched, so alerts raised by the shared code come out on
    // stderr as this tool's own messages; the alert's first string is dropped.
    qv::setAlertHandler ([] (const juce::String&, const juce::String& text) { fail (text); });

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    if (args.isEmpty())
        return usage();

    // Takes an option and its value out of args, wherever they stand after the command. An absent
    // option is fine and leaves value as it was; false means that the name came last, with no
    // value behind it.
    auto option = [&args] (const char* name, juce::String& value) -> bool
    {
        const int at = args.indexOf (name);
        if (at < 0)
            return true;
        if (at + 1 >= args.size())
            return false;
        value = args[at + 1];
        args.removeRange (at, 2);
        return true;
    };

    // A copy, read before any option is removed, so the command has to be the first argument:
    // "--prefix p pack a b" ends in the usage text.
    const auto command = args[0];
    if (command == "pack")
    {
        juce::String prefix;
        // The order matters: option has to shorten args before the size is tested. "pack in out.sa
        // --prefix p" has five arguments, and the three left are the command and its two paths.
        if (! option ("--prefix", prefix) || args.size() != 3)
            return usage();
        return pack (argFile (args[1]), argFile (args[2]), prefix);
    }
    if (command == "list" && args.size() == 2)
        return list (argFile (args[1]));
    if (command == "cat" && args.size() == 3)
        return cat (argFile (args[1]), args[2]);
    if (command == "extract")
    {
        juce::String top;
        if (! option ("--top", top) || args.size() != 3)
            return usage();
        return extract (argFile (args[1]), argFile (args[2]), top);
    }
    return usage();
}
