#pragma once

namespace qv
{
// A per-sample entry: the module calls function (object) once per sample and
// passes nothing else. The routine reads its circuit's input pins and writes
// its output pins. Kept as a plain pair so the module's inner loop is one
// indirect call per circuit, with no virtual lookup.
struct SampleEntry
{
    using Function = void (*) (void*);

    void* object = nullptr;
    Function function = nullptr;

    void operator()() const noexcept { function (object); }
    explicit operator bool() const noexcept { return function != nullptr; }

    bool operator== (const SampleEntry& other) const noexcept
    {
        return object == other.object && function == other.function;
    }
    bool operator!= (const SampleEntry& other) const noexcept { return ! operator== (other); }
};
} // namespace qv
