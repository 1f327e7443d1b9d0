// The opener layer, the folder launcher, the text editor, the clone picker
// and the drop-down, in real windows.

#include "gui/controls/base/notificationdialog.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/controls/base/systemopener.h"
#include "gui/controls/widgets/jcontrollaunchers.h"
#include "gui/controls/widgets/jcontroltexteditor.h"
#include "tests/gui/controls/controltestsupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <unistd.h>

namespace launchers_tests
{
namespace
{

namespace
{
using qvtest::onlyControl;
using qvtest::writePng;

// A shared data folder of its own and an opener script that writes the
// number of its arguments and each argument, NUL-separated, to a file.
class OpenerTest : public qvtest::archivePanelTest<>
{
protected:
    void SetUp() override
    {
        archivePanelTest::SetUp();
        // A fatal assertion inside the base SetUp returns from that function only, so the derived
        // one has to ask before it goes on.
        if (HasFatalFailure())
            return;
        savedShared = sharedFolderPath;
        sharedFolderPath = shared.folder().getFullPathName();
        output = tools.file ("opened.bin");
        // The script writes to a temporary name and renames it at the end, so the output file
        // appears only when complete. printf repeats its format for each argument: opening one
        // folder gives "1", NUL, the path, NUL. A later run replaces the result of an earlier one.
        installOpener ("printf '%s\\0' \"$#\" \"$@\" > '" + output.getFullPathName() + ".tmp' && mv '"
                       + output.getFullPathName() + ".tmp' '" + output.getFullPathName() + "'");
    }

    void TearDown() override
    {
        // The opener program, the allowed hosts and the shared folder path are settings outside
        // the fixture and would carry over into the next test. They are reset only after running
        // openers have been waited for and the loop has been pumped for what they still had to
        // report.
        archivePanelTest::TearDown();
        qv::waitForOpeners (5000);
        qvtest::pump (20);
        qv::setOpenerProgram ({});
        qv::setAllowedUrlHosts ({});
        sharedFolderPath = savedShared;
    }

    void installOpener (const juce::String& body)
    {
        auto script = tools.writeText ("opener.sh", "#!/bin/sh\n" + body + "\n");
        // The assertion returns from this helper only. Without the execute permission the script
        // could not be started as a program.
        ASSERT_TRUE (script.setExecutePermission (true));
        qv::setOpenerProgram (script.getFullPathName());
    }

    // The arguments the opener received; empty when it did not run.
    juce::StringArray received()
    {
        // Waiting first matters because the opener is a separate process that may still be running
        // when openFolderOrFile returns.
        qv::waitForOpeners (5000);
        juce::MemoryBlock bytes;
        if (! output.loadFileAsData (bytes))
            return {};
        // Reading uses the result up, so a second call without a new opening returns an empty
        // array. Tests rely on this to show that a refused path started nothing.
        output.deleteFile();
        juce::StringArray parts;
        const auto* data = static_cast<const char*> (bytes.getData());
        size_t start = 0;
        // Splitting at NUL keeps spaces, quotes and line breaks inside an argument intact, since
        // NUL is the one byte an argument cannot contain. Each part ends at its own NUL, and bytes
        // after the last NUL are dropped.
        for (size_t i = 0; i < bytes.getSize(); ++i)
            if (data[i] == 0)
            {
                parts.add (juce::String::fromUTF8 (data + start, (int) (i - start)));
                start = i + 1;
            }
        return parts;
    }

    juce::String canonical (const juce::String& relative) const
    {
        // The opener is expected to receive the resolved path, so expectations are built by the
        // same resolution. A plain child path could differ if the temporary folder itself is
        // reached through a link.
        return qv::canonicalFileInside (shared.folder(), relative).getFullPathName();
    }

    qvtest::TempFolder shared, tools;
    juce::File output;
    juce::String savedShared;
};

// The leading "1" in the expected array is the script's own argument count. Had a shell split "a;
// rm -rf x" at its spaces, the count would be higher and the path cut short.
TEST_F (OpenerTest, NamesWithShellCharactersArriveAsOneArgument)
{
    for (auto name : { "a; rm -rf x", "it's \"quoted\" $(id)", "plain" })
    {
        ASSERT_TRUE (shared.file (name).createDirectory());
        EXPECT_TRUE (qv::openFolderOrFile (shared.file (name).getFullPathName())) << name;
        EXPECT_EQ (received(), juce::StringArray ("1", canonical (name))) << name;
    }
    EXPECT_TRUE (alerts.texts().empty());
}

TEST_F (OpenerTest, PathsOutsideTheSharedFolderAreRefused)
{
    qvtest::TempFolder elsewhere;
    ASSERT_TRUE (shared.file ("inside").createDirectory());
    // The link's own path lies inside the shared folder while its target does not, so comparing
    // path text alone would let it through.
    ASSERT_EQ (::symlink (elsewhere.folder().getFullPathName().toRawUTF8(),
                          shared.file ("escape").getFullPathName().toRawUTF8()),
               0);

    // The cases differ in why they fail: an absolute path elsewhere, a climb to the parent of the
    // shared folder, a link that leads out, a name that does not exist, a relative climb and an
    // empty string.
    const juce::String refused[] = {
        "/etc",
        shared.folder().getFullPathName() + "/inside/../..",
        shared.file ("escape").getFullPathName(),
        shared.file ("missing").getFullPathName(),
        "../",
        "",
    };
    for (const auto& path : refused)
    {
        // Clearing first makes the count below belong to this path alone: one refusal gives
        // exactly one alert.
        alerts.clear();
        EXPECT_FALSE (qv::openFolderOrFile (path)) << path;
        EXPECT_EQ (alerts.texts().size(), 1u) << path;
    }
    EXPECT_TRUE (received().isEmpty());

    // Programs and launchers inside the folder are never handed on.
    const auto script = shared.file ("inside/run.sh");
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\necho hello\n"));
    ASSERT_TRUE (script.setExecutePermission (true));
    const auto launcher = shared.file ("inside/app.desktop");
    // The launcher gets no execute permission, unlike the script, so its refusal has to come from
    // what kind of file it is.
    ASSERT_TRUE (launcher.replaceWithText ("[Desktop Entry]\nExec=true\n"));
    for (const auto& runnable : { script, launcher })
    {
        alerts.clear();
        EXPECT_FALSE (qv::openFolderOrFile (runnable.getFullPathName())) << runnable.getFullPathName();
        ASSERT_EQ (alerts.texts().size(), 1u);
        EXPECT_TRUE (alerts.texts()[0].contains ("never started"));
    }
    EXPECT_TRUE (received().isEmpty());
    // A plain document beside them opens.
    ASSERT_TRUE (shared.file ("inside/guide.pdf").replaceWithText ("%PDF-1.4\n"));
    EXPECT_TRUE (qv::openFolderOrFile (shared.file ("inside/guide.pdf").getFullPathName()));
    // Two entries are the argument count and the one path.
    EXPECT_EQ (received().size(), 2);

    // Without a shared data folder nothing opens at all.
    sharedFolderPath = {};
    EXPECT_FALSE (qv::openFolderOrFile (shared.file ("inside").getFullPathName()));
    EXPECT_TRUE (received().isEmpty());
}

// A player's data folder shows a read-only installation through links: what
// they lead to opens, and a link out of both folders still does not.
TEST_F (OpenerTest, LinksOfThePlayersFolderIntoTheInstallationOpen)
{
    qvtest::TempFolder installed, elsewhere;
    installed.writeText ("manuals/amp.txt", "amp");
    elsewhere.writeText ("secret.txt", "x");
    ASSERT_TRUE (shared.file ("manuals").createDirectory());
    // In JUCE the file the call is made on is the target, and the argument is the link to create.
    // Both links therefore lie in the shared folder and point outwards.
    ASSERT_TRUE (installed.file ("manuals/amp.txt").createSymbolicLink (shared.file ("manuals/amp.txt"), true));
    ASSERT_TRUE (elsewhere.file ("secret.txt").createSymbolicLink (shared.file ("manuals/secret.txt"), true));
    const auto savedInstalled = installedFolderPath;

    // With the installation path set to the shared folder itself, amp.txt leads outside both known
    // folders and is refused. The same link opens further down once the path names the folder it
    // really points into.
    installedFolderPath = sharedFolderPath;
    EXPECT_FALSE (qv::openFolderOrFile (shared.file ("manuals/amp.txt").getFullPathName()));

    installedFolderPath = installed.folder().getFullPathName();
    alerts.clear();
    EXPECT_TRUE (qv::openFolderOrFile (shared.file ("manuals/amp.txt").getFullPathName()));
    // The opener gets the file's place in the installation, not the link's path in the shared
    // folder.
    EXPECT_EQ (received(), juce::StringArray ("1", qv::canonicalFileInside (installed.folder(), "manuals/amp.txt").getFullPathName()));
    EXPECT_NE (qv::childInsideFolder (shared.file ("manuals"), "amp.txt"), juce::File());
    EXPECT_FALSE (qv::openFolderOrFile (shared.file ("manuals/secret.txt").getFullPathName()));
    // A default-constructed File is how childInsideFolder reports a child it does not accept.
    EXPECT_EQ (qv::childInsideFolder (shared.file ("manuals"), "secret.txt"), juce::File());
    EXPECT_TRUE (received().isEmpty());
    // Only EXPECT checks, which carry on after a failure, stand between changing the path and this
    // line. An ASSERT there would return and leave the temporary path set for later tests.
    installedFolderPath = savedInstalled;
}

// The help opens the documentation installed beside the data folder; a
// missing page is told with the file looked for.
TEST_F (OpenerTest, TheDocumentationOpensFromBesideTheInstalledFolder)
{
    qvtest::TempFolder prefix;
    prefix.file ("share/Quorvane").createDirectory();
    prefix.writeText ("share/doc/quorvane/README.md", "# Quorvane\n");
    const auto savedInstalled = installedFolderPath;
    installedFolderPath = prefix.file ("share/Quorvane").getFullPathName();

    // The documentation folder is derived from the installed data folder: its parent, then doc,
    // then the lower-case name.
    EXPECT_EQ (qv::documentationFolder(), prefix.file ("share/doc/quorvane"));
    EXPECT_TRUE (qv::openDocumentation ("README.md"));
    EXPECT_EQ (received(), juce::StringArray ("1", qv::canonicalFileInside (prefix.folder(), "share/doc/quorvane/README.md").getFullPathName()));
    EXPECT_TRUE (alerts.texts().empty());

    // The second name climbs to share and then into the data folder. That folder was created
    // above, so it is refused for lying outside the documentation and not for being absent. The
    // third climbs three levels to the prefix itself, where no etc folder was made.
    for (const auto* missing : { "docs/support.md", "../../Quorvane", "../../../etc/passwd" })
    {
        alerts.clear();
        EXPECT_FALSE (qv::openDocumentation (missing)) << missing;
        ASSERT_EQ (alerts.texts().size(), 1u) << missing;
        // The message has to name a place under the prefix, so that the user learns where the page
        // was looked for.
        EXPECT_TRUE (alerts.texts()[0].startsWith ("The user documentation cannot be found: " + prefix.folder().getFullPathName()))
            << alerts.texts()[0];
    }
    EXPECT_TRUE (received().isEmpty());
    installedFolderPath = savedInstalled;
}

TEST_F (OpenerTest, OnlyAllowedHttpsAddressesOpen)
{
    // The allowed host is in lower case and the address opened next has a capital letter, so hosts
    // compare without regard to case. The opener still gets the address unchanged, with its query
    // and fragment.
    qv::setAllowedUrlHosts ({ "quorvane.example" });
    EXPECT_TRUE (qv::openUrl ("https://Quorvane.example/guide?page=1#top"));
    EXPECT_EQ (received(), juce::StringArray ("1", "https://Quorvane.example/guide?page=1#top"));

    // Several of these contain the allowed host without leading to it: before an @ it is only user
    // information, and as the front of a longer name it belongs to another domain. Others fail on
    // the scheme, a space, a line break or a port that is not a number. The one with a leading
    // dash could be read by the opener as an option.
    for (auto url : { "http://quorvane.example/", "https://evil.example/", "https://quorvane.example@evil.example/",
                      "https://quorvane.example.evil.example/", "https://quorvane.example/a b",
                      "https://quorvane.example/;\nrm -rf ~", "file:///etc/passwd", "javascript:alert(1)",
                      "https://quorvane.example:80x/", "-https://quorvane.example/", "" })
    {
        alerts.clear();
        EXPECT_FALSE (qv::openUrl (url)) << url;
        EXPECT_EQ (alerts.texts().size(), 1u) << url;
    }
    EXPECT_TRUE (received().isEmpty());
}

TEST_F (OpenerTest, AFailingOpenerIsReported)
{
    ASSERT_TRUE (shared.file ("inside").createDirectory());
    installOpener ("exit 3");
    // The result is true because the opener could be started. Its exit code is known only later
    // and arrives as an alert through the message loop, which is why the test pumps for it.
    EXPECT_TRUE (qv::openFolderOrFile (shared.file ("inside").getFullPathName()));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! alerts.texts().empty(); }, 5000));
    EXPECT_TRUE (alerts.texts()[0].contains ("code 3"));
}

TEST_F (OpenerTest, AnOpenerKilledByASignalIsReported)
{
    ASSERT_TRUE (shared.file ("inside").createDirectory());
    // $$ is the process id of the script's own shell, so the opener ends without an exit code and
    // the report has to name the signal.
    installOpener ("kill -KILL $$");
    EXPECT_TRUE (qv::openFolderOrFile (shared.file ("inside").getFullPathName()));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! alerts.texts().empty(); }, 5000));
    EXPECT_TRUE (alerts.texts()[0].contains ("signal 9")) << alerts.texts()[0];
}

// A desktop opener hands the file to a program that lives on; that program
// keeping the opener's output open must not hold the opener's reaping.
TEST_F (OpenerTest, AnOpenerWhoseChildLivesOnIsDoneWhenItExits)
{
    ASSERT_TRUE (shared.file ("inside").createDirectory());
    // The background sleep inherits the script's output and holds it open for 30 seconds after the
    // script has ended. Waiting for the end of that output would exceed the 10 seconds allowed
    // below, whereas waiting for the script's own exit does not.
    installOpener ("sleep 30 & echo handed on");
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (qv::openFolderOrFile (shared.file ("inside").getFullPathName()));
    EXPECT_TRUE (qv::waitForOpeners (10000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 10000.0);
    // An alert would arrive through the message loop, so it is pumped once before the absence of
    // alerts counts for anything.
    qvtest::pump (20);
    EXPECT_TRUE (alerts.texts().empty());
}

//==============================================================================
class LauncherTest : public OpenerTest
{
protected:
    void SetUp() override
    {
        OpenerTest::SetUp();
        // An even grey of 0x30 gives a known brightness of 48 / 255, about 0.19, which the clone
        // picker test compares its normal look with.
        juce::Image icon (juce::Image::ARGB, 40, 40, true);
        icon.clear (icon.getBounds(), juce::Colour (0xff303030));
        writePng (files, "open_fs.png", icon);
        files.writeText ("texts/info.txt", "From the archive");
    }

    mindlessMessageDialog* openNotice()
    {
        // The notice sits inside an overlay that is a direct child of the panel, so only one level
        // is searched. The first match is returned, or null when no notice is open. The caller
        // does not own the pointer.
        for (int i = 0; i < panel->getNumChildComponents(); ++i)
            if (auto* overlay = dynamic_cast<jInvisibleComponent*> (panel->getChildComponent (i)))
                if (auto* d = dynamic_cast<mindlessMessageDialog*> (overlay->getDialog()))
                    return d;
        return nullptr;
    }
};

TEST_F (LauncherTest, ClickOpensTheFolderBelowTheSharedFolder)
{
    ASSERT_TRUE (shared.file ("presets/My; rm -rf ~").createDirectory());
    // The leading slash of the label does not make it an absolute path: the folder is looked up
    // below the shared folder.
    auto& p = makePanel ("<jControlFSlaunch cx=\"40\" cy=\"30\" cTopLabel=\"/presets/My; rm -rf ~\"/>");
    auto* launcher = onlyControl<jControlFSlaunch> (p);
    ASSERT_NE (launcher, nullptr);
    show();
    qvtest::pump (30);
    qvtest::savePng (qvtest::snapshot (*launcher), qvtest::screenshotFile ("FolderLauncher"));

    qvtest::click (*launcher, { 20.0f, 15.0f });
    EXPECT_EQ (received(), juce::StringArray ("1", canonical ("presets/My; rm -rf ~")));
    // No cBottomLabel was given, so the launcher opens the folder without a notice.
    EXPECT_EQ (openNotice(), nullptr);

    // A right click opens nothing.
    qvtest::rightClick (*launcher, { 20.0f, 15.0f });
    EXPECT_TRUE (received().isEmpty());
}

TEST_F (LauncherTest, ANoticeIsShownAndTheFolderStillOpens)
{
    ASSERT_TRUE (shared.file ("clones").createDirectory());
    auto& p = makePanel ("<jControlFSlaunch cx=\"40\" cy=\"30\" cTopLabel=\"clones\" cBottomLabel=\"Put clones here\"/>",
                         400, 300);
    auto* launcher = onlyControl<jControlFSlaunch> (p);
    ASSERT_NE (launcher, nullptr);
    show();

    qvtest::click (*launcher, { 20.0f, 15.0f });
    auto* notice = openNotice();
    ASSERT_NE (notice, nullptr);
    EXPECT_TRUE (notice->getMessage().startsWith ("Put clones here\n\nThe folder is\n\n"));
    // The folder has been handed over while the notice is still on the panel, so opening does not
    // wait for it to be dismissed.
    EXPECT_EQ (received(), juce::StringArray ("1", canonical ("clones")));
    notice->closeWithDone();
    qvtest::pump (30);
}

TEST_F (LauncherTest, PathsLeavingTheSharedFolderAreRefused)
{
    qvtest::TempFolder elsewhere;
    ASSERT_EQ (::symlink (elsewhere.folder().getFullPathName().toRawUTF8(),
                          shared.file ("out").getFullPathName().toRawUTF8()),
               0);
    for (auto target : { "../../etc", "presets/../../x", "out", "C:\\Windows", "~/x" })
    {
        auto& p = makePanel (juce::String ("<jControlFSlaunch cx=\"40\" cy=\"30\"/>"));
        auto* launcher = onlyControl<jControlFSlaunch> (p);
        ASSERT_NE (launcher, nullptr);
        // A notice text is set on purpose: that no notice appears then shows that the path is
        // checked before the notice is put up.
        launcher->setTarget (target, "A notice");
        alerts.clear();
        EXPECT_FALSE (launcher->launch()) << target;
        EXPECT_EQ (alerts.texts().size(), 1u) << target;
        EXPECT_EQ (openNotice(), nullptr) << target;
    }
    EXPECT_TRUE (received().isEmpty());
}

//==============================================================================
TEST_F (LauncherTest, TextEditorShowsTheArchiveEntryOrTheGivenText)
{
    struct row
    {
        const char* attributes;
        const char* text;
    };
    // A named archive entry wins over the given text. Once an entry is named the given text is not
    // a fallback either: a missing entry leaves the editor empty. The last path climbs out of the
    // archive and is empty too, although texts/info.txt exists.
    const row rows[] = {
        { "cTopLabel=\"texts/info.txt\" cBottomLabel=\"Given\"", "From the archive" },
        { "cBottomLabel=\"Given\"", "Given" },
        { "cTopLabel=\"texts/none.txt\" cBottomLabel=\"Given\" cTextDisplay=\"Type here\"", "" },
        { "cTopLabel=\"../texts/info.txt\" cBottomLabel=\"Given\"", "" },
    };
    for (const auto& r : rows)
    {
        auto& p = makePanel (juce::String ("<jControlTextEditor cx=\"200\" cy=\"80\" MapName=\"notes\" ") + r.attributes
                             + "/>");
        auto* editor = onlyControl<jcontroltexteditor> (p);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getEditor().getText(), juce::String (r.text)) << r.attributes;
        // The binding has to start with the same text as the editor, or the two would disagree
        // before anything is typed.
        EXPECT_EQ (editor->bindings[0].value.toString(), juce::String (r.text));
        EXPECT_TRUE (editor->getEditor().isReadOnly());
        EXPECT_TRUE (editor->isDisplayOnly());
        EXPECT_EQ (editor->getEditor().getBounds(), juce::Rectangle<int> (0, 0, 200, 80));
    }
    // The panel still holds the editor of the last row, which has no cTextDisplay, so its hint is
    // empty.
    EXPECT_EQ (onlyControl<jcontroltexteditor> (*panel)->getEditor().getTextToShowWhenEmpty(), "");
    auto& hinted = makePanel ("<jControlTextEditor cx=\"200\" cy=\"80\" cTopLabel=\"texts/none.txt\" "
                              "cTextDisplay=\"Type here\"/>");
    EXPECT_EQ (onlyControl<jcontroltexteditor> (hinted)->getEditor().getTextToShowWhenEmpty(), "Type here");
}

TEST_F (LauncherTest, TypingCommitsToTheBindingWithoutSending)
{
    auto& p = makePanel ("<jControlTextEditor cx=\"200\" cy=\"80\" MapName=\"notes\" bUseInfo1=\"0\" "
                         "cBottomLabel=\"abc\"/>");
    auto* control = onlyControl<jcontroltexteditor> (p);
    ASSERT_NE (control, nullptr);
    auto& editor = control->getEditor();
    // bUseInfo1="0" makes the editor writable. The rows of the previous test leave it out and get
    // a read-only, display-only control.
    EXPECT_FALSE (editor.isReadOnly());
    EXPECT_FALSE (control->isDisplayOnly());
    show();

    qvtest::click (editor, { 100.0f, 40.0f });
    // The click puts the caret somewhere in the text, so it is moved to the end first to make the
    // result "abcdef" whatever the click hit.
    editor.moveCaretToEnd();
    editor.insertTextAtCaret ("def");
    qvtest::pump (50);
    EXPECT_EQ (control->bindings[0].value.toString(), "abcdef");
    // Typing changes the binding but sends nothing to the panel.
    EXPECT_TRUE (p.messages.empty());

    // A value from the panel replaces the text.
    p.broadcastValue ("notes", "replaced");
    EXPECT_EQ (editor.getText(), "replaced");
}

//==============================================================================
TEST_F (LauncherTest, ClonePickerShowsItsPressedLookOnlyWhileHeld)
{
    auto& p = makePanel ("<jControlTGpicker cx=\"40\" cy=\"40\" MapName=\"pick\" bListAmps=\"1\"/>", 80, 60);
    auto* picker = onlyControl<jControlTGpicker> (p);
    ASSERT_NE (picker, nullptr);
    EXPECT_TRUE (picker->listsAmps());
    EXPECT_FALSE (picker->listsStomps());
    show();

    // The pump before each snapshot lets the repaint for the last mouse event happen. All looks
    // are compared at the same pixel, the middle of the 40 x 40 picker.
    const auto shown = [&] {
        qvtest::pump (40);
        return qvtest::brightness (qvtest::snapshot (*picker), 20, 20);
    };
    const auto normal = shown();
    qvtest::mouseMove (*picker, { 20.0f, 20.0f });
    const auto hover = shown();
    qvtest::mouseDown (*picker, { 20.0f, 20.0f });
    const auto held = shown();
    qvtest::mouseUp (*picker, { 20.0f, 20.0f });
    const auto released = shown();
    // The pointer moves to a spot on the panel outside the picker. After the release alone it was
    // still over the control, which is why that look has to equal the hover look.
    qvtest::mouseMove (p, { 70.0f, 50.0f });
    const auto away = shown();

    EXPECT_NEAR (normal, 0x30 / 255.0f, 0.01f);
    EXPECT_GT (hover, normal + 0.2f);
    EXPECT_LT (held, hover - 0.02f);
    EXPECT_NEAR (released, hover, 0.01f);
    EXPECT_NEAR (away, normal, 0.01f);

    // The whole sequence of hovering, pressing, releasing and leaving sends a single message.
    ASSERT_EQ (p.messages.size(), 1u);
    EXPECT_EQ (p.messages[0].v1.toString(), "pick");
}

TEST_F (LauncherTest, DropDownWithoutImageShowsTheArrowAndSendsAfterItsFlash)
{
    auto& p = makePanel ("<jControlDropDown MapName=\"menu\"/>", 40, 40);
    auto* drop = onlyControl<jControlDropDown> (p);
    ASSERT_NE (drop, nullptr);
    EXPECT_EQ (drop->getBounds(), juce::Rectangle<int> (0, 0, 22, 22));   // a single control sits at 0, 0
    EXPECT_FALSE (drop->hasOwnImage());
    EXPECT_TRUE (drop->bindings[0].isInteger);
    EXPECT_EQ (drop->bindings[0].iMax, 1);

    const auto& face = drop->getFace();
    EXPECT_EQ (face.getPixelAt (1, 1).getAlpha(), 0);   // the fill is transparent
    EXPECT_GT (face.getPixelAt (11, 9).getAlpha(), 100);   // inside the arrow
    EXPECT_EQ (face.getPixelAt (11, 18).getAlpha(), 0);  // below its tip
    show();

    qvtest::click (*drop, { 11.0f, 11.0f });
    EXPECT_TRUE (drop->isPressed());
    // Right after the click the control already looks pressed but has sent nothing. The message
    // follows when the flash ends, and the pressed look is gone shortly after it.
    EXPECT_TRUE (p.messages.empty());
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return p.messages.size() == 1; }, 1000));
    EXPECT_EQ (p.messages[0].v1.toString(), "menu");
    qvtest::pump (20);
    EXPECT_FALSE (drop->isPressed());

    // Two quick clicks give two messages, one after the other.
    p.messages.clear();
    // The pause sets the pair of clicks apart from the earlier one. The second click comes while
    // the first may still be flashing, and it must be neither lost nor merged.
    qvtest::pump (600);
    qvtest::click (*drop, { 11.0f, 11.0f });
    qvtest::click (*drop, { 11.0f, 11.0f });
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return p.messages.size() == 2; }, 1000));
    EXPECT_GE (p.messages[1].at - p.messages[0].at, 20u);
}

TEST_F (LauncherTest, DropDownTakesItsImageAndStyle)
{
    juce::Image icon (juce::Image::ARGB, 16, 12, true);
    icon.clear (icon.getBounds(), juce::Colours::white);
    writePng (files, "icon.png", icon);
    auto& p = makePanel ("<jControlDropDown cx=\"30\" cy=\"30\" cTopLabel=\"icon.png\" colLabel=\"ff0000ff\"/>");
    auto* drop = onlyControl<jControlDropDown> (p);
    ASSERT_NE (drop, nullptr);
    EXPECT_TRUE (drop->hasOwnImage());
    // The picture's 16 x 12 size wins over the cx and cy of 30. Those are kept and come back when
    // the image is taken away below.
    EXPECT_EQ (drop->getBounds().getWidth(), 16);
    EXPECT_EQ (drop->getBounds().getHeight(), 12);

    // Without the image the preferred size and fill colour are used.
    drop->setImage ({});
    EXPECT_EQ (drop->getBounds().getWidth(), 30);
    // The colour is written as alpha, red, green, blue, so ff0000ff is an opaque blue.
    EXPECT_EQ (drop->getFace().getPixelAt (1, 1), juce::Colour (0xff0000ff));
}
} // namespace
} // namespace
} // namespace launchers_tests
