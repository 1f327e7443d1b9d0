#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvtest
{
// Makes a folder refuse new entries, renames and deletions inside it while the
// object lives: by mode bits for an ordinary user, by the immutable attribute
// for root (whom mode bits do not stop).
class UnwritableFolder
{
public:
    explicit UnwritableFolder (const juce::File& f) : folder (f)
    {
        const auto path = folder.getFullPathName().toRawUTF8();
        if (geteuid() != 0)
        {
            active = chmod (path, 0555) == 0;
            return;
        }
        asRoot = true;
        const int fd = open (path, O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return;
        int flags = 0;
        if (ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
        {
            flags |= FS_IMMUTABLE_FL;
            active = ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        close (fd);
    }

    ~UnwritableFolder()
    {
        if (! active)
            return;
        const auto path = folder.getFullPathName().toRawUTF8();
        if (! asRoot)
        {
            chmod (path, 0755);
            return;
        }
        const int fd = open (path, O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
        {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl (fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            close (fd);
    }

    bool isActive() const { return active; }

private:
    juce::File folder;
    bool active = false;
    bool asRoot = false;
};

} // namespace qvtest

#define REQUIRE_UNWRITABLE(guard)                                                     \
    if (! (guard).isActive())                                                         \
    GTEST_SKIP() << "this file system cannot make a folder unwritable"
