#include "ascgen.h"

#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/stockmodels.h"
#include "engine/circuitregistryfill.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <set>

namespace qvascgen
{
namespace
{
// The drawing grid: every bus of a node is a vertical wire of its own, one
// column apart, in the order the signal reaches the nodes from the inputs.
constexpr int kFirstColumn = 96;
constexpr int kColumnStep = 112;
constexpr int kPartOffset = 24;   // from a two-terminal part's left bus to its body
constexpr int kDeviceOffset = 40; // from a device's leftmost bus to its body
constexpr int kStub = 16;         // a lead's first run away from its symbol
constexpr int kLane = 8;          // between the parallel runs of one part
constexpr int kBandGap = 24;      // between the rows of parts
constexpr int kPinRow = 24;       // between the pins' rows above the parts

bool isGround(const juce::String& node)
{
    return node == "0" || node.equalsIgnoreCase("gnd");
}

// The identifiers of a value ("{RPOT_GAIN*POSITION_RPOT_GAIN+1}" gives
// RPOT_GAIN and POSITION_RPOT_GAIN), in the order written.
juce::StringArray identifiersOf(const juce::String& value)
{
    juce::StringArray ids;
    juce::String current;
    const auto flush = [&] {
        if (current.isNotEmpty() && !juce::CharacterFunctions::isDigit(current[0]))
            ids.addIfNotAlreadyThere(current);
        current.clear();
    };
    for (auto c : value)
    {
        if (juce::CharacterFunctions::isLetterOrDigit(c) || c == '_')
            current += c;
        else
            flush();
    }
    flush();
    return ids;
}

// The direction a lead leaves its symbol, from where it ends on the edge.
juce::Point<int> outwardOf(const symbol& s, juce::Point<int> pin)
{
    if (pin.y <= 0)
        return { 0, -1 };
    if (pin.y >= s.height)
        return { 0, 1 };
    if (pin.x <= 0)
        return { -1, 0 };
    return { 1, 0 };
}

// The symbol bounds' position relative to the anchor, by orientation, and
// the transform the panel applies inside them.
juce::Rectangle<int> boundsAt(const symbol& s, juce::Point<int> a, const juce::String& o)
{
    const int w = s.width, h = s.height;
    if (o == "R90")
        return { a.x - h, a.y, h, w };
    if (o == "R180")
        return { a.x - w, a.y - h, w, h };
    if (o == "R270")
        return { a.x, a.y - w, h, w };
    if (o == "M0")
        return { a.x - w, a.y, w, h };
    if (o == "M90")
        return { a.x, a.y, h, w };
    if (o == "M180")
        return { a.x, a.y - h, w, h };
    if (o == "M270")
        return { a.x - h, a.y - w, h, w };
    return { a.x, a.y, w, h };
}

// One drawn part before placement.
struct part
{
    juce::String symbolName;
    juce::String instName;
    juce::String value;
    juce::StringArray deckNames;
    std::vector<juce::String> pinNodes; // per symbol pin; "" for a lead left open
    juce::String info;                  // the hover text's body, for parts no value of the circuit sets
};

juce::String storedName(const circuitfacts& facts, const juce::String& name);

// What the hover says of a part that stands for no parameter of the
// circuit: what sets it instead.
juce::String infoFor(const circuitfacts& facts, const part& p, const juce::StringArray& values)
{
    if (facts.parameters.count(p.instName))
        return {};
    juce::StringArray setBy;
    for (const auto& v : values)
        for (const auto& id : identifiersOf(v))
        {
            if (id.startsWithIgnoreCase("META_OUTZ_R"))
                return "The output impedance of what feeds " + id.substring(11)
                       + ": it follows the circuit wired there.";
            const juce::String name = storedName(facts, id);
            if (name.isNotEmpty())
                setBy.addIfNotAlreadyThere(name);
        }
    if (!setBy.isEmpty())
        return "Follows " + setBy.joinIntoString(", ") + ".";
    return "A fixed part of this circuit.";
}

struct wire
{
    juce::Point<int> a, b;
};

struct flag
{
    juce::Point<int> at;
    juce::String name;
    juce::String direction; // "In", "Out" or "" (ground)
};

// A part laid out in a row of its own, y measured from the row's top.
struct placedpart
{
    const part* p = nullptr;
    juce::String orient;
    juce::Point<int> anchor;
    std::vector<wire> wires;
    std::vector<flag> grounds;
    std::vector<std::pair<juce::String, juce::Point<int>>> attachments; // (node, point on its bus)
    int left = 0, right = 0, height = 0;
    int row = 0, rowTop = 0;
};

void addWire(std::vector<wire>& wires, juce::Point<int> a, juce::Point<int> b)
{
    if (a != b)
        wires.push_back({ a, b });
}

juce::String stockKindOf(const juce::String& model)
{
    for (const char* variant : { "dc", "pz" })
        if (const stockmodel* m = qv::findStockModel(model, variant))
            return m->kind;
    return {};
}

// The parameter spelling of a name the circuit stores (ignoring case), or "".
juce::String storedName(const circuitfacts& facts, const juce::String& name)
{
    for (const auto& [key, value] : facts.parameters)
        if (key.equalsIgnoreCase(name))
            return key;
    return {};
}

// The circuit parameter a drawn part stands for: the first identifier of its
// values that the circuit stores with the expected kind of value, else
// (unless strict) the first it stores at all, else the fallback (the part's
// own deck name). Resistors and capacitors are strict: their editors work on
// component codes, and a resistor that follows a number of the engine's own
// (the source impedance) is no value for the player to set.
juce::String parameterFor(const circuitfacts& facts, const juce::StringArray& values,
                          bool (*expected)(const juce::var&), const juce::String& fallback, bool strict = false)
{
    juce::StringArray ids;
    for (const auto& v : values)
        for (const auto& id : identifiersOf(v))
            ids.addIfNotAlreadyThere(id);
    juce::String anyStored;
    for (const auto& id : ids)
    {
        const juce::String name = storedName(facts, id);
        if (name.isEmpty())
            continue;
        if (expected != nullptr && expected(facts.parameters.at(name)))
            return name;
        if (anyStored.isEmpty())
            anyStored = name;
    }
    return anyStored.isNotEmpty() && !strict ? anyStored : fallback;
}

bool holdsResistorCode(const juce::var& v) { return v.isInt64(); }
bool holdsCapacitorCode(const juce::var& v) { return v.isInt(); }
bool holdsNumber(const juce::var& v) { return v.isDouble(); }
bool holdsText(const juce::var& v) { return v.isString(); }

// The transistor polarity of a model: the model token itself, or the type
// of its ".model" card in the text.
bool isPnp(const juce::String& model, const juce::StringArray& lines)
{
    if (model.equalsIgnoreCase("PNP"))
        return true;
    for (const auto& line : lines)
    {
        auto tokens = juce::StringArray::fromTokens(line.replaceCharacter('(', ' '), " \t", "");
        tokens.removeEmptyStrings();
        if (tokens.size() >= 3 && tokens[0].equalsIgnoreCase(".model") && tokens[1].equalsIgnoreCase(model))
            return tokens[2].equalsIgnoreCase("PNP");
    }
    return false;
}

std::vector<part> partsOf(const circuitfacts& facts, const std::vector<deckelement>& elements,
                          juce::StringArray& pinSources, juce::StringArray& problems)
{
    std::vector<part> parts;
    // Potentiometer halves "R1.XU3" and "R2.XU3" make one part.
    std::map<juce::String, std::vector<const deckelement*>> pots;
    juce::StringArray potOrder;

    for (const auto& e : elements)
    {
        const juce::juce_wchar letter = juce::CharacterFunctions::toUpperCase(e.name[0]);
        const auto fail = [&](const juce::String& why) {
            problems.add(facts.typeName + ": " + e.name + " " + why);
        };
        if (letter == 'R' && e.name.indexOfChar('.') == 2 && (e.name[1] == '1' || e.name[1] == '2'))
        {
            const juce::String instance = e.name.substring(3);
            if (!pots.count(instance))
                potOrder.add(instance);
            pots[instance].push_back(&e);
            continue;
        }
        part p;
        p.deckNames.add(e.name);
        p.value = e.value;
        const auto twoNodes = [&] {
            if (e.nodes.size() != 2)
                fail("has " + juce::String(e.nodes.size()) + " nodes");
            p.pinNodes = { e.nodes[0], e.nodes[1] };
        };
        switch (letter)
        {
            case 'R':
                p.symbolName = "res";
                p.instName = parameterFor(facts, { e.value }, holdsResistorCode, e.name, true);
                twoNodes();
                break;
            case 'C':
                p.symbolName = "cap";
                p.instName = parameterFor(facts, { e.value }, holdsCapacitorCode, e.name, true);
                twoNodes();
                break;
            case 'L':
                p.symbolName = "ind";
                p.instName = parameterFor(facts, { e.value }, holdsNumber, e.name);
                twoNodes();
                break;
            case 'D':
                p.symbolName = "diode";
                p.instName = parameterFor(facts, { e.value }, holdsText, e.name);
                twoNodes();
                break;
            case 'V':
            {
                twoNodes();
                const juce::String a = p.pinNodes[0], b = p.pinNodes[1];
                // A source that feeds an input pin stands for what the module
                // wires to that pin: the pin is drawn instead.
                const juce::String fed = isGround(b) ? a : (isGround(a) ? b : juce::String());
                if (fed.isNotEmpty() && facts.inputPins.contains(fed))
                {
                    pinSources.add(e.name);
                    continue;
                }
                const bool ac = e.value.containsWholeWordIgnoreCase("AC");
                p.symbolName = ac ? "sine" : "fixed_voltage";
                p.instName = parameterFor(facts, { e.value }, holdsNumber, e.name);
                break;
            }
            case 'G':
                // A controlled current source: drawn by its output leads.
                if (e.nodes.size() != 4)
                    fail("has " + juce::String(e.nodes.size()) + " nodes");
                p.symbolName = "sine";
                p.instName = e.name;
                p.pinNodes = { e.nodes[0], e.nodes[1] };
                break;
            case 'Q':
            {
                auto tokens = juce::StringArray::fromTokens(e.value, " \t", "");
                const juce::String model = tokens[tokens.size() - 1];
                p.symbolName = isPnp(model, facts.netlistLines) ? "pnp" : "npn";
                p.instName = parameterFor(facts, {}, nullptr, e.name);
                if (e.nodes.size() < 3)
                    fail("has too few nodes");
                p.pinNodes = { e.nodes[0], e.nodes[1], e.nodes[2] };
                break;
            }
            case 'J':
                p.symbolName = "njf";
                p.instName = e.name;
                if (e.nodes.size() != 3)
                    fail("has " + juce::String(e.nodes.size()) + " nodes");
                p.pinNodes = { e.nodes[0], e.nodes[1], e.nodes[2] };
                break;
            case 'X':
            {
                const juce::String kind = stockKindOf(e.value);
                p.symbolName = kind == "opamp" ? "opamp" : kind;
                if (p.symbolName != "triode" && p.symbolName != "tetrode" && p.symbolName != "opamp")
                {
                    fail("plays " + e.value + ", which has no symbol");
                    continue;
                }
                const juce::String row = storedName(facts, e.name.substring(1));
                p.instName = row.isNotEmpty() ? row : e.name;
                for (const auto& n : e.nodes)
                    p.pinNodes.push_back(n);
                break;
            }
            default:
                fail("is of a kind the drawings have no symbol for");
                continue;
        }
        p.info = infoFor(facts, p, { e.value });
        parts.push_back(p);
    }

    for (const auto& instance : potOrder)
    {
        const auto& halves = pots[instance];
        part p;
        juce::StringArray values;
        for (const auto* h : halves)
        {
            p.deckNames.add(h->name);
            values.add(h->value);
        }
        p.value = values.joinIntoString(" ");
        p.instName = parameterFor(facts, values, holdsResistorCode, instance, true);
        if (halves.size() == 1 || halves[0]->nodes.size() != 2 || halves[1]->nodes.size() != 2)
        {
            p.symbolName = "r_adjustable";
            p.pinNodes = { halves[0]->nodes[0], halves[0]->nodes[1] };
        }
        else
        {
            // The wiper is the node the two halves share.
            const auto& h1 = halves[0]->nodes;
            const auto& h2 = halves[1]->nodes;
            juce::String wiper = h1.contains(h2[0]) ? h2[0] : h2[1];
            if (!h1.contains(wiper))
                problems.add(facts.typeName + ": the halves of " + instance + " share no node");
            const juce::String end1 = h1[0] == wiper ? h1[1] : h1[0];
            const juce::String end2 = h2[0] == wiper ? h2[1] : h2[0];
            p.symbolName = "r_pot";
            // A grounded end goes at the bottom, where the ground symbol
            // hangs clear of the pot.
            if (isGround(end1) && !isGround(end2))
                p.pinNodes = { end2, end1, wiper };
            else
                p.pinNodes = { end1, end2, wiper };
        }
        p.info = infoFor(facts, p, values);
        parts.push_back(p);
    }
    return parts;
}

// Which symbol's leads a part uses: the picture symbols draw from their own
// picture, whose source has the same name.
juce::String geometryName(const juce::String& symbolName)
{
    return symbolName == "ind" ? juce::String("inductance") : symbolName;
}

// Lays one part out in a row whose top is y 0.
placedpart placePart(const part& p, const symbol& s, const std::map<juce::String, int>& busX)
{
    placedpart pp;
    pp.p = &p;
    const auto xOf = [&](const juce::String& node) { return busX.at(node); };

    int groundPins = 0, livePins = 0;
    for (const auto& n : p.pinNodes)
        (isGround(n) ? groundPins : livePins) += (n.isNotEmpty() ? 1 : 0);

    const bool twoTerminal = p.pinNodes.size() == 2 && s.pins.size() == 2;
    juce::Point<int> reference; // where the chosen anchor puts the symbol's bounds
    int lanesAbove = 0, lanesBelow = 0;

    if (twoTerminal && groundPins == 0 && p.pinNodes[0] != p.pinNodes[1])
    {
        // Lying between its two buses, its first lead towards its first node.
        const bool firstLeft = xOf(p.pinNodes[0]) < xOf(p.pinNodes[1]);
        pp.orient = firstLeft ? "R270" : "R90";
        const int leftX = std::min(xOf(p.pinNodes[0]), xOf(p.pinNodes[1]));
        reference = { leftX + kPartOffset, kLane };
    }
    else if (twoTerminal && groundPins == 1)
    {
        // Hanging from its bus to ground, the live lead on top.
        pp.orient = isGround(p.pinNodes[0]) ? "R180" : "R0";
        const juce::String live = isGround(p.pinNodes[0]) ? p.pinNodes[1] : p.pinNodes[0];
        reference = { xOf(live) + kPartOffset, kStub + kLane };
    }
    else
    {
        pp.orient = "R0";
        int leftmost = std::numeric_limits<int>::max();
        for (const auto& n : p.pinNodes)
            if (n.isNotEmpty() && !isGround(n))
                leftmost = std::min(leftmost, xOf(n));
        if (leftmost == std::numeric_limits<int>::max())
            leftmost = kFirstColumn;
        lanesAbove = lanesBelow = kStub + kLane * (int) s.pins.size();
        reference = { leftmost + kDeviceOffset, lanesAbove };
    }

    // The anchor that puts the bounds' top-left corner at the reference.
    const auto origin = boundsAt(s, { 0, 0 }, pp.orient).getPosition();
    pp.anchor = reference - origin;
    const auto bounds = boundsAt(s, pp.anchor, pp.orient);
    pp.left = bounds.getX();
    pp.right = bounds.getRight();
    int bottom = bounds.getBottom();

    const auto symbolTop = bounds.getY();
    const auto symbolBottom = bounds.getBottom();
    for (size_t i = 0; i < p.pinNodes.size() && i < s.pins.size(); ++i)
    {
        const juce::String& node = p.pinNodes[i];
        if (node.isEmpty())
            continue;
        const auto local = s.pins[i];
        const auto at = placePoint(s, pp.anchor, pp.orient, local);
        // The lead's direction after placement.
        const auto beyond = placePoint(s, pp.anchor, pp.orient, local + outwardOf(s, local));
        const juce::Point<int> dir { juce::jlimit(-1, 1, beyond.x - at.x), juce::jlimit(-1, 1, beyond.y - at.y) };
        const int k = (int) i;
        if (isGround(node))
        {
            const auto end = at + dir * kStub;
            addWire(pp.wires, at, end);
            pp.grounds.push_back({ end, "0", {} });
            bottom = std::max(bottom, end.y + 16);
            continue;
        }
        const int x = xOf(node);
        if (dir.x != 0 && (x - at.x) * dir.x >= 0)
        {
            addWire(pp.wires, at, { x, at.y });
            pp.attachments.push_back({ node, { x, at.y } });
        }
        else if (dir.y != 0)
        {
            const auto end = at + dir * (kStub + kLane * k);
            addWire(pp.wires, at, end);
            addWire(pp.wires, end, { x, end.y });
            pp.attachments.push_back({ node, { x, end.y } });
            bottom = std::max(bottom, end.y);
        }
        else
        {
            // The bus lies behind the lead: round the part above (left leads)
            // or below (right leads).
            const auto out = at + dir * kStub;
            const int laneY = dir.x < 0 ? symbolTop - kStub - kLane * k : symbolBottom + kStub + kLane * k;
            addWire(pp.wires, at, out);
            addWire(pp.wires, out, { out.x, laneY });
            addWire(pp.wires, { out.x, laneY }, { x, laneY });
            pp.attachments.push_back({ node, { x, laneY } });
            pp.left = std::min(pp.left, out.x);
            pp.right = std::max(pp.right, out.x);
            bottom = std::max(bottom, laneY);
        }
    }
    for (const auto& w : pp.wires)
    {
        pp.left = std::min({ pp.left, w.a.x, w.b.x });
        pp.right = std::max({ pp.right, w.a.x, w.b.x });
    }
    pp.height = std::max(bottom, symbolBottom + lanesBelow) + kLane;
    return pp;
}

juce::String asText(juce::Point<int> p)
{
    return juce::String(p.x) + " " + juce::String(p.y);
}
} // namespace

bool readSymbol(const juce::File& svg, symbol& out, juce::String& problem)
{
    const auto xml = juce::XmlDocument::parse(svg);
    if (xml == nullptr || !xml->hasTagName("svg"))
    {
        problem = svg.getFullPathName() + " is no SVG";
        return false;
    }
    out = {};
    out.width = xml->getIntAttribute("width");
    out.height = xml->getIntAttribute("height");
    std::map<int, juce::Point<int>> pins;
    std::function<void(const juce::XmlElement&)> scan = [&](const juce::XmlElement& e) {
        const juce::String id = e.getStringAttribute("id");
        if (e.hasTagName("line") && id.startsWith("pin"))
            pins[id.substring(3).getIntValue()] = { juce::roundToInt(e.getDoubleAttribute("x1")),
                                                    juce::roundToInt(e.getDoubleAttribute("y1")) };
        for (const auto* child : e.getChildIterator())
            scan(*child);
    };
    scan(*xml);
    int expected = 1;
    for (const auto& [index, point] : pins)
    {
        if (index != expected++)
        {
            problem = svg.getFullPathName() + " numbers its leads with a gap";
            return false;
        }
        out.pins.push_back(point);
    }
    if (out.width <= 0 || out.height <= 0)
    {
        problem = svg.getFullPathName() + " has no size";
        return false;
    }
    return true;
}

bool readSymbols(const juce::File& folder, symboltable& out, juce::String& problem)
{
    for (const auto& f : folder.findChildFiles(juce::File::findFiles, false, "*.svg"))
        if (!readSymbol(f, out[f.getFileNameWithoutExtension()], problem))
            return false;
    return true;
}

juce::Point<int> placePoint(const symbol& s, juce::Point<int> anchor, const juce::String& o, juce::Point<int> local)
{
    const int w = s.width, h = s.height;
    int sx = 1, sy = 1, turn = 0, dx = 0, dy = 0;
    if (o == "R90")
        turn = 1, dx = h;
    else if (o == "R180")
        turn = 2, dx = w, dy = h;
    else if (o == "R270")
        turn = 3, dy = w;
    else if (o == "M0")
        sx = -1, dx = w;
    else if (o == "M90")
        sy = -1, turn = 1;
    else if (o == "M180")
        sy = -1, dy = h;
    else if (o == "M270")
        sx = -1, turn = 1, dx = h, dy = w;
    juce::Point<int> p { local.x * sx, local.y * sy };
    for (int i = 0; i < turn; ++i)
        p = { -p.y, p.x }; // a quarter turn clockwise on screen
    const auto b = boundsAt(s, anchor, o);
    return { p.x + dx + b.getX(), p.y + dy + b.getY() };
}

std::vector<deckelement> readDeckElements(const juce::StringArray& lines)
{
    std::vector<deckelement> out;
    for (const auto& raw : lines)
    {
        const juce::String line = raw.trim();
        if (line.isEmpty() || line[0] == '*' || line[0] == ';' || line[0] == '.' || line[0] == '+')
            continue;
        auto tokens = juce::StringArray::fromTokens(line, " \t", "");
        tokens.removeEmptyStrings();
        if (tokens.size() < 2)
            continue;
        deckelement e;
        e.name = tokens[0];
        const juce::juce_wchar letter = juce::CharacterFunctions::toUpperCase(e.name[0]);
        int nodeCount = 2;
        if (letter == 'G' || letter == 'E')
            nodeCount = 4;
        else if (letter == 'J')
            nodeCount = 3;
        else if (letter == 'Q')
            nodeCount = tokens.size() >= 6 ? 4 : 3;
        else if (letter == 'X')
            nodeCount = tokens.size() - 2;
        nodeCount = juce::jlimit(0, tokens.size() - 1, nodeCount);
        for (int i = 1; i <= nodeCount; ++i)
            e.nodes.add(tokens[i]);
        juce::StringArray rest;
        for (int i = nodeCount + 1; i < tokens.size(); ++i)
            rest.add(tokens[i]);
        e.value = rest.joinIntoString(" ");
        out.push_back(e);
    }
    return out;
}

juce::String drawCircuit(const circuitfacts& facts, const symboltable& symbols, juce::StringArray& problems)
{
    const auto elements = readDeckElements(facts.netlistLines);
    juce::StringArray pinSources;
    const std::vector<part> parts = partsOf(facts, elements, pinSources, problems);

    // Every node with a drawn lead or a pin, in order of first use.
    juce::StringArray nodes;
    for (const auto& p : parts)
        for (const auto& n : p.pinNodes)
            if (n.isNotEmpty() && !isGround(n))
                nodes.addIfNotAlreadyThere(n);
    for (const auto& pins : { facts.inputPins, facts.outputPins })
        for (const auto& pin : pins)
            if (nodes.contains(pin))
                nodes.addIfNotAlreadyThere(pin);

    // Columns: the signal's distance from the inputs. A supply pin is reached
    // but not passed through, or every stage it feeds would sit beside the
    // input.
    std::map<juce::String, std::set<juce::String>> neighbours;
    for (const auto& p : parts)
        for (const auto& a : p.pinNodes)
            for (const auto& b : p.pinNodes)
                if (a != b && nodes.contains(a) && nodes.contains(b))
                    neighbours[a].insert(b);
    juce::StringArray starts, supplies;
    for (const auto& pin : facts.inputPins)
        if (nodes.contains(pin))
            (pin.startsWithIgnoreCase("In") ? starts : supplies).add(pin);
    std::map<juce::String, int> distance;
    int next = 0;
    const auto spread = [&](const juce::StringArray& from, int base) {
        std::deque<juce::String> queue;
        for (const auto& n : from)
            if (!distance.count(n))
            {
                distance[n] = base;
                queue.push_back(n);
            }
        while (!queue.empty())
        {
            const auto n = queue.front();
            queue.pop_front();
            next = std::max(next, distance[n] + 1);
            if (supplies.contains(n) && !starts.contains(n))
                continue;
            for (const auto& m : neighbours[n])
                if (!distance.count(m))
                {
                    distance[m] = distance[n] + 1;
                    queue.push_back(m);
                }
        }
    };
    spread(starts, 0);
    for (const auto& n : nodes)
        if (!distance.count(n))
            spread({ n }, next);

    juce::StringArray ordered = nodes;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const juce::String& a, const juce::String& b) { return distance[a] < distance[b]; });
    std::map<juce::String, int> busX;
    for (int i = 0; i < ordered.size(); ++i)
        busX[ordered[i]] = kFirstColumn + kColumnStep * i;
    const int rightEdge = kFirstColumn + kColumnStep * std::max(0, ordered.size() - 1) + 96;

    // Parts in the order the signal meets them, packed into rows where their
    // extents leave room.
    std::vector<placedpart> placed;
    for (const auto& p : parts)
    {
        const auto it = symbols.find(geometryName(p.symbolName));
        if (it == symbols.end() || it->second.pins.size() < p.pinNodes.size())
        {
            problems.add(facts.typeName + ": no symbol with " + juce::String((int) p.pinNodes.size())
                         + " leads for " + p.deckNames.joinIntoString(" "));
            continue;
        }
        placed.push_back(placePart(p, it->second, busX));
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const placedpart& a, const placedpart& b) { return a.left < b.left; });
    std::vector<std::vector<std::pair<int, int>>> rows;
    std::vector<int> rowHeights;
    for (auto& pp : placed)
    {
        size_t r = 0;
        for (; r < rows.size(); ++r)
        {
            bool free = true;
            for (const auto& [l, rr] : rows[r])
                free = free && (pp.right + kLane * 2 < l || pp.left > rr + kLane * 2);
            if (free)
                break;
        }
        if (r == rows.size())
        {
            rows.emplace_back();
            rowHeights.push_back(0);
        }
        rows[r].push_back({ pp.left, pp.right });
        rowHeights[r] = std::max(rowHeights[r], pp.height);
        pp.row = (int) r;
    }
    std::vector<int> rowTops;
    int y = 0;
    for (int h : rowHeights)
    {
        rowTops.push_back(y);
        y += h + kBandGap;
    }

    std::vector<wire> wires;
    std::vector<flag> flags;
    juce::StringArray exposedLines;
    std::map<juce::String, std::set<int>> busStops;
    juce::Rectangle<int> extent;
    const auto include = [&](juce::Point<int> p) {
        extent = extent.getUnion(juce::Rectangle<int>(p.x, p.y, 1, 1));
    };
    for (auto& pp : placed)
    {
        const juce::Point<int> shift { 0, rowTops[(size_t) pp.row] };
        pp.anchor += shift;
        for (auto& w : pp.wires)
        {
            wires.push_back({ w.a + shift, w.b + shift });
            include(w.a + shift);
            include(w.b + shift);
        }
        for (auto& g : pp.grounds)
        {
            flags.push_back({ g.at + shift, g.name, g.direction });
            include(g.at + shift + juce::Point<int>(16, 16));
        }
        for (auto& [node, at] : pp.attachments)
            busStops[node].insert(at.y + shift.y);
        const auto& s = symbols.at(geometryName(pp.p->symbolName));
        const auto b = boundsAt(s, pp.anchor, pp.orient);
        include(b.getTopLeft());
        include(b.getBottomRight());
    }

    // The exposed values in a row of their own below the parts.
    const int exposedY = extent.getBottom() + 48;
    for (size_t i = 0; i < facts.exposed.size(); ++i)
    {
        const juce::Point<int> at { kFirstColumn + 176 * (int) i, exposedY };
        exposedLines.add("SYMBOL " + facts.exposed[i].second + " " + asText(at) + " R0");
        exposedLines.add("SYMATTR InstName " + facts.exposed[i].first);
        include(at);
        include(at + juce::Point<int>(48, 48));
    }

    // The pins, each on a row of its own above the parts: inputs at the left
    // edge, outputs at the right.
    int pinRow = 0;
    for (const auto& [pins, direction] : { std::pair(facts.inputPins, "In"), std::pair(facts.outputPins, "Out") })
        for (const auto& pin : pins)
        {
            // A pin that no element of the text reaches (a supply read as a
            // value, say) still gets its place, so the module's wires to it
            // have somewhere to end.
            const int py = -kPinRow * ++pinRow;
            const juce::Point<int> at { juce::String(direction) == "In" ? 16 : rightEdge, py };
            flags.push_back({ at, pin, direction });
            include(at);
            if (!busX.count(pin))
                continue;
            addWire(wires, at, { busX[pin], py });
            busStops[pin].insert(py);
        }

    // Each bus runs through its stops in pieces, so every wire ends where
    // another begins. A node that only one lead reaches keeps its name there.
    for (const auto& [node, stops] : busStops)
    {
        const int x = busX[node];
        if (stops.size() == 1)
            flags.push_back({ { x, *stops.begin() }, node, {} });
        for (auto it = stops.begin(); std::next(it) != stops.end(); ++it)
            addWire(wires, { x, *it }, { x, *std::next(it) });
    }

    juce::StringArray out;
    out.add("Version 4");
    out.add("SHEET 1 " + juce::String(extent.getRight() + 32) + " " + juce::String(extent.getBottom() + 32));
    for (const auto& w : wires)
        out.add("WIRE " + asText(w.a) + " " + asText(w.b));
    for (const auto& f : flags)
    {
        out.add("FLAG " + asText(f.at) + " " + f.name);
        if (f.direction.isNotEmpty())
            out.add("IOPIN " + asText(f.at) + " " + f.direction);
    }
    for (const auto& pp : placed)
    {
        out.add("SYMBOL " + pp.p->symbolName + " " + asText(pp.anchor) + " " + pp.orient);
        out.add("SYMATTR InstName " + pp.p->instName);
        if (pp.p->value.isNotEmpty())
            out.add("SYMATTR Value " + pp.p->value);
        out.add("SYMATTR SpiceLine " + pp.p->deckNames.joinIntoString(" "));
        if (pp.p->info.isNotEmpty())
            out.add("SYMATTR Value2 " + pp.p->info);
    }
    out.addArray(exposedLines);
    if (!pinSources.isEmpty())
        out.add("TEXT 16 " + juce::String(extent.getBottom() + 24) + " Left 2 ;input sources: "
                + pinSources.joinIntoString(" "));
    // The frame fixes the panel's extent around the symbols and the pins'
    // names.
    out.add("RECTANGLE Normal " + juce::String(extent.getX() - 32) + " " + juce::String(extent.getY() - 16) + " "
            + juce::String(extent.getRight() + 32) + " " + juce::String(extent.getBottom() + 16));
    return out.joinIntoString("\n") + "\n";
}

juce::MemoryBlock renderPicture(const juce::File& svg)
{
    juce::MemoryBlock bytes;
    auto drawable = juce::Drawable::createFromSVGFile(svg);
    symbol s;
    juce::String problem;
    if (drawable == nullptr || !readSymbol(svg, s, problem))
        return bytes;
    juce::Image image(juce::Image::ARGB, s.width, s.height, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        drawable->draw(g, 1.0f);
    }
    juce::MemoryOutputStream stream(bytes, false);
    juce::PNGImageFormat().writeImageToStream(image, stream);
    return bytes;
}

int makeDrawings(const juce::File& symbolsFolder, const juce::File& picturesFolder, const juce::File& out,
                 juce::String& problem)
{
    symboltable symbols;
    if (!readSymbols(symbolsFolder, symbols, problem) || !readSymbols(picturesFolder, symbols, problem))
        return -1;
    if (!out.createDirectory())
    {
        problem = "cannot make " + out.getFullPathName();
        return -1;
    }
    for (const auto& f : picturesFolder.findChildFiles(juce::File::findFiles, false, "*.svg"))
    {
        const auto png = renderPicture(f);
        const auto target = out.getChildFile(f.getFileNameWithoutExtension() + ".png");
        if (png.isEmpty() || !target.replaceWithData(png.getData(), png.getSize()))
        {
            problem = "cannot draw " + target.getFullPathName();
            return -1;
        }
    }

    fillCircuitRegistry();
    buildStockModels();
    juce::StringArray problems;
    int made = 0;
    for (int i = 0; i < circuitRegistry::size(); ++i)
    {
        const juce::String type = circuitRegistry::get(i).typeName;
        auto circuit = createFloatCircuit(type, 1, juce::ValueTree("circuit"), nullptr, nullptr);
        auto* spice = dynamic_cast<spicecircuit<float>*>(circuit.get());
        if (spice == nullptr)
            continue;
        const auto& definition = spice->modelA.definition;
        circuitfacts facts;
        facts.typeName = type;
        facts.netlistLines = definition.netlistLines[spicedefinition::acNetlist];
        facts.inputPins = definition.inputPins;
        facts.outputPins = definition.outputPins;
        const auto remember = [&](const juce::String& name) {
            const juce::var v = circuit->getStoredValue(name);
            if (!v.isVoid() && name.isNotEmpty())
                facts.parameters[name] = v;
        };
        for (const auto& row : definition.components)
            remember(row.name);
        for (const auto& e : readDeckElements(facts.netlistLines))
        {
            for (const auto& id : identifiersOf(e.value))
                if (storedName(facts, id).isEmpty())
                    remember(id);
            if (storedName(facts, e.name.substring(1)).isEmpty())
                remember(e.name.substring(1));
        }
        // Values outside the component table, shown as exposed values.
        const auto properties = circuit->getProperties();
        for (int k = 0; k < properties.getNumProperties(); ++k)
        {
            const juce::String name = properties.getPropertyName(k).toString();
            if (definition.findComponent(name) != nullptr)
                continue;
            const juce::var v = properties.getProperty(properties.getPropertyName(k));
            const char* kind = v.isDouble() ? "exposed_float" : v.isString() ? "exposed_string" : "exposed_integer";
            facts.exposed.push_back({ name, kind });
        }
        // The operating point a valve stage reports.
        for (const char* row : { "<idleCurrent>", "<idleHT>", "<idleBias>" })
            if (definition.findComponent(row) != nullptr)
            {
                facts.exposed.push_back({ "textStats", "exposed_textreport" });
                break;
            }
        const auto text = drawCircuit(facts, symbols, problems);
        if (!out.getChildFile(type + ".asc").replaceWithText(text, false, false, "\n"))
        {
            problem = "cannot write " + out.getChildFile(type + ".asc").getFullPathName();
            return -1;
        }
        ++made;
    }
    // The C-program circuit has no deck to lay out: its drawing is the
    // program between its pins, and a click on it opens the source editor.
    const juce::String program = "Version 4\n"
                                 "SHEET 1 352 160\n"
                                 "WIRE 16 64 152 64\n"
                                 "WIRE 200 64 336 64\n"
                                 "FLAG 16 64 In\n"
                                 "IOPIN 16 64 In\n"
                                 "FLAG 336 64 Out\n"
                                 "IOPIN 336 64 Out\n"
                                 "SYMBOL tweak_sourcecode 152 40 R0\n"
                                 "SYMATTR InstName SOURCE\n"
                                 "SYMATTR Value2 The C program of the module: click to compile it and map its parameters.\n"
                                 "TEXT 16 128 Left 2 ;a C program from the module's archive\n"
                                 "RECTANGLE Normal -16 -16 368 160\n";
    if (!out.getChildFile("tcc_circuit.asc").replaceWithText(program, false, false, "\n"))
    {
        problem = "cannot write " + out.getChildFile("tcc_circuit.asc").getFullPathName();
        return -1;
    }
    ++made;
    if (!problems.isEmpty())
    {
        problem = problems.joinIntoString("\n");
        return -1;
    }
    return made;
}
} // namespace qvascgen
