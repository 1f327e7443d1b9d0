/*
 * Sorts named netlist files by suffix and builds three texts per circuit type, taking a DC or
 * capacitor-free text from its own file when there is one and deriving it from the full text
 * otherwise. Catalogue blocks pass through parseDcRule into a dcrule, which deriveDcText applies
 * line by line. Nothing here throws on bad input: each fault becomes a line in the library's
 * problem list and loading goes on. The shared instance is built on the first call of get(), and
 * the lookups return pointers into its maps.
 */
#include "circuits/netlist/netlistlibrary.h"

#include "circuits/netlist/netlistlibrarydata.h"
#include "circuits/netlist/spicenumber.h"

#include <cstring>

namespace qv
{
namespace
{
const char* const kCatalogueFile = "catalogue.txt";
// This suffix is also the tail of the next two, so a file name has to be tested against the longer
// ones first.
const char* const kFullSuffix = ".cir";
const char* const kDcSuffix = ".dc.cir";
const char* const kCapacitorFreeSuffix = ".nocap.cir";

juce::String joinLines(const juce::StringArray& lines)
{
    // Every line gets a line feed, the last included; splitNetlistLines drops the empty piece this
    // leaves, so splitting and joining again adds no blank line.
    juce::String text;
    for (const auto& l : lines)
        text << l << "\n";
    return text;
}

bool isCommentOrCard(const juce::String& line)
{
    return line.startsWithChar('*') || line.startsWithChar(';') || line.startsWithChar('.');
}

// A source whose value is a plain number ("V2 v45 0 4.5"), as opposed to one
// whose value is a variable ("VHT VPP 0 {VHT}").
bool isFixedSource(const juce::String& line)
{
    if (!line.startsWithIgnoreCase("v"))
        return false;

    // The tokens are name, node, node, value, so the value sits at index 3. In "V2 a 0 DC 9" index
    // 3 holds the keyword and the number is taken from index 4.
    juce::StringArray tokens;
    tokens.addTokens(line, " ", "");
    tokens.removeEmptyStrings();
    if (tokens.size() < 4)
        return false;

    juce::String value = tokens[3];
    if (value.equalsIgnoreCase("dc") && tokens.size() > 4)
        value = tokens[4];

    if (value.startsWithChar('{'))
        return false;

    double number = 0.0;
    return readDecimal(value, number);
}

juce::String renameTokens(const juce::String& line, const juce::StringPairArray& renames)
{
    // Comments and dot cards pass unchanged, so a node name that occurs in one of them is not
    // renamed.
    if (renames.size() == 0 || isCommentOrCard(line))
        return line;

    juce::StringArray tokens;
    // Empty tokens are kept here, so runs of blanks survive the join below.
    tokens.addTokens(line, " ", "");
    // Starts at 1 to leave the element name alone. Every later token is compared without case,
    // values and model names included.
    for (int i = 1; i < tokens.size(); ++i)
        for (int r = 0; r < renames.size(); ++r)
            if (tokens[i].equalsIgnoreCase(renames.getAllKeys()[r]))
            {
                tokens.set(i, renames.getAllValues()[r]);
                // One rename per token: with the pairs A:B and B:C, a node A becomes B and does
                // not go on to C.
                break;
            }
    return tokens.joinIntoString(" ");
}

// The catalogue may be split by family: "catalogue.txt" and any
// "catalogue-<family>.txt" are read as one (a type in two of them is an error).
bool isCatalogueFile(const juce::String& name)
{
    return name == kCatalogueFile || (name.startsWith("catalogue-") && name.endsWith(".txt"));
}

// Adds one file's blocks to out, which is shared by all catalogue files so that a type repeated in
// another file is noticed. The current type starts empty for each file, so a key line ahead of the
// first header is reported. After a repeated header the lines still go into the existing block,
// where a later value replaces an earlier one for the same key.
bool parseCatalogue(const juce::String& fileName, const juce::String& text,
                    std::map<juce::String, netlistcatalogueentry>& out, juce::StringArray& problems)
{
    bool ok = true;
    juce::String current;
    int lineNumber = 0;

    for (auto raw : juce::StringArray::fromLines(text))
    {
        // Counted before blank lines and comments are skipped, so messages give the true position
        // in the file.
        ++lineNumber;
        const juce::String line = raw.trim();
        if (line.isEmpty() || line.startsWithChar('#'))
            continue;

        if (line.startsWithChar('[') && line.endsWithChar(']'))
        {
            current = line.substring(1, line.length() - 1).trim();
            if (out.count(current) != 0)
            {
                problems.add(fileName + ":" + juce::String(lineNumber) + ": type listed twice: " + current);
                ok = false;
            }
            // Creates the block even if no keys follow; an empty block is enough for a type to get
            // the default DC rule.
            out[current];
            continue;
        }

        // Splits at the first equals sign, so a value may contain further ones. The test below
        // refuses both a missing sign (-1) and an empty key (0).
        const int eq = line.indexOfChar('=');
        if (current.isEmpty() || eq <= 0)
        {
            problems.add(fileName + ":" + juce::String(lineNumber) + ": cannot read: " + line);
            ok = false;
            continue;
        }

        out[current][line.substring(0, eq).trim()] = line.substring(eq + 1).trim();
    }
    return ok;
}
} // namespace

juce::StringArray splitNetlistLines(const juce::String& text)
{
    juce::StringArray lines;
    lines.addTokens(text, "\n", "");
    if (lines.size() > 0 && lines[lines.size() - 1].isEmpty() && text.endsWithChar('\n'))
        lines.remove(lines.size() - 1);
    return lines;
}

juce::String elementNameOf(const juce::String& line)
{
    // A line that starts with a blank yields an empty name, which matches no entry of a rule's
    // lists because empty words are removed there.
    const int space = line.indexOfChar(' ');
    return space < 0 ? line : line.substring(0, space);
}

bool parseDcRule(const netlistcatalogueentry& entry, dcrule& rule, juce::String& error)
{
    // Starts from the defaults, so keys that are absent keep them. On failure the rule may be
    // partly filled, and the caller must discard it.
    rule = dcrule();
    for (const auto& [key, value] : entry)
    {
        if (!key.startsWith("dc."))
            continue;

        juce::StringArray words;
        words.addTokens(value, " ", "");
        words.removeEmptyStrings();

        if (key == "dc.capacitors")
        {
            if (value == "drop")      rule.dropCapacitors = true;
            else if (value == "keep") rule.dropCapacitors = false;
            else { error = "dc.capacitors must be drop or keep"; return false; }
        }
        else if (key == "dc.keep")
            rule.keepCapacitors = words;
        else if (key == "dc.drop")
            rule.dropElements = words;
        else if (key == "dc.fixed-sources")
        {
            if (value == "drop")      rule.dropFixedSources = true;
            else if (value == "keep") rule.dropFixedSources = false;
            else { error = "dc.fixed-sources must be drop or keep"; return false; }
        }
        else if (key == "dc.rename")
        {
            for (const auto& w : words)
            {
                const int colon = w.indexOfChar(':');
                // For "N002:N003" the colon is at 4 of 9 characters and passes; ":N003" and
                // "N002:" are refused because one side is empty.
                if (colon <= 0 || colon == w.length() - 1)
                {
                    error = "dc.rename takes node:node pairs, not " + w;
                    return false;
                }
                rule.renameNodes.set(w.substring(0, colon), w.substring(colon + 1));
            }
        }
        else if (key == "dc.sweep")
        {
            if (words.size() != 1)
            {
                error = "dc.sweep names one node";
                return false;
            }
            rule.sweepNode = words[0];
        }
        else
        {
            // Unknown dc. keys are errors, so a misspelt rule cannot pass silently; keys without
            // that prefix were skipped above.
            error = "unknown DC rule " + key;
            return false;
        }
    }
    return true;
}

juce::String deriveDcText(const juce::String& full, const dcrule& rule)
{
    juce::StringArray out;
    for (const auto& line : splitNetlistLines(full))
    {
        if (!isCommentOrCard(line))
        {
            const juce::String element = elementNameOf(line);

            if (element.equalsIgnoreCase("VA") || element.equalsIgnoreCase("VB"))
                continue;
            // Tested before the capacitor rule, so an element listed in both dc.drop and dc.keep
            // is dropped.
            if (rule.dropElements.contains(element, true))
                continue;
            if (rule.dropCapacitors && element.startsWithIgnoreCase("C")
                && !rule.keepCapacitors.contains(element, true))
                continue;
            if (rule.dropFixedSources && isFixedSource(line))
                continue;
        }
        out.add(renameTokens(line, rule.renameNodes));
    }

    // Appended after the loop and so not renamed: when a rename affects the sweep node, dc.sweep
    // has to give the new name.
    out.add("VDCINPUT " + rule.sweepNode + " 0 0");
    out.add(".dc VDCINPUT 0 1 0.1");
    return joinLines(out);
}

juce::String deriveCapacitorFreeText(const juce::String& full)
{
    juce::StringArray out;
    for (const auto& line : splitNetlistLines(full))
        if (!line.startsWithIgnoreCase("c"))
            out.add(line);
    return joinLines(out);
}

netlistlibrary netlistlibrary::fromFiles(const std::vector<std::pair<juce::String, juce::String>>& files)
{
    netlistlibrary lib;
    // Files may come in any order, so all are collected by type before any text is derived or
    // cross-checked.
    std::map<juce::String, juce::String> fullTexts, dcTexts, capacitorFreeTexts;

    for (const auto& [name, content] : files)
    {
        if (isCatalogueFile(name))
            parseCatalogue(name, content, lib.catalogue, lib.problems);
        else if (name.endsWith(kDcSuffix))
            dcTexts[name.dropLastCharacters((int) strlen(kDcSuffix))] = content;
        else if (name.endsWith(kCapacitorFreeSuffix))
            capacitorFreeTexts[name.dropLastCharacters((int) strlen(kCapacitorFreeSuffix))] = content;
        else if (name.endsWith(kFullSuffix))
            fullTexts[name.dropLastCharacters((int) strlen(kFullSuffix))] = content;
        else
            lib.problems.add(name + ": not a netlist text (.cir, .dc.cir, .nocap.cir) or the catalogue");
    }

    for (const auto& [type, text] : dcTexts)
        if (fullTexts.count(type) == 0)
            lib.problems.add(type + kDcSuffix + ": no full text " + type + kFullSuffix);
    for (const auto& [type, text] : capacitorFreeTexts)
        if (fullTexts.count(type) == 0)
            lib.problems.add(type + kCapacitorFreeSuffix + ": no full text " + type + kFullSuffix);

    for (const auto& [type, full] : fullTexts)
    {
        netlisttexts t;
        t.typeName = type;
        t.full = full;

        const auto entry = lib.catalogue.find(type);
        if (dcTexts.count(type) != 0)
        {
            // The file wins over the catalogue; dc. rules given beside it are reported and not
            // applied.
            t.dc = dcTexts[type];
            t.dcFromFile = true;
            if (entry != lib.catalogue.end())
                for (const auto& [key, value] : entry->second)
                    if (key.startsWith("dc."))
                        lib.problems.add(type + ": " + key + " beside " + type + kDcSuffix);
        }
        else if (entry == lib.catalogue.end())
            lib.problems.add(type + kFullSuffix + ": no catalogue block and no DC text");
        else
        {
            dcrule rule;
            juce::String error;
            if (parseDcRule(entry->second, rule, error))
                t.dc = deriveDcText(full, rule);
            else
                lib.problems.add(type + ": " + error);
        }

        t.capacitorFreeFromFile = capacitorFreeTexts.count(type) != 0;
        t.capacitorFree = t.capacitorFreeFromFile ? capacitorFreeTexts[type] : deriveCapacitorFreeText(full);
        lib.texts[type] = std::move(t);
    }

    for (const auto& [type, entry] : lib.catalogue)
        if (fullTexts.count(type) == 0)
            lib.problems.add(juce::String("the catalogue: block for ") + type + " without " + type + kFullSuffix);

    return lib;
}

const netlistlibrary& netlistlibrary::get()
{
    // Initialisation of a function-local static runs once even with several threads calling. The
    // object lasts until program exit, so pointers from its lookups can be kept.
    static const netlistlibrary library = [] {
        std::vector<std::pair<juce::String, juce::String>> files;
        for (int i = 0; i < netlistlibrarydata::fileCount; ++i)
        {
            const auto& f = netlistlibrarydata::files[i];
            // The content is bounded by its size rather than by a terminating zero.
            files.emplace_back(juce::String(f.name),
                               juce::String(juce::CharPointer_UTF8(f.data), juce::CharPointer_UTF8(f.data + f.size)));
        }
        return fromFiles(files);
    }();
    return library;
}

const netlisttexts* netlistlibrary::find(const juce::String& typeName) const
{
    const auto it = texts.find(typeName);
    return it == texts.end() ? nullptr : &it->second;
}

juce::StringArray netlistlibrary::getTypeNames() const
{
    // Names come out in the map's sorted order, not in the order of the files.
    juce::StringArray names;
    for (const auto& [type, t] : texts)
        names.add(type);
    return names;
}

const netlistcatalogueentry* netlistlibrary::getCatalogueEntry(const juce::String& typeName) const
{
    const auto it = catalogue.find(typeName);
    return it == catalogue.end() ? nullptr : &it->second;
}

namespace
{
// The texts are built before the program's entry, so later readers on any
// thread only read them.
const bool libraryBuiltAtStartUp = (netlistlibrary::get(), true);
} // namespace
} // namespace qv
