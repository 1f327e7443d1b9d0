#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

namespace qv
{
// The ".svg" symbols one schematic work area has parsed, shared by all its
// circuit panels so that each file is read once per work area. Names are
// compared ignoring case. Message thread only.
class SymbolDrawableCache
{
public:
    std::shared_ptr<juce::Drawable> find (const juce::String& name) const
    {
        for (const auto& entry : entries)
            if (entry.first.equalsIgnoreCase (name))
                return entry.second;
        return {};
    }

    void add (const juce::String& name, std::shared_ptr<juce::Drawable> drawable)
    {
        entries.emplace_back (name, std::move (drawable));
    }

    int size() const noexcept { return static_cast<int> (entries.size()); }

private:
    std::vector<std::pair<juce::String, std::shared_ptr<juce::Drawable>>> entries;
};
} // namespace qv
