/*
 * The application object registers itself as the global AfxGetApp instance and maps the File
 * commands to its own handlers. New, Open and recent-file opens go through the single document
 * template after its save question. Settings and the recent file list live in a profile store
 * chosen by registry key or application name. The main window pointer serves the GUI thread, with
 * a locked handle copy for other threads.
 */
#include "platform/window/CWinApp.h"

#include "platform/window/CCommandLineInfo.h"
#include "platform/window/CFileDialog.h"
#include "platform/window/CFrameWnd.h"
#include "platform/window/CSingleDocTemplate.h"
#include "platform/window/CUiForm.h"
#include "platform/window/ShellRegistration.h"
#include "platform/window/StandardIds.h"

#include <atomic>
#include <filesystem>
#include <unistd.h>

namespace
{
std::atomic<CWinApp*> theApp{nullptr};

const CResources& EmptyResources()
{
    // Returned when no table is set, so GetResources always has a reference to give.
    static const CResources empty;
    return empty;
}

std::string ExecutablePath()
{
    std::error_code error;
    // The Linux procfs link to the running executable; empty when it cannot be read.
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}
}

CWinApp* AfxGetApp()
{
    return theApp.load(std::memory_order_acquire);
}

CWnd* AfxGetMainWnd()
{
    CWinApp* app = AfxGetApp();
    return app ? app->GetMainWnd() : nullptr;
}

CWinApp::CWinApp(const char* name) : appName(name ? name : "")
{
    theApp.store(this, std::memory_order_release);
    MapCommand(ID_FILE_NEW, &CWinApp::OnFileNew);
    MapCommand(ID_FILE_OPEN, &CWinApp::OnFileOpen);
    // Recent files use ID_FILE_MRU_FILE1 through ID_FILE_MRU_FILE4; both handlers receive the id.
    MapCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE4, &CWinApp::OnOpenRecentFile);
    MapCommandUpdateRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE4, &CWinApp::OnUpdateRecentFileMenu);
    MapCommand(ID_APP_EXIT, &CWinApp::OnAppExit);
}

CWinApp::~CWinApp()
{
    // The template goes first, while this object is still AfxGetApp(), because its teardown clears
    // the main window through it.
    docTemplate.reset();
    CWinApp* self = this;
    // Clears the global only if it still points at this object.
    theApp.compare_exchange_strong(self, nullptr);
}

bool CWinApp::InitInstance()
{
    return true;
}

int CWinApp::ExitInstance()
{
    return 0;
}

bool CWinApp::OnIdle(long count)
{
    // Both 0 and -1 run the update pass; false asks for no further idle step.
    if (count <= 0)
        if (auto* frame = dynamic_cast<CFrameWnd*>(mainWnd))
            frame->UpdateCommandUI();
    return false;
}

void CWinApp::SetResources(const CResources* table)
{
    resources = table;
    // A name given to the constructor wins over the resource title.
    if (appName.empty() && resources)
        appName = resources->LoadString(AFX_IDS_APP_TITLE);
}

const CResources& CWinApp::GetResources() const
{
    return resources ? *resources : EmptyResources();
}

const std::string& CWinApp::GetAppName() const
{
    return appName;
}

void CWinApp::SetRegistryKey(const char* key)
{
    registryKey = key ? key : "";
}

CProfileStore CWinApp::GetProfile() const
{
    // Example: key "Tools" and name "Edit" give PathFor("Tools", "Edit"); with no key,
    // PathFor("Edit", "Edit").
    const std::string& key = registryKey.empty() ? appName : registryKey;
    return CProfileStore(CProfileStore::PathFor(key, appName));
}

void CWinApp::LoadStdProfileSettings(int maxRecentFiles)
{
    // Replaces any earlier list and fills it from the profile.
    recentFiles = std::make_unique<CRecentFileList>(maxRecentFiles);
    recentFiles->ReadList(GetProfile());
}

std::string CWinApp::GetProfileString(const char* section, const char* entry, const char* defaultValue) const
{
    return GetProfile().GetProfileString(section, entry, defaultValue ? defaultValue : "");
}

UINT CWinApp::GetProfileInt(const char* section, const char* entry, int defaultValue) const
{
    return GetProfile().GetProfileInt(section, entry, defaultValue);
}

bool CWinApp::WriteProfileString(const char* section, const char* entry, const std::string& value)
{
    return GetProfile().WriteProfileString(section, entry, value);
}

bool CWinApp::WriteProfileInt(const char* section, const char* entry, int value)
{
    return GetProfile().WriteProfileInt(section, entry, value);
}

void CWinApp::AddDocTemplate(std::unique_ptr<CSingleDocTemplate> newTemplate)
{
    docTemplate = std::move(newTemplate);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info)
{
    std::vector<char*> argv;
    std::string program = ExecutablePath();
    // argv[0] is the executable path, possibly empty; the pointers refer into program and
    // arguments, which outlive the parse call.
    argv.push_back(program.data());
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    info.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

bool CWinApp::ProcessShellCommand(CCommandLineInfo& info)
{
    // Any command other than FileOpen runs File > New, judged a success when a main window exists
    // afterwards.
    if (info.m_nShellCommand == CCommandLineInfo::FileOpen)
        return OpenDocumentFile(info.m_strFileName.c_str()) != nullptr;
    OnFileNew();
    return mainWnd != nullptr;
}

CDocument* CWinApp::OpenDocumentFile(const char* path)
{
    // An open document with work no save has written is asked first; staying with it opens nothing.
    if (!docTemplate || !docTemplate->MayReplaceDocument(path))
        return nullptr;
    return docTemplate->OpenDocumentFile(path);
}

void CWinApp::AddToRecentFileList(const std::string& path)
{
    if (!recentFiles)
        return;
    // The whole list is written back to the profile on each addition, and the main frame's peer is
    // told to refresh.
    recentFiles->Add(path);
    CProfileStore profile = GetProfile();
    recentFiles->WriteList(profile);
    if (mainWnd)
        mainWnd->GetPeer()->RecentFilesChanged();
}

bool CWinApp::RegisterShellFileTypes(bool)
{
    if (!docTemplate)
        return false;
    ShellFileType type;
    type.executable = ExecutablePath();
    type.program = std::filesystem::path(type.executable).filename().string();
    type.title = docTemplate->GetDocString(CSingleDocTemplate::windowTitle);
    type.extension = docTemplate->GetDocString(CSingleDocTemplate::filterExt);
    type.fileTypeId = docTemplate->GetDocString(CSingleDocTemplate::regFileTypeId);
    type.fileTypeName = docTemplate->GetDocString(CSingleDocTemplate::regFileTypeName);
    // Registration needs the program name, the extension and the file type id.
    if (type.program.empty() || type.extension.empty() || type.fileTypeId.empty())
        return false;
    return RegisterShellFileType(type);
}

void CWinApp::OnFileNew()
{
    if (docTemplate && docTemplate->MayReplaceDocument(nullptr))
        docTemplate->OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen()
{
    if (!docTemplate)
        return;
    std::string extension = docTemplate->GetDocString(CSingleDocTemplate::filterExt);
    std::string filter;
    if (!extension.empty())
        filter = docTemplate->GetDocString(CSingleDocTemplate::filterName) + "|*" + extension + "|";
    filter += "All Files (*.*)|*.*||";
    CFileDialog dialog(true, extension.c_str(), nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, filter.c_str(),
                       mainWnd);
    if (dialog.DoModal() == IDOK)
        OpenDocumentFile(dialog.GetPathName().c_str());
}

void CWinApp::OnOpenRecentFile(UINT id)
{
    if (!recentFiles)
        return;
    // Example: ID_FILE_MRU_FILE1 + 2 gives index 2; an index past the list's end does nothing.
    int index = static_cast<int>(id - ID_FILE_MRU_FILE1);
    if (index < 0 || index >= static_cast<int>(recentFiles->GetFiles().size()))
        return;
    // Copied, because a failed open later removes the entry.
    std::string path = recentFiles->GetFiles()[index];
    // Staying with an unsaved document is no failure of the file: it stays in the list.
    if (!docTemplate || !docTemplate->MayReplaceDocument(path.c_str()) || docTemplate->OpenDocumentFile(path.c_str()))
        return;
    // A recent file that no longer opens leaves the list.
    recentFiles->Remove(index);
    CProfileStore profile = GetProfile();
    recentFiles->WriteList(profile);
    if (mainWnd)
        mainWnd->GetPeer()->RecentFilesChanged();
}

void CWinApp::OnUpdateRecentFileMenu(CCmdUI* ui)
{
    // Entries without a file are disabled and keep their text; present ones show their path.
    int index = static_cast<int>(ui->id - ID_FILE_MRU_FILE1);
    bool present = recentFiles && index < static_cast<int>(recentFiles->GetFiles().size());
    ui->Enable(present);
    if (present)
        ui->SetText(recentFiles->GetFiles()[index]);
}

void CWinApp::OnAppExit()
{
    // Posted, so the close runs later through the main window's message handling rather than
    // inside this handler.
    if (mainWnd)
        mainWnd->PostMessage(WM_CLOSE);
}

void CWinApp::BeginWaitCursor()
{
    // Calls nest: Begin, Begin, End leaves the cursor shown. Only the first Begin and the last End
    // reach the form, and an End without a Begin is ignored.
    if (waitCursorDepth++ == 0)
        CUiForm::Current().SetWaitCursor(true);
}

void CWinApp::EndWaitCursor()
{
    if (waitCursorDepth > 0 && --waitCursorDepth == 0)
        CUiForm::Current().SetWaitCursor(false);
}

void CWinApp::SetMainWnd(CWnd* wnd)
{
    // The pointer is for the GUI thread; only the handle copy is guarded for readers on other
    // threads.
    mainWnd = wnd;
    std::lock_guard<std::mutex> guard(mainHandleLock);
    mainHandle = wnd ? wnd->GetSafeHwnd() : nullptr;
}

HWND CWinApp::GetMainWndHandle() const
{
    std::lock_guard<std::mutex> guard(mainHandleLock);
    return mainHandle;
}

void CWinApp::CloseAllDocuments()
{
    if (docTemplate)
        docTemplate->CloseDocument();
}
