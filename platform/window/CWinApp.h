#pragma once
#include "platform/window/CCmdTarget.h"
#include "platform/window/CProfileStore.h"
#include "platform/window/CRecentFileList.h"
#include "platform/window/Resources.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CCommandLineInfo;
class CDocument;
class CSingleDocTemplate;
class CWnd;

// The application object: one static instance per program, made before main runs (its
// constructor registers it as AfxGetApp()). AfxWinMain runs InitInstance, the event loop and
// ExitInstance. Handles File > New, File > Open, the recent files and File > Exit itself.
class CWinApp : public CCmdTarget
{
public:
    // appName null: the title comes from string AFX_IDS_APP_TITLE once resources are set.
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;

    virtual bool InitInstance();
    // The result becomes the exit status (0 by default).
    virtual int ExitInstance();
    // One idle step: count 0 runs the main frame's update pass. True asks for another step.
    // A count of -1 runs the update pass at once (from a handler).
    virtual bool OnIdle(long count);

    void SetResources(const CResources* table);
    const CResources& GetResources() const;
    const std::string& GetAppName() const;
    void SetAppID(const std::string& id) { appId = id; }
    const std::string& GetAppID() const { return appId; }

    // Profile settings: ${XDG_CONFIG_HOME:-$HOME/.config}/<key>/<application>.ini; without a
    // key, the application name is the key.
    void SetRegistryKey(const char* key);
    void LoadStdProfileSettings(int maxRecentFiles = 4);
    std::string GetProfileString(const char* section, const char* entry, const char* defaultValue = "") const;
    UINT GetProfileInt(const char* section, const char* entry, int defaultValue) const;
    bool WriteProfileString(const char* section, const char* entry, const std::string& value);
    bool WriteProfileInt(const char* section, const char* entry, int value);
    CProfileStore GetProfile() const;

    void AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate);
    CSingleDocTemplate* GetDocTemplate() const { return docTemplate.get(); }
    void ParseCommandLine(CCommandLineInfo& info);
    // FileNew: OnFileNew, TRUE when a main window exists afterwards; FileOpen: TRUE when the
    // file opened.
    bool ProcessShellCommand(CCommandLineInfo& info);
    // Asks the open document first (SaveModified) unless path names it; null when it stays.
    CDocument* OpenDocumentFile(const char* path);
    void AddToRecentFileList(const std::string& path);
    const CRecentFileList* GetRecentFileList() const { return recentFiles.get(); }

    // Shell registration of the document type (desktop entry, MIME type for the extension).
    void EnableShellOpen() {}
    void EnableTaskbarInteraction(bool) {}
    bool RegisterShellFileTypes(bool compatible = false);

    void OnFileNew();
    // File dialog over the document string's filter, then OpenDocumentFile.
    void OnFileOpen();
    void OnOpenRecentFile(UINT id);
    void OnUpdateRecentFileMenu(CCmdUI* ui);
    void OnAppExit();

    void BeginWaitCursor();
    void EndWaitCursor();
    bool IsWaitCursorShown() const { return waitCursorDepth > 0; }

    // The main window: GUI thread only.
    CWnd* GetMainWnd() const { return mainWnd; }
    void SetMainWnd(CWnd* wnd);
    // Its handle, from any thread (null before the frame exists and after it is gone).
    HWND GetMainWndHandle() const;

    // The command-line arguments after the program name, as the run was given them.
    const std::vector<std::string>& GetArguments() const { return arguments; }
    void SetArguments(std::vector<std::string> args) { arguments = std::move(args); }

    // Closes the document (frame and view first) and lets the event loop end.
    void CloseAllDocuments();

private:
    std::string appName;
    std::string appId;
    const CResources* resources = nullptr;
    std::string registryKey;
    std::unique_ptr<CRecentFileList> recentFiles;
    std::unique_ptr<CSingleDocTemplate> docTemplate;
    CWnd* mainWnd = nullptr;
    mutable std::mutex mainHandleLock;
    HWND mainHandle;
    std::vector<std::string> arguments;
    int waitCursorDepth = 0;
};

CWinApp* AfxGetApp();
// The main frame, on the GUI thread; null before it exists.
CWnd* AfxGetMainWnd();
