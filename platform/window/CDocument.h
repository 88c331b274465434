#pragma once
#include "platform/window/CCmdTarget.h"

#include <string>
#include <vector>

class CView;
class CSingleDocTemplate;

// A document of the single-document driver (CSingleDocTemplate). Its views are destroyed before
// it. Before the main frame closes it is asked whether it may (SaveModified); the base holds
// nothing a close would lose.
class CDocument : public CCmdTarget
{
public:
    CDocument();
    ~CDocument() override;

    // New: the base clears the path and gives the default title; TRUE.
    virtual bool OnNewDocument();
    // Open: the base clears the path; TRUE. Programs read their file here.
    virtual bool OnOpenDocument(const char* path);
    // Views' OnUpdate(sender, hint), all but the sender.
    void UpdateAllViews(CView* sender, LPARAM hint = 0);

    const std::string& GetPathName() const { return pathName; }
    const std::string& GetTitle() const { return title; }
    void SetTitle(const std::string& newTitle);
    // Records the path of a successful open: title = file name, recent-file list.
    void SetPathName(const std::string& path, bool addToRecentFiles = true);
    // Holds work that closing would lose.
    virtual bool IsModified() const { return false; }
    // Asked before the main frame closes (its close button, File > Exit): true lets it close. A
    // document with work to lose asks the user to save it, discard it or stay, and answers false
    // to stay; where nobody can be asked (CMessageSink::CanAsk) it never keeps the program open.
    virtual bool SaveModified() { return true; }

    const std::vector<CView*>& GetViews() const { return views; }
    CSingleDocTemplate* GetDocTemplate() const { return docTemplate; }

private:
    friend class CView;
    friend class CFrameWnd;
    friend class CSingleDocTemplate;
    void AddView(CView* view);
    void RemoveView(CView* view);

    std::string pathName;
    std::string title;
    std::vector<CView*> views;
    CSingleDocTemplate* docTemplate = nullptr;
};
