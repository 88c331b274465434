// The main frame: toolbar and status panes, and the window placement in the profile section
// "position" (read at creation, written at destruction).
#include "AppFixture.h"

#include "platform/window/StandardIds.h"

namespace desktoptest {
namespace {

class CMainFrameTest : public AppFixture
{
};

TEST_F(CMainFrameTest, HasToolbarAndFacingPanes)
{
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Frame()->toolBar.IsCreated());
    EXPECT_EQ(Frame()->toolBar.GetResourceId(), 128u);
    ASSERT_EQ(Frame()->statusBar.GetCount(), 3);
    EXPECT_EQ(Frame()->statusBar.GetItemID(0), ID_SEPARATOR);
    EXPECT_EQ(Frame()->statusBar.GetItemID(1), 59142u);
    EXPECT_EQ(Frame()->statusBar.GetItemID(2), 59143u);
    EXPECT_EQ(Frame()->statusBar.GetPaneInitialText(1), "AZ=-999");
    EXPECT_EQ(Frame()->statusBar.GetPaneInitialText(2), "EL=-999");
    Frame()->UpdateCommandUI();
    EXPECT_EQ(Frame()->statusBar.GetPaneText(1), "AZ=0");
    EXPECT_EQ(Frame()->statusBar.GetPaneText(2), "EL=0");
}

// No "position" section: maximised reads 1 and the framework places the window; a window closed
// in its normal state writes its rectangle.
TEST_F(CMainFrameTest, FirstStartLeavesThePlacementToTheFramework)
{
    ASSERT_TRUE(Start());
    CRect rect;
    Frame()->GetWindowRect(&rect);
    EXPECT_EQ(rect, CRect(50, 50, 750, 550));
    Frame()->MoveWindow(120, 80, 640, 480, true);
    Stop();
    EXPECT_NE(Profile().find("[position]\nmaximised=0\nleft=120\ntop=80\nwidth=640\nheight=480\n"), std::string::npos)
        << Profile();
}

// A saved normal placement is restored; the defaults fill in missing keys.
TEST_F(CMainFrameTest, RestoresASavedPlacement)
{
    const struct {
        const char* profile;
        CRect rect;
    } cases[] = {
        {"[position]\nmaximised=0\nleft=200\ntop=150\nwidth=800\nheight=600\n", CRect(200, 150, 1000, 750)},
        {"[position]\nmaximised=0\nleft=10\n", CRect(10, 50, 710, 550)},
        {"[position]\nmaximised=1\nleft=200\ntop=150\nwidth=800\nheight=600\n", CRect(50, 50, 750, 550)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        SaveProfile(c.profile);
        ASSERT_TRUE(Start());
        CRect rect;
        Frame()->GetWindowRect(&rect);
        EXPECT_EQ(rect, c.rect);
        Stop();
    }
}

// Closed maximised: only "maximised" = 1 is written; closed minimised: nothing.
TEST_F(CMainFrameTest, MaximisedAndMinimisedCloses)
{
    const std::string saved = "[position]\nmaximised=0\nleft=200\ntop=150\nwidth=800\nheight=600\n";
    SaveProfile(saved);
    ASSERT_TRUE(Start());
    Frame()->ShowWindow(SW_SHOWMAXIMIZED);
    Stop();
    EXPECT_NE(Profile().find("[position]\nmaximised=1\nleft=200\ntop=150\nwidth=800\nheight=600\n"),
              std::string::npos)
        << Profile();

    SaveProfile(saved);
    ASSERT_TRUE(Start());
    Frame()->MoveWindow(0, 0, 300, 200, true);
    Frame()->ShowWindow(SW_SHOWMINIMIZED);
    Stop();
    EXPECT_NE(Profile().find(saved), std::string::npos) << Profile();
}

} // namespace
} // namespace desktoptest
