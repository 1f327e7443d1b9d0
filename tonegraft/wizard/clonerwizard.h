#pragma once

#include "tonegraft/wizard/wizardframe.h"

class CloningInterface;
class jSimpleArchive;
class jcEngine;

// The two wizards of the cloning program, each built once per editor on a
// frame over the editor's view area and kept hidden until the editor shows
// it and posts it the start command.

// The cloning run's eight pages on the run's record (clonerWizardData),
// with the behaviour that starts and ends a run.
wizTurquise* createClonerWizard (juce::Component* parent, CloningInterface* cloning, jSimpleArchive* archive, int x,
                                 int y, int width, int height);

// The super-clone wizard's five pages on its record (superCloneWizardData),
// over a half-dimmed background.
wizTurquise* createSuperCloneWizard (juce::Component* parent, jSimpleArchive* archive, jcEngine* engine, int x, int y,
                                     int width, int height);
