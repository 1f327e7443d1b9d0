/*
 * Checks how a user's clone name, the kind of clone and the files already in a folder decide the
 * file name of a new clone. A table of cases covers extension, replaced characters and numbering,
 * while a second test uses up the numbers and also tries an empty name.
 */
#include "tests/support/qvtestfiles.h"
#include "tonegraft/engine/clonefiles/clonesave.h"

#include <gtest/gtest.h>

namespace clonefiles_naming_test
{
TEST (CloneFileNames, TheUsersNameBecomesASafeFreeFileName)
{
    struct Case
    {
        const char* name;
        bool super;
        std::vector<const char*> present; // files already in the folder
        const char* expected;
    };
    // The lowest free number from 2 wins, even below a taken one: with "Crunch (3).tg" present,
    // "(2)" is chosen. Dots and separators become one underscore each, so "../../" gives six and
    // the result stays in the folder. A number the user typed is plain text, hence "Crunch (2)
    // (2).tg".
    const Case cases[] = {
        { "Crunch", false, {}, "Crunch.tg" },
        { "Crunch", true, {}, "Crunch.sc" },
        { "Crunch", false, { "Crunch.tg" }, "Crunch (2).tg" },
        { "Crunch", false, { "Crunch.tg", "Crunch (2).tg" }, "Crunch (3).tg" },
        { "Crunch", false, { "Crunch.tg", "Crunch (3).tg" }, "Crunch (2).tg" },
        { "Crunch", true, { "Crunch.tg" }, "Crunch.sc" },
        { "Plexi 1.2", false, {}, "Plexi 1_2.tg" },
        { "a\\b/c?d*e.f\"g", false, {}, "a_b_c_d_e_f_g.tg" },
        { "../../etc/passwd", false, {}, "______etc_passwd.tg" },
        { "Crunch (2)", false, { "Crunch (2).tg" }, "Crunch (2) (2).tg" },
        { "Gr\xc3\xbcn", false, {}, "Gr\xc3\xbcn.tg" },
    };
    for (const auto& c : cases)
    {
        // A new folder for each case keeps one case's files from shifting the next one's number.
        qvtest::TempFolder temp;
        for (const auto* f : c.present)
            temp.writeText (f, "taken");
        // The names hold UTF-8 bytes, which juce::String's plain char constructor does not decode.
        const auto name = juce::String::fromUTF8 (c.name);
        const auto choice = kvtTG::chooseCloneFile (temp.folder(), name, c.super);
        ASSERT_TRUE (choice.ok()) << c.name << ": " << choice.error;
        EXPECT_EQ (choice.file.getParentDirectory(), temp.folder()) << c.name;
        EXPECT_EQ (choice.file.getFileName(), juce::String::fromUTF8 (c.expected)) << c.name;
        EXPECT_FALSE (choice.file.exists()) << c.name;
    }
}

// Without a free name the choice is refused, and no clone is overwritten.
TEST (CloneFileNames, ANameWithNoFreeSuffixIsRefused)
{
    qvtest::TempFolder temp;
    temp.writeText ("Lead.tg", "first");
    // With "Lead.tg" this takes 999 names; leaving one number out would let the choice succeed.
    for (int i = 2; i <= 999; ++i)
        temp.writeText ("Lead (" + juce::String (i) + ").tg", "taken");
    const auto full = kvtTG::chooseCloneFile (temp.folder(), "Lead", false);
    EXPECT_FALSE (full.ok());
    EXPECT_EQ (full.file, juce::File());
    EXPECT_TRUE (full.error.contains ("Lead")) << full.error;
    EXPECT_EQ (temp.file ("Lead.tg").loadFileAsString(), "first");
    // The other kind of clone still has its name free.
    EXPECT_EQ (kvtTG::chooseCloneFile (temp.folder(), "Lead", true).file.getFileName(), "Lead.sc");

    // An empty name is refused although no ".tg" file is in the way.
    EXPECT_FALSE (kvtTG::chooseCloneFile (temp.folder(), "", false).ok());
}
} // namespace clonefiles_naming_test
