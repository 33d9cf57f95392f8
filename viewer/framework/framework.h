// framework.h - the viewer's document/view framework on Qt Widgets.
//
// Classes and what they stand on:
//   CWinApp            the application: templates, documents, recent files,
//                      settings (QSettings), command line, wait cursor
//   CMultiDocTemplate  makes a document, its child frame and its view
//   CDocument          data with views; title, path, UpdateAllViews
//   CMDIFrameWnd       main window: QMainWindow with a QMdiArea, menus built
//                      from menu resources, toolbar, status bar, command routing
//   CMDIChildWnd       a document window: a QMdiSubWindow holding one view
//   CView, CScrollView a view: a QAbstractScrollArea whose viewport paints
//                      through OnDraw; printing through Qt Print Support
//   CToolBar, CStatusBar, CDialog
// Windows own their C++ objects: closing a child frame deletes the frame and
// its view objects; the template owns its documents; the application owns
// its templates and the main window.
#pragma once

#include "base.h"
#include "gdi.h"
#include "resources.h"

#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QWidget;
class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QAbstractScrollArea;
class QToolBar;
class QStatusBar;
class QLabel;
class QMenu;
class QAction;
class QPrinter;
class QIODevice;

class CDocument;
class CView;
class CFrameWnd;
class CMDIFrameWnd;
class CMDIChildWnd;
class CDocTemplate;
class CWinApp;

// Standard command numbers of the framework.
enum : UINT {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_CLOSE = 57602,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PAGE_SETUP = 57605,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_DIRECT = 57608,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_FILE_MRU_FILE1 = 57616,
    ID_FILE_MRU_LAST = 57631,
    ID_EDIT_CLEAR = 57632,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_UNDO = 57643,
    ID_WINDOW_NEW = 57648,
    ID_WINDOW_ARRANGE = 57649,
    ID_WINDOW_CASCADE = 57650,
    ID_WINDOW_TILE_HORZ = 57651,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_SEPARATOR = 0,
    ID_INDICATOR_EXT = 59136,
    ID_INDICATOR_CAPS = 59137,
    ID_INDICATOR_NUM = 59138,
    ID_INDICATOR_SCRL = 59139,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    AFX_IDW_TOOLBAR = 59392,
    AFX_IDW_STATUS_BAR = 59393,
    AFX_IDS_APP_TITLE = 57344,
    AFX_IDS_IDLEMESSAGE = 57345,
};

// Window styles and flags that the program passes (kept for their meaning).
constexpr unsigned WS_CHILD = 0x40000000u;
constexpr unsigned WS_VISIBLE = 0x10000000u;
constexpr unsigned WS_CAPTION = 0x00C00000u;
constexpr unsigned WS_OVERLAPPEDWINDOW = 0x00CF0000u;
constexpr unsigned FWS_ADDTOTITLE = 0x00008000u;
constexpr unsigned WS_EX_CLIENTEDGE = 0x00000200u;
constexpr unsigned TBSTYLE_FLAT = 0x0800u;
constexpr unsigned CBRS_TOP = 0x2000u;
constexpr unsigned CBRS_BOTTOM = 0x8000u;
constexpr unsigned CBRS_GRIPPER = 0x00400000u;
constexpr unsigned CBRS_TOOLTIPS = 0x0010u;
constexpr unsigned CBRS_FLYBY = 0x0800u;
constexpr unsigned CBRS_SIZE_DYNAMIC = 0x0004u;
constexpr unsigned CBRS_BORDER_BOTTOM = 0x0200u;
constexpr unsigned CBRS_ALIGN_ANY = 0xF000u;
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_BOTH = 3;
constexpr unsigned ESB_ENABLE_BOTH = 0;
constexpr unsigned SWP_NOSIZE = 0x0001u;
constexpr unsigned SWP_NOMOVE = 0x0002u;
constexpr unsigned SWP_NOZORDER = 0x0004u;
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_HIDE = 0;
constexpr UINT MB_OK = 0;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

struct CREATESTRUCT {
    unsigned style = 0;
    unsigned dwExStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    QString lpszName;
};
using LPCREATESTRUCT = CREATESTRUCT*;

// Shows text in a modal message box captioned with the application title.
// Returns the button pressed (IDOK).
int AfxMessageBox(const QString& text, UINT type = MB_OK);
// Tests replace the box with a function that records the text; null restores it.
void AfxSetMessageBoxHook(std::function<int(const QString& text, UINT type)> hook);
CWinApp* AfxGetApp();
CMDIFrameWnd* AfxGetMainWnd();
void AfxEnableControlContainer();

// ---------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------

class CWnd : public CCmdTarget {
  public:
    ~CWnd() override;
    QWidget* m_hWnd = nullptr;  // the window (it owns this object); null before creation

    QWidget* GetSafeHwnd() const { return m_hWnd; }
    // The client area: left and top 0, right and bottom its width and height.
    virtual void GetClientRect(CRect* rect) const;
    // The whole window in screen coordinates.
    virtual void GetWindowRect(CRect* rect) const;
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, unsigned flags);
    BOOL IsIconic() const;
    BOOL IsZoomed() const;
    BOOL ShowWindow(int cmdShow);
    void UpdateWindow();
    void Invalidate();
    BOOL EnableScrollBar(int bar, unsigned arrows = ESB_ENABLE_BOTH);
    virtual CFrameWnd* GetParentFrame() const { return m_pParentFrame; }
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    void DestroyWindow();

    CFrameWnd* m_pParentFrame = nullptr;

  protected:
    // The widget whose size is the client area (the window itself by default).
    virtual QWidget* ClientWidget() const { return m_hWnd; }
};

class CControlBar;

class CFrameWnd : public CWnd {
  public:
    CFrameWnd();
    virtual CView* GetActiveView() const { return m_pActiveView; }
    virtual CDocument* GetActiveDocument() const;
    void SetActiveView(CView* view) { m_pActiveView = view; }
    virtual void OnUpdateFrameTitle(BOOL addToTitle);
    void RecalcLayout(BOOL notify = TRUE);
    void EnableDocking(unsigned dockStyle);
    void DockControlBar(CControlBar* bar);
    void ShowControlBar(CControlBar* bar, BOOL show);
    virtual void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
    virtual BOOL OnClose();  // TRUE when the window may go
    QString m_strTitle;

  protected:
    CView* m_pActiveView = nullptr;
    unsigned m_dockStyle = 0;
};

class CControlBar : public CWnd {
  public:
    virtual BOOL IsVisible() const;
    void EnableDocking(unsigned dockStyle);
    unsigned m_dockStyle = 0;
    UINT m_nID = 0;
};

class CToolBar : public CControlBar {
  public:
    BOOL CreateEx(CFrameWnd* parent, unsigned ctrlStyle, unsigned style,
                  const CRect& borders = CRect(), UINT id = AFX_IDW_TOOLBAR);
    BOOL LoadToolBar(UINT resourceId);
    QToolBar* Bar() const;
    // The button's action for a command (null when the bar has no button for it).
    QAction* ButtonAction(UINT id) const;
};

class CStatusBar : public CControlBar {
  public:
    BOOL Create(CFrameWnd* parent, unsigned style, UINT id = AFX_IDW_STATUS_BAR);
    BOOL SetIndicators(const UINT* ids, int count);
    QStatusBar* Bar() const;
    QString GetPaneText(int index) const;
    void UpdateIndicators();

  private:
    std::vector<UINT> m_indicators;
    std::vector<QLabel*> m_panes;
};

class CMDIChildWnd;

class CMDIFrameWnd : public CFrameWnd {
  public:
    CMDIFrameWnd();
    ~CMDIFrameWnd() override;
    // Makes the main window from resource resourceId (menu, accelerators,
    // icon, title) and calls OnCreate; FALSE when that fails.
    virtual BOOL LoadFrame(UINT resourceId, unsigned style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                           CWnd* parent = nullptr, void* context = nullptr);
    virtual int OnCreate(LPCREATESTRUCT cs);
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    CMDIChildWnd* MDIGetActive() const;
    std::vector<CMDIChildWnd*> MDIChildren() const;
    void MDICascade();
    void MDITile();
    void MDIIconArrange();
    QMainWindow* MainWindow() const;
    QMdiArea* MdiArea() const;
    CView* GetActiveView() const override;

    // The targets that see a command, in order.
    std::vector<CCmdTarget*> CommandRoute() const;
    // Runs command id when it is enabled; TRUE when something handled it.
    BOOL SendCommand(UINT id);
    // Asks the route for the state of id.
    void QueryCommand(CCmdUI* pCmdUI) const;
    // Brings every toolbar button and the shown menu in line with the route.
    void UpdateCommandUI();
    // The menu bar follows the active document window: its template's menu,
    // or the frame's own menu while none is open.
    void UpdateMenuBar();
    UINT CurrentMenuId() const { return m_nCurrentMenu; }
    // The shared action of a command (made on first use), null for 0.
    QAction* CommandAction(UINT id);
    // A snapshot of the menu bar: for each popup its title and its items
    // ("" for a separator) as shown.
    QList<QMenu*> MenuBarPopups() const;
    void OnUpdateFrameTitle(BOOL addToTitle) override;
    BOOL OnClose() override;
    // Files dropped on the window: each is opened through the application.
    virtual void OnDropFiles(const QStringList& paths);
    // Runs with the idle update of the toolbar (and when asked): frames that
    // show state of the active view in their bars refresh it here.
    virtual void OnIdleUpdateCmdUI() {}

    UINT m_nIDResource = 0;
    CStatusBar* m_pStatusBar = nullptr;  // the bar made with this frame as parent, not owned

  protected:
    void OnWindowNew();
    void OnWindowCascade();
    void OnWindowTile();
    void OnWindowArrange();
    void OnUpdateControlBarMenu(CCmdUI* pCmdUI);
    void OnBarCheck(UINT id);
    void OnNextPane();
    void OnPrevPane();

  private:
    friend class MainFrameWidget;
    void BuildMenus(UINT menuId);
    void AboutToShowMenu(QMenu* menu);
    void FillRecentFiles(QMenu* menu);
    std::map<UINT, QAction*> m_actions;
    std::map<UINT, std::vector<QMenu*>> m_menus;  // popups of each menu resource
    std::vector<QAction*> m_recentActions;
    UINT m_nCurrentMenu = 0;
};

class CMDIChildWnd : public CFrameWnd {
  public:
    CMDIChildWnd();
    // Creates the document window inside the main frame's MDI area, with a
    // view of the context's class on the context's document.
    virtual BOOL Create(const QString& className, const QString& windowName, unsigned style,
                        const CRect& rect, CMDIFrameWnd* parent, void* context);
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    CDocument* GetActiveDocument() const override;
    void GetClientRect(CRect* rect) const override;
    void GetWindowRect(CRect* rect) const override;
    QMdiSubWindow* SubWindow() const;
    void OnUpdateFrameTitle(BOOL addToTitle) override;
    void MDIActivate();
    BOOL OnClose() override;
    CMDIFrameWnd* GetMDIFrame() const { return m_pMDIFrame; }
    unsigned m_style = 0;
    unsigned m_exStyle = 0;
    int m_nWindow = 0;  // number shown after the title when a document has several windows

  protected:
    QWidget* ClientWidget() const override;
    CMDIFrameWnd* m_pMDIFrame = nullptr;
};

// What a new frame is made with.
struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
};

// ---------------------------------------------------------------------------
// Documents and views
// ---------------------------------------------------------------------------

class CArchive;

class CDocument : public CCmdTarget {
  public:
    CDocument();
    ~CDocument() override;
    virtual BOOL OnNewDocument();
    virtual BOOL OnOpenDocument(const QString& pathName);
    virtual BOOL OnSaveDocument(const QString& pathName);
    virtual void OnCloseDocument();
    virtual void DeleteContents() {}
    virtual void Serialize(CArchive& ar);
    virtual BOOL SaveModified();
    virtual BOOL CanCloseFrame(CFrameWnd* frame);
    // Saves to pathName, or asks for a name first when it is empty; replace
    // makes the new name the document's path. FALSE when nothing was saved.
    virtual BOOL DoSave(const QString& pathName, BOOL replace = TRUE);
    // Asks for a file name to save under; FALSE when the user cancels.
    virtual BOOL DoPromptFileName(QString& fileName);
    BOOL DoFileSave();

    void SetTitle(const QString& title);
    const QString& GetTitle() const { return m_strTitle; }
    virtual void SetPathName(const QString& pathName, BOOL addToMRU = TRUE);
    const QString& GetPathName() const { return m_strPathName; }
    void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }
    BOOL IsModified() const { return m_bModified; }
    void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);
    void AddView(CView* view);
    void RemoveView(CView* view);
    const std::vector<CView*>& Views() const { return m_views; }
    void UpdateFrameCounts();
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

    CDocTemplate* m_pDocTemplate = nullptr;

  protected:
    void OnFileClose();
    void OnFileSave();
    void OnFileSaveAs();

  private:
    QString m_strTitle;
    QString m_strPathName;
    BOOL m_bModified = FALSE;
    bool m_bAutoDelete = true;
    std::vector<CView*> m_views;
};

// A stream handed to Serialize; this framework reads and writes raw bytes.
class CArchive {
  public:
    CArchive(QIODevice* device, bool storing) : m_device(device), m_bStoring(storing) {}
    BOOL IsStoring() const { return m_bStoring ? TRUE : FALSE; }
    BOOL IsLoading() const { return m_bStoring ? FALSE : TRUE; }
    QIODevice* Device() const { return m_device; }

  private:
    QIODevice* m_device;
    bool m_bStoring;
};

class CPrintInfo {
  public:
    QPrinter* m_pPrinter = nullptr;
    BOOL m_bPreview = FALSE;
    BOOL m_bDirect = FALSE;
    UINT m_nCurPage = 1;
    CRect m_rectDraw;
};

class CView : public CWnd {
  public:
    CView();
    ~CView() override;
    CDocument* GetDocument() const { return m_pDocument; }
    virtual void OnDraw(CDC* pDC) = 0;
    virtual void OnInitialUpdate();
    virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
    virtual void OnPrepareDC(CDC* pDC, CPrintInfo* pInfo = nullptr);
    virtual BOOL OnPreparePrinting(CPrintInfo* pInfo);
    virtual void OnBeginPrinting(CDC* pDC, CPrintInfo* pInfo);
    virtual void OnEndPrinting(CDC* pDC, CPrintInfo* pInfo);
    virtual void OnPrint(CDC* pDC, CPrintInfo* pInfo);
    // Shows the print dialog (unless printing directly); FALSE when cancelled.
    BOOL DoPreparePrinting(CPrintInfo* pInfo);
    void OnFilePrint();
    void OnFilePrintDirect();
    void OnFilePrintPreview();
    // Prints one page on printer through the printing steps (used by the
    // print commands and by tests with a printer of their own).
    BOOL PrintPage(QPrinter* printer, BOOL preview);

    // Called by the window: paint rect (device units) of the view's client area.
    void PaintClient(QPainter* painter, const QRect& rect);
    // Creates the view's window as the frame's client.
    virtual BOOL CreateView(CFrameWnd* frame, CDocument* doc);
    QAbstractScrollArea* ScrollArea() const;
    virtual void OnScrollChanged() {}
    // A key pressed while the view has the focus; TRUE when the view used it
    // (otherwise the window scrolls as usual).
    virtual BOOL OnKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // The mouse wheel turned by delta (120 a notch, positive away from the
    // user) with the pointer at point (client coordinates); TRUE when used.
    virtual BOOL OnMouseWheel(int delta, Qt::KeyboardModifiers modifiers, CPoint point);
    // The client area changed size (cx by cy pixels, scroll bars included).
    virtual void OnSize(int cx, int cy);

    CDocument* m_pDocument = nullptr;

    // Tests replace the print dialog with a function (TRUE prints); null restores it.
    static void SetPrintDialogHook(std::function<BOOL(QPrinter*)> hook);

  protected:
    // The client area is the viewport, without the scroll bars.
    QWidget* ClientWidget() const override;
};

class CScrollView : public CView {
  public:
    static const CSize sizeDefault;
    void SetScrollSizes(int mapMode, CSize sizeTotal, const CSize& sizePage = sizeDefault,
                        const CSize& sizeLine = sizeDefault);
    CSize GetTotalSize() const { return m_totalLog; }
    int GetScrollPos(int bar) const;
    int SetScrollPos(int bar, int pos, BOOL redraw = TRUE);
    CPoint GetScrollPosition() const;
    void ScrollToPosition(CPoint pt);
    void OnPrepareDC(CDC* pDC, CPrintInfo* pInfo = nullptr) override;
    BOOL CreateView(CFrameWnd* frame, CDocument* doc) override;
    void UpdateBars();

  protected:
    int m_nMapMode = MM_TEXT;
    CSize m_totalLog;
    CSize m_pageDev;
    CSize m_lineDev;
};

// ---------------------------------------------------------------------------
// Templates and application
// ---------------------------------------------------------------------------

class CDocTemplate : public CCmdTarget {
  public:
    enum DocStringIndex {
        windowTitle,
        docName,
        fileNewName,
        filterName,
        filterExt,
        regFileTypeId,
        regFileTypeName
    };
    CDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                 const CRuntimeClass* viewClass);
    ~CDocTemplate() override;
    // With a path: opens that file in a new document and window; without one:
    // a new empty document. Returns the document or null.
    virtual CDocument* OpenDocumentFile(const QString& pathName, BOOL makeVisible = TRUE);
    CDocument* CreateNewDocument();
    CFrameWnd* CreateNewFrame(CDocument* doc, CFrameWnd* other);
    void InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible = TRUE);
    void RemoveDocument(CDocument* doc);
    BOOL GetDocString(QString& text, DocStringIndex index) const;
    void SetDefaultTitle(CDocument* doc);
    const std::vector<CDocument*>& Documents() const { return m_docs; }
    void CloseAllDocuments();
    UINT m_nIDResource;

  private:
    const CRuntimeClass* m_pDocClass;
    const CRuntimeClass* m_pFrameClass;
    const CRuntimeClass* m_pViewClass;
    std::vector<CDocument*> m_docs;
    int m_nUntitledCount = 0;
};

class CMultiDocTemplate : public CDocTemplate {
  public:
    using CDocTemplate::CDocTemplate;
};

class CCommandLineInfo {
  public:
    enum {
        FileNew,
        FileOpen,
        FilePrint,
        FilePrintTo,
        FileDDE,
        AppUnregister,
        FileNothing = -1
    } m_nShellCommand = FileNew;
    QString m_strFileName;
    // Takes one argument of the command line.
    virtual void ParseParam(const QString& param, BOOL flag, BOOL last);
    virtual ~CCommandLineInfo() = default;
};

// The list of the last opened files, newest first, kept in the settings.
class CRecentFileList {
  public:
    CRecentFileList(const QString& section, int size) : m_strSection(section), m_nSize(size) {}
    void Add(const QString& path);
    void Remove(int index);
    int GetSize() const { return m_nSize; }
    const QStringList& Files() const { return m_files; }
    void ReadList();
    void WriteList() const;

  private:
    QString m_strSection;
    int m_nSize;
    QStringList m_files;
};

class CWinApp : public CCmdTarget {
  public:
    explicit CWinApp(const QString& appName = QString());
    ~CWinApp() override;
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // Runs the program: InitInstance, then the event loop; returns the exit code.
    int Run();

    void AddDocTemplate(CDocTemplate* tmpl);
    virtual CDocument* OpenDocumentFile(const QString& fileName);
    void SetRegistryKey(const QString& key);
    void LoadStdProfileSettings(UINT maxMRU = 4);
    void ParseCommandLine(CCommandLineInfo& info);
    BOOL ProcessShellCommand(CCommandLineInfo& info);
    virtual void AddToRecentFileList(const QString& path);
    void BeginWaitCursor();
    void EndWaitCursor();
    void Enable3dControls() {}
    void CloseAllDocuments();
    std::vector<CDocTemplate*> Templates() const;
    std::vector<CDocument*> Documents() const;
    // The settings store: organisation = registry key, application = m_pszProfileName.
    std::unique_ptr<class QSettings> Settings() const;
    // Fills the command line and the application name (from string 57344
    // when none was given) before InitInstance.
    void PrepareInstance(const QStringList& arguments);
    // Closes every document and destroys the main window (also done by the destructor).
    void Shutdown();
    QPrinter* GetPrinter();

    QString m_pszAppName;
    QString m_pszRegistryKey;
    QString m_pszProfileName;
    QString m_lpCmdLine;      // the text after the program name
    QStringList m_arguments;  // the same split into arguments
    int m_nCmdShow = SW_SHOWNORMAL;
    CMDIFrameWnd* m_pMainWnd = nullptr;  // owned through its window
    std::unique_ptr<CRecentFileList> m_pRecentFileList;
    int m_nWaitCursorCount = 0;

  protected:
    void OnFileNew();
    void OnFileOpen();
    void OnFilePrintSetup();
    void OnAppExit();
    BOOL OnOpenRecentFile(UINT id);
    void OnOpenRecent(UINT id) { OnOpenRecentFile(id); }

  private:
    std::vector<std::unique_ptr<CDocTemplate>> m_templates;
    std::unique_ptr<QPrinter> m_printer;
};

// Turns the wait cursor on for its lifetime.
class CWaitCursor {
  public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// Dialogs from dialog resources.
class CDataExchange {
  public:
    BOOL m_bSaveAndValidate = FALSE;
};

class CDialog : public CWnd {
  public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;
    virtual int DoModal();
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    UINT m_nIDHelp = 0;
    UINT m_lpszTemplateName;
    // Builds the dialog window without showing it (DoModal uses it; tests look).
    QWidget* CreateDialogWindow();
    // Tests replace the modal run with a function that sees the window.
    static void SetModalHook(std::function<int(QWidget*)> hook);
};

// What a file dialog is asked to show, and what it gives back.
struct FileDialogRequest {
    bool save = false;       // a save dialog (else an open dialog for an existing file)
    QString title;           // caption
    QStringList filters;     // rows "label (pattern;pattern)", in order
    int selectedFilter = 0;  // index of the row selected at the start; the row chosen after
    QString fileName;        // initial name; the chosen path after
};
// Shows the dialog; returns the chosen path, empty when cancelled.
QString AfxRunFileDialog(FileDialogRequest& request);
// Tests replace the dialog with a function; null restores it.
void AfxSetFileDialogHook(std::function<QString(FileDialogRequest&)> hook);
// Runs a program instance: Qt application, InitInstance, event loop, clean-up.
int AfxWinMain(int argc, char** argv);
