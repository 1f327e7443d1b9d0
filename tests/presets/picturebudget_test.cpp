#include "presets/imagebounds.h"
#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"
#include "tests/support/picturemaking.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

namespace picturebudget_tests
{
namespace
{
// Six pictures of 30 x 20 (2400 bytes each once decoded).
juce::String sixPictures (const qvtest::TempFolder& tmp)
{
    const auto path = tmp.file ("m.sa").getFullPathName();
    jSimpleArchiveCreate w (path);
    for (int i = 0; i < 6; ++i)
    {
        qvtest::pictures::PngShape shape;
        shape.colourType = i % 2 == 0 ? 6 : 2;
        w.getQueue().push_back ({ "p" + juce::String (i) + ".png", qvtest::pictures::makePng (shape) });
    }
    return path;
}
} // namespace

// A panel's pictures together stay within its budget: those past it are
// refused before they are decoded, and told in one notice naming the panel
// and them, whatever else was told on the way. Outside a budget, and in a
// budget opened inside another, nothing is counted twice.
TEST (PanelPictureBudget, PicturesPastItAreLeftOutAndToldInOneNotice)
{
    qvtest::TempFolder tmp;
    qvtest::AlertRecorder alerts;
    jSimpleArchive archive (sixPictures (tmp));
    std::vector<bool> decoded;
    juce::int64 used = 0;
    {
        qv::PanelPictureBudget budget ("m.sa/gui_pedal.xml", 3 * 2400);
        {
            qv::PanelPictureBudget inner ("m.sa/inner.xml", 1);
            for (int i = 0; i < 6; ++i)
                decoded.push_back (archive.getImage ("p" + juce::String (i) + ".png").isValid());
            EXPECT_EQ (inner.getUsedBytes(), 0);
        }
        EXPECT_TRUE (alerts.texts().empty());
        used = budget.getUsedBytes();
        EXPECT_EQ (budget.getLeftOut(), juce::StringArray ({ "p3.png", "p4.png", "p5.png" }));
    }
    EXPECT_EQ (decoded, std::vector<bool> ({ true, true, true, false, false, false }));
    EXPECT_EQ (used, 3 * 2400);
    EXPECT_EQ (alerts.texts(), std::vector<juce::String> ({
                                   "Error loading m.sa/gui_pedal.xml: 3 pictures were left out (p3.png, p4.png, "
                                   "p5.png): the panel's pictures would take more than the 7 KB one panel's "
                                   "pictures may take together" }));

    // A picture scaled up for the panel is counted at the size it is made.
    alerts.clear();
    {
        qv::PanelPictureBudget budget ("m.sa/gui_rack.xml", 2400 + 4 * 2400);
        EXPECT_TRUE (archive.getImage ("p0.png", false, 2.0f).isValid());
        EXPECT_EQ (budget.getUsedBytes(), 2400 + 4 * 2400);
        EXPECT_FALSE (archive.getImage ("p1.png").isValid());
    }
    EXPECT_EQ (alerts.texts().size(), 1u);

    alerts.clear();
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE (archive.getImage ("p" + juce::String (i) + ".png").isValid());
    EXPECT_TRUE (alerts.texts().empty());
}

// While an editor is open the same refusal is told once, however often its
// panels are built; outside one, and in the next one, it is told again.
TEST (PictureNotices, ARefusedPictureIsToldOncePerEditorSession)
{
    qvtest::AlertRecorder alerts;
    qv::tellPictureRefused ("a.png", "the reason");
    qv::tellPictureRefused ("a.png", "the reason");
    qv::tellPictureRefused ("b.png", "");
    EXPECT_EQ (alerts.texts().size(), 2u);

    alerts.clear();
    {
        qv::PictureNoticeSession editor;
        for (int build = 0; build < 4; ++build)
        {
            qv::tellPictureRefused ("a.png", "the reason");
            qv::tellPictureRefused ("c.png", "the reason");
        }
        {
            // A second editor open beside it shares what was told.
            qv::PictureNoticeSession other;
            qv::tellPictureRefused ("a.png", "the reason");
        }
        qv::tellPictureRefused ("c.png", "the reason");
        qv::tellPictureRefused ("a.png", "another reason");
    }
    EXPECT_EQ (alerts.texts(), std::vector<juce::String> ({ "Error loading a.png: the reason",
                                                            "Error loading c.png: the reason",
                                                            "Error loading a.png: another reason" }));
    alerts.clear();
    {
        qv::PictureNoticeSession next;
        qv::tellPictureRefused ("a.png", "the reason");
    }
    EXPECT_EQ (alerts.texts().size(), 1u);
}
} // namespace picturebudget_tests
