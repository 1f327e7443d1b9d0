// qv-clone render FILE --in WAV --out WAV [--rate R] [--double] [--morph X]:
// plays a WAV through a clone the way the clone player does (prepare, load,
// morph build for a super clone, setup) and writes the result as a 24-bit
// WAV. Each channel runs through a model of its own. --rate runs the model at
// another rate than the input's (the input is resampled to it first);
// --double uses the double-precision model; --morph plays a super clone at
// that morph position.

#include "subcommands.h"

#include "clones/clonefileaccess.h"
#include "clones/cloneloading.h"
#include "clones/whmodela.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qvclone
{
namespace
{
// A rate of 0 and a negative morph stand for "not given". The parser refuses both as typed values,
// so they can't be mistaken for a user's choice.
struct RenderOptions
{
    std::string clone, input, output;
    double rate = 0.0;
    bool useDouble = false;
    double morph = -1.0; // none given
};

// Takes options in any order and the first bare argument as the clone file; a repeated option
// replaces the earlier value. On false, error holds the reason and o may be partly filled.
bool parse (const std::vector<std::string>& args, RenderOptions& o, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Advances the loop's own index, so the value is consumed unseen by the option tests:
        // "--in --double" takes "--double" as the input's name.
        const auto next = [&] (std::string& into) {
            if (i + 1 >= args.size())
            {
                error = shown (a) + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        std::string v;
        if (a == "--in")
        {
            if (! next (o.input))
                return false;
        }
        else if (a == "--out")
        {
            if (! next (o.output))
                return false;
        }
        else if (a == "--rate")
        {
            if (! next (v))
                return false;
            o.rate = juce::String (v).getDoubleValue();
            // Written as a negated range so that NaN, which fails every comparison, is refused
            // too. Text without a number reads as 0 and falls below the range.
            if (! (o.rate >= 8000.0 && o.rate <= 384000.0))
            {
                error = "--rate wants a sample rate from 8000 to 384000 Hz, not " + shown (v);
                return false;
            }
        }
        else if (a == "--double")
            o.useDouble = true;
        else if (a == "--morph")
        {
            if (! next (v))
                return false;
            o.morph = juce::String (v).getDoubleValue();
            // The range alone is not enough here: "abc" reads as 0, which is a valid position, so
            // the characters are checked as well.
            if (! (o.morph >= 0.0 && o.morph <= 1.0) || ! juce::String (v).containsOnly ("0123456789.eE+-"))
            {
                error = "--morph wants a morph position from 0 to 1, not " + shown (v);
                return false;
            }
        }
        else if (! a.empty() && a[0] == '-')
        {
            error = "unknown option " + shown (a);
            return false;
        }
        else if (o.clone.empty())
            o.clone = a;
        else
        {
            error = "one clone file only (" + shown (a) + ")";
            return false;
        }
    }
    if (o.clone.empty() || o.input.empty() || o.output.empty())
    {
        error = "usage: qv-clone render FILE --in WAV --out WAV [--rate R] [--double] [--morph X]";
        return false;
    }
    return true;
}

// Overwrites the audio in place, one channel at a time. The clone is parsed anew for each channel,
// so no model state passes from one channel to the next. The buffer must already be at the given
// rate, since nothing is resampled here.
template <typename T>
bool renderWith (const std::string& bytes, juce::AudioBuffer<float>& audio, double rate, double morph, std::string& error)
{
    const int channels = audio.getNumChannels();
    for (int c = 0; c < channels; ++c)
    {
        auto model = std::make_unique<kvtTG::WHModelA<T>>();
        std::istringstream in (bytes);
        std::string problem;
        if (! kvtTG::loadCloneForPlaying (*model, in, static_cast<T> (rate), &problem))
        {
            error = "the clone file could not be read (it may be corrupt or of the other precision): " + problem;
            return false;
        }
        // A negative position skips this block and leaves the model as the load set it up.
        if (morph >= 0.0)
        {
            if (! model->isMorphing())
            {
                error = "it is not a super clone, so it has no morph position to take";
                return false;
            }
            // The position is stored before setup runs, and both come before the first sample, so
            // the whole channel is played with the model set up for it.
            model->params.morph = static_cast<T> (morph);
            model->setup (false);
        }
        auto* x = audio.getWritePointer (c);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            x[i] = static_cast<float> (model->processSample (static_cast<T> (x[i])));
    }
    return true;
}
} // namespace

// Picks the model's precision only; the audio stays in single precision on both sides, converted
// sample by sample.
bool renderThroughClone (const std::string& cloneBytes, juce::AudioBuffer<float>& audio, double rate, bool useDouble,
                         std::string& error, double morph)
{
    return useDouble ? renderWith<double> (cloneBytes, audio, rate, morph, error)
                     : renderWith<float> (cloneBytes, audio, rate, morph, error);
}

// Reads and renders everything before it touches the output file, so a refused clone or unreadable
// input leaves an existing output as it was.
int render (const std::vector<std::string>& args)
{
    RenderOptions o;
    std::string error;
    if (! parse (args, o, error))
    {
        std::cerr << "qv-clone render: " << error << "\n";
        return 2;
    }

    // The player's file limits: a regular file of at most the largest clone.
    juce::MemoryBlock cloneFile;
    juce::String problem;
    if (! kvtTG::readCloneFile (juce::File::getCurrentWorkingDirectory().getChildFile (o.clone), cloneFile, &problem))
    {
        std::cerr << "qv-clone render: cannot read " << shown (o.clone) << (problem.isEmpty() ? "" : ": ")
                  << problem.toStdString() << "\n";
        return 1;
    }
    // The length is passed explicitly because the image is binary: a zero byte would otherwise end
    // the string early.
    const std::string bytes (static_cast<const char*> (cloneFile.getData()), cloneFile.getSize());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The format comes from the file's extension: some decoders would
    // otherwise take any bytes at all (a clone file among them) as audio.
    const juce::File inputFile (o.input);
    std::unique_ptr<juce::AudioFormatReader> reader;
    // The reader takes over the released stream; the true flag has JUCE delete it if no reader can
    // be made.
    if (auto* format = formats.findFormatForFileExtension (inputFile.getFileExtension()))
        if (auto stream = inputFile.createInputStream())
            reader.reset (format->createReaderFor (stream.release(), true));
    if (reader == nullptr)
    {
        std::cerr << "qv-clone render: cannot read " << shown (o.input) << " as audio\n";
        return 1;
    }
    const int channels = static_cast<int> (reader->numChannels);
    const auto length = reader->lengthInSamples;
    // The upper limit of 1,073,741,824 samples keeps the length within int for the casts that
    // follow.
    if (channels < 1 || length < 1 || length > (int64_t) 1 << 30)
    {
        std::cerr << "qv-clone render: " << shown (o.input) << " holds no audio it can play\n";
        return 1;
    }
    juce::AudioBuffer<float> audio (channels, static_cast<int> (length));
    reader->read (&audio, 0, static_cast<int> (length), 0, true, true);

    const double inputRate = reader->sampleRate;
    const double rate = o.rate > 0.0 ? o.rate : inputRate;
    if (rate != inputRate)
    {
        // The ratio is input samples consumed per output sample. From 96000 to 48000 Hz it is 2,
        // so 96000 samples become 48000; a fractional count is cut down.
        const double ratio = inputRate / rate;
        const int n = static_cast<int> (static_cast<double> (length) / ratio);
        juce::AudioBuffer<float> resampled (channels, n);
        for (int c = 0; c < channels; ++c)
        {
            // The interpolator remembers the last samples it was fed, so each channel gets a new
            // one.
            juce::LagrangeInterpolator interpolator;
            interpolator.process (ratio, audio.getReadPointer (c), resampled.getWritePointer (c), n);
        }
        // From here the buffer's own sample count holds, no longer the file's length.
        audio = std::move (resampled);
    }

    const bool ok = renderThroughClone (bytes, audio, rate, o.useDouble, error, o.morph);
    if (! ok)
    {
        std::cerr << "qv-clone render: " << shown (o.clone) << ": " << error << "\n";
        return 1;
    }

    const juce::File outFile (o.output);
    // JUCE opens an existing file for appending, so without the delete the new WAV would land
    // behind the old contents.
    outFile.deleteFile();
    auto stream = outFile.createOutputStream();
    if (stream == nullptr)
    {
        std::cerr << "qv-clone render: cannot write " << shown (o.output) << "\n";
        return 1;
    }
    juce::WavAudioFormat wav;
    // The header carries the model's rate: after --rate the result is not converted back to the
    // input's. The stream stays with its own pointer during the call, since JUCE takes it over
    // only when a writer is made; on failure that pointer still frees it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, static_cast<unsigned> (channels), 24, {}, 0));
    if (writer == nullptr)
    {
        std::cerr << "qv-clone render: cannot write " << shown (o.output) << " as a WAV\n";
        return 1;
    }
    stream.release(); // the writer owns the stream now
    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
    {
        std::cerr << "qv-clone render: writing " << shown (o.output) << " failed\n";
        return 1;
    }
    // Leaving the function destroys the writer, which completes the WAV header and closes the
    // stream it owns.
    return 0;
}
} // namespace qvclone
