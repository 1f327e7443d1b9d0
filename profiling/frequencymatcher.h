#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

class spectrumprofile;
class profileplayer;

namespace juce
{
class Component;
}

// Owner of a source, a target and a noise spectrum and of the player that
// corrects source towards target. The engine has two: "input_options"
// (the instrument before the chains) and "output_options" (the engine
// output). The name picks the settings section and the profile folder.
//
// Every operation below holds getLock() for its whole run; the lock is
// re-entrant, so a caller may hold it around several calls. Raw pointers
// from getSource() .. getPlayer() stay valid only while the caller holds it.
//
// The two audio-thread entry points never allocate and never wait:
// feedAnalysis try-locks once per block and skips the block when the lock is
// held; processPlayer takes no lock at all, so the engine must only replace
// the player (setPlayer, computeMatch, rebuildPlayer, clear*) while the audio
// thread cannot be inside its stage (busy counter or processing lock).
class frequencymatcher
{
public:
    explicit frequencymatcher (juce::String name);
    virtual ~frequencymatcher();

    frequencymatcher (const frequencymatcher&) = delete;
    frequencymatcher& operator= (const frequencymatcher&) = delete;

    // <shared data folder>/profiles/<name>
    virtual juce::File getProfileFolder();
    // The file a profile of that name is saved as in the profile folder; no
    // file for a name that could not name one there.
    juce::File profileFileFor (const juce::String& profileName);

    // A live analysis of seconds at rate replaces the source (settings of
    // settingsName, else of the matcher's name).
    void startSourceAnalysis (double rate, double seconds, double thresholdDb, juce::String settingsName);
    // A target read from path when first needed replaces the target.
    void setTargetProfile (double rate, const juce::String& targetPath, juce::String settingsName);
    // The same for the source: a profile file or an audio file, read when
    // the source is finished.
    void setSourceProfile (double rate, const juce::String& sourcePath, juce::String settingsName);
    // Live analyses in the target and the noise slot (the noise keeps every
    // chunk, however quiet).
    void startTargetAnalysis (double rate, double seconds, double thresholdDb, juce::String settingsName);
    void startNoiseAnalysis (double rate, double seconds, juce::String settingsName);
    // Moves the target's chunk threshold (-192 dB or lower keeps every
    // chunk); nothing without a target.
    void setTargetThresholdDb (double thresholdDb);

    // The mean level of the chunks the noise analysis kept, in dB: -200 dB
    // when it kept none (or there is no noise profile).
    double getNoiseLevelDb();

    // Finishes the profiles and builds or rebuilds the player; without
    // source or target the player is deleted. Finished profiles are brought
    // to the match rate and the larger chunk size; an unfinished source or
    // target (nothing collected, a failed file) is left as it is, so the
    // player plays flat instead of taking the fallback values for a
    // measurement. lock is handed to the player's IR install (the engine's
    // processing lock when it does not hold it). The flag after parent is
    // not read.
    void computeMatch (float amount, float smoothing, double rate, juce::CriticalSection* lock, juce::Component* parent,
                       bool unused, bool reportErrors);

    // A change resets the player's convolver.
    void setEnabled (bool enabled);
    bool isEnabled() const noexcept { return enabled.load(); }

    void clearTarget();
    void clearPlayer();
    // Deletes all profiles and the player, and disables.
    void clearAll();

    // Moves the player's response to rate: from the kept source-rate copy
    // when going back up to it, else by resampling the current one.
    void rebuildPlayer (double rate);

    // 0 .. 1 over the live analysis: (kept chunks x N + position) over the
    // whole analysis length; 0 without a source.
    double getAnalysisProgress();
    // The same over the target's live analysis; 0 without a target.
    double getTargetAnalysisProgress();
    // An empty slot, or a live analysis whose last chunk was too quiet.
    bool isSourceWaiting();
    bool isTargetWaiting();
    // A finished profile in the slot.
    bool isSourceReady();
    bool isTargetReady();
    // A player whose convolver holds a response (enabled or not).
    bool hasPlayerResponse();
    // The player's correction curve in dB (floor -192) as float32 values,
    // filled when version is not the player's version (and version
    // updated); answers the player's rate, or 0 without a player with a
    // curve (one built from a stored response has none).
    double getPlayerSpectrumDb (juce::MemoryBlock& decibels, int& version);
    bool hasSource();
    bool hasTarget();
    // Enabled, with a player whose convolver is loaded.
    bool isPlayerActive();

    // A finished profile from <profile folder>/<name>.vexilprofile; null
    // (after a message box when the file is missing, or the reader's report
    // when it is corrupt) otherwise.
    std::unique_ptr<spectrumprofile> loadProfileByName (const juce::String& name, juce::Component* parent);

    // Writes profile to path, or to <profile folder>/<name>.vexilprofile
    // when path is empty, asking before an existing file is overwritten.
    // False without writing for no profile, a refused name (empty, a path
    // separator, "..", a control character; checked only when path is
    // empty), a declined overwrite or a file that cannot be written. The
    // file is replaced atomically, so a failed save keeps the old one. A
    // caller that has asked already (confirmProfileOverwrite) passes
    // askBeforeOverwrite false.
    bool saveProfileFile (spectrumprofile* profile, const juce::String& name, const juce::String& path,
                          bool askBeforeOverwrite = true);

    // The overwrite question for the profile of that name: true to overwrite.
    static bool confirmProfileOverwrite (const juce::String& profileName);

    // Whether path, or <shared data folder>/<path up to its last ".">.vexilprofile,
    // opens (a file or an entry of an archive standing in for its folder).
    bool profileFileExists (const juce::String& path);

    // The player's target file name, else the target's path, else "".
    juce::String getProfileFileName();

    juce::CriticalSection& getLock() noexcept { return lock; }

    spectrumprofile* getSource() noexcept { return source.get(); }
    spectrumprofile* getTarget() noexcept { return target.get(); }
    spectrumprofile* getNoise() noexcept { return noise.get(); }
    profileplayer* getPlayer() noexcept { return player.get(); }
    void setPlayer (std::unique_ptr<profileplayer> newPlayer);
    // A player of the stored impulse response (float32 samples at rate),
    // installed at once, replaces the old one, and the matcher takes name.
    // A change of the enabled flag resets the new player's convolver. A
    // response that is empty, not whole float32 samples, longer than
    // maxStoredResponseSamples or not finite throughout, or a rate that is
    // not positive, changes nothing and answers false: a damaged preset
    // keeps the player that was playing.
    bool setPlayer (const juce::MemoryBlock& impulseResponse, double rate, bool enabled,
                    const juce::String& profileReference, const juce::String& matcherName);
    static constexpr int maxStoredResponseSamples = 1 << 21;
    static bool isUsableStoredResponse (const juce::MemoryBlock& impulseResponse) noexcept;
    // Replace a profile directly (a loaded user profile, tests).
    void setSource (std::unique_ptr<spectrumprofile> profile);
    void setTarget (std::unique_ptr<spectrumprofile> profile);
    void setNoise (std::unique_ptr<spectrumprofile> profile);

    juce::String getName();
    void setName (const juce::String& newName);

    enum class slot
    {
        source,
        target,
        noise
    };
    // Audio thread. Feeds every frame (left, plus right when channels != 1)
    // into the profile of that slot when the lock is free and the slot holds
    // one; answers whether it fed. A held lock skips the frames rather than
    // wait for it.
    bool feedAnalysis (const float* left, const float* right, int frames, int channels,
                       slot into = slot::source) noexcept;
    // Audio thread. Convolves left (and right for two channels) in place
    // while enabled and the player's convolver is loaded; otherwise leaves
    // the signal as it is. The engine's tone filters follow.
    void processPlayer (float* left, float* right, int frames, int channels) noexcept;

    // The overwrite question: answers true to overwrite. The default asks
    // with a modal box on the message thread, and answers false where no
    // message thread runs. An empty function restores the default. Answers
    // the previous asker.
    using OverwriteAsker = std::function<bool (const juce::String& text)>;
    static OverwriteAsker setOverwriteAskerForTests (OverwriteAsker asker);

    // Whether a profile name can name a file in the profile folder.
    static bool isAcceptableProfileName (const juce::String& name);

private:
    juce::CriticalSection lock;
    std::unique_ptr<spectrumprofile> source;
    std::unique_ptr<spectrumprofile> target;
    std::unique_ptr<spectrumprofile> noise;
    std::unique_ptr<profileplayer> player;
    std::atomic<bool> enabled { false };
    juce::String name;
};
