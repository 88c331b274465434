/*
 * Drives the single-document template through the application object and checks, by the ordered
 * event log that the test document, frame and view write, what New, Open, failed opens, closes and
 * file drops create and destroy. Each test starts from a fixture with an empty log, both failure
 * switches off, a registry key, a four-entry recent file list read in and one template registered,
 * and the fixture closes all documents when it ends. Recent files are read back as profile
 * strings, so the tests see what persists. A last test checks command-line parsing on its own.
 */
#include "platform/window/CCommandLineInfo.h"
#include "platform/window/CSingleDocTemplate.h"
#include "platform/window/StandardIds.h"
#include "WindowTestSupport.h"

#include <fstream>
#include <gtest/gtest.h>

namespace
{
class DriverTest : public testing::Test
{
protected:
    // The failure switches are static on the test types and outlive each test, so they are reset
    // here before the template is added. The registry key is set before the profile settings load,
    // the same order the second application in the recent files test repeats to read the list
    // back.
    DriverTest()
    {
        // The event log is shared by every test, so it starts empty here.
        Events().clear();
        TestDoc::failNew = false;
        TestFrame::failCreate = false;
        app.SetRegistryKey("TestKey");
        // Four recent files are kept, the same four slots that RecentFiles reads.
        app.LoadStdProfileSettings(4);
        app.AddDocTemplate(CSingleDocTemplate::Create<TestDoc, TestFrame, TestView>(128));
    }
    // Closing all documents destroys frame, view and document, so the next test starts with no
    // main window.
    ~DriverTest() override { app.CloseAllDocuments(); }

    // Writes a one-line file under the temporary home and returns its full path, so that opens of
    // it succeed.
    std::string MakeFile(const std::string& name)
    {
        std::string path = home.path + "/" + name;
        std::ofstream(path) << "scene\n";
        return path;
    }
    // Reads slots File1 to File4 under "Recent File List"; an unused slot reads as an empty
    // string, as the expected vectors show.
    std::vector<std::string> RecentFiles() const
    {
        std::vector<std::string> files;
        for (int i = 1; i <= 4; ++i)
            files.push_back(app.GetProfileString("Recent File List", ("File" + std::to_string(i)).c_str()));
        return files;
    }

    // Declared before app, so the home exists while the application is built and is destroyed
    // after it.
    TemporaryHome home;
    TestApp app;
};

TEST_F(DriverTest, FirstNewMakesDocumentFrameAndViewThenInitialises)
{
    // The first New runs before any main window exists, so OnNewDocument sees it null and the
    // frame is created before the view.
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    ASSERT_NE(app.OpenDocumentFile(nullptr), nullptr);
    std::vector<std::string> expected = {"doc constructed", "frame constructed", "frame OnCreate", "view constructed",
                                         "OnNewDocument, main window null", "OnInitialUpdate"};
    EXPECT_EQ(Events(), expected);
    auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(frame->GetActiveView(), nullptr);
    EXPECT_EQ(frame->GetActiveDocument(), app.GetDocTemplate()->GetDocument());
    // The frame title joins the document title and the application name with " - ", and an unnamed
    // document is Untitled.
    EXPECT_EQ(frame->GetTitle(), "Untitled - tester");
}

TEST_F(DriverTest, LaterNewReusesDocumentAndRunsBothSteps)
{
    app.OpenDocumentFile(nullptr);
    CDocument* first = app.GetDocTemplate()->GetDocument();
    Events().clear();
    // A later New reuses the one document instead of constructing another, and by now the main
    // window is set.
    app.OnFileNew();
    EXPECT_EQ(app.GetDocTemplate()->GetDocument(), first);
    EXPECT_EQ(Events(), (std::vector<std::string>{"OnNewDocument, main window set", "OnInitialUpdate"}));
}

TEST_F(DriverTest, OpenRecordsPathTitleAndRecentFiles)
{
    app.OpenDocumentFile(nullptr);
    std::string path = MakeFile("a.tst");
    Events().clear();
    // Opening into the existing document runs only OnOpenDocument and OnInitialUpdate, with no new
    // frame or view.
    CDocument* doc = app.OpenDocumentFile(path.c_str());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(Events(), (std::vector<std::string>{"OnOpenDocument a.tst", "OnInitialUpdate"}));
    EXPECT_EQ(doc->GetPathName(), path);
    // The document title is the file name without its directory.
    EXPECT_EQ(doc->GetTitle(), "a.tst");
    EXPECT_EQ(dynamic_cast<CFrameWnd*>(AfxGetMainWnd())->GetTitle(), "a.tst - tester");
    EXPECT_EQ(RecentFiles(), (std::vector<std::string>{path, "", "", ""}));
}

TEST_F(DriverTest, OpenOfThePathAlreadyOpenDoesNothing)
{
    std::string path = MakeFile("a.tst");
    app.OpenDocumentFile(path.c_str());
    Events().clear();
    // The same file by another spelling of its path.
    std::string other = home.path + "/./a.tst";
    // The "/./" spelling names the same file, so it counts as the open document even though its
    // text differs, and no handler runs.
    EXPECT_EQ(app.OpenDocumentFile(other.c_str()), app.GetDocTemplate()->GetDocument());
    EXPECT_TRUE(Events().empty());
}

TEST_F(DriverTest, FailedOpenDoesNothingMore)
{
    std::string path = MakeFile("a.tst");
    app.OpenDocumentFile(path.c_str());
    Events().clear();
    std::string missing = home.path + "/missing.tst";
    // OnOpenDocument fails on a missing file; the earlier document keeps its path, and the failed
    // path is not added to the recent list.
    EXPECT_EQ(app.OpenDocumentFile(missing.c_str()), nullptr);
    EXPECT_EQ(Events(), (std::vector<std::string>{"OnOpenDocument missing.tst"}));
    EXPECT_EQ(app.GetDocTemplate()->GetDocument()->GetPathName(), path);
    EXPECT_EQ(RecentFiles()[0], path);
    EXPECT_EQ(RecentFiles()[1], "");
}

TEST_F(DriverTest, FailedOpenAtStartUpDestroysWhatItMadeAndFailsTheShellCommand)
{
    std::string missing = home.path + "/missing.tst";
    std::string program = "tester";
    char* argv[] = {program.data(), missing.data()};
    CCommandLineInfo info;
    // The second argument is the file, so the shell command becomes an open of it.
    info.ParseCommandLine(2, argv);
    // At start-up no document exists, so the failed open destroys the frame, view and document it
    // had just built, in that order, and the command returns false.
    EXPECT_FALSE(app.ProcessShellCommand(info));
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_EQ(app.GetDocTemplate()->GetDocument(), nullptr);
    std::vector<std::string> expected = {"doc constructed",    "frame constructed", "frame OnCreate",
                                         "view constructed",   "OnOpenDocument missing.tst",
                                         "frame OnDestroy",    "view destroyed",    "frame destroyed",
                                         "doc destroyed"};
    EXPECT_EQ(Events(), expected);
}

TEST_F(DriverTest, FrameThatFailsToCreateEndsNew)
{
    // With frame creation failing, the document made for it is destroyed last and no main window
    // is set.
    TestFrame::failCreate = true;
    EXPECT_EQ(app.OpenDocumentFile(nullptr), nullptr);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_EQ(Events().back(), "doc destroyed");
}

TEST_F(DriverTest, NewThatFailsAtStartUpLeavesNoMainWindow)
{
    TestDoc::failNew = true;
    CCommandLineInfo info;
    // A default command line means New, and with OnNewDocument failing the start-up fails.
    EXPECT_FALSE(app.ProcessShellCommand(info));
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

TEST_F(DriverTest, RecentFilesKeepFourNewestFirst)
{
    std::vector<std::string> paths;
    for (const char* name : {"1.tst", "2.tst", "3.tst", "4.tst", "5.tst"})
    {
        paths.push_back(MakeFile(name));
        ASSERT_NE(app.OpenDocumentFile(paths.back().c_str()), nullptr);
    }
    // Five opens into a four-slot list drop the oldest, 1.tst, and list the newest first.
    EXPECT_EQ(RecentFiles(), (std::vector<std::string>{paths[4], paths[3], paths[2], paths[1]}));
    // Opening one again moves it to the top without a duplicate.
    app.OpenDocumentFile(paths[2].c_str());
    // Reopening paths[2] moves it to slot one, and the others shift down behind it.
    EXPECT_EQ(RecentFiles(), (std::vector<std::string>{paths[2], paths[4], paths[3], paths[1]}));

    // A new application object reads the list back.
    app.CloseAllDocuments();
    TestApp second;
    second.SetRegistryKey("TestKey");
    second.LoadStdProfileSettings(4);
    // The list persisted under the key, so a fresh application loads the same order.
    EXPECT_EQ(second.GetRecentFileList()->GetFiles(),
              (std::vector<std::string>{paths[2], paths[4], paths[3], paths[1]}));
}

TEST_F(DriverTest, RecentFileCommandsOpenAndDropFilesThatFail)
{
    std::string a = MakeFile("a.tst");
    std::string b = MakeFile("b.tst");
    app.OpenDocumentFile(a.c_str());
    app.OpenDocumentFile(b.c_str());
    auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
    // After opening a and then b, FILE1 is b and FILE1 + 1 is a; FILE1 + 2 has no entry and is
    // disabled.
    EXPECT_TRUE(frame->UpdateCommand(ID_FILE_MRU_FILE1 + 1).enabled);
    EXPECT_FALSE(frame->UpdateCommand(ID_FILE_MRU_FILE1 + 2).enabled);
    EXPECT_TRUE(frame->ExecuteCommand(ID_FILE_MRU_FILE1 + 1));
    EXPECT_EQ(app.GetDocTemplate()->GetDocument()->GetPathName(), a);

    std::filesystem::remove(b);
    // Opening a again made the list a, b, so FILE1 + 1 is now the deleted b: the command still
    // reports handled, the document stays a, and b is dropped from the list.
    EXPECT_TRUE(frame->ExecuteCommand(ID_FILE_MRU_FILE1 + 1));
    EXPECT_EQ(app.GetDocTemplate()->GetDocument()->GetPathName(), a);
    EXPECT_EQ(RecentFiles(), (std::vector<std::string>{a, "", "", ""}));
}

TEST_F(DriverTest, ClosingDestroysFrameAndViewBeforeDocument)
{
    app.OpenDocumentFile(nullptr);
    Events().clear();
    // WM_CLOSE tears down the frame and view before the document and clears both the main window
    // pointer and its handle.
    AfxGetMainWnd()->SendMessage(WM_CLOSE);
    EXPECT_EQ(Events(), (std::vector<std::string>{"frame OnDestroy", "view destroyed", "frame destroyed",
                                                  "doc destroyed"}));
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_EQ(app.GetMainWndHandle(), nullptr);
}

TEST_F(DriverTest, DroppedFilesOpenThroughTheApplication)
{
    app.OpenDocumentFile(nullptr);
    std::string path = MakeFile("dropped.tst");
    // A drop hands the path to the application, which opens it into the current document.
    AfxGetMainWnd()->OnDropFiles({path});
    EXPECT_EQ(app.GetDocTemplate()->GetDocument()->GetPathName(), path);
}

TEST(CommandLine, FirstNonOptionArgumentIsTheFileAndHeadlessIsAnOption)
{
    // Only the first argument that is not an option becomes the file; other.ovn is ignored and
    // --headless sets a flag.
    std::vector<std::string> args = {"prog", "--headless", "scene.ovn", "other.ovn"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    CCommandLineInfo info;
    info.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_TRUE(info.headless);
    EXPECT_EQ(info.m_nShellCommand, CCommandLineInfo::FileOpen);
    EXPECT_EQ(info.m_strFileName, "scene.ovn");

    CCommandLineInfo none;
    // With only the program name the command is New and headless stays false.
    none.ParseCommandLine(1, argv.data());
    EXPECT_EQ(none.m_nShellCommand, CCommandLineInfo::FileNew);
    EXPECT_FALSE(none.headless);
}
}
