#pragma once

#include "presets/sharedfolder.h"

namespace qvtest
{
// A private set of the values initSharedFolder works on, so that a test
// starts unopened and leaves the process's own alone.
struct LocalSharedFolderState
{
    juce::String prefix { "Q5" }, path, key, installed;
    jSimpleArchiveDirectory productFolder, sharedFolder;
    jSimpleArchive productArchive, sharedArchive;
    jSimpleArchive* gui = nullptr;
    qv::SharedFolderState state { prefix,       path,          key,           installed, productFolder,
                                  sharedFolder, productArchive, sharedArchive, gui };
};
} // namespace qvtest
