// What the clone manager's list costs the message thread with 1000 clones:
// painting the visible rows, and scrolling a page and painting again, each
// against a plain juce::TableListBox with the same columns, row height and
// texts in the same run.
#include "account/cloud/clonemanager.h"
#include "bench/bench_pair.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace
{
// Paints two lists into images in memory, ClonesBrowser and a plain JUCE table filled with equal
// records, and times each in turn. Lists builds both at the same size and starts JUCE before
// either exists. The repaint benchmark leaves the lists as they were built, while the scroll
// benchmark first gives both scroll bars the same new start. Both pass their totals to report,
// which turns them into time per frame and a ratio.
constexpr int kClones = 1000;
constexpr int kWidth = 900;
constexpr int kHeight = 600;

juce::ScopedJuceInitialiser_GUI& juceGui()
{
    // Never shut down: a static initialiser would be destroyed after JUCE's
    // list of objects deleted at shutdown and walk freed memory at exit.
    static auto* init = new juce::ScopedJuceInitialiser_GUI();
    return *init;
}

std::vector<kvtTG::cloneCacheContents> makeClones()
{
    static const char* types[] = { "Clean", "Crunch", "Hi-Gain", "Bass" };
    std::vector<kvtTG::cloneCacheContents> out;
    // The moduli repeat at different lengths, so neighbouring rows differ: clone 5 is a read-only
    // "Crunch" with device type 1 and "Amplifier 5".
    for (int i = 0; i < kClones; ++i)
    {
        kvtTG::cloneCacheContents c;
        c.iDeviceType = i % 2;
        c.cName = "Clone number " + juce::String (i);
        c.cType = types[i % 4];
        c.cAmp = "Amplifier " + juce::String (i % 37);
        c.cCab = "4x12 Closed Back";
        c.cCompositedPath = "bench_" + juce::String (i) + ".tg";
        c.bIsReadOnly = i % 5 == 0;
        out.push_back (c);
    }
    return out;
}

// The reference: the same texts in the same columns, each cell one text.
class PlainModel final : public juce::TableListBoxModel
{
public:
    explicit PlainModel (std::vector<kvtTG::cloneCacheContents> c) : clones (std::move (c)) {}
    int getNumRows() override { return (int) clones.size(); }
    void paintRowBackground (juce::Graphics& g, int row, int, int, bool) override
    {
        // Odd rows add nothing, so whatever lies behind the row shows through.
        g.fillAll (row % 2 == 0 ? juce::Colour (0xff222226) : juce::Colours::transparentBlack);
    }
    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool) override
    {
        if (row < 0 || row >= (int) clones.size())
            return;
        const auto& c = clones[(size_t) row];
        // Column ids count from 1, as Lists assigns them with i + 1. Column 6 has no text and
        // falls through to the empty string.
        const juce::String text = column == 1 ? c.cName : column == 2 ? c.cType : column == 3 ? c.cStomp
                                                          : column == 4 ? c.cAmp : column == 5 ? c.cCab : juce::String();
        g.setColour (juce::Colours::white);
        g.setFont (13.5f);
        // Ten pixels are kept free on each side; max stops a cell narrower than 20 from asking for
        // a negative width.
        g.drawFittedText (text, 10, 0, std::max (0, width - 20), height, juce::Justification::centredLeft, 1, 1.0f);
    }

private:
    std::vector<kvtTG::cloneCacheContents> clones;
};

// Member order matters here, since members are built in the order they are declared. guiFirst must
// stay ahead of the components, and plainModel ahead of plain, which keeps a bare pointer to it
// and must be destroyed first.
struct Lists
{
    Lists() : plainModel (makeClones()), plain ("plain", &plainModel)
    {
        ours = std::make_unique<ClonesBrowser> (nullptr, nullptr, nullptr, true, false, true);
        ours->getModel().setClonesForTesting (makeClones());
        ours->setSize (kWidth, kHeight);
        // The records arrive after the table was built, so it has to be told to count its rows
        // again.
        ours->getTable().updateContent();

        plain.setRowHeight (60);
        plain.setHeaderHeight (34);
        const char* titles[] = { "Name", "Type", "Stomp", "Amp", "Cab", "" };
        const double widths[] = { 0.42, 0.15, 0.11, 0.12, 0.10, 0.08 };
        // The fractions add up to 0.98, so the columns take 882 of the 900 pixels; Type, for
        // example, gets 135.
        for (int i = 0; i < 6; ++i)
            plain.getHeader().addColumn (titles[i], i + 1, (int) (widths[i] * kWidth));
        plain.setSize (kWidth, kHeight);
        plain.updateContent();
    }

    static void paint (juce::Component& c, juce::Image& into)
    {
        juce::Graphics g (into);
        // Draws the component and its children straight into the image, so no window is needed.
        c.paintEntireComponent (g, false);
    }

    // JUCE before any component.
    struct GuiFirst
    {
        GuiFirst() { juceGui(); }
    } guiFirst;
    std::unique_ptr<ClonesBrowser> ours;
    PlainModel plainModel;
    juce::TableListBox plain;
    // The software image type keeps the pixels in ordinary memory for both lists, so they are
    // drawn by the same kind of renderer.
    juce::Image oursImage { juce::Image::ARGB, kWidth, kHeight, true, juce::SoftwareImageType() };
    juce::Image plainImage { juce::Image::ARGB, kWidth, kHeight, true, juce::SoftwareImageType() };
};

void report (benchmark::State& state, const qvbench::PairTotals& t)
{
    if (t.items > 0 && t.referenceSeconds > 0.0)
    {
        state.counters["us_per_frame"] = t.oursSeconds * 1e6 / double (t.items);
        state.counters["juce_us_per_frame"] = t.referenceSeconds * 1e6 / double (t.items);
        state.counters["ratio_vs_juce"] = t.oursSeconds / t.referenceSeconds;
    }
}

void CloneListRepaint1000 (benchmark::State& state)
{
    Lists lists;
    const auto t = qvbench::timePairTotals (
        state, 1, [] {}, [&] { Lists::paint (*lists.ours, lists.oursImage); },
        [&] { Lists::paint (lists.plain, lists.plainImage); });
    report (state, t);
}

void CloneListScroll1000 (benchmark::State& state)
{
    Lists lists;
    int page = 0;
    // 1000 rows of 60 pixels over a height of 600 make 100 pages.
    const int pages = kClones * 60 / kHeight;
    // 7 and 100 share no factor, so page takes all 100 values before one repeats: 7, 14 and on to
    // 98, then 5. It changes only here, so both lists get the same page in an iteration.
    const auto t = qvbench::timePairTotals (
        state, 1, [&] { page = (page + 7) % pages; },
        [&] {
            lists.ours->getTable().getVerticalScrollBar().setCurrentRangeStart (page * kHeight);
            Lists::paint (*lists.ours, lists.oursImage);
        },
        [&] {
            lists.plain.getVerticalScrollBar().setCurrentRangeStart (page * kHeight);
            Lists::paint (lists.plain, lists.plainImage);
        });
    report (state, t);
}
} // namespace

BENCHMARK (CloneListRepaint1000)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (CloneListScroll1000)->UseManualTime()->Unit (benchmark::kMicrosecond);
