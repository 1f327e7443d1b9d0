/*
 * Keeps one process-wide list of circuit types and builds circuits from it by type name.
 * Registration appends records, and lookups walk them from the front under a shared lock. Creation
 * finds the record, picks its float or double creator, then loads the netlist and declares the
 * parameters before handing the circuit over. Since nothing here erases or reorders a record, a
 * pointer or reference obtained from a lookup can be used after the lock is released.
 */
#include "circuits/framework/circuitregistry.h"

#include "circuits/framework/circuit.h"

#include <deque>
#include <mutex>
#include <shared_mutex>

namespace
{
// A deque keeps references to records valid while registration appends, but
// an append may move its index of blocks: a lookup walking it on another
// thread (a worker creating a circuit while the registry is being filled)
// must not see that half done, so walks share the lock an append takes alone.
std::deque<circuitregistryentry>& records()
{
    // Built on the first call, so the list exists even when a static initialiser elsewhere is the
    // first to ask for it.
    static std::deque<circuitregistryentry> list;
    return list;
}

std::shared_mutex& recordsLock()
{
    static std::shared_mutex lock;
    return lock;
}

// The lines of a category text, split at LF and CR LF.
juce::StringArray splitCategories (const juce::String& text)
{
    juce::StringArray lines;
    if (text.isEmpty())
        return lines;

    int start = 0;
    const int length = text.length();
    while (start < length)
    {
        // For "Amp\r\nEQ" the LF is at 4: the first pass takes 0 to 4, drops the CR and adds
        // "Amp". The second starts at 5, finds no LF and takes "EQ" up to the length, 7.
        int end = text.indexOfChar (start, '\n');
        const int next = end < 0 ? length : end + 1;
        if (end < 0)
            end = length;
        auto line = text.substring (start, end);
        if (line.endsWithChar ('\r'))
            line = line.dropLastCharacters (1);
        lines.add (line);
        // A final LF puts start at the length and ends the loop, so "Amp\n" gives one line; a
        // blank line between two others stays as an empty string.
        start = next;
    }
    return lines;
}

// The member pointer selects which creator field of the record is used, so both sample types share
// one path. A type registered without a creator for T gives null, just like an unknown name.
template <typename T>
std::unique_ptr<II_circuit> createCircuitOf (circuitCreator<T> circuitregistryentry::*creator,
                                             const juce::String& typeName,
                                             int suid,
                                             juce::ValueTree properties,
                                             jSimpleArchive* archive,
                                             jcModuleServices* module)
{
    // The lookup's lock is already released when the creator runs, so a circuit that creates or
    // looks up others while being built does not lock the mutex twice on one thread.
    const auto* record = circuitRegistry::find (typeName);
    if (record == nullptr || record->*creator == nullptr)
        return nullptr;

    // Owned from here on, so the circuit is deleted if one of the two steps below throws.
    std::unique_ptr<jcCircuit<T>> circuit ((record->*creator) (typeName, suid, std::move (properties), archive, module));
    if (circuit == nullptr)
        return nullptr;

    circuit->loadNetlist();
    circuit->declareParameters();
    return circuit;
}
// The record a descriptor's four texts make.
circuitregistryentry describe (const juce::String& type, circuitCreator<float> createFloat,
                               circuitCreator<double> createDouble, circuitDescriptor descriptor)
{
    // With a null descriptor all four texts stay empty.
    juce::String keywords, category, description, date;
    if (descriptor != nullptr)
        descriptor (keywords, category, description, date);
    return circuitregistryentry (type, keywords, category, description, date, createFloat, createDouble);
}
} // namespace

// Delegates through describe, which uses the constructor taking the texts, so the two do not call
// each other in a circle.
circuitregistryentry::circuitregistryentry (const juce::String& type,
                                            circuitCreator<float> createFloat,
                                            circuitCreator<double> createDouble,
                                            circuitDescriptor descriptor)
    : circuitregistryentry (describe (type, createFloat, createDouble, descriptor))
{
}

circuitregistryentry::circuitregistryentry (const juce::String& type, const juce::String& keywords,
                                            const juce::String& category, const juce::String& text,
                                            const juce::String& day, circuitCreator<float> createFloat,
                                            circuitCreator<double> createDouble)
    : typeName (type), searchText (type + " " + keywords), description (text),
      categories (splitCategories (category)), date (day), floatCreator (createFloat), doubleCreator (createDouble)
{
    // Only an empty category text gets here with no lines; a text of a single LF yields one empty
    // category and keeps it.
    if (categories.isEmpty())
        categories.add ("Test");
}

void circuitRegistry::add (const circuitregistryentry& record)
{
    const std::unique_lock writing (recordsLock());
    // Stores a copy. A repeated type name is not rejected: find keeps answering the earlier
    // record, while size and get count both.
    records().push_back (record);
}

const circuitregistryentry* circuitRegistry::find (const juce::String& typeName)
{
    const std::shared_lock reading (recordsLock());
    for (const auto& record : records())
        if (record.typeName == typeName)
            return &record;
    return nullptr;
}

int circuitRegistry::size()
{
    const std::shared_lock reading (recordsLock());
    return static_cast<int> (records().size());
}

const circuitregistryentry& circuitRegistry::get (int index)
{
    const std::shared_lock reading (recordsLock());
    // An index out of range throws std::out_of_range; a negative one becomes a huge size_t and
    // throws as well.
    return records().at (static_cast<size_t> (index));
}

std::unique_ptr<II_circuit> createFloatCircuit (const juce::String& typeName,
                                                int suid,
                                                juce::ValueTree properties,
                                                jSimpleArchive* archive,
                                                jcModuleServices* module)
{
    return createCircuitOf<float> (&circuitregistryentry::floatCreator, typeName, suid,
                                   std::move (properties), archive, module);
}

std::unique_ptr<II_circuit> createDoubleCircuit (const juce::String& typeName,
                                                 int suid,
                                                 juce::ValueTree properties,
                                                 jSimpleArchive* archive,
                                                 jcModuleServices* module)
{
    return createCircuitOf<double> (&circuitregistryentry::doubleCreator, typeName, suid,
                                    std::move (properties), archive, module);
}

juce::String getCircuitDate (const juce::String& typeName)
{
    const auto* record = circuitRegistry::find (typeName);
    // A type registered with an empty date answers that empty text, not the zeros.
    return record != nullptr ? record->date : juce::String ("000000");
}
