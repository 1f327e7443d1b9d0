/*
 * Shows one module's panel in the editor and links its controls to the module and the engine. The
 * constructor gathers the module's customisation values and then loads the panel with them;
 * afterwards controls change things through say and read them through ask. Actions that can delete
 * or replace the view are posted as command messages, so they run after the calling control has
 * returned. Module and engine are raw pointers that may be null, so the methods test them before
 * use. A polled engine setting can disable the view for a while, which changes its painting and
 * blocks its context menu.
 */
#include "gui/editor/moduleview.h"

#include "engine/engine.h"
#include "engine/module.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/notificationdialog.h"
#include "gui/editor/midilearndialog.h"
#include "gui/editor/modulecontextmenu.h"
#include "gui/editor/modulecustomization.h"
#include "presets/simplearchive.h"
#include "schematic/schematicinit.h"

namespace
{
// One opener shared by all views, created on first use. While it is empty, openTweakUI shows the
// built-in page.
jModuleGUI::TweakEditorOpener& tweakOpener()
{
    static jModuleGUI::TweakEditorOpener opener;
    return opener;
}

// A UUID as 32 lower-case hex digits, whatever dashes or braces it came with.
juce::String plainUuid (const juce::String& uuid)
{
    // "{8BF2F654-2F7E-4898-A851-8F5A012F1EC2}" becomes "8bf2f6542f7e4898a8518f5a012f1ec2", the
    // form the list below is written in.
    return uuid.removeCharacters ("{}-").toLowerCase();
}

// ARGB values: the leading 0x77 is an alpha of 119 out of 255, so the panel stays visible under
// the stripes.
constexpr juce::uint32 firstBranchColour = 0x770000FFu;
constexpr juce::uint32 secondBranchColour = 0x77FF0000u;
constexpr juce::uint32 disabledVeilColour = 0x88FF0000u;
constexpr int hitAlphaThreshold = 160;
} // namespace

// Entries must be lower-case hex without dashes or braces, because they are compared with the
// output of plainUuid.
const juce::StringArray& jModuleGUI::uncustomizableModuleUuids()
{
    static const juce::StringArray uuids { "8bf2f6542f7e4898a8518f5a012f1ec2", "c74895b6d8814906ac9c985b96cd8ed0",
                                           "f540afd2028f48c39547522e44fb7d31" };
    return uuids;
}

void jModuleGUI::setTweakEditorOpener (TweakEditorOpener opener)
{
    tweakOpener() = std::move (opener);
}

// The order matters: customisation values are read first, then handed to the panel members, and
// the panel is loaded last. With a null module the view still exists, but it has no panel and its
// kind is the only thing worked out.
jModuleGUI::jModuleGUI (jcModule* moduleToShow, jSimpleArchive* moduleArchive, int kind, juce::Component* ownerComponent,
                        bool disableFlag)
    : jControlPanel (ownerComponent, moduleArchive), module (moduleToShow)
{
    jassert (module != nullptr);
    // The engine stays null when the module belongs to something other than a jcEngine; the view
    // then works without global settings or editor.
    engine = module != nullptr ? dynamic_cast<jcEngine*> (module->getEngine()) : nullptr;

    if (module != nullptr && uncustomizableModuleUuids().contains (plainUuid (module->getUuid())))
        removeCustomization (false);

    // A negative kind means "work it out": an archive holding gui_rack.xml gives 1, any other
    // archive or none gives 0.
    if (kind < 0)
        kind = (moduleArchive != nullptr && moduleArchive->exists ("gui_rack.xml")) ? 1 : 0;
    viewKind = kind;
    disableWhileOutputVexil = disableFlag;

    if (module == nullptr)
        return;

    entryName = module->getGuiDescriptionName();
    baseName = module->getBaseGuiDescriptionName();

    const auto text = [this] (const juce::String& name) {
        const auto v = module->getMessageValue (name);
        return v.isVoid() ? juce::String() : v.toString();
    };
    // The value for this particular description wins over the one for its base. With entry "amp_b"
    // and base "amp", prefix "cb_" asks for "cb_amp_b" first and for "cb_amp" only if that is
    // empty.
    const auto preferEntry = [&text, this] (const juce::String& prefix) {
        auto value = entryName.isNotEmpty() ? text (prefix + entryName) : juce::String();
        if (value.isEmpty() && baseName.isNotEmpty())
            value = text (prefix + baseName);
        return value;
    };

    textAndVectorColour = text ("text_and_vector_colour");
    backgroundName = preferEntry ("cb_");
    knobBackground = text ("ck_back");
    knobFrom = text ("ck_from");
    knobName = preferEntry ("ck_");
    shiftX = static_cast<double> (module->getMessageValue ("fShiftX"));
    shiftY = static_cast<double> (module->getMessageValue ("fShiftY"));

    // The panel swaps the customised knob (and its backdrop) in while it
    // reads the description.
    substituteFilmstripFrom = knobFrom;
    substituteFilmstripTo = knobName;
    substituteBackground = knobBackground;

    // Customised backgrounds come from the preset store's pictures.
    qv::installCustomizationImageSource();
    // Must come after the substitutions and the image source are in place, since the panel uses
    // them while loading. Without an entry name there is nothing to load.
    if (entryName.isNotEmpty())
        loadPanel (moduleArchive, entryName, backgroundName, textAndVectorColour, module->getSkinLocation(), shiftX,
                   shiftY);
}

// The module must still be alive here. The timer is stopped first so no poll reaches a view being
// torn down, and the module is told last.
jModuleGUI::~jModuleGUI()
{
    stopTimer (outputVexilTimerId);
    fileBrowser.reset();
    if (module != nullptr)
        module->guiDestroyed (this);
}

// Null without an engine, so callers test the result before using it.
jcEditorHooks* jModuleGUI::getEditor() const
{
    return engine != nullptr ? engine->getEditorHooks() : nullptr;
}

//==============================================================================

bool jModuleGUI::hitTest (int x, int y)
{
    // The limits are those of the background picture, not of the component: an area the picture
    // does not cover never takes the mouse.
    if (! backgroundImage.isValid() || x < 0 || y < 0 || x >= backgroundImage.getWidth()
        || y >= backgroundImage.getHeight())
        return false;
    // Strictly greater: alpha 160 misses and 161 hits. Clicks on shadows and soft edges therefore
    // go to whatever lies behind the panel.
    return backgroundImage.getPixelAt (x, y).getAlpha() > hitAlphaThreshold;
}

// Runs from the message queue, after the code that posted the command has returned. That is what
// allows a control of this view to ask for the view's own removal.
void jModuleGUI::handleCommandMessage (int commandId)
{
    switch (commandId)
    {
        case refreshCommand:
        case repaintCommand:
            jControlPanel::refreshControls (false);
            break;
        case deleteModuleCommand:
            // No member may be touched after this call.
            if (engine != nullptr)
                engine->deleteModule (module, true); // takes this view with it
            break;
        case loadModulePresetCommand:
            openModulePresetBrowser (false);
            break;
        case resetModuleCommand:
            if (engine != nullptr)
                engine->reloadModule (module);
            break;
        default:
            break;
    }
}

void jModuleGUI::refreshControls()
{
    jControlPanel::refreshControls (false);
}

void jModuleGUI::refreshLook()
{
    // Passes the change on to the child components as well, so the controls redraw with the new
    // look.
    sendLookAndFeelChange();
}

//==============================================================================
// Painting

void jModuleGUI::paintOverBackground (juce::Graphics& g)
{
    paintOverlay (g);
}

void jModuleGUI::paintOverlay (juce::Graphics& g)
{
    // The notice goes first because its veil fills the whole area; the branch stripes drawn after
    // it keep their own colours on top.
    if (temporarilyDisabled)
        paintDisabledNotice (g);
    paintBranchIndicators (g);
}

void jModuleGUI::paintDisabledNotice (juce::Graphics& g)
{
    g.fillAll (juce::Colour (disabledVeilColour));
    g.setColour (juce::Colours::white);
    g.setFont (12.0f);
    const auto name = module != nullptr ? module->getName() : juce::String();
    // The text may wrap to three lines and is squeezed if it still does not fit.
    g.drawFittedText (name + " has been temporarily disabled to save CPU while the Output Vexil is running.",
                      getLocalBounds(), juce::Justification::centred, 3);
}

// Draws a blue stripe for the first branch and a red one for the second. The branch kind picks the
// pattern; when the module's own kind equals it, the module is where the pattern starts, changes
// or ends, otherwise the stripes run straight through. Widths at the edges agree between
// neighbours: kind 2 leaves with blue 20 and red 4 wide, kind 3 takes these over and leaves with 4
// and 20, and kind 7 starts from those. Change one shape only together with the others.
void jModuleGUI::paintBranchIndicators (juce::Graphics& g)
{
    if (module == nullptr)
        return;
    const int section = module->getBranchKind();
    if (section != 2 && section != 3 && section != 7)
        return;
    const int own = module->getModuleKind();

    // Laid out top to bottom; the pedal view runs left to right, which is
    // the same drawing with x and y exchanged.
    const bool across = viewKind == 0;
    // In the pedal view w is the height and h the width. For a view 100 wide and 200 high, w is
    // 200 and h is 100, and the shapes below need not know the difference.
    const auto w = static_cast<float> (across ? getHeight() : getWidth());
    const auto h = static_cast<float> (across ? getWidth() : getHeight());

    juce::Path blue, red;
    if (section == 2)
    {
        if (own == 2)
        {
            // The circle spans y 10 to 30 and the bar starts at its centre, y 20, which gives a
            // rounded start. Both are in one path and filled together, so the translucent colour
            // does not darken where they overlap.
            blue.addEllipse (4.0f, 10.0f, 20.0f, 20.0f);
            blue.addRectangle (4.0f, 20.0f, 20.0f, h - 20.0f);
            red.addEllipse (w - 8.0f, 18.0f, 4.0f, 4.0f);
            red.addRectangle (w - 8.0f, 20.0f, 4.0f, h - 20.0f);
        }
        else
        {
            blue.addRectangle (4.0f, 0.0f, 20.0f, h);
            red.addRectangle (w - 8.0f, 0.0f, 4.0f, h);
        }
    }
    else if (section == 3)
    {
        if (own == 3)
        {
            // Blue narrows from 20 to 4 wide over the first 16 units, while red below widens from
            // 4 to 20 over the same stretch.
            blue.startNewSubPath (4.0f, 0.0f);
            blue.lineTo (24.0f, 0.0f);
            blue.cubicTo (24.0f, 8.0f, 8.0f, 8.0f, 8.0f, 16.0f);
            blue.lineTo (8.0f, h);
            blue.lineTo (4.0f, h);
            blue.closeSubPath();

            red.startNewSubPath (w - 4.0f, 0.0f);
            red.lineTo (w - 8.0f, 0.0f);
            red.cubicTo (w - 8.0f, 8.0f, w - 24.0f, 8.0f, w - 24.0f, 16.0f);
            red.lineTo (w - 24.0f, h);
            red.lineTo (w - 4.0f, h);
            red.closeSubPath();
        }
        else
        {
            blue.addRectangle (4.0f, 0.0f, 4.0f, h);
            red.addRectangle (w - 24.0f, 0.0f, 20.0f, h);
        }
    }
    else
    {
        if (own == 7)
        {
            // Blue widens from 4 back to 20, then both stripes end in a round cap. With h at 100
            // the bars stop at 80 and the circles span 70 to 90, leaving 10 free at the end.
            blue.startNewSubPath (4.0f, 0.0f);
            blue.lineTo (8.0f, 0.0f);
            blue.cubicTo (8.0f, 8.0f, 24.0f, 8.0f, 24.0f, 16.0f);
            blue.lineTo (24.0f, h - 60.0f);
            blue.lineTo (4.0f, h - 60.0f);
            blue.closeSubPath();
            blue.addRectangle (4.0f, h - 60.0f, 20.0f, 40.0f);
            blue.addEllipse (4.0f, h - 30.0f, 20.0f, 20.0f);

            red.addRectangle (w - 24.0f, 0.0f, 20.0f, h - 20.0f);
            red.addEllipse (w - 24.0f, h - 30.0f, 20.0f, 20.0f);
        }
        else
        {
            blue.addRectangle (4.0f, 0.0f, 20.0f, h);
            red.addRectangle (w - 24.0f, 0.0f, 20.0f, h);
        }
    }

    if (across)
    {
        // Maps (x, y) to (y, x): a point drawn at (192, 30) lands at (30, 192), so a stripe along
        // the right side becomes one along the bottom.
        const juce::AffineTransform swap (0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f);
        blue.applyTransform (swap);
        red.applyTransform (swap);
    }
    g.setColour (juce::Colour (firstBranchColour));
    g.fillPath (blue);
    g.setColour (juce::Colour (secondBranchColour));
    g.fillPath (red);
}

//==============================================================================
// Messages

void jModuleGUI::buttonClicked (juce::Button*)
{
    // The button is not looked at, so each button that reports to this view opens the tweak page.
    openTweakUI();
}

void jModuleGUI::openTweakUI()
{
    auto* editor = getEditor();
    if (editor == nullptr || module == nullptr)
        return;
    // An installed opener replaces the built-in page completely; the preset is marked as modified
    // in both cases.
    if (tweakOpener())
    {
        tweakOpener() (*this);
    }
    else
    {
        // The page shows the module's own circuits, so edits there act on
        // what plays; it closes by itself when the module goes.
        auto* parent = owner != nullptr ? owner : &editor->getEditorComponent();
        schematic::openTweakPage (parent, this, module->getArchive(), module->getCircuits());
    }
    // Whatever the page changes is saved with the preset.
    if (engine != nullptr)
        engine->markPresetModified (true);
}

// Keeps the reverb switch in step with the mix: above 0.01 it is on, otherwise off. With the
// switch off, a mix of 0.3 writes both settings; moving on to 0.5 writes the mix alone, as the
// switch already agrees.
void jModuleGUI::setGlobalReverbMix (const juce::var& value)
{
    if (engine == nullptr)
        return;
    const int enable = static_cast<int> (engine->getGlobalSetting ("global_reverb_enable"));
    const double mix = static_cast<double> (value);
    engine->setGlobalSetting ("global_reverb_mix", value, true, true);
    const bool shouldBeOn = mix > 0.01;
    if ((enable == 1) != shouldBeOn)
        engine->setGlobalSetting ("global_reverb_enable", shouldBeOn, true, true);
}

// Entry point for what controls and menus want done. The meaning of the values depends on the
// message; for "jControl", value1 is a parameter name and value2 its new value.
void jModuleGUI::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                      const juce::var& value3)
{
    juce::ignoreUnused (value3);
    // The view may go away with a message (deleting or reloading the module
    // happens through posted commands, not here), but keep the engine in a
    // local so the final mark never reads a member of a dead view.
    jcEngine* const theEngine = engine;

    if (module != nullptr)
    {
        if (message == "Move module")
        {
            // The position is looked up at the time of the move, so value1 only has to name the
            // target. A module the engine cannot find is left where it is.
            int chain = 0, subChain = 0, index = 0;
            if (theEngine != nullptr && theEngine->findModule (module, chain, subChain, index))
                theEngine->moveModuleWithinSubChain (chain, subChain, index, static_cast<int> (value1));
        }
        else if (message == "remove automation type")
        {
            module->removeAutomationMapping (value1.toString());
        }
        else if (message == "set automation type")
        {
            module->addAutomationMapping (value1.toString(), static_cast<int> (value2), value3);
        }
        else if (message == "remove midi mapping")
        {
            module->removeMidiMapping (value1.toString());
        }
        else if (message == "create midi mapping")
        {
            new midimapping (module, owner, this, value1.toString(), static_cast<int> (value2));
        }
        else if (message == "schedule psr")
        {
            if (auto* editor = getEditor())
                editor->requestViewRefresh();
        }
        else if (message == "jControl")
        {
            // Names with a special meaning are picked out first, and the rest go to the module as
            // ordinary parameters. Load and reset are posted because they can replace this view;
            // saving leaves it in place and runs directly.
            const auto name = value1.toString();
            if (name == "MODULE_PRESET_LOAD")
                postCommandMessage (loadModulePresetCommand);
            else if (name == "MODULE_PRESET_RESET")
                postCommandMessage (resetModuleCommand);
            else if (name == "MODULE_PRESET_SAVE")
                openModulePresetBrowser (true);
            else if (name == "global_reverb_mix")
                setGlobalReverbMix (value2);
            else if (name == "CLONEFILE")
            {
                if (auto* editor = getEditor())
                    editor->getEditorListener().say ("q5_clonemanager", module->getIndexInChain(), {}, {});
            }
            else
                module->say (name, value2, false);
        }
    }

    // Reached for unknown messages and for a null module too, so sending anything through say
    // marks the preset as modified. Pure queries belong in ask.
    if (theEngine != nullptr)
        theEngine->markPresetModified (true);
}

// Only the first map entry for the parameter counts. A controller entry with number 7 reads "CC
// (7)"; an entry with none of the three flags set gives an empty text, just like a missing one.
juce::String jModuleGUI::getMidiAutomationString (const juce::String& parameter)
{
    if (module == nullptr)
        return {};
    for (const auto& entry : module->getMidiMap())
    {
        if (entry.param_map != parameter)
            continue;
        if (entry.bIsCC)
            return "CC (" + juce::String (entry.iWhichNoteOrCC) + ")";
        if (entry.bIsNote)
            return "Note (" + juce::String (entry.iWhichNoteOrCC) + ")";
        if (entry.bIsPitchWheel)
            return "Pitch wheel";
        return {};
    }
    return {};
}

// The reading counterpart of say. A void var means there is no answer.
juce::var jModuleGUI::ask (const juce::String& message, const juce::var& value1, const juce::var&, const juce::var&)
{
    if (message == "cpuusage")
        return engine != nullptr ? engine->getGlobalSetting ("cpuusage") : juce::var();

    if (message == "get automation type")
    {
        if (module == nullptr)
            return {};
        // Zero is a valid type, so only negative results are turned into the void answer.
        const int type = module->getAutomationType (value1.toString());
        return type >= 0 ? juce::var (type) : juce::var();
    }

    if (message == "get midi automation string")
        return getMidiAutomationString (value1.toString());

    if (message == "jControl")
    {
        const auto name = value1.toString();
        if (name == "midi_mapping_enabled")
            return 1;
        // These two live in the engine's global settings, where setGlobalReverbMix writes them;
        // other names are parameters of the module.
        if (name == "global_reverb_mix" || name == "global_reverb_enable")
            return engine != nullptr ? engine->getGlobalSetting (name) : juce::var();
        return module != nullptr ? module->getMessageValue (name) : juce::var();
    }

    // Any message not handled above is taken as the name of a global setting, so a new query has
    // to be added before this line.
    return engine != nullptr ? engine->getGlobalSetting (message) : juce::var();
}

//==============================================================================
// Host automation

void jModuleGUI::beginAutomationGesture (int type)
{
    if (engine != nullptr)
        engine->beginAutomationGesture (type);
}

// The module is updated before the engine hears of the change, and both get the same value,
// including the one replaced for the enable switch.
void jModuleGUI::automationValueChanged (int type, float value)
{
    if (module != nullptr)
    {
        // The enable switch toggles: whatever the control sends, the host
        // hears the state it switches to.
        const int enableType = module->getAutomationType ("MODULE_ENABLE");
        // The first test keeps a type of -1 from matching a module that has no enable mapping. For
        // an enabled module the value becomes 0, even if the control sent 1.
        if (enableType >= 0 && type == enableType)
            value = module->isEnabled() ? 0.0f : 1.0f;
        module->setAutomationValue (type, value);
    }
    if (engine != nullptr)
        engine->automationValueChanged (type, value);
}

void jModuleGUI::endAutomationGesture (int type)
{
    if (engine != nullptr)
        engine->endAutomationGesture (type);
}

bool jModuleGUI::isPluginInstance()
{
    return engine != nullptr && engine->isPluginInstance();
}

//==============================================================================
// Timers, touch, controls

void jModuleGUI::timerCallback (int timerId)
{
    if (timerId == outputVexilTimerId)
        pollOutputVexil();
}

// Asks for a refresh only when the state flips. If the setting goes from 0 to 1, one tick requests
// it and the next, finding no difference, stays quiet. Views created without the disable flag
// never change state here.
void jModuleGUI::pollOutputVexil()
{
    if (! disableWhileOutputVexil || engine == nullptr)
        return;
    previousTemporarilyDisabled = temporarilyDisabled;
    temporarilyDisabled = static_cast<int> (engine->getGlobalSetting ("profileenable")) == 1;
    if (temporarilyDisabled != previousTemporarilyDisabled)
        if (auto* editor = getEditor())
            editor->requestViewRefresh();
}

// The position plays no part; the mouse buttons held at this moment decide whether a menu opens.
void jModuleGUI::touchBegan (juce::Point<float>)
{
    openContextMenu (juce::ModifierKeys::currentModifiers);
}

void jModuleGUI::openContextMenu (const juce::ModifierKeys& modifiers)
{
    // One context menu at a time across all views, and none on a view that is temporarily
    // disabled.
    if (moduleContextMenu::isOpen() || temporarilyDisabled)
        return;
    if (! modifiers.isRightButtonDown())
        return;
    moduleContextMenu::show (*this);
}

// A null control counts as not busy.
bool jModuleGUI::isControlBusy (jControl* control)
{
    return control != nullptr && control->buttonHeld;
}

// Only a control's first binding is compared, so a name used in a later binding is not found. With
// skipBusy a held control does not end the search: another control with the same name can still be
// returned.
jControl* jModuleGUI::findControlByMapName (const juce::String& name, bool skipBusy)
{
    for (auto* control : controls)
    {
        if (control == nullptr || control->bindings.empty() || control->bindings[0].mapName != name)
            continue;
        if (skipBusy && isControlBusy (control))
            continue;
        return control;
    }
    return nullptr;
}

// Held controls are included in the search and reported as not mappable, which lets the caller
// tell "in use just now" from "no such control", the empty result.
std::optional<qv::ControlBinding> jModuleGUI::findControlBinding (const juce::String& parameter)
{
    auto* control = findControlByMapName (parameter, false);
    if (control == nullptr)
        return std::nullopt;

    // The first binding exists, because findControlByMapName passes over controls without any.
    const auto& b = control->bindings[0];
    qv::ControlBinding binding;
    binding.targetType = isControlBusy (control) ? static_cast<int> (qv::targetNotMappable) : control->getMappingKind();
    binding.displayOnly = control->isDisplayOnly();
    binding.integerBinding = b.isInteger;
    binding.fMin = b.fMin;
    binding.fMax = b.fMax;
    binding.fTipMin = b.fTipMin;
    binding.fTipMax = b.fTipMax;
    binding.fLog = b.fLog;
    binding.iMin = b.iMin;
    binding.iMax = b.iMax;
    return binding;
}

// Posted to the editor component, so the rebuild starts after the current call has returned. The
// command number follows the view kind: 1001 for kind 0, 1002 for kind 1.
void jModuleGUI::requestViewRebuild()
{
    if (auto* editor = getEditor())
        editor->getEditorComponent().postCommandMessage (1001 + viewKind);
}
