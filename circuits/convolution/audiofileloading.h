#pragma once

#include "circuits/framework/jbuffer.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class jSimpleArchive;

namespace juce
{
class Component;
}

// Opens a file from disk or, when the path does not exist, as an entry of a
// `.sa` archive standing in place of its folder: "<dir>/cabs/ir.wav" is read
// from the archive "<dir>/cabs.sa" (or from "<dir>/cabs" when that file is an
// archive). Only regular files are opened, and neither a file nor an entry
// larger than maxBytes.
class archiveinputstream
{
public:
    static constexpr juce::int64 maxBytes = juce::int64 (256) * 1024 * 1024;

    archiveinputstream();
    // Deletes the stream when it is owned, then the archive.
    ~archiveinputstream();

    // With ownsStream false the caller takes the stream (getStream) and
    // deletes it; it does not depend on the opener or its archive.
    bool open (const juce::String& path, bool ownsStream);

    juce::InputStream* getStream() const noexcept { return stream; }
    // The archive the entry came from; null for a file from disk.
    jSimpleArchive* getArchive() const noexcept { return archive.get(); }

private:
    void close();

    std::unique_ptr<jSimpleArchive> archive;
    juce::InputStream* stream = nullptr;
    bool ownsStream = true;

    JUCE_DECLARE_NON_COPYABLE (archiveinputstream)
};

// Reads an audio file (any format of the shared audio format manager) into
// float buffers at sampleRate, the first maxMs milliseconds of it when maxMs
// is above 0. A two-channel file fills left and right, or left alone with
// their average when monoMix is set; any other file its first channel into
// left. antiAlias band-limits at 20 kHz before and after a rate change.
// Answers the frame count after resampling, 0 on failure. A missing file is
// reported when reportMissing is set, an unreadable one always.
//
// No file yields more than maxAudioFileFrames frames at either rate (longer
// files are cut there), and a WAV or AIFF file no more than its bytes hold,
// whatever length its header claims. A WAV or AIFF file whose frame is wider
// than 5760 bytes (over 1440 channels of 32 bits) is refused: JUCE's readers
// could not read it.
int loadAudioFileToBuffers (const juce::String& path, jbuffer<float>& left, jbuffer<float>& right, double sampleRate,
                            bool monoMix, int maxMs, juce::Component* parent, bool reportMissing, bool antiAlias);

namespace qv
{
constexpr int maxAudioFileFrames = 1 << 26;

// The shared data folder's file for a name taken from a preset, a bank or a
// host state: an invalid File for an empty name, an absolute one ("/x",
// "\\x", "C:x"), one starting with "~", holding a ".." component or a
// control character, or anything else that would lie outside the folder.
// '\' separates like '/'; components are matched ignoring case where the
// exact spelling does not exist. Symbolic links inside the folder are the
// installation's own and are followed.
juce::File resolveSharedDataPath (const juce::String& relative);
// The same below a given folder (empty: the shared data folder).
juce::File resolveSharedDataPath (const juce::String& relative, const juce::String& folder);

// Where the loader's messages go. By default they are shown with showAlert,
// on the message thread when one runs and the loader is called elsewhere.
// A scope sends the messages raised on its own thread to a sink of its own
// (the engine routes them to its notifications) until it ends.
using AudioLoadReportSink = std::function<void (const juce::String& text, const juce::String& title)>;
class AudioLoadReportScope
{
public:
    explicit AudioLoadReportScope (AudioLoadReportSink sink);
    ~AudioLoadReportScope();

private:
    AudioLoadReportSink sink;
    const AudioLoadReportSink* previous = nullptr;

    JUCE_DECLARE_NON_COPYABLE (AudioLoadReportScope)
};
} // namespace qv
