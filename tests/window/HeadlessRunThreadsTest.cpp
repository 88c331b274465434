/*
 * Runs whole applications through AfxWinMain and RunHeadless and checks the order of start-up,
 * shutdown and exit status. RunApp starts a timer and a thread: the timer's tick sets an atomic
 * flag, the thread waits for it and sends SIGTERM to the process, and the run turns that signal
 * into closing frame, view and document before ExitInstance joins the thread. FailingApp lets
 * ProcessShellCommand fail on a missing file, which still reaches ExitInstance and ends with
 * status 1.
 */
#include "platform/window/AfxWinMain.h"
#include "platform/window/CCommandLineInfo.h"
#include "platform/window/CSingleDocTemplate.h"
#include "platform/window/CTimerService.h"
#include "WindowTestSupport.h"

#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace
{
class RunApp : public TestApp
{
public:
    bool InitInstance() override
    {
        Events().push_back("InitInstance");
        AddDocTemplate(CSingleDocTemplate::Create<TestDoc, TestFrame, TestView>(128));
        CCommandLineInfo info;
        ParseCommandLine(info);
        if (!ProcessShellCommand(info))
            return false;
        // Made here, so it inherits the signal mask of the run; ends the run by SIGTERM once a
        // timer tick has shown that the loop serves timers.
        signaller = std::thread([this] {
            // Spins until the timer callback has run, so the signal can only arrive after the loop
            // has served a timer.
            while (!ticked.load())
                std::this_thread::yield();
            // The signal goes to the whole process; the expected teardown shows that the run
            // handles it rather than the default action ending the process.
            kill(getpid(), SIGTERM);
        });
        // The callback only sets the flag the thread waits for.
        timer = CTimerService::Current()->Start(10, [this] { ticked = true; });
        return true;
    }
    int ExitInstance() override
    {
        Events().push_back("ExitInstance");
        // Joining keeps the thread from outliving the application object; by the time the loop
        // ends it has already sent the signal.
        if (signaller.joinable())
            signaller.join();
        return 0;
    }
    std::thread signaller;
    std::atomic<bool> ticked{false};
    UINT_PTR timer = 0;
};

TEST(HeadlessRun, SigtermClosesFrameViewThenDocumentAndExitsWithExitInstancesStatus)
{
    TemporaryHome home;
    Events().clear();
    RunApp app;
    std::string program = "tester";
    std::string headless = "--headless";
    char* argv[] = {program.data(), headless.data()};
    // ExitInstance returns 0, and AfxWinMain returns that as the status.
    EXPECT_EQ(AfxWinMain(2, argv), 0);
    std::vector<std::string> expected = {"InitInstance",    "doc constructed", "frame constructed",
                                         "frame OnCreate",  "view constructed", "OnNewDocument, main window null",
                                         "OnInitialUpdate", "frame OnDestroy",  "view destroyed",
                                         "frame destroyed", "doc destroyed",    "ExitInstance"};
    EXPECT_EQ(Events(), expected);
}

class FailingApp : public TestApp
{
public:
    bool InitInstance() override
    {
        AddDocTemplate(CSingleDocTemplate::Create<TestDoc, TestFrame, TestView>(128));
        CCommandLineInfo info;
        ParseCommandLine(info);
        return ProcessShellCommand(info);
    }
    int ExitInstance() override
    {
        Events().push_back("ExitInstance");
        return 0;
    }
};

TEST(HeadlessRun, AFailedStartEndsWithANonZeroStatusAfterExitInstance)
{
    TemporaryHome home;
    Events().clear();
    FailingApp app;
    std::string program = "tester";
    std::string missing = home.path + "/missing.tst";
    char* argv[] = {program.data(), missing.data()};
    // The open fails inside InitInstance, yet ExitInstance still runs and the status is 1.
    EXPECT_EQ(RunHeadless(app, 2, argv), 1);
    EXPECT_EQ(Events().back(), "ExitInstance");
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}
}
