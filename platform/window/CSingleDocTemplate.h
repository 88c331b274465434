#pragma once
#include "platform/window/WindowTypes.h"

#include <functional>
#include <memory>
#include <string>

class CDocument;
class CFrameWnd;
class CView;

// The single-document driver: one document, one frame, one view, in the class library's order.
// - First New or Open: the document is made, then the frame (PreCreateWindow, OnCreate, which
//   makes the view), then OnNewDocument or OnOpenDocument; on failure the frame and view and
//   then the document are destroyed again and nothing is returned.
// - New: OnNewDocument, then the view's OnInitialUpdate. FALSE: nothing more.
// - Open of the path already open: nothing; the document is returned.
// - Open: OnOpenDocument; TRUE records the path (title, recent files) and runs OnInitialUpdate;
//   FALSE: nothing more.
// - The application's main window is set after the first successful New or Open, so during it
//   AfxGetMainWnd() is still null.
// - CloseDocument destroys the frame and view (OnDestroy first) and then the document.
class CSingleDocTemplate
{
public:
    using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
    using FrameFactory = std::function<std::unique_ptr<CFrameWnd>()>;
    using ViewFactory = std::function<std::unique_ptr<CView>()>;

    // The fields of the document string (resource string resourceId), '\n'-separated.
    enum DocStringIndex
    {
        windowTitle,
        docName,
        fileNewName,
        filterName,
        filterExt,
        regFileTypeId,
        regFileTypeName
    };

    CSingleDocTemplate(UINT resourceId, DocumentFactory document, FrameFactory frame, ViewFactory view);
    ~CSingleDocTemplate();

    template <class TDocument, class TFrame, class TView>
    static std::unique_ptr<CSingleDocTemplate> Create(UINT resourceId)
    {
        return std::make_unique<CSingleDocTemplate>(
            resourceId, [] { return std::unique_ptr<CDocument>(new TDocument); },
            [] { return std::unique_ptr<CFrameWnd>(new TFrame); },
            [] { return std::unique_ptr<CView>(new TView); });
    }

    // path null: New. Returns the document, or null when New or Open failed.
    CDocument* OpenDocumentFile(const char* path, bool makeVisible = true);
    // Whether New (path null) or Open of path may replace the open document's contents: true with
    // no document or when path names it (nothing is replaced), else as its SaveModified answers.
    bool MayReplaceDocument(const char* path);
    // Whether the document may close, as its SaveModified answers; true with no document.
    bool MayCloseDocument();
    void CloseDocument();

    CDocument* GetDocument() const { return document.get(); }
    CFrameWnd* GetFrame() const { return frame.get(); }
    UINT GetResourceId() const { return resourceId; }
    std::string GetDocString(DocStringIndex index) const;
    // The default title of a new document ("Untitled" when the document name field is empty).
    std::string GetDefaultTitle() const;

private:
    bool CreateFrame();
    void DestroyFrame();
    void InitialUpdateFrame(bool makeVisible);

    UINT resourceId;
    DocumentFactory documentFactory;
    FrameFactory frameFactory;
    ViewFactory viewFactory;
    std::unique_ptr<CDocument> document;
    std::unique_ptr<CFrameWnd> frame;
    // While the document asks, another close, New or Open (a signal, File > Exit, a drop) is
    // refused: the answer to the question already open decides.
    bool asking = false;
};
