/*
 * Corrects one measured spectrum towards another by convolution. Profiles enter the source, target
 * and noise slots either as live analyses, which feedAnalysis fills block by block, or as files
 * and ready profiles. computeMatch then finishes them, brings them to one rate and size and has
 * the player compute its response, which processPlayer applies to the audio. Control methods share
 * one re-entrant lock, while processPlayer relies on the engine to keep player changes out of its
 * way. The rest stores and restores profiles and players.
 */
#include "profiling/frequencymatcher.h"

#include "circuits/framework/dbgain.h"
#include "circuits/framework/showalert.h"
#include "circuits/convolution/audiofileloading.h"
#include "profiling/profilefiles.h"
#include "profiling/profileplayer.h"
#include "profiling/spectrumprofile.h"
#include "presets/hostservices.h"
#include "presets/atomicfile.h"
#include "presets/sharedfolder.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{

// A function-local static is built on first use, and its initialisation is thread-safe. This mutex
// guards the asker below; both places that touch the asker hold it.
std::mutex& askerMutex()
{
    static std::mutex m;
    return m;
}

frequencymatcher::OverwriteAsker& overwriteAsker()
{
    static frequencymatcher::OverwriteAsker asker;
    return asker;
}

bool askToOverwrite (const juce::String& text)
{
    // The asker is copied under the mutex and called after its release. A question may wait long
    // for its answer, and an asker that installs another one would otherwise lock the same mutex
    // twice.
    frequencymatcher::OverwriteAsker asker;
    {
        const std::lock_guard<std::mutex> guard (askerMutex());
        asker = overwriteAsker();
    }
    if (asker)
        return asker (text);

    // A modal question needs the message thread; anywhere else the safe
    // answer keeps the existing file.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || !mm->isThisTheMessageThread())
        return false;
    return askOkCancel (text, "Overwrite", "Cancel", "Quorvane");
}

juce::String quotedProfileText (const juce::String& name, const char* tail)
{
    return juce::String ("The Vexil profile ") + "\"" + name + "\"" + tail;
}
} // namespace

frequencymatcher::frequencymatcher (juce::String matcherName) : name (std::move (matcherName)) {}

frequencymatcher::~frequencymatcher() = default;

frequencymatcher::OverwriteAsker frequencymatcher::setOverwriteAskerForTests (OverwriteAsker asker)
{
    const std::lock_guard<std::mutex> guard (askerMutex());
    auto previous = std::move (overwriteAsker());
    overwriteAsker() = std::move (asker);
    return previous;
}

bool frequencymatcher::isAcceptableProfileName (const juce::String& profileName)
{
    // ".." is refused anywhere in the name, so "a..b" fails while "take 1.2" passes. A name of
    // blanks alone fails through the trim, though blanks around other text are accepted as they
    // are.
    if (profileName.trim().isEmpty() || profileName == "." || profileName.contains (".."))
        return false;
    for (auto p = profileName.getCharPointer(); !p.isEmpty(); ++p)
    {
        const juce::juce_wchar c = *p;
        // Both slashes and the colon are refused on every platform, together with control
        // characters, so the name stays a single path component.
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}

juce::File frequencymatcher::getProfileFolder()
{
    const juce::ScopedLock guard (lock);
    // An unset or relative shared folder gives an empty File, which profileFileFor passes on as
    // "no file". The folder follows the current name, so setName also changes where profiles are
    // looked for.
    if (sharedFolderPath.isEmpty() || !juce::File::isAbsolutePath (sharedFolderPath))
        return {};
    return juce::File (sharedFolderPath).getChildFile ("profiles").getChildFile (name);
}

void frequencymatcher::startSourceAnalysis (double rate, double seconds, double thresholdDb, juce::String settingsName)
{
    const juce::ScopedLock guard (lock);
    // The old source is destroyed under the lock. feedAnalysis holds the same lock while it adds
    // samples, so it cannot be in the middle of using that profile.
    source = spectrumprofile::forAnalysis (settingsName.isEmpty() ? name : settingsName, rate, seconds, thresholdDb);
}

void frequencymatcher::setTargetProfile (double rate, const juce::String& targetPath, juce::String settingsName)
{
    const juce::ScopedLock guard (lock);
    target = std::make_unique<spectrumprofile> (settingsName.isEmpty() ? name : settingsName, rate, targetPath);
}

void frequencymatcher::computeMatch (float amount, float smoothing, double rate, juce::CriticalSection* playerLock,
                                     juce::Component* parent, bool /*unused*/, bool reportErrors)
{
    const juce::ScopedLock guard (lock);
    // Without both spectra there is nothing to correct, so an old player is removed rather than
    // left with a response that no longer matches the slots.
    if (source == nullptr)
    {
        player.reset();
        return;
    }
    // A player can outlive its target, for instance after clearTarget. Its target file name is
    // then enough to create the target again. The nested call takes the lock a second time, which
    // the re-entrant lock permits.
    if (target == nullptr && player != nullptr && player->getTargetFileName().isNotEmpty())
        setTargetProfile (rate, player->getTargetFileName(), {});
    if (target == nullptr)
    {
        player.reset();
        return;
    }

    // Finishing comes before any size or rate is compared: a file-based profile is read at this
    // point, and the values used below are those of the finished profiles.
    source->finishAnalysis (parent, 1.0, reportErrors);
    target->finishAnalysis (parent, 1.0, reportErrors);
    if (noise != nullptr)
        noise->finishAnalysis (parent, 0.0, reportErrors);

    // An unfinished source or target keeps its own size: a resampled copy
    // would count as finished and turn the fallback of a failed profile into
    // a correction. The player then plays flat.
    const int e = std::max (source->getChunkSize(), target->getChunkSize());
    auto conform = [&] (std::unique_ptr<spectrumprofile>& profile, bool onlyFinished) {
        if (profile == nullptr || (onlyFinished && !profile->isFinished()))
            return;
        // A profile that already fits is kept without a copy.
        if (profile->getChunkSize() == e && profile->getSampleRate() == rate)
            return;
        // The copy replaces the profile in its slot, so later calls see the resampled one. If no
        // copy can be made, the slot keeps what it had.
        if (auto copy = profile->resampledCopy (rate, e))
            profile = std::move (copy);
    };
    conform (source, true);
    conform (target, true);
    conform (noise, false);

    // An existing player is reused and just gets a new response, so a repeated match with another
    // amount or smoothing does not replace the object.
    if (player == nullptr)
        player = std::make_unique<profileplayer> (rate, nullptr, rate, target->getTargetPath(), name);
    player->computeResponse (source.get(), target.get(), noise.get(), amount, smoothing, rate, playerLock);
}

void frequencymatcher::setSourceProfile (double rate, const juce::String& sourcePath, juce::String settingsName)
{
    const juce::ScopedLock guard (lock);
    source = std::make_unique<spectrumprofile> (settingsName.isEmpty() ? name : settingsName, rate, sourcePath);
}

void frequencymatcher::startTargetAnalysis (double rate, double seconds, double thresholdDb, juce::String settingsName)
{
    const juce::ScopedLock guard (lock);
    target = spectrumprofile::forAnalysis (settingsName.isEmpty() ? name : settingsName, rate, seconds, thresholdDb);
}

void frequencymatcher::startNoiseAnalysis (double rate, double seconds, juce::String settingsName)
{
    const juce::ScopedLock guard (lock);
    noise = spectrumprofile::forAnalysis (settingsName.isEmpty() ? name : settingsName, rate, seconds, -200.0);
}

void frequencymatcher::setTargetThresholdDb (double thresholdDb)
{
    const juce::ScopedLock guard (lock);
    if (target != nullptr)
        target->setThresholdDb (thresholdDb);
}

double frequencymatcher::getNoiseLevelDb()
{
    const juce::ScopedLock guard (lock);
    if (noise == nullptr)
        return -200.0;
    const int count = noise->getKeptChunkCount();
    const double sum = noise->getLevelSum();
    // The logarithm of a zero mean has no finite value, so silence takes the same -200 as an empty
    // analysis.
    if (count <= 0 || sum == 0.0)
        return -200.0;
    // The mean is formed from linear gains and converted afterwards: a sum of 0.03 over 3 chunks
    // gives a gain of 0.01. Averaging decibels instead would weigh quiet chunks more heavily.
    return qv::gainToDb (sum / double (count));
}

void frequencymatcher::setEnabled (bool on)
{
    const juce::ScopedLock guard (lock);
    // exchange answers the old flag, so the convolver is reset on a real change, and setting the
    // same value again leaves a running convolution alone.
    if (enabled.exchange (on) != on && player != nullptr)
        player->getConvolver().reset();
}

void frequencymatcher::clearTarget()
{
    const juce::ScopedLock guard (lock);
    target.reset();
}

void frequencymatcher::clearPlayer()
{
    const juce::ScopedLock guard (lock);
    player.reset();
}

void frequencymatcher::clearAll()
{
    const juce::ScopedLock guard (lock);
    source.reset();
    target.reset();
    noise.reset();
    player.reset();
    // The name is not cleared, so later analyses still use the same settings and profile folder.
    enabled = false;
}

void frequencymatcher::rebuildPlayer (double rate)
{
    const juce::ScopedLock guard (lock);
    if (player == nullptr)
        return;
    // At an unchanged rate the player stays, and just a response still waiting to be installed is
    // applied.
    if (player->getSampleRate() == rate)
    {
        player->applyPendingIR();
        return;
    }

    const double oldRate = player->getSampleRate();
    const juce::String settingsName = player->getSettingsName();
    std::unique_ptr<profileplayer> rebuilt;
    // A player without a valid rate has no response that could be resampled, so the new one starts
    // empty and drops the target file name too.
    if (oldRate <= 0.0)
        rebuilt = std::make_unique<profileplayer> (rate, nullptr, rate, juce::String(), settingsName);
    else if (oldRate < player->getKeptRate())
        rebuilt = std::make_unique<profileplayer> (player->getKeptRate(), &player->getKeptImpulseResponse(), rate,
                                                   player->getTargetFileName(), settingsName);
    else
        rebuilt = std::make_unique<profileplayer> (oldRate, &player->getImpulseResponse(), rate,
                                                   player->getTargetFileName(), settingsName);
    // Installed before the swap, so the player is complete when processPlayer can first see it.
    // The old player has to live until here, because the new one was built from pointers into its
    // responses.
    rebuilt->applyPendingIR();
    player = std::move (rebuilt);
}

namespace
{
// Kept chunks and the chunk in flight over the whole analysis length, at
// most 1. A profile without a live length (a loaded one) has nothing left to
// collect.
double progressOf (const spectrumprofile* profile) noexcept
{
    if (profile == nullptr)
        return 0.0;
    const double n = double (profile->getChunkSize());
    const double whole = n > 0.0 ? std::floor (profile->getDuration() * profile->getSampleRate() / n * n) : 0.0;
    // The negated test also catches a length that is not a number, which would otherwise reach the
    // division.
    if (!(whole > 0.0))
        return 1.0;
    // For 10 s at 48000 Hz the whole is 480000 samples. With chunks of 4096, 58 kept chunks and a
    // position of 2432 make 240000, a progress of 0.5.
    const double done = double (profile->getKeptChunkCount()) * n + double (profile->getPosition());
    return std::min (done / whole, 1.0);
}

bool isWaiting (const spectrumprofile* profile) noexcept
{
    return profile == nullptr || profile->getAnalysisState() == spectrumprofile::analysisWaiting;
}
} // namespace

double frequencymatcher::getAnalysisProgress()
{
    const juce::ScopedLock guard (lock);
    return progressOf (source.get());
}

double frequencymatcher::getTargetAnalysisProgress()
{
    const juce::ScopedLock guard (lock);
    return progressOf (target.get());
}

bool frequencymatcher::isSourceWaiting()
{
    const juce::ScopedLock guard (lock);
    return isWaiting (source.get());
}

bool frequencymatcher::isTargetWaiting()
{
    const juce::ScopedLock guard (lock);
    return isWaiting (target.get());
}

bool frequencymatcher::isSourceReady()
{
    const juce::ScopedLock guard (lock);
    return source != nullptr && source->isFinished();
}

bool frequencymatcher::isTargetReady()
{
    const juce::ScopedLock guard (lock);
    return target != nullptr && target->isFinished();
}

bool frequencymatcher::hasPlayerResponse()
{
    const juce::ScopedLock guard (lock);
    return player != nullptr && player->getConvolver().isLoaded();
}

double frequencymatcher::getPlayerSpectrumDb (juce::MemoryBlock& decibels, int& knownVersion)
{
    const juce::ScopedLock guard (lock);
    if (player == nullptr)
        return 0.0;
    const int size = player->getChunkSize();
    const jbuffer<double>& curve = player->getCurve();
    // A chunk of N samples has N / 2 curve values. A shorter curve is treated as none, and the
    // caller's block and version stay untouched.
    if (size <= 0 || curve.getSize() < size / 2)
        return 0.0;
    const int current = player->getVersion();
    // The curve has not changed, so the block is not filled again. The caller must therefore keep
    // the block together with the version it belongs to.
    if (knownVersion == current)
        return player->getSampleRate();
    fillSpectrumDecibels (curve.getData(), size / 2, decibels);
    knownVersion = current;
    return player->getSampleRate();
}

bool frequencymatcher::hasSource()
{
    const juce::ScopedLock guard (lock);
    return source != nullptr;
}

bool frequencymatcher::hasTarget()
{
    const juce::ScopedLock guard (lock);
    return target != nullptr;
}

bool frequencymatcher::isPlayerActive()
{
    const juce::ScopedLock guard (lock);
    return enabled.load() && player != nullptr && player->getConvolver().isLoaded();
}

juce::File frequencymatcher::profileFileFor (const juce::String& profileName)
{
    const juce::ScopedLock guard (lock);
    const juce::File folder = getProfileFolder();
    if (!isAcceptableProfileName (profileName) || folder == juce::File())
        return {};
    const juce::File file = folder.getChildFile (profileName + qv::profileFileExtension);
    // Outside Windows JUCE takes a name starting with "~" as an absolute path, and getChildFile
    // then leaves the folder. Such a name passes the character test and is caught here by its
    // parent directory.
    return file.getParentDirectory() == folder ? file : juce::File();
}

std::unique_ptr<spectrumprofile> frequencymatcher::loadProfileByName (const juce::String& profileName,
                                                                     juce::Component* parent)
{
    const juce::ScopedLock guard (lock);
    const juce::File file = profileFileFor (profileName);
    // A missing file is reported here; one that exists but does not open gives null without a
    // message.
    if (file == juce::File() || !file.existsAsFile())
    {
        showAlert (quotedProfileText (profileName, " does not exist."));
        return nullptr;
    }

    juce::FileInputStream in (file);
    if (!in.openedOk())
        return nullptr;
    double rate = 0.0;
    jbuffer<double> values;
    if (!readProfileData (in, rate, values, parent, profileName))
        return nullptr;
    // The profile is handed to the caller and no slot changes; setSource, setTarget or setNoise
    // installs it.
    return spectrumprofile::fromResponse (rate, values);
}

bool frequencymatcher::confirmProfileOverwrite (const juce::String& profileName)
{
    return askToOverwrite (quotedProfileText (profileName, " already exist."));
}

bool frequencymatcher::saveProfileFile (spectrumprofile* profile, const juce::String& profileName,
                                        const juce::String& path, bool askBeforeOverwrite)
{
    const juce::ScopedLock guard (lock);
    if (profile == nullptr)
        return false;

    juce::File file;
    // A given path takes precedence, and the profile name then serves just for the text of the
    // overwrite question. A relative path is refused, since it would depend on the working
    // directory.
    if (path.isNotEmpty())
    {
        if (!juce::File::isAbsolutePath (path))
            return false;
        file = juce::File (path);
    }
    else
    {
        file = profileFileFor (profileName);
        if (file == juce::File())
            return false;
    }
    if (file.isDirectory())
        return false;

    // Asked before the analysis is finished, so declining leaves a live analysis as it was.
    if (askBeforeOverwrite && file.existsAsFile() && !confirmProfileOverwrite (profileName))
        return false;

    // The description carries the rate the profile had before finishing.
    const double rate = profile->getSampleRate();
    profile->finishAnalysis (nullptr, 1.0, true);
    // An unfinished profile has no response a reader would accept; writing
    // it would only replace a good file by a useless one.
    if (!profile->isFinished())
        return false;

    // Replaced whole, so that a failed save leaves an existing profile as it
    // was.
    juce::MemoryOutputStream bytes;
    // The whole profile is built in memory first, so a failure in writing it out happens before
    // the file on disk is touched.
    if (!writeProfileData (bytes, rate, profile->getResponse()))
        return false;
    juce::String problem;
    // The reason for a failure is dropped here; the caller learns just that the save failed.
    return qv::replaceFileAtomically (file, bytes.getData(), bytes.getDataSize(), problem);
}

bool frequencymatcher::profileFileExists (const juce::String& path)
{
    const juce::ScopedLock guard (lock);
    if (path.isEmpty())
        return false;
    {
        archiveinputstream opener;
        // The inner scope closes this stream before the second attempt opens its own.
        if (opener.open (path, true) && opener.getStream() != nullptr)
            return true;
    }
    if (sharedFolderPath.isEmpty())
        return false;
    archiveinputstream opener;
    // The last extension alone is replaced: "clean.v2.wav" becomes "clean.v2" plus the profile
    // extension. A path without a dot is kept whole.
    const juce::String stem = path.upToLastOccurrenceOf (".", false, false);
    return opener.open (sharedFolderPath + "/" + stem + qv::profileFileExtension, true) && opener.getStream() != nullptr;
}

juce::String frequencymatcher::getProfileFileName()
{
    const juce::ScopedLock guard (lock);
    // An existing player decides the answer even if its name is empty; the target is asked just
    // when there is no player.
    if (player != nullptr)
        return player->getTargetFileName();
    if (target != nullptr)
        return target->getTargetPath();
    return {};
}

void frequencymatcher::setPlayer (std::unique_ptr<profileplayer> newPlayer)
{
    const juce::ScopedLock guard (lock);
    // The player is taken as it comes: no pending response is applied and the enabled flag stays,
    // unlike in the overload for stored responses.
    player = std::move (newPlayer);
}

bool frequencymatcher::isUsableStoredResponse (const juce::MemoryBlock& impulseResponse) noexcept
{
    const size_t bytes = impulseResponse.getSize();
    // A size of 6 bytes fails the remainder test. The limit of 2097152 samples is about 43.7 s at
    // 48000 Hz.
    if (bytes == 0 || bytes % sizeof (float) != 0 || bytes / sizeof (float) > size_t (maxStoredResponseSamples))
        return false;
    const auto* samples = static_cast<const float*> (impulseResponse.getData());
    // One value that is not finite is enough to refuse the response, because convolution would
    // spread it over the output.
    return std::all_of (samples, samples + bytes / sizeof (float), [] (float x) { return std::isfinite (x); });
}

bool frequencymatcher::setPlayer (const juce::MemoryBlock& impulseResponse, double rate, bool enable,
                                  const juce::String& profileReference, const juce::String& matcherName)
{
    // Everything is checked before the lock is taken or the name changed. The negated comparison
    // catches a rate that is not a number, and isfinite an infinite one.
    if (!isUsableStoredResponse (impulseResponse) || !(rate > 0.0) || !std::isfinite (rate))
        return false;

    const juce::ScopedLock guard (lock);
    name = matcherName;
    auto created = std::make_unique<profileplayer> (rate, impulseResponse, profileReference, name);
    // Installed before the swap, while the audio thread cannot see it yet.
    created->applyPendingIR();
    player = std::move (created);
    // The flag changes after the new player is in place, so a reset reaches the new convolver and
    // not the one just replaced.
    if (enabled.exchange (enable) != enable)
        player->getConvolver().reset();
    return true;
}

void frequencymatcher::setSource (std::unique_ptr<spectrumprofile> profile)
{
    const juce::ScopedLock guard (lock);
    source = std::move (profile);
}

void frequencymatcher::setTarget (std::unique_ptr<spectrumprofile> profile)
{
    const juce::ScopedLock guard (lock);
    target = std::move (profile);
}

void frequencymatcher::setNoise (std::unique_ptr<spectrumprofile> profile)
{
    const juce::ScopedLock guard (lock);
    noise = std::move (profile);
}

juce::String frequencymatcher::getName()
{
    const juce::ScopedLock guard (lock);
    return name;
}

void frequencymatcher::setName (const juce::String& newName)
{
    const juce::ScopedLock guard (lock);
    name = newName;
}

bool frequencymatcher::feedAnalysis (const float* left, const float* right, int frames, int channels,
                                     slot into) noexcept
{
    if (left == nullptr || frames <= 0)
        return false;
    const juce::ScopedTryLock guard (lock);
    if (!guard.isLocked())
        return false;
    // The slot is read after the lock is held, since another thread may replace the profile up to
    // that moment.
    spectrumprofile* profile = into == slot::target ? target.get() : into == slot::noise ? noise.get() : source.get();
    if (profile == nullptr)
        return false;
    spectrumprofile& s = *profile;
    if (channels != 1 && right != nullptr)
        for (int i = 0; i < frames; ++i)
            s.addSample (left[i] + right[i]);
    else
        for (int i = 0; i < frames; ++i)
            s.addSample (left[i]);
    return true;
}

void frequencymatcher::processPlayer (float* left, float* right, int frames, int channels) noexcept
{
    // Relaxed order is enough for a plain on/off flag. It does not make a new player visible; that
    // rests on the engine keeping this stage idle during a swap.
    if (!enabled.load (std::memory_order_relaxed) || left == nullptr || frames <= 0)
        return;
    profileplayer* p = player.get();
    if (p == nullptr)
        return;
    irconvolver& c = p->getConvolver();
    if (!c.isLoaded())
        return;
    c.processBlock (left, frames, 0);
    // The last argument selects the channel, so left and right are convolved separately. Unlike
    // feedAnalysis, which takes in the right side for any count but 1, this needs exactly two
    // channels.
    if (channels == 2 && right != nullptr)
        c.processBlock (right, frames, 1);
}
