#pragma once

namespace qv
{
// Makes the engine's editors jEngineGUIs and its modules' views jModuleGUIs
// from now on. Idempotent; message thread, before the first editor is asked for.
void installEditorViews();
}
