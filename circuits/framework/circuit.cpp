/*
 * Gives a circuit its wiring, stored parameters, resampling wrappers and links to the module
 * around it, instantiated for float and double. Wiring points plain input pins at the value arrays
 * of upstream outputs, so samples pass between circuits without being copied. A control change
 * goes through the parameter map into the property tree, then through an optional expression into
 * setParameter. connectInput has to run before setupResampling, and getProcessEntry before a
 * resampled entry is called, since the later step relies on fields the earlier one fills. Module,
 * engine, editor and panel are reached through pointers that may be null.
 */
#include "circuits/framework/circuit.h"

#include "circuits/framework/circuitlifetime.h"
#include "circuits/framework/moduleservices.h"
#include "circuits/framework/panelfactory.h"
#include "circuits/framework/parametertransformationscope.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

// II_circuit defaults ----------------------------------------------------------

II_circuit::~II_circuit()
{
    // Panels and editors that hold this circuit forget it now.
    qv::notifyCircuitGoing (this);
}

juce::var II_circuit::getOutputMeta (int, const juce::String&) { return {}; }
juce::var II_circuit::getInputMeta (int, const juce::String&) { return {}; }
// moduleParameterChanged answers true only when some setter does, so a circuit that keeps this
// default never makes it report a change.
bool II_circuit::setParameter (const juce::String&, const juce::var&) { return false; }
bool II_circuit::usesParameter (const juce::String&) { return true; }
void II_circuit::processBlockStereo (float*, float*, int, float) {}
void II_circuit::processBlockMono (float*, int, float) {}
void II_circuit::getBinaryState (juce::MemoryBlock&) {}
void II_circuit::setBinaryState (const juce::MemoryBlock&) {}

namespace
{
// The '-' separates as well, so a name that holds one is read as two steps: "eq-gain" means the
// property gain in the child eq.
bool isPathSeparator (juce::juce_wchar c) noexcept
{
    return c == ':' || c == '|' || c == '-';
}

// Splits a parameter path at every separator, keeping empty tokens.
juce::StringArray splitPath (const juce::String& path)
{
    // "a:b" gives {a, b}, "a:" gives {a, ""} and an empty path gives one empty token. The result
    // therefore has at least one entry, and callers may index the last one without a test.
    juce::StringArray tokens;
    juce::String current;
    for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (isPathSeparator (c))
        {
            tokens.add (current);
            current.clear();
        }
        else
        {
            current += juce::String::charToString (c);
        }
    }
    tokens.add (current);
    return tokens;
}

// Nearest integer, halves to even, clamped to the 32-bit range (NaN gives 0).
int roundHalfEvenToInt (double r) noexcept
{
    // Casting a NaN or an out-of-range double to int is undefined in C++, so these cases return
    // before the cast. 2.5 gives 2 and 3.5 gives 4.
    if (std::isnan (r))
        return 0;
    const double rounded = std::nearbyint (r); // the default rounding mode rounds halves to even
    if (rounded <= static_cast<double> (std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (rounded >= static_cast<double> (std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int> (rounded);
}

// Truncated towards zero, clamped to the 64-bit range (NaN gives 0).
juce::int64 truncateToInt64 (double r) noexcept
{
    if (std::isnan (r))
        return 0;
    // The largest int64, 2^63 - 1, has no exact double and would round up to this same limit.
    // Comparing with >= keeps that value out of the cast below, which could not represent it. -2.7
    // gives -2.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (r >= limit)
        return std::numeric_limits<juce::int64>::max();
    if (r <= -limit)
        return std::numeric_limits<juce::int64>::min();
    return static_cast<juce::int64> (std::trunc (r));
}

// The parameter maps and transformation lists of every circuit: the
// schematic edits them on the message thread while the parameter thread
// walks them for each mapped control change. Held only around copying an
// entry or editing a list, never while anything else is called, so it is
// always the innermost lock.
juce::CriticalSection& pairListsLock()
{
    // Never destroyed, since circuits may outlive static destruction's
    // order; built in static storage rather than on the heap, so a plug-in
    // unloaded by its host leaves no allocation behind.
    alignas (juce::CriticalSection) static unsigned char storage[sizeof (juce::CriticalSection)];
    // A static local is initialised once even when several threads make the first call together,
    // so they all get the same lock.
    static auto* lock = new (storage) juce::CriticalSection();
    return *lock;
}

// A copy of the second of first's entry (empty when none).
juce::String findSecond (const qv::NamePairs& pairs, const juce::String& first)
{
    // The string is returned by value and copied while the lock is still held; a reference would
    // dangle once another thread erased the entry or the list grew. An entry whose second is empty
    // looks the same as no entry.
    const juce::ScopedLock sl (pairListsLock());
    for (const auto& entry : pairs)
        if (entry.first == first)
            return entry.second;
    return {};
}

// A copy of the entry at index; false past the end.
bool copyEntry (const qv::NamePairs& pairs, size_t index, std::pair<juce::String, juce::String>& out)
{
    // The size is tested under the same lock as the copy, so a list that shrinks between two calls
    // ends the caller's walk instead of being read past its end.
    const juce::ScopedLock sl (pairListsLock());
    if (index >= pairs.size())
        return false;
    out = pairs[index];
    return true;
}

// Sets, appends or removes the entry of first, as the parameter map and the
// transformations both keep their lists.
void setPairEntry (qv::NamePairs& pairs, const juce::String& first, const juce::String& second, bool replace)
{
    // An existing entry is left alone without replace; with replace, an empty second erases it. A
    // first that has no entry is appended even when second is empty: copyNonEmpty leaves such an
    // entry out, yet it counts as existing for later calls without replace.
    const juce::ScopedLock sl (pairListsLock());
    for (auto it = pairs.begin(); it != pairs.end(); ++it)
    {
        if (it->first != first)
            continue;
        if (! replace)
            return;
        // The erase invalidates the iterator, so the loop must not go on after it. The return
        // below sees to that, and also means that only the first match is edited.
        if (second.isEmpty())
            pairs.erase (it);
        else
            it->second = second;
        return;
    }
    pairs.emplace_back (first, second);
}

void copyNonEmpty (const qv::NamePairs& pairs, qv::NamePairs& out)
{
    // out is cleared first, so the caller gets a snapshot of the present list and not an addition
    // to what it passed in. Later edits of the list do not show in it.
    const juce::ScopedLock sl (pairListsLock());
    out.clear();
    for (const auto& entry : pairs)
        if (entry.second.isNotEmpty())
            out.push_back (entry);
}
} // namespace

// Construction -----------------------------------------------------------------

template <typename T>
jcCircuit<T>::jcCircuit (const juce::String& type,
                         int circuitSuid,
                         juce::ValueTree tree,
                         jSimpleArchive* circuitArchive,
                         jcModuleServices* owningModule)
    : typeName (type),
      suid (circuitSuid),
      archive (circuitArchive),
      module (owningModule),
      reporter (owningModule)
{
    bIs64bit = std::is_same_v<T, double>;
    audioLock = module != nullptr ? module->getAudioLock() : nullptr;

    // Pins carry their owner and index so that code holding only a pin pointer, such as
    // getInputSource or sendMetaToOutputs, can get back to the circuit and the slot. Connected
    // pins keep these addresses, so a wired circuit must stay where it is in memory.
    for (int i = 0; i < qv::kPinsPerSide; ++i)
    {
        inputs[i].owner = this;
        inputs[i].index = i;
        outputs[i].owner = this;
        outputs[i].index = i;
    }

    // Wiring sets it again; set here so a wrapper of a circuit whose In pins
    // were never routed still filters its own output.
    firstOutput = outputs[0].value;

    // A ValueTree is a handle to shared data, so the circuit edits the very nodes the caller's
    // tree holds; no copy is made.
    properties = tree;
}

template <typename T>
jcCircuit<T>::~jcCircuit() = default;

// Pins -------------------------------------------------------------------------

template <typename T>
float* jcCircuit<T>::getOutputValuePtr (int pin)
{
    // No range check here or in the other accessors by index: pin must lie between 0 and
    // kPinsPerSide - 1. findInputPin and findOutputPin return such an index or -1, and the -1 has
    // to be sorted out before coming here.
    return outputs[pin].value;
}

template <typename T>
jcCircuitPin* jcCircuit<T>::getInputPin (int pin)
{
    return &inputs[pin];
}

template <typename T>
juce::String jcCircuit<T>::getInputPinName (int pin) const { return inputs[pin].name; }
template <typename T>
juce::String jcCircuit<T>::getInputPinLabel (int pin) const { return inputs[pin].label; }
template <typename T>
juce::String jcCircuit<T>::getOutputPinName (int pin) const { return outputs[pin].name; }
template <typename T>
juce::String jcCircuit<T>::getOutputPinLabel (int pin) const { return outputs[pin].label; }

// Names are compared exactly, case included, and the lowest index wins. An empty pinName matches
// the first slot without a name rather than giving -1.
template <typename T>
int jcCircuit<T>::findInputPin (const juce::String& pinName) const
{
    for (int i = 0; i < qv::kPinsPerSide; ++i)
        if (inputs[i].name == pinName)
            return i;
    return -1;
}

template <typename T>
int jcCircuit<T>::findOutputPin (const juce::String& pinName) const
{
    for (int i = 0; i < qv::kPinsPerSide; ++i)
        if (outputs[i].name == pinName)
            return i;
    return -1;
}

template <typename T>
bool jcCircuit<T>::hasInputPin (const juce::String& pinName) const { return findInputPin (pinName) >= 0; }
template <typename T>
bool jcCircuit<T>::hasOutputPin (const juce::String& pinName) const { return findOutputPin (pinName) >= 0; }

// Inputs and outputs are searched in step, index by index, so for a name used on both sides the
// lower index wins, and the input on a tie. Only the label changes; connections already made stay
// as they are.
template <typename T>
bool jcCircuit<T>::setPinLabel (const juce::String& pinName, const juce::String& label)
{
    for (int i = 0; i < qv::kPinsPerSide; ++i)
    {
        if (inputs[i].name == pinName)
        {
            inputs[i].label = label;
            return true;
        }
        if (outputs[i].name == pinName)
        {
            outputs[i].label = label;
            return true;
        }
    }
    return false;
}

template <typename T>
bool jcCircuit<T>::getInputSource (int pin, II_circuit*& circuit, juce::String& outputPinName) const
{
    // The two out arguments are written only on success; an unconnected pin leaves them as the
    // caller set them.
    const auto* source = inputs[pin].source;
    if (source == nullptr)
        return false;
    circuit = source->owner;
    outputPinName = source->name;
    return true;
}

template <typename T>
bool jcCircuit<T>::canConnect (int pin, bool output) const
{
    // A slot without a name is no pin and cannot be connected. An output counts as free only while
    // nothing listens to it, although connectInput itself puts no limit on the listeners of one
    // output.
    if (output)
        return outputs[pin].name.isNotEmpty() && outputs[pin].listeners.isEmpty();
    return inputs[pin].name.isNotEmpty() && inputs[pin].source == nullptr;
}

template <typename T>
bool jcCircuit<T>::isConnected (const juce::String& pinName) const
{
    // Searches in the same order as setPinLabel, so an input and an output of one name at the same
    // index answer for the input.
    for (int i = 0; i < qv::kPinsPerSide; ++i)
    {
        if (inputs[i].name == pinName)
            return inputs[i].source != nullptr;
        if (outputs[i].name == pinName)
            return ! outputs[i].listeners.isEmpty();
    }
    return false;
}

template <typename T>
void jcCircuit<T>::connectInput (jcCircuitOutput* source, const juce::String& label)
{
    // An empty label names no net (it would match every unlabelled pin).
    if (source == nullptr || label.isEmpty())
        return;

    // getProcessEntry decides by the same two fields whether to wrap the kernel. The tests must
    // agree: a pin routed to the resampling value without a wrapper would read a buffer that
    // nobody fills.
    const bool resampled = bIsOversampled || iPostLp_kHz > 0;

    for (auto& pin : inputs)
    {
        if (pin.label != label)
            continue;

        // Only pins whose name starts with "In" (case matters) read the resampled signal; the
        // others read their source directly, once per module sample. The In pins share one buffer
        // and one source, so the source wired last feeds them all.
        if (resampled && pin.name.startsWith ("In"))
        {
            pin.value = resamplingValue;
            resamplingSource = source;
            firstOutput = outputs[0].value;
            // setupResampling designs its filters only when this count is at least 1.
            ++resampledInputCount;
        }
        else
        {
            pin.value = source->value;
        }

        // The link is recorded both ways: the source pointer serves collectUpstream and the
        // queries about the source, the listener list serves notices and queries going downstream.
        pin.source = source;
        source->listeners.add (&pin);
    }
}

// Stores the pointers without copying samples, so the caller's buffers must stay valid while the
// block is processed.
template <typename T>
void jcCircuit<T>::setBlockBuffers (float* left, float* right)
{
    leftCursor = left;
    rightCursor = right;
}

// One step of a walk against the signal flow: appends the circuits that feed this one and have not
// been visited yet. The visited marks are not cleared here, so a new walk has to start from
// cleared marks.
template <typename T>
bool jcCircuit<T>::collectUpstream (std::vector<II_circuit*>& list)
{
    // A negative selection searches all inputs, a selection of 2 searches pin 2 alone. One at or
    // beyond kPinsPerSide leaves an empty range, because end is capped, and the answer is then
    // false.
    const int selected = getSelectedInput();
    const int first = selected >= 0 ? selected : 0;
    const int end = selected >= 0 ? juce::jmin (selected + 1, qv::kPinsPerSide) : qv::kPinsPerSide;

    bool appended = false;
    bool reachedInput = false;

    for (int i = first; i < end; ++i)
    {
        auto* upstream = inputs[i].connectedCircuit();
        if (upstream == nullptr || upstream->visited)
            continue;

        // The module input ends a branch. It is neither listed nor marked as visited, so another
        // branch that leads to it can still report it.
        if (upstream->getName().contains ("moduleinput"))
        {
            reachedInput = true;
            continue;
        }

        // The mark is set as the circuit is listed, so a feedback loop, or a source that feeds two
        // pins, enters the list only once.
        upstream->visited = true;
        list.push_back (upstream);
        appended = true;
    }

    // True only when this step met the module input and found nothing new to follow. If something
    // was appended, the answer is false even though the input was seen, as the walk has further to
    // go.
    return appended ? false : reachedInput;
}

// Meta queries -------------------------------------------------------------------

template <typename T>
juce::var jcCircuit<T>::getOutputMetaByName (const juce::String& pinName, const juce::String& key)
{
    for (int i = 0; i < qv::kPinsPerSide; ++i)
        if (outputs[i].name == pinName)
            return getOutputMeta (i, key);
    return {};
}

template <typename T>
juce::var jcCircuit<T>::getInputSourceMeta (int pin, const juce::String& key)
{
    const auto* source = inputs[pin].source;
    // The upstream circuit is asked about its own output, by the source's index and not by pin:
    // when output 3 feeds input 0, the question is about output 3.
    if (source == nullptr || source->owner == nullptr)
        return {};
    return source->owner->getOutputMeta (source->index, key);
}

template <typename T>
juce::Array<juce::var> jcCircuit<T>::getOutputListenersMeta (int pin, const juce::String& key)
{
    // One answer per connected input, in listener order. A listener that has nothing for the key
    // adds a void value, so the array is as long as the listener list.
    juce::Array<juce::var> result;
    for (auto* listener : outputs[pin].listeners)
        result.add (listener->owner->getInputMeta (listener->index, key));
    return result;
}

template <typename T>
void jcCircuit<T>::sendMetaToOutputs (const juce::String& value)
{
    // A listener may react to the notice by informing its own outputs, and round a feedback loop
    // it would arrive here again. The guard marks this circuit as busy until the call returns, and
    // the second arrival leaves at once, which ends the recursion.
    const MetaRecursionGuard guard (metaNoticeBusy);
    if (guard.isReentry())
        return;

    for (auto& output : outputs)
    {
        const auto listeners = output.listeners; // a listener may rewire while it is told
        // Listeners are pins, not circuits, so a circuit joined by two of its inputs is told
        // twice.
        for (auto* listener : listeners)
            listener->owner->setParameter ("<meta>", value);
    }
}

// Identity ---------------------------------------------------------------------------

template <typename T>
juce::String jcCircuit<T>::getName() const { return typeName; }
template <typename T>
int jcCircuit<T>::getSuid() const { return suid; }
template <typename T>
jSimpleArchive* jcCircuit<T>::getArchive() const { return archive; }
// The returned tree shares its data with properties, so editing it changes the circuit's stored
// parameters.
template <typename T>
juce::ValueTree jcCircuit<T>::getProperties() { return properties; }

// Stored parameters ------------------------------------------------------------------

template <typename T>
qv::ResolvedPath jcCircuit<T>::resolvePath (const juce::String& path)
{
    // Walks from the root through the child whose instname equals each token but the last.
    // "amp:gain" returns the amp node with "gain", a plain "gain" returns the root. Since missing
    // nodes are added on the way, even a read can change the tree, which is why getPropertyAtPath
    // and addParameter take propertiesLock before calling this.
    const auto tokens = splitPath (path);
    const auto& property = tokens[tokens.size() - 1];

    // A property without a name could not be saved with the preset.
    if (property.isEmpty())
        return {};

    auto node = properties;
    for (int i = 0; i < tokens.size() - 1 && node.isValid(); ++i)
    {
        auto child = node.getChildWithProperty ("instname", tokens[i]);
        if (! child.isValid())
        {
            // Lookups here go by instname alone, so the node's type name plays no part in them.
            // The null undo manager keeps the addition out of any undo history.
            child = juce::ValueTree ("chicken");
            child.setProperty ("instname", tokens[i], nullptr);
            node.appendChild (child, nullptr);
        }
        node = child;
    }

    return { node, property };
}

// Gives the node that holds the last token's property: "amp:gain" leads to amp, not to a node
// called gain. A path that ends in a separator, or is empty, gives an invalid tree.
template <typename T>
juce::ValueTree jcCircuit<T>::resolvePathTree (const juce::String& path)
{
    return resolvePath (path).node;
}

template <typename T>
juce::var jcCircuit<T>::getPropertyAtPath (const juce::String& path)
{
    // The answer is a copy taken under the writers' lock: the parameter
    // thread stores mapped values while the schematic and the editors read.
    const juce::ScopedLock sl (propertiesLock);
    // For a path not used before, this leaves its nodes in the tree while the property itself
    // stays unset and reads as void. hasParameterProperty asks without that effect.
    const auto resolved = resolvePath (path);
    if (! resolved.node.isValid())
        return {};
    return resolved.node.getProperty (juce::Identifier (resolved.property));
}

// The node that holds the last token of path and that token, found without
// adding the nodes that resolvePath would add; the node is invalid when any
// step is missing.
static qv::ResolvedPath findExistingPath (juce::ValueTree node, const juce::String& path)
{
    const auto tokens = splitPath (path);
    const auto& property = tokens[tokens.size() - 1];
    if (property.isEmpty())
        return {};
    // The loop stops at the first missing step, and the invalid node it leaves is what callers
    // test for.
    for (int i = 0; i < tokens.size() - 1 && node.isValid(); ++i)
        node = node.getChildWithProperty ("instname", tokens[i]);
    return { node, property };
}

template <typename T>
bool jcCircuit<T>::hasParameterProperty (const juce::String& path)
{
    const juce::ScopedLock sl (propertiesLock);
    const auto found = findExistingPath (properties, path);
    // A property stored with a void value counts as absent, in line with getParameterValue, which
    // treats void as nothing stored.
    return found.node.isValid() && ! found.node.getProperty (juce::Identifier (found.property)).isVoid();
}

template <typename T>
void jcCircuit<T>::removeParameterProperty (const juce::String& path)
{
    const juce::ScopedLock sl (propertiesLock);
    // Only the property goes; the nodes that lead to it stay, even when they are left empty. A
    // path that does not exist changes nothing.
    auto found = findExistingPath (properties, path);
    if (found.node.isValid())
        found.node.removeProperty (juce::Identifier (found.property), nullptr);
}

template <typename T>
juce::var jcCircuit<T>::getStoredValue (const juce::String& path)
{
    return getPropertyAtPath (path);
}

template <typename T>
juce::var jcCircuit<T>::getParameterValue (const juce::String& path)
{
    const auto stored = getStoredValue (path);
    // Void means nothing was stored. It goes back as it is, so that no expression is evaluated
    // without an input.
    if (stored.isVoid())
        return stored;
    return applyTransformation (path, stored);
}

template <typename T>
void jcCircuit<T>::addParameter (const juce::String& path, const juce::var& value, bool overwrite)
{
    const juce::ScopedLock sl (propertiesLock);
    auto resolved = resolvePath (path);
    if (! resolved.node.isValid())
        return;
    const juce::Identifier name (resolved.property);
    // Without overwrite, a value already in the tree wins over the one given, which lets a default
    // be offered without losing a stored setting. Presence is what counts, whatever the value is.
    if (overwrite || ! resolved.node.hasProperty (name))
        resolved.node.setProperty (name, value, nullptr);
}

template <typename T>
bool jcCircuit<T>::storeAndApplyParameter (const juce::String& path, const juce::var& value, bool transform, bool force)
{
    // The raw value is stored and only the setter sees the transformed one. Storing the result
    // instead would apply the expression a second time when getParameterValue reads it back.
    addParameter (path, value, true);

    const bool prepared = module != nullptr && module->isAudioPrepared();
    // Until audio is prepared the value only waits in the tree, and the answer is true although no
    // setter ran. force calls the setter regardless, also for a circuit without a module.
    if (! prepared && ! force)
        return true;

    return setParameter (path, transform ? applyTransformation (path, value) : value);
}

template <typename T>
bool jcCircuit<T>::moduleParameterChanged (const juce::String& moduleParameter, const juce::var& value)
{
    // One module parameter may drive several circuit parameters, so the walk goes on after a
    // match. The result turns true as soon as one setter answers true, and a later false does not
    // take it back.
    bool result = false;

    // By index, with the entry copied: a setter may edit the map, and so may
    // the schematic while this runs on the parameter thread.
    std::pair<juce::String, juce::String> entry;
    for (size_t i = 0; copyEntry (parameterMap, i, entry); ++i)
    {
        const auto& [circuitParameter, mapped] = entry;
        if (mapped != moduleParameter)
            continue;

        juce::var v = value;

        // A boolean module parameter toggles the stored 0/1 on every change,
        // whichever boolean arrives.
        if (v.isBool())
        {
            // With true, a stored 0 becomes 1, and a stored 1 would become 2, which is above 1 and
            // so wraps to 0. With false, 1 becomes 0, and 0 would become -1 and so wraps to 1. A
            // parameter not stored yet reads as 0, so its first change gives 1.
            const int stored = static_cast<int> (getStoredValue (circuitParameter));
            int toggled = 0;
            if (static_cast<bool> (v))
                toggled = stored + 1 > 1 ? 0 : stored + 1;
            else
                toggled = stored - 1 < 0 ? 1 : stored - 1;
            v = toggled;
        }

        // Stored whether or not it can be applied now, and without the transformation, so the
        // toggle above works on plain 0 and 1 the next time.
        addParameter (circuitParameter, v, true);

        // getAlwaysApplyTransformations lets the setter run before audio is prepared. A circuit
        // without a module only stores the value.
        const bool apply = module != nullptr
                           && (module->isAudioPrepared() || module->getAlwaysApplyTransformations());
        if (apply && setParameter (circuitParameter, applyTransformation (circuitParameter, v)))
            result = true;
    }

    return result;
}

template <typename T>
juce::var jcCircuit<T>::getMappedParameter (const juce::String& moduleParameter)
{
    std::pair<juce::String, juce::String> entry;
    // The first entry that names the module parameter answers, with its stored, untransformed
    // value. The list lock is held only inside copyEntry, so getStoredValue takes propertiesLock
    // without the two being nested.
    for (size_t i = 0; copyEntry (parameterMap, i, entry); ++i)
        if (entry.second == moduleParameter)
            return getStoredValue (entry.first);
    return {};
}

template <typename T>
bool jcCircuit<T>::isMappedParameter (const juce::String& moduleParameter) const
{
    // The lock may be held for the whole scan here because only strings are compared and nothing
    // else is called.
    const juce::ScopedLock sl (pairListsLock());
    for (const auto& entry : parameterMap)
        if (entry.second == moduleParameter)
            return true;
    return false;
}

template <typename T>
void jcCircuit<T>::getParameterMap (qv::NamePairs& out) const
{
    copyNonEmpty (parameterMap, out);
}

// The list is keyed by circuitParameter, so a circuit parameter follows at most one module
// parameter, while several circuit parameters may name the same one.
template <typename T>
void jcCircuit<T>::setParameterMapEntry (const juce::String& circuitParameter, const juce::String& moduleParameter, bool replace)
{
    setPairEntry (parameterMap, circuitParameter, moduleParameter, replace);
}

template <typename T>
juce::String jcCircuit<T>::findParameterMapEntry (const juce::String& circuitParameter) const
{
    return findSecond (parameterMap, circuitParameter);
}

template <typename T>
void jcCircuit<T>::getTransformations (qv::NamePairs& out) const
{
    copyNonEmpty (transformations, out);
}

// The expression is kept as text and not parsed here; a mistake in it shows only when
// applyTransformation evaluates it.
template <typename T>
void jcCircuit<T>::setTransformation (const juce::String& circuitParameter, const juce::String& expression, bool replace)
{
    setPairEntry (transformations, circuitParameter, expression, replace);
}

template <typename T>
juce::String jcCircuit<T>::findTransformation (const juce::String& circuitParameter) const
{
    return findSecond (transformations, circuitParameter);
}

// Evaluates the parameter's expression with the value supplied through the scope. Without an
// expression the value comes back untouched, type included.
template <typename T>
juce::var jcCircuit<T>::applyTransformation (const juce::String& path, const juce::var& value)
{
    const auto text = findTransformation (path);
    if (text.isEmpty())
        return value;

    // Reports are keyed by parameter and expression too, so an edited
    // expression that fails the same way is reported again.
    const auto keyOf = [&path, &text] (const juce::String& report) {
        return path + "\n" + text + "\n" + report;
    };

    const parametertransformationscope scope (value);
    // Stays 0 when the text cannot be parsed, so a numeric parameter then receives 0 along with
    // the report.
    double r = 0.0;

    juce::String parseError;
    const juce::Expression expression (text, parseError);
    if (parseError.isNotEmpty())
    {
        const auto report = "Equation parse error: " + parseError;
        reportProblem (keyOf (report), report);
    }
    else
    {
        juce::String evaluationError;
        r = expression.evaluate (scope, evaluationError);
        if (evaluationError.isNotEmpty())
        {
            const auto report = "Equation evaluation error: " + evaluationError;
            reportProblem (keyOf (report), report);
        }
    }

    // The scope gathers its alerts while the expression is evaluated, so they can be read only
    // after that. They take the alert route, whereas the errors above use the default one.
    for (const auto& alert : scope.getAlerts())
        reportProblem (keyOf (alert), alert, qv::ProblemReporter::Route::alert);

    // The result returns in the type that came in, so a setter that expects an integer still gets
    // one. For a result of 7.5, a double gives 7.5, an int gives 8 and an int64 gives 7. Other
    // types, such as a string or a bool, come back as they were whatever the expression yields.
    if (value.isDouble())
        return r;
    if (value.isInt())
        return roundHalfEvenToInt (r);
    if (value.isInt64())
        return truncateToInt64 (r);
    return value;
}

template <typename T>
void jcCircuit<T>::replayParameters()
{
    // Names first: a setter may add properties while we walk.
    juce::Array<juce::Identifier> names;
    // Only the properties of the root node are replayed; those in child nodes, reached by paths
    // with a separator, are not visited.
    for (int i = 0; i < properties.getNumProperties(); ++i)
        names.add (properties.getPropertyName (i));

    for (const auto& name : names)
    {
        if (name == juce::Identifier ("circuitname") || name == juce::Identifier ("suid"))
            continue;
        // The value is read now and not together with the names, so a setter receives what an
        // earlier setter in this loop may have changed. It is passed without a transformation.
        setParameter (name.toString(), properties.getProperty (name));
    }
}

template <typename T>
void jcCircuit<T>::reportProblem (const juce::String& key, const juce::String& text, qv::ProblemReporter::Route route)
{
    reporter.reportOnce (key, text, route);
}

// Per-sample entries and resampling ----------------------------------------------------
//
// An oversampled or band-limited circuit reads its routed In pins from the
// resampling value, which its wrapper fills from the resampling source each
// module sample, and has output 0 filtered after its kernel. The band-limit
// wrappers run the kernel once per sample and low-pass output 0 (decimation
// filter at the circuit's rate). The 2x wrappers zero-stuff the input with
// gain 2 through the interpolation filter, run the kernel on both
// sub-samples, low-pass each result and keep the second. Other inputs and
// outputs are not touched.

namespace
{
// What routed In pins read while wiring gave them no source.
constexpr float kSilentPair[2] {};

// Filters one sample in place and moves state on. Calls must therefore follow the order of time,
// and each channel needs a state of its own.
inline void filterSample (const iircascade& cascade, iirchannelstate& state, float* sample) noexcept
{
    cascade.processFloat (1, sample, state);
}
} // namespace

template <typename T>
qv::SampleEntry jcCircuit<T>::getProcessEntry (bool mono)
{
    // The kernel is remembered before the choice is made, because the wrappers call it through
    // monoKernel or stereoKernel. When getKernel would answer differently, this has to be called
    // again, or a wrapper goes on running the old kernel.
    const auto kernel = getKernel (mono);
    (mono ? monoKernel : stereoKernel) = kernel;

    // A plain circuit is never wrapped.
    if (! bIsOversampled && iPostLp_kHz <= 0)
        return kernel;

    // With both settings on, the 2x wrapper is taken. The wrappers are static functions that get
    // this circuit as a void pointer and cast it back, so an entry is called in the same way
    // whether it holds a kernel or a wrapper.
    if (bIsOversampled)
        return { this, mono ? &processEntryMono2x : &processEntryStereo2x };
    return { this, mono ? &processEntryMono : &processEntryStereo };
}

template <typename T>
void jcCircuit<T>::setupResampling()
{
    // Without a routed In pin the wrappers only see silence: keep the previous
    // design rather than one for inputs the circuit does not have.
    if (resampledInputCount < 1)
        return;

    // sampleRate, bIsOversampled and iPostLp_kHz must have their final values here; a later change
    // reaches the filters only through another call.
    const double fs = sampleRate;
    const double cutoff = qv::resamplingCutoff (fs, bIsOversampled, iPostLp_kHz);

    // A failed design leaves a pass-through, which keeps the signal.
    monoInterpolation.setupEllipticLowPass (qv::kResamplingFilterOrder, fs, cutoff, qv::kResamplingRippleDb, qv::kResamplingRolloff);
    // Mono and stereo get equal designs in separate objects, so running one path does not disturb
    // the filter state of the other.
    stereoInterpolation.setupEllipticLowPass (qv::kResamplingFilterOrder, fs, cutoff, qv::kResamplingRippleDb, qv::kResamplingRolloff);
    monoDecimation.setupEllipticLowPass (qv::kResamplingFilterOrder, fs, cutoff, qv::kResamplingRippleDb, qv::kResamplingRolloff);
    stereoDecimation.setupEllipticLowPass (qv::kResamplingFilterOrder, fs, cutoff, qv::kResamplingRippleDb, qv::kResamplingRolloff);
}

template <typename T>
void jcCircuit<T>::processEntryMono (void* object)
{
    auto& c = *static_cast<jcCircuit*> (object);
    const float* in = c.resamplingSource != nullptr ? c.resamplingSource->value : kSilentPair;

    // The order is fixed: the kernel reads its input from the resampling value, and output 0 can
    // be filtered only once the kernel has written it. Filtering in place means that downstream
    // pins, which read that same array, get the band-limited sample.
    c.resamplingValue[0] = in[0];
    c.monoKernel.function (c.monoKernel.object);
    filterSample (c.monoDecimation.cascade, c.monoDecimation.state[0], &c.firstOutput[0]);
}

template <typename T>
void jcCircuit<T>::processEntryStereo (void* object)
{
    auto& c = *static_cast<jcCircuit*> (object);
    const float* in = c.resamplingSource != nullptr ? c.resamplingSource->value : kSilentPair;

    c.resamplingValue[0] = in[0];
    c.resamplingValue[1] = in[1];
    c.stereoKernel.function (c.stereoKernel.object);
    // Left and right use the same coefficients but separate states; a shared state would mix the
    // channels.
    filterSample (c.stereoDecimation.cascade, c.stereoDecimation.state[0], &c.firstOutput[0]);
    filterSample (c.stereoDecimation.cascade, c.stereoDecimation.state[1], &c.firstOutput[1]);
}

template <typename T>
void jcCircuit<T>::processEntryMono2x (void* object)
{
    auto& c = *static_cast<jcCircuit*> (object);
    const float* in = c.resamplingSource != nullptr ? c.resamplingSource->value : kSilentPair;
    auto& up = c.monoInterpolation;
    auto& down = c.monoDecimation;

    // Zero stuffing with gain 2 keeps the DC gain at 1 after the low-pass.
    float a = 2.0f * in[0];
    float b = 0.0f;
    // a goes before b through the same state, because to the filter they are consecutive samples
    // at twice the module's rate. An input of 0.5 enters as 1.0 and then 0.0, whose mean is 0.5
    // again.
    filterSample (up.cascade, up.state[0], &a);
    filterSample (up.cascade, up.state[0], &b);

    c.resamplingValue[0] = a;
    c.monoKernel.function (c.monoKernel.object);
    // The second kernel run overwrites this result, but it has to be filtered all the same: it
    // moves the decimation state on by one sub-sample, and the result that is kept depends on that
    // state.
    filterSample (down.cascade, down.state[0], &c.firstOutput[0]);

    c.resamplingValue[0] = b;
    c.monoKernel.function (c.monoKernel.object);
    filterSample (down.cascade, down.state[0], &c.firstOutput[0]);
}

template <typename T>
void jcCircuit<T>::processEntryStereo2x (void* object)
{
    auto& c = *static_cast<jcCircuit*> (object);
    const float* in = c.resamplingSource != nullptr ? c.resamplingSource->value : kSilentPair;
    auto& up = c.stereoInterpolation;
    auto& down = c.stereoDecimation;

    float a[2] { 2.0f * in[0], 2.0f * in[1] };
    float b[2] { 0.0f, 0.0f };
    // Each channel passes its stuffed sample and then its zero through its own state. Swapping a
    // and b would feed the filter its samples in the wrong order.
    filterSample (up.cascade, up.state[0], &a[0]);
    filterSample (up.cascade, up.state[1], &a[1]);
    filterSample (up.cascade, up.state[0], &b[0]);
    filterSample (up.cascade, up.state[1], &b[1]);

    // The earlier pair runs first and the later one second. The second pass overwrites the first
    // in firstOutput, which leaves one output pair per module sample.
    for (const float* sub : { a, b })
    {
        c.resamplingValue[0] = sub[0];
        c.resamplingValue[1] = sub[1];
        c.stereoKernel.function (c.stereoKernel.object);
        filterSample (down.cascade, down.state[0], &c.firstOutput[0]);
        filterSample (down.cascade, down.state[1], &c.firstOutput[1]);
    }
}

// Services to module, engine and editor ------------------------------------------------
//
// Everything outside the circuit's own signal path goes through its module:
// the module itself, the module's engine, the engine's editor and the
// module's GUI. Each is optional; a missing one makes the service do nothing.

namespace
{
// One component of a path built from names the module archive or the caller
// supplies: no separators, no characters that file names cannot hold, and no
// name that is only dots and spaces ("." and ".." would leave the folder).
juce::String legalPathComponent (const juce::String& text)
{
    // "My: Preset." becomes "My Preset", and ".." becomes an empty string, so the result may be
    // empty even when the text is not.
    juce::String legal;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 0x20 || c == 0x7f || juce::String ("<>:\"/\\|?*").containsChar (c))
            continue;
        legal += juce::String::charToString (c);
    }
    // Trailing dots and spaces are dropped by some file systems.
    return legal.trimCharactersAtEnd (". ");
}
} // namespace

template <typename T>
jcEngineServices* jcCircuit<T>::getEngine() const noexcept
{
    // Looked up anew on each call and not kept in the circuit, so an engine that is replaced or
    // gone is not reached here through an old pointer. getEditor works the same way on top of
    // this.
    return module != nullptr ? module->getEngine() : nullptr;
}

template <typename T>
jcEditorServices* jcCircuit<T>::getEditor() const noexcept
{
    auto* engine = getEngine();
    return engine != nullptr ? engine->getEditor() : nullptr;
}

template <typename T>
void jcCircuit<T>::requestModulePrepare()
{
    if (module != nullptr)
        module->prepare (true, true, true);
}

template <typename T>
void jcCircuit<T>::refreshPanel()
{
    if (module != nullptr)
        module->refreshControlPanel();
}

template <typename T>
juce::Component* jcCircuit<T>::getEditorComponent()
{
    return module != nullptr ? module->getEditorComponent() : nullptr;
}

template <typename T>
void jcCircuit<T>::setSchematicPosition (float x, float y)
{
    schematicX = x;
    schematicY = y;
}

template <typename T>
juce::Point<float> jcCircuit<T>::getSchematicPosition() const
{
    return { schematicX, schematicY };
}

// argument has two uses: say receives it as it is, while setParameter receives it as a flag, for
// which a void argument counts as false.
template <typename T>
void jcCircuit<T>::setModuleProperty (const juce::String& name, const juce::var& value, const juce::var& argument, bool viaSay)
{
    if (module == nullptr)
        return;
    if (viaSay)
        module->say (name, value, argument);
    else
        module->setParameter (name, value, static_cast<bool> (argument));
}

template <typename T>
juce::var jcCircuit<T>::getModuleProperty (const juce::String& name)
{
    return module != nullptr ? module->getMessageValue (name) : juce::var();
}

template <typename T>
void jcCircuit<T>::setTextColour (juce::uint32 colour)
{
    // colour is unsigned, so widening it adds zero bits and no sign bits: 0xff102030 is written as
    // "ff102030" and not with sixteen digits. Leading zeros are not written.
    if (module != nullptr)
        module->setStateProperty ("text_and_vector_colour", juce::String::toHexString (static_cast<juce::int64> (colour)));
}

// Builds the path from the shared folder, "module presets", the module's name and the file name,
// makes the folder when it is missing and leaves the writing to the engine. Folder problems are
// shown to the user; a missing engine just gives false.
template <typename T>
bool jcCircuit<T>::saveModulePreset (const juce::String& fileName)
{
    auto* engine = getEngine();
    // The engine was reached through module, so once it is known to exist, module needs no test of
    // its own below.
    if (engine == nullptr)
        return false;

    auto name = module->getName();
    // A module and its " Player" counterpart share one preset folder: "Foo Player" and "Foo" both
    // lead to "Foo".
    if (name.endsWithIgnoreCase (" Player"))
        name = name.replace (" Player", "", true);

    const auto fail = [this] (const juce::String& reason) {
        module->showMessage ("Could not create folder for module presets.\n" + reason);
        return false;
    };

    const auto shared = engine->getSharedDataFolder();
    // juce::File expects an absolute path, so a relative or empty one is turned down before a File
    // is built from it.
    if (! juce::File::isAbsolutePath (shared))
        return fail ("The shared data folder is not known.");

    // Only the names go through legalPathComponent; the shared folder must keep its separators.
    const juce::File folder (shared + "/module presets/" + legalPathComponent (name));
    if (! folder.isDirectory())
    {
        const auto created = folder.createDirectory();
        if (created.failed())
            return fail (created.getErrorMessage());
    }

    return engine->saveModulePreset (module, folder.getChildFile (legalPathComponent (fileName) + ".q4module"));
}

template <typename T>
void jcCircuit<T>::startFreeRunning()
{
    // The engine is given the module and not this circuit, so circuits of the same module are not
    // told apart here or in stopFreeRunning.
    if (auto* engine = getEngine())
        engine->addToSamplePump (module);
}

template <typename T>
void jcCircuit<T>::stopFreeRunning()
{
    if (auto* engine = getEngine())
        engine->removeFromSamplePump (module);
}

template <typename T>
void jcCircuit<T>::setCaptureModule (bool on)
{
    // Switching off passes null, so the call does not tell the engine which module gives up the
    // capture.
    if (auto* engine = getEngine())
        engine->setCaptureModule (on ? module : nullptr);
}

template <typename T>
juce::var jcCircuit<T>::getGlobalSetting (const juce::String& name)
{
    auto* engine = getEngine();
    return engine != nullptr ? engine->getGlobalSetting (name) : juce::var();
}

template <typename T>
void jcCircuit<T>::setGlobalSetting (const juce::String& name, const juce::var& value)
{
    if (auto* engine = getEngine())
        engine->setGlobalSetting (name, value, true, true);
}

template <typename T>
juce::AudioFormatManager* jcCircuit<T>::getAudioFormatManager()
{
    auto* engine = getEngine();
    return engine != nullptr ? engine->getAudioFormatManager() : nullptr;
}

template <typename T>
void jcCircuit<T>::customizeBackgroundImage (bool rebuild)
{
    // The initialiser tests module before using it, so a missing module and a missing GUI both end
    // as null and nothing happens. The two functions below follow the same pattern.
    if (auto* gui = module != nullptr ? module->getModuleGui() : nullptr)
        gui->customizeBackgroundImage (true, rebuild);
}

template <typename T>
void jcCircuit<T>::customizeKnobImages (bool rebuild)
{
    if (auto* gui = module != nullptr ? module->getModuleGui() : nullptr)
        gui->customizeKnobImages (true, rebuild);
}

template <typename T>
void jcCircuit<T>::customizeBackImage (bool rebuild)
{
    if (auto* gui = module != nullptr ? module->getModuleGui() : nullptr)
        gui->customizeBackImage (true, rebuild);
}

// Schematic panel ----------------------------------------------------------------------

template <typename T>
circuitpanel* jcCircuit<T>::createPanel (juce::Component* parent, SchematicWorkarea* workArea,
                                         genericlistener* openListener, int section, int* designatorCounters,
                                         bool liveView, qv::SymbolDrawableCache* symbolCache)
{
    // The flag is only ever set here: a later call for an ordinary schematic panel leaves it true,
    // and it is set even when no panel can be made.
    if (liveView)
        bLiveViewPanel = true;
    const auto factory = qv::getCircuitPanelFactory();
    // Without a registered factory there is no panel, so callers have to cope with null.
    if (factory == nullptr)
        return nullptr;
    qv::PanelRequest request;
    request.circuitName = getName();
    request.circuit = this;
    request.host = parent;
    request.workArea = workArea;
    request.openListener = openListener;
    request.section = section;
    request.designatorCounters = designatorCounters;
    request.liveView = liveView;
    request.symbolCache = symbolCache;
    return factory (request);
}

// GUI progress and messages ------------------------------------------------------------

template <typename T>
void jcCircuit<T>::beginProgress (const juce::String& key, const juce::String& title, const juce::String& header,
                                  const juce::String& firstButton, const juce::String& secondButton,
                                  const juce::String& thirdButton)
{
    // A question with a second button always goes to the editor's dialog.
    if (auto* panel = attachedPanel.getComponent(); panel != nullptr && secondButton.isEmpty())
    {
        {
            // The posted command carries only a number, so the data is left here first and the
            // panel fetches it with getPendingProgress. The inner block releases the lock before
            // the command is posted.
            const juce::SpinLock::ScopedLockType lock (pendingLock);
            // name serves both as the progress key and as a message's name. Clearing message below
            // makes takePendingMessage answer false until postGuiMessage stores a new one.
            pendingGui.name = key;
            pendingGui.header = header;
            // The figures start from zero, so the panel does not show those of an earlier run.
            pendingGui.first = 0.0;
            pendingGui.second = 0.0;
            pendingGui.text.clear();
            pendingGui.value = 0.0;
            pendingGui.message.clear();
        }
        panel->postCommandMessage (qv::kPanelProgressBegun);
        return;
    }

    if (auto* editor = getEditor())
        editor->beginProgress (this, key, title, header, firstButton, secondButton, thirdButton);
}

template <typename T>
void jcCircuit<T>::setProgress (const juce::String& key, const juce::String& status, double first, double second,
                                const juce::String& detail)
{
    if (auto* panel = attachedPanel.getComponent())
    {
        {
            const juce::SpinLock::ScopedLockType lock (pendingLock);
            pendingGui.first = first;
            pendingGui.second = second;
            pendingGui.text = detail;
        }
        panel->postCommandMessage (qv::kPanelProgressSet);
        return;
    }

    {
        // updateProgress has no status of its own, so the text is kept for it to send along.
        // Resetting the throttle starts a new count. An attached panel gets neither, as that path
        // has returned above.
        const juce::SpinLock::ScopedLockType lock (pendingLock);
        progressThrottle = 0;
        pendingStatus = status;
    }
    if (auto* editor = getEditor())
        editor->updateProgress (key, status, 0.0, first, second, detail);
}

template <typename T>
void jcCircuit<T>::updateProgress (const juce::String& key, double value, int every)
{
    juce::Component* panel = nullptr;
    juce::String status;
    {
        // Lets one call in every pass: with every at 10 and the count at 0, calls 1 to 9 return
        // here, and call 10 goes on and resets the count. An every of 1 or less lets each call
        // through.
        const juce::SpinLock::ScopedLockType lock (pendingLock);
        ++progressThrottle;
        if (progressThrottle >= 0 && progressThrottle < every)
            return;
        progressThrottle = 0;

        panel = attachedPanel.getComponent();
        if (panel != nullptr)
            pendingGui.value = value;
        else
            status = pendingStatus;
    }

    // Posting and calling the editor wait until the lock is released. juce::SpinLock is not
    // re-entrant, so a callee that came back into one of these methods on this thread would wait
    // for ever.
    if (panel != nullptr)
        panel->postCommandMessage (qv::kPanelProgressValue);
    else if (auto* editor = getEditor())
        editor->updateProgress (key, status, value, -1.0, -1.0, {});
}

template <typename T>
void jcCircuit<T>::postGuiMessage (const juce::String& name, const juce::String& value)
{
    if (auto* panel = attachedPanel.getComponent())
    {
        {
            // There is one slot and no queue: a message posted before the panel has taken the
            // previous one replaces it.
            const juce::SpinLock::ScopedLockType lock (pendingLock);
            pendingGui.message = value;
            pendingGui.name = name;
        }
        panel->postCommandMessage (qv::kPanelMessage);
        return;
    }

    if (auto* editor = getEditor())
        editor->postRTGUIMessage (this, name, value);
}

template <typename T>
void jcCircuit<T>::getPendingProgress (juce::String& header, juce::String& detail, double& first, double& second,
                                       double& value)
{
    // The fields are copied under one lock, so the two figures and the detail of one setProgress
    // arrive together. Nothing is cleared, and the panel may ask again.
    const juce::SpinLock::ScopedLockType lock (pendingLock);
    header = pendingGui.header;
    detail = pendingGui.text;
    first = pendingGui.first;
    second = pendingGui.second;
    value = pendingGui.value;
}

template <typename T>
bool jcCircuit<T>::takePendingMessage (juce::String& name, juce::String& value)
{
    const juce::SpinLock::ScopedLockType lock (pendingLock);
    // A message needs both its parts, and the out arguments are left alone when one is missing.
    // Clearing both below means that a message is taken once, however many commands were posted
    // for it.
    if (pendingGui.message.isEmpty() || pendingGui.name.isEmpty())
        return false;
    name = pendingGui.name;
    value = pendingGui.message;
    pendingGui.name.clear();
    pendingGui.message.clear();
    return true;
}

// Test signals ---------------------------------------------------------------------------
//
// The module's probe run calls the injection operations in place of the plain
// entries: the circuit's own routine runs, then the selected output is
// overwritten with the test signal so that everything downstream sees it.

template <typename T>
void jcCircuit<T>::selectTestOutput (int pin)
{
    // -1 selects no output, and the injection calls then just run the circuit. The assertion acts
    // in debug builds only, so callers have to keep to the range themselves.
    jassert (pin >= -1 && pin < qv::kPinsPerSide);
    testOutputIndex = pin;
}

// Sets up the sweep of one output; it is heard only when selectTestOutput has picked the same pin.
template <typename T>
void jcCircuit<T>::configureSweep (int pin, double amplitude, int length, double startFrequency, double rate)
{
    outputs[pin].setupSweep (amplitude, length, startFrequency, rate);
}

template <typename T>
void jcCircuit<T>::configurePlayback (int pin, const juce::AudioBuffer<float>* buffer, double gain)
{
    outputs[pin].setupPlayback (buffer, gain);
}

template <typename T>
int jcCircuit<T>::injectRecordedSample()
{
    // The circuit's routine has to run before the test sample is placed, since it writes the same
    // output and would overwrite it. An entry that is not set is skipped, and the test signal
    // still goes out.
    if (monoEntry)
        monoEntry();
    // A negative result here means that no output is selected; otherwise the caller gets what the
    // output's playback returns.
    if (testOutputIndex < 0)
        return testOutputIndex;
    return outputs[testOutputIndex].nextRecordedSample();
}

template <typename T>
void jcCircuit<T>::injectSweepSample()
{
    // Keeps the same order as injectRecordedSample, for the same reason, but has no result to hand
    // back.
    if (monoEntry)
        monoEntry();
    if (testOutputIndex >= 0)
        outputs[testOutputIndex].nextSweepSample();
}

// The member definitions are in this source file, so other sources can link only against the types
// instantiated here; a further sample type would need a line of its own.
template class jcCircuit<float>;
template class jcCircuit<double>;
