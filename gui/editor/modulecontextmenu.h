#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class jModuleGUI;

// The right-click menu of a module view: delete, move or replace the module,
// its schematic, module presets, look customisation, resampling quality,
// bypass, mono or stereo, and the cabinet impedance interaction. Built afresh
// from the module's state on every click, shown modally (qv::showMenuModally)
// and carried out at once. Only one can be open in the process. Message
// thread only.
class moduleContextMenu
{
public:
    enum ItemIds
    {
        heading = 1000,
        deleteModule = 1,
        tweakSchematic = 2,
        moveModule = 3,
        replaceModule = 6,
        neverResample = 10,
        upsample = 11,
        downsample = 12,
        resetQuality = 13,
        bypassModule = 15,
        enableModule = 16,
        runMono = 17,
        runStereo = 18,
        impedanceFirst = 20, // 20..23: the algorithm result - 20
        impedanceLast = 23,
        impedanceNote = 24,
        presetLoad = 30,
        presetSave = 31,
        presetReset = 32,
        presetExplore = 33,
        customBackground = 40,
        customKnobs = 41,
        customRemove = 42,
        customKnobBackground = 44,
        customColour = 45,
        customRepeat = 52,
        customForget = 53
    };

    // The module type whose presets get their own folder entry.
    static constexpr const char* playerModuleName = "Brimwave Tonegraft Player";

    // Whether a module context menu is open (set from before the menu is
    // built until its result has been handled).
    static bool isOpen();

    // Builds the menu, runs it and carries out the result; nothing when one
    // is open already.
    static void show (jModuleGUI& view);

    // The menu for the view's module as it stands.
    static juce::PopupMenu build (jModuleGUI& view);
    // Carries out one result (0: dismissed).
    static void handleResult (jModuleGUI& view, int result);
};
