#include "circuits/netlist/spicedeckreader.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace
{
std::string lowerCase (std::string s)
{
    std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return s;
}

std::string firstToken (const std::string& card)
{
    size_t b = 0;
    while (b < card.size() && std::isspace ((unsigned char) card[b]))
        ++b;
    size_t e = b;
    while (e < card.size() && ! std::isspace ((unsigned char) card[e]))
        ++e;
    return card.substr (b, e - b);
}

int analysisTypeOf (const std::string& keyword)
{
    if (keyword == ".ac") return spiceAnalysisAC;
    if (keyword == ".dc") return spiceAnalysisDC;
    if (keyword == ".op") return spiceAnalysisOP;
    if (keyword == ".pz") return spiceAnalysisPZ;
    return -1;
}

// Cards that would make the simulator act on its own when a circuit is run in
// batch style, or that restrict which vectors the analyses keep.
bool isOtherAnalysisOrOutputCard (const std::string& keyword)
{
    static const char* const cards[] = { ".tran", ".tf", ".noise", ".sens", ".disto", ".pss", ".sp",
                                         ".four", ".print", ".plot", ".save", ".probe", ".meas",
                                         ".measure", ".width", ".op", ".ac", ".dc", ".pz" };
    for (auto* c : cards)
        if (keyword == c)
            return true;
    return false;
}

// Cards that read files or hold commands: a deck comes from a module archive
// and must not reach outside the circuit.
bool isFileCard (const std::string& keyword)
{
    return keyword == ".include" || keyword == ".inc" || keyword == ".lib" || keyword == ".endl";
}
} // namespace

namespace qv
{
const std::vector<std::string>& spicePredefinedFunctions()
{
    static const std::vector<std::string> functions = {
        ".func LIMIT(x,a,b) {min(max(x, a), b)}",
        ".func PWR(x,a) {abs(x) ** a}",
        ".func PWRS(x,a) {sgn(x) * PWR(x,a)}",
    };
    return functions;
}

std::vector<std::string> spiceTokens (const std::string& card)
{
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < card.size())
    {
        while (i < card.size() && std::isspace ((unsigned char) card[i]))
            ++i;
        size_t b = i;
        while (i < card.size() && ! std::isspace ((unsigned char) card[i]))
            ++i;
        if (i > b)
            tokens.push_back (lowerCase (card.substr (b, i - b)));
    }
    return tokens;
}

bool spiceIsGround (const std::string& lowerNode)
{
    return lowerNode == "0" || lowerNode == "gnd";
}
} // namespace qv

const spicedeckelement* spicecards::findResistor (const std::string& lowerName) const
{
    for (const auto& r : resistors)
        if (r.name == lowerName)
            return &r;
    return nullptr;
}

const spicedeckelement* spicecards::findVoltageSource (const std::string& lowerName) const
{
    for (const auto& v : voltageSources)
        if (v.name == lowerName)
            return &v;
    return nullptr;
}


namespace
{
using nameset = std::set<std::string>;

bool isIdentifierStart (char c) { return std::isalpha ((unsigned char) c) || c == '_'; }
bool isIdentifierChar (char c) { return std::isalnum ((unsigned char) c) || c == '_' || c == '.'; }

/** The first bare identifier of an expression that is neither in allowed nor in
    extra. Function names (followed by "("), node and branch references v(...) and
    i(...), numbers with their scale and unit letters, strings and device
    parameter references are not identifiers here. */
std::string firstUnknownName (const std::string& expr, const nameset& allowed, const nameset& extra,
                              const nameset* definitions = nullptr)
{
    const size_t n = expr.size();
    size_t i = 0;
    while (i < n)
    {
        const char c = expr[i];
        if (c == '"')
        {
            const size_t end = expr.find ('"', i + 1);
            i = end == std::string::npos ? n : end + 1;
            continue;
        }
        if (c == '@')
        {
            while (i < n && expr[i] != ']' && ! std::isspace ((unsigned char) expr[i]))
                ++i;
            ++i;
            continue;
        }
        if (std::isdigit ((unsigned char) c) || (c == '.' && i + 1 < n && std::isdigit ((unsigned char) expr[i + 1])))
        {
            while (i < n && (std::isdigit ((unsigned char) expr[i]) || expr[i] == '.'))
                ++i;
            if (i + 1 < n && expr[i] == 'e'
                && (std::isdigit ((unsigned char) expr[i + 1])
                    || ((expr[i + 1] == '+' || expr[i + 1] == '-') && i + 2 < n && std::isdigit ((unsigned char) expr[i + 2]))))
            {
                i += 2;
                while (i < n && std::isdigit ((unsigned char) expr[i]))
                    ++i;
            }
            while (i < n && std::isalpha ((unsigned char) expr[i]))
                ++i;
            continue;
        }
        if (isIdentifierStart (c))
        {
            const size_t b = i;
            while (i < n && isIdentifierChar (expr[i]))
                ++i;
            const std::string name = expr.substr (b, i - b);
            size_t j = i;
            while (j < n && std::isspace ((unsigned char) expr[j]))
                ++j;
            if (j < n && expr[j] == '(')
            {
                if (name == "v" || name == "i")
                {
                    const size_t close = expr.find (')', j);
                    i = close == std::string::npos ? n : close + 1;
                }
                continue;
            }
            const bool isDefinition = j < n && expr[j] == '=' && (j + 1 >= n || expr[j + 1] != '=');
            if (isDefinition && definitions != nullptr)
                continue;
            if (allowed.count (name) == 0 && extra.count (name) == 0)
                return name;
            continue;
        }
        ++i;
    }
    return {};
}

/** The contents of every brace pair of a card, outermost pairs only. */
std::vector<std::string> braceContents (const std::string& card)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while ((i = card.find ('{', i)) != std::string::npos)
    {
        int depth = 1;
        size_t j = i + 1;
        while (j < card.size() && depth > 0)
        {
            if (card[j] == '{') ++depth;
            else if (card[j] == '}') --depth;
            ++j;
        }
        parts.push_back (card.substr (i + 1, (depth == 0 ? j - 1 : j) - (i + 1)));
        i = j;
    }
    return parts;
}

/** What follows the name and the type of a ".model" card: "is=1n n=2)" of
    ".model d1 d(is=1n n=2)". */
std::string modelParameters (const std::string& card)
{
    size_t i = card.find (".model");
    i = i == std::string::npos ? 0 : i + 6;
    for (int word = 0; word < 2; ++word)
    {
        while (i < card.size() && std::isspace ((unsigned char) card[i]))
            ++i;
        while (i < card.size() && ! std::isspace ((unsigned char) card[i]) && (word == 0 || card[i] != '('))
            ++i;
    }
    while (i < card.size() && std::isspace ((unsigned char) card[i]))
        ++i;
    if (i < card.size() && card[i] == '(')
        ++i;
    return card.substr (std::min (i, card.size()));
}

/** Collects the names a card defines: ".param a=1 b=2", ".subckt name nodes params: a=1". */
void collectDefinitions (const std::string& card, const std::string& keyword, nameset& params)
{
    if (keyword != ".param" && keyword != ".subckt")
        return;
    for (size_t eq = card.find ('='); eq != std::string::npos; eq = card.find ('=', eq + 1))
    {
        if (eq + 1 < card.size() && card[eq + 1] == '=')
        {
            ++eq;
            continue;
        }
        if (eq > 0 && (card[eq - 1] == '<' || card[eq - 1] == '>' || card[eq - 1] == '!' || card[eq - 1] == '='))
            continue;
        size_t e = eq;
        while (e > 0 && std::isspace ((unsigned char) card[e - 1]))
            --e;
        size_t b = e;
        while (b > 0 && isIdentifierChar (card[b - 1]))
            --b;
        if (b < e && isIdentifierStart (card[b]))
            params.insert (card.substr (b, e - b));
    }
}
} // namespace

std::string spiceFindUndefinedParameter (const std::vector<std::string>& cards)
{
    // Whole cards: continuation lines joined to the card they continue.
    std::vector<std::string> joined;
    for (const auto& c : cards)
    {
        const std::string k = firstToken (c);
        if (k.empty() || k[0] == '*')
            continue;
        if (k[0] == '+' && ! joined.empty())
            joined.back() += " " + c.substr (c.find ('+') + 1);
        else
            joined.push_back (c);
    }

    nameset params;
    for (const auto& c : joined)
        collectDefinitions (c, firstToken (c), params);

    // What the simulator's evaluator accepts besides parameters, by context.
    static const nameset behavioural = { "time", "temper", "hertz", "pi", "e" };
    static const nameset braces = { "time", "temper", "hertz" };
    static const nameset parameter = { "temper" };

    auto report = [] (const std::string& name, const std::string& card) {
        return "undefined parameter '" + name + "' in: " + card;
    };

    for (const auto& c : joined)
    {
        const std::string keyword = firstToken (c);
        std::string unknown;
        if (keyword == ".func")
        {
            const size_t open = c.find ('('), close = c.find (')');
            if (open == std::string::npos || close == std::string::npos || close < open)
                continue;
            nameset args = params;
            std::string list = c.substr (open + 1, close - open - 1);
            std::replace (list.begin(), list.end(), ',', ' ');
            for (const auto& a : qv::spiceTokens (list))
                args.insert (a);
            std::string body = c.substr (close + 1);
            std::replace (body.begin(), body.end(), '{', ' ');
            std::replace (body.begin(), body.end(), '}', ' ');
            unknown = firstUnknownName (body, args, behavioural);
        }
        else if (keyword == ".param" || keyword == ".subckt")
        {
            size_t from = keyword.size();
            if (keyword == ".subckt")
            {
                const size_t eq = c.find ('=');
                if (eq == std::string::npos)
                    continue;
                from = eq;
                while (from > 0 && ! std::isspace ((unsigned char) c[from - 1]))
                    --from;
            }
            std::string rest = c.substr (from);
            std::replace (rest.begin(), rest.end(), '{', ' ');
            std::replace (rest.begin(), rest.end(), '}', ' ');
            if (keyword == ".subckt")
            {
                const size_t p = rest.find ("params:");
                if (p != std::string::npos)
                    rest.erase (p, 7);
            }
            unknown = firstUnknownName (rest, params, parameter, &params);
        }
        else if (keyword == ".model")
        {
            // After the model's name and type come name=value pairs; the
            // simulator takes a bare word among the values for a parameter.
            std::string rest = modelParameters (c);
            std::replace (rest.begin(), rest.end(), '{', ' ');
            std::replace (rest.begin(), rest.end(), '}', ' ');
            std::replace (rest.begin(), rest.end(), ',', ' ');
            unknown = firstUnknownName (rest, params, parameter, &params);
        }
        else if (keyword[0] == '.')
        {
            for (const auto& part : braceContents (c))
                if ((unknown = firstUnknownName (part, params, braces)).size() > 0)
                    break;
        }
        else if (keyword[0] == 'b')
        {
            const size_t eq = c.find ('=');
            if (eq != std::string::npos)
            {
                std::string expr = c.substr (eq + 1);
                std::replace (expr.begin(), expr.end(), '{', ' ');
                std::replace (expr.begin(), expr.end(), '}', ' ');
                unknown = firstUnknownName (expr, params, behavioural);
            }
        }
        else if ((keyword[0] == 'e' || keyword[0] == 'g')
                 && (c.find ("value") != std::string::npos || c.find ("vol") != std::string::npos
                     || c.find ("cur") != std::string::npos))
        {
            const size_t eq = c.find ('=');
            if (eq != std::string::npos)
            {
                std::string expr = c.substr (eq + 1);
                std::replace (expr.begin(), expr.end(), '{', ' ');
                std::replace (expr.begin(), expr.end(), '}', ' ');
                unknown = firstUnknownName (expr, params, behavioural);
            }
        }
        else
        {
            for (const auto& part : braceContents (c))
                if ((unknown = firstUnknownName (part, params, braces)).size() > 0)
                    break;
            if (unknown.empty() && keyword[0] == 'x')
            {
                // Instance parameters: name=value pairs after the subcircuit name.
                for (const auto& t : qv::spiceTokens (c))
                {
                    const size_t eq = t.find ('=');
                    if (eq == std::string::npos || eq + 1 >= t.size() || t[eq + 1] == '{')
                        continue;
                    if ((unknown = firstUnknownName (t.substr (eq + 1), params, parameter)).size() > 0)
                        break;
                }
            }
        }
        if (! unknown.empty())
            return report (unknown, c);
    }
    return {};
}

namespace
{
// Part-catalogue fields of vendor model cards: the maker, the kind of part
// and its ratings. No device model of the simulator has a parameter of these
// names. It passes over the numeric ones with a warning, but it reads a text
// value ("mfg=Fairchild", "type=silicon") as a parameter name it cannot
// evaluate, and after that its expression evaluator stays broken until the
// library is opened afresh. The fields tell the analyses nothing, so model
// cards reach the simulator without them.
bool isCatalogueField (const std::string& name)
{
    static const char* const fields[] = { "mfg", "type", "iave", "vpk", "vceo", "icrating" };
    for (auto* f : fields)
        if (name == f)
            return true;
    return false;
}

/** A lower-cased model card (or a continuation line of one, from 'from' on)
    without its catalogue fields. */
std::string withoutCatalogueFields (const std::string& card, size_t from)
{
    std::string out = card.substr (0, from);
    size_t i = from;
    const size_t n = card.size();
    while (i < n)
    {
        const bool boundary = i == 0 || std::isspace ((unsigned char) card[i - 1]) || card[i - 1] == '('
                              || card[i - 1] == ',';
        if (boundary && isIdentifierStart (card[i]))
        {
            size_t e = i;
            while (e < n && (std::isalnum ((unsigned char) card[e]) || card[e] == '_'))
                ++e;
            size_t eq = e;
            while (eq < n && std::isspace ((unsigned char) card[eq]))
                ++eq;
            if (eq < n && card[eq] == '=' && isCatalogueField (card.substr (i, e - i)))
            {
                size_t v = eq + 1;
                while (v < n && std::isspace ((unsigned char) card[v]))
                    ++v;
                if (v < n && card[v] == '"')
                {
                    const size_t close = card.find ('"', v + 1);
                    v = close == std::string::npos ? n : close + 1;
                }
                else
                    while (v < n && ! std::isspace ((unsigned char) card[v]) && card[v] != ')' && card[v] != ',')
                        ++v;
                // The field goes with the blanks before it; one blank stays
                // between what is left on either side.
                while (! out.empty() && std::isspace ((unsigned char) out.back()))
                    out.pop_back();
                i = v;
                while (i < n && std::isspace ((unsigned char) card[i]))
                    ++i;
                if (i < n && card[i] != ')' && card[i] != ',' && ! out.empty() && out.back() != '(')
                    out.push_back (' ');
                continue;
            }
            out.append (card, i, e - i);
            i = e;
            continue;
        }
        out.push_back (card[i]);
        ++i;
    }
    return out;
}

/** Where the parameters of a model card begin: behind ".model" and its name. */
size_t modelNameEnd (const std::string& card)
{
    size_t i = card.find (".model");
    i = i == std::string::npos ? 0 : i + 6;
    while (i < card.size() && std::isspace ((unsigned char) card[i]))
        ++i;
    while (i < card.size() && ! std::isspace ((unsigned char) card[i]))
        ++i;
    return i;
}

// A source's series resistance written as "Rser=<r>" (the schematic tool's
// form), which the simulator does not read: the source drives an inner node
// and a resistor of that value leads on to the source's positive node.
// Answers the resistor's card and rewrites the source's, or answers "" for a
// card without one.
std::string takeSeriesResistance (std::string& card)
{
    auto tokens = qv::spiceTokens (card);
    if (tokens.size() < 3)
        return {};
    for (size_t i = 3; i < tokens.size(); ++i)
    {
        if (tokens[i].rfind ("rser=", 0) != 0 || tokens[i].size() <= 5)
            continue;
        const std::string value = tokens[i].substr (5);
        tokens.erase (tokens.begin() + (std::ptrdiff_t) i);
        const std::string inner = tokens[1] + "_rser_" + tokens[0];
        const std::string resistor = "r" + tokens[0] + "_rser " + inner + " " + tokens[1] + " " + value;
        tokens[1] = inner;
        card.clear();
        for (const auto& t : tokens)
            card += (card.empty() ? "" : " ") + t;
        return resistor;
    }
    return {};
}
} // namespace

spicecards spiceReadDeck (const juce::StringArray& lines, const std::string& optionsCard)
{
    spicecards deck;
    std::vector<std::string> body;
    bool inControl = false;
    bool lastCommented = false;
    bool inModelCard = false;   // the last card (with its continuations) is a ".model"
    int subcircuitDepth = 0;

    for (const auto& line : lines)
    {
        const bool bareBreak = line == "\n" || line == "\r\n";
        std::string card = lowerCase (line.trimCharactersAtEnd ("\r\n").toStdString());

        if (deck.deckCards == 0)
        {
            // The first line is the title, whatever it holds.
            deck.cards.push_back (card);
            ++deck.deckCards;
            continue;
        }
        if (bareBreak || juce::String (card).trim().isEmpty())
            continue;

        const std::string keyword = firstToken (card);
        bool comment = false;

        if (keyword[0] == '+')
            comment = lastCommented;            // continuation of the card before
        else if (inControl)
        {
            comment = true;
            if (keyword == ".endc")
                inControl = false;
        }
        else if (keyword == ".control")
        {
            comment = true;
            inControl = true;
        }
        else if (keyword == ".end")
            comment = true;                     // one ".end" closes the deck below
        else if (const int type = analysisTypeOf (keyword); type >= 0)
        {
            deck.jobs.push_back ({ type, card });
            comment = true;
        }
        else if (isOtherAnalysisOrOutputCard (keyword) || isFileCard (keyword))
            comment = true;
        else if (keyword == ".subckt")
            ++subcircuitDepth;
        else if (keyword == ".ends")
            subcircuitDepth = std::max (0, subcircuitDepth - 1);
        else if (subcircuitDepth == 0 && (keyword[0] == 'r' || keyword[0] == 'v'))
        {
            if (keyword[0] == 'v')
            {
                const std::string series = takeSeriesResistance (card);
                if (! series.empty())
                {
                    const auto r = qv::spiceTokens (series);
                    deck.resistors.push_back ({ r[0], r[1], r[2] });
                    body.push_back (series);
                }
            }
            const auto tokens = qv::spiceTokens (card);
            if (tokens.size() >= 3)
                (keyword[0] == 'r' ? deck.resistors : deck.voltageSources).push_back ({ tokens[0], tokens[1], tokens[2] });
        }

        if (keyword[0] != '*' && keyword[0] != '+')
            inModelCard = keyword == ".model";
        if (! comment && inModelCard)
            card = withoutCatalogueFields (card, keyword[0] == '+' ? card.find ('+') + 1 : modelNameEnd (card));

        if (comment)
            card = "*" + card;
        if (keyword[0] != '*')
            lastCommented = comment;
        body.push_back (std::move (card));
        ++deck.deckCards;
    }

    if (deck.cards.empty())
        return deck;

    deck.cards.push_back (".global gnd");
    for (const auto& f : qv::spicePredefinedFunctions())
        deck.cards.push_back (lowerCase (f));
    for (auto& c : body)
        deck.cards.push_back (std::move (c));
    if (! optionsCard.empty())
        deck.cards.push_back (optionsCard);
    deck.cards.push_back (".end");
    deck.undefinedParameter = spiceFindUndefinedParameter (deck.cards);
    return deck;
}
