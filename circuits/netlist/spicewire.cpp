/*
 * Turns the request for one simulator run and its answer into a flat byte string and back. The
 * bytes hold no field names or types, so a write function and its read function must handle the
 * same fields in the same order. A mask byte tells which result sets follow; they travel in the
 * request with the caller's settings and come back in the answer. Field readers go on with zeros
 * after a failure, and the decoders check the reader's state before they report success.
 */
#include "circuits/netlist/spicewire.h"

#include "circuits/framework/helperprocess.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace qv
{
namespace
{
// One bit for each optional pointer of spicerunargs, sent as a single byte: transfers and values
// together give 1 + 16 = 17. Both processes test these values, so changing a bit changes the
// message format.
enum : std::uint8_t
{
    hasTransfers = 1,
    hasPoleZeros = 2,
    hasDcSweep = 4,
    hasOutputImpedance = 8,
    hasValues = 16,
    hasAllpass = 32,
    hasAliases = 64
};

std::uint8_t maskOf (const spicerunargs& a)
{
    std::uint8_t m = 0;
    if (a.transfers != nullptr) m |= hasTransfers;
    if (a.poleZeros != nullptr) m |= hasPoleZeros;
    if (a.dcSweep != nullptr) m |= hasDcSweep;
    if (a.outputImpedance != nullptr) m |= hasOutputImpedance;
    if (a.values != nullptr) m |= hasValues;
    if (a.allpass != nullptr) m |= hasAllpass;
    if (a.aliases != nullptr) m |= hasAliases;
    return m;
}

// The result sets, one writer and one reader each, so that both directions
// carry every field the same way.
void write (spicewirewriter& w, const spicetransfers& t)
{
    w.put (t.frequencies);
    // The number of entries is not sent. The reader fills the entries its own object already has,
    // so both ends need the same count.
    for (const auto& e : t.entries)
    {
        w.put ((std::uint8_t) ((e.wanted ? 1 : 0) | (e.silent ? 2 : 0)));
        w.put (e.values);
    }
}

void read (spicewirereader& r, spicetransfers& t)
{
    t.frequencies = r.getDoubles();
    for (auto& e : t.entries)
    {
        const auto flags = r.get<std::uint8_t>();
        e.wanted = (flags & 1) != 0;
        e.silent = (flags & 2) != 0;
        e.values = r.getComplexes();
    }
}

void write (spicewirewriter& w, const spicepolezeros& p)
{
    for (const auto& e : p.entries)
    {
        w.put ((std::uint8_t) e.wanted);
        w.put (e.poles);
        w.put (e.zeros);
    }
    w.put (p.options);
    w.put (p.linearisedDeck);
}

void read (spicewirereader& r, spicepolezeros& p)
{
    for (auto& e : p.entries)
    {
        e.wanted = r.get<std::uint8_t>() != 0;
        e.poles = r.getComplexes();
        e.zeros = r.getComplexes();
    }
    p.options = r.getStringArray();
    p.linearisedDeck = r.getStringArray();
}

void write (spicewirewriter& w, const spicedcsweep& d)
{
    w.put (d.x);
    w.put (d.outA);
    w.put (d.outB);
    w.put (d.dcInput);
    w.put (d.dcOutput);
    w.put (d.cathode);
    // Integer fields are cast to 32 bits because the reader takes exactly that many. The uncast
    // numbers below must stay double, as put writes whatever size the member has.
    w.put ((std::int32_t) d.kind);
    w.put (d.smallSignal);
    w.put (d.bias);
    w.put (d.from);
    w.put (d.to);
    w.put (d.slopeScale);
    w.put ((std::int32_t) d.steps);
    w.put ((std::int32_t) d.maxPoints);
    w.put ((std::uint8_t) d.fixedStep);
    w.put (d.options);
}

void read (spicewirereader& r, spicedcsweep& d)
{
    d.x = r.getDoubles();
    d.outA = r.getDoubles();
    d.outB = r.getDoubles();
    d.dcInput = r.getDoubles();
    d.dcOutput = r.getDoubles();
    d.cathode = r.getDoubles();
    d.kind = r.get<std::int32_t>();
    d.smallSignal = r.getValueList();
    d.bias = r.get<double>();
    d.from = r.get<double>();
    d.to = r.get<double>();
    d.slopeScale = r.get<double>();
    d.steps = r.get<std::int32_t>();
    d.maxPoints = r.get<std::int32_t>();
    d.fixedStep = r.get<std::uint8_t>() != 0;
    d.options = r.getStringArray();
}

void write (spicewirewriter& w, const spiceoutputimpedance& z)
{
    w.put (z.impedance);
    w.put (z.frequency);
}

void read (spicewirereader& r, spiceoutputimpedance& z)
{
    z.impedance = r.get<double>();
    z.frequency = r.get<double>();
}

void write (spicewirewriter& w, const spiceallpass& a)
{
    w.put ((std::int32_t) a.steps);
    w.put (a.depth);
    w.put ((std::uint32_t) a.results.size());
    for (const auto& x : a.results)
    {
        w.put (x.position);
        w.put (x.omega);
        w.put (x.resistance);
    }
}

void read (spicewirereader& r, spiceallpass& a)
{
    a.steps = r.get<std::int32_t>();
    a.depth = r.get<double>();
    const auto n = r.get<std::uint32_t>();
    a.results.clear();
    // n is not checked against the message length here. The loop ends after the first failed read
    // instead, so an overlong count costs at most one extra record, and ok() then reports the
    // failure.
    for (std::uint32_t i = 0; i < n && r.ok(); ++i)
    {
        spiceallpassrecord x;
        x.position = r.get<double>();
        x.omega = r.get<double>();
        x.resistance = r.get<double>();
        a.results.push_back (x);
    }
}

void write (spicewirewriter& w, const spicenodealiases& a)
{
    w.put ((std::uint32_t) a.size());
    for (const auto& p : a)
    {
        w.put (p.first);
        w.put (p.second);
    }
}

void read (spicewirereader& r, spicenodealiases& a)
{
    const auto n = r.get<std::uint32_t>();
    a.clear();
    for (std::uint32_t i = 0; i < n && r.ok(); ++i)
    {
        auto first = r.getJuceString();
        auto second = r.getJuceString();
        a.emplace_back (std::move (first), std::move (second));
    }
}

// The order of these lines is part of the message format. Aliases are left out because they travel
// in the request alone, after these sets.
void writeResults (spicewirewriter& w, const spicerunargs& a)
{
    if (a.transfers != nullptr) write (w, *a.transfers);
    if (a.poleZeros != nullptr) write (w, *a.poleZeros);
    if (a.dcSweep != nullptr) write (w, *a.dcSweep);
    if (a.outputImpedance != nullptr) write (w, *a.outputImpedance);
    if (a.values != nullptr) w.put (*a.values);
    if (a.allpass != nullptr) write (w, *a.allpass);
}

// The pointers decide what is read, so they must name the same sets as the writer's did; one set
// more or less would shift the fields after it.
void readResults (spicewirereader& r, const spicerunargs& a)
{
    if (a.transfers != nullptr) read (r, *a.transfers);
    if (a.poleZeros != nullptr) read (r, *a.poleZeros);
    if (a.dcSweep != nullptr) read (r, *a.dcSweep);
    if (a.outputImpedance != nullptr) read (r, *a.outputImpedance);
    if (a.values != nullptr) *a.values = r.getValueList();
    if (a.allpass != nullptr) read (r, *a.allpass);
}
} // namespace

// The length in bytes goes first, then the text without a terminator: "abc" takes 4 + 3 = 7 bytes.
void spicewirewriter::put (const std::string& s)
{
    put ((std::uint32_t) s.size());
    bytes.append (s);
}

void spicewirewriter::put (const juce::StringArray& a)
{
    put ((std::uint32_t) a.size());
    for (const auto& s : a)
        put (s);
}

void spicewirewriter::put (const std::vector<double>& v)
{
    put ((std::uint32_t) v.size());
    if (! v.empty())
        bytes.append (reinterpret_cast<const char*> (v.data()), v.size() * sizeof (double));
}

void spicewirewriter::put (const std::vector<spicecomplex>& v)
{
    put ((std::uint32_t) v.size());
    for (const auto& c : v)
    {
        put (c.real());
        put (c.imag());
    }
}

void spicewirewriter::put (const spicevaluelist& list)
{
    put ((std::uint32_t) list.size());
    for (const auto& v : list)
    {
        put (v.first);
        put (v.second);
    }
}

// offset stays within bytes.size(), so the subtraction cannot wrap. A failed read leaves out and
// offset alone, and good is not set back to true, which makes one failure stick for the rest of
// the message.
bool spicewirereader::take (void* out, size_t n)
{
    if (n == 0)
        return good;
    if (! good || bytes.size() - offset < n)
    {
        good = false;
        return false;
    }
    std::memcpy (out, bytes.data() + offset, n);
    offset += n;
    return true;
}

// Reads an element count and limits it by the smallest size an element can have. With 20 bytes
// left and 8 per double the limit is 20 / 8 = 2, so a count of 3 fails. Dividing avoids the
// overflow a multiplication could meet. n is 0 on failure.
bool spicewirereader::count (std::uint32_t& n, size_t elementSize)
{
    n = get<std::uint32_t>();
    // A count the rest of the message cannot hold is a broken stream, not an
    // allocation to attempt.
    if (good && (size_t) n > (bytes.size() - offset) / std::max<size_t> (1, elementSize))
        good = false;
    if (! good)
        n = 0;
    return good;
}

// Consumes the first byte, so it has to come before the other reads. An unknown byte is returned
// as a value outside the named kinds.
spicewirekind spicewirereader::kind()
{
    return (spicewirekind) get<std::uint8_t>();
}

std::string spicewirereader::getString()
{
    std::uint32_t n = 0;
    if (! count (n, 1))
        return {};
    // count has checked that n bytes are left, so the text is copied straight from the buffer and
    // offset is moved by hand.
    std::string s (bytes.data() + offset, n);
    offset += n;
    return s;
}

juce::StringArray spicewirereader::getStringArray()
{
    std::uint32_t n = 0;
    juce::StringArray a;
    // 4 is the smallest string in a message: the length field of an empty one.
    if (! count (n, 4))
        return a;
    for (std::uint32_t i = 0; i < n && good; ++i)
        a.add (getJuceString());
    return a;
}

std::vector<double> spicewirereader::getDoubles()
{
    std::uint32_t n = 0;
    std::vector<double> v;
    if (! count (n, sizeof (double)))
        return v;
    v.resize (n);
    take (v.data(), n * sizeof (double));
    return v;
}

std::vector<spicecomplex> spicewirereader::getComplexes()
{
    std::uint32_t n = 0;
    std::vector<spicecomplex> v;
    if (! count (n, 2 * sizeof (double)))
        return v;
    v.reserve (n);
    for (std::uint32_t i = 0; i < n && good; ++i)
    {
        const double re = get<double>();
        const double im = get<double>();
        v.emplace_back (re, im);
    }
    return v;
}

spicevaluelist spicewirereader::getValueList()
{
    std::uint32_t n = 0;
    spicevaluelist list;
    if (! count (n, 4 + sizeof (double)))
        return list;
    for (std::uint32_t i = 0; i < n && good; ++i)
    {
        auto name = getJuceString();
        const double v = get<double>();
        list.emplace_back (std::move (name), v);
    }
    return list;
}

// The result sets are written as they stand, because they also carry settings such as wanted
// marks, options and sweep limits. Null lines become an empty array.
std::string spiceEncodeRun (const spicerunargs& args, spiceworkerfault fault, std::uint32_t faultMilliseconds)
{
    spicewirewriter w (spicewirekind::run);
    w.put ((std::uint8_t) fault);
    w.put (faultMilliseconds);
    w.put (args.lines != nullptr ? *args.lines : juce::StringArray());
    w.put (args.startNode);
    w.put (maskOf (args));
    writeResults (w, args);
    if (args.aliases != nullptr)
        write (w, *args.aliases);
    return w.data();
}

// Expects the kind byte to have been read already. args points into out itself, so out must stay
// where it is while args is in use: the pointers in a copy would still lead to the original. When
// the result is false, out may be partly filled.
bool spiceDecodeRun (spicewirereader& in, spicedecodedrun& out)
{
    out.fault = (spiceworkerfault) in.get<std::uint8_t>();
    out.faultMilliseconds = in.get<std::uint32_t>();
    out.lines = in.getStringArray();
    out.args = spicerunargs();
    out.args.lines = &out.lines;
    out.args.startNode = in.getJuceString();
    const auto mask = in.get<std::uint8_t>();
    if (mask & hasTransfers) out.args.transfers = &out.transfers;
    if (mask & hasPoleZeros) out.args.poleZeros = &out.poleZeros;
    if (mask & hasDcSweep) out.args.dcSweep = &out.dcSweep;
    if (mask & hasOutputImpedance) out.args.outputImpedance = &out.outputImpedance;
    if (mask & hasValues) out.args.values = &out.values;
    if (mask & hasAllpass) out.args.allpass = &out.allpass;
    readResults (in, out.args);
    if (mask & hasAliases)
    {
        read (in, out.aliases);
        out.args.aliases = &out.aliases;
    }
    // Leftover bytes mean that the two ends disagree about the format, so they count as failure
    // too.
    return in.ok() && in.atEnd();
}

std::string spiceEncodeAnswer (const spicerunanswer& answer, const spicerunargs& args)
{
    spicewirewriter w (spicewirekind::result);
    w.put ((std::int32_t) answer.code);
    w.put (answer.failure);
    w.put (answer.restarts);
    w.put ((std::uint8_t) answer.state);
    // Lets the reader compare the sets with its own request before it reads them. A request with
    // transfers and aliases has the mask 1 + 64 = 65; its answer carries 1.
    w.put ((std::uint8_t) (maskOf (args) & ~hasAliases));
    writeResults (w, args);
    return w.data();
}

// Unlike spiceDecodeRun, this reads the kind byte itself. answer is filled before the later
// checks, so its fields count only when the result is true.
bool spiceDecodeAnswer (spicewirereader& in, spicerunanswer& answer, const spicerunargs& args)
{
    if (in.kind() != spicewirekind::result)
        return false;
    answer.code = in.get<std::int32_t>();
    answer.failure = in.getString();
    answer.restarts = in.get<std::int32_t>();
    answer.state = (spicesimulatorstate) in.get<std::uint8_t>();
    const auto mask = in.get<std::uint8_t>();
    // The ok() test is needed besides the comparison: a message cut short yields a mask of 0,
    // which would match a request without result sets.
    if (! in.ok() || mask != (maskOf (args) & ~hasAliases))
        return false;
    // Into copies first: a broken answer must not leave half-written results.
    spicetransfers transfers;
    spicepolezeros poleZeros;
    spicedcsweep dcSweep;
    spiceoutputimpedance outputImpedance;
    spicevaluelist values;
    spiceallpass allpass;
    spicerunargs staged;
    if (args.transfers != nullptr) staged.transfers = &transfers;
    if (args.poleZeros != nullptr) staged.poleZeros = &poleZeros;
    if (args.dcSweep != nullptr) staged.dcSweep = &dcSweep;
    if (args.outputImpedance != nullptr) staged.outputImpedance = &outputImpedance;
    if (args.values != nullptr) staged.values = &values;
    if (args.allpass != nullptr) staged.allpass = &allpass;
    readResults (in, staged);
    if (! in.ok() || ! in.atEnd())
        return false;
    if (args.transfers != nullptr) *args.transfers = std::move (transfers);
    if (args.poleZeros != nullptr) *args.poleZeros = std::move (poleZeros);
    if (args.dcSweep != nullptr) *args.dcSweep = std::move (dcSweep);
    if (args.outputImpedance != nullptr) *args.outputImpedance = outputImpedance;
    if (args.values != nullptr) *args.values = std::move (values);
    if (args.allpass != nullptr) *args.allpass = std::move (allpass);
    return true;
}

bool spiceSendMessage (int socket, const std::string& message)
{
    return sendFramedMessage (socket, message);
}

spicereadresult spiceReadMessage (int socket, std::string& message, double deadlineMs)
{
    // The cast needs readFramedMessage to number its results like spicereadresult: 0 ok, 1 closed,
    // 2 timed out, 3 broken. The size limit is 256 * 1048576 = 268435456 bytes.
    return (spicereadresult) readFramedMessage (socket, message, deadlineMs, kSpiceWireMaxMessage);
}
} // namespace qv
