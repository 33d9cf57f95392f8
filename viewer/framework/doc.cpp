// doc.cpp - documents and the multi-document template.
#include "framework.h"
#include "widgets.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

// ---------------------------------------------------------------------------
// CDocument
// ---------------------------------------------------------------------------

CDocument::CDocument() {
    // These sit in the document's own map. The route asks the active view before the document, so
    // a view handler for the same id runs instead.
    OnCommand(ID_FILE_CLOSE, &CDocument::OnFileClose);
    OnCommand(ID_FILE_SAVE, &CDocument::OnFileSave);
    OnCommand(ID_FILE_SAVE_AS, &CDocument::OnFileSaveAs);
}

CDocument::~CDocument() {
    // Surviving views lose their back pointer here, so none of them keeps pointing at a document
    // being destroyed.
    for (CView* view : m_views) view->m_pDocument = nullptr;
}

BOOL CDocument::OnNewDocument() {
    // Contents and path are cleared, but the title is not touched. OpenDocumentFile sets the
    // default title before calling this.
    DeleteContents();
    m_strPathName.clear();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(const QString& pathName) {
    QFile file(pathName);
    // A directory or a file that cannot be opened for reading gives a message and FALSE. The
    // document's contents are left untouched in that case.
    if (QFileInfo(pathName).isDir() || !file.open(QIODevice::ReadOnly)) {
        AfxMessageBox(QStringLiteral("Cannot open the file %1.").arg(pathName),
                      MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    // Old contents are discarded only after the file has opened. The return of Serialize is not
    // checked, so a load always ends in TRUE.
    DeleteContents();
    SetModifiedFlag(FALSE);
    CArchive archive(&file, false);
    Serialize(archive);
    return TRUE;
}

BOOL CDocument::OnSaveDocument(const QString& pathName) {
    // Written beside the target and renamed over it only when complete.
    QSaveFile file(pathName);
    if (!file.open(QIODevice::WriteOnly)) {
        AfxMessageBox(QStringLiteral("Cannot save the file %1.").arg(pathName),
                      MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    CArchive archive(&file, true);
    Serialize(archive);
    // commit() replaces the target only when everything was written. On failure the old file stays
    // and the modified flag is not cleared.
    if (!file.commit()) {
        AfxMessageBox(QStringLiteral("Cannot save the file %1.").arg(pathName),
                      MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CDocument::Serialize(CArchive& /*ar*/) {}

void CDocument::OnCloseDocument() {
    // Views let go of the document before their windows go.
    std::vector<CView*> views = m_views;
    // The list is emptied before any window goes, so views torn down with their frames no longer
    // find themselves in it.
    m_views.clear();
    std::vector<CFrameWnd*> frames;
    for (CView* view : views) {
        view->m_pDocument = nullptr;
        CFrameWnd* frame = view->GetParentFrame();
        // Frames are collected once each, since several views can share one frame.
        if (frame && std::find(frames.begin(), frames.end(), frame) == frames.end())
            frames.push_back(frame);
    }
    // DestroyWindow only hides the window and schedules its deletion, so the frames are still
    // alive while the steps below run.
    for (CFrameWnd* frame : frames) frame->DestroyWindow();
    DeleteContents();
    if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
    // After the self-delete nothing below touches a member; only the main window is asked to
    // refresh its menu bar and title.
    if (m_bAutoDelete) delete this;
    if (CMDIFrameWnd* main = AfxGetMainWnd()) {
        main->UpdateMenuBar();
        main->OnUpdateFrameTitle(TRUE);
    }
}

BOOL CDocument::SaveModified() {
    // No document of this program is ever marked modified.
    return TRUE;
}

BOOL CDocument::CanCloseFrame(CFrameWnd* /*frame*/) {
    return SaveModified();
}

BOOL CDocument::DoPromptFileName(QString& fileName) {
    FileDialogRequest request;
    request.save = true;
    request.title = QStringLiteral("Save As");
    request.filters = {QStringLiteral("All Files (*.*)")};
    request.fileName = fileName;
    const QString chosen = AfxRunFileDialog(request);
    // An empty result means the dialog was cancelled. fileName then keeps its old value.
    if (chosen.isEmpty()) return FALSE;
    fileName = chosen;
    return TRUE;
}

BOOL CDocument::DoSave(const QString& pathName, BOOL replace) {
    QString newName = pathName;
    // An empty path means ask the user. The suggestion is the current path, or the title when the
    // document has never been saved.
    if (newName.isEmpty()) {
        newName = m_strPathName.isEmpty() ? m_strTitle : m_strPathName;
        if (!DoPromptFileName(newName)) return FALSE;
    }
    if (!OnSaveDocument(newName)) return FALSE;
    // Only when replace is set do the stored path and title follow the new name. Otherwise the
    // document is saved as a copy and keeps its identity.
    if (replace) SetPathName(newName);
    return TRUE;
}

BOOL CDocument::DoFileSave() {
    const QFileInfo info(m_strPathName);
    // The user is asked for a name when there is no path yet, or when the file exists but cannot
    // be written. A path to a file that does not exist yet is saved to directly.
    if (m_strPathName.isEmpty() || (info.exists() && !info.isWritable())) return DoSave(QString());
    return DoSave(m_strPathName);
}

void CDocument::OnFileClose() {
    if (!SaveModified()) return;
    OnCloseDocument();
}

void CDocument::OnFileSave() {
    DoFileSave();
}
void CDocument::OnFileSaveAs() {
    DoSave(QString());
}

void CDocument::SetTitle(const QString& title) {
    m_strTitle = title;
    // Every frame title is recomputed, because a frame shows the document title plus its window
    // number.
    UpdateFrameCounts();
}

void CDocument::SetPathName(const QString& pathName, BOOL addToMRU) {
    const QFileInfo info(pathName);
    // The stored path is absolute, while the title is only the file name. For example,
    // "/data/a.txt" gives the title "a.txt".
    m_strPathName = info.absoluteFilePath();
    SetTitle(info.fileName());
    if (addToMRU) {
        if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(m_strPathName);
    }
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject) {
    // The loop runs over a copy, because OnUpdate may add or remove views. The sender is skipped,
    // since it made the change itself.
    const std::vector<CView*> views = m_views;
    for (CView* view : views) {
        if (view != sender) view->OnUpdate(sender, hint, hintObject);
    }
}

void CDocument::AddView(CView* view) {
    // Null views and views already listed are ignored, so each view is listed at most once.
    if (!view || std::find(m_views.begin(), m_views.end(), view) != m_views.end()) return;
    m_views.push_back(view);
    view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view) {
    auto found = std::find(m_views.begin(), m_views.end(), view);
    if (found == m_views.end()) return;
    m_views.erase(found);
    view->m_pDocument = nullptr;
    // Removing a view can leave one frame fewer, so the window numbers are recomputed.
    UpdateFrameCounts();
}

void CDocument::UpdateFrameCounts() {
    std::vector<CFrameWnd*> frames;
    for (CView* view : m_views) {
        CFrameWnd* frame = view->GetParentFrame();
        if (frame && std::find(frames.begin(), frames.end(), frame) == frames.end())
            frames.push_back(frame);
    }
    // With one frame, number stays 0 and no suffix appears. With several, frames get 1, 2, 3 in
    // view order: number starts at 1, the first frame takes 1, the second 2.
    // CMDIChildWnd::OnUpdateFrameTitle then shows ":1" and ":2".
    int number = frames.size() > 1 ? 1 : 0;
    for (CFrameWnd* frame : frames) {
        if (auto* child = dynamic_cast<CMDIChildWnd*>(frame))
            child->m_nWindow = number ? number++ : 0;
        // Every collected frame refreshes its title, also a frame that is not an MDI child and so
        // got no number.
        frame->OnUpdateFrameTitle(TRUE);
    }
}

// ---------------------------------------------------------------------------
// CDocTemplate
// ---------------------------------------------------------------------------

CDocTemplate::CDocTemplate(UINT resourceId, const CRuntimeClass* docClass,
                           const CRuntimeClass* frameClass, const CRuntimeClass* viewClass)
    : m_nIDResource(resourceId),
      m_pDocClass(docClass),
      m_pFrameClass(frameClass),
      m_pViewClass(viewClass) {}

CDocTemplate::~CDocTemplate() {
    // OnCloseDocument calls RemoveDocument on this template, which shrinks m_docs. That is what
    // ends the loop in CloseAllDocuments.
    CloseAllDocuments();
}

void CDocTemplate::CloseAllDocuments() {
    while (!m_docs.empty()) m_docs.back()->OnCloseDocument();
}

BOOL CDocTemplate::GetDocString(QString& text, DocStringIndex index) const {
    // The text is part index of the template's resource string. An empty part counts as absent.
    text = AfxStringPart(AfxLoadString(m_nIDResource), static_cast<int>(index));
    return text.isEmpty() ? FALSE : TRUE;
}

void CDocTemplate::SetDefaultTitle(CDocument* doc) {
    QString name;
    if (!GetDocString(name, docName)) name = QStringLiteral("Untitled");
    // The counter only rises, so successive new documents get different titles. With no docName
    // part they are "Untitled1", "Untitled2", and so on.
    doc->SetTitle(name + QString::number(++m_nUntitledCount));
}

CDocument* CDocTemplate::CreateNewDocument() {
    // A missing runtime class, or an object that is not a CDocument, gives nullptr.
    auto* doc = dynamic_cast<CDocument*>(m_pDocClass ? m_pDocClass->CreateObject() : nullptr);
    if (!doc) return nullptr;
    doc->m_pDocTemplate = this;
    // The back pointer lets OnCloseDocument remove the document from this list later.
    m_docs.push_back(doc);
    return doc;
}

void CDocTemplate::RemoveDocument(CDocument* doc) {
    auto found = std::find(m_docs.begin(), m_docs.end(), doc);
    if (found != m_docs.end()) m_docs.erase(found);
    doc->m_pDocTemplate = nullptr;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd* /*other*/) {
    CMDIFrameWnd* main = AfxGetMainWnd();
    auto* frame =
        dynamic_cast<CMDIChildWnd*>(m_pFrameClass ? m_pFrameClass->CreateObject() : nullptr);
    // Without a main window the new frame object is deleted here. Nothing else owns it yet.
    if (!main || !frame) {
        delete dynamic_cast<CObject*>(frame);
        return nullptr;
    }
    CCreateContext context;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pCurrentDoc = doc;
    context.m_pNewDocTemplate = this;
    // Create hands the frame object to its window, which deletes it on failure.
    if (!frame->Create(QString(), QString(), WS_CHILD | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                       CRect(), main, &context)) {
        // No delete here: on failure Create has already destroyed the frame object.
        return nullptr;
    }
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible) {
    frame->InitialUpdateFrame(doc, makeVisible);
    // Window numbers are recomputed now that the document has one more frame. Activation then
    // switches the menu bar to this template's menus.
    if (doc) doc->UpdateFrameCounts();
    if (makeVisible) {
        if (auto* child = dynamic_cast<CMDIChildWnd*>(frame)) child->MDIActivate();
    }
}

CDocument* CDocTemplate::OpenDocumentFile(const QString& pathName, BOOL makeVisible) {
    CDocument* doc = CreateNewDocument();
    if (!doc) return nullptr;
    CFrameWnd* frame = CreateNewFrame(doc, nullptr);
    if (!frame) {
        // No window exists for the document yet, so it is taken out of the template's list and
        // deleted directly.
        RemoveDocument(doc);
        delete doc;
        return nullptr;
    }
    if (pathName.isEmpty()) {
        SetDefaultTitle(doc);
        if (!doc->OnNewDocument()) {
            // The frame already holds the document's view, so OnCloseDocument removes the frame
            // along with the document.
            doc->OnCloseDocument();
            return nullptr;
        }
    } else {
        CWaitCursor wait;
        if (!doc->OnOpenDocument(pathName)) {
            // The window made for the document goes, and the document with it.
            doc->OnCloseDocument();
            return nullptr;
        }
        // The path, title and recent-file entry are set only after a successful load.
        doc->SetPathName(pathName);
    }
    InitialUpdateFrame(frame, doc, makeVisible);
    return doc;
}
