#include "clones/clonefileaccess.h"
#include "clones/cloneloading.h"

#include "circuits/framework/showalert.h"

#include <filesystem>
#include <limits>
#include <system_error>

// The reading of one clone file by the player's rules, apart from the clone
// library and its archives: the clone model reads a morph's clones with it,
// and the file reader's fuzzer builds it alone.
namespace kvtTG
{
//==============================================================================
membuf::membuf (const char* data, size_t size)
    : start (const_cast<char*> (data)), end (const_cast<char*> (data) + size)
{
    setg (start, start, end);
}

membuf::pos_type membuf::seekoff (off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which)
{
    if ((which & std::ios_base::in) == 0)
        return pos_type (off_type (-1));
    const auto size = (long long) (end - start);
    long long base = 0;
    if (direction == std::ios_base::cur)
        base = (long long) (gptr() - start);
    else if (direction == std::ios_base::end)
        base = size;
    // Offsets near the type's limits cannot be added safely; neither can
    // they land inside the block.
    if ((offset > 0 && base > std::numeric_limits<long long>::max() - (long long) offset)
        || (offset < 0 && base < std::numeric_limits<long long>::min() - (long long) offset))
        return pos_type (off_type (-1));
    const long long position = base + (long long) offset;
    if (position < 0 || position > size)
        return pos_type (off_type (-1));
    setg (start, start + position, end);
    return pos_type (off_type (position));
}

membuf::pos_type membuf::seekpos (pos_type position, std::ios_base::openmode which)
{
    return seekoff (off_type (position), std::ios_base::beg, which);
}

imemstream::imemstream (const char* data, size_t size)
    : membuf (data, size), std::istream (static_cast<std::streambuf*> (this))
{
}

//==============================================================================
// Says why a clone of `size` bytes is not read; false when it may be.
bool tooLargeForAClone (int64_t size, const juce::String& what, juce::String* problem)
{
    if (size <= maxCloneFileBytes)
        return false;
    if (problem != nullptr)
        *problem = what + " is " + juce::String ((juce::int64) size) + " bytes long, more than the "
                   + juce::String ((int) (maxCloneFileBytes >> 20)) + " MiB of the largest clone.";
    return true;
}

juce::String whyNotACloneFile (const juce::File& file)
{
    namespace fs = std::filesystem;
    const fs::path path (file.getFullPathName().toStdString());
    std::error_code error;
    const auto itself = fs::symlink_status (path, error);
    if (error || itself.type() == fs::file_type::not_found)
        return {};
    const auto name = qv::shownOnOneLine (file.getFileName());
    const auto target = fs::status (path, error);
    if (target.type() == fs::file_type::not_found)
        return name + " is a link to a file that does not exist.";
    if (error)
        return error == std::errc::too_many_symbolic_link_levels ? name + " is a link that leads round in a loop."
                                                                 : name + " cannot be read.";
    switch (target.type())
    {
        case fs::file_type::regular:
        {
            const auto size = fs::file_size (path, error);
            return ! error && size == 0 ? name + " is empty." : juce::String();
        }
        case fs::file_type::directory: return name + " is a folder, not a clone file.";
        case fs::file_type::fifo: return name + " is a pipe, not a clone file.";
        case fs::file_type::socket: return name + " is a socket, not a clone file.";
        case fs::file_type::block:
        case fs::file_type::character: return name + " is a device, not a clone file.";
        default: return name + " is not a regular file.";
    }
}

bool readCloneFile (const juce::File& file, juce::MemoryBlock& out, juce::String* problem)
{
    out.reset();
    std::error_code error;
    // A device or a pipe has no size to check beforehand and may never end.
    if (! std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error))
    {
        if (problem != nullptr)
            *problem = whyNotACloneFile (file);
        return false;
    }
    const auto size = file.getSize();
    if (size <= 0)
    {
        if (problem != nullptr)
            *problem = whyNotACloneFile (file);
        return false;
    }
    if (tooLargeForAClone (size, "The clone file " + qv::shownOnOneLine (file.getFileName()), problem))
        return false;
    if (! file.loadFileAsData (out) || (int64_t) out.getSize() != size)
    {
        out.reset();
        return false;
    }
    return ! out.isEmpty();
}

template <typename T>
bool loadCloneModelFile (WHModelA<T>& model, const std::string& path, std::string* problem)
{
    // The player's file rules: a regular file (a pipe may never end, a
    // folder has no bytes) of at most the largest clone, read whole first.
    juce::MemoryBlock bytes;
    juce::String refusal;
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
    if (path.empty() || ! readCloneFile (file, bytes, &refusal))
    {
        if (problem != nullptr)
            *problem = refusal.isNotEmpty() ? refusal.toStdString() : "the file cannot be read";
        return false;
    }
    imemstream in (static_cast<const char*> (bytes.getData()), bytes.getSize());
    return loadCloneModel (model, in, problem);
}

template bool loadCloneModelFile<float> (WHModelA<float>&, const std::string&, std::string*);
template bool loadCloneModelFile<double> (WHModelA<double>&, const std::string&, std::string*);

} // namespace kvtTG
