// Tests of the viewer's document: opening files, enable rules, Decrease
// Color Depth, Zones and saving.
#include "viewer_fixture.h"

#include "res/resource.h"
#include "vantik.h"

#include <QFile>
#include <QFileInfo>

namespace {

// A page of text-like marks on white, no dark region.
KitImage PlainPage() {
    // The rows alternate between all blank and short runs of marks, so the page is one-bit with no
    // solid dark block; the tests use it as the one-bit document in the enable table, as the page
    // Zones must hand back unchanged, and as the page written to PBM and PNG in the save tests.
    return MakeBilevelImage(
        {"..................................", "..#.#.##.#..##.#.#.##..#.##.#.#...",
         "..................................", "..##.#.#.##.#..#.##.#.#..#.##.#...",
         "..................................", "..#.##.#.#..##.#.#.##.#.#..#.#....",
         ".................................."},
        6);
}

// What the engine makes of a page, fetched the way the viewer does it.
KitImage EngineResult(const KitImage& page) {
    // The result is copied out of the engine's output handle before Vantik_DestroyIZoneImage
    // releases that handle, and the input handle is freed only after Vantik_Done; a run that does
    // not return 0 fails the calling test but still yields whatever image the engine gave back.
    KitImage result;
    EngineContext* context = Vantik_Init();
    HGLOBAL input = page.CopyToHandle();
    EXPECT_EQ(Vantik_Run(context, input), 0);
    HGLOBAL output = Vantik_GetIZoneImage(context);
    result.CreateFromHANDLE(output);
    Vantik_DestroyIZoneImage(output);
    Vantik_Done(context);
    GlobalFree(input);
    return result;
}

}  // namespace

// Opening must record the absolute path, use the file name as the title, put the path first in the
// recent-file list, make the new document active and show no message box.
TEST_F(ViewerTest, OpeningAGoodFileRecordsItsPath) {
    ASSERT_TRUE(Start());
    const KitImage source = MakeColourImage(120, 90);
    // Upper-case extension: lower-cased before the format is looked up.
    const QString path = WriteImage(source, QStringLiteral("Colour.BMP"), kKitFormatBmp);
    CVantikDemoDoc* doc = Open(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->m_pImage, nullptr);
    EXPECT_TRUE(SamePixels(*doc->m_pImage, source));
    EXPECT_EQ(doc->GetPathName(), QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(doc->GetTitle(), QStringLiteral("Colour.BMP"));
    EXPECT_EQ(m_app->m_pRecentFileList->Files().value(0), QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(ActiveDocument(), doc);
    EXPECT_TRUE(m_messages.isEmpty());
    // A count of zero means each wait cursor started while opening was also ended.
    EXPECT_EQ(m_app->m_nWaitCursorCount, 0);
}

// The bytes are PNG while the name says BMP; the pixels must still match, so loading does not
// depend on the extension agreeing with the content.
TEST_F(ViewerTest, AFileWithTheWrongExtensionStillLoads) {
    ASSERT_TRUE(Start());
    const KitImage source = MakeColourImage(40, 30);
    const QString png = WriteImage(source, QStringLiteral("really_png.bmp"), kKitFormatPng);
    CVantikDemoDoc* doc = Open(png);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(SamePixels(*doc->m_pImage, source));
}

// Each case below must leave no document, no child window, no recent-file entry and a balanced
// wait cursor, and it must show the expected number of message boxes.
TEST_F(ViewerTest, FailedOpensLeaveNoDocument) {
    ASSERT_TRUE(Start());
    const KitImage source = MakeColourImage(20, 20);
    const QString noExtension = WriteImage(source, QStringLiteral("page"), kKitFormatBmp);
    const QString endsInStop = WriteImage(source, QStringLiteral("page."), kKitFormatBmp);
    QFile bad(TempPath(QStringLiteral("broken.png")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // These bytes are the PNG signature followed by plain text, so the file looks like a PNG at
    // first glance but holds no picture.
    bad.write("\x89PNG\r\n\x1a\n this is no picture");
    bad.close();
    // The expected box text is whatever the kit itself reports for this file, read straight from
    // the kit rather than written out here.
    const std::string kitError =
        KitImage(QFile::encodeName(bad.fileName()).toStdString(), kKitFormatPng).GetLastError();

    struct Case {
        QString path;
        // Files with no extension, or with a name ending in a stop, are refused without any box,
        // while a broken or missing file shows exactly one.
        int messages;          // boxes shown
        QString expectedText;  // the box's text when it is the kit's
    };
    const Case cases[] = {
        {noExtension, 0, {}},
        {endsInStop, 0, {}},
        {bad.fileName(), 1, QString::fromStdString(kitError)},
        {TempPath(QStringLiteral("missing.bmp")), 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The box list is cleared before each case, so each count belongs to one open.
        m_messages.clear();
        EXPECT_EQ(Open(c.path), nullptr);
        EXPECT_TRUE(m_app->Documents().empty());
        EXPECT_TRUE(Frame()->MDIChildren().empty());
        ASSERT_EQ(m_messages.size(), c.messages);
        // An empty expected text means only the count is checked; the check on kitError below
        // keeps the broken-PNG case from passing through this branch unchecked.
        if (!c.expectedText.isEmpty()) {
            EXPECT_EQ(m_messages.front(), c.expectedText);
        }
        EXPECT_EQ(m_app->m_nWaitCursorCount, 0);
    }
    EXPECT_FALSE(kitError.empty());
    EXPECT_TRUE(m_app->m_pRecentFileList->Files().isEmpty());
}

TEST_F(ViewerTest, EnableRulesFollowTheImage) {
    ASSERT_TRUE(Start());
    const QString colour =
        WriteImage(MakeColourImage(30, 20), QStringLiteral("colour.png"), kKitFormatPng);
    const QString mono = WriteImage(PlainPage(), QStringLiteral("mono.bmp"), kKitFormatBmp);

    // Each row holds a command and whether it is enabled in the four states; the columns run from
    // a 24-bit image to no document window at all.
    struct Expect {
        UINT id;
        bool colour, mono, empty,
            none;  // 24-bit, 1-bit, document without image, no document window
    };
    const Expect table[] = {
        {ID_DECREASE_COLOR_DEPTH, true, false, false, false},
        {ID_ZONES, false, true, false, false},
        {ID_FILE_SAVE, true, true, false, false},
        {ID_FILE_SAVE_AS, true, true, false, false},
        {ID_EDIT_COPY, false, false, false, false},
        {ID_EDIT_PASTE, false, false, false, false},
        {ID_EDIT_CUT, false, false, false, false},
        {ID_EDIT_UNDO, false, false, false, false},
        {ID_FILE_PRINT, true, true, true, false},
        {ID_FILE_OPEN, true, true, true, true},
        {ID_FILE_NEW, true, true, true, true},
        {ID_FILE_CLOSE, true, true, true, false},
        {ID_READ, true, true, true, false},
        {ID_READ_FIRST, true, true, true, false},
        {ID_SETTINGS, true, true, true, false},
        {ID_PREV_PANE, true, true, true, true},
        {ID_VIEW_PREFERENCES, true, true, true, true},
        {ID_VIEW_SPARE, true, true, true, false},
        {ID_APP_ABOUT, true, true, true, true},
    };
    // The member pointer picks one column, so a single loop checks every command against the state
    // the test is in.
    auto check = [&](const char* what, bool Expect::*column) {
        SCOPED_TRACE(what);
        for (const Expect& e : table) EXPECT_EQ(Enabled(e.id), e.*column) << "command " << e.id;
    };
    check("no document window", &Expect::none);
    // Each open makes its window the active one, so the states are checked in turn: no window, a
    // 24-bit image, then a one-bit image while the colour window is still open behind it.
    ASSERT_NE(Open(colour), nullptr);
    check("24-bit image", &Expect::colour);
    ASSERT_NE(Open(mono), nullptr);
    check("1-bit image", &Expect::mono);
    // File New gives a document with a null image and the default numbered title; this is the only
    // way the empty column is reached.
    ASSERT_TRUE(Frame()->SendCommand(ID_FILE_NEW));  // Ctrl+N: a document without an image
    Flush();
    ASSERT_NE(ActiveDocument(), nullptr);
    EXPECT_EQ(ActiveDocument()->m_pImage, nullptr);
    EXPECT_EQ(ActiveDocument()->GetTitle(), QStringLiteral("VantikDEMO1"));
    check("document without image", &Expect::empty);
}

// The reduction must open a second document holding what DecreaseBpp(1, false) makes of a copy of
// the source, while the source document keeps its own image pointer and pixels.
TEST_F(ViewerTest, DecreaseColorDepthMakesAMonoCopy) {
    ASSERT_TRUE(Start());
    const KitImage source = MakeColourImage(64, 48);
    CVantikDemoDoc* doc = Open(WriteImage(source, QStringLiteral("colour.bmp"), kKitFormatBmp));
    ASSERT_NE(doc, nullptr);
    // The pointer is kept so the test can show that the source's image object was not swapped out,
    // not merely that its pixels are alike.
    const KitImage* sourceImage = doc->m_pImage;

    ASSERT_TRUE(Frame()->SendCommand(ID_DECREASE_COLOR_DEPTH));
    Flush();
    CVantikDemoDoc* mono = ActiveDocument();
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(mono, doc);
    EXPECT_EQ(mono->GetTitle(), QStringLiteral("Mono Image"));
    ASSERT_NE(mono->m_pImage, nullptr);
    KitImage expected;
    expected.Copy(source);
    expected.DecreaseBpp(1, false);
    EXPECT_EQ(mono->m_pImage->GetBpp(), 1);
    EXPECT_TRUE(SamePixels(*mono->m_pImage, expected));
    // The source keeps its own image, untouched.
    EXPECT_EQ(doc->m_pImage, sourceImage);
    EXPECT_TRUE(SamePixels(*doc->m_pImage, source));
    EXPECT_EQ(m_app->Documents().size(), 2u);
    // The copy is one bit deep: now Zones is offered and the reduction is not.
    EXPECT_FALSE(Enabled(ID_DECREASE_COLOR_DEPTH));
    EXPECT_TRUE(Enabled(ID_ZONES));
    EXPECT_EQ(m_app->m_nWaitCursorCount, 0);
}

// The test is skipped when the shared corpus page is absent; otherwise the page must be one-bit so
// that Zones is offered.
TEST_F(ViewerTest, ZonesShowsWhatTheEngineReturns) {
    const QString page = QStringLiteral(VANTIK_SHARED_DIR "/corpus/real/bmp/lept_pageseg2.bmp");
    if (!QFileInfo::exists(page)) GTEST_SKIP() << "shared corpus not present";
    ASSERT_TRUE(Start());
    CVantikDemoDoc* doc = Open(page);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->m_pImage->GetBpp(), 1);
    KitImage before;
    // The copy is taken before the command runs, so the engine is checked against the page as it
    // was opened, and the source can be shown unchanged afterwards.
    before.Copy(*doc->m_pImage);

    ASSERT_TRUE(Frame()->SendCommand(ID_ZONES));
    Flush();
    CVantikDemoDoc* zones = ActiveDocument();
    ASSERT_NE(zones, nullptr);
    ASSERT_NE(zones, doc);
    EXPECT_EQ(zones->GetTitle(), QStringLiteral("Zone image"));
    ASSERT_NE(zones->m_pImage, nullptr);
    // The engine is run a second time on the same input, apart from the viewer, so the window must
    // show exactly what the library returns.
    EXPECT_TRUE(SamePixels(*zones->m_pImage, EngineResult(before)));
    EXPECT_TRUE(SamePixels(*doc->m_pImage, before));
    // Zones runs again on its own result.
    EXPECT_TRUE(Enabled(ID_ZONES));
    EXPECT_EQ(m_app->m_nWaitCursorCount, 0);
}

// On a page with no dark region the zone window still opens, titled as any zone result, and holds
// the input pixels unchanged.
TEST_F(ViewerTest, ZonesOnAPageWithoutInvertedTextShowsThePageUnchanged) {
    ASSERT_TRUE(Start());
    const KitImage page = PlainPage();
    CVantikDemoDoc* doc = Open(WriteImage(page, QStringLiteral("plain.bmp"), kKitFormatBmp));
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(Frame()->SendCommand(ID_ZONES));
    Flush();
    CVantikDemoDoc* zones = ActiveDocument();
    ASSERT_NE(zones, doc);
    ASSERT_NE(zones->m_pImage, nullptr);
    EXPECT_EQ(zones->GetTitle(), QStringLiteral("Zone image"));
    EXPECT_TRUE(SamePixels(*zones->m_pImage, page));
}

TEST_F(ViewerTest, FailedCommandsAreReportedAndOpenNoWindow) {
    // Handlers run directly on documents their enable rules would not offer
    // them to: an engine that refuses a 24-bit page, a reduction with
    // nothing to reduce.
    ASSERT_TRUE(Start());
    // Each case pairs an image with a member-function pointer, so both handlers run through the
    // same checks: exactly one message, no new window, and the same active document.
    struct Case {
        const char* what;
        KitImage image;
        void (CVantikDemoDoc::*command)();
        QString message;
    };
    const Case cases[] = {
        {"zones on a 24-bit page", MakeColourImage(40, 30), &CVantikDemoDoc::OnZones,
         QStringLiteral("Zones: the engine takes one-bit pages only; this page was refused.")},
        {"reduction of an empty image", KitImage(), &CVantikDemoDoc::OnDecreaseColorDepth,
         QStringLiteral("no image to reduce")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVantikDemoDoc* doc = Show(c.image);
        ASSERT_NE(doc, nullptr);
        // The windows are counted after Show has opened the document, so only a window opened by
        // the command could change the count.
        const size_t windows = Frame()->MDIChildren().size();
        m_messages.clear();
        (doc->*c.command)();
        Flush();
        EXPECT_EQ(m_messages, QStringList{c.message});
        EXPECT_EQ(Frame()->MDIChildren().size(), windows);
        EXPECT_EQ(ActiveDocument(), doc);
        EXPECT_EQ(m_app->m_nWaitCursorCount, 0);
    }
}

// The dialog hook stands in for the save dialog; it records the filters offered, picks the second
// one and answers with a name that has no extension.
TEST_F(ViewerTest, SaveAsWritesThroughTheKit) {
    ASSERT_TRUE(Start());
    const KitImage source = MakeColourImage(33, 17);
    CVantikDemoDoc* doc = Open(WriteImage(source, QStringLiteral("colour.tif"), kKitFormatTiff));
    ASSERT_NE(doc, nullptr);
    QStringList offered;
    AfxSetFileDialogHook([&](FileDialogRequest& request) {
        EXPECT_TRUE(request.save);
        offered = request.filters;
        request.selectedFilter = 1;  // PNG; the name has no extension, so .png is added
        return TempPath(QStringLiteral("saved"));
    });
    ASSERT_TRUE(Frame()->SendCommand(ID_FILE_SAVE_AS));
    EXPECT_EQ(offered, QStringList({QStringLiteral("Windows Bitmap (*.bmp)"),
                                    QStringLiteral("Portable Network Graphics PNG (*.png)"),
                                    QStringLiteral("Tagged Image Format TIFF (*.tif;*.tiff)")}));
    // Because PNG was chosen and the name had no extension, the file is expected under the .png
    // name; it is read back with the format left unknown, so the type check shows what was
    // actually written.
    const QString saved = TempPath(QStringLiteral("saved.png"));
    const KitImage back(QFile::encodeName(saved).toStdString(), kKitFormatUnknown);
    ASSERT_TRUE(back.IsValid()) << back.GetLastError();
    EXPECT_EQ(back.GetType(), kKitFormatPng);
    EXPECT_TRUE(SamePixels(back, source));
    EXPECT_EQ(doc->GetPathName(), QFileInfo(saved).absoluteFilePath());
}

// The file holds PBM data under a .pgm name; because the kit cannot write that format, Save must
// open the dialog once, and cancelling it must leave the bytes on disk unchanged.
TEST_F(ViewerTest, SaveGoesToSaveAsWhenTheKitCannotWriteTheFormat) {
    ASSERT_TRUE(Start());
    // A one-bit page read from a PGM file: the kit writes no PGM, but PBM for one-bit images.
    const KitImage page = PlainPage();
    const QString pbm = WriteImage(page, QStringLiteral("page.pbm"), kKitFormatPnm);
    QFile::copy(pbm, TempPath(QStringLiteral("page.pgm")));
    CVantikDemoDoc* doc = Open(TempPath(QStringLiteral("page.pgm")));
    ASSERT_NE(doc, nullptr);
    // The bytes are read after opening and before saving, so any write made by Save would show up
    // in the comparison below.
    const QByteArray original = [&] {
        QFile f(TempPath(QStringLiteral("page.pgm")));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    int prompts = 0;
    QStringList offered;
    AfxSetFileDialogHook([&](FileDialogRequest& request) {
        ++prompts;
        offered = request.filters;
        return QString();  // cancelled
    });
    Frame()->SendCommand(ID_FILE_SAVE);
    EXPECT_EQ(prompts, 1);
    // A fourth filter is offered after the three shown to a colour page; value(3) returns an empty
    // string when it is missing, so the check then fails rather than crashing.
    EXPECT_EQ(offered.value(3), QStringLiteral("Portable Bitmap (*.pbm)"));
    QFile f(TempPath(QStringLiteral("page.pgm")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), original);

    // A PNG document saves in place without asking.
    CVantikDemoDoc* png = Open(WriteImage(page, QStringLiteral("page.png"), kKitFormatPng));
    ASSERT_NE(png, nullptr);
    Frame()->SendCommand(ID_FILE_SAVE);
    // The prompt count staying at 1 shows the PNG document saved without a dialog; the page is
    // then read back to show it was written.
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(SamePixels(
        KitImage(QFile::encodeName(TempPath(QStringLiteral("page.png"))).toStdString(), 0), page));
}

// An empty image is swapped in, so writing must fail; the call must return false, show one message
// and leave the file's bytes as they were.
TEST_F(ViewerTest, AFailedSaveLeavesTheExistingFileAlone) {
    ASSERT_TRUE(Start());
    const KitImage source = MakeColourImage(16, 16);
    const QString path = WriteImage(source, QStringLiteral("keep.png"), kKitFormatPng);
    CVantikDemoDoc* doc = Open(path);
    ASSERT_NE(doc, nullptr);
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray original = before.readAll();
    before.close();
    // An image the writer refuses (empty) must not reach the file.
    KitImage* kept = doc->m_pImage;
    KitImage empty;
    doc->m_pImage = &empty;
    EXPECT_FALSE(doc->OnSaveDocument(path));
    // The real image is put back at once, so the document does not keep pointing at a local that
    // goes out of scope at the end of the test.
    doc->m_pImage = kept;
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), original);
    EXPECT_EQ(m_messages.size(), 1);
}
