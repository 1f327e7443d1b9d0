#pragma once

#include "tonegraft/wizard/wizardpage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

struct clonerWizardData;

// Where a skin grid reads the kind of clone it offers skins for and keeps
// the skin the player picked. The cloning wizard wires it to its run's
// record, the super-clone wizard to its template clone, so both share one
// grid.
struct SkinChoice
{
    // 0 stack, 1 pre, 2 stomp, -1 none.
    std::function<int()> cloneType;
    std::function<juce::String()> skin;
    std::function<void (const juce::String&)> setSkin;

    int getCloneType() const { return cloneType ? cloneType() : -1; }
    juce::String getSkin() const { return skin ? skin() : juce::String(); }
    void choose (const juce::String& name) const
    {
        if (setSkin)
            setSkin (name);
    }
};

// One clickable thumbnail of the skin grid. Its name is the skin file's path
// below the customizations folder ("tg_amps/Lead.png").
class skinPiece : public juce::Component, public juce::ChangeBroadcaster
{
public:
    static constexpr juce::uint32 selectedFill = 0xFF767B85;
    static constexpr juce::uint32 selectedOutline = 0xFF08D8B0;
    static constexpr juce::uint32 hoverFill = 0xFF222226;

    skinPiece (const juce::String& name, const juce::Image& image, const SkinChoice& choice);

    const juce::String& getName() const { return name; }
    const juce::Image& getImage() const { return image; }
    bool isHovered() const { return hovered; }
    bool isSelected() const;
    // Where the thumbnail is drawn inside the piece.
    juce::Rectangle<int> getImageArea() const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::String name;
    juce::Image image;
    const SkinChoice& choice;
    bool hovered = false;
};

// The page body both wizards' Skin pages share: the thumbnails of every skin
// for the clone's kind in a scrolling grid, Back, and Next enabled once a
// skin is chosen. The grid is built afresh each time the page is shown.
class SkinPageBase : public genWizardPage, public juce::Button::Listener, public juce::ChangeListener
{
public:
    static constexpr int stompCloneType = 2;
    // A skin folder may be filled by hand; the grid shows at most this many.
    static constexpr int maxSkins = 500;

    SkinPageBase (float guiScale, SkinChoice choice, int backX, const juce::String& pageImage);
    ~SkinPageBase() override;

    void onEnter() override;
    void onLeave (bool) override {}

    // "<shared data folder>/presets/customizations".
    static juce::File customizationsFolder();
    // The skin names for a kind of clone: every file below its folder except
    // the high-resolution variants, the thumbnail companions and notes.
    static juce::StringArray listSkins (int cloneType);

    juce::TextButton& getBackButton() { return backButton; }
    juce::TextButton& getNextButton() { return nextButton; }
    juce::Viewport& getViewport() { return viewport; }
    juce::Component& getContent() { return content; }
    int getNumPieces() const { return (int) pieces.size(); }
    skinPiece* getPiece (int index) const;
    const SkinChoice& getChoice() const { return choice; }

    void resized() override;
    void paint (juce::Graphics& g) override { paintPageImage (g); }
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

protected:
    void buildGrid();

private:
    SkinChoice choice;
    juce::TextButton backButton { "Back" }, nextButton { "Next" };
    juce::Viewport viewport { "new viewport" };
    juce::Component content;
    std::vector<std::unique_ptr<skinPiece>> pieces;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SkinPageBase)
};

// The cloning wizard's seventh page: the skin the Save page writes into the
// clone.
class tgWizSkin : public SkinPageBase
{
public:
    tgWizSkin (float guiScale, clonerWizardData& record);

    void onEnter() override;

private:
    clonerWizardData& record;
};

// The super-clone wizard's Skin page: the same grid over the template clone
// the wizard's record holds, reached through the choice it is given. The
// super-clone wizard drives no engine, so showing it leaves the processor be.
class scAssemblerWizSkin : public SkinPageBase
{
public:
    scAssemblerWizSkin (float guiScale, SkinChoice templateChoice);
};
