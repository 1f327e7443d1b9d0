#include "presets/boundedsvg.h"

#include "presets/regularfile.h"

#include "circuits/framework/boundedxml.h"
#include "presets/archivepathpolicy.h"
#include "presets/imagebounds.h"
#include "presets/regularfile.h"
#include "presets/simplearchive.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace
{
using juce::String;
using juce::XmlElement;

// JUCE's SVG parser reads a number as this.
float safeFloat (const String& s)
{
    const auto n = s.getFloatValue();
    return std::isfinite (n) ? n : 0.0f;
}

// The id a link names, as the parser takes it ("#a" names "a").
String linkedId (const XmlElement& e)
{
    const auto link = e.getStringAttribute ("xlink:href");
    return link.startsWithChar ('#') ? link.substring (1) : String();
}

// A "url(#a)" value's id, as the parser takes it.
String urlId (const String& value)
{
    if (! value.startsWithIgnoreCase ("url"))
        return {};
    return value.fromFirstOccurrenceOf ("#", false, false).upToLastOccurrenceOf (")", false, false).trim();
}

bool isIdentifierChar (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetter (c) || c == '-';
}

// Where a property's value lies in a style list, as the parser finds it;
// -1 when it does not.
juce::Range<int> styleValueRange (const String& list, const String& name)
{
    for (int i = 0;; ++i)
    {
        i = list.indexOf (i, name);
        if (i < 0)
            return { -1, -1 };
        if ((i == 0 || ! isIdentifierChar (list[i - 1])) && ! isIdentifierChar (list[i + name.length()]))
        {
            const auto colon = list.indexOfChar (i, ':');
            if (colon < 0)
                return { -1, -1 };
            auto end = list.indexOfChar (colon, ';');
            if (end < 0)
                end = list.length();
            return { colon + 1, end };
        }
    }
}

// A property's value in a style list ("fill: url(#a); stroke: none").
String styleValue (const String& list, const String& name)
{
    const auto at = styleValueRange (list, name);
    return at.getStart() < 0 ? String() : list.substring (at.getStart(), at.getEnd()).trim();
}

bool isShape (const String& tag)
{
    return tag == "path" || tag == "rect" || tag == "circle" || tag == "ellipse" || tag == "line" || tag == "polyline"
           || tag == "polygon";
}

// One cost of the parser's work: what it visits and walks past, how often
// an element's style is looked up in the style sheet, how many bytes the
// sheet grows by, and the pixels of the pictures it draws. Sums grow to
// infinity rather than wrap.
struct Cost
{
    double work = 0, sheetLookups = 0, sheetBytes = 0, pixels = 0;

    Cost& operator+= (const Cost& o)
    {
        work += o.work;
        sheetLookups += o.sheetLookups;
        sheetBytes += o.sheetBytes;
        pixels += o.pixels;
        return *this;
    }
};

// The document as JUCE's parser walks it, with what it costs the parser to
// follow each reference. Every function below mirrors one of the parser's,
// and follows what it follows: a reference is counted for every element it
// may name, a style sheet's reference for every element it may name, so
// the cost is never less than the parser's. Each function's cost depends on
// the element alone, so each is reckoned once; one reached again while it
// is being reckoned is a cycle, which the parser would follow until its
// stack overflows.
class ReferenceModel
{
public:
    explicit ReferenceModel (const XmlElement& root)
    {
        // The elements in the order the parser's look-ups walk them.
        struct Pending
        {
            const XmlElement* e;
            int parent, depth;
        };
        std::vector<Pending> stack { { &root, -1, 0 } };
        while (! stack.empty())
        {
            const auto p = stack.back();
            stack.pop_back();
            const int index = (int) nodes.size();
            Node n;
            n.e = p.e;
            n.parent = p.parent;
            n.depth = p.depth;
            n.tag = p.e->isTextElement() ? String() : p.e->getTagNameWithoutNamespace();
            nodes.push_back (n);
            // The parser starts its look-ups at the root's children and
            // passes over a <defs> of the id asked for.
            if (index > 0 && ! p.e->isTextElement() && ! p.e->hasTagName ("defs") && p.e->hasAttribute ("id"))
                withId[p.e->getStringAttribute ("id")].push_back (index);
            if (p.parent >= 0)
                children[(size_t) p.parent].push_back (index);
            children.emplace_back();
            std::vector<const XmlElement*> inOrder;
            for (const auto* c : p.e->getChildIterator())
                inOrder.push_back (c);
            for (auto c = inOrder.rbegin(); c != inOrder.rend(); ++c)
                stack.push_back ({ *c, index, p.depth + 1 });
        }
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            const auto& n = nodes[i];
            if (n.tag == "style")
                sheetHasUrl = sheetHasUrl || n.e->getAllSubText().containsIgnoreCase ("url");
            if (n.e->hasTagNameIgnoringNamespace ("clipPath"))
                clipPaths.push_back ((int) i);
        }
        // What each element's fill, stroke and clip path come from: the
        // nearest element (itself or up) that sets it in an attribute or its
        // style, and whether a style sheet may set it on the way there.
        for (auto& n : nodes)
        {
            const bool styled = n.e->getStringAttribute ("style").isNotEmpty();
            const bool sheet = ! styled && n.e->hasAttribute ("class");
            n.sheetDepth = (n.parent >= 0 ? nodes[(size_t) n.parent].sheetDepth : 0) + (sheet ? 1 : 0);
            for (int k = 0; k < 3; ++k)
            {
                static const char* const names[] = { "fill", "stroke", "clip-path" };
                auto& from = n.from[k];
                const auto* parent = n.parent >= 0 ? &nodes[(size_t) n.parent].from[k] : nullptr;
                String value;
                if (n.e->hasAttribute (names[k]))
                    value = n.e->getStringAttribute (names[k]);
                else if (styled)
                    value = styleValue (n.e->getStringAttribute ("style"), names[k]);
                if (n.e->hasAttribute (names[k]) || value.isNotEmpty())
                {
                    from.id = urlId (value);
                    from.bySheet = false;
                }
                else if (parent != nullptr)
                {
                    from = *parent;
                    from.bySheet = from.bySheet || (sheet && sheetHasUrl);
                }
                else
                    from.bySheet = sheet && sheetHasUrl;
            }
        }
        memo.assign (nodes.size() * kinds, {});
    }

    // The whole parse, as Drawable::createFromSVG starts it; empty when it
    // is within the bounds, otherwise why not.
    String check()
    {
        auto cost = call (subsClipped, 0, 1);
        if (failure.isEmpty())
        {
            const auto total = cost.work + cost.sheetLookups * cost.sheetBytes / 8.0;
            if (! (total <= qv::kMaxSvgWork))
                failure = "resolving its references would take more than the bound of "
                          + String ((juce::int64) qv::kMaxSvgWork) + " steps";
            else if (! (cost.pixels <= (double) qv::kMaxImagePixels))
                failure = "its pictures, as often as it draws them, take more than "
                          + String (qv::kMaxImagePixels) + " pixels";
        }
        return failure;
    }

    // How many references the parser follows within each other at most,
    // once check() has run.
    int referenceNesting() const { return mostHops; }

    // What one picture takes in pixels each time the parser draws it.
    void setPicturePixels (const XmlElement* image, double pixels) { picturePixels[image] = pixels; }

private:
    struct From
    {
        String id;            // the reference set nearest, if any
        bool bySheet = false; // a style sheet may set it first
    };
    struct Node
    {
        const XmlElement* e = nullptr;
        int parent = -1, depth = 0, sheetDepth = 0;
        String tag;
        From from[3];   // fill, stroke, clip path
    };
    enum Kind
    {
        subsClipped,
        subsUnclipped,
        subElement,
        usePath,
        pathElement,
        useText,
        text,
        useImage,
        clip,
        kinds
    };
    struct Memo
    {
        bool done = false, running = false;
        Cost cost;
        int deeper = 0;   // how much deeper than its call it recursed
        int deeperHops = 0;   // and how many references deeper it followed
    };

    std::vector<Node> nodes;
    std::vector<std::vector<int>> children;   // of each node, in order
    std::unordered_map<String, std::vector<int>> withId;
    std::unordered_map<const XmlElement*, double> picturePixels;
    std::vector<int> clipPaths;
    bool sheetHasUrl = false;
    std::vector<Memo> memo;
    String failure;
    int deepest = 0;
    int hops = 0, mostHops = 0;   // references followed within each other

    double count() const { return (double) nodes.size(); }

    // What the parser's look-up of an id walks past: up to its one element,
    // or all of them.
    double lookup (const String& id) const
    {
        const auto found = withId.find (id);
        if (found != withId.end() && found->second.size() == 1)
            return (double) found->second.front() + 1;
        return count();
    }

    const std::vector<int>& targets (const String& id) const
    {
        static const std::vector<int> none;
        const auto found = withId.find (id);
        return found != withId.end() ? found->second : none;
    }

    Cost call (Kind kind, int index, int frames)
    {
        if (failure.isNotEmpty())
            return {};
        auto& m = memo[(size_t) index * kinds + (size_t) kind];
        if (m.running)
        {
            const auto* e = nodes[(size_t) index].e;
            failure = "its references loop (through <" + e->getTagName()
                      + (e->hasAttribute ("id") ? " id=\"" + e->getStringAttribute ("id") + "\"" : String()) + ">)";
            return {};
        }
        if (! m.done)
        {
            if (frames > qv::kMaxSvgNesting)
            {
                failure = "its references nest deeper than the parser may follow";
                return {};
            }
            const int saved = deepest, savedHops = mostHops;
            deepest = frames;
            mostHops = hops;
            m.running = true;
            auto cost = reckon (kind, index, frames);
            m.running = false;
            m.done = true;
            m.cost = cost;
            m.deeper = deepest - frames;
            m.deeperHops = mostHops - hops;
            deepest = std::max (saved, deepest);
            mostHops = std::max (savedHops, mostHops);
            if (! (cost.work <= qv::kMaxSvgWork * 4))
                failure = "resolving its references would take more than the bound of "
                          + String ((juce::int64) qv::kMaxSvgWork) + " steps";
            return cost;
        }
        if (frames + m.deeper > qv::kMaxSvgNesting)
            failure = "its references nest deeper than the parser may follow";
        deepest = std::max (deepest, frames + m.deeper);
        mostHops = std::max (mostHops, hops + m.deeperHops);
        return m.cost;
    }

    // Following a reference: the look-up, then what it names, deeper by the
    // look-up's own recursion.
    template <typename Each>
    Cost follow (const String& id, int frames, Each&& each)
    {
        Cost cost;
        cost.work += lookup (id);
        ++hops;
        for (const int t : targets (id))
            cost += each (t, frames + nodes[(size_t) t].depth + 2);
        --hops;
        return cost;
    }

    Cost shapeFill (int index)
    {
        Cost cost;
        const auto& n = nodes[(size_t) index];
        for (int k = 0; k < 2; ++k)
        {
            if (n.from[k].bySheet)
                cost.work += 2 * count();
            if (n.from[k].id.isEmpty())
                continue;
            cost.work += lookup (n.from[k].id);
            // A gradient takes its stops from the one it links to.
            for (const int t : targets (n.from[k].id))
                if (const auto link = linkedId (*nodes[(size_t) t].e); link.isNotEmpty())
                    cost.work += lookup (link);
        }
        return cost;
    }

    Cost reckon (Kind kind, int index, int frames)
    {
        const auto& n = nodes[(size_t) index];
        const auto& e = *n.e;
        Cost cost;
        switch (kind)
        {
            case subsClipped:
            case subsUnclipped:
                for (const int c : children[(size_t) index])
                {
                    cost += call (subElement, c, frames + 2);
                    if (kind == subsClipped)
                        cost += call (clip, c, frames + 2);
                }
                return cost;

            case subElement:
                cost.work += 8 + 2 * n.depth;
                cost.sheetLookups += 16.0 * n.sheetDepth;
                if (isShape (n.tag))
                {
                    cost.work += (e.getStringAttribute ("d").length() + e.getStringAttribute ("points").length()) / 4;
                    cost += shapeFill (index);
                }
                else if (n.tag == "use")
                {
                    cost += call (usePath, index, frames + 1);
                    cost += shapeFill (index);
                    cost += call (useText, index, frames + 1);
                    cost += call (useImage, index, frames + 1);
                }
                else if (n.tag == "g" || n.tag == "a" || n.tag == "svg")
                    cost += call (subsClipped, index, frames + 2);
                else if (n.tag == "text")
                    cost += call (text, index, frames + 1);
                else if (n.tag == "image")
                    cost += imageCost (e);
                else if (n.tag == "switch")
                {
                    if (const auto* g = e.getChildByName ("g"))
                        cost += call (subsClipped, childIndex (index, g), frames + 2);
                }
                else if (n.tag == "style")
                {
                    const auto sheet = (double) e.getAllSubText().length();
                    cost.sheetBytes += sheet;
                    cost.work += sheet / 8;
                }
                else if (n.tag == "defs")
                {
                    if (const auto* style = e.getChildByName ("style"))
                        cost.sheetBytes += (double) style->getAllSubText().length();
                }
                return cost;

            case usePath:
                return follow (linkedId (e), frames, [this] (int t, int f) { return call (pathElement, t, f); });

            case pathElement:
                if (isShape (nodes[(size_t) index].tag))
                    cost.work += 4 + (e.getStringAttribute ("d").length() + e.getStringAttribute ("points").length()) / 4;
                else if (n.tag == "use")
                    cost += call (usePath, index, frames + 1);
                return cost;

            case useText:
                return follow (linkedId (e), frames, [this] (int t, int f) {
                    const auto& target = *nodes[(size_t) t].e;
                    if (target.hasTagName ("use"))
                        return call (useText, t, f);
                    if (target.hasTagName ("text") || target.hasTagNameIgnoringNamespace ("tspan"))
                        return call (text, t, f);
                    return Cost();
                });

            case text:
                cost.work += 8 + 2 * n.depth;
                cost.sheetLookups += 8.0 * n.sheetDepth;
                for (const int c : children[(size_t) index])
                {
                    const auto* child = nodes[(size_t) c].e;
                    if (child->isTextElement())
                        cost.work += child->getText().length() / 4;
                    else if (child->hasTagNameIgnoringNamespace ("tspan"))
                        cost += call (text, c, frames + 1);
                }
                return cost;

            case useImage:
                return follow (linkedId (e), frames, [this] (int t, int f) {
                    const auto& target = *nodes[(size_t) t].e;
                    if (target.hasTagName ("use"))
                        return call (useImage, t, f);
                    if (target.hasTagName ("image"))
                        return imageCost (target);
                    return Cost();
                });

            case clip:
            {
                const auto clipped = [this] (int t, int f) {
                    return nodes[(size_t) t].e->hasTagNameIgnoringNamespace ("clipPath") ? call (subsUnclipped, t, f)
                                                                                          : Cost();
                };
                if (n.from[2].id.isNotEmpty())
                    cost += follow (n.from[2].id, frames, clipped);
                // A style sheet may name any of them.
                if (n.from[2].bySheet)
                {
                    cost.work += count();
                    ++hops;
                    for (const int t : clipPaths)
                        cost += clipped (t, frames + nodes[(size_t) t].depth + 2);
                    --hops;
                }
                return cost;
            }

            case kinds:
                break;
        }
        return cost;
    }

    Cost imageCost (const XmlElement& image) const
    {
        Cost cost;
        cost.work = 64;
        if (const auto found = picturePixels.find (&image); found != picturePixels.end())
            cost.pixels = found->second;
        return cost;
    }

    int childIndex (int parent, const XmlElement* child) const
    {
        for (const int c : children[(size_t) parent])
            if (nodes[(size_t) c].e == child)
                return c;
        return parent;
    }
};

// A dash list as the parser reads one (numbers with their units, a
// percentage of the drawing's width), with the zeros it lengthens; empty
// when it draws the line solid.
std::vector<float> parseDashes (const String& list, float width)
{
    std::vector<float> dashes;
    if (list.trim().equalsIgnoreCase ("null") || list.trim().equalsIgnoreCase ("none"))
        return dashes;
    auto t = list.getCharPointer();
    for (;;)
    {
        while (t.isWhitespace() || *t == ',')
            ++t;
        auto start = t;
        if (*t == '-' || *t == '+' || t.isDigit())
            ++t;
        while (t.isDigit())
            ++t;
        if (*t == '.')
        {
            ++t;
            while (t.isDigit())
                ++t;
        }
        if ((*t == 'e' || *t == 'E') && (t[1] == '-' || t[1] == '+' || juce::CharacterFunctions::isDigit (t[1])))
        {
            t += 2;
            while (t.isDigit())
                ++t;
        }
        while (t.isLetter())
            ++t;
        if (t == start)
            break;
        const String number (start, t);
        auto n = safeFloat (number);
        const auto length = number.length();
        if (length > 2)
        {
            const auto a = number[length - 2], b = number[length - 1];
            if (a == 'i' && b == 'n')
                n *= 96.0f;
            else if (a == 'm' && b == 'm')
                n *= 96.0f / 25.4f;
            else if (a == 'c' && b == 'm')
                n *= 96.0f / 2.54f;
            else if (a == 'p' && b == 'c')
                n *= 15.0f;
            else if (b == '%')
                n *= 0.01f * width;
        }
        dashes.push_back (n);
        while (t.isWhitespace() || *t == ',')
            ++t;
    }
    for (size_t i = 0; i < dashes.size(); ++i)
    {
        if (dashes[i] > 0)
            continue;
        if (dashes.size() == 1)
            return {};
        const float shortest = 0.001f;
        dashes[i] = shortest;
        const auto paired = i ^ 1;
        if (paired < dashes.size() && dashes[paired] > shortest)
            dashes[paired] -= shortest;
    }
    return dashes;
}

// The parser's path reader steps over a character it cannot read after an
// H or V command even at the end of the text, and reads on past it: a path
// ending in "H" reads memory beyond its string. A character it steps over
// and nothing else reads ends every path, which changes none.
void endPathsSafely (XmlElement& root)
{
    std::vector<XmlElement*> pending { &root };
    while (! pending.empty())
    {
        auto* e = pending.back();
        pending.pop_back();
        if (e->hasAttribute ("d"))
            e->setAttribute ("d", e->getStringAttribute ("d") + " !");
        for (auto* c : e->getChildIterator())
            if (! c->isTextElement())
                pending.push_back (c);
    }
}

// How far from the origin the parser may place anything: it takes a
// shape's bounds in whole pixels by casting floats to int, out of range
// past 2^31, and works them out in int after. Each number an element gives
// its geometry (in the largest unit, a percentage of the largest drawing),
// moved and scaled by every transform above it and, for what a reference
// draws elsewhere, by those above that place too: an upper bound, with
// every factor taken as at least one.
constexpr double kMaxSvgReach = (double) (1 << 30);

// The numbers of an attribute's value, each in its unit, summed as sizes.
double lengthsIn (const String& text, double percent)
{
    double sum = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        if (! (p.isDigit() || *p == '.'))
        {
            ++p;
            continue;
        }
        auto start = p;
        while (p.isDigit() || *p == '.' || *p == 'e' || *p == 'E'
               || ((*p == '-' || *p == '+') && (p[-1] == 'e' || p[-1] == 'E')))
            ++p;
        auto n = String (start, p).getDoubleValue();
        n = std::isfinite (n) ? std::abs (n) : 0.0;
        if (*p == '%')
            n *= percent / 100.0;
        else if (*p == 'i' && p[1] == 'n')
            n *= 96;
        else if (*p == 'c' && p[1] == 'm')
            n *= 96 / 2.54;
        else if (*p == 'm' && p[1] == 'm')
            n *= 96 / 25.4;
        else if (*p == 'p' && p[1] == 'c')
            n *= 15;
        sum += n;
    }
    return sum;
}

// What a transform attribute can do to a point, as the parser reads one:
// how much it scales (at least one) and how far it moves.
std::pair<double, double> transformReach (const String& transform)
{
    double scale = 1, move = 0;
    for (auto t = transform; t.isNotEmpty(); t = t.fromFirstOccurrenceOf (")", false, false).trimStart())
    {
        juce::StringArray tokens;
        tokens.addTokens (t.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false), ", ", "");
        tokens.removeEmptyStrings (true);
        double n[6];
        for (int i = 0; i < 6; ++i)
            n[i] = std::abs ((double) safeFloat (tokens[i]));
        double s = 1, m = 0;
        if (t.startsWithIgnoreCase ("matrix"))
            s = n[0] + n[1] + n[2] + n[3], m = n[4] + n[5];
        else if (t.startsWithIgnoreCase ("translate"))
            m = n[0] + n[1];
        else if (t.startsWithIgnoreCase ("scale"))
            s = n[0] + n[1];
        else if (t.startsWithIgnoreCase ("rotate"))
            s = 3, m = 3 * (n[1] + n[2]);
        else if (t.startsWithIgnoreCase ("skewX") || t.startsWithIgnoreCase ("skewY"))
            s = 2 + std::abs (std::tan (n[0] * juce::MathConstants<double>::pi / 180.0));
        s = std::max (1.0, s);
        // The function acts before those already read.
        move = move + scale * m;
        scale *= s;
    }
    return { scale, move };
}

// How far one element's own geometry reaches from its origin.
double geometryReach (const XmlElement& e, double percent)
{
    static const char* const sizes[] = { "x", "y", "width", "height", "cx", "cy", "r", "rx", "ry", "x1", "y1", "x2", "y2",
                                         "points", "dx", "dy", "stroke-width", "font-size", "style" };
    double reach = 0;
    for (const auto* name : sizes)
        reach += lengthsIn (e.getStringAttribute (name), percent);
    if (e.hasAttribute ("d"))
    {
        // The path as the parser reads it (its end made safe already).
        const auto bounds = juce::Drawable::parseSVGPath (e.getStringAttribute ("d")).getBounds();
        reach += std::max ({ std::abs ((double) bounds.getX()), std::abs ((double) bounds.getRight()),
                             std::abs ((double) bounds.getY()), std::abs ((double) bounds.getBottom()) });
    }
    // A text's width: its characters at its size, generously.
    double characters = 0;
    for (const auto* c : e.getChildIterator())
        if (c->isTextElement())
            characters += (double) c->getText().length();
    if (characters > 0)
        reach += characters * std::max (16.0, lengthsIn (e.getStringAttribute ("font-size"), percent)) * 2;
    return std::isfinite (reach) ? reach : std::numeric_limits<double>::infinity();
}

double coordinateReach (const XmlElement& root, int referenceNesting)
{
    // What a percentage is of: the widest drawing or view box.
    double widest = 512;
    std::vector<const XmlElement*> pending { &root };
    while (! pending.empty())
    {
        const auto* e = pending.back();
        pending.pop_back();
        if (e->getTagNameWithoutNamespace() == "svg")
            widest = std::max ({ widest, lengthsIn (e->getStringAttribute ("width"), 0),
                                 lengthsIn (e->getStringAttribute ("height"), 0),
                                 lengthsIn (e->getStringAttribute ("viewBox"), 0) });
        for (const auto* c : e->getChildIterator())
            if (! c->isTextElement())
                pending.push_back (c);
    }

    struct Placed
    {
        const XmlElement* e;
        double scale, move;
    };
    double largestScale = 1, largestMove = 0, reach = 0;
    std::vector<Placed> placed { { &root, 1.0, 0.0 } };
    while (! placed.empty())
    {
        const auto p = placed.back();
        placed.pop_back();
        const auto& e = *p.e;
        auto [scale, move] = transformReach (e.getStringAttribute ("transform"));
        if (e.getTagNameWithoutNamespace() == "svg" && e.getStringAttribute ("preserveAspectRatio").trim().isNotEmpty())
        {
            // The view box fitted to the drawing's size.
            juce::StringArray box;
            box.addTokens (e.getStringAttribute ("viewBox").replaceCharacter (',', ' '), " \t\r\n", {});
            box.removeEmptyStrings();
            const double width = e.hasAttribute ("width") ? lengthsIn (e.getStringAttribute ("width"), widest) : widest;
            const double height = e.hasAttribute ("height") ? lengthsIn (e.getStringAttribute ("height"), widest) : widest;
            if (box.size() == 4)
            {
                const auto w = std::abs ((double) safeFloat (box[2])), h = std::abs ((double) safeFloat (box[3]));
                const double fit = std::max ({ 1.0, width / std::max (1.0e-30, w), height / std::max (1.0e-30, h) });
                move += fit * (std::abs ((double) safeFloat (box[0])) + std::abs ((double) safeFloat (box[1])))
                        + width + height;
                scale *= fit;
            }
        }
        if (e.getTagNameWithoutNamespace() == "use")
            move += lengthsIn (e.getStringAttribute ("x"), widest) + lengthsIn (e.getStringAttribute ("y"), widest);
        const double here = p.scale * scale, moved = p.move + p.scale * move;
        largestScale = std::max (largestScale, here);
        largestMove = std::max (largestMove, moved);
        reach = std::max (reach, here * geometryReach (e, widest) + moved);
        for (const auto* c : e.getChildIterator())
            if (! c->isTextElement())
                placed.push_back ({ c, here, moved });
    }
    // What a reference draws is placed where the reference stands, as
    // often as references nest.
    for (int level = 0; level < referenceNesting; ++level)
        reach = largestScale * reach + largestMove;
    return reach;
}

// The parser lays a line's dashes out the moment it reads them, one by one
// along the line, adding each dash's length to where it stands in single
// precision: many short dashes on a long line take time and memory without
// end, and past 2^24 times a dash's length it stands still and never ends.
// Every dash list is given to the parser as a stand-in (one dash of the
// largest length, once for each list: the line drawn whole) and laid out
// afterwards on each line that has it, when the line's length allows.
constexpr float kDashStandIn = 3.0e38f;
constexpr int kMaxDashLists = 64;
constexpr double kMaxDashes = 100000;

struct Dashes
{
    float width = 512;                 // what a percentage is of
    std::vector<std::vector<float>> lists;
    std::unordered_map<String, int> byText;
    juce::StringArray notes;

    // The stand-in for a list's text; the text itself when the parser draws
    // it solid.
    String standIn (const String& text)
    {
        if (parseDashes (text, width).empty())
            return text;
        auto found = byText.find (text);
        if (found == byText.end())
        {
            if ((int) lists.size() >= kMaxDashLists)
            {
                notes.addIfNotAlreadyThere ("it holds more than " + String (kMaxDashLists)
                                            + " dash patterns; the others are drawn solid");
                return "none";
            }
            found = byText.emplace (text, (int) lists.size()).first;
            lists.push_back (parseDashes (text, width));
        }
        return String::repeatedString ("3e38 ", found->second + 1).trimEnd();
    }

    // In a style list, its value.
    String inStyle (const String& list)
    {
        const auto at = styleValueRange (list, "stroke-dasharray");
        if (at.getStart() < 0)
            return list;
        return list.substring (0, at.getStart()) + " " + standIn (list.substring (at.getStart(), at.getEnd()).trim())
               + list.substring (at.getEnd());
    }

    // In a style sheet, in every rule: the parser reads a rule's block up to
    // its '}'.
    String inSheet (const String& sheet)
    {
        String out;
        int from = 0;
        for (;;)
        {
            const auto open = sheet.indexOfChar (from, '{');
            if (open < 0)
                break;
            auto close = sheet.indexOfChar (open, '}');
            if (close < 0)
                close = sheet.length();
            out << sheet.substring (from, open + 1) << inStyle (sheet.substring (open + 1, close));
            from = close;
        }
        return out + sheet.substring (from);
    }
};

void standInDashes (XmlElement& root, Dashes& dashes)
{
    // What a percentage is of, as the outermost drawing gives it.
    const auto box = root.getStringAttribute ("viewBox").replaceCharacter (',', ' ');
    juce::StringArray parts;
    parts.addTokens (box, " \t\r\n", {});
    parts.removeEmptyStrings();
    if (parts.size() == 4 && safeFloat (parts[2]) > 0)
        dashes.width = safeFloat (parts[2]);
    else if (root.hasAttribute ("width") && safeFloat (root.getStringAttribute ("width")) > 0)
        dashes.width = safeFloat (root.getStringAttribute ("width"));

    std::vector<XmlElement*> pending { &root };
    while (! pending.empty())
    {
        auto* e = pending.back();
        pending.pop_back();
        if (e->hasAttribute ("stroke-dasharray"))
            e->setAttribute ("stroke-dasharray", dashes.standIn (e->getStringAttribute ("stroke-dasharray")));
        if (e->hasAttribute ("style"))
            e->setAttribute ("style", dashes.inStyle (e->getStringAttribute ("style")));
        if (e->getTagNameWithoutNamespace() == "style")
        {
            // The parser reads a sheet's text whole (getAllSubText): it is
            // given back as one text.
            const auto sheet = e->getAllSubText();
            if (sheet.containsIgnoreCase ("dasharray"))
            {
                e->deleteAllChildElements();
                e->addTextElement (dashes.inSheet (sheet));
            }
            continue;
        }
        for (auto* c : e->getChildIterator())
            if (! c->isTextElement())
                pending.push_back (c);
    }
}

// Each line drawn with a stand-in gets its dashes, or is drawn solid when
// they would be too many or too short for its length.
void layOutDashes (juce::Component& c, Dashes& dashes)
{
    if (auto* shape = dynamic_cast<juce::DrawablePath*> (&c))
    {
        const auto& given = shape->getDashLengths();
        bool standIn = ! given.isEmpty() && given.size() <= (int) dashes.lists.size();
        for (const auto d : given)
            standIn = standIn && d == kDashStandIn;
        if (standIn)
        {
            const auto& list = dashes.lists[(size_t) given.size() - 1];
            const double length = shape->getPath().getLength();
            double period = 0, shortest = std::numeric_limits<double>::max();
            for (const auto d : list)
            {
                period += d;
                shortest = std::min (shortest, (double) d);
            }
            const bool fits = std::isfinite (length) && period > 0 && length * (double) list.size() / period <= kMaxDashes
                              && shortest >= length / (double) (1 << 20);
            juce::Array<float> laid;
            if (fits)
                for (const auto d : list)
                    laid.add (d);
            else
                dashes.notes.addIfNotAlreadyThere ("a dashed line whose dashes are too many or too short for its length "
                                                   "is drawn solid");
            shape->setDashLengths (laid);
        }
    }
    for (auto* child : c.getChildren())
        layOutDashes (*child, dashes);
}

// A picture the parser is handed in place of one of ours: one pixel of an
// opaque colour that numbers it, which its rescaling keeps.
String standInPicture (int number)
{
    juce::Image pixel (juce::Image::RGB, 1, 1, false);
    pixel.setPixelAt (0, 0, juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32) (number + 1))));
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (pixel, png);
    return "data:image/png;base64," + juce::Base64::toBase64 (png.getData(), png.getDataSize());
}

int standInNumber (const juce::Image& image)
{
    if (! image.isValid())
        return -1;
    const auto c = image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
    return (int) (c.getARGB() & 0xffffffu) - 1;
}

struct Pictures
{
    const jSimpleArchive* archive = nullptr;
    String folder;   // of the document, in the archive
    juce::StringArray leftOut;
    std::vector<juce::Image> images;   // by stand-in number, at the size drawn
};

// The bytes a picture's link gives, or why there are none. Its data or an
// entry beside the document in its own archive, nothing else.
bool pictureBytes (const Pictures& pictures, const String& link, juce::MemoryBlock& bytes, String& why)
{
    if (link.startsWith ("data:"))
    {
        const auto comma = link.indexOf (",");
        const auto format = link.substring (5, comma).trim();
        const auto semi = format.indexOf (";");
        const auto mime = format.substring (0, semi).trim();
        if (comma < 0 || ! format.substring (semi + 1).trim().equalsIgnoreCase ("base64")
            || ! (mime.equalsIgnoreCase ("image/png") || mime.equalsIgnoreCase ("image/jpeg")))
            return false;   // the parser draws none of these
        juce::MemoryOutputStream out (bytes, false);
        if (! juce::Base64::convertFromBase64 (out, link.substring (comma + 1).removeCharacters ("\t\n\r ")))
        {
            why = "its data is no base64";
            return false;
        }
        return true;
    }
    if (link.isEmpty())
        return false;
    if (pictures.archive == nullptr || link.containsChar (':') || ! qv::isContainedEntryName (link)
        || link.containsAnyOf ("\r\n\t"))
    {
        why = "it names a file outside the archive or folder of the drawing";
        return false;
    }
    auto name = link.replaceCharacter ('\\', '/');
    while (name.startsWith ("./"))
        name = name.substring (2);
    if (pictures.folder.isNotEmpty())
        name = pictures.folder + "/" + name;
    auto stream = pictures.archive->createOwnInputStream (name);
    if (stream == nullptr)
    {
        why = "the archive or folder of the drawing holds no such file";
        return false;
    }
    if (stream->getTotalLength() > (juce::int64) qv::kMaxSvgPictureBytes)
    {
        why = "it is larger than " + String ((int) (qv::kMaxSvgPictureBytes >> 20)) + " MB";
        return false;
    }
    stream->readIntoMemoryBlock (bytes);
    return true;
}

// Every <image> is read here, measured and decoded as every picture is, and
// given to the parser as a stand-in it decodes safely; one that cannot be
// is turned into an element the parser passes over.
void takePictures (XmlElement& root, Pictures& pictures)
{
    std::vector<XmlElement*> images;
    std::vector<XmlElement*> pending { &root };
    while (! pending.empty())
    {
        auto* e = pending.back();
        pending.pop_back();
        if (e->getTagNameWithoutNamespace() == "image")
            images.push_back (e);
        for (auto* c : e->getChildIterator())
            if (! c->isTextElement())
                pending.push_back (c);
    }
    double decodedPixels = 0;
    std::unordered_map<String, int> byLink;
    for (auto* image : images)
    {
        auto leaveOut = [&] (const String& why) {
            image->setTagName ("left-out-image");
            if (why.isNotEmpty())
            {
                auto link = image->getStringAttribute ("xlink:href");
                const auto shown = link.startsWith ("data:") ? String ("picture in its data") : link.quoted();
                pictures.leftOut.addIfNotAlreadyThere ("the " + shown + " was left out: " + why);
            }
        };
        if (! image->hasTagName ("image"))
        {
            leaveOut ({});   // the parser draws none
            continue;
        }
        const auto link = image->getStringAttribute ("xlink:href");
        int number = -1;
        if (const auto known = byLink.find (link); known != byLink.end())
            number = known->second;
        else
        {
            if ((int) pictures.images.size() >= qv::kMaxSvgPictures)
            {
                leaveOut ("the drawing holds more than " + String (qv::kMaxSvgPictures) + " pictures");
                continue;
            }
            juce::MemoryBlock bytes;
            String why;
            if (! pictureBytes (pictures, link, bytes, why))
            {
                leaveOut (why);
                continue;
            }
            auto picture = qv::decodeBoundedImage (bytes.getData(), bytes.getSize(), &why);
            if (! picture.isValid())
            {
                leaveOut (why.isNotEmpty() ? why : String ("it is no picture that can be read"));
                continue;
            }
            decodedPixels += (double) picture.getWidth() * picture.getHeight();
            if (decodedPixels > (double) qv::kMaxImagePixels)
            {
                leaveOut ("the drawing's pictures take more than " + String (qv::kMaxImagePixels) + " pixels");
                continue;
            }
            number = (int) pictures.images.size();
            pictures.images.push_back (picture);
            byLink[link] = number;
        }
        // The parser draws the picture at the size its attributes give, its
        // own when they give none.
        const auto& picture = pictures.images[(size_t) number];
        if (! image->hasAttribute ("width"))
            image->setAttribute ("width", picture.getWidth());
        if (! image->hasAttribute ("height"))
            image->setAttribute ("height", picture.getHeight());
        const int width = (int) safeFloat (image->getStringAttribute ("width"));
        const int height = (int) safeFloat (image->getStringAttribute ("height"));
        if (width < 1 || height < 1)
        {
            leaveOut ({});
            continue;
        }
        if (const auto why = qv::checkImageBounds ((double) width, (double) height); why.isNotEmpty())
        {
            leaveOut ("it is drawn at " + String (width) + " x " + String (height) + ": " + why);
            continue;
        }
        image->setAttribute ("xlink:href", standInPicture (number));
    }
}

// The parser's drawing of each stand-in becomes the picture it stands for,
// at the size the parser drew it (one copy for each size).
void putPicturesBack (juce::Component& c, const Pictures& pictures, std::map<std::tuple<int, int, int>, juce::Image>& sized)
{
    if (auto* drawn = dynamic_cast<juce::DrawableImage*> (&c))
    {
        const auto stand = drawn->getImage();
        const int number = standInNumber (stand);
        if (number >= 0 && number < (int) pictures.images.size())
        {
            const auto& picture = pictures.images[(size_t) number];
            auto& image = sized[{ number, stand.getWidth(), stand.getHeight() }];
            if (! image.isValid())
                image = picture.getBounds() == stand.getBounds() ? picture
                                                                 : picture.rescaled (stand.getWidth(), stand.getHeight());
            drawn->setImage (image);
        }
        else
            drawn->setImage ({});
    }
    for (auto* child : c.getChildren())
        putPicturesBack (*child, pictures, sized);
}
} // namespace

namespace qv
{
std::unique_ptr<juce::Drawable> createBoundedSvgDrawable (const juce::XmlElement& svg, const jSimpleArchive* archive,
                                                          const juce::String& name, juce::String* error)
{
    if (error != nullptr)
        error->clear();
    if (! svg.hasTagNameIgnoringNamespace ("svg"))
    {
        if (error != nullptr)
            *error = "it is no SVG drawing";
        return nullptr;
    }
    XmlElement tree (svg);
    Pictures pictures;
    pictures.archive = archive;
    const auto path = name.replaceCharacter ('\\', '/');
    pictures.folder = path.containsChar ('/') ? path.upToLastOccurrenceOf ("/", false, false) : juce::String();
    // The pictures first: the model counts what each takes as often as the
    // parser draws it, and sees the tree the parser will.
    takePictures (tree, pictures);
    endPathsSafely (tree);
    ReferenceModel model (tree);
    std::vector<XmlElement*> pending { &tree };
    while (! pending.empty())
    {
        auto* e = pending.back();
        pending.pop_back();
        if (e->hasTagName ("image"))
            model.setPicturePixels (e, 2.0 * safeFloat (e->getStringAttribute ("width"))
                                           * safeFloat (e->getStringAttribute ("height")));
        for (auto* c : e->getChildIterator())
            if (! c->isTextElement())
                pending.push_back (c);
    }
    auto why = model.check();
    if (why.isEmpty() && ! (coordinateReach (tree, model.referenceNesting()) <= kMaxSvgReach))
        why = "its coordinates, as its transforms scale and move them, reach beyond "
              + juce::String ((juce::int64) kMaxSvgReach);
    if (why.isNotEmpty())
    {
        if (error != nullptr)
            *error = why;
        return nullptr;
    }
    Dashes dashes;
    standInDashes (tree, dashes);
    auto drawable = juce::Drawable::createFromSVG (tree);
    if (drawable != nullptr)
    {
        std::map<std::tuple<int, int, int>, juce::Image> sized;
        putPicturesBack (*drawable, pictures, sized);
        layOutDashes (*drawable, dashes);
    }
    if (error != nullptr)
    {
        auto notes = pictures.leftOut;
        notes.addArray (dashes.notes);
        *error = notes.joinIntoString ("; ");
    }
    return drawable;
}

std::unique_ptr<juce::Drawable> parseBoundedSvg (const juce::String& text, const jSimpleArchive* archive,
                                                 const juce::String& name, juce::String* error)
{
    juce::String why;
    const auto xml = parseBoundedXml (text, &why);
    if (xml == nullptr)
    {
        if (error != nullptr)
            *error = why;
        return nullptr;
    }
    return createBoundedSvgDrawable (*xml, archive, name, error);
}

std::unique_ptr<juce::Drawable> readBoundedSvg (const jSimpleArchive& archive, const juce::String& name,
                                                juce::String* error)
{
    // The archive of the chain that holds the drawing holds its pictures.
    const jSimpleArchive* holder = nullptr;
    std::unique_ptr<juce::InputStream> stream;
    for (const auto* a = &archive; a != nullptr && stream == nullptr; a = a->getFallback())
        if ((stream = a->createOwnInputStream (name)) != nullptr)
            holder = a;
    if (stream == nullptr)
    {
        if (error != nullptr)
            *error = "there is no such entry";
        return nullptr;
    }
    juce::MemoryBlock text;
    juce::String why;
    if (! readWithin (*stream, (juce::int64) kMaxXmlBytes, text, why))
    {
        if (error != nullptr)
            *error = why;
        return nullptr;
    }
    return parseBoundedSvg (juce::String::createStringFromData (text.getData(), (int) text.getSize()), holder, name, error);
}
} // namespace qv
