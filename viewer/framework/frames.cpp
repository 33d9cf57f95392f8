// frames.cpp - windows, the MDI main frame, document windows, toolbar and
// status bar, and the routing of commands from menus, buttons and keys.
#include "framework.h"
#include "widgets.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWheelEvent>

namespace {
// The interval is in milliseconds; each tick of the main window's idle timer uses it.
constexpr int kIdleUpdateMs = 250;  // toolbar and indicators follow the route this often
constexpr int kCascadeStep = 24;    // offset between new document windows
// The recent-file menu shows at most this many entries, even when the list holds more.
constexpr int kMaxRecentShown = 4;
// This property holds the command id on menu and toolbar actions. An action without it reads as 0,
// and 0 never counts as a command.
const char* const kCommandProperty = "vantikCommand";
}  // namespace

// ---------------------------------------------------------------------------
// CWnd
// ---------------------------------------------------------------------------

CWnd::~CWnd() = default;

void CWnd::GetClientRect(CRect* rect) const {
    QWidget* client = ClientWidget();
    *rect = client ? CRect(0, 0, client->width(), client->height()) : CRect();
}

void CWnd::GetWindowRect(CRect* rect) const {
    if (!m_hWnd) {
        *rect = CRect();
        return;
    }
    // A top-level window reports its outer frame. A child widget's geometry is relative to its
    // parent and is mapped to the screen here, so both cases give screen coordinates.
    QRect r = m_hWnd->isWindow() ? m_hWnd->frameGeometry() : m_hWnd->geometry();
    if (!m_hWnd->isWindow() && m_hWnd->parentWidget())
        r.moveTopLeft(m_hWnd->parentWidget()->mapToGlobal(r.topLeft()));
    *rect = CRect::FromQRect(r);
}

BOOL CWnd::SetWindowPos(const CWnd* /*insertAfter*/, int x, int y, int cx, int cy, unsigned flags) {
    if (!m_hWnd) return FALSE;
    // insertAfter is ignored. SWP_NOMOVE and SWP_NOSIZE each skip their half of the change.
    if (!(flags & SWP_NOMOVE)) m_hWnd->move(x, y);
    if (!(flags & SWP_NOSIZE)) m_hWnd->resize(cx, cy);
    return TRUE;
}

BOOL CWnd::IsIconic() const {
    return m_hWnd && m_hWnd->isMinimized() ? TRUE : FALSE;
}
BOOL CWnd::IsZoomed() const {
    return m_hWnd && m_hWnd->isMaximized() ? TRUE : FALSE;
}

BOOL CWnd::ShowWindow(int cmdShow) {
    if (!m_hWnd) return FALSE;
    const bool was = m_hWnd->isVisible();
    // Any value other than SW_HIDE shows the window. The return value is the visibility before the
    // call.
    m_hWnd->setVisible(cmdShow != SW_HIDE);
    return was ? TRUE : FALSE;
}

void CWnd::UpdateWindow() {
    if (m_hWnd) m_hWnd->repaint();
}

void CWnd::Invalidate() {
    if (m_hWnd) {
        // A scroll area paints on its viewport, so the viewport is what must be repainted.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(m_hWnd)) area->viewport()->update();
        m_hWnd->update();
    }
}

BOOL CWnd::EnableScrollBar(int /*bar*/, unsigned /*arrows*/) {
    // Scroll bars belong to the views here; they are shown as the content needs.
    return m_hWnd ? TRUE : FALSE;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& /*cs*/) {
    return TRUE;
}

void CWnd::DestroyWindow() {
    QWidget* widget = m_hWnd;
    if (!widget) return;
    // m_closing makes a second call on the same child window a no-op. The window leaves the MDI
    // area at once, but its deletion, and with it the frame object, waits for the event loop.
    if (auto* sub = qobject_cast<ChildFrameWidget*>(widget)) {
        if (sub->m_closing) return;
        sub->m_closing = true;
        sub->hide();
        if (QMdiArea* area = sub->mdiArea()) area->removeSubWindow(sub);
    } else {
        widget->hide();
    }
    widget->deleteLater();
}

// ---------------------------------------------------------------------------
// CFrameWnd and control bars
// ---------------------------------------------------------------------------

CFrameWnd::CFrameWnd() = default;

CDocument* CFrameWnd::GetActiveDocument() const {
    CView* view = GetActiveView();
    return view ? view->GetDocument() : nullptr;
}

void CFrameWnd::OnUpdateFrameTitle(BOOL /*addToTitle*/) {
    // A base frame shows m_strTitle as it is; the addToTitle argument is ignored.
    if (m_hWnd) m_hWnd->setWindowTitle(m_strTitle);
}

void CFrameWnd::RecalcLayout(BOOL /*notify*/) {
    if (m_hWnd) m_hWnd->updateGeometry();
}

void CFrameWnd::EnableDocking(unsigned dockStyle) {
    m_dockStyle = dockStyle;
}

void CFrameWnd::DockControlBar(CControlBar* bar) {
    auto* window = qobject_cast<QMainWindow*>(m_hWnd);
    auto* toolbar = bar ? qobject_cast<QToolBar*>(bar->m_hWnd) : nullptr;
    if (!window || !toolbar) return;
    Qt::ToolBarAreas areas;
    // Only areas allowed by both the bar and the frame are allowed. Each tested bit of the
    // intersection opens one side of the window.
    const unsigned allowed = bar->m_dockStyle & m_dockStyle;
    if (allowed & 0x1000u) areas |= Qt::TopToolBarArea;
    if (allowed & 0x2000u) areas |= Qt::LeftToolBarArea;
    if (allowed & 0x4000u) areas |= Qt::RightToolBarArea;
    if (allowed & 0x8000u) areas |= Qt::BottomToolBarArea;
    toolbar->setAllowedAreas(areas);
    // With no side allowed, the bar can neither be moved nor float.
    toolbar->setMovable(areas != Qt::NoToolBarArea);
    toolbar->setFloatable(areas != Qt::NoToolBarArea);
    window->addToolBar(Qt::TopToolBarArea, toolbar);
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show) {
    if (bar && bar->m_hWnd) bar->m_hWnd->setVisible(show != FALSE);
}

void CFrameWnd::InitialUpdateFrame(CDocument* doc, BOOL makeVisible) {
    // The active view gets its first update before the title is set and the window is shown.
    if (CView* view = GetActiveView()) view->OnInitialUpdate();
    (void)doc;
    OnUpdateFrameTitle(TRUE);
    if (makeVisible) ShowWindow(SW_SHOW);
}

BOOL CFrameWnd::OnClose() {
    return TRUE;
}

BOOL CControlBar::IsVisible() const {
    return m_hWnd && m_hWnd->isVisible() ? TRUE : FALSE;
}

void CControlBar::EnableDocking(unsigned dockStyle) {
    m_dockStyle = dockStyle;
}

BOOL CToolBar::CreateEx(CFrameWnd* parent, unsigned /*ctrlStyle*/, unsigned style,
                        const CRect& /*borders*/, UINT id) {
    auto* window = parent ? qobject_cast<QMainWindow*>(parent->m_hWnd) : nullptr;
    // The parent must be a QMainWindow, or nothing is created.
    if (!window) return FALSE;
    auto* bar = new QToolBar(window);
    // OnUpdateControlBarMenu and OnBarCheck find the bar again by the name "toolbar<id>".
    bar->setObjectName(QStringLiteral("toolbar%1").arg(id));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The bar can be dragged only when the style includes the gripper flag.
    bar->setMovable((style & CBRS_GRIPPER) != 0);
    bar->setVisible((style & WS_VISIBLE) != 0);
    m_hWnd = bar;
    m_nID = id;
    m_pParentFrame = parent;
    return TRUE;
}

BOOL CToolBar::LoadToolBar(UINT resourceId) {
    QToolBar* bar = Bar();
    auto* frame = dynamic_cast<CMDIFrameWnd*>(m_pParentFrame);
    const ToolbarResource* res = AfxFindToolbar(resourceId);
    const BitmapResource* bitmap = AfxFindBitmap(resourceId);
    if (!bar || !frame || !res || !bitmap) return FALSE;
    const QPixmap strip(bitmap->xpm);
    if (strip.isNull()) return FALSE;
    bar->setIconSize(QSize(res->buttonWidth, res->buttonHeight));
    // Button images are cut from one strip, left to right, each buttonWidth wide. Separators use
    // no picture, so items {A, separator, B} give A the slice at x 0 and B the slice at x
    // buttonWidth.
    int picture = 0;
    for (UINT id : res->items) {
        if (id == ID_SEPARATOR) {
            bar->addSeparator();
            continue;
        }
        // The button uses the same action as the menu item for the id, so one enable state serves
        // both.
        QAction* action = frame->CommandAction(id);
        action->setIcon(
            QIcon(strip.copy(picture * res->buttonWidth, 0, res->buttonWidth, res->buttonHeight)));
        action->setIconVisibleInMenu(false);
        bar->addAction(action);
        ++picture;
    }
    return TRUE;
}

QToolBar* CToolBar::Bar() const {
    return qobject_cast<QToolBar*>(m_hWnd);
}

QAction* CToolBar::ButtonAction(UINT id) const {
    if (QToolBar* bar = Bar()) {
        for (QAction* action : bar->actions()) {
            // Id 0 is excluded, because every action without the command property reads as 0.
            if (action->property(kCommandProperty).toUInt() == id && id != 0) return action;
        }
    }
    return nullptr;
}

BOOL CStatusBar::Create(CFrameWnd* parent, unsigned style, UINT id) {
    auto* window = parent ? qobject_cast<QMainWindow*>(parent->m_hWnd) : nullptr;
    if (!window) return FALSE;
    auto* bar = new QStatusBar(window);
    // OnUpdateControlBarMenu and OnBarCheck look the bar up by the name "statusbar<id>".
    bar->setObjectName(QStringLiteral("statusbar%1").arg(id));
    window->setStatusBar(bar);
    bar->setVisible((style & WS_VISIBLE) != 0);
    m_hWnd = bar;
    m_nID = id;
    m_pParentFrame = parent;
    // Registering with the main frame lets the idle timer refresh the lock indicators.
    if (auto* main = dynamic_cast<CMDIFrameWnd*>(parent)) main->m_pStatusBar = this;
    return TRUE;
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
    QStatusBar* bar = Bar();
    if (!bar || !ids || count <= 0) return FALSE;
    // Panes are stored in the same order as the ids, so index i of m_panes belongs to
    // m_indicators[i].
    m_indicators.assign(ids, ids + count);
    for (int i = 0; i < count; ++i) {
        auto* pane = new QLabel(bar);
        if (ids[i] == ID_SEPARATOR) {
            // The message pane: idle text while no prompt is shown over it.
            pane->setText(AfxLoadString(AFX_IDS_IDLEMESSAGE));
            bar->addWidget(pane, 1);
        } else {
            const QString text = AfxLoadString(ids[i]);
            pane->setText(text);
            pane->setAlignment(Qt::AlignCenter);
            // An indicator pane is as wide as its loaded text plus 8 pixels, so the text fits when
            // it is shown.
            pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(text) + 8);
            pane->setFrameShape(QFrame::Panel);
            pane->setFrameShadow(QFrame::Sunken);
            bar->addPermanentWidget(pane);
        }
        m_panes.push_back(pane);
    }
    UpdateIndicators();
    return TRUE;
}

QStatusBar* CStatusBar::Bar() const {
    return qobject_cast<QStatusBar*>(m_hWnd);
}

QString CStatusBar::GetPaneText(int index) const {
    if (index < 0 || index >= static_cast<int>(m_panes.size())) return {};
    // Pane 0 reports a temporary message, such as a status tip, while one is shown over the idle
    // text.
    if (index == 0 && Bar() && !Bar()->currentMessage().isEmpty()) return Bar()->currentMessage();
    // A switched-off indicator reads as empty text.
    return m_panes[index]->isEnabled() ? m_panes[index]->text() : QString();
}

void CStatusBar::UpdateIndicators() {
    auto* window =
        m_pParentFrame ? qobject_cast<MainFrameWidget*>(m_pParentFrame->m_hWnd) : nullptr;
    for (size_t i = 0; i < m_indicators.size(); ++i) {
        // Only the three lock indicators can switch off. Any other id stays enabled.
        bool on = true;
        switch (m_indicators[i]) {
            case ID_INDICATOR_CAPS:
                on = window && window->m_capsLock;
                break;
            case ID_INDICATOR_NUM:
                on = window && window->m_numLock;
                break;
            case ID_INDICATOR_SCRL:
                on = window && window->m_scrollLock;
                break;
            default:
                break;
        }
        m_panes[i]->setEnabled(on);
    }
}

// ---------------------------------------------------------------------------
// CMDIFrameWnd
// ---------------------------------------------------------------------------

CMDIFrameWnd::CMDIFrameWnd() {
    OnCommand(ID_WINDOW_NEW, &CMDIFrameWnd::OnWindowNew);
    OnCommand(ID_WINDOW_CASCADE, &CMDIFrameWnd::OnWindowCascade);
    OnCommand(ID_WINDOW_TILE_HORZ, &CMDIFrameWnd::OnWindowTile);
    OnCommand(ID_WINDOW_ARRANGE, &CMDIFrameWnd::OnWindowArrange);
    // One enable handler and one command handler cover every id from ID_VIEW_TOOLBAR to
    // ID_VIEW_STATUS_BAR. Each handler treats ID_VIEW_TOOLBAR as the toolbar and any other id in
    // the range as the status bar.
    OnUpdateCommandUIRange(ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR,
                           &CMDIFrameWnd::OnUpdateControlBarMenu);
    OnCommandRange(ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, &CMDIFrameWnd::OnBarCheck);
    OnCommand(ID_NEXT_PANE, &CMDIFrameWnd::OnNextPane);
    OnCommand(ID_PREV_PANE, &CMDIFrameWnd::OnPrevPane);
}

CMDIFrameWnd::~CMDIFrameWnd() = default;

BOOL CMDIFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
    return CFrameWnd::PreCreateWindow(cs);
}

int CMDIFrameWnd::OnCreate(LPCREATESTRUCT /*cs*/) {
    return 0;
}

BOOL CMDIFrameWnd::LoadFrame(UINT resourceId, unsigned style, CWnd* /*parent*/, void* /*context*/) {
    CREATESTRUCT cs;
    cs.style = style;
    if (!PreCreateWindow(cs)) {
        delete this;  // the frame object belongs to its window, which was never made
        return FALSE;
    }
    m_nIDResource = resourceId;
    auto* window = new MainFrameWidget(this);  // owns this object from here on
    m_hWnd = window;
    // The main title is the resource string; documents add their title to it in
    // OnUpdateFrameTitle.
    m_strTitle = AfxLoadString(resourceId);
    // The system's default place for a new main window: most of the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // For example, an available area of 1920 by 1040 gives a window of 1440 by 780.
        window->resize(available.width() * 3 / 4, available.height() * 3 / 4);
    }
    window->setWindowIcon(AfxLoadIcon(resourceId));
    auto* area = new QMdiArea(window);
    area->setObjectName(QStringLiteral("mdiArea"));
    window->setCentralWidget(area);
    // Switching documents can change which menu set applies and what the title shows.
    QObject::connect(area, &QMdiArea::subWindowActivated, window, [this](QMdiSubWindow*) {
        UpdateMenuBar();
        OnUpdateFrameTitle(TRUE);
    });
    // Accelerators: hidden actions of the main window, sending their command
    // when it is enabled.
    if (const AccelResource* accel = AfxFindAccelerators(resourceId)) {
        for (const AccelEntry& entry : accel->entries) {
            auto* action = new QAction(window);
            // A shortcut only calls SendCommand, which checks the enable state first. A key
            // therefore does nothing when the menu item would be disabled.
            action->setShortcut(QKeySequence(QKeyCombination(entry.modifiers, entry.key)));
            action->setShortcutContext(Qt::WindowShortcut);
            const UINT id = entry.command;
            QObject::connect(action, &QAction::triggered, window, [this, id] { SendCommand(id); });
            window->addAction(action);
        }
    }
    // The main menus are in place before OnCreate runs.
    UpdateMenuBar();
    if (OnCreate(&cs) == -1) {
        // m_hWnd is cleared before the window goes, because deleting the window also deletes this
        // object.
        m_hWnd = nullptr;
        delete window;  // deletes this object too
        return FALSE;
    }
    OnUpdateFrameTitle(TRUE);
    return TRUE;
}

QMainWindow* CMDIFrameWnd::MainWindow() const {
    return qobject_cast<QMainWindow*>(m_hWnd);
}

QMdiArea* CMDIFrameWnd::MdiArea() const {
    QMainWindow* window = MainWindow();
    return window ? qobject_cast<QMdiArea*>(window->centralWidget()) : nullptr;
}

std::vector<CMDIChildWnd*> CMDIFrameWnd::MDIChildren() const {
    std::vector<CMDIChildWnd*> children;
    if (QMdiArea* area = MdiArea()) {
        for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder)) {
            auto* child = qobject_cast<ChildFrameWidget*>(sub);
            // Windows already being destroyed are left out, so they do not count in cascades or in
            // tests for an active window.
            if (child && !child->m_closing) children.push_back(child->Frame());
        }
    }
    return children;
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive() const {
    QMdiArea* area = MdiArea();
    if (!area) return nullptr;
    auto* child = qobject_cast<ChildFrameWidget*>(area->currentSubWindow());
    // A closing window is never reported as active, even while the area still calls it current.
    if (child && !child->m_closing) return child->Frame();
    return nullptr;
}

CView* CMDIFrameWnd::GetActiveView() const {
    CMDIChildWnd* child = MDIGetActive();
    return child ? child->GetActiveView() : nullptr;
}

void CMDIFrameWnd::MDICascade() {
    if (QMdiArea* area = MdiArea()) area->cascadeSubWindows();
}

void CMDIFrameWnd::MDITile() {
    if (QMdiArea* area = MdiArea()) area->tileSubWindows();
}

void CMDIFrameWnd::MDIIconArrange() {
    // Minimised windows line up along the bottom of the area.
    QMdiArea* area = MdiArea();
    if (!area) return;
    int x = 0;
    for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder)) {
        if (!sub->isMinimized()) continue;
        // Windows are placed left to right by their widths. For example, two minimised windows 160
        // wide land at x 0 and x 160.
        sub->move(x, area->viewport()->height() - sub->height());
        x += sub->width();
    }
}

std::vector<CCmdTarget*> CMDIFrameWnd::CommandRoute() const {
    std::vector<CCmdTarget*> route;
    // With an active window the order is view, document, child frame, application, main frame.
    // Without one the main frame comes before the application, so for the same id the winner can
    // change.
    if (CMDIChildWnd* child = MDIGetActive()) {
        CView* view = child->GetActiveView();
        if (view) route.push_back(view);
        if (view && view->GetDocument()) route.push_back(view->GetDocument());
        route.push_back(child);
        route.push_back(AfxGetApp());
        route.push_back(const_cast<CMDIFrameWnd*>(this));
    } else {
        route.push_back(const_cast<CMDIFrameWnd*>(this));
        route.push_back(AfxGetApp());
    }
    return route;
}

void CMDIFrameWnd::QueryCommand(CCmdUI* pCmdUI) const {
    RouteUpdate(CommandRoute(), pCmdUI);
}

BOOL CMDIFrameWnd::SendCommand(UINT id) {
    CCmdUI state(id);
    QueryCommand(&state);
    // The enable check follows the same route as the menus, so a disabled command is refused here
    // whatever its source.
    if (!state.m_bEnabled) return FALSE;  // a disabled command does nothing, also from a key
    const BOOL handled = RouteCommand(CommandRoute(), id);
    // Toolbar buttons are refreshed at once, because the command may have changed what is enabled.
    UpdateCommandUI();
    return handled;
}

QAction* CMDIFrameWnd::CommandAction(UINT id) {
    if (id == 0) return nullptr;
    // There is one action per id, kept in m_actions and shared by every menu and toolbar that
    // shows the command.
    auto found = m_actions.find(id);
    if (found != m_actions.end()) return found->second;
    auto* action = new QAction(m_hWnd);
    action->setProperty(kCommandProperty, id);
    const QString prompt = AfxLoadString(id);
    // Part 0 of the id's string becomes the status tip and part 1 the tooltip. With no part 1,
    // Qt's default tooltip stays.
    action->setStatusTip(AfxStringPart(prompt, 0));
    const QString tip = AfxStringPart(prompt, 1);
    if (!tip.isEmpty()) action->setToolTip(tip);
    QObject::connect(action, &QAction::triggered, m_hWnd, [this, id] { SendCommand(id); });
    m_actions[id] = action;
    return action;
}

void CMDIFrameWnd::BuildMenus(UINT menuId) {
    // Each menu set is built once. The m_menus entry is created before the resource check, so a
    // missing resource is remembered as an empty set and not looked up again.
    if (m_menus.count(menuId)) return;
    const MenuResource* res = AfxFindMenu(menuId);
    std::vector<QMenu*>& popups = m_menus[menuId];
    if (!res) return;
    QMenu* current = nullptr;
    for (const MenuEntry& entry : res->entries) {
        switch (entry.kind) {
            // Popups do not nest. A new Popup simply starts a new top-level menu, and items
            // outside any popup are dropped.
            case MenuEntryKind::Popup:
                current = new QMenu(QString::fromUtf8(entry.text), m_hWnd);
                QObject::connect(current, &QMenu::aboutToShow, m_hWnd,
                                 [this, current] { AboutToShowMenu(current); });
                popups.push_back(current);
                break;
            case MenuEntryKind::EndPopup:
                current = nullptr;
                break;
            case MenuEntryKind::Separator:
                if (current) current->addSeparator();
                break;
            case MenuEntryKind::Item:
                if (!current) break;
                if (entry.id >= ID_FILE_MRU_FILE1 && entry.id <= ID_FILE_MRU_LAST) {
                    // The place of the recent-file list: its own action per menu.
                    auto* placeholder = current->addAction(QString::fromUtf8(entry.text));
                    placeholder->setProperty(kCommandProperty, entry.id);
                    placeholder->setEnabled(!entry.grayed);
                    placeholder->setStatusTip(AfxStringPart(AfxLoadString(entry.id), 0));
                } else {
                    QAction* action = CommandAction(entry.id);
                    // The action is shared, so when the same id appears in two menus the text from
                    // the last one built wins.
                    action->setText(QString::fromUtf8(entry.text));
                    current->addAction(action);
                }
                break;
        }
    }
}

void CMDIFrameWnd::UpdateMenuBar() {
    QMainWindow* window = MainWindow();
    if (!window) return;
    UINT wanted = m_nIDResource;
    if (CMDIChildWnd* child = MDIGetActive()) {
        CDocument* doc = child->GetActiveDocument();
        if (doc && doc->GetDocTemplate()) wanted = doc->GetDocTemplate()->m_nIDResource;
    }
    // The idle timer calls this often, so nothing is rebuilt while the wanted menu set is already
    // shown.
    if (wanted == m_nCurrentMenu) return;
    BuildMenus(wanted);
    QMenuBar* bar = window->menuBar();
    // clear() only takes the menus off the bar. The QMenu objects stay in m_menus for the next
    // switch.
    bar->clear();
    for (QMenu* popup : m_menus[wanted]) bar->addMenu(popup);
    m_nCurrentMenu = wanted;
}

QList<QMenu*> CMDIFrameWnd::MenuBarPopups() const {
    QList<QMenu*> list;
    auto found = m_menus.find(m_nCurrentMenu);
    if (found != m_menus.end()) {
        for (QMenu* menu : found->second) list.push_back(menu);
    }
    return list;
}

void CMDIFrameWnd::AboutToShowMenu(QMenu* menu) {
    FillRecentFiles(menu);
    for (QAction* action : menu->actions()) {
        const UINT id = action->property(kCommandProperty).toUInt();
        // Recent-file entries and actions without an id are not queried.
        if (id == 0 || (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST)) continue;
        CCmdUI state(id);
        QueryCommand(&state);
        action->setEnabled(state.m_bEnabled);
        // An item is checkable only while its enable handler sets a check state.
        action->setCheckable(state.m_bCheckSet);
        if (state.m_bCheckSet) action->setChecked(state.m_nCheck != 0);
        if (state.m_bTextSet) action->setText(state.m_strText);
    }
}

void CMDIFrameWnd::FillRecentFiles(QMenu* menu) {
    QAction* placeholder = nullptr;
    for (QAction* action : menu->actions()) {
        // The placeholder is the ID_FILE_MRU_FILE1 action that is not itself a generated recent
        // entry. A menu without one is left alone.
        if (action->property(kCommandProperty).toUInt() == ID_FILE_MRU_FILE1 &&
            !action->property("vantikRecent").toBool()) {
            placeholder = action;
        }
    }
    if (!placeholder) return;
    for (QAction* old : menu->actions()) {
        if (old->property("vantikRecent").toBool()) {
            menu->removeAction(old);
            old->deleteLater();
        }
    }
    CWinApp* app = AfxGetApp();
    const QStringList files =
        app && app->m_pRecentFileList ? app->m_pRecentFileList->Files() : QStringList();
    // The placeholder shows only when the list is empty, for example as a grayed "Recent File"
    // line.
    placeholder->setVisible(files.isEmpty());
    QAction* before = placeholder;
    // Files are inserted from last to first, each in front of the one before. For [a, b, c]: c
    // goes before the placeholder, then b before c, then a before b, giving a, b, c. Indices from
    // kMaxRecentShown up are skipped.
    for (int i = static_cast<int>(files.size()) - 1; i >= 0; --i) {
        if (i >= kMaxRecentShown) continue;
        auto* action = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(files[i]), menu);
        const UINT id = ID_FILE_MRU_FILE1 + static_cast<UINT>(i);
        action->setProperty(kCommandProperty, id);
        action->setProperty("vantikRecent", true);
        action->setStatusTip(AfxStringPart(AfxLoadString(id), 0));
        QObject::connect(action, &QAction::triggered, m_hWnd, [this, id] { SendCommand(id); });
        menu->insertAction(before, action);
        before = action;
    }
}

void CMDIFrameWnd::UpdateCommandUI() {
    for (auto& [id, action] : m_actions) {
        // Menu items are brought up to date when their menu opens; toolbar
        // buttons must always be right.
        bool onToolbar = false;
        // A toolbar button shows up among the action's associated objects as the toolbar itself.
        for (QObject* widget : action->associatedObjects()) {
            if (qobject_cast<QToolBar*>(widget)) onToolbar = true;
        }
        if (!onToolbar) continue;
        CCmdUI state(id);
        QueryCommand(&state);
        action->setEnabled(state.m_bEnabled);
    }
}

void CMDIFrameWnd::OnUpdateFrameTitle(BOOL addToTitle) {
    QString title = m_strTitle;
    CMDIChildWnd* child = MDIGetActive();
    // The document title is appended only when the active window is not maximised.
    if (addToTitle && child && !child->IsZoomed() && child->GetActiveDocument()) {
        title += QStringLiteral(" - ") + child->GetActiveDocument()->GetTitle();
    }
    if (m_hWnd) m_hWnd->setWindowTitle(title);
}

BOOL CMDIFrameWnd::OnClose() {
    if (CWinApp* app = AfxGetApp()) {
        for (CDocument* doc : app->Documents()) {
            // If any document declines, the close is cancelled before any document is closed.
            if (!doc->SaveModified()) return FALSE;
        }
        app->CloseAllDocuments();
    }
    return TRUE;
}

void CMDIFrameWnd::OnDropFiles(const QStringList& paths) {
    CWinApp* app = AfxGetApp();
    if (!app) return;
    // Files open in drop order, each through the application's own open path.
    for (const QString& path : paths) app->OpenDocumentFile(path);
}

void CMDIFrameWnd::OnWindowNew() {
    CMDIChildWnd* active = MDIGetActive();
    CDocument* doc = active ? active->GetActiveDocument() : nullptr;
    if (!doc || !doc->GetDocTemplate()) return;
    // This creates a second window on the same document. InitialUpdateFrame then renumbers the
    // windows, for example to ":1" and ":2".
    CFrameWnd* frame = doc->GetDocTemplate()->CreateNewFrame(doc, active);
    if (frame) doc->GetDocTemplate()->InitialUpdateFrame(frame, doc, TRUE);
}

void CMDIFrameWnd::OnWindowCascade() {
    MDICascade();
}
void CMDIFrameWnd::OnWindowTile() {
    MDITile();
}
void CMDIFrameWnd::OnWindowArrange() {
    MDIIconArrange();
}

void CMDIFrameWnd::OnUpdateControlBarMenu(CCmdUI* pCmdUI) {
    QMainWindow* window = MainWindow();
    QWidget* bar = nullptr;
    if (window && pCmdUI->m_nID == ID_VIEW_TOOLBAR) {
        bar = window->findChild<QToolBar*>(QStringLiteral("toolbar%1").arg(AFX_IDW_TOOLBAR));
    } else if (window) {
        bar = window->findChild<QStatusBar*>(QStringLiteral("statusbar%1").arg(AFX_IDW_STATUS_BAR));
    }
    // The item is enabled only when the bar exists. isHidden reads the bar's own flag, so the
    // check mark does not depend on whether the main window is visible.
    pCmdUI->Enable(bar != nullptr);
    pCmdUI->SetCheck(bar && !bar->isHidden() ? 1 : 0);
}

void CMDIFrameWnd::OnBarCheck(UINT id) {
    QMainWindow* window = MainWindow();
    if (!window) return;
    QWidget* bar = nullptr;
    if (id == ID_VIEW_TOOLBAR) {
        bar = window->findChild<QToolBar*>(QStringLiteral("toolbar%1").arg(AFX_IDW_TOOLBAR));
    } else {
        bar = window->findChild<QStatusBar*>(QStringLiteral("statusbar%1").arg(AFX_IDW_STATUS_BAR));
    }
    // Each call flips the bar between shown and hidden.
    if (bar) bar->setVisible(bar->isHidden());
}

void CMDIFrameWnd::OnNextPane() {
    if (QMdiArea* area = MdiArea()) area->activateNextSubWindow();
}

void CMDIFrameWnd::OnPrevPane() {
    if (QMdiArea* area = MdiArea()) area->activatePreviousSubWindow();
}

// ---------------------------------------------------------------------------
// CMDIChildWnd
// ---------------------------------------------------------------------------

CMDIChildWnd::CMDIChildWnd() = default;

BOOL CMDIChildWnd::PreCreateWindow(CREATESTRUCT& cs) {
    return CFrameWnd::PreCreateWindow(cs);
}

BOOL CMDIChildWnd::Create(const QString& /*className*/, const QString& windowName, unsigned style,
                          const CRect& rect, CMDIFrameWnd* parent, void* context) {
    // The frame object belongs to its window; when no window comes of it, it goes.
    auto* create = static_cast<CCreateContext*>(context);
    CREATESTRUCT cs;
    cs.style = style;
    cs.lpszName = windowName;
    if (!parent || !parent->MdiArea() || !create || !create->m_pNewViewClass ||
        !PreCreateWindow(cs)) {
        // This object has no window to own it yet, so it is deleted here.
        delete this;
        return FALSE;
    }
    m_style = cs.style;
    m_exStyle = cs.dwExStyle;
    m_pMDIFrame = parent;
    m_pParentFrame = nullptr;
    auto* sub = new ChildFrameWidget(this);  // owns this object from here on
    m_hWnd = sub;
    sub->setWindowIcon(
        AfxLoadIcon(create->m_pNewDocTemplate ? create->m_pNewDocTemplate->m_nIDResource : 0));
    CView* view = dynamic_cast<CView*>(create->m_pNewViewClass->CreateObject());
    // If the view cannot be made, it is deleted. m_hWnd is cleared before deleting the window,
    // because deleting the window deletes this frame object too.
    if (!view || !view->CreateView(this, create->m_pCurrentDoc)) {
        delete view;
        m_hWnd = nullptr;
        delete sub;
        return FALSE;
    }
    m_pActiveView = view;
    QMdiArea* area = parent->MdiArea();
    area->addSubWindow(sub);
    // The window is added hidden. It is first shown by ShowWindow in InitialUpdateFrame.
    sub->hide();
    // Where a new window goes: a cascade step below the last one, two thirds
    // of the area in size, unless the caller gave a rectangle.
    if (!rect.IsRectEmpty()) {
        sub->setGeometry(rect.ToQRect());
    } else {
        // The count excludes the new window, and the step wraps every 8 windows. For example, the
        // third window has count 2 and lands at 48,48.
        const int count = static_cast<int>(parent->MDIChildren().size()) - 1;
        const QSize areaSize = area->viewport()->size();
        const int step = (count % 8) * kCascadeStep;
        sub->setGeometry(step, step, std::max(200, areaSize.width() * 2 / 3),
                         std::max(150, areaSize.height() * 2 / 3));
    }
    return TRUE;
}

QMdiSubWindow* CMDIChildWnd::SubWindow() const {
    return qobject_cast<QMdiSubWindow*>(m_hWnd);
}

QWidget* CMDIChildWnd::ClientWidget() const {
    QMdiSubWindow* sub = SubWindow();
    return sub ? sub->widget() : nullptr;
}

void CMDIChildWnd::GetClientRect(CRect* rect) const {
    // The part inside the title bar and edges, also before the window is shown.
    QMdiSubWindow* sub = SubWindow();
    const QRect inner = sub ? sub->contentsRect() : QRect();
    *rect = CRect(0, 0, inner.width(), inner.height());
}

void CMDIChildWnd::GetWindowRect(CRect* rect) const {
    QMdiSubWindow* sub = SubWindow();
    if (!sub) {
        *rect = CRect();
        return;
    }
    QRect r = sub->geometry();
    if (sub->parentWidget()) r.moveTopLeft(sub->parentWidget()->mapToGlobal(r.topLeft()));
    *rect = CRect::FromQRect(r);
}

CDocument* CMDIChildWnd::GetActiveDocument() const {
    return m_pActiveView ? m_pActiveView->GetDocument() : nullptr;
}

void CMDIChildWnd::OnUpdateFrameTitle(BOOL /*addToTitle*/) {
    CDocument* doc = GetActiveDocument();
    QString title = doc ? doc->GetTitle() : m_strTitle;
    // Numbers come from CDocument::UpdateFrameCounts. 0 means the document has one window and gets
    // no suffix.
    if (m_nWindow > 0) title += QStringLiteral(":%1").arg(m_nWindow);
    if (m_hWnd) m_hWnd->setWindowTitle(title);
    // The main title shows this document only while this window is active.
    if (m_pMDIFrame && m_pMDIFrame->MDIGetActive() == this) m_pMDIFrame->OnUpdateFrameTitle(TRUE);
}

void CMDIChildWnd::MDIActivate() {
    QMdiSubWindow* sub = SubWindow();
    // Menu bar and title are updated at once, without waiting for the area's activation signal.
    if (sub && sub->mdiArea()) sub->mdiArea()->setActiveSubWindow(sub);
    if (m_pMDIFrame) {
        m_pMDIFrame->UpdateMenuBar();
        m_pMDIFrame->OnUpdateFrameTitle(TRUE);
    }
}

BOOL CMDIChildWnd::OnClose() {
    CDocument* doc = GetActiveDocument();
    if (doc) {
        // The last window of a document closes the document.
        bool others = false;
        for (CView* view : doc->Views()) {
            // Any view of the document in another frame means the document outlives this window.
            if (view->GetParentFrame() != this) others = true;
        }
        if (!others) {
            if (!doc->CanCloseFrame(this)) return FALSE;
            doc->OnCloseDocument();
            return TRUE;
        }
    }
    DestroyWindow();
    if (doc) doc->UpdateFrameCounts();
    return TRUE;
}

// ---------------------------------------------------------------------------
// The Qt windows
// ---------------------------------------------------------------------------

MainFrameWidget::MainFrameWidget(CMDIFrameWnd* frame) : m_frame(frame) {
    // Qt does not delete the window when it closes; its lifetime is handled elsewhere.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_idleTimer = new QTimer(this);
    m_idleTimer->setInterval(kIdleUpdateMs);
    // Each tick refreshes toolbar states, the menu set, the lock indicators, and then the frame's
    // own idle hook, in that order.
    connect(m_idleTimer, &QTimer::timeout, this, [this] {
        m_frame->UpdateCommandUI();
        m_frame->UpdateMenuBar();
        if (m_frame->m_pStatusBar) m_frame->m_pStatusBar->UpdateIndicators();
        m_frame->OnIdleUpdateCmdUI();
    });
    setAcceptDrops(true);
    m_idleTimer->start();
    // An application-wide filter sees lock keys whichever widget has focus. The destructor removes
    // it again.
    qApp->installEventFilter(this);
}

MainFrameWidget::~MainFrameWidget() {
    qApp->removeEventFilter(this);
    if (CWinApp* app = AfxGetApp()) {
        // The application stops pointing at the frame object that goes with this widget.
        if (app->m_pMainWnd == m_frame.get()) app->m_pMainWnd = nullptr;
    }
}

void MainFrameWidget::closeEvent(QCloseEvent* event) {
    if (m_frame->OnClose()) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool MainFrameWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_CapsLock:
                // Lock states are tracked by counting the presses this filter sees, not read from
                // the keyboard. The base filter still gets every event.
                m_capsLock = !m_capsLock;
                break;
            case Qt::Key_NumLock:
                m_numLock = !m_numLock;
                break;
            case Qt::Key_ScrollLock:
                m_scrollLock = !m_scrollLock;
                break;
            default:
                break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

namespace {
// The local files among the dragged data, in order.
QStringList DroppedFiles(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        // URLs that are not local files are dropped.
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    return paths;
}
}  // namespace

void MainFrameWidget::dragEnterEvent(QDragEnterEvent* event) {
    // A drag is accepted only when it carries at least one local file.
    if (!DroppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainFrameWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (!DroppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainFrameWidget::dropEvent(QDropEvent* event) {
    const QStringList paths = DroppedFiles(event->mimeData());
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    m_frame->OnDropFiles(paths);
}

ChildFrameWidget::ChildFrameWidget(CMDIChildWnd* frame) : m_frame(frame) {
    setAttribute(Qt::WA_DeleteOnClose, false);
}

ChildFrameWidget::~ChildFrameWidget() {
    // Views go before their frame object.
    if (QWidget* client = widget()) delete client;
}

void ChildFrameWidget::closeEvent(QCloseEvent* event) {
    event->ignore();  // the frame decides and destroys the window itself
    if (!m_closing) m_frame->OnClose();
}

ViewWidget::ViewWidget(CView* view) : m_view(view) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

ViewWidget::~ViewWidget() = default;

void ViewWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    // Painting goes to the viewport, with the damaged rectangle in viewport coordinates.
    m_view->PaintClient(&painter, event->rect());
}

void ViewWidget::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The view gets the scroll area's full size. A scroll view then resets its scroll bars to
    // match.
    m_view->OnSize(width(), height());
    if (auto* scroll = dynamic_cast<CScrollView*>(m_view.get())) scroll->UpdateBars();
}

void ViewWidget::scrollContentsBy(int /*dx*/, int /*dy*/) {
    // dx and dy are unused. The whole viewport is repainted, and the view reads the new scroll
    // position itself.
    viewport()->update();
    m_view->OnScrollChanged();
}

void ViewWidget::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
}

void ViewWidget::keyPressEvent(QKeyEvent* event) {
    // Keys the view does not consume fall back to the scroll area, for example arrow keys that
    // scroll.
    if (m_view->OnKeyDown(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void ViewWidget::wheelEvent(QWheelEvent* event) {
    const QPoint at = event->position().toPoint();
    // Only the vertical wheel delta is passed on, with the position in widget coordinates.
    // Unconsumed wheel events scroll the area as usual.
    if (m_view->OnMouseWheel(event->angleDelta().y(), event->modifiers(), CPoint(at.x(), at.y()))) {
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}
