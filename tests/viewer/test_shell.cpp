// Tests of the application shell: start-up and the command line, recent
// files, routing, menus, toolbar, status bar, about box and resources.
#include "viewer_fixture.h"

#include "res/resource.h"
#include "res/resources.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>

namespace {

// The menu bar as text: "popup: item | item | - | item" per popup.
QStringList MenuText(CMDIFrameWnd* frame) {
    // Emitting aboutToShow first lets each popup fill itself the way it would for a user. Hidden
    // actions are skipped, so each line holds only what an opened popup shows. Separators are
    // written as "-" so the expected strings also check where the dividers sit.
    QStringList lines;
    for (QMenu* menu : frame->MenuBarPopups()) {
        QStringList items;
        emit menu->aboutToShow();  // as when the user opens it: the recent files go in
        for (QAction* action : menu->actions()) {
            if (action->isVisible())
                items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        lines << menu->title() + QStringLiteral(": ") + items.join(QStringLiteral(" | "));
    }
    return lines;
}

}  // namespace

// With no arguments there is no document, so the frame stays on its main menu set. The File popup
// keeps the "Recent File" placeholder rather than numbered entries.
TEST_F(ViewerTest, StartingWithoutArgumentsShowsNoDocumentWindow) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(MainWindow()->isVisible());
    EXPECT_TRUE(Frame()->MDIChildren().empty());
    // The current menu id is how the test tells the main menu set from the document set. Compare
    // the next test, where opening a file switches it to IDR_VANTIKTYPE.
    EXPECT_EQ(Frame()->CurrentMenuId(), static_cast<UINT>(IDR_MAINFRAME));
    EXPECT_EQ(MainWindow()->windowTitle(), QStringLiteral("Vantik DEMO"));
    EXPECT_EQ(MenuText(Frame()),
              QStringList({QStringLiteral("&File: &Open...\tCtrl+O | - | Recent File | - | E&xit"),
                           QStringLiteral("&View: &Toolbar | &Status Bar"),
                           QStringLiteral("&Help: &About Vantik...")}));
}

// A path on the command line opens as one document in one child window. The menu then switches to
// the document set, whose File popup lists the path as recent entry "&1 " where the placeholder
// stood.
TEST_F(ViewerTest, StartingWithAnImagePathOpensIt) {
    const QString path =
        WriteImage(MakeColourImage(50, 40), QStringLiteral("start.png"), kKitFormatPng);
    ASSERT_TRUE(Start({path}));
    ASSERT_EQ(Frame()->MDIChildren().size(), 1u);
    ASSERT_NE(ActiveDocument(), nullptr);
    EXPECT_EQ(ActiveDocument()->GetPathName(), path);
    EXPECT_EQ(Frame()->CurrentMenuId(), static_cast<UINT>(IDR_VANTIKTYPE));
    // The document menu adds Close and Save items to File, plus the Edit, Color, Zones and Window
    // popups. View gains the zoom, zone and page items after a separator.
    EXPECT_EQ(
        MenuText(Frame()),
        QStringList(
            {QStringLiteral("&File: &Open...\tCtrl+O | &Close | &Save\tCtrl+S | Save &As... | - | "
                            "&1 ") +
                 path + QStringLiteral(" | - | E&xit"),
             QStringLiteral("&Edit: &Copy\tCtrl+C | &Paste\tCtrl+V"),
             QStringLiteral(
                 "&View: &Toolbar | &Status Bar | - | Zoom &In\tCtrl++ | Zoom &Out\tCtrl+- | "
                 "&Actual Size\tCtrl+0 | Fit &Page | Fit &Width | - | Show &Zones\tZ | "
                 "Show Ori&ginal\tSpace | - | P&revious Page\tPage Up | &Next Page\tPage Down"),
             QStringLiteral("Color: Decrease Color Depth"),
             QStringLiteral("Zones: Zones | Clean Zones\tCtrl+L"),
             QStringLiteral("&Window: &New Window | &Cascade | &Tile | &Arrange Icons"),
             QStringLiteral("&Help: &About Vantik...")}));
}

// The two failures differ: a file without an extension ends start-up with no message recorded,
// while a missing file records exactly one message.
TEST_F(ViewerTest, StartingWithAnUnopenableFileEndsTheProgram) {
    const QString noExtension =
        WriteImage(MakeColourImage(10, 10), QStringLiteral("noext"), kKitFormatBmp);
    EXPECT_FALSE(Start({noExtension}));
    EXPECT_TRUE(m_messages.isEmpty());
    // Restart resets the fixture so the second Start begins from a fresh application and the
    // message count starts again from empty.
    Restart();
    EXPECT_FALSE(Start({TempPath(QStringLiteral("missing.png"))}));
    EXPECT_EQ(m_messages.size(), 1);
}

// An option with no path opens no file but still creates one document, and that document holds no
// image.
TEST_F(ViewerTest, AnOptionAloneOpensOneEmptyDocument) {
    ASSERT_TRUE(Start({QStringLiteral("-x")}));
    ASSERT_EQ(Frame()->MDIChildren().size(), 1u);
    ASSERT_NE(ActiveDocument(), nullptr);
    EXPECT_EQ(ActiveDocument()->m_pImage, nullptr);
}

// Five opens push paths 0 to 4 onto a list that keeps four, so paths[0] drops off, leaving 4, 3,
// 2, 1. Reopening paths[1] moves it to the front, giving 1, 4, 3, 2.
TEST_F(ViewerTest, TheRecentFileListKeepsFourAcrossARestart) {
    ASSERT_TRUE(Start());
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        paths << WriteImage(MakeColourImage(10, 10), QStringLiteral("f%1.bmp").arg(i),
                            kKitFormatBmp);
        ASSERT_NE(Open(paths.back()), nullptr);
    }
    // Opening one again moves it to the top.
    Frame()->MDIChildren()[1]->OnClose();
    // Flush runs the queued close before the next open.
    Flush();
    ASSERT_NE(Open(paths[1]), nullptr);
    const QStringList expected = {paths[1], paths[4], paths[3], paths[2]};
    EXPECT_EQ(m_app->m_pRecentFileList->Files(), expected);

    // After a restart the list is read back from the settings store in the same order. The newest
    // entry sits under "Recent File List/File1".
    Restart();
    ASSERT_TRUE(Start());
    EXPECT_EQ(m_app->m_pRecentFileList->Files(), expected);
    auto settings = m_app->Settings();
    EXPECT_EQ(settings->organizationName(),
              QStringLiteral("Local AppWizard-Generated Applications"));
    EXPECT_EQ(settings->applicationName(), QStringLiteral("Brantle DEMO"));
    EXPECT_EQ(settings->value(QStringLiteral("Recent File List/File1")).toString(), paths[1]);
    // A recent file opens through its menu command.
    ASSERT_TRUE(Frame()->SendCommand(ID_FILE_MRU_FILE1 + 3));
    Flush();
    ASSERT_NE(ActiveDocument(), nullptr);
    EXPECT_EQ(ActiveDocument()->GetPathName(), paths[2]);
}

// The hook stands in for the file dialog: it records each request and returns the path to open.
// Once a document is open, the same command reaches the document instead of the main frame.
TEST_F(ViewerTest, OpenShowsTheImageDialogWithAndWithoutADocument) {
    ASSERT_TRUE(Start());
    const QString path =
        WriteImage(MakeColourImage(10, 10), QStringLiteral("o.bmp"), kKitFormatBmp);
    QList<FileDialogRequest> requests;
    AfxSetFileDialogHook([&](FileDialogRequest& request) {
        requests << request;
        return path;
    });
    ASSERT_TRUE(Frame()->SendCommand(ID_FILE_OPEN));  // the main frame answers
    Flush();
    ASSERT_EQ(Frame()->MDIChildren().size(), 1u);
    AfxSetFileDialogHook([&](FileDialogRequest& request) {
        requests << request;
        // An empty result stands for a cancelled dialog, so nothing opens and the child count
        // stays at one.
        return QString();  // cancelled
    });
    ASSERT_TRUE(Frame()->SendCommand(ID_FILE_OPEN));  // the document answers
    Flush();
    EXPECT_EQ(Frame()->MDIChildren().size(), 1u);
    ASSERT_EQ(requests.size(), 2);
    // The frame and the document must ask for the same dialog: an open dialog with the same title,
    // the first filter selected and the same eleven filters in this order.
    for (const FileDialogRequest& r : requests) {
        EXPECT_FALSE(r.save);
        EXPECT_EQ(r.title, QStringLiteral("Open image file"));
        EXPECT_EQ(r.selectedFilter, 0);
        EXPECT_EQ(r.filters, QStringList({QStringLiteral("All Files (*.*)"),
                                          QStringLiteral("Windows Bitmap (*.bmp)"),
                                          QStringLiteral("JPEG - JFIF Compliant (*.jpg)"),
                                          QStringLiteral("Tagged Image Format TIFF (*.tif;*.tiff)"),
                                          QStringLiteral("Portable Network Graphics PNG (*.png)"),
                                          QStringLiteral("Truevision TARGA TGA (*.tga)"),
                                          QStringLiteral("ZSoft Paintbrush (*.pcx)"),
                                          QStringLiteral("Kodak Photo CD (*.pcd)"),
                                          QStringLiteral("Portable Bitmap (*.pbm)"),
                                          QStringLiteral("Portable Graymap (*.pgm)"),
                                          QStringLiteral("Portable PixelMap (*.ppm)")}));
    }
}

// Each toolbar action carries its command id in the "vantikCommand" property. Separators map to 0,
// so the list checks both the buttons and the gaps between them.
TEST_F(ViewerTest, ToolbarAndStatusBar) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    QToolBar* bar = frame->m_wndToolBar.Bar();
    ASSERT_NE(bar, nullptr);
    QList<UINT> buttons;
    for (QAction* action : bar->actions())
        buttons << (action->isSeparator() ? 0u : action->property("vantikCommand").toUInt());
    EXPECT_EQ(buttons, QList<UINT>({ID_FILE_OPEN, ID_FILE_SAVE, 0, ID_EDIT_CUT, ID_EDIT_COPY,
                                    ID_EDIT_PASTE, 0, ID_FILE_PRINT, 0, ID_APP_ABOUT}));
    EXPECT_EQ(bar->iconSize(), QSize(16, 16));
    EXPECT_EQ(bar->allowedAreas(), Qt::AllToolBarAreas);
    EXPECT_EQ(frame->m_wndToolBar.ButtonAction(ID_FILE_OPEN)->toolTip(), QStringLiteral("Open"));
    EXPECT_EQ(frame->m_wndToolBar.ButtonAction(ID_FILE_OPEN)->statusTip(),
              QStringLiteral("Open an existing document"));

    // UpdateCommandUI runs first so each action's enabled state matches the current document. Then
    // the ids of the enabled buttons are gathered in toolbar order.
    auto enabledButtons = [&] {
        frame->UpdateCommandUI();
        QList<UINT> on;
        for (QAction* action : bar->actions()) {
            if (!action->isSeparator() && action->isEnabled())
                on << action->property("vantikCommand").toUInt();
        }
        return on;
    };
    // With no document only Open and About are on. Opening an image turns on Save and Print, while
    // Cut, Copy and Paste stay off.
    EXPECT_EQ(enabledButtons(), QList<UINT>({ID_FILE_OPEN, ID_APP_ABOUT}));
    ASSERT_NE(Open(WriteImage(MakeColourImage(10, 10), QStringLiteral("t.bmp"), kKitFormatBmp)),
              nullptr);
    EXPECT_EQ(enabledButtons(),
              QList<UINT>({ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_PRINT, ID_APP_ABOUT}));

    EXPECT_EQ(frame->m_wndStatusBar.GetPaneText(0), QStringLiteral("Ready"));
    // The status bar's panes are QLabel children. The first four are the message pane and the
    // three key indicators.
    const QList<QLabel*> panes = frame->m_wndStatusBar.Bar()->findChildren<QLabel*>();
    QStringList texts;
    for (QLabel* pane : panes) texts << pane->text();
    EXPECT_EQ(texts.mid(0, 4), QStringList({QStringLiteral("Ready"), QStringLiteral("CAP"),
                                            QStringLiteral("NUM"), QStringLiteral("SCRL")}));
    // After them the panes that describe the active image.
    frame->OnIdleUpdateCmdUI();
    EXPECT_EQ(frame->GetInfoText(CMainFrame::kImagePane),
              QStringLiteral("10 x 10, 24 bpp, no resolution"));
    EXPECT_EQ(frame->GetInfoText(CMainFrame::kZoomPane), QStringLiteral("100 %"));
    EXPECT_EQ(frame->GetInfoText(CMainFrame::kPagePane), QString())
        << "a single page has no page pane";
    EXPECT_EQ(frame->GetInfoText(CMainFrame::kZonesPane), QString());
    // View, Toolbar hides and shows the toolbar, with its check mark.
    CCmdUI state(ID_VIEW_TOOLBAR);
    frame->QueryCommand(&state);
    EXPECT_EQ(state.m_nCheck, 1);
    ASSERT_TRUE(frame->SendCommand(ID_VIEW_TOOLBAR));
    EXPECT_TRUE(bar->isHidden());
}

// New Window adds a second view of the same document. Both titles take ":1" and ":2" suffixes, and
// the tile, cascade and arrange commands are only checked to be handled.
TEST_F(ViewerTest, WindowCommandsArrangeDocumentWindows) {
    ASSERT_TRUE(Start());
    CVantikDemoDoc* doc =
        Open(WriteImage(MakeColourImage(50, 50), QStringLiteral("w.bmp"), kKitFormatBmp));
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(Frame()->SendCommand(ID_WINDOW_NEW));
    Flush();
    ASSERT_EQ(Frame()->MDIChildren().size(), 2u);
    EXPECT_EQ(doc->Views().size(), 2u);
    EXPECT_EQ(Frame()->MDIChildren()[0]->SubWindow()->windowTitle(), QStringLiteral("w.bmp:1"));
    EXPECT_EQ(Frame()->MDIChildren()[1]->SubWindow()->windowTitle(), QStringLiteral("w.bmp:2"));
    EXPECT_TRUE(Frame()->SendCommand(ID_WINDOW_TILE_HORZ));
    EXPECT_TRUE(Frame()->SendCommand(ID_WINDOW_CASCADE));
    EXPECT_TRUE(Frame()->SendCommand(ID_WINDOW_ARRANGE));
    // Closing one window keeps the document; closing the last closes it.
    ASSERT_TRUE(Frame()->MDIChildren()[1]->OnClose());
    Flush();
    EXPECT_EQ(m_app->Documents().size(), 1u);
    EXPECT_EQ(Frame()->MDIChildren()[0]->SubWindow()->windowTitle(), QStringLiteral("w.bmp"));
    // Closing the last window removes the document, and the frame falls back to the main menu set.
    ASSERT_TRUE(Frame()->SendCommand(ID_FILE_CLOSE));
    Flush();
    EXPECT_TRUE(m_app->Documents().empty());
    EXPECT_EQ(Frame()->CurrentMenuId(), static_cast<UINT>(IDR_MAINFRAME));
}

TEST_F(ViewerTest, TheAboutBoxIsDialog100) {
    ASSERT_TRUE(Start());
    QStringList texts;
    QString caption;
    // The modal hook replaces running the dialog: it records the caption and the non-empty label
    // texts, then returns Accepted at once so the command does not block.
    CDialog::SetModalHook([&](QWidget* window) {
        caption = window->windowTitle();
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) texts << label->text();
        }
        return static_cast<int>(QDialog::Accepted);
    });
    EXPECT_TRUE(Frame()->SendCommand(ID_APP_ABOUT));
    // The hook is cleared right after the command so it does not outlive this test's dialog.
    CDialog::SetModalHook(nullptr);
    // The caption is exactly "About " with a trailing space.
    EXPECT_EQ(caption, QStringLiteral("About "));
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], QStringLiteral("Vantik Demo Version 1.0"));
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("Copyright")));
}

// This runs without the fixture; AfxSetResources installs the tables that AfxLoadString and
// AfxFindAccelerators then read. In the strings, "\n" separates a prompt from its short tip.
TEST(ViewerResources, StringsAcceleratorsAndVersion) {
    const ResourceTables& tables = VantikDemoResources();
    // The program's 74 strings, and the prompts of the 10 inspection commands.
    EXPECT_EQ(tables.strings.size(), 84u);
    AfxSetResources(&tables);
    EXPECT_EQ(AfxLoadString(32778), QStringLiteral("Borders\nBorders"));
    EXPECT_EQ(AfxLoadString(32774),
              QStringLiteral("Show or hide the preferences bar\nToggle  Preferences Bar"));
    EXPECT_EQ(AfxLoadString(57344), QStringLiteral("Brantle DEMO"));
    EXPECT_EQ(AfxLoadString(61445), QStringLiteral("Close print preview mode\nCancel Preview"));
    // Each of the sixteen ids from 57616 to 57631 maps to the same string.
    for (UINT id = 57616; id <= 57631; ++id)
        EXPECT_EQ(AfxLoadString(id), QStringLiteral("Open this document"));
    const AccelResource* accel = AfxFindAccelerators(IDR_MAINFRAME);
    ASSERT_NE(accel, nullptr);
    // 14 keys, then the zoom keys (Ctrl++ also as Ctrl+=) and Clean Zones.
    EXPECT_EQ(accel->entries.size(), 19u);
    const VersionResource& version = tables.version;
    // fileVersion holds four numbers, and the "FileVersion" string writes the same four joined by
    // ", ".
    EXPECT_EQ(std::vector<unsigned>(version.fileVersion, version.fileVersion + 4),
              (std::vector<unsigned>{1, 0, 0, 1}));
    std::map<std::string, std::string> strings;
    // The version strings are copied into a map so each one can be checked by name.
    for (const auto& [name, text] : version.strings) strings[name] = text;
    EXPECT_EQ(strings["ProductName"], "Vantik DEMO");
    EXPECT_EQ(strings["OriginalFilename"], "VantikDemo.exe");
    EXPECT_EQ(strings["FileVersion"], "1, 0, 0, 1");
    EXPECT_EQ(strings["FileDescription"], "Vantik");
    EXPECT_EQ(strings["CompanyName"], "");
    EXPECT_FALSE(strings["LegalCopyright"].empty());
    const IconResource* icon = AfxFindIcon(IDR_VANTIKTYPE);
    ASSERT_NE(icon, nullptr);
    // Building a QPixmap needs a Qt application, so one is ensured before the two XPM icons are
    // decoded and their sizes checked.
    EnsureQtApplication();
    EXPECT_EQ(QPixmap(icon->xpm32).size(), QSize(32, 32));
    EXPECT_EQ(QPixmap(icon->xpm16).size(), QSize(16, 16));
}
