/*
 * Assembles the two wizards on a new frame. Each factory gets its wizard's record by reference,
 * writes the caller's pointers into it and adds the pages and a behaviour that all work on that
 * record, so a choice made on one page is there for the next. The frame is returned as a plain
 * pointer, and nothing here keeps a copy.
 */
#include "tonegraft/wizard/clonerwizard.h"

#include "gui/controls/base/jcontrol.h"
#include "tonegraft/wizard/clonerwizardbehaviour.h"
#include "tonegraft/wizard/clonerwizarddata.h"
#include "tonegraft/wizard/superclonewizarddata.h"
#include "tonegraft/wizard/superclonewizardpages.h"
#include "tonegraft/wizard/wizclone.h"
#include "tonegraft/wizard/wizconnect.h"
#include "tonegraft/wizard/wizmatch.h"
#include "tonegraft/wizard/wizrefine.h"
#include "tonegraft/wizard/wizsave.h"
#include "tonegraft/wizard/wizskin.h"
#include "tonegraft/wizard/wizwelcome.h"

wizTurquise* createClonerWizard (juce::Component* parent, CloningInterface* cloning, jSimpleArchive* archive, int x,
                                 int y, int width, int height)
{
    auto* frame = new wizTurquise (parent, x, y, width, height, (float) getGUIScaling (parent));

    // A static object, so the address given to the pages and the behaviour stays good after this
    // function returns. The pointers go in before any page is built, so a page's constructor
    // already finds them. A second call overwrites them for pages built earlier too.
    auto& record = clonerWizardData::get();
    record.cloning = cloning;
    record.archive = archive;
    record.parent = parent;

    // The scale is asked again for each page: a page reads the parent's
    // current one.
    const auto scale = [parent] { return (float) getGUIScaling (parent); };
    frame->addPage ("Welcome", std::make_unique<tgWizWelcome> (scale(), &record));
    frame->addPage ("Type", std::make_unique<tgWizSelectCloneType> (scale(), &record));
    frame->addPage ("Routing", std::make_unique<tgWizConnect> (&record, scale()));
    frame->addPage ("Match", std::make_unique<tgWizMatch> (scale(), &record));
    frame->addPage ("Clone", std::make_unique<tgWizClone> (scale(), &record));
    frame->addPage ("Refine", std::make_unique<tgWizRefine> (scale(), &record));
    frame->addPage ("Skin", std::make_unique<tgWizSkin> (scale(), record));
    frame->addPage ("Save", std::make_unique<tgWizSave> (scale(), record));
    // Holds the same record as the pages: its onStart clears their choices but leaves the three
    // pointers set above, so they need setting only here.
    frame->setBehaviour (std::make_unique<clonerWizardDefaultBehaviour> (&record));
    return frame;
}

wizTurquise* createSuperCloneWizard (juce::Component* parent, jSimpleArchive* archive, jcEngine* engine, int x, int y,
                                     int width, int height)
{
    auto* frame = new wizTurquise (parent, x, y, width, height, (float) getGUIScaling (parent));
    frame->setBackgroundOpacity (0.5f);

    auto& record = superCloneWizardData::get();
    record.archive = archive;
    record.parent = parent;
    record.engine = engine;

    // The skin page reaches the super clone being assembled: its kind picks
    // the skins, and the choice is written into it.
    SkinChoice skinOfTemplate;
    // The record is itself a reference here, so the capture binds the object it refers to and not
    // a local of this function. The three functions outlive this call and read or write the
    // template's current values each time they are called.
    skinOfTemplate.cloneType = [&record] { return (int) record.templateClone.iDeviceType; };
    skinOfTemplate.skin = [&record] { return record.templateClone.cSkin; };
    skinOfTemplate.setSkin = [&record] (const juce::String& name) { record.templateClone.cSkin = name; };

    const auto scale = [parent] { return (float) getGUIScaling (parent); };
    frame->addPage ("Welcome", std::make_unique<scAssemblerWizWelcome> (scale(), record));
    frame->addPage ("Assemble", std::make_unique<scAssemblerWizAssemble> (scale(), record));
    frame->addPage ("Volume", std::make_unique<scAssemblerWizVolume> (scale(), record));
    // The choice is moved into the page and must not be used after this line.
    frame->addPage ("Skin", std::make_unique<scAssemblerWizSkin> (scale(), std::move (skinOfTemplate)));
    frame->addPage ("Save", std::make_unique<scAssemblerWizSave> (scale(), record));
    frame->setBehaviour (std::make_unique<SuperCloneWizardDefaultBehaviour> (record));
    return frame;
}
