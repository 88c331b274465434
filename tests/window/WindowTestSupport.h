/*
 * Test support for the window framework: a throwaway home folder that redirects XDG config and
 * data paths, a file reader, one shared event log, a fixed resource set, and document, view, frame
 * and app subclasses. The subclasses append a line to Events() on construction, destruction and
 * each overridden hook, so tests can assert the exact order of lifecycle calls. The static failNew
 * and failCreate flags let a test force document or frame creation to fail.
 */
#pragma once
#include "platform/window/CDocument.h"
#include "platform/window/CFrameWnd.h"
#include "platform/window/CView.h"
#include "platform/window/CWinApp.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

// A temporary folder that XDG_CONFIG_HOME and XDG_DATA_HOME point at while it lives.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        char pattern[] = "/tmp/orvanta-window-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array rather
        // than a string literal.
        path = mkdtemp(pattern);
        // The overwrite flag of 1 replaces any existing value, so settings written during a test
        // land under the temporary folder.
        setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (path + "/data").c_str(), 1);
    }
    ~TemporaryHome()
    {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        // remove_all deletes the whole tree, including anything the code under test wrote there.
        std::filesystem::remove_all(path);
    }
    std::string path;
};

// A whole file's text; empty when it cannot be read.
inline std::string ReadAll(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// What the test document, view and frame did, in order.
inline std::vector<std::string>& Events()
{
    // One function-local list is shared by every test in the process and nothing here clears it,
    // so entries pile up unless a test empties it.
    static std::vector<std::string> events;
    return events;
}

inline CResources TestResources()
{
    CResources resources;
    resources.strings[57344] = "tester";
    resources.strings[128] = "tester\n\ntester\ntester Files (*.tst)\n.tst\ntester.Document\ntester.Document";
    resources.strings[59142] = "AZ=-999";
    resources.menus[128] = {MenuPopup{"&File", {{"&New\tCtrl+N", 57600}, {"&Open...\tCtrl+O", 57601}, {"", 0},
                                                  {"Recent File", 57616}, {"", 0}, {"E&xit", 57665}}},
                            MenuPopup{"&Test", {{"&Run", 32771}, {"&Mode", 32772}, {"&Orphan", 32773}}}};
    resources.accelerators[128] = {{'N', 0x08, 57600}, {'R', 0x08, 32771}};
    resources.toolBars[128] = ToolBarResource{16, 15, {57600, 0, 32771, 32772}, {}};
    return resources;
}

class TestDoc : public CDocument
{
public:
    TestDoc() { Events().push_back("doc constructed"); }
    ~TestDoc() override { Events().push_back("doc destroyed"); }
    bool OnNewDocument() override
    {
        // Logging whether a main window exists shows whether the document was created before or
        // after the frame.
        Events().push_back("OnNewDocument, main window " + std::string(AfxGetMainWnd() ? "set" : "null"));
        // The base runs first, so its work happens even when failNew turns the result into
        // failure.
        return CDocument::OnNewDocument() && !failNew;
    }
    bool OnOpenDocument(const char* path) override
    {
        // Only the file name is logged, so expected events stay the same whatever temporary path
        // was used.
        Events().push_back(std::string("OnOpenDocument ") + std::filesystem::path(path).filename().string());
        // Opening succeeds only when the path exists on disk.
        return std::filesystem::exists(path);
    }
    // Static, so it affects every TestDoc and stays set until a test resets it.
    static inline bool failNew = false;
};

class TestView : public CView
{
public:
    TestView() { Events().push_back("view constructed"); }
    ~TestView() override { Events().push_back("view destroyed"); }
    void OnDraw(CDC*) override {}
    void OnInitialUpdate() override
    {
        Events().push_back("OnInitialUpdate");
        CView::OnInitialUpdate();
    }
};

class TestFrame : public CFrameWnd
{
public:
    TestFrame() { Events().push_back("frame constructed"); }
    ~TestFrame() override { Events().push_back("frame destroyed"); }
    int OnCreate(LPCREATESTRUCT cs) override
    {
        Events().push_back("frame OnCreate");
        // A failure in the base is passed on before failCreate is even checked.
        if (CFrameWnd::OnCreate(cs) == -1)
            return -1;
        return failCreate ? -1 : 0;
    }
    void OnDestroy() override
    {
        Events().push_back("frame OnDestroy");
        CFrameWnd::OnDestroy();
    }
    static inline bool failCreate = false;
};

class TestApp : public CWinApp
{
public:
    TestApp() { SetResources(&resources); }
    // This member initializer runs before the constructor body, so the resources are filled before
    // their address is passed to SetResources. That pointer stays valid only as long as the app
    // lives.
    CResources resources = TestResources();
};
