#pragma once

#include "gui/controls/base/pseudomodaldialog.h"

class jcEngine;

namespace qv
{
// Installs the preset browser into the editor's openers: the title bar's
// (and gig slots') preset-browser maker and the file selector's profile
// browser. The other title-bar makers are kept as they are. Message thread;
// call once at program start, before any editor exists. Idempotent.
void installPresetBrowser();

// What the installed makers do, for callers that want the dialog directly.
// Each wraps the engine in an adapter the dialog owns; without an engine
// nothing is opened (null).
jpseudomodaldialog* openPresetManager (juce::Component* parent, jcEngine* engine, genericlistener* listener);
jpseudomodaldialog* openProfileBrowser (juce::Component* parent, jcEngine* engine, genericlistener* listener,
                                        const juce::String& folder, const juce::String& pattern, int routing,
                                        int showFlag);

// The engine shown by the editor part that holds the component (a module
// view, the title bar or the editor itself, searched upwards); null when the
// component lies outside an editor.
jcEngine* findEditorEngine (juce::Component* component);
} // namespace qv
