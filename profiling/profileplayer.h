#pragma once

#include "circuits/convolution/convolver.h"
#include "circuits/convolution/fftreal.h"
#include "circuits/framework/jbuffer.h"

#include <juce_core/juce_core.h>

#include <memory>

class spectrumprofile;
struct profileplayersettings;

// The correction a profile matcher plays: the ratio of a target spectrum to
// a source spectrum, shaped, turned into a minimum-phase impulse response and
// run through an irconvolver.
//
// Levels. computeIR scales the response by rate / 88200; the convolver then
// applies its own 44100 / rate while the IR-normalisation option is on. The
// two factors stay separate: this class never folds the convolver's factor
// into the stored response, so a response written into a preset at one rate
// plays at the same level after a rebuild at another.
//
// Degenerate curves. A curve that is 0 everywhere has no peak to scale to 1,
// and a curve whose 30 Hz .. 1 kHz level B is 0 (or not finite) has no finite
// levelling factor: either scaling is skipped and the curve is carried on as
// it is (the floor then lifts every 0 to -128 dB), so the response stays
// finite.
//
// Threads. Everything here runs on the thread that asks for a match, except
// getConvolver().processBlock, which the audio thread calls. Installing an
// IR must not overlap processing: buildImpulseResponse takes the lock it is
// given around the install, and the owners replace players only while the
// audio thread cannot be inside the stage.
class profileplayer
{
public:
    // A response stored at rate (single-precision samples, no resampling).
    profileplayer (double rate, const juce::MemoryBlock& response, const juce::String& targetFileName,
                   const juce::String& settingsName);
    // A response at sourceRate stored for rate (resampled when they differ);
    // a null response leaves the player without one (installing it unloads
    // the convolver).
    profileplayer (double sourceRate, const jbuffer<float>* response, double rate, const juce::String& targetFileName,
                   const juce::String& settingsName);
    ~profileplayer();

    profileplayer (const profileplayer&) = delete;
    profileplayer& operator= (const profileplayer&) = delete;

    // Stores the response for rate. Only a downsampled response (sourceRate
    // above rate) keeps its source-rate copy, so that moving back up needs no
    // second resampling.
    void setStoredImpulseResponse (double sourceRate, const jbuffer<float>* response, double rate);
    void clearKeptCopy();

    // The correction curve of target over source at amount a (0 flat .. 1
    // full ratio) with smoothing b, then its impulse response, installed
    // under lock (when given). The noise profile is not used by the
    // correction.
    // An unfinished profile, or a target whose chunk size is not a power of
    // two from 4 to 2^21, gives the flat one-sample response.
    void computeResponse (spectrumprofile* source, spectrumprofile* target, spectrumprofile* noise, float amount,
                          float smoothing, double rate, juce::CriticalSection* lock);
    // Minimum-phase response of the curve (real cepstrum).
    void computeIR();
    // Trims, fades and installs the response (flat: a single 1).
    void buildImpulseResponse (bool flat, juce::CriticalSection* lock);
    // Installs a pending response without a lock; always resets the
    // convolver.
    void applyPendingIR();

    double getSampleRate() const noexcept { return sampleRate; }
    int getChunkSize() const noexcept { return N; }
    // The response as installed (single precision).
    const jbuffer<float>& getImpulseResponse() const noexcept { return irFloat; }
    // The source-rate copy of a downsampled response, and its rate (-1 when
    // there is none).
    const jbuffer<float>& getKeptImpulseResponse() const noexcept { return keptIR; }
    double getKeptRate() const noexcept { return keptRate; }
    // The correction curve after levelling and floor (N/2 values).
    const jbuffer<double>& getCurve() const noexcept { return curveCopy; }
    const juce::String& getTargetFileName() const noexcept { return targetFileName; }
    void setTargetFileName (const juce::String& name) { targetFileName = name; }
    const juce::String& getSettingsName() const noexcept;
    const profileplayersettings& getSettings() const noexcept { return *settings; }
    bool isIRPending() const noexcept { return irPending; }
    // Renewed (from nextGlobalSerial) whenever the curve changes.
    int getVersion() const noexcept { return version; }

    irconvolver& getConvolver() noexcept { return convolver; }
    const irconvolver& getConvolver() const noexcept { return convolver; }

private:
    void readSettings (const juce::String& settingsName);
    void prepareForChunkSize (int chunkSize);
    void installIR();

    double sampleRate = 0.0;
    int N = 0;
    std::unique_ptr<ffft::FFTReal<double>> fft;
    jbuffer<double> curve;     // N/2
    jbuffer<double> curveCopy; // N/2
    jbuffer<double> logSpectrum; // N + 8
    jbuffer<double> minPhaseSpectrum; // N + 8
    jbuffer<double> cepstrum;  // N + 8
    jbuffer<double> ir;        // N + 8
    jbuffer<float> irFloat;
    jbuffer<float> keptIR;
    double keptRate = -1.0;
    irconvolver convolver;
    juce::String targetFileName;
    std::unique_ptr<profileplayersettings> settings;
    bool irPending = false;
    int irLength = 0; // valid samples of ir after buildImpulseResponse
    int version = 0;
};
