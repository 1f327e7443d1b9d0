/*
 * Fills the three netlist texts of a definition from the shared netlist library, looked up by type
 * name.
 */
#include "circuits/tonestacks/netliststage.h"

#include "circuits/netlist/netlistlibrary.h"

namespace qv
{
void copyLibraryDecks(spicedefinition& definition, const char* typeName)
{
    const netlisttexts* texts = netlistlibrary::get().find(typeName);
    jassert(texts != nullptr);
    // Release builds do not stop at the jassert, so this check keeps a null pointer from being
    // read below.
    if (texts == nullptr)
        return;
    definition.netlistText[spicedefinition::acNetlist] = texts->full;
    definition.netlistText[spicedefinition::opNetlist] = texts->capacitorFree;
    definition.netlistText[spicedefinition::dcNetlist] = texts->dc;
}
} // namespace qv
