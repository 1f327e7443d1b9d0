#pragma once

#include "clones/whmodelparameters.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvtTG
{
// The part of every morphable piece of the clone model (the model itself,
// its four matching FIRs, the nonlinearity and the bias follower) that
// follows the model's morph list. The list belongs to the model; each
// component keeps a non-owning pointer to it and a component index telling
// which part of an entry it takes.
//
// Component indices within one model: 0 preDistFIR, 1 postDistFIR,
// 2 postDistMinusCabFIR, 3 postDistEQMatchFIR, 4 the model,
// 5 genericDistortion, 6 dynamicBias.
template <typename T>
class IMorphingComponent
{
public:
    static constexpr std::int32_t noEntry = 9999;

    // Slot 0: stores the list and this component's index. A pair chosen in
    // another list is forgotten: its entries may be gone.
    virtual void attach (std::vector<MorphEntry<T>>* newEntries, std::int32_t newComponentIndex)
    {
        entries = newEntries;
        componentIndex = newComponentIndex;
        forgetPair();
    }

    // Slot 1: selects entries a and b. A pair past the end of the list
    // (b greater than the entry count) is refused with false and changes
    // nothing; a pair that names entry a not in the list, or b just one past
    // it, is an error and throws std::out_of_range. The clone file reader
    // turns that error into a failed read, so a morph list of one entry does
    // not load. Without a list nothing can be selected.
    virtual bool selectPair (std::uint32_t a, std::uint32_t b)
    {
        if (entries == nullptr)
            return false;
        const auto count = entries->size();
        if (b > count)
            return false;
        if (a < count && b < count)
        {
            indexA = static_cast<std::int32_t> (a);
            indexB = static_cast<std::int32_t> (b);
            paramsA = &(*entries)[a].params;
            paramsB = &(*entries)[b].params;
            return true;
        }
        throw std::out_of_range ("morph pair (" + std::to_string (a) + ", " + std::to_string (b)
                                 + ") outside a list of " + std::to_string (count) + " entries");
    }

    // Slot 2.
    virtual void setComponentIndex (std::int32_t index) { componentIndex = index; }

    // Slot 3.
    virtual void setMorphingEnabled (bool on) { morphingEnabled = on; }

    // Slot 4: the fraction between entry indexA (0) and entry indexB (1).
    virtual void setPosition (T newPosition) { position = newPosition; }

    // Slot 5: one text per entry in list order, the display name or the
    // file the entry came from.
    virtual std::vector<std::string> getNames (bool displayNames)
    {
        std::vector<std::string> names;
        if (entries == nullptr)
            return names;
        names.reserve (entries->size());
        for (const auto& e : *entries)
            names.push_back (displayNames ? e.name : e.filePath);
        return names;
    }

    // Slot 6: forgets the list, the pair and the flags; the component must be
    // attached again before it can morph. The list's owner frees it after
    // this, so nothing may point into it any more.
    virtual void resetMorph()
    {
        entries = nullptr;
        forgetPair();
        componentIndex = 0;
        morphingEnabled = false;
        position = T (0);
    }

    // Slot 7: a component can morph once it has a list of two or more.
    virtual bool buildMorph (bool /*reload*/) { return entries != nullptr && entries->size() >= 2; }

    std::vector<MorphEntry<T>>* entries = nullptr;
    std::int32_t indexA = noEntry;
    std::int32_t indexB = noEntry;
    std::int32_t componentIndex = 0;
    bool morphingEnabled = false;
    T position = T (0);
    MorphingParameters<T>* paramsA = nullptr;
    MorphingParameters<T>* paramsB = nullptr;

protected:
    void forgetPair() noexcept
    {
        indexA = noEntry;
        indexB = noEntry;
        paramsA = nullptr;
        paramsB = nullptr;
    }

    IMorphingComponent() = default;
    IMorphingComponent (const IMorphingComponent&) = default;
    IMorphingComponent& operator= (const IMorphingComponent&) = default;
    // Owners destroy the concrete class, never through this interface.
    ~IMorphingComponent() = default;
};
} // namespace kvtTG
