#pragma once

// The bundled guitar DI that the engine benchmarks play, and the engine they
// play it through.

#include "engine/engine.h"
#include "tests/support/buildpaths.h"
#include "presets/sharedfolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace qvbench
{
inline juce::String guitarDiPath() { return qvtest::sourcePath() + "/data/examples/guitar_di.wav"; }

// The DI's first channel as floats; empty when it cannot be read or is not at
// the rate given.
inline std::vector<float> readGuitarDi (double rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (juce::File (guitarDiPath())), true));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->sampleRate != rate)
        return {};
    const int length = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> buffer (1, length);
    if (! reader->read (&buffer, 0, length, 0, true, false))
        return {};
    return std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
}
// An engine on the build's packed shared folder, prepared at the rate, with
// the British Crunch Amp in chain A's amps; null with the reason in error
// when the DI or the module cannot be loaded.
inline jcModule* startAmpEngine (std::unique_ptr<jcEngine>& engine, jcEngineHost& host, double rate,
                                 const std::vector<float>& guitar, juce::String& error)
{
    if (guitar.empty())
    {
        error = juce::String ("cannot read ") + guitarDiPath();
        return nullptr;
    }
    sharedFolderPath = qvtest::binaryPath() + "/shared";
    engine = std::make_unique<jcEngine> (&host);
    engine->setSampleRate (static_cast<float> (rate));
    engine->prepare();
    auto* amp = engine->insertModule ("d7767d4b-610b-4562-b325-9952b6757da9", qv::kChainA, qv::kAmps, {}, {}, {},
                                      -1, false, false);
    if (amp == nullptr)
        error = "the amplifier module did not load (is " + qvtest::binaryPath() + "/shared packed?)";
    return amp;
}
} // namespace qvbench
