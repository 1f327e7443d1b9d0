/*
 * Plays either the main engine or one of eight gig slots loaded in advance. A MIDI Program Change
 * sets requestedSlot, the same block copies it to currentSlot, and that slot's engine processes
 * the buffer; a gig slot's sound then passes the EQ, the gain ramp and the limiter. Work that
 * replaces engines runs inside ScopedBusy, which suspends processing meanwhile. The audio thread
 * tells the window of a switch through a flag that a timer polls. Gig files keep the seven EQ
 * settings and the preset ids of the filled slots.
 */
#include "hosts/standalone/gigprocessor.h"

#include "circuits/framework/boundedxml.h"
#include "engine/controlrange.h"
#include "engine/engine.h"
#include "engine/engineservices.h"
#include "engine/enginestages.h"
#include "gui/editor/enginegui.h"
#include "presets/atomicfile.h"
#include "presets/sharedfolder.h"

#include <algorithm>
#include <cstring>

// Slots ---------------------------------------------------------------------------------

jEngineSlot::~jEngineSlot()
{
    release();
}

// The editor goes first, while its engine still exists, and the pointer is cleared before the
// engine is deleted. A borrowed engine (ownsEngine false) is only let go of. On an empty slot just
// the ids are cleared, so a second call does nothing more.
void jEngineSlot::release()
{
    if (auto* e = engine.load())
    {
        if (editorOwned)
        {
            editorOwned = false;
            if (auto* gui = dynamic_cast<jEngineGUI*> (editor.getComponent()))
                delete gui;
        }
        engine.store (nullptr);
        if (ownsEngine)
            delete e;
    }
    presetId = {};
    bankId = {};
}

// Construction ---------------------------------------------------------------------------

jAudioProcessorGigEnabled::jAudioProcessorGigEnabled()
{
    mainSlot.ownsEngine = false;
    mainSlot.engine.store (getEngine());
    requestedSlot.store (&mainSlot);
    currentSlot.store (&mainSlot);

    windowSignal = std::make_unique<WindowSignal> (*this);
    // A JUCE timer needs a message manager; where none exists yet, setWindow starts the timer
    // later.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        windowSignal->startTimer (15);
}

jAudioProcessorGigEnabled::~jAudioProcessorGigEnabled()
{
    // The timer goes first because its callback uses window. The gig slots are released while the
    // processor is still whole, as their engines were built with a pointer to it.
    windowSignal.reset();
    window = nullptr;
    requestedSlot.store (nullptr);
    currentSlot.store (nullptr);
    for (auto& s : slots)
        s.release();
    mainSlot.engine.store (nullptr);
}

void jAudioProcessorGigEnabled::setPresetStore (jcPresetStore* store)
{
    presetStore = store;
    if (auto* e = getEngine())
        e->setPresetStore (store);
    for (auto& s : slots)
        if (auto* e = s.getEngine())
            e->setPresetStore (store);
}

void jAudioProcessorGigEnabled::setWindow (juce::Component* mainWindow)
{
    window = mainWindow;
    if (windowSignal != nullptr && ! windowSignal->isTimerRunning())
        windowSignal->startTimer (15);
}

int jAudioProcessorGigEnabled::indexOfSlot (const jEngineSlot* slot) const noexcept
{
    for (int i = 0; i < numGigSlots; ++i)
        if (slot == &slots[(size_t) i])
            return i;
    return -1;
}

jEngineSlot* jAudioProcessorGigEnabled::getSlot (int index) noexcept
{
    return index >= 0 && index < numGigSlots ? &slots[(size_t) index] : nullptr;
}

// Busy count -----------------------------------------------------------------------------

void jAudioProcessorGigEnabled::raiseBusyCount()
{
    // The lock keeps the count and the suspended state in step. Brackets nest: loadGig raises the
    // count to 1, each emptySlot inside takes it to 2 and back to 1, and processing stays
    // suspended until loadGig's own bracket closes.
    const juce::ScopedLock lock (busyLock);
    ++busyCount;
    if (busyCount > 0 && ! isSuspended())
        suspendProcessing (true);
}

void jAudioProcessorGigEnabled::lowerBusyCount()
{
    const juce::ScopedLock lock (busyLock);
    // Held at 0 so that one call too many does no lasting damage: from -1 the next raise would
    // reach only 0 and leave processing running during a slot change.
    busyCount = std::max (0, busyCount - 1);
    if (busyCount <= 0 && isSuspended())
        suspendProcessing (false);
}

int jAudioProcessorGigEnabled::getBusyCount() const
{
    const juce::ScopedLock lock (busyLock);
    return busyCount;
}

// Window signalling ---------------------------------------------------------------------

void jAudioProcessorGigEnabled::WindowSignal::timerCallback()
{
    // Reading and clearing in one atomic step loses no request raised in between; several requests
    // between two ticks end in one message.
    if (processor.windowRefreshPending.exchange (false))
        processor.postToWindow (commandRefreshSlots);
}

void jAudioProcessorGigEnabled::postToWindow (int commandId)
{
    if (auto* w = window.getComponent())
        w->postCommandMessage (commandId);
}

// Audio ----------------------------------------------------------------------------------

void jAudioProcessorGigEnabled::syncCurrentSlot() noexcept
{
    auto* requested = requestedSlot.load();
    if (requested != currentSlot.load())
    {
        currentSlot.store (requested);
        isPlayingGigSlot.store (requested != &mainSlot);
    }
}

// The whole block is scanned before it plays, so the last valid Program Change wins and counts
// from the block's first sample, wherever its timestamp lies. The messages stay in the buffer and
// reach the engine too.
void jAudioProcessorGigEnabled::selectSlotsFromMidi (const juce::MidiBuffer& midi)
{
    for (const auto metadata : midi)
    {
        // The mask drops the channel, so a Program Change on any channel counts: 0xC5 & 0xF0 gives
        // 0xC0.
        if (metadata.numBytes < 2 || (metadata.data[0] & 0xF0) != 0xC0)
            continue;
        const int program = metadata.data[1] & 0x7F;
        if (program >= numGigSlots || ! slots[(size_t) program].hasEngine())
            continue;
        requestedSlot.store (&slots[(size_t) program]);
        windowRefreshPending.store (true);
    }
}

void jAudioProcessorGigEnabled::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    // A caller that plays without JUCE's player still gets silence while a
    // slot is being replaced.
    if (isSuspended())
    {
        buffer.clear();
        return;
    }

    // Selection comes before the sync so that a Program Change takes effect in the block that
    // carries it.
    selectSlotsFromMidi (midi);
    syncCurrentSlot();

    auto* slot = currentSlot.load();
    jcEngine* engine = slot != nullptr ? slot->getEngine() : nullptr;
    if (engine == nullptr)
    {
        // The playing slot is being reloaded: the input must not reach the
        // output unprocessed.
        buffer.clear();
        return;
    }

    const BlockScope inBlock (*this);
    if (! midi.isEmpty())
        engine->receiveMidi (midi);

    float* channels[2] { nullptr, nullptr };
    const int available = std::min (2, buffer.getNumChannels());
    for (int c = 0; c < available; ++c)
        channels[c] = buffer.getWritePointer (c);
    engine->processBlock (channels, channels, numSamples);
    // The engine is given no more than two channels, so the others would still hold input.
    for (int c = 2; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numSamples);

    if (! isPlayingGigSlot.load())
        return;

    double rate = getSampleRate();
    if (rate == 0.0)
        rate = getPreparedSampleRate() > 0.0 ? getPreparedSampleRate() : 0.0;
    // A full ramp lasts a tenth of a second: at 48000 Hz the step is 10 / 48000, about 0.00021,
    // and 4800 samples lead from 0 to 1. With no known rate the step is 1, a jump within one
    // sample.
    const float step = rate != 0.0 ? static_cast<float> (10.0 / rate) : 1.0f;
    applyGigStage (channels, available, numSamples, highShelf, peak, lowShelf, gain, step, isOutputMuted());

    // The EQ comes after the engine's limiter, and its boosts would take a
    // block at the ceiling past it: its output meets the same ceiling, by
    // the same limiter's gain (what stays under it is left as it is).
    float blockPeak = 0.0f;
    for (int c = 0; c < available; ++c)
        blockPeak = std::max (blockPeak, qv::scrubAndPeak (channels[c], numSamples));
    if (available > 0)
        gigLimiter.process (channels[0], channels[1], numSamples, available, qv::kOutputCeiling, blockPeak, 1.0f);
}

void jAudioProcessorGigEnabled::applyGigStage (float* const* channels, int numChannels, int numSamples,
                                              genfilter<float>& hs, genfilter<float>& pk, genfilter<float>& ls,
                                              float* gains, float step, bool fadeOut) noexcept
{
    for (int c = 0; c < std::min (2, numChannels); ++c)
    {
        float* x = channels[c];
        if (x == nullptr)
            continue;
        for (int i = 0; i < numSamples; ++i)
            x[i] = ls.processSample (pk.processSample (hs.processSample (x[i], c), c), c);

        float g = gains[c];
        for (int i = 0; i < numSamples; ++i)
        {
            // The gain moves before it is applied: from 0 with a step of 0.25 the samples are
            // scaled by 0.25, 0.5, 0.75 and 1, then the loop breaks. A fade-out that has reached 0
            // goes on multiplying, which keeps the block silent.
            if (fadeOut)
                g -= step;
            else if (g == 1.0f)
                break; // at full level the rest of the block stays as it is
            else
                g += step;
            // The limit lands on exactly 1.0f, which the equality test above depends on; without
            // it the sum could step past 1 and never match.
            g = juce::jlimit (0.0f, 1.0f, g);
            gains[c] = g;
            x[i] *= g;
        }
    }
}

float jAudioProcessorGigEnabled::getHostTempo()
{
    return getTempo();
}

// Prepare and release ---------------------------------------------------------------------

double jAudioProcessorGigEnabled::storedSampleRate() const
{
    const double r = getPreparedSampleRate();
    return r > 0.0 ? r : 44100.0;
}

void jAudioProcessorGigEnabled::designEq()
{
    lowShelf.setLowShelf (eqSampleRate, m_ls_freq, m_ls_db, shelfQ);
    peak.setEqualizer (eqSampleRate, m_eq0_freq, m_eq0_db, m_eq0_q);
    highShelf.setHighShelf (eqSampleRate, m_hs_freq, m_hs_db, shelfQ);
}

void jAudioProcessorGigEnabled::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    eqSampleRate = static_cast<float> (sampleRate);
    // The base is prepared before the slots, because storedSampleRate asks it for the rate they
    // are given.
    jAudioProcessor::prepareToPlay (sampleRate, maximumBlockSize);
    designEq();
    gigLimiter.prepare (sampleRate);
    // Slots that do not play are prepared too, so a Program Change can switch to a loaded slot
    // without preparing it on the audio thread.
    for (auto& s : slots)
    {
        if (auto* e = s.getEngine())
        {
            e->setSampleRate (static_cast<float> (storedSampleRate()));
            e->prepare();
        }
    }
    syncCurrentSlot();
}

void jAudioProcessorGigEnabled::releaseResources()
{
    // The base clears the prepared flag and releases the main engine; a gig
    // slot that plays is released as well.
    auto* slot = currentSlot.load();
    jAudioProcessor::releaseResources();
    if (slot != nullptr && slot != &mainSlot)
        if (auto* e = slot->getEngine())
            e->releaseResources();
}

// Slots ----------------------------------------------------------------------------------

void jAudioProcessorGigEnabled::emptySlot (int index)
{
    auto* slot = getSlot (index);
    if (slot == nullptr)
        return;
    const ScopedBusy busy (*this);
    // With both pointers null processBlock plays silence until a slot is chosen again, by a
    // Program Change or by selectMainSlot.
    if (currentSlot.load() == slot)
    {
        requestedSlot.store (nullptr);
        currentSlot.store (nullptr);
    }
    slot->release();
}

bool jAudioProcessorGigEnabled::loadSlotNow (int index, const juce::String& bankId, const juce::String& presetId)
{
    auto* slot = getSlot (index);
    if (slot == nullptr)
        return false;

    const ScopedBusy busy (*this);
    // A slot reloaded while it plays is not selected again afterwards, even when the load
    // succeeds: both pointers stay null and the output is silent until something selects a slot.
    if (currentSlot.load() == slot)
    {
        requestedSlot.store (nullptr);
        currentSlot.store (nullptr);
    }
    else if (requestedSlot.load() == slot)
    {
        requestedSlot.store (currentSlot.load());
    }
    slot->release();
    slot->presetId = presetId;
    slot->bankId = bankId;

    auto* e = new jcEngine (this, getPresetStore());
    e->setSampleRate (static_cast<float> (storedSampleRate()));
    // The engine gets its rate and is prepared before the slot points to it. The preset is loaded
    // after that, still inside the busy bracket, so processing stays suspended until it is
    // complete.
    e->prepare();
    slot->ownsEngine = true;
    slot->engine.store (e);

    const bool loaded = e->loadPreset (bankId, presetId);
    if (loaded)
    {
        slot->editor = nullptr;
        slot->editorOwned = false;
    }
    else
    {
        // A failed load leaves the slot empty, without engine or ids; what it held before is
        // already gone.
        slot->release();
    }
    return loaded;
}

bool jAudioProcessorGigEnabled::loadSlot (int index, const juce::String& bankId, const juce::String& presetId)
{
    return loadSlotNow (index, bankId, presetId);
}

void jAudioProcessorGigEnabled::clearSlot (int index)
{
    emptySlot (index);
}

void jAudioProcessorGigEnabled::selectMainSlot()
{
    // Both pointers are set here, as processing is suspended and no block has to pick up the
    // request. syncCurrentSlot will then see no difference, so isPlayingGigSlot has to be cleared
    // by hand, or the main engine would pass the gig EQ.
    const ScopedBusy busy (*this);
    requestedSlot.store (&mainSlot);
    currentSlot.store (&mainSlot);
    isPlayingGigSlot.store (false);
    postToWindow (commandRefreshSlots);
}

void jAudioProcessorGigEnabled::preparePendingSlot()
{
    // -1 means that no slot waits. The index stays set while its slot is still requested, and the
    // method then runs again through the window.
    const int idx = pendingPrepareSlot.load();
    if (idx < 0)
        return;
    auto* slot = getSlot (idx);
    if (slot == nullptr)
    {
        pendingPrepareSlot.store (-1);
        return;
    }
    if (requestedSlot.load() == slot)
    {
        // Still playing: tried again from the message queue.
        postToWindow (commandPreparePending);
        return;
    }
    auto* e = slot->getEngine();
    if (e == nullptr)
    {
        // Emptied before its turn came: nothing left to prepare.
        pendingPrepareSlot.store (-1);
        return;
    }
    // The engine's prepare takes its edit lock and then its processing lock;
    // holding the processing lock around it would take them the other way
    // round and could deadlock against a preset load of that engine.
    e->raiseBusyCounter();
    e->prepare();
    pendingPrepareSlot.store (-1);
    e->lowerBusyCounter();
}

// EQ ---------------------------------------------------------------------------------------

namespace
{
// Sets a filter field and redesigns only when it changed.
void setFilterField (genfilter<float>& filter, double& field, double value, double* second = nullptr)
{
    // With a second field both have to match before the redesign is skipped: for a value of 0.7, q
    // at 0.7 and q2 at 0.9 still recalculates.
    if (field == value && (second == nullptr || *second == value))
        return;
    field = value;
    if (second != nullptr)
        *second = value;
    filter.calculateCoefficients();
}
} // namespace

namespace
{
// These are the names setEqParameter takes and also the attribute names in gig files, so renaming
// one loses that setting from saved files. The fields arrays in loadGig and createGigXml are
// matched to this one by index and need the same order.
const char* const eqNames[] = { "m_ls_freq", "m_ls_db", "m_eq0_freq", "m_eq0_db", "m_eq0_q", "m_hs_freq", "m_hs_db" };

// The gig panel's knobs, in the order of eqNames: what a value may hold.
const qv::controlrange eqControls[] = {
    { "Low shelf", "Hz", 20.0, 500.0, 60.0 },         { "Low shelf gain", "dB", -12.0, 12.0, 0.0 },
    { "Mid frequency", "Hz", 100.0, 8000.0, 750.0 },  { "Mid gain", "dB", -12.0, 12.0, 0.0 },
    { "Mid Q", "", 0.2, 5.0, 0.7 },                   { "High shelf", "Hz", 1000.0, 12000.0, 2500.0 },
    { "High shelf gain", "dB", -12.0, 12.0, 0.0 },
};

const qv::controlrange* findEqControl (const juce::String& name)
{
    for (size_t i = 0; i < std::size (eqNames); ++i)
        if (name == eqNames[i])
            return &eqControls[i];
    return nullptr;
}
} // namespace

void jAudioProcessorGigEnabled::setEqParameter (const juce::String& name, const juce::var& value)
{
    // The callback lock keeps a block of JUCE's player from running while coefficients are half
    // changed.
    const juce::ScopedLock lock (getCallbackLock());
    // Whoever sets it, a value plays within its knob's range.
    double held = static_cast<double> (value);
    if (const auto* control = findEqControl (name))
        qv::holdToRange (*control, held);
    const float v = static_cast<float> (held);
    if (name == "m_ls_freq")
    {
        // Each setting is kept twice: the member is what gets saved and what designEq reads, the
        // filter's own field is what its coefficients come from. Both take the same float, so they
        // agree.
        m_ls_freq = v;
        setFilterField (lowShelf, lowShelf.frequency, v);
    }
    else if (name == "m_ls_db")
    {
        m_ls_db = v;
        setFilterField (lowShelf, lowShelf.gainDB, v);
    }
    else if (name == "m_eq0_freq")
    {
        m_eq0_freq = v;
        setFilterField (peak, peak.frequency, v);
    }
    else if (name == "m_eq0_db")
    {
        m_eq0_db = v;
        setFilterField (peak, peak.gainDB, v);
    }
    else if (name == "m_eq0_q")
    {
        m_eq0_q = v;
        setFilterField (peak, peak.q, v, &peak.q2);
    }
    else if (name == "m_hs_freq")
    {
        m_hs_freq = v;
        setFilterField (highShelf, highShelf.frequency, v);
    }
    else if (name == "m_hs_db")
    {
        m_hs_db = v;
        setFilterField (highShelf, highShelf.gainDB, v);
    }
}

juce::var jAudioProcessorGigEnabled::getEqParameter (const juce::String& name)
{
    const juce::ScopedLock lock (getCallbackLock());
    if (name == "m_ls_freq") return (double) m_ls_freq;
    if (name == "m_ls_db") return (double) m_ls_db;
    if (name == "m_eq0_freq") return (double) m_eq0_freq;
    if (name == "m_eq0_db") return (double) m_eq0_db;
    if (name == "m_eq0_q") return (double) m_eq0_q;
    if (name == "m_hs_freq") return (double) m_hs_freq;
    if (name == "m_hs_db") return (double) m_hs_db;
    if (name == "m_bIsPlayingGigSlot") return isPlayingGigSlot.load();
    return {};
}

// Gig files --------------------------------------------------------------------------------

bool jAudioProcessorGigEnabled::loadGig (const juce::XmlElement& root, juce::StringArray* notices)
{
    const ScopedBusy busy (*this);
    for (int i = 0; i < numGigSlots; ++i)
        emptySlot (i);

    // If two entries name the same slot, the later one replaces the earlier. A preset that fails
    // to load leaves its slot empty, and the rest of the file still loads.
    for (auto* child : root.getChildWithTagNameIterator ("slot"))
    {
        const auto bank = child->getStringAttribute ("bank_suid");
        const auto preset = child->getStringAttribute ("preset_suid");
        // A missing number counts as 0. "07" gives 7, "-1" fails on the sign, and "12" passes the
        // text test but falls to the range check. The length limit keeps long digit strings, which
        // could overflow, away from getIntValue.
        const auto numberText = child->getStringAttribute ("slot_number", "0").trim();
        // Only a plain 0..7 names a slot; anything else names none.
        if (! numberText.containsOnly ("0123456789") || numberText.isEmpty() || numberText.length() > 2)
            continue;
        const int index = numberText.getIntValue();
        if (index < 0 || index >= numGigSlots)
            continue;
        loadSlotNow (index, bank, preset);
    }

    float* fields[] = { &m_ls_freq, &m_ls_db, &m_eq0_freq, &m_eq0_db, &m_eq0_q, &m_hs_freq, &m_hs_db };
    {
        const juce::ScopedLock lock (getCallbackLock());
        for (size_t i = 0; i < 7; ++i)
        {
            // An attribute the file lacks leaves the present setting alone; it is not reset to the
            // knob's default.
            if (! root.hasAttribute (eqNames[i]))
                continue;
            // A file's value past its knob's end plays at that end, and the
            // player is told.
            double value = qv::numberInStoredValue (root.getStringAttribute (eqNames[i]));
            const auto notice = qv::holdToRange (eqControls[i], value);
            if (notice.isNotEmpty() && notices != nullptr)
                notices->add (notice);
            *fields[i] = static_cast<float> (value);
        }
        designEq();
    }

    // Emptying the slots may have left both pointers null; this puts the main engine back in play
    // and has the window refreshed.
    selectMainSlot();
    return true;
}

std::unique_ptr<juce::XmlElement> jAudioProcessorGigEnabled::createGigXml()
{
    const ScopedBusy busy (*this);
    auto root = std::make_unique<juce::XmlElement> ("gig");
    const float fields[] = { m_ls_freq, m_ls_db, m_eq0_freq, m_eq0_db, m_eq0_q, m_hs_freq, m_hs_db };
    for (size_t i = 0; i < 7; ++i)
        root->setAttribute (eqNames[i], juce::String (fields[i]));
    for (int i = 0; i < numGigSlots; ++i)
    {
        const auto& s = slots[(size_t) i];
        if (! s.hasEngine() || s.bankId.isEmpty() || s.presetId.isEmpty())
            continue;
        auto* child = root->createNewChildElement ("slot");
        child->setAttribute ("bank_suid", s.bankId);
        child->setAttribute ("preset_suid", s.presetId);
        child->setAttribute ("slot_number", juce::String (i));
    }
    return root;
}

juce::File jAudioProcessorGigEnabled::getDefaultGigFolder()
{
    return qv::sharedFolderFile ("presets/gigs");
}

bool jAudioProcessorGigEnabled::loadGigFile (const juce::File& file, juce::String& problem)
{
    problem = {};
    if (! file.existsAsFile())
    {
        problem = "The gig file " + file.getFullPathName() + " does not exist.";
        return false;
    }
    juce::String error;
    const auto root = qv::parseBoundedXml (file, &error);
    if (root == nullptr)
    {
        problem = "The gig file " + file.getFullPathName() + " could not be read: " + error;
        return false;
    }
    // The checks that can refuse the file come before loadGig, which begins by emptying every
    // slot.
    if (! root->hasTagName ("gig"))
    {
        problem = "The file " + file.getFullPathName() + " is not a gig file.";
        return false;
    }
    juce::StringArray notices;
    const bool loaded = loadGig (*root, &notices);
    // The load may have succeeded and problem is filled all the same, so a caller has to go by the
    // return value, not by an empty problem.
    if (! notices.isEmpty())
        problem = "The gig file " + file.getFullPathName()
                  + " holds EQ values outside the range their knobs allow; they were brought into it: "
                  + notices.joinIntoString (", ") + ".";
    return loaded;
}

bool jAudioProcessorGigEnabled::saveGigFile (const juce::File& file, juce::String& problem)
{
    const auto target = file.hasFileExtension ("xml") ? file : file.withFileExtension ("xml");
    const auto xml = createGigXml();
    juce::XmlElement::TextFormat format;
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;
    const auto text = xml->toString (format);
    // The pointer refers to memory inside text, which therefore has to live until the write is
    // done. strlen leaves the ending zero out of the file.
    const auto bytes = text.toRawUTF8();
    return qv::replaceFileAtomically (target, bytes, std::strlen (bytes), problem);
}
