/*
 * Keeps a document's path, title and attached views, and keeps each view's back pointer to its
 * document in step with that list.
 */
#include "platform/window/CDocument.h"

#include "platform/window/CView.h"
#include "platform/window/CWinApp.h"

#include <algorithm>
#include <filesystem>

CDocument::CDocument() = default;

CDocument::~CDocument()
{
    // Views outliving the document are left with a null document, not a dangling pointer.
    for (CView* view : views)
        view->document = nullptr;
}

bool CDocument::OnNewDocument()
{
    pathName.clear();
    return true;
}

bool CDocument::OnOpenDocument(const char*)
{
    pathName.clear();
    return true;
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint)
{
    // Iterates a copy, so a view that adds or removes views in OnUpdate cannot invalidate the
    // loop.
    std::vector<CView*> current = views;
    for (CView* view : current)
        if (view != sender)
            view->OnUpdate(sender, hint);
}

void CDocument::SetTitle(const std::string& newTitle)
{
    title = newTitle;
}

void CDocument::SetPathName(const std::string& path, bool addToRecentFiles)
{
    pathName = path;
    // The title becomes the file name: "docs/shapes.txt" gives "shapes.txt".
    title = std::filesystem::path(path).filename().string();
    if (addToRecentFiles)
        if (CWinApp* app = AfxGetApp())
            app->AddToRecentFileList(path);
}

void CDocument::AddView(CView* view)
{
    views.push_back(view);
    view->document = this;
}

void CDocument::RemoveView(CView* view)
{
    views.erase(std::remove(views.begin(), views.end(), view), views.end());
    view->document = nullptr;
}
