/*
 * Drives a run through an ordered list of pages by means of two indices: the page on show and the
 * page being moved to, with -1 for none. A move sets the target index and calls showRequestedPage,
 * which enters the new page and starts a timer; the timer fades the two pages and makes the target
 * current when the fade is complete. Hiding the frame ends the run, whether the pages ran out or
 * something else hid it. The themed subclass changes where pages sit and paints a background whose
 * brightness follows the same indices. The fonts at the end are a separate cache behind a lock.
 */
#include "tonegraft/wizard/wizardframe.h"

#include "presets/sharedfolder.h"

#include <algorithm>
#include <cmath>

//==============================================================================
genWizard::genWizard (float scale)
    : guiScale (scale),
      highResolutionClock ([] { return juce::Time::getMillisecondCounterHiRes(); }),
      approximateClock ([] { return (double) juce::Time::getApproximateMillisecondCounter(); })
{
}

genWizard::~genWizard()
{
    // Stopped first, so that no fade step can run while the pages are being destroyed.
    stopTimer();
    // The pages go before the behaviour, and their slots stay until the end: a lookup made
    // meanwhile finds null for a destroyed page instead of a dangling pointer.
    for (auto& entry : pages)
        entry.page.reset();
    behaviour.reset();
    pages.clear();
}

// Both functions must be callable, since the frame calls them without a check.
void genWizard::setClocks (std::function<double()> highResolution, std::function<double()> approximate)
{
    highResolutionClock = std::move (highResolution);
    approximateClock = std::move (approximate);
}

void genWizard::setBehaviour (std::unique_ptr<genWizardDefaultBehaviour> newBehaviour)
{
    behaviour = std::move (newBehaviour);
}

// Gives null both for an index outside the list and for a slot added without a page;
// showRequestedPage treats the two alike and ends the run.
genWizardPage* genWizard::getPage (int index) const
{
    return index >= 0 && index < (int) pages.size() ? pages[(size_t) index].page.get() : nullptr;
}

juce::String genWizard::getPageName (int index) const
{
    return index >= 0 && index < (int) pages.size() ? pages[(size_t) index].name : juce::String();
}

void genWizard::resetPages()
{
    for (auto& entry : pages)
        if (entry.page != nullptr)
            entry.page->reset();
}

void genWizard::positionPage (genWizardPage& page)
{
    page.setBounds (0, 0, getWidth(), getHeight());
}

void genWizard::addPage (const juce::String& name, std::unique_ptr<genWizardPage> page)
{
    if (page == nullptr)
    {
        // The empty slot still counts as an index, so the pages after it keep their positions, and
        // a run that reaches it ends there.
        pages.push_back ({ name, nullptr });
        return;
    }
    auto* p = page.get();
    p->setVisible (false);
    p->frame = this;
    p->setTransform (juce::AffineTransform::scale (guiScale, guiScale));
    // Buffered, so that the cross-fade redraws an image rather than the whole
    // page on every step.
    if (p->getCachedComponentImage() == nullptr)
        p->setBufferedToImage (true);
    pages.push_back ({ name, std::move (page) });
    addChildComponent (p, -1);
}

// Also restarts a run that is under way: the pages forget their state before the behaviour
// prepares the new run, and with no current page the first one fades in alone.
void genWizard::startWizard()
{
    resetPages();
    if (behaviour != nullptr)
        behaviour->onStart();
    currentIndex = targetIndex = -1;
    for (auto& entry : pages)
        if (entry.page != nullptr)
            entry.page->setVisible (false);
    targetIndex = currentIndex + 1;
    showRequestedPage();
}

void genWizard::showRequestedPage()
{
    auto* target = getPage (targetIndex);
    if (target == nullptr)
    {
        // Out of pages: the run ends. The current index is cleared first, so
        // the hide rule gives the last page no onLeave (true); the next run
        // hides it.
        currentIndex = targetIndex = -1;
        // The pages are reset before the frame is hidden, because hiding it calls the behaviour's
        // onFinish through visibilityChanged. The message to the parent is posted, so it is
        // handled only after this method has returned.
        resetPages();
        setVisible (false);
        if (auto* parent = getParentComponent())
            parent->postCommandMessage (finishedCommand);
        return;
    }

    positionPage (*target);
    // Made transparent before it becomes visible, so the page does not flash at full strength
    // ahead of the fade.
    target->setAlpha (0.0f);
    target->setVisible (true);
    target->onEnter();

    transitionProgress = 0.0f;
    // A nonzero start time is also what isInTransition tests; the timer sets it back to zero when
    // the fade ends.
    transitionStart = highResolutionClock();
    startTimer (transitionPeriodMs);
}

void genWizard::timerCallback()
{
    auto* outgoing = getPage (currentIndex);
    auto* incoming = getPage (targetIndex);

    // Progress comes from elapsed time, not from counted ticks, so late timer calls do not
    // lengthen the fade: 50 ms gives 0.25, and 200 ms or more gives 1.
    transitionProgress = (float) std::min (1.0, (highResolutionClock() - transitionStart) * 0.005);

    if (transitionProgress >= 1.0f)
    {
        stopTimer();
        // A page restarted over itself (Retry) stays on show and is not left.
        if (outgoing != nullptr && outgoing != incoming)
        {
            // Hidden before onLeave runs, while the frame's current index still names the page
            // being left.
            outgoing->setVisible (false);
            outgoing->onLeave (false);
        }
        if (incoming != nullptr)
        {
            incoming->setEnabled (true);
            incoming->setAlpha (1.0f);
        }
        currentIndex = targetIndex;
        targetIndex = -1;
        transitionStart = 0.0;
        return;
    }

    // No clicks reach either page during the fade.
    if (outgoing != nullptr)
    {
        outgoing->setEnabled (false);
        outgoing->setAlpha (1.0f - transitionProgress);
    }
    // Written after the outgoing page, so when a page is restarted over itself its fade-in alpha
    // is the one that counts. The square root lifts the new page early: at progress 0.25 it has
    // alpha 0.5 while the old one has 0.75.
    if (incoming != nullptr)
    {
        incoming->setEnabled (false);
        incoming->setAlpha (std::sqrt (transitionProgress));
    }
}

void genWizard::visibilityChanged()
{
    if (isVisible())
    {
        // Kept for the comparison on hiding: shown at 5000 and hidden at 5000 is ignored, hidden
        // at 5001 ends the run.
        shownAt = approximateClock();
        return;
    }
    // A frame hidden in the millisecond it was shown (the editor laying out
    // its views) ends no run.
    if (approximateClock() <= shownAt)
        return;
    if (auto* current = getPage (currentIndex))
    {
        current->setVisible (false);
        current->onLeave (true);
    }
    // Cleared after onLeave, so the page can still ask for its index there, and before onFinish,
    // which sees no current page.
    currentIndex = targetIndex = -1;
    if (behaviour != nullptr)
        behaviour->onFinish();
}

void genWizard::handleCommandMessage (int commandId)
{
    if (commandId == startCommand)
        startWizard();
    else
        juce::Component::handleCommandMessage (commandId);
}

//==============================================================================
wizTurquise::wizTurquise (juce::Component* parent, int x, int y, int width, int height, float scale)
    : genWizard (scale)
{
    // It fills itself black, so a fade repaints nothing behind it.
    setOpaque (true);
    if (parent != nullptr)
        parent->addChildComponent (this, -1);
    setVisible (false);
    setBounds (x, y, width, height);

    if (guiArchive != nullptr)
    {
        // Read at the GUI scale, so that a large frame starts from the
        // double-size variant; it is fitted to the frame's width anyway.
        auto image = guiArchive->getImage (backgroundEntry, false, std::max (1.0f, scale));
        if (image.isValid() && width > 0)
        {
            // Fills the frame's width, keeping the picture's aspect ratio.
            const double factor = std::min ((double) width / image.getWidth(), 10000.0 / image.getHeight());
            const int w = std::max (1, (int) std::lround (image.getWidth() * factor));
            const int h = std::max (1, (int) std::lround (image.getHeight() * factor));
            backgroundImage = w == image.getWidth() && h == image.getHeight()
                                  ? image
                                  : image.rescaled (w, h, juce::Graphics::highResamplingQuality);
        }
    }
}

wizTurquise::~wizTurquise()
{
    backgroundImage = {};
}

// Keeps the page's own size, unlike the base class, and replaces the transform set in addPage. The
// offset is applied after the scale, so it is in frame pixels: a 750 wide page at scale 1.5 covers
// 1125, and in a frame 1600 wide it starts at 800 - 562 = 238.
void wizTurquise::positionPage (genWizardPage& page)
{
    const auto scale = juce::AffineTransform::scale (guiScale, guiScale);
    const int transformedWidth = page.getLocalBounds().transformedBy (scale).getWidth();
    const int x = getWidth() / 2 - transformedWidth / 2;
    page.setTopLeftPosition (0, 0);
    page.setTransform (scale.translated ((float) x, 0.0f));
}

float wizTurquise::getBackgroundBrightness() const
{
    constexpr float dimmed = 0.33f;
    if (currentIndex < 0)
        return 1.0f;
    if (currentIndex >= 1)
        return dimmed;
    // Only the move away from the first page blends: halfway through, the brightness is 0.5 + 0.5
    // * 0.33 = 0.665. Later moves stay dimmed, and going back to the first page brightens once
    // that page is current.
    if (isInTransition() && targetIndex >= 1)
        return 1.0f - transitionProgress + transitionProgress * dimmed;
    return 1.0f;
}

void wizTurquise::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF000000));
    if (! backgroundImage.isValid())
        return;
    g.setOpacity (getBackgroundBrightness() * backgroundOpacity);
    g.drawImageAt (backgroundImage, 0, 0);
}

//==============================================================================
namespace
{
struct WizardTypeface
{
    juce::Typeface::Ptr typeface;
    juce::String name;
};

// Guards the typeface list below, which is filled and searched under it because fonts may be asked
// for from different painting contexts.
juce::CriticalSection& wizardTypefaceLock()
{
    static juce::CriticalSection lock;
    return lock;
}

std::vector<WizardTypeface>& wizardTypefaces()
{
    static std::vector<WizardTypeface> list;
    return list;
}

void loadWizardTypefaces (std::vector<WizardTypeface>& list)
{
    if (guiArchive == nullptr)
        return;
    juce::StringArray names;
    guiArchive->findEntries ("*.ctf", names, true);
    for (const auto& entry : names)
    {
        auto stream = guiArchive->createInputStream (entry);
        if (stream == nullptr)
            continue;
        juce::Typeface::Ptr typeface = new juce::CustomTypeface (*stream);
        const auto fileName = entry.fromLastOccurrenceOf ("/", false, false);
        const int dot = fileName.indexOfChar ('.');
        // The name ends at the first dot after the last slash, so "fonts/Roboto bold.ctf" is
        // listed as "Roboto bold".
        list.push_back ({ typeface, dot < 0 ? fileName : fileName.substring (0, dot) });
    }
}
} // namespace

juce::Font getWizardFont (const juce::String& typefaceName, float size)
{
    const juce::ScopedLock lock (wizardTypefaceLock());
    auto& list = wizardTypefaces();
    // An empty list means not loaded yet, so as long as no typeface has been found, each call
    // looks in the archive again.
    if (list.empty())
        loadWizardTypefaces (list);
    for (const auto& entry : list)
        if (entry.name.equalsIgnoreCase (typefaceName))
            return juce::Font (entry.typeface).withPointHeight (size);
    return juce::Font().withPointHeight (size);
}

// Fonts already handed out stay usable, because each holds its own counted reference to its
// typeface.
void qv::clearWizardFonts()
{
    const juce::ScopedLock lock (wizardTypefaceLock());
    wizardTypefaces().clear();
}
