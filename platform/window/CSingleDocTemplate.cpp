/*
 * Drives one document with one frame: OpenDocumentFile makes the document on first use and,
 * through CreateFrame, its frame and view. It then loads or initialises the document and shows the
 * frame through InitialUpdateFrame. The template owns both objects, and CloseDocument takes them
 * down frame first. Paths are compared in FullPath form, and the asking flag lets only one save
 * question be open at a time.
 */
#include "platform/window/CSingleDocTemplate.h"

#include "platform/window/CDocument.h"
#include "platform/window/CFrameWnd.h"
#include "platform/window/CGuiLoop.h"
#include "platform/window/CUiForm.h"
#include "platform/window/CView.h"
#include "platform/window/CWaitCursor.h"
#include "platform/window/CWinApp.h"

#include <filesystem>
#include <system_error>

namespace
{
// The full path, as the class library compares and records it (no links resolved).
std::string FullPath(const char* path)
{
    std::error_code error;
    // On error the path is compared as given; otherwise dot segments are removed lexically, so
    // with working directory /work, "docs/../a.txt" becomes "/work/a.txt".
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error)
        return path;
    return full.lexically_normal().string();
}
}

CSingleDocTemplate::CSingleDocTemplate(UINT id, DocumentFactory document, FrameFactory frame, ViewFactory view)
    : resourceId(id), documentFactory(std::move(document)), frameFactory(std::move(frame)),
      viewFactory(std::move(view))
{
}

CSingleDocTemplate::~CSingleDocTemplate()
{
    CloseDocument();
}

std::string CSingleDocTemplate::GetDocString(DocStringIndex index) const
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return {};
    std::string text = app->GetResources().LoadString(resourceId);
    size_t start = 0;
    // Skips index fields by their '\n' ends: for "App\nDoc\n..." and docName, start passes the
    // first '\n' and "Doc" is returned; too few fields give an empty string.
    for (int field = 0; field < index; ++field)
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            return {};
        start = end + 1;
    }
    size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string CSingleDocTemplate::GetDefaultTitle() const
{
    std::string name = GetDocString(docName);
    return name.empty() ? "Untitled" : name;
}

bool CSingleDocTemplate::MayReplaceDocument(const char* path)
{
    if (document && path && document->GetPathName() == FullPath(path))
        return true;
    return MayCloseDocument();
}

bool CSingleDocTemplate::MayCloseDocument()
{
    if (!document)
        return true;
    // A nested request while SaveModified still waits for its answer is refused rather than asked
    // twice.
    if (asking)
        return false;
    asking = true;
    const bool may = document->SaveModified();
    asking = false;
    return may;
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const char* path, bool makeVisible)
{
    std::string fullPath = path ? FullPath(path) : std::string();
    // Returned without reloading, so its unsaved changes stay.
    if (path && document && document->GetPathName() == fullPath)
        return document.get();

    bool created = false;
    if (!document)
    {
        document = documentFactory();
        if (!document)
            return nullptr;
        document->docTemplate = this;
        created = true;
        if (!CreateFrame())
        {
            document.reset();
            return nullptr;
        }
    }

    bool opened;
    if (!path)
    {
        // The default title is set first, so OnNewDocument may still replace it.
        document->SetTitle(GetDefaultTitle());
        opened = document->OnNewDocument();
    }
    else
    {
        CWaitCursor wait;
        opened = document->OnOpenDocument(fullPath.c_str());
        if (opened)
            document->SetPathName(fullPath);
    }
    if (!opened)
    {
        // Only a document made by this call is torn down; one that was already open keeps its
        // frame.
        if (created)
            CloseDocument();
        return nullptr;
    }

    CWinApp* app = AfxGetApp();
    // Only a newly made frame becomes the main window, and only after loading succeeded.
    if (created && app && !app->GetMainWnd())
        app->SetMainWnd(frame.get());
    InitialUpdateFrame(makeVisible);
    return document.get();
}

bool CSingleDocTemplate::CreateFrame()
{
    frame = frameFactory();
    if (!frame)
        return false;
    frame->resourceId = resourceId;
    if (CWinApp* app = AfxGetApp())
    {
        const CResources& resources = app->GetResources();
        if (auto it = resources.menus.find(resourceId); it != resources.menus.end())
            frame->menu = it->second;
        if (auto it = resources.accelerators.find(resourceId); it != resources.accelerators.end())
            frame->accelerators = it->second;
    }
    // Handed over before OnCreate, which makes the view from them.
    frame->document = document.get();
    frame->viewFactory = viewFactory;
    CREATESTRUCT cs;
    // A refusal from PreCreateWindow drops the frame before any peer exists; a failed OnCreate
    // goes through DestroyFrame because the peer is attached by then.
    if (!frame->PreCreateWindow(cs))
    {
        frame.reset();
        return false;
    }
    frame->AttachPeer(CUiForm::Current().CreatePeer(*frame, CUiForm::WindowKind::Frame, nullptr));
    if (frame->OnCreate(&cs) == -1)
    {
        DestroyFrame();
        return false;
    }
    return true;
}

void CSingleDocTemplate::InitialUpdateFrame(bool makeVisible)
{
    if (!frame->GetActiveView() && frame->view)
        frame->SetActiveView(frame->view.get());
    // Without makeVisible the view gets no OnInitialUpdate and the frame stays hidden; the title
    // is updated either way.
    if (makeVisible)
    {
        if (CView* view = frame->GetActiveView())
            view->OnInitialUpdate();
        frame->ShowWindow(SW_SHOW);
    }
    frame->OnUpdateFrameTitle();
}

void CSingleDocTemplate::DestroyFrame()
{
    if (!frame)
        return;
    frame->DestroyWindow();
    CWinApp* app = AfxGetApp();
    // Checked after DestroyWindow and cleared before reset, so the application never keeps the
    // freed frame as its main window.
    bool wasMain = app && app->GetMainWnd() == frame.get();
    if (wasMain)
        app->SetMainWnd(nullptr);
    frame.reset();
    // The main window gone, the event loop ends.
    if (wasMain)
        PostQuitMessage(0);
}

void CSingleDocTemplate::CloseDocument()
{
    // The frame, and with it the view, goes first: a view's destructor unregisters from its
    // document, which must still exist.
    DestroyFrame();
    document.reset();
}
