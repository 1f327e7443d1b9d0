// The bounded XML reader over 16 MB documents of the shapes JUCE's parser
// reads slowest, against JUCE parsing a plain document of as many bytes
// (siblings of one attribute each) in the same iteration. Linear reading
// keeps every ratio near 1, whatever the shape; the shapes past a bound are
// refused in the time of the measuring alone.
//
//   wide_names      8,192 distinct attribute names (the bound), 1,000 to an
//                   element
//   referenced      short values full of references
//   comments        comments and processing instructions between elements
//   many_names      300,000 distinct names: refused (54 s in JUCE's parser)
//   costly_value    one value of 3 million references: refused

#include "bench/bench_pair.h"
#include "circuits/framework/boundedxml.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <functional>

namespace
{
constexpr size_t documentBytes = (size_t) 16 << 20;

juce::String document (const char* head, const std::function<juce::String (int)>& piece, const char* tail)
{
    juce::MemoryOutputStream out;
    out << head;
    for (int i = 0;; ++i)
    {
        const auto p = piece (i);
        if (out.getDataSize() + p.getNumBytesAsUTF8() + 64 > documentBytes)
            break;
        out << p;
    }
    out << tail;
    return out.toUTF8();
}

const juce::String& plain()
{
    static const auto text = document ("<r>", [] (int i) { return "<a b=\"" + juce::String (i) + "\"/>"; }, "</r>");
    return text;
}

void run (benchmark::State& state, const juce::String& text, bool refused)
{
    bool wasRefused = ! refused;
    qvbench::timePair (
        state, (int64_t) text.getNumBytesAsUTF8(),
        [&] {
            bool r = false;
            benchmark::DoNotOptimize (qv::parseBoundedXml (text, nullptr, &r));
            wasRefused = r;
        },
        [&] { benchmark::DoNotOptimize (juce::parseXML (plain())); });
    if (wasRefused != refused)
        state.SkipWithError (refused ? "the document was not refused" : "the document was refused");
}

void wide_names (benchmark::State& state)
{
    static const auto text = document ("<r>", [] (int i) {
        juce::String s ("<a ");
        for (int k = 0; k < 1000; ++k)
            s << "n" << ((i * 1000 + k) % 8000) << "=\"\" ";
        return s + "/>";
    }, "</r>");
    run (state, text, false);
}

void referenced (benchmark::State& state)
{
    static const auto text = document ("<r>", [] (int) { return juce::String ("<a b=\"x&amp;y&lt;z&#10;w\"/>"); }, "</r>");
    run (state, text, false);
}

void comments (benchmark::State& state)
{
    static const auto text = document ("<r>", [] (int) { return juce::String ("<!--x--><?p x?><a/>"); }, "</r>");
    run (state, text, false);
}

void many_names (benchmark::State& state)
{
    static const auto text = document ("<r>", [] (int i) { return "<a n" + juce::String (i) + "=\"\"/>"; }, "</r>");
    run (state, text, true);
}

void costly_value (benchmark::State& state)
{
    static const auto text = document ("<r a=\"", [] (int) { return juce::String ("&amp;"); }, "\"/>");
    run (state, text, true);
}
} // namespace

BENCHMARK (wide_names)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (referenced)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (comments)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (many_names)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (costly_value)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
