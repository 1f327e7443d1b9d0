/*
 * Shows a circuit's request as a dialog and carries the answer back to the circuit. openRequest
 * and setProgress write a record under the lock and post a command to the editor. Handling that
 * command makes the window and posts it a refresh, on which the window pulls its content through
 * ask. A closing window calls say, which ends in reply: the record is erased and the circuit gets
 * setParameter. A request ended by its circuit is first marked async, and its answer must carry
 * the same marker to find the record.
 */
#include "gui/controls/widgets/rtguidialog.h"

#include "circuits/framework/circuit.h"
#include "presets/simplearchive.h"

#include <algorithm>
#include <cmath>

namespace
{
// The colour is ARGB with alpha 0x66, about 0.4, so the fill is translucent. paint multiplies that
// by 0.125 for the unfilled track, which leaves about 0.05.
const juce::Colour progressColour (0x665577ff);
constexpr int defaultDialogWidth = 600;
constexpr int defaultTextWidth = 540;
// Pictures wider than this set the dialog's width themselves; narrower ones leave the current
// width alone.
constexpr int pictureWidthLimit = 250;
constexpr int margin = 15;
constexpr int barX = 30;
constexpr int barHeight = 21;

bool onMessageThread()
{
    // Asking for the instance without creating it means a call from a worker thread can't bring a
    // message manager into being. With none present the answer is false, and callers take their
    // deferred path.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

// The request a circuit still waits on (the caller holds the list's lock).
template <typename Requests>
auto* findOpenRequest (Requests& requests, const juce::String& circuitId)
{
    // Records marked async are passed over, so an id can have an ended record waiting for its
    // reply and a fresh open one at the same time. The returned pointer points into the container:
    // adding or erasing a record can invalidate it, so it must not outlive the lock.
    auto it = std::find_if (std::begin (requests), std::end (requests),
                            [&] (const RTGUIRequest& r) { return r.circuitId == circuitId && ! r.async; });
    return it != std::end (requests) ? &*it : nullptr;
}

// The texts are laid out with the font a fresh Graphics context starts with.
juce::Font contentFont()
{
    return juce::Font();
}
} // namespace

//==============================================================================
rtgui_generic::rtgui_generic (juce::Component* parent, genericlistener* l, jSimpleArchive* a,
                              const juce::String& id, const juce::String& label1, const juce::String& label2,
                              const juce::String& label3)
    : jpseudomodaldialog (parent, l, a, {}, label1, label1, label2, label2, label3, label3, 1), circuitId (id)
{
    if (auto* bar = getButtonBar())
        for (int i = 0; i < bar->getNumButtons(); ++i)
            if (auto* button = bar->getButton (i))
                button->setTooltip (button->getButtonText());

    // The height of 30 is provisional. No content is known yet; the first refresh or paint
    // replaces the size with the one computeLayout finds.
    centreInParent (defaultDialogWidth, 30);
    setVisible (true);
}

rtgui_generic::~rtgui_generic() = default;

double rtgui_generic::progressFraction (double value, double from, double to)
{
    // The range may run backwards: value 25 from 100 to 0 gives -75 / -100 = 0.75. A zero,
    // infinite or NaN span can't be divided by sensibly, so it yields only full or empty.
    const double span = to - from;
    if (span == 0.0 || ! std::isfinite (span))
        return value > from ? 1.0 : 0.0;
    const double f = (value - from) / span;
    // Only NaN differs from itself. It has to be caught here because jlimit's comparisons wouldn't
    // bring it into range.
    if (! (f == f))
        return 0.0;
    return juce::jlimit (0.0, 1.0, f);
}

juce::String rtgui_generic::progressLabel (double value, double from, double to, const juce::String& unit)
{
    // The percentage is the position within the range, not the raw value, and the cast cuts off
    // the fraction: 2 in a range of 0 to 3 shows "66%". Other units show the value itself,
    // unclamped.
    if (unit == "%")
        return juce::String (juce::jlimit (0, 100, (int) (progressFraction (value, from, to) * 100.0))) + "%";
    return juce::String (value, 1) + " " + unit;
}

juce::GlyphArrangement rtgui_generic::layoutText (int textWidth) const
{
    // The text is wrapped to textWidth from the origin, in a box 1000 high so that height hardly
    // limits it; a line may be squeezed to 0.7 of its width. computeLayout measures this
    // arrangement and paint moves it into place, so both must use the same width and font.
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (contentFont(), text, 0.0f, 0.0f, (float) textWidth, 1000.0f,
                          juce::Justification::centredTop, 1000, 0.7f);
    return glyphs;
}

rtgui_generic::contentLayout rtgui_generic::computeLayout (int currentWidth) const
{
    // Works down the dialog with y as the lower edge of what is placed so far; absent parts take
    // no room. With text 40.2 high and nothing else, the box starts at 15, y becomes 41 + 15 = 56
    // and the height is 71. With no content at all the height is just the margin, 15.
    contentLayout layout;
    const bool hasPicture = image.isValid();
    if (hasPicture && image.getWidth() > pictureWidthLimit)
    {
        // A picture 300 wide gives a dialog of 420 and a text width of 360.
        layout.dialogWidth = image.getWidth() + 120;
        layout.textWidth = image.getWidth() + 60;
    }
    else if (hasPicture)
    {
        layout.dialogWidth = currentWidth;
    }

    float y = 0.0f;
    if (hasPicture)
    {
        layout.imagePosition = { layout.dialogWidth / 2 - image.getWidth() / 2, margin };
        y = (float) (image.getHeight() + margin);
    }

    if (text.isNotEmpty())
    {
        // The box is centred on the current width, not on layout.dialogWidth. When the two differ,
        // the text is centred for the new width once the resize has happened and the layout is
        // computed again.
        const auto box = layoutText (layout.textWidth).getBoundingBox (0, -1, true);
        layout.textBox = { (float) currentWidth / 2.0f - box.getWidth() / 2.0f, y + (float) margin,
                           box.getWidth(), box.getHeight() };
        y += std::ceil (box.getHeight()) + (float) margin;
    }

    if (progressHeader.isNotEmpty())
    {
        const auto font = contentFont().withHorizontalScale (1.0f);
        const float headerTop = y + (float) margin;
        // drawSingleLineText takes a baseline rather than a top edge, hence the font height added
        // here. For a font height of 14 and no picture or text, the baseline is at 29, the bar
        // spans 39 to 60 and the dialog is 75 high.
        layout.headerBaseline = { (float) barX, headerTop + font.getHeight() };
        y = headerTop + font.getHeight();

        const int top = (int) std::ceil (y + 10.0f);
        layout.progressBar = { barX, top, layout.textWidth, barHeight };
        const double f = progressFraction (progressValue, progressFrom, progressTo);
        // The fill shares the bar's origin and height, and its width is cut to whole pixels: a
        // quarter of a 540 bar is 135.
        layout.progressFill = { barX, top, juce::jmax (0, (int) (layout.textWidth * f)), barHeight };
        y = (float) (top + barHeight);
    }

    layout.height = (int) std::ceil (y) + margin;
    return layout;
}

void rtgui_generic::applyLayoutSize()
{
    // Resizing only on a real difference lets the cycle of paint and resize come to rest. The
    // repaint is unconditional because new content can need exactly the same size.
    const auto layout = computeLayout (getWidth());
    if (layout.height != getHeight() || layout.dialogWidth != getWidth())
        centreInParent (layout.dialogWidth, layout.height);
    repaint();
}

void rtgui_generic::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const auto layout = computeLayout (W);
    const auto textColour = getLookAndFeel().findColour (juce::ComboBox::textColourId);

    if (image.isValid())
        g.drawImageAt (image, layout.imagePosition.x, layout.imagePosition.y);

    g.setColour (textColour);

    if (text.isNotEmpty())
    {
        auto glyphs = layoutText (layout.textWidth);
        const auto box = glyphs.getBoundingBox (0, -1, true);
        // The glyphs were laid out at the origin, so they move by the difference between the
        // target box and their own bounding box.
        glyphs.moveRangeOfGlyphs (0, -1, layout.textBox.getX() - box.getX(), layout.textBox.getY() - box.getY());
        glyphs.draw (g);
    }

    if (progressHeader.isNotEmpty())
    {
        g.setFont (contentFont().withHorizontalScale (1.0f));
        g.drawSingleLineText (progressHeader, (int) layout.headerBaseline.x, (int) layout.headerBaseline.y,
                              juce::Justification::left);

        g.setColour (progressColour.withMultipliedAlpha (0.125f));
        g.fillRect (layout.progressBar);
        g.setColour (progressColour);
        g.fillRect (layout.progressFill);
        g.setColour (juce::Colours::black);
        g.drawRect (layout.progressBar, 1);

        g.setColour (textColour);
        g.drawText (progressLabel (progressValue, progressFrom, progressTo, progressUnit), layout.progressBar,
                    juce::Justification::centred, true);
    }

    // The size follows the content; it is changed after this paint, not in it.
    if ((layout.height != getHeight() || layout.dialogWidth != W) && ! resizePending)
    {
        // Several paints can happen before the callback runs; the flag keeps them from queueing
        // more than one resize. The callback holds a SafePointer because the dialog may be deleted
        // first, and it computes the layout afresh instead of using this one.
        resizePending = true;
        juce::MessageManager::callAsync ([self = juce::Component::SafePointer<rtgui_generic> (this)]
                                         {
                                             if (auto* d = self.getComponent())
                                             {
                                                 d->resizePending = false;
                                                 d->applyLayoutSize();
                                             }
                                         });
    }
}

void rtgui_generic::refreshFromListener()
{
    if (listener == nullptr)
        return;

    // When the list itself is the listener and the request is no longer open, these answers are
    // void and turn into empty strings, which clears the text, picture and progress bar.
    text = listener->ask ("RTGUI", circuitId, "TEXT").toString();

    const auto name = listener->ask ("RTGUI", circuitId, "IMAGE").toString();
    // The picture is fetched again only when its name changes, so frequent progress updates don't
    // go back to the archive. An empty name or a null archive leaves an invalid image, which the
    // layout treats as no picture.
    if (name != imageName)
    {
        imageName = name;
        image = (archive != nullptr && name.isNotEmpty()) ? archive->getImage (name, false, 1.0f) : juce::Image();
    }

    progressHeader = listener->ask ("RTGUI", circuitId, "PROGRESS_HEADER").toString();
    // Without a header the bar isn't drawn, so the old numbers may stay as they are.
    if (progressHeader.isNotEmpty())
    {
        progressValue = (double) listener->ask ("RTGUI", circuitId, "PROGRESS_VALUE");
        progressFrom = (double) listener->ask ("RTGUI", circuitId, "PROGRESS_FROM");
        progressTo = (double) listener->ask ("RTGUI", circuitId, "PROGRESS_TO");
        progressUnit = listener->ask ("RTGUI", circuitId, "PROGRESS_UNIT").toString();
    }

    applyLayoutSize();
}

void rtgui_generic::handleCommandMessage (int commandId)
{
    if (commandId == refreshCommand)
    {
        // A refresh posted earlier can still arrive once closing has begun; it is ignored then.
        // Commands other than these two are dropped and don't reach the base class.
        if (! isClosing())
            refreshFromListener();
    }
    else if (commandId == asyncCloseCommand)
    {
        jpseudomodaldialog::handleCommandMessage (commandId);
    }
}

void rtgui_generic::asyncCloseHook()
{
    // Must be set before aboutToClose runs, since that is where it becomes the "async" marker
    // reply uses to choose the record.
    asyncClose = true;
}

void rtgui_generic::aboutToClose (const juce::String& message, const juce::var& value1, const juce::var&,
                                  const juce::var&)
{
    if (listener == nullptr)
        return;
    const juce::String marker = asyncClose ? "async" : "";
    // A string in value1 takes precedence; otherwise the close message is the result.
    const juce::var result = value1.isString() ? value1 : juce::var (message);
    listener->say ("RTGUI", circuitId, result, marker);
}

//==============================================================================
rtguiRequests::rtguiRequests (juce::Component* e, jSimpleArchive* a, genericlistener* l)
    : editor (e), archive (a), dialogListener (l)
{
}

rtguiRequests::~rtguiRequests()
{
    // The windows are gathered under the lock but deleted after it is released. SafePointers are
    // used so that a window which has gone in the meantime is skipped.
    std::vector<juce::Component::SafePointer<rtgui_generic>> windows;
    {
        const juce::ScopedLock sl (lock);
        for (auto& r : requests)
            if (r.window != nullptr)
                windows.push_back (r.window);
        requests.clear();
        queuedReplies.clear();
    }
    // The windows talk to this list: they go without a reply.
    for (auto& w : windows)
        if (auto* d = w.getComponent())
        {
            d->forgetListener();
            delete d;
        }
}

void rtguiRequests::postToEditor (int commandId)
{
    // If the editor component is gone, the command is dropped and the records stay as they are.
    if (auto* e = editor.getComponent())
        e->postCommandMessage (commandId);
}

void rtguiRequests::openRequest (II_circuit* circuit, const juce::String& circuitId, const juce::String& imageName,
                                 const juce::String& text, const juce::String& label1, const juce::String& label2,
                                 const juce::String& label3)
{
    {
        const juce::ScopedLock sl (lock);
        // An open record is reused, keeping its window and progress values. If the circuit has
        // already ended a request with this id, that record is skipped and a second one is
        // appended.
        auto* record = findOpenRequest (requests, circuitId);
        if (record == nullptr)
        {
            requests.push_back ({});
            record = &requests.back();
            record->circuitId = circuitId;
        }
        record->circuit = circuit;
        record->IMAGE = imageName;
        record->TEXT = text;
        record->label1 = label1;
        record->label2 = label2;
        record->label3 = label3;
        record->isNew = true;
        record->async = false;
    }
    postToEditor (openCommand);
}

void rtguiRequests::setProgress (const juce::String& circuitId, const juce::String& header, double value,
                                 double from, double to, const juce::String& unit)
{
    {
        const juce::ScopedLock sl (lock);
        auto* record = findOpenRequest (requests, circuitId);
        // Progress for an id without an open request is discarded; it never creates a record.
        if (record == nullptr)
            return;
        record->PROGRESS_HEADER = header;
        record->PROGRESS_VALUE = value;
        record->PROGRESS_FROM = from;
        record->PROGRESS_TO = to;
        record->PROGRESS_UNIT = unit;
        // Marking the record as new again makes the next open command refresh its window, not make
        // a second one.
        record->isNew = true;
    }
    postToEditor (openCommand);
}

void rtguiRequests::postRTGUIMessage (const juce::String& circuitId, const juce::String& message)
{
    std::vector<juce::Component::SafePointer<rtgui_generic>> toClose;
    bool replay = false;
    {
        const juce::ScopedLock sl (lock);
        for (auto& r : requests)
        {
            if (r.circuitId != circuitId || r.async)
                continue;
            // From here on the record is invisible to askRequest, openRequest and setProgress. It
            // stays in the list until a reply marked "async" removes it, because it still holds
            // the circuit to be answered.
            r.async = true;
            if (r.window != nullptr)
            {
                toClose.push_back (r.window);
            }
            else
            {
                queuedReplies.push_back ({ circuitId, message });
                replay = true;
            }
        }
    }

    // Closing happens outside the lock. Off the message thread it is deferred, with the pointer
    // and message captured by value, and the window is looked up again when the callback runs.
    for (auto& w : toClose)
    {
        if (onMessageThread())
        {
            if (auto* d = w.getComponent())
                d->closeAsync (message);
        }
        else
        {
            juce::MessageManager::callAsync ([w, message]
                                             {
                                                 if (auto* d = w.getComponent())
                                                     d->closeAsync (message);
                                             });
        }
    }
    // Going through the editor's command means that the circuit is answered later, when the editor
    // handles it, and not from within this call.
    if (replay)
        postToEditor (replayCommand);
}

void rtguiRequests::postRTGUIMessage (II_circuit*, const juce::String& requestId, const juce::String& message)
{
    postRTGUIMessage (requestId, message);
}

void rtguiRequests::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                         const juce::var& value3)
{
    if (message == "RTGUI")
        reply (value1.toString(), value2, value3.toString() == "async");
}

juce::var rtguiRequests::ask (const juce::String& message, const juce::var& value1, const juce::var& value2,
                              const juce::var&)
{
    if (message == "RTGUI")
        return askRequest (value1.toString(), value2.toString());
    return {};
}

juce::var rtguiRequests::askRequest (const juce::String& circuitId, const juce::String& key)
{
    const juce::ScopedLock sl (lock);
    // Only an open request answers. Anything else, including an unknown key, gives a void var,
    // which reads as an empty string or 0.
    const auto* r = findOpenRequest (requests, circuitId);
    if (r == nullptr)
        return {};
    if (key == "TEXT")
        return r->TEXT;
    if (key == "IMAGE")
        return r->IMAGE;
    if (key == "PROGRESS_HEADER")
        return r->PROGRESS_HEADER;
    if (key == "PROGRESS_UNIT")
        return r->PROGRESS_UNIT;
    if (key == "PROGRESS_VALUE")
        return r->PROGRESS_VALUE;
    if (key == "PROGRESS_FROM")
        return r->PROGRESS_FROM;
    if (key == "PROGRESS_TO")
        return r->PROGRESS_TO;
    return {};
}

bool rtguiRequests::reply (const juce::String& circuitId, const juce::var& result, bool async)
{
    II_circuit* circuit = nullptr;
    {
        const juce::ScopedLock sl (lock);
        // The flag must match as well as the id. If a circuit ends "a" and opens "a" again, two
        // records exist; the old window's "async" reply takes the ended one and leaves the new one
        // open.
        auto it = std::find_if (requests.begin(), requests.end(), [&] (const RTGUIRequest& r)
                                { return r.circuitId == circuitId && r.async == async; });
        if (it == requests.end())
            return false;
        // The pointer is copied out first, as erasing invalidates the iterator. Erasing before
        // setParameter also means that a second reply can't find the same record.
        circuit = it->circuit;
        requests.erase (it);
    }
    // The circuit hears its answer outside the list's lock, so that it may
    // open its next request from within setParameter.
    if (circuit != nullptr)
        circuit->setParameter (circuitId, result);
    return true;
}

bool rtguiRequests::handleCommand (int commandId)
{
    if (commandId == openCommand)
    {
        openPendingWindows();
        return true;
    }
    if (commandId == replayCommand)
    {
        replayQueuedReplies();
        return true;
    }
    return false;
}

void rtguiRequests::forgetCircuit (II_circuit* circuit)
{
    // Records may hold a null circuit, and without this check a null argument would match them.
    if (circuit == nullptr)
        return;
    std::vector<juce::Component::SafePointer<rtgui_generic>> windows;
    const bool here = onMessageThread();
    {
        const juce::ScopedLock sl (lock);
        for (auto it = requests.begin(); it != requests.end();)
        {
            if (it->circuit != circuit)
            {
                ++it;
                continue;
            }
            if (it->window != nullptr)
            {
                if (here)
                    windows.push_back (it->window);
                else
                    discardedWindows.push_back (std::move (it->window));
            }
            it = requests.erase (it);
        }
    }
    if (! here)
    {
        postToEditor (openCommand);
        return;
    }
    for (auto& w : windows)
        if (auto* d = w.getComponent())
        {
            d->forgetListener();
            delete d;
        }
}

void rtguiRequests::openPendingWindows()
{
    std::vector<juce::Component::SafePointer<rtgui_generic>> toRefresh;
    std::vector<juce::Component::SafePointer<rtgui_generic>> toDiscard;
    {
        const juce::ScopedLock sl (lock);
        // Swapping empties the shared list under the lock, so the deletions below can run without
        // holding it.
        toDiscard.swap (discardedWindows);
    }
    for (auto& w : toDiscard)
        if (auto* d = w.getComponent())
        {
            d->forgetListener();
            delete d;
        }
    {
        const juce::ScopedLock sl (lock);
        auto* parent = editor.getComponent();
        for (auto& r : requests)
        {
            if (! r.isNew)
                continue;
            // Cleared even when no window can be made because the editor is gone; a later
            // openRequest or setProgress sets it again.
            r.isNew = false;
            // A request the circuit ended before its window came up gets none.
            if (r.async)
                continue;
            // An existing window is kept. The button labels are handed over only here, at
            // construction, while text, picture and progress are fetched on each refresh.
            if (r.window == nullptr && parent != nullptr)
                r.window = new rtgui_generic (parent, dialogListener != nullptr ? dialogListener : this, archive,
                                              r.circuitId, r.label1, r.label2, r.label3);
            if (r.window != nullptr)
                toRefresh.push_back (r.window);
        }
    }
    // The refresh is posted rather than called, so the window asks for its content in a later
    // message, after this pass over the list has finished.
    for (auto& w : toRefresh)
        if (auto* d = w.getComponent())
            d->postCommandMessage (rtgui_generic::refreshCommand);
}

void rtguiRequests::replayQueuedReplies()
{
    std::vector<queuedReply> replies;
    {
        const juce::ScopedLock sl (lock);
        // The replies are taken out before delivery because say can reach a circuit's
        // setParameter, which may queue further replies while this loop runs.
        replies.swap (queuedReplies);
    }
    auto* target = dialogListener != nullptr ? dialogListener : static_cast<genericlistener*> (this);
    for (const auto& q : replies)
        target->say ("RTGUI", q.circuitId, q.message, "async");
}

int rtguiRequests::getNumRequests() const
{
    const juce::ScopedLock sl (lock);
    return (int) requests.size();
}

std::vector<RTGUIRequest> rtguiRequests::getRequests() const
{
    const juce::ScopedLock sl (lock);
    // Returns a copy, so the caller can read it without the lock; later changes to the list don't
    // show in it.
    return requests;
}

rtgui_generic* rtguiRequests::getWindow (const juce::String& circuitId) const
{
    const juce::ScopedLock sl (lock);
    // Unlike findOpenRequest, this also considers ended records, so a window that is still closing
    // can be returned. The raw pointer isn't protected once the lock is released.
    for (const auto& r : requests)
        if (r.circuitId == circuitId && r.window != nullptr)
            return r.window.getComponent();
    return nullptr;
}
