#include "profiling/frequencymatcher.h"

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
    if (profileName.trim().isEmpty() || profileName == "." || profileName.contains (".."))
        return false;
    for (auto p = profileName.getCharPointer(); !p.isEmpty(); ++p)
    {
        const juce::juce_wchar c = *p;
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}

juce::File frequencymatcher::getProfileFolder()
{
    const juce::ScopedLock guard (lock);
    if (sharedFolderPath.isEmpty() || !juce::File::isAbsolutePath (sharedFolderPath))
        return {};
    return juce::File (sharedFolderPath).getChildFile ("profiles").getChildFile (name);
}

void frequencymatcher::startSourceAnalysis (double rate, double seconds, double thresholdDb, juce::String settingsName)
{
    const juce::ScopedLock guard (lock);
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
    if (source == nullptr)
    {
        player.reset();
        return;
    }
    if (target == nullptr && player != nullptr && player->getTargetFileName().isNotEmpty())
        setTargetProfile (rate, player->getTargetFileName(), {});
    if (target == nullptr)
    {
        player.reset();
        return;
    }

    source->finishAnalysis (parent, 1.0, reportErrors);
    target->finishAnalysis (parent, 1.0, reportErrors);
    if (reference != nullptr)
        reference->finishAnalysis (parent, 0.0, reportErrors);

    // An unfinished source or target keeps its own size: a resampled copy
    // would count as finished and turn the fallback of a failed profile into
    // a correction. The player then plays flat.
    const int e = std::max (source->getChunkSize(), target->getChunkSize());
    auto conform = [&] (std::unique_ptr<spectrumprofile>& profile, bool onlyFinished) {
        if (profile == nullptr || (onlyFinished && !profile->isFinished()))
            return;
        if (profile->getChunkSize() == e && profile->getSampleRate() == rate)
            return;
        if (auto copy = profile->resampledCopy (rate, e))
            profile = std::move (copy);
    };
    conform (source, true);
    conform (target, true);
    conform (reference, false);

    if (player == nullptr)
        player = std::make_unique<profileplayer> (rate, nullptr, rate, target->getTargetPath(), name);
    player->computeResponse (source.get(), target.get(), reference.get(), amount, smoothing, rate, playerLock);
}

void frequencymatcher::setEnabled (bool on)
{
    const juce::ScopedLock guard (lock);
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
    reference.reset();
    player.reset();
    enabled = false;
}

void frequencymatcher::rebuildPlayer (double rate)
{
    const juce::ScopedLock guard (lock);
    if (player == nullptr)
        return;
    if (player->getSampleRate() == rate)
    {
        player->applyPendingIR();
        return;
    }

    const double oldRate = player->getSampleRate();
    const juce::String settingsName = player->getSettingsName();
    std::unique_ptr<profileplayer> rebuilt;
    if (oldRate <= 0.0)
        rebuilt = std::make_unique<profileplayer> (rate, nullptr, rate, juce::String(), settingsName);
    else if (oldRate < player->getKeptRate())
        rebuilt = std::make_unique<profileplayer> (player->getKeptRate(), &player->getKeptImpulseResponse(), rate,
                                                   player->getTargetFileName(), settingsName);
    else
        rebuilt = std::make_unique<profileplayer> (oldRate, &player->getImpulseResponse(), rate,
                                                   player->getTargetFileName(), settingsName);
    rebuilt->applyPendingIR();
    player = std::move (rebuilt);
}

double frequencymatcher::getAnalysisProgress()
{
    const juce::ScopedLock guard (lock);
    if (source == nullptr)
        return 0.0;
    const double n = double (source->getChunkSize());
    const double whole = n > 0.0 ? std::floor (source->getDuration() * source->getSampleRate() / n * n) : 0.0;
    // A source without a live length (a loaded profile) has nothing left to
    // collect.
    if (!(whole > 0.0))
        return 1.0;
    const double done = double (source->getKeptChunkCount()) * n + double (source->getPosition());
    return std::min (done / whole, 1.0);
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
    return file.getParentDirectory() == folder ? file : juce::File();
}

std::unique_ptr<spectrumprofile> frequencymatcher::loadProfileByName (const juce::String& profileName,
                                                                     juce::Component* parent)
{
    const juce::ScopedLock guard (lock);
    const juce::File file = profileFileFor (profileName);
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
    if (!writeProfileData (bytes, rate, profile->getResponse()))
        return false;
    juce::String problem;
    return qv::replaceFileAtomically (file, bytes.getData(), bytes.getDataSize(), problem);
}

bool frequencymatcher::profileFileExists (const juce::String& path)
{
    const juce::ScopedLock guard (lock);
    if (path.isEmpty())
        return false;
    {
        archiveinputstream opener;
        if (opener.open (path, true) && opener.getStream() != nullptr)
            return true;
    }
    if (sharedFolderPath.isEmpty())
        return false;
    archiveinputstream opener;
    const juce::String stem = path.upToLastOccurrenceOf (".", false, false);
    return opener.open (sharedFolderPath + "/" + stem + qv::profileFileExtension, true) && opener.getStream() != nullptr;
}

juce::String frequencymatcher::getProfileFileName()
{
    const juce::ScopedLock guard (lock);
    if (player != nullptr)
        return player->getTargetFileName();
    if (target != nullptr)
        return target->getTargetPath();
    return {};
}

void frequencymatcher::setPlayer (std::unique_ptr<profileplayer> newPlayer)
{
    const juce::ScopedLock guard (lock);
    player = std::move (newPlayer);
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

void frequencymatcher::setReference (std::unique_ptr<spectrumprofile> profile)
{
    const juce::ScopedLock guard (lock);
    reference = std::move (profile);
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

bool frequencymatcher::feedAnalysis (const float* left, const float* right, int frames, int channels) noexcept
{
    if (left == nullptr || frames <= 0)
        return false;
    const juce::ScopedTryLock guard (lock);
    if (!guard.isLocked() || source == nullptr)
        return false;
    spectrumprofile& s = *source;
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
    if (!enabled.load (std::memory_order_relaxed) || left == nullptr || frames <= 0)
        return;
    profileplayer* p = player.get();
    if (p == nullptr)
        return;
    irconvolver& c = p->getConvolver();
    if (!c.isLoaded())
        return;
    c.processBlock (left, frames, 0);
    if (channels == 2 && right != nullptr)
        c.processBlock (right, frames, 1);
}
