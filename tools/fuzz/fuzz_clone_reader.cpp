// libFuzzer target for the clone file reader: the input is read as a model
// image by a single- and a double-precision model at two rates, once from a
// seekable stream (counts checked against the bytes left) and once from a
// forward-only one (counts met by the bytes actually there), with a trace.

#include "clones/clonefilereader.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>

namespace
{
class ForwardOnly : public std::streambuf
{
public:
    ForwardOnly (const char* data, size_t size)
    {
        char* p = const_cast<char*> (data);
        setg (p, p, p + size);
    }
};

template <typename T>
void readAll (const std::string& bytes, T rate)
{
    kvtTG::WHModelParameters<T> params;
    kvtTG::CloneModelState<T> state;
    std::vector<kvtTG::CloneReadStep> trace;
    std::istringstream seekable (bytes);
    const auto a = kvtTG::readCloneModelParameters (seekable, params, state, rate, &trace);
    if (a.ok && a.bytesRead > bytes.size())
        __builtin_trap();

    ForwardOnly buf (bytes.data(), bytes.size());
    std::istream forward (&buf);
    const auto b = kvtTG::readCloneModelParameters (forward, params, state, rate);
    // Both streams hold the same bytes: they must agree on the outcome of
    // every image that fits, and a refusal of either names an element.
    if (a.ok != b.ok)
        __builtin_trap();
    if ((! a.ok && a.error.element.empty()) || (! b.ok && b.error.element.empty()))
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    readAll<float> (bytes, 48000.0f);
    readAll<double> (bytes, 44100.0);
    return 0;
}
