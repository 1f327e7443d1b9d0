#pragma once

// Turns a deck's line list into the cards the simulator loads, and notes what
// the analyses need to know about the deck: its analysis jobs and its
// resistors and voltage sources.

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Analysis types, in the order in which their jobs run. */
enum spiceanalysistype : int
{
    spiceAnalysisOptions = 0,
    spiceAnalysisAC = 1,
    spiceAnalysisDC = 2,
    spiceAnalysisOP = 3,
    spiceAnalysisTransient = 4,   ///< no analysis: a transient card creates no job
    spiceAnalysisPZ = 5
};

struct spicedeckjob
{
    int type = spiceAnalysisOP;
    std::string card;
};

/** A two-terminal element of the deck (top level only). */
struct spicedeckelement
{
    std::string name;     ///< lower case
    std::string node1;
    std::string node2;
};

struct spicecards
{
    /** The cards as the simulator loads them: title, ".global gnd", the
        predefined functions, the deck's cards, the task options, ".end". */
    std::vector<std::string> cards;
    std::vector<spicedeckjob> jobs;                ///< in deck order
    std::vector<spicedeckelement> resistors;       ///< in deck order
    std::vector<spicedeckelement> voltageSources;
    int deckCards = 0;                             ///< cards taken from the line list
    /** Set when an expression of the deck names a parameter that no .param,
        .subckt or .func card defines (the message says which and where). */
    std::string undefinedParameter;

    const spicedeckelement* findResistor (const std::string& lowerName) const;
    const spicedeckelement* findVoltageSource (const std::string& lowerName) const;
};

/** Reads a deck: every line is lower-cased; bare line breaks after the title and
    empty lines are dropped; end cards become comments and one ".end" closes the
    deck; ".global gnd" follows the title. Analysis cards become jobs and are
    commented out, as are output cards, ".control" blocks and file includes, so
    that loading a deck never runs commands or reads files. Model cards lose
    their part-catalogue fields (mfg=, type=, Iave=, Vpk=, Vceo=, Icrating=),
    which no device model reads. The task options card is appended last so
    that it wins over options in the deck. */
spicecards spiceReadDeck (const juce::StringArray& lines, const std::string& optionsCard);

/** The first expression identifier of the cards that nothing defines (a bare
    word among a model card's values counts as one), as a message naming it
    and its card; "" when every name resolves. The simulator's
    expression evaluator cannot recover from such a name (the library stays
    unusable in the process), so such decks are refused before they reach it. */
std::string spiceFindUndefinedParameter (const std::vector<std::string>& cards);

namespace qv
{
/** The functions every deck may use. */
const std::vector<std::string>& spicePredefinedFunctions();

/** Lower-cased whitespace-separated tokens of a card. */
std::vector<std::string> spiceTokens (const std::string& card);

bool spiceIsGround (const std::string& lowerNode);
} // namespace qv
