#include "schematic/editordispatch.h"

#include "schematic/circuitpanel.h"
#include "schematic/editors/valueeditoropeners.h"

#include <map>

namespace schematic
{
namespace
{
std::map<int, EditorOpener> builtInOpeners()
{
    std::map<int, EditorOpener> table;
    addValueEditorOpeners (table);
    return table;
}

std::map<int, EditorOpener>& openers()
{
    static std::map<int, EditorOpener> table = builtInOpeners();
    return table;
}
} // namespace

EditorOpener getEditorOpener (int kind)
{
    const auto& table = openers();
    const auto found = table.find (kind);
    return found != table.end() ? found->second : EditorOpener {};
}

void setEditorOpener (int kind, EditorOpener opener)
{
    if (opener)
        openers()[kind] = std::move (opener);
    else
        openers().erase (kind);
}

void restoreEditorOpeners()
{
    openers() = builtInOpeners();
}
} // namespace schematic
