// libFuzzer target for the impulse-response loader: the input is written to a
// file named .wav and to one named .aiff, and each is loaded at its own rate
// the way the convolver loads an IR. A WAV or AIFF file stores every frame in
// the same number of bytes, so no load may give more frames than the input's
// bytes hold, whatever its header claims; every sample given is finite.

#include "circuits/convolution/audiofileloading.h"
#include "circuits/convolution/audioformats.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unistd.h>

namespace
{
// The bytes of one frame as the format's reader declares it; 0 when it does
// not take the input (the loader then gives nothing either).
juce::int64 bytesPerFrame (const char* extension, const uint8_t* data, size_t size)
{
    auto* format = jAudioFormatManager::getInstance()->findFormatForFileExtension (extension);
    if (format == nullptr)
        __builtin_trap();
    std::unique_ptr<juce::AudioFormatReader> reader (
        format->createReaderFor (new juce::MemoryInputStream (data, size, false), true));
    if (reader == nullptr)
        return 0;
    return juce::int64 (reader->numChannels) * juce::int64 (reader->bitsPerSample) / 8;
}

bool allFinite (const jbuffer<float>& buffer)
{
    for (int i = 0; i < buffer.getSize(); ++i)
        if (! std::isfinite (buffer.getData()[i]))
            return false;
    return true;
}

void loadAs (const char* extension, const uint8_t* data, size_t size)
{
    // One file per process and name, so that parallel fuzzing jobs do not
    // write over each other's input.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("qv-fuzz-ir-" + juce::String (int (getpid())) + extension);
    {
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! out.truncate().wasOk() || (size > 0 && ! out.write (data, size)))
            __builtin_trap();
    }

    jbuffer<float> left, right;
    // At the file's own rate (no resampling) and with no time limit, the
    // frames given are the frames read.
    const int frames = loadAudioFileToBuffers (file.getFullPathName(), left, right, 0.0, false, 0, nullptr, true, false);
    file.deleteFile();

    if (frames < 0)
        __builtin_trap();
    if (frames > 0)
    {
        if (frames != left.getSize() || (right.getSize() != 0 && right.getSize() != frames))
            __builtin_trap();
        const auto frameBytes = bytesPerFrame (extension, data, size);
        if (frameBytes <= 0 || juce::int64 (frames) * frameBytes > juce::int64 (size))
            __builtin_trap();
    }
    if (! allFinite (left) || ! allFinite (right))
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The loader's messages ("Unknown file format ...") would go to an alert.
    const qv::AudioLoadReportScope quiet ([] (const juce::String&, const juce::String&) {});
    loadAs (".wav", data, size);
    loadAs (".aiff", data, size);
    return 0;
}
