#pragma once

// Files a stranger's module may bring: entries that state (and, sparse, hold)
// gigabytes, links to devices and out of the module's folder, FIFOs in the
// place of a file or of a packed module. Each is made for real on the file
// system, and each comes with the line the module library names it by.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvtest
{
// A `.sa` file (version 4) of the entries given, each a name, the size its
// record states and the text it starts with. The file reaches past the last
// stated byte without holding it (sparse), so an entry that states 2 GB holds
// 2 GB while taking no disk.
struct SparseEntry
{
    std::string name;
    int32_t statedSize;
    std::string text;
};

inline bool writeSparseArchive (const juce::File& file, const std::vector<SparseEntry>& entries)
{
    const int64_t directory = 8 + 156;
    int64_t offset = directory + 72 * (int64_t) entries.size();
    std::string head (std::size_t (offset), '\0');
    auto put32 = [&head] (size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i)
            head[at + (size_t) i] = (char) (uint8_t) ((uint32_t) v >> (8 * i));
    };
    put32 (0, 4);
    put32 (4, (int32_t) entries.size());
    std::vector<int64_t> starts;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto at = (size_t) directory + 72 * i;
        head.replace (at, entries[i].name.size(), entries[i].name);
        put32 (at + 64, entries[i].statedSize);
        put32 (at + 68, (int32_t) offset);
        starts.push_back (offset);
        offset += entries[i].statedSize;
    }
    file.getParentDirectory().createDirectory();
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::pwrite (fd, head.data(), head.size(), 0) == (ssize_t) head.size();
    for (size_t i = 0; i < entries.size(); ++i)
        ok = ok && ::pwrite (fd, entries[i].text.data(), entries[i].text.size(), (off_t) starts[i])
                       == (ssize_t) entries[i].text.size();
    ok = ok && ::ftruncate (fd, (off_t) offset) == 0;
    return ::close (fd) == 0 && ok;
}

// A file of the size that holds only its first bytes.
inline bool writeSparseFile (const juce::File& file, int64_t size, const std::string& start = {})
{
    file.getParentDirectory().createDirectory();
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = start.empty() || ::write (fd, start.data(), start.size()) == (ssize_t) start.size();
    ok = ok && ::ftruncate (fd, (off_t) size) == 0;
    return ::close (fd) == 0 && ok;
}

inline bool makeFifo (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0644) == 0;
}

// Opens each FIFO once for writing when it goes, so that a reader still
// waiting on one (what a regression does) ends instead of hanging the test.
struct FifoRelease
{
    std::vector<juce::File> fifos;
    ~FifoRelease()
    {
        for (const auto& f : fifos)
            for (int i = 0; i < 3; ++i)
            {
                const int fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close (fd);
            }
    }
};

inline bool link (const juce::String& target, const juce::File& at)
{
    at.getParentDirectory().createDirectory();
    return ::symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0;
}

// A shared data folder of a test's own that shows the built one: its folders
// linked, its modules folder a real one whose packed modules are hard links
// to (or copies of) the built ones, since a link out of the modules folder
// is not followed. Answers the modules folder, for the test's own modules.
inline juce::File sharedFolderLike (const juce::File& built, const juce::File& own)
{
    const auto modules = own.getChildFile ("modules");
    modules.createDirectory();
    for (const auto& f : built.findChildFiles (juce::File::findFilesAndDirectories, false))
        if (f.getFileName() != "modules")
            f.createSymbolicLink (own.getChildFile (f.getFileName()), true);
    for (const auto& f : built.getChildFile ("modules").findChildFiles (juce::File::findFiles, false, "*.sa"))
    {
        const auto place = modules.getChildFile (f.getFileName());
        if (::link (f.getFullPathName().toRawUTF8(), place.getFullPathName().toRawUTF8()) != 0)
            f.copyFileTo (place);
    }
    return modules;
}

// A module that plays (its network is one gain circuit), as a folder.
inline void writePlainModuleFolder (const juce::File& folder, const juce::String& uuid, const juce::String& name)
{
    folder.createDirectory();
    folder.getChildFile ("meta.xml").replaceWithText ("<module UUID=\"" + uuid + "\" name=\"" + name + "\"/>");
    folder.getChildFile ("circuitnetwork.xml")
        .replaceWithText ("<circuitnetwork><circuit stockname=\"gain_circuit\"/></circuitnetwork>");
}

// Hostile modules below modules, each beside files that would make it a
// module that plays; answers the lines the library names them by, in its
// order (the folder's own names first, sorted, then the modules read).
// fifos gets the FIFOs made.
inline juce::StringArray writeHostileModules (const juce::File& modules, FifoRelease& fifos)
{
    const std::string network = "<circuitnetwork><circuit stockname=\"gain_circuit\"/></circuitnetwork>";
    // The meta.xml of the issue: its record states two thousand million bytes.
    writeSparseArchive (modules.getChildFile ("big.sa"),
                        { { "meta.xml", 2000000000, "<module UUID=\"hostile-big\" name=\"Big\"" },
                          { "circuitnetwork.xml", (int32_t) network.size(), network } });
    // A zero byte inside name=: the text reader would end the document there.
    const std::string withZero = std::string ("<module UUID=\"hostile-nul\" name=\"N") + '\0' + "ul\"/>";
    writeSparseArchive (modules.getChildFile ("nul.sa"),
                        { { "meta.xml", (int32_t) withZero.size(), withZero },
                          { "circuitnetwork.xml", (int32_t) network.size(), network } });

    const auto mine = modules.getChildFile ("mine");
    writePlainModuleFolder (mine.getChildFile ("zero"), "hostile-zero", "Zero");
    mine.getChildFile ("zero/meta.xml").deleteFile();
    link ("/dev/zero", mine.getChildFile ("zero/meta.xml"));
    writePlainModuleFolder (mine.getChildFile ("random"), "hostile-random", "Random");
    mine.getChildFile ("random/circuitnetwork.xml").deleteFile();
    link ("/dev/urandom", mine.getChildFile ("random/circuitnetwork.xml"));
    writePlainModuleFolder (mine.getChildFile ("fifo"), "hostile-fifo", "Fifo");
    mine.getChildFile ("fifo/meta.xml").deleteFile();
    makeFifo (mine.getChildFile ("fifo/meta.xml"));
    fifos.fifos.push_back (mine.getChildFile ("fifo/meta.xml"));
    writePlainModuleFolder (mine.getChildFile ("sparse"), "hostile-sparse", "Sparse");
    writeSparseFile (mine.getChildFile ("sparse/meta.xml"), (int64_t) 4 << 30, "<module UUID=\"hostile-sparse\"");

    link ("/usr", modules.getChildFile ("usr"));
    makeFifo (modules.getChildFile ("waiting.sa"));
    fifos.fifos.push_back (modules.getChildFile ("waiting.sa"));

    return { "usr: it is a link that leads out of the modules folder",
             "waiting.sa: it is a FIFO, not a regular file",
             "big.sa: meta.xml: it is larger than 16 MB",
             "fifo: meta.xml: it is a FIFO, not a regular file",
             "random: circuitnetwork.xml: it is a link that leads out of its folder",
             "sparse: meta.xml: it is larger than 16 MB",
             "zero: meta.xml: it is a link that leads out of its folder",
             "nul.sa: meta.xml: it holds a zero character (at byte 34), which no document may hold" };
}
} // namespace qvtest
