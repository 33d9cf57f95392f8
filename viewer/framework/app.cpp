// app.cpp - the application object, its settings and recent files, the
// command line, message boxes, file dialogs, dialogs from resources and the
// program's entry.
#include "framework.h"
#include "widgets.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>

namespace {
// Set by the CWinApp constructor and cleared by its destructor only while it still points at that
// object, so AfxGetApp returns the most recently constructed application.
CWinApp* g_app = nullptr;
// When set, this and the two hooks below replace the real message box, file dialog and modal loop;
// setting an empty function brings the real one back.
std::function<int(const QString&, UINT)> g_messageBoxHook;
std::function<QString(FileDialogRequest&)> g_fileDialogHook;
std::function<int(QWidget*)> g_modalHook;
// Settings group for the recent files; the keys inside it are File1, File2 and so on.
const char* const kRecentSection = "Recent File List";
}  // namespace

CWinApp* AfxGetApp() {
    return g_app;
}
CMDIFrameWnd* AfxGetMainWnd() {
    return g_app ? g_app->m_pMainWnd : nullptr;
}
void AfxEnableControlContainer() {}

void AfxSetMessageBoxHook(std::function<int(const QString&, UINT)> hook) {
    g_messageBoxHook = std::move(hook);
}

// Without a hook, shows only an OK button and returns IDOK whatever buttons the type asks for;
// only MB_ICONEXCLAMATION gets an icon, and the caption is empty when there is no application.
int AfxMessageBox(const QString& text, UINT type) {
    if (g_messageBoxHook) return g_messageBoxHook(text, type);
    QWidget* parent = AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr;
    const QString caption = g_app ? g_app->m_pszAppName : QString();
    const QMessageBox::Icon icon =
        (type & MB_ICONEXCLAMATION) ? QMessageBox::Warning : QMessageBox::NoIcon;
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
    return IDOK;
}

void AfxSetFileDialogHook(std::function<QString(FileDialogRequest&)> hook) {
    g_fileDialogHook = std::move(hook);
}

// Returns the chosen path, or an empty string on cancel, leaving the request untouched in that
// case; on success it writes the chosen filter's index and the path back into the request.
QString AfxRunFileDialog(FileDialogRequest& request) {
    if (g_fileDialogHook) return g_fileDialogHook(request);
    QFileDialog dialog(nullptr, request.title);
    // Qt separates the patterns of a row with spaces.
    QStringList rows;
    // Only the text from the last '(' changes: "Images (*.png;*.tif)" becomes "Images (*.png
    // *.tif)", and a row without '(' passes through unchanged.
    for (const QString& row : request.filters) {
        const qsizetype open = row.lastIndexOf(QLatin1Char('('));
        rows << (open < 0
                     ? row
                     : row.left(open) + row.mid(open).replace(QLatin1Char(';'), QLatin1Char(' ')));
    }
    dialog.setNameFilters(rows);
    // An index outside the rows leaves Qt's own choice of filter.
    if (request.selectedFilter >= 0 && request.selectedFilter < rows.size()) {
        dialog.selectNameFilter(rows[request.selectedFilter]);
    }
    if (request.save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::ReadOnly, true);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    // Gives -1 when the selected filter is not one of the rows.
    request.selectedFilter = static_cast<int>(rows.indexOf(dialog.selectedNameFilter()));
    request.fileName = dialog.selectedFiles().first();
    return request.fileName;
}

// ---------------------------------------------------------------------------
// Recent files
// ---------------------------------------------------------------------------

void CRecentFileList::Add(const QString& path) {
    // Empty paths are ignored; removing before prepending moves an existing path to the front, so
    // no path appears twice. With a size of 3, [a,b,c] plus b gives [b,a,c], then plus d gives
    // [d,b,a].
    if (path.isEmpty()) return;
    m_files.removeAll(path);
    m_files.prepend(path);
    while (m_files.size() > m_nSize) m_files.removeLast();
}

// An index outside the list is ignored.
void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < m_files.size()) m_files.removeAt(index);
}

// Reads File1 to FileN and skips empty entries, so a gap in the settings leaves no hole in the
// list; without an application the list stays empty.
void CRecentFileList::ReadList() {
    m_files.clear();
    CWinApp* app = AfxGetApp();
    if (!app) return;
    auto settings = app->Settings();
    for (int i = 1; i <= m_nSize; ++i) {
        const QString path =
            settings->value(m_strSection + QStringLiteral("/File%1").arg(i)).toString();
        if (!path.isEmpty()) m_files.append(path);
    }
}

void CRecentFileList::WriteList() const {
    CWinApp* app = AfxGetApp();
    if (!app) return;
    auto settings = app->Settings();
    // The whole group is cleared first so that entries left by a longer list do not survive;
    // numbering starts at 1 to match ReadList.
    settings->remove(m_strSection);
    for (int i = 0; i < m_files.size(); ++i) {
        settings->setValue(m_strSection + QStringLiteral("/File%1").arg(i + 1), m_files[i]);
    }
    settings->sync();
}

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

void CCommandLineInfo::ParseParam(const QString& param, BOOL flag, BOOL /*last*/) {
    // Only the first plain parameter is kept as the file name, and it turns FileNew into FileOpen;
    // other shell commands are left as they are.
    if (flag) return;  // the framework has no options of its own here
    if (m_strFileName.isEmpty()) m_strFileName = param;
    if (m_nShellCommand == FileNew && !m_strFileName.isEmpty()) m_nShellCommand = FileOpen;
}

// ---------------------------------------------------------------------------
// CWinApp
// ---------------------------------------------------------------------------

CWinApp::CWinApp(const QString& appName) : m_pszAppName(appName) {
    // Registering here makes AfxGetApp work from the moment the application object exists.
    g_app = this;
    // New, Open and Print Setup are the program's to map; exit and the
    // recent files are always there.
    OnCommand(ID_APP_EXIT, &CWinApp::OnAppExit);
    // Every recent-file id in the range goes to OnOpenRecent.
    OnCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, &CWinApp::OnOpenRecent);
}

CWinApp::~CWinApp() {
    // When AfxWinMain has already run, its QApplication is gone by now, so this call returns at
    // once.
    Shutdown();
    if (g_app == this) g_app = nullptr;
}

void CWinApp::Shutdown() {
    // Without a Qt application there are no windows or posted deletions to clean up.
    if (!QCoreApplication::instance()) return;
    // Documents are closed before the main window is deleted.
    CloseAllDocuments();
    if (m_pMainWnd && m_pMainWnd->m_hWnd) {
        QWidget* window = m_pMainWnd->m_hWnd;
        // Cleared before the delete, so AfxGetMainWnd gives null to code that runs while the
        // window is destroyed.
        m_pMainWnd = nullptr;
        delete window;
    }
    m_templates.clear();
    // Objects scheduled for deletion are freed now, while Qt still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    while (m_nWaitCursorCount > 0) EndWaitCursor();
    m_printer.reset();
}

// Builds m_lpCmdLine by quoting arguments that contain a space: {"a b.png", "-x"} gives "\"a
// b.png\" -x".
void CWinApp::PrepareInstance(const QStringList& arguments) {
    m_arguments = arguments;
    QStringList quoted;
    for (const QString& arg : arguments)
        quoted << (arg.contains(QLatin1Char(' ')) ? QLatin1Char('"') + arg + QLatin1Char('"')
                                                  : arg);
    m_lpCmdLine = quoted.join(QLatin1Char(' '));
    // Without a name given to the constructor, the title string resource is used.
    if (m_pszAppName.isEmpty()) m_pszAppName = AfxLoadString(AFX_IDS_APP_TITLE);
    if (QCoreApplication::instance()) QCoreApplication::setApplicationName(m_pszAppName);
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}
int CWinApp::ExitInstance() {
    return 0;
}

// Blocks in Qt's event loop until it quits and returns its exit code.
int CWinApp::Run() {
    return QApplication::exec();
}

void CWinApp::AddDocTemplate(CDocTemplate* tmpl) {
    // The list owns the template from here on and releases it in Shutdown.
    m_templates.emplace_back(tmpl);
}

// The pointers stay valid only until Shutdown clears the templates.
std::vector<CDocTemplate*> CWinApp::Templates() const {
    std::vector<CDocTemplate*> list;
    for (const auto& t : m_templates) list.push_back(t.get());
    return list;
}

std::vector<CDocument*> CWinApp::Documents() const {
    std::vector<CDocument*> docs;
    for (const auto& t : m_templates)
        docs.insert(docs.end(), t->Documents().begin(), t->Documents().end());
    return docs;
}

void CWinApp::CloseAllDocuments() {
    for (const auto& t : m_templates) t->CloseAllDocuments();
}

CDocument* CWinApp::OpenDocumentFile(const QString& fileName) {
    if (m_templates.empty()) return nullptr;
    // A file that is open already is shown again rather than opened twice.
    const QString wanted = QFileInfo(fileName).absoluteFilePath();
    for (CDocument* doc : Documents()) {
        if (!doc->GetPathName().isEmpty() && doc->GetPathName() == wanted &&
            !doc->Views().empty()) {
            if (auto* frame = dynamic_cast<CMDIChildWnd*>(doc->Views().front()->GetParentFrame()))
                frame->MDIActivate();
            return doc;
        }
    }
    // Otherwise the first template opens the file and makes it visible.
    return m_templates.front()->OpenDocumentFile(fileName, TRUE);
}

void CWinApp::SetRegistryKey(const QString& key) {
    m_pszRegistryKey = key;
    // The profile takes the application name current at the time of this call.
    m_pszProfileName = m_pszAppName;
}

// A new settings object per call, owned by the caller. Without SetRegistryKey, an application
// named "Viewer" gets QSettings("Viewer", "Viewer").
std::unique_ptr<QSettings> CWinApp::Settings() const {
    const QString organisation = m_pszRegistryKey.isEmpty() ? m_pszAppName : m_pszRegistryKey;
    return std::make_unique<QSettings>(
        organisation, m_pszProfileName.isEmpty() ? m_pszAppName : m_pszProfileName);
}

void CWinApp::LoadStdProfileSettings(UINT maxMRU) {
    // Zero leaves no list, so AddToRecentFileList does nothing and OnOpenRecentFile fails.
    if (maxMRU == 0) return;
    m_pRecentFileList = std::make_unique<CRecentFileList>(QString::fromLatin1(kRecentSection),
                                                          static_cast<int>(maxMRU));
    m_pRecentFileList->ReadList();
}

void CWinApp::AddToRecentFileList(const QString& path) {
    if (!m_pRecentFileList) return;
    m_pRecentFileList->Add(path);
    // The whole list is saved after every addition.
    m_pRecentFileList->WriteList();
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
    for (int i = 0; i < m_arguments.size(); ++i) {
        const QString& arg = m_arguments[i];
        // A lone "-" counts as a plain parameter; a flag is passed on without its dash.
        const bool flag = arg.startsWith(QLatin1Char('-')) && arg.size() > 1;
        info.ParseParam(flag ? arg.mid(1) : arg, flag, i + 1 == m_arguments.size());
    }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
    switch (info.m_nShellCommand) {
        case CCommandLineInfo::FileNothing:
            return TRUE;
        case CCommandLineInfo::FileNew:
            // A program's own ID_FILE_NEW handler runs first; success is judged by whether a main
            // window exists afterwards.
            if (!OnCmdMsg(ID_FILE_NEW)) OnFileNew();
            return m_pMainWnd ? TRUE : FALSE;
        case CCommandLineInfo::FileOpen:
            return OpenDocumentFile(info.m_strFileName) ? TRUE : FALSE;
        default:
            return FALSE;
    }
}

void CWinApp::BeginWaitCursor() {
    // Calls nest: only the outermost Begin sets the cursor and only the matching End restores it;
    // an End with no Begin is ignored. Begin, Begin, End keeps the wait cursor.
    if (m_nWaitCursorCount++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CWinApp::EndWaitCursor() {
    if (m_nWaitCursorCount == 0) return;
    if (--m_nWaitCursorCount == 0) QApplication::restoreOverrideCursor();
}

QPrinter* CWinApp::GetPrinter() {
    // Made on first use and kept until Shutdown, so Print Setup choices carry over to later print
    // jobs.
    if (!m_printer) m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return m_printer.get();
}

void CWinApp::OnFileNew() {
    if (!m_templates.empty()) m_templates.front()->OpenDocumentFile(QString(), TRUE);
}

void CWinApp::OnFileOpen() {
    FileDialogRequest request;
    request.title = QStringLiteral("Open");
    request.filters = {QStringLiteral("All Files (*.*)")};
    const QString path = AfxRunFileDialog(request);
    if (!path.isEmpty()) OpenDocumentFile(path);
}

void CWinApp::OnFilePrintSetup() {
    // Edits the shared printer that GetPrinter returns.
    QPageSetupDialog dialog(GetPrinter(), m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr);
    dialog.exec();
}

void CWinApp::OnAppExit() {
    // Asks the main window to close rather than quitting Qt directly, so the window's close
    // handling runs.
    if (m_pMainWnd && m_pMainWnd->m_hWnd) m_pMainWnd->m_hWnd->close();
}

BOOL CWinApp::OnOpenRecentFile(UINT id) {
    if (!m_pRecentFileList) return FALSE;
    // ID_FILE_MRU_FILE1 + 2 opens the third entry.
    const int index = static_cast<int>(id - ID_FILE_MRU_FILE1);
    if (index < 0 || index >= m_pRecentFileList->Files().size()) return FALSE;
    const QString path = m_pRecentFileList->Files()[index];
    if (!OpenDocumentFile(path)) {
        // A file that can no longer be opened leaves the list.
        m_pRecentFileList->Remove(index);
        m_pRecentFileList->WriteList();
        return FALSE;
    }
    return TRUE;
}

// Pairs BeginWaitCursor with the EndWaitCursor in the destructor; without an application it does
// nothing.
CWaitCursor::CWaitCursor() {
    if (CWinApp* app = AfxGetApp()) app->BeginWaitCursor();
}

CWaitCursor::~CWaitCursor() {
    if (CWinApp* app = AfxGetApp()) app->EndWaitCursor();
}

// ---------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------

void CDialog::SetModalHook(std::function<int(QWidget*)> hook) {
    g_modalHook = std::move(hook);
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_lpszTemplateName(templateId) {
    // The window itself is built lazily by DoModal.
    m_pParentFrame = parent ? parent->GetParentFrame() : nullptr;
}

CDialog::~CDialog() {
    // Deleting the dialog also deletes the controls parented to it.
    delete m_hWnd;
}

BOOL CDialog::OnInitDialog() {
    return TRUE;
}
void CDialog::DoDataExchange(CDataExchange* /*pDX*/) {}

QWidget* CDialog::CreateDialogWindow() {
    // Null for an unknown template id, which makes DoModal return -1.
    const DialogResource* res = AfxFindDialog(m_lpszTemplateName);
    if (!res) return nullptr;
    QWidget* owner = AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr;
    auto* dialog =
        new QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    dialog->setWindowTitle(QString::fromUtf8(res->caption));
    QFont font(QString::fromUtf8(res->fontName), res->fontPoints);
    dialog->setFont(font);
    // Dialog units: a quarter of the font's average character width across,
    // an eighth of its height down.
    const QFontMetrics metrics(font);
    const QString sample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The 52-letter sample over 26 is twice the average width, so (x + 1) / 2 rounds: 364 px gives
    // 14, then 7. A control at x = 10 then lands at 10 * 7 / 4 = 17 px, truncated.
    const int baseX = (metrics.horizontalAdvance(sample) / 26 + 1) / 2;
    // The full line height, so eight vertical units make one line.
    const int baseY = metrics.height();
    auto dluRect = [&](int x, int y, int cx, int cy) {
        return QRect(x * baseX / 4, y * baseY / 8, cx * baseX / 4, cy * baseY / 8);
    };
    dialog->setFixedSize(res->cx * baseX / 4, res->cy * baseY / 8);
    for (const DialogControl& control : res->controls) {
        QWidget* widget = nullptr;
        switch (control.kind) {
            case DialogControlKind::Icon: {
                auto* label = new QLabel(dialog);
                label->setPixmap(AfxLoadIcon(control.id).pixmap(32, 32));
                widget = label;
                break;
            }
            case DialogControlKind::Static: {
                auto* label = new QLabel(QString::fromUtf8(control.text), dialog);
                label->setWordWrap(true);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                widget = label;
                break;
            }
            case DialogControlKind::DefPushButton:
            case DialogControlKind::PushButton: {
                auto* button = new QPushButton(QString::fromUtf8(control.text), dialog);
                // Only a DefPushButton becomes the default, the one Enter presses.
                button->setDefault(control.kind == DialogControlKind::DefPushButton);
                const UINT id = control.id;
                QObject::connect(button, &QPushButton::clicked, dialog,
                                 [dialog, id] { dialog->done(static_cast<int>(id)); });
                widget = button;
                break;
            }
        }
        // Names like "control1" let tests find a control by its id.
        widget->setObjectName(QStringLiteral("control%1").arg(control.id));
        QRect r = dluRect(control.x, control.y, control.cx, control.cy);
        // Icons are always 32 by 32 whatever size the resource gives.
        if (control.kind == DialogControlKind::Icon) r.setSize(QSize(32, 32));
        widget->setGeometry(r);
    }
    m_hWnd = dialog;
    return dialog;
}

int CDialog::DoModal() {
    // A window kept from an earlier call is reused.
    QWidget* window = m_hWnd ? m_hWnd : CreateDialogWindow();
    auto* dialog = qobject_cast<QDialog*>(window);
    if (!dialog) return -1;
    // OnInitDialog and DoDataExchange run before the dialog is shown; nothing is exchanged after
    // it closes.
    OnInitDialog();
    CDataExchange exchange;
    DoDataExchange(&exchange);
    const int result = g_modalHook ? g_modalHook(dialog) : dialog->exec();
    // Rejected (Escape or the close box) becomes IDCANCEL; other results are the clicked button's
    // id.
    return result == QDialog::Rejected ? IDCANCEL : result;
}

// ---------------------------------------------------------------------------
// Program entry
// ---------------------------------------------------------------------------

int AfxWinMain(int argc, char** argv) {
    // Must exist before the application touches Qt; the CWinApp object itself has to be
    // constructed before this runs.
    QApplication qapp(argc, argv);
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    QStringList arguments = QCoreApplication::arguments();
    // Drops the program's own name.
    if (!arguments.isEmpty()) arguments.removeFirst();
    app->PrepareInstance(arguments);
    int code = 0;
    // A failed InitInstance still gets ExitInstance, and the exit code is 1.
    if (!app->InitInstance()) {
        app->ExitInstance();
        code = 1;
    } else {
        code = app->Run();
        // A nonzero code from the event loop wins over ExitInstance's.
        code = code != 0 ? code : app->ExitInstance();
    }
    // Runs while the QApplication still exists, which the destructor's later call cannot rely on.
    app->Shutdown();
    return code;
}
