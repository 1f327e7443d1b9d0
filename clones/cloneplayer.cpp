/*
 * Plays a clone from one of two model slots while setParameter reads the next into a third,
 * staging slot. A chosen clone goes from storedCloneFile through readClone into staging, trades
 * places with the idle slot under the audio lock, and starts to sound in crossfadeAndSwap once the
 * old one has faded out. reset loads straight into the idle slot and then takes the knobs from the
 * previous clone, the stored parameters or the new clone. activeSlot is the one heard and
 * controlSlot the one knob writes go to; they differ from a faded load until its swap.
 */
#include "clones/cloneplayer.h"
#include "clones/cloneplayerregistration.h"

#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/moduleservices.h"
#include "circuits/framework/showalert.h"
#include "clones/clonefileaccess.h"
#include "clones/cloneloading.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvtTG
{
namespace
{
// publishControls and snapControlsToParameters walk this list with a literal 9, so a new knob
// needs the same position in knobs() and a higher count in both loops.
const char* const knobNames[] = { "fMorph", "fGain", "fSag", "fChug", "fBass", "fMid", "fTreble", "fPresence",
                                  "fMaster" };

// The knob records in the order of knobNames.
template <typename T>
SmoothedParameter<T>* knobs (PlayerControls<T>& c, int index) noexcept
{
    SmoothedParameter<T>* all[] = { &c.morph, &c.gain, &c.sag, &c.chug, &c.bass, &c.middle, &c.treble, &c.presence,
                                    &c.master };
    return all[index];
}

template <typename T>
const SmoothedParameter<T>* knobs (const PlayerControls<T>& c, int index) noexcept
{
    // The cast only borrows the order table above; the pointer is const again on return.
    return knobs (const_cast<PlayerControls<T>&> (c), index);
}

template <typename T>
bool differs (T a, T b) noexcept
{
    // The limit is absolute, so it matters only for small values: neighbouring floats near 5 lie
    // about 4.8e-7 apart, more than the epsilon of 1.2e-7, and any change there counts.
    return std::abs (a - b) >= std::numeric_limits<T>::epsilon();
}

// Which clone the stored knob values were written for: a preset restores
// them together with "cCloneFile", and the first reset then keeps them.
const char* const knobsCloneProperty = "cKnobsClone";
} // namespace

template <typename T>
void PlayerControls<T>::prepare (T sampleRate) noexcept
{
    // The morph gets four times the smoothing of the other knobs. The cabinet is left out because
    // it switches without a glide.
    morph.setSmoothingTime (static_cast<double> (sampleRate), 0.5);
    for (auto* c : { &gain, &master, &bass, &middle, &treble, &presence, &chug, &sag })
        c->setSmoothingTime (static_cast<double> (sampleRate), 0.125);
}

template <typename T>
void PlayerControls<T>::takeFromModel (const WHModelA<T>& model) noexcept
{
    const auto& p = model.params;
    morph.snapTo (p.morph);
    gain.snapTo (p.gain);
    master.snapTo (p.masterDb);
    bass.snapTo (p.toneSettings.bass);
    middle.snapTo (p.toneSettings.mid);
    treble.snapTo (p.toneSettings.treble);
    presence.snapTo (p.toneSettings.presence);
    chug.snapTo (p.chugAmount);
    sag.snapTo (p.sagAmount);
    cabinet.snapTo (p.keepCabInPostFIR);
}

template <typename T>
tonegraft_player<T>::tonegraft_player (const juce::String& typeName, int suid, juce::ValueTree properties,
                                       jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    // All three slots are allocated here and later only trade pointers, so no slot becomes null
    // and the audio code can use them without a test.
    slots[0] = std::make_unique<ModelSlot<T>>();
    slots[1] = std::make_unique<ModelSlot<T>>();
    staging = std::make_unique<ModelSlot<T>>();
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
tonegraft_player<T>::~tonegraft_player() = default;

template <typename T>
void tonegraft_player<T>::declareParameters()
{
    // This one and the clone name, cabinet and RIR flags below are read back from members by
    // getStoredValue, so a value stored under their names is not what a reader gets.
    this->addParameter ("iCanMorph", 0, false);
    this->addParameter ("fMorph", 0.0, false);
    this->addParameter ("fGain", 0.0, false);
    this->addParameter ("fSag", 0.0, false);
    this->addParameter ("fChug", 0.0, false);
    this->addParameter ("fBass", 5.0, false);
    this->addParameter ("fMid", 5.0, false);
    this->addParameter ("fTreble", 5.0, false);
    this->addParameter ("fPresence", 5.0, false);
    this->addParameter ("fMaster", 0.0, false);
    this->addParameter ("iCab4way", 0, false);
    this->addParameter ("cCloneFile", "default.tg", false);
    this->addParameter ("cCloneName", "Clone Name", false);
    this->addParameter ("iCloneHasCab", 0, false);
    this->addParameter ("iUsesCloneCab", 0, false);
    this->addParameter ("iEnableCabOff", 0, false);
    this->addParameter ("iEnableRIR", 0, false);
    this->addParameter ("iEnableCabKnob", 0, false);
}

template <typename T>
juce::String tonegraft_player<T>::storedCloneFile()
{
    // The stored text through its transformation; not getParameterValue,
    // which asks getStoredValue and so would come back here.
    const auto stored = this->getPropertyAtPath ("cCloneFile");
    return stored.isVoid() ? juce::String() : this->applyTransformation ("cCloneFile", stored).toString();
}

template <typename T>
bool tonegraft_player<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (name.startsWithIgnoreCase ("cCloneFile"))
    {
        // Held for the whole load, because staging is filled before the audio lock is taken and
        // two loads at once would write into the same slot.
        const std::lock_guard<std::mutex> serial (loadMutex);
        bool showGui = true;
        if (name.endsWithIgnoreCase ("SkipGUI"))
        {
            // The SkipGUI form stores the text itself and does nothing when that clone is already
            // stored. The plain name does not look at value: it loads what cCloneFile already
            // holds, so the text has to be stored beforehand.
            if (storedCloneFile().equalsIgnoreCase (value.toString()))
                return false;
            this->addParameter ("cCloneFile", value.toString(), true);
            showGui = false;
        }
        PlayerControls<T> controls;
        if (loadFaded (showGui, controls))
            publishControls (controls, showGui, showGui);
        return false;
    }

    const qv::ScopedOptionalLock lock (this->getAudioLock());
    // During a fade-out this is the incoming slot, so a knob turned then acts on the new clone and
    // not on the one about to vanish.
    auto& c = slots[controlSlot]->controls;
    const auto v = static_cast<T> (static_cast<double> (value));
    if (name.equalsIgnoreCase ("fMorph"))
        c.morph.setTarget (v);
    else if (name.equalsIgnoreCase ("fGain"))
    {
        if (canMorph)
        {
            // On a morphing clone the gain knob drives the morph: -15 to 15 maps to 0 to 1, so 0
            // gives 0.5 and anything above 15 stays at 1. The gain record itself is not changed.
            const float m = std::clamp ((static_cast<float> (static_cast<double> (value)) + 15.0f) * 0.033333335f,
                                        0.0f, 1.0f);
            this->addParameter ("fMorph", static_cast<double> (m), true);
            c.morph.setTarget (static_cast<T> (m));
        }
        else
            c.gain.setTarget (v);
    }
    else if (name.equalsIgnoreCase ("fSag"))
        c.sag.setTarget (v);
    else if (name.equalsIgnoreCase ("fChug"))
        c.chug.setTarget (v);
    else if (name.equalsIgnoreCase ("fBass"))
        c.bass.setTarget (v);
    else if (name.equalsIgnoreCase ("fMid"))
        c.middle.setTarget (v);
    else if (name.equalsIgnoreCase ("fTreble"))
        c.treble.setTarget (v);
    else if (name.equalsIgnoreCase ("fPresence"))
        c.presence.setTarget (v);
    else if (name.equalsIgnoreCase ("fMaster"))
        c.master.setTarget (v);
    else if (name.equalsIgnoreCase ("iCab4way"))
    {
        c.cabinet.setTarget (static_cast<int> (value) == 1);
        // Takes the audio lock a second time on this thread, so it relies on that lock being
        // re-entrant.
        updateCabinetCompensation();
    }
    return false;
}

template <typename T>
juce::var tonegraft_player<T>::getStoredValue (const juce::String& path)
{
    if (path.startsWithIgnoreCase ("cCloneFile"))
        return storedCloneFile();

    const bool status = path.equalsIgnoreCase ("fGain") || path.equalsIgnoreCase ("cCloneName")
                        || path.equalsIgnoreCase ("iCanMorph") || path.equalsIgnoreCase ("iCloneHasCab")
                        || path.equalsIgnoreCase ("iUsesCloneCab") || path.equalsIgnoreCase ("iEnableCabOff")
                        || path.equalsIgnoreCase ("iEnableRIR") || path.equalsIgnoreCase ("iEnableCabKnob");
    if (! status)
        return jcCircuit<T>::getPropertyAtPath (path);

    // A load on another thread replaces these under the lock; a read-back
    // waits at most one block.
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    const auto& c = slots[controlSlot]->controls;
    if (path.equalsIgnoreCase ("fGain"))
    {
        // The inverse of the mapping in setParameter: a morph target of 0.5 reads back as gain 0,
        // and 1 as 15. Using the target instead of the current value keeps the knob from creeping
        // during a glide.
        if (canMorph)
            return static_cast<double> (std::clamp (static_cast<float> (c.morph.target) * 30.0f - 15.0f, -15.0f, 15.0f));
        return static_cast<double> (c.gain.target);
    }
    if (path.equalsIgnoreCase ("cCloneName"))
        return cloneName;
    if (path.equalsIgnoreCase ("iCanMorph"))
        return canMorph ? 1 : 0;
    if (path.equalsIgnoreCase ("iCloneHasCab"))
        return c.cloneHasCab ? 1 : 0;
    if (path.equalsIgnoreCase ("iUsesCloneCab"))
        return c.cabinet.target ? 1 : 0;
    if (path.equalsIgnoreCase ("iEnableCabOff"))
        return enableCabOff;
    if (path.equalsIgnoreCase ("iEnableRIR"))
        return enableRIR;
    return enableCabKnob;
}

template <typename T>
typename tonegraft_player<T>::ReadResult tonegraft_player<T>::readClone (const juce::String& file,
                                                                       ModelSlot<T>& slot, T rate,
                                                                       cloneCacheContents& record,
                                                                       juce::String& problem)
{
    // The library only holds what its scans found in the clone folders, so a
    // preset's text cannot point anywhere else.
    record = cloneCacheContents();
    // Refused before the library is asked, with problem left as it came in.
    if (file.length() > maxClonePathLength)
        return ReadResult::notFound;
    if (! getCloneLibrary().findCloneInfo (file, record))
    {
        // The library lists no folder, pipe, empty file or link that leads
        // nowhere; one standing at the name is told as what it is.
        if (! isArchiveClonePath (file))
            if (const auto resolved = resolveClonePath (file); resolved.isNotEmpty())
                if (problem = whyNotACloneFile (juce::File (resolved)); problem.isNotEmpty())
                    return ReadResult::unreadable;
        return ReadResult::notFound;
    }

    juce::MemoryBlock bytes;
    if (! readCloneBytes (record.cCompositedPath, bytes, &problem))
        return ReadResult::unreadable;

    imemstream in (static_cast<const char*> (bytes.getData()), bytes.getSize());
    auto& model = slot.model;
    std::string why;
    // Whatever a failed load leaves in the slot is not played: loadFaded keeps it in staging, and
    // loadAtOnce does not make it active.
    if (! loadCloneForPlaying (model, in, rate, &why))
    {
        problem = juce::String::fromUTF8 (why.c_str());
        return ReadResult::badModel;
    }
    // Has to follow the load, since takeFromModel copies the knob values out of the model's
    // params.
    slot.controls.prepare (rate);
    slot.controls.cloneHasCab = model.params.hasMinusCabFIR;
    slot.controls.takeFromModel (model);
    return ReadResult::read;
}

template <typename T>
void tonegraft_player<T>::reportReadFailure (ReadResult result, const juce::String& file,
                                             const juce::String& problem, bool chosen)
{
    // The name comes from a preset, which anybody may have written.
    const auto shown = qv::shownOnOneLine (file);
    // An empty path is a player without a clone (the clone manager puts one
    // back when its preview ends), not a clone that went missing.
    if (result == ReadResult::notFound && file.isEmpty())
    {
    }
    else if (result == ReadResult::notFound)
        notifyUser ("Error. Could not find\n" + shown + "\nin clone cache.", chosen);
    else if (result == ReadResult::unreadable)
        notifyUser ("Error. Could not load clone " + shown
                        + (problem.isNotEmpty() ? "\n" + problem : juce::String ("\nThe file may be missing or corrupt.")),
                    chosen);
    else if (result == ReadResult::badModel)
        notifyUser ("Error. Could not load clone " + shown
                        + "\nThe file may be corrupt or is no longer compatible with this version of the program."
                        + (problem.isNotEmpty() ? "\n" + problem : juce::String()),
                    chosen);
    // Cleared for an empty path too. The lock is needed because getStoredValue may be reading the
    // name on another thread.
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    cloneName = {};
}

template <typename T>
void tonegraft_player<T>::takeCloneInfo (const cloneCacheContents& record)
{
    cloneName = record.cName;
    canMorph = record.bIsSuperClone;
    // An option outside 0 to 2 keeps the flags the previous clone set.
    switch (record.iCabOptions)
    {
        case 0: enableCabOff = 1; enableRIR = 1; enableCabKnob = 1; break;
        case 1: enableCabOff = 0; enableRIR = 1; enableCabKnob = 1; break;
        case 2: enableCabOff = 2; enableRIR = 2; enableCabKnob = 0; break;
        default: break;
    }
    // Tells the next reset that the knobs in the slot belong to the user and are to be carried
    // over.
    cloneLoaded = true;
}

template <typename T>
void tonegraft_player<T>::sendSkin (const cloneCacheContents& record, bool showGui)
{
    const auto& path = record.cCompositedPath;
    // A clone inside an archive takes its skin from the archive: "amps/pack.sa/lead.tg" becomes
    // "clones/amps/pack.sa". A path such as "../captures/a.tg" loses its first three characters
    // and becomes "captures/a.tg".
    const int archiveEnd = path.indexOfIgnoreCase (".sa");
    const auto skinHome = archiveEnd >= 0 ? path.substring (0, archiveEnd + 3) : path;
    // Relative to the shared data folder (the module resolves it there), so a
    // preset saved with the player names no folder of the machine it was
    // saved on.
    const auto location = skinHome.startsWith ("../") ? skinHome.substring (3) : "clones/" + skinHome;
    this->setModuleProperty ("load skin location", location, false, true);
    if (showGui)
        this->setModuleProperty ("load skin", record.cSkin, true, true);
}

// The caller must hold loadMutex. On failure both playing slots are untouched, so the old clone
// goes on sounding.
template <typename T>
bool tonegraft_player<T>::loadFaded (bool showGui, PlayerControls<T>& controls)
{
    const auto file = storedCloneFile();
    cloneCacheContents record;
    for (;;)
    {
        const double rate = preparedRate.load();
        // Before the first reset there is no rate to read at; that reset
        // loads the stored clone.
        if (rate <= 0.0)
            return false;
        juce::String problem;
        const auto result = readClone (file, *staging, static_cast<T> (rate), record, problem);
        if (result != ReadResult::read)
        {
            reportReadFailure (result, file, problem, true);
            return false;
        }
        forgetProblem();
        // Copied while staging still belongs to this thread; after the exchange the audio thread
        // may tick these records while the caller publishes them.
        controls = staging->controls;

        const qv::ScopedOptionalLock lock (this->getAudioLock());
        // The rate is compared again under the lock because a reset during the read would leave
        // this model prepared for the old one. Going round again releases the lock before the next
        // read.
        if (preparedRate.load() != rate)
            continue;
        loading.exchange (1);
        const int32_t idle = 1 - activeSlot;
        // A clone chosen before the last one has been swapped in simply replaces it in the idle
        // slot and is never heard.
        std::swap (staging, slots[idle]);
        controlSlot = idle;
        // Starts from whatever fadeGain is now, so a load during a fade-in turns round without a
        // jump. From full gain the fade takes about 100 samples.
        fadeStep = T (-0.01);
        fading = true;
        loading.exchange (0);
        takeCloneInfo (record);
        break;
    }
    // Sent after leaving the loop, where the audio lock has been released.
    sendSkin (record, showGui);
    updateCabinetCompensation();
    return true;
}

template <typename T>
bool tonegraft_player<T>::loadAtOnce (PlayerControls<T>& controls)
{
    const auto file = storedCloneFile();
    cloneCacheContents record;
    // Reads into the slot that is not active and turns to it only on success, without a fade and
    // without using staging.
    const int32_t idle = 1 - activeSlot;
    loading.exchange (1);
    juce::String problem;
    const auto result = readClone (file, *slots[idle], static_cast<T> (preparedRate.load()), record, problem);
    loading.exchange (0);
    if (result != ReadResult::read)
    {
        // The playing slot was prepared again for this reset without a clone
        // read into it, so it passes its input through until a load succeeds.
        slots[activeSlot]->model.ready = false;
        reportReadFailure (result, file, problem);
        return false;
    }
    forgetProblem();
    controls = slots[idle]->controls;
    activeSlot = idle;
    // Drops a swap still pending from a faded load; left standing, it would flip back to the other
    // slot at the next sample.
    swapRequested.exchange (0);
    fading = false;
    controlSlot = activeSlot;
    takeCloneInfo (record);
    sendSkin (record, false);
    updateCabinetCompensation();
    return true;
}

template <typename T>
void tonegraft_player<T>::reset()
{
    const bool wasLoaded = cloneLoaded;
    PlayerControls<T> old, fresh;
    // Taken before the slots are prepared and a new model overwrites their controls.
    if (wasLoaded)
        old = slots[controlSlot]->controls;

    const T fs = static_cast<T> (this->sampleRate);
    // Stored before the slots are prepared, so that a faded load still reading at the old rate
    // notices the change and reads again.
    preparedRate.store (static_cast<double> (fs));
    for (auto& slot : slots)
    {
        slot->controls.prepare (fs);
        slot->model.prepare (fs, false);
    }
    fading = false;
    waiting = false;
    swapRequested.exchange (0);
    fadeGain = T (1);
    for (auto& slot : slots)
        slot->model.reset();

    if (loadAtOnce (fresh))
    {
        // A preset (or a restored session) stores the knobs with the clone
        // they were set for; those win over the clone's own at the first
        // reset.
        const auto knobsClone = this->getPropertyAtPath (knobsCloneProperty).toString();
        const bool presetKnobs = ! wasLoaded && knobsClone.isNotEmpty()
                                 && knobsClone.equalsIgnoreCase (storedCloneFile());
        if (wasLoaded)
        {
            // A later reset, for instance on a new sample rate, keeps the knobs as they were: the
            // old targets are stored, then snapped into the fresh slot. The cabinet is not
            // republished, so its stored value stands.
            publishControls (old, true, false);
            snapControlsToParameters();
        }
        else if (presetKnobs)
            snapControlsToParameters();
        else
            publishControls (fresh, true, true);
    }
    updateCabinetCompensation();
}

template <typename T>
void tonegraft_player<T>::publishControls (const PlayerControls<T>& controls, bool repaint, bool withCabinet)
{
    // Stores the targets, so a knob still gliding is saved where it is heading.
    for (int i = 0; i < 9; ++i)
        this->addParameter (knobNames[i], static_cast<double> (knobs (controls, i)->target), true);
    if (withCabinet)
        this->addParameter ("iCab4way", controls.cabinet.target ? 1 : 0, true);
    // Marks the knobs as belonging to this clone; the first reset of a restored session compares
    // this text with cCloneFile.
    this->addParameter (knobsCloneProperty, storedCloneFile(), true);
    if (repaint && this->module != nullptr)
        this->module->refreshControlPanel();
    updateCabinetCompensation();
}

template <typename T>
void tonegraft_player<T>::snapControlsToParameters()
{
    // Reads the raw property, because getStoredValue would answer fGain from the live slot, and on
    // a morphing clone from its morph. A missing property gives an empty var, which becomes 0
    // below.
    auto stored = [this] (const juce::String& name) {
        const auto r = this->resolvePath (name);
        return r.node.isValid() ? r.node.getProperty (juce::Identifier (r.property)) : juce::var();
    };
    auto& c = slots[controlSlot]->controls;
    for (int i = 0; i < 9; ++i)
    {
        auto* k = knobs (c, i);
        const auto v = static_cast<T> (static_cast<double> (stored (knobNames[i])));
        // Only values that differ are snapped, so a knob already there is left alone.
        if (differs (v, k->current))
            k->snapTo (v);
    }
    const bool cab = static_cast<int> (stored ("iCab4way")) == 1;
    if (cab != c.cabinet.current)
        c.cabinet.snapTo (cab);
    // Forced, so that the snapped values reach the model even if no tick reports a move. It works
    // on activeSlot, which loadAtOnce has just made equal to controlSlot.
    applyControls (true);
}

template <typename T>
void tonegraft_player<T>::updateCabinetCompensation()
{
    const int v = static_cast<int> (this->getParameterValue ("iCab4way"));
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    // Modes 0 and 1 are raised by 2.5, any other mode plays at 1. Only the target is set here;
    // processSample glides towards it.
    compensationTarget = (v == 0 || v == 1) ? T (2.5) : T (1);
}

template <typename T>
void tonegraft_player<T>::notifyUser (const juce::String& text, bool chosen)
{
    // Through the engine's notifications, as every module's problems go:
    // over the editor while one is open, to the printout of a tool without
    // one. A reset loads the clone again and again, so the same problem is
    // told once until a clone loads; a clone chosen anew tells it again.
    int number = 0;
    {
        const std::lock_guard<std::mutex> guard (problemLock);
        if (! chosen && text == lastProblem)
            return;
        lastProblem = text;
        // A fresh number gives each report its own name. The guard ends with this block, so
        // reportProblem runs without problemLock held.
        number = ++problemNumber;
    }
    this->reportProblem ("clone problem " + juce::String (number), text);
}

template <typename T>
void tonegraft_player<T>::forgetProblem()
{
    const std::lock_guard<std::mutex> guard (problemLock);
    lastProblem = {};
}

template <typename T>
void tonegraft_player<T>::applyControls (bool force) noexcept
{
    auto& slot = *slots[activeSlot];
    auto& c = slot.controls;
    auto& p = slot.model.params;
    // Each tick gets its own variable because joining the calls with || would stop at the first
    // that moved and leave the others behind for that sample.
    const bool morphMoved = c.morph.tick();
    const bool gainMoved = c.gain.tick();
    const bool masterMoved = c.master.tick();
    const bool bassMoved = c.bass.tick();
    const bool midMoved = c.middle.tick();
    const bool trebleMoved = c.treble.tick();
    const bool presenceMoved = c.presence.tick();
    const bool chugMoved = c.chug.tick();
    const bool sagMoved = c.sag.tick();
    const bool cabMoved = c.cabinet.tick();
    // The tone knobs and the rest go through separate setup calls, so a gliding bass does not set
    // up the other group as well.
    if (force || bassMoved || midMoved || trebleMoved || presenceMoved)
    {
        p.toneSettings.bass = c.bass.current;
        p.toneSettings.mid = c.middle.current;
        p.toneSettings.treble = c.treble.current;
        p.toneSettings.presence = c.presence.current;
        slot.model.setup (false);
    }
    if (force || morphMoved || gainMoved || masterMoved || chugMoved || sagMoved || cabMoved)
    {
        p.morph = c.morph.current;
        p.gain = c.gain.current;
        p.masterDb = c.master.current;
        p.chugAmount = c.chug.current;
        p.sagAmount = c.sag.current;
        p.keepCabInPostFIR = c.cabinet.current;
        slot.model.setup (true);
    }
}

template <typename T>
T tonegraft_player<T>::crossfadeAndSwap (T x) noexcept
{
    if (waiting)
    {
        // Runs before the fade step, so the fade-in starts in the very sample the wait ends.
        // Meanwhile the new model already processes the input at gain 0.
        if (++waitCounter >= swapWaitSamples)
        {
            fadeStep = T (0.01);
            fading = true;
            waiting = false;
        }
    }
    if (fading)
    {
        const T g = fadeGain + fadeStep;
        fadeGain = g;
        // Rounding can miss 1 or 0 exactly, so both ends are tested as crossed and then set to the
        // exact value.
        if (fadeStep > T (0) && g >= T (1))
        {
            fadeGain = T (1);
            fading = false;
        }
        else if (fadeStep < T (0) && ! (g > T (0)))
        {
            fadeGain = T (0);
            swapRequested.exchange (1);
            waitCounter = 0;
            waiting = true;
            fading = false;
        }
    }
    // While loading is set the request stays pending and is looked at again at the next sample.
    if (loading.load() == 0 && swapRequested.load() != 0)
    {
        activeSlot = 1 - activeSlot;
        swapRequested.exchange (0);
        // processSample ticked the old slot before coming here, and knob writes made during the
        // fade have only set targets in this one. The forced pass brings its params up to date
        // before its first sample.
        applyControls (true);
        controlSlot = activeSlot;
    }
    return slots[activeSlot]->model.processSample (x) * fadeGain;
}

template <typename T>
void tonegraft_player<T>::processSample (T x) noexcept
{
    applyControls (false);
    const T y = crossfadeAndSwap (x);
    // Moves one hundredth of the way per sample: from 1 towards 2.5 the first step gives 1.015,
    // which avoids a click when the cabinet mode changes.
    compensation = static_cast<T> (static_cast<double> (compensationTarget) * 0.01
                                   + static_cast<double> (compensation) * 0.99);
    const auto out = static_cast<float> (y * compensation);
    this->outputs[0].value[0] = out;
    this->outputs[0].value[1] = out;
}

template <typename T>
void tonegraft_player<T>::processMono()
{
    processSample (static_cast<T> (this->inputs[0].value[0]));
}

template <typename T>
void tonegraft_player<T>::processStereo()
{
    const float* in = this->inputs[0].value;
    // The model is mono, so the channels are averaged: 0.8 and 0.4 enter as 0.6, and both outputs
    // carry the same result.
    processSample ((static_cast<T> (in[0]) + static_cast<T> (in[1])) * T (0.5));
}

// The member bodies are visible only in this source, so each sample type in use has to be
// instantiated here; the header declares the player's two as extern.
template struct PlayerControls<float>;
template struct PlayerControls<double>;
template class tonegraft_player<float>;
template class tonegraft_player<double>;
} // namespace kvtTG

void registerTonegraftPlayerCircuit()
{
    // Registers one name with two factories, the float player first and the double player second.
    circuitRegistry::add (circuitregistryentry ("tonegraft_player", "Tonegraft Player", "Misc", "Tonegraft Player.",
                                                "230301", &qv::createCircuit<kvtTG::tonegraft_player<float>>,
                                                &qv::createCircuit<kvtTG::tonegraft_player<double>>));
}
