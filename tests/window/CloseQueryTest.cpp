// The main frame's close asks the document first (SaveModified): by the close message and by
// File > Exit; a document that answers false keeps everything open, and a second close while it
// asks does not ask again. New and a drop of files, which replace the document, ask it too.
#include "platform/window/CHeadlessLoop.h"
#include "platform/window/CSingleDocTemplate.h"
#include "platform/window/StandardIds.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
class AskingDoc : public TestDoc
{
public:
    bool SaveModified() override
    {
        Events().push_back("SaveModified");
        // Another close (a signal, File > Exit) while the question is open.
        if (closeWhileAsking)
            AfxGetMainWnd()->SendMessage(WM_CLOSE);
        return mayClose;
    }
    static inline bool mayClose = true;
    static inline bool closeWhileAsking = false;
};

TEST(CloseQuery, TheDocumentDecidesWhetherTheFrameCloses)
{
    struct Case
    {
        const char* name;
        bool byExit;
        bool mayClose;
        bool closeWhileAsking;
        std::vector<std::string> events;
    };
    const std::vector<std::string> closing{"SaveModified", "frame OnDestroy", "view destroyed", "frame destroyed",
                                           "doc destroyed"};
    const Case cases[] = {
        {"close, may close", false, true, false, closing},
        {"close, stays", false, false, false, {"SaveModified"}},
        {"File > Exit, may close", true, true, false, closing},
        {"File > Exit, stays", true, false, false, {"SaveModified"}},
        {"a second close while asking, stays", false, false, true, {"SaveModified"}},
        {"a second close while asking, may close", false, true, true, closing},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        CHeadlessLoop loop;
        TestApp app;
        app.AddDocTemplate(CSingleDocTemplate::Create<AskingDoc, TestFrame, TestView>(128));
        ASSERT_NE(app.OpenDocumentFile(nullptr), nullptr);
        AskingDoc::mayClose = c.mayClose;
        AskingDoc::closeWhileAsking = c.closeWhileAsking;
        Events().clear();
        if (c.byExit)
        {
            auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
            ASSERT_NE(frame, nullptr);
            ASSERT_TRUE(frame->ExecuteCommand(ID_APP_EXIT));
            loop.PumpWaiting();
        }
        else
        {
            AfxGetMainWnd()->SendMessage(WM_CLOSE);
        }
        EXPECT_EQ(Events(), c.events);
        EXPECT_EQ(AfxGetMainWnd() == nullptr, c.mayClose);
        EXPECT_EQ(app.GetDocTemplate()->GetDocument() == nullptr, c.mayClose);
        AskingDoc::mayClose = true;
        AskingDoc::closeWhileAsking = false;
        app.CloseAllDocuments();
    }
}

// A close that comes while New or a drop asks is refused: the window and the document stay, and
// the one answer decides whether the document is replaced. Two files dropped ask once.
TEST(CloseQuery, NewAndADropAskOnceAndACloseMeanwhileIsRefused)
{
    for (const bool byDrop : {false, true})
        for (const bool mayReplace : {false, true})
        {
            SCOPED_TRACE(std::string(byDrop ? "drop" : "File > New") + (mayReplace ? ", replaced" : ", stays"));
            TemporaryHome home;
            CHeadlessLoop loop;
            TestApp app;
            app.AddDocTemplate(CSingleDocTemplate::Create<AskingDoc, TestFrame, TestView>(128));
            ASSERT_NE(app.OpenDocumentFile(nullptr), nullptr);
            auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
            ASSERT_NE(frame, nullptr);
            AskingDoc::mayClose = mayReplace;
            AskingDoc::closeWhileAsking = true;
            Events().clear();
            if (byDrop)
                frame->OnDropFiles({home.path + "/missing-a", home.path + "/missing-b"});
            else
                ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_NEW));
            loop.PumpWaiting();
            const auto& events = Events();
            EXPECT_EQ(std::count(events.begin(), events.end(), "SaveModified"), 1);
            const bool replaced = std::any_of(events.begin(), events.end(), [](const std::string& e) {
                return e.rfind("OnNewDocument", 0) == 0 || e.rfind("OnOpenDocument", 0) == 0;
            });
            EXPECT_EQ(replaced, mayReplace);
            EXPECT_EQ(AfxGetMainWnd(), frame);
            AskingDoc::mayClose = true;
            AskingDoc::closeWhileAsking = false;
            app.CloseAllDocuments();
        }
}
}
