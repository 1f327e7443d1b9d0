/*
 * Opens files for reading only when they are regular files, and reads them through a window or up
 * to a size bound. openRegularFile and openRegularFileInside each pass their own way of opening to
 * openChecked, which calls it twice and returns a RegularFileStream that owns the descriptor.
 * openRegularFileInside first resolves the name and picks the folder it must lie below. Refusals
 * are explained in why; a missing file or a folder gives null with why left empty.
 */
#include "presets/regularfile.h"

#include "presets/sharedfolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
juce::String typeOf (mode_t mode)
{
    if (S_ISFIFO (mode))
        return "a FIFO";
    if (S_ISCHR (mode))
        return "a character device";
    if (S_ISBLK (mode))
        return "a block device";
    if (S_ISSOCK (mode))
        return "a socket";
    return "no regular file";
}

const char* const leadsOut = "it is a link that leads out of its folder";

// The kernel's own check that a path stays below its folder (Linux 5.6).
// Where a sandbox does not let it through, the caller falls back to openat
// on a path that holds no link, whose last part is not followed.
int openBelow (int folder, const char* relative, int flags, bool& unsupported)
{
    open_how how {};
    how.flags = (juce::uint64) (flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;)
    {
        // unsupported belongs to the caller and outlives this call: once openat2 has been found
        // unavailable, the second open of the same file goes straight to openat.
        const long fd = unsupported ? -1 : ::syscall (SYS_openat2, folder, relative, &how, sizeof (how));
        if (fd >= 0)
            return (int) fd;
        if (! unsupported && errno == EINTR)
            continue;
        // ENOSYS comes from a kernel without the call, EPERM from a filter that forbids it. Other
        // errors are the answer about the path itself and must not lead to the fallback.
        if (! unsupported && errno != ENOSYS && errno != EPERM)
            return -1;
        unsupported = true;
        const int plain = ::openat (folder, relative, flags | O_CLOEXEC | O_NOFOLLOW);
        if (plain >= 0 || errno != EINTR)
            return plain;
    }
}

// Opens in two steps: a descriptor that only names the file (O_PATH opens a
// FIFO or a device without touching it), whose type decides, then the one
// that reads, which must be the same file.
template <typename Open>
std::unique_ptr<qv::RegularFileStream> openChecked (Open&& open, juce::String& why)
{
    why.clear();
    const int named = open (O_PATH);
    if (named < 0)
    {
        // openat2 reports EXDEV for a path that would leave the folder and ELOOP for a link on it.
        if (errno == EXDEV || errno == ELOOP)
            why = leadsOut;
        else if (errno != ENOENT && errno != ENOTDIR)
            why = qv::cannotBeOpened + juce::String (std::strerror (errno));
        return nullptr;
    }
    struct stat first {};
    const bool stated = ::fstat (named, &first) == 0;
    ::close (named);
    if (! stated)
    {
        why = qv::cannotBeOpened + juce::String (std::strerror (errno));
        return nullptr;
    }
    // With O_PATH and O_NOFOLLOW, openat succeeds on a link and names the link itself, so the
    // fallback finds links here and not through ELOOP.
    if (S_ISLNK (first.st_mode))
    {
        why = leadsOut;
        return nullptr;
    }
    // A folder is no entry, and refuses nothing.
    if (S_ISDIR (first.st_mode))
        return nullptr;
    if (! S_ISREG (first.st_mode))
    {
        why = "it is " + typeOf (first.st_mode) + ", not a regular file";
        return nullptr;
    }

    // O_NONBLOCK keeps the open from hanging if a FIFO has taken the name since the first step;
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = open (O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
    {
        why = errno == EXDEV || errno == ELOOP ? juce::String (leadsOut)
                                               : qv::cannotBeOpened + juce::String (std::strerror (errno));
        return nullptr;
    }
    struct stat opened {};
    // Device and inode together identify a file, so a different file now under the same name is
    // refused.
    if (::fstat (fd, &opened) != 0 || ! S_ISREG (opened.st_mode) || opened.st_dev != first.st_dev
        || opened.st_ino != first.st_ino)
    {
        why = S_ISREG (opened.st_mode) ? juce::String ("it was replaced while it was opened")
                                       : "it is " + typeOf (opened.st_mode) + ", not a regular file";
        ::close (fd);
        return nullptr;
    }
    return std::make_unique<qv::RegularFileStream> (fd, 0, (juce::int64) opened.st_size);
}

// Compares path text, so both sides must already be canonical. The root counts as inside itself;
// an empty File on either side, as canonicalPath gives for an unresolvable path, is never inside.
bool liesInside (const juce::File& canonicalChild, const juce::File& canonicalRoot)
{
    if (canonicalChild == juce::File() || canonicalRoot == juce::File())
        return false;
    const auto child = canonicalChild.getFullPathName();
    auto root = canonicalRoot.getFullPathName();
    if (child == root)
        return true;
    // The slash stops "/data/ab" from counting as inside "/data/a".
    if (! root.endsWithChar ('/'))
        root << "/";
    return child.startsWith (root);
}

// The installation a folder of the player's data folder shows through
// links, when links below the folder may lead into it.
juce::File installationBehind (const juce::File& canonicalFolder)
{
    // The empty File returned here makes liesInside false, so without a separate installation no
    // further targets are admitted.
    if (installedFolderPath.isEmpty() || installedFolderPath == sharedFolderPath
        || ! juce::File::isAbsolutePath (installedFolderPath) || ! juce::File::isAbsolutePath (sharedFolderPath))
        return {};
    if (! liesInside (canonicalFolder, qv::canonicalPath (juce::File (sharedFolderPath))))
        return {};
    return qv::canonicalPath (juce::File (installedFolderPath));
}
} // namespace

namespace qv
{
const char* const cannotBeOpened = "it cannot be opened: ";

// Takes ownership of the descriptor. The window is only kept from being negative here; setWindow
// also cuts it to the file size.
RegularFileStream::RegularFileStream (int descriptor, juce::int64 windowStart, juce::int64 windowLength)
    : fd (descriptor), start (juce::jmax ((juce::int64) 0, windowStart)), length (juce::jmax ((juce::int64) 0, windowLength))
{
    struct stat s {};
    if (fd >= 0 && ::fstat (fd, &s) == 0)
        fileSize = (juce::int64) s.st_size;
}

RegularFileStream::~RegularFileStream()
{
    if (fd >= 0)
        ::close (fd);
}

int RegularFileStream::read (void* destination, int bytes)
{
    if (fd < 0 || bytes <= 0 || position >= length)
        return 0;
    auto* out = static_cast<char*> (destination);
    // With start 100, length 50 and position 40, a request for 30 bytes is cut to 10, read from
    // file offset 140. pread takes that offset explicitly, so the descriptor's own offset plays no
    // part.
    const auto wanted = (size_t) juce::jmin ((juce::int64) bytes, length - position);
    size_t got = 0;
    while (got < wanted)
    {
        const auto n = ::pread (fd, out + got, wanted - got, (off_t) (start + position + (juce::int64) got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t) n;
    }
    position += (juce::int64) got;
    return (int) got;
}

void RegularFileStream::setWindow (juce::int64 windowStart, juce::int64 windowLength)
{
    // start must be settled first, as length is cut to what remains after it: in a file of 1000
    // bytes, a window of 200 at 900 becomes 100 long.
    start = juce::jlimit ((juce::int64) 0, fileSize, windowStart);
    length = juce::jlimit ((juce::int64) 0, fileSize - start, windowLength);
    position = 0;
}

// A position outside the window is moved to its nearest end, and the result is true even then.
bool RegularFileStream::setPosition (juce::int64 newPosition)
{
    position = juce::jlimit ((juce::int64) 0, length, newPosition);
    return true;
}

juce::File canonicalPath (const juce::File& file)
{
    if (file == juce::File())
        return {};
    // realpath resolves links and dot parts but needs the path to exist, so a missing file gives
    // an empty File. Its buffer comes from malloc and is freed once the String holds a copy.
    char* resolved = ::realpath (file.getFullPathName().toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return {};
    const juce::File result (juce::String::fromUTF8 (resolved));
    std::free (resolved);
    return result;
}

// Follows links: a link to a regular file opens its target. openRegularFileInside is the variant
// that confines where a name may lead.
std::unique_ptr<RegularFileStream> openRegularFile (const juce::File& file, juce::String& why)
{
    why.clear();
    if (file == juce::File())
        return nullptr;
    const auto path = file.getFullPathName().toStdString();
    return openChecked (
        [&path] (int flags)
        {
            for (;;)
            {
                const int fd = ::open (path.c_str(), flags | O_CLOEXEC);
                if (fd >= 0 || errno != EINTR)
                    return fd;
            }
        },
        why);
}

// canonicalTarget must come from canonicalPath; only the folder is resolved here.
bool linkTargetAllowed (const juce::File& folder, const juce::File& canonicalTarget)
{
    const auto root = canonicalPath (folder);
    if (liesInside (canonicalTarget, root))
        return true;
    return liesInside (canonicalTarget, installationBehind (root));
}

std::unique_ptr<RegularFileStream> openRegularFileInside (const juce::File& folder, const juce::File& file,
                                                          juce::String& why)
{
    why.clear();
    const auto root = canonicalPath (folder);
    if (root == juce::File() || file == juce::File())
        return nullptr;

    // Where the name leads: into the folder, into the installation behind
    // it, or elsewhere. A name that leads nowhere is no file.
    const auto real = canonicalPath (file);
    if (real == juce::File())
        return nullptr;
    juce::File base = root;
    if (! liesInside (real, root))
    {
        base = installationBehind (root);
        if (! liesInside (real, base))
        {
            why = leadsOut;
            return nullptr;
        }
    }
    // The name resolves to the folder itself, which is no entry.
    if (real == base)
        return nullptr;

    // The canonical path holds no link: one that appears on it from now on
    // (a name swapped for a link meanwhile) is not followed.
    const int baseFd = ::open (base.getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0)
        return nullptr;
    // real lies strictly below base, so the relative path has no leading "..", which
    // RESOLVE_BENEATH would reject.
    const auto relative = real.getRelativePathFrom (base).toStdString();
    bool unsupported = false;
    auto stream = openChecked ([&] (int flags) { return openBelow (baseFd, relative.c_str(), flags, unsupported); },
                               why);
    ::close (baseFd);
    return stream;
}

// Uses the largest unit that divides the bound exactly: 3145728 gives "3 MB", 1572864 gives "1536
// KB" and 1500 gives "1500 bytes".
juce::String largerThan (juce::int64 maxBytes)
{
    constexpr juce::int64 mb = 1 << 20;
    if (maxBytes >= mb && maxBytes % mb == 0)
        return "it is larger than " + juce::String (maxBytes / mb) + " MB";
    if (maxBytes >= 1024 && maxBytes % 1024 == 0)
        return "it is larger than " + juce::String (maxBytes / 1024) + " KB";
    return "it is larger than " + juce::String (maxBytes) + " bytes";
}

bool readWithin (juce::InputStream& in, juce::int64 maxBytes, juce::MemoryBlock& block, juce::String& why)
{
    why.clear();
    block.reset();
    // Only what lies after the current position counts. A stream of unknown length reports a
    // negative total, passes this test and is bounded by the loop.
    const auto stated = in.getTotalLength() - juce::jmax ((juce::int64) 0, in.getPosition());
    if (stated > maxBytes)
    {
        why = largerThan (maxBytes);
        return false;
    }

    // What the stream turns out to hold may differ from what it stated (or
    // it states nothing): never more than the bound plus one byte is taken.
    constexpr size_t step = 1 << 16;
    size_t got = 0;
    if (stated > 0)
        block.setSize ((size_t) stated);
    for (;;)
    {
        if (got == block.getSize())
        {
            if ((juce::int64) got > maxBytes)
                break;
            // The one byte beyond the bound tells a full stream from an oversized one. With
            // maxBytes 100 and no stated length the block becomes 101 bytes: 100 bytes read and
            // then the end are accepted, a 101st byte is refused.
            block.setSize (juce::jmin (got + step, (size_t) maxBytes + 1));
        }
        const auto wanted = (int) juce::jmin (block.getSize() - got, (size_t) (1 << 30));
        const int n = in.read (static_cast<char*> (block.getData()) + got, wanted);
        if (n <= 0)
            break;
        got += (size_t) n;
    }
    if ((juce::int64) got > maxBytes)
    {
        block.reset();
        why = largerThan (maxBytes);
        return false;
    }
    // Trims the spare room, so the block's size is the number of bytes read.
    block.setSize (got);
    return true;
}
} // namespace qv
