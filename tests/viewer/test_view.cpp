// Tests of the viewer's view: fitting the frame, scroll positions, the
// anchored hatch, transparency, and printing at physical size.
#include "viewer_fixture.h"

#include "BufferedDC.h"
#include "KitPicture.h"

#include <QAbstractScrollArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPicture>
#include <QScrollBar>

namespace {

// A recording surface that reports the resolution of a printer.
class PrinterPicture : public QPicture {
  public:
    // Keeps the resolution that metric reports in place of the picture's own.
    explicit PrinterPicture(int dpi) : m_dpi(dpi) {}

  protected:
    // The logical and physical resolutions in both directions all return the given dpi, so drawing
    // code that scales by device resolution behaves as on a printer. Every other metric comes from
    // QPicture.
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return m_dpi;
            default:
                return QPicture::metric(m);
        }
    }

  private:
    int m_dpi;
};

// An 8-bit image whose palette index 0 is transparent (red) and index 1 blue;
// the left half uses index 0.
KitImage HalfTransparent(uint32_t width, uint32_t height) {
    KitImage image;
    image.Create(width, height, 8);
    image.SetPaletteColor(0, 255, 0, 0);
    image.SetPaletteColor(1, 0, 0, 255);
    image.SetTransIndex(0);
    for (uint32_t y = 0; y < height; ++y) {
        // The split is at width / 2: for width 64, columns 0 to 31 use index 0 and 32 to 63 use
        // index 1. With an odd width the extra column goes to index 1.
        for (uint32_t x = 0; x < width; ++x) image.GetRow(y)[x] = x < width / 2 ? 0 : 1;
    }
    return image;
}

// Grabbing the viewport gives only the visible part, at the current scroll position.
QImage Grab(CVantikDemoView* view) {
    return view->ScrollArea()->viewport()->grab().toImage();
}

}  // namespace

// A 100 x 50 image gives a frame client of 104 x 54, four pixels more each way. The total size
// equals the image, so neither scroll bar has any range.
TEST_F(ViewerTest, AFrameFitsASmallImage) {
    ASSERT_TRUE(Start());
    CVantikDemoDoc* doc =
        Open(WriteImage(MakeColourImage(100, 50), QStringLiteral("small.bmp"), kKitFormatBmp));
    ASSERT_NE(doc, nullptr);
    CVantikDemoView* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    CRect client;
    view->GetParentFrame()->GetClientRect(&client);
    EXPECT_EQ(client, CRect(0, 0, 104, 54));
    EXPECT_EQ(view->GetTotalSize(), CSize(100, 50));
    EXPECT_EQ(view->ScrollArea()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(view->ScrollArea()->verticalScrollBar()->maximum(), 0);
    // The image is painted from the top-left corner, one pixel per pixel.
    const QImage shown = Grab(view);
    const KitRgbQuad corner = doc->m_pImage->GetPixelColor(0, 0);
    const KitRgbQuad inner = doc->m_pImage->GetPixelColor(99, 49);
    EXPECT_EQ(shown.pixel(0, 0), qRgb(corner.red, corner.green, corner.blue));
    EXPECT_EQ(shown.pixel(99, 49), qRgb(inner.red, inner.green, inner.blue));
}

// A 3000 x 2500 image is larger than the room in the main window, so the child frame is sized from
// the main client area. That size is offset by where the child sits relative to the main window,
// and the view then scrolls both ways.
TEST_F(ViewerTest, ALargeImageFillsTheRoomAndScrolls) {
    ASSERT_TRUE(Start());
    CVantikDemoDoc* doc =
        Open(WriteImage(MakeColourImage(3000, 2500), QStringLiteral("big.png"), kKitFormatPng));
    ASSERT_NE(doc, nullptr);
    CVantikDemoView* view = ViewOf(doc);
    CFrameWnd* frame = view->GetParentFrame();
    CRect mainClient, mainWindow, frameWindow, frameClient;
    Frame()->GetClientRect(&mainClient);
    Frame()->GetWindowRect(&mainWindow);
    frame->GetWindowRect(&frameWindow);
    frame->GetClientRect(&frameClient);
    EXPECT_EQ(frameClient.right, mainClient.right + mainWindow.left - frameWindow.left - 12 + 4);
    EXPECT_EQ(frameClient.bottom, mainClient.bottom + mainWindow.top - frameWindow.top - 12 + 4);
    EXPECT_GT(view->ScrollArea()->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(view->ScrollArea()->verticalScrollBar()->maximum(), 0);
}

// A maximised child keeps its size when a larger image arrives; only the scroll total follows the
// new 300 x 200 image.
TEST_F(ViewerTest, AMaximisedFrameKeepsItsSize) {
    ASSERT_TRUE(Start());
    CVantikDemoDoc* doc =
        Open(WriteImage(MakeColourImage(100, 50), QStringLiteral("a.bmp"), kKitFormatBmp));
    CVantikDemoView* view = ViewOf(doc);
    auto* frame = dynamic_cast<CMDIChildWnd*>(view->GetParentFrame());
    frame->SubWindow()->showMaximized();
    Flush();
    const QSize before = frame->SubWindow()->size();
    KitImage* bigger = new KitImage(MakeColourImage(300, 200));
    // The image is swapped by hand: the old one is deleted and the document takes the new heap
    // image.
    delete doc->m_pImage;
    doc->m_pImage = bigger;
    doc->UpdateAllViews(nullptr, HINT_NEW_IMAGE, nullptr);
    EXPECT_EQ(frame->SubWindow()->size(), before);
    EXPECT_EQ(view->GetTotalSize(), CSize(300, 200));
}

// While the new total still overflows the frame client, the position keeps its share: 1000 of 2000
// becomes 500 of 1000. If the new total fits, or exactly fits, it returns 0, and 333 * 500 / 1000
// truncates to 166.
TEST(ViewScrollPosition, KeepsItsShareWhenTheImageStillOverflows) {
    struct Case {
        int oldPos, oldTotal, newTotal, frameClient, expected;
    };
    const Case cases[] = {
        {1000, 2000, 1000, 500, 500},  // wider than the frame: same share
        {1000, 2000, 1000, 1200, 0},   // fits: back to the start
        {1000, 2000, 1000, 1000, 0},   // exactly fits
        {333, 1000, 500, 100, 166},    // division truncates
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            CVantikDemoView::ScaledScrollPosition(c.oldPos, c.oldTotal, c.newTotal, c.frameClient),
            c.expected)
            << c.oldPos << " on " << c.oldTotal << " -> " << c.newTotal << " in " << c.frameClient;
    }
}

// The 600 x 400 window and maximised child keep the client under 1000, so the new 1000-wide image
// still overflows. Position 1000 of 2000 scales to 500, but the scroll bar can go no further than
// 1000 minus the viewport width, hence the min.
TEST_F(ViewerTest, ANewImageMovesTheScrollBarToTheSameShare) {
    ASSERT_TRUE(Start());
    MainWindow()->resize(600, 400);
    CVantikDemoDoc* doc =
        Open(WriteImage(MakeColourImage(2000, 100), QStringLiteral("wide.bmp"), kKitFormatBmp));
    CVantikDemoView* view = ViewOf(doc);
    auto* frame = dynamic_cast<CMDIChildWnd*>(view->GetParentFrame());
    frame->SubWindow()->showMaximized();  // the frame keeps its size through the update
    Flush();
    CRect client;
    frame->GetClientRect(&client);
    ASSERT_LT(client.right, 1000);
    view->SetScrollPos(SB_HORZ, 1000, TRUE);
    ASSERT_EQ(view->GetScrollPos(SB_HORZ), 1000);
    delete doc->m_pImage;
    doc->m_pImage = new KitImage(MakeColourImage(1000, 100));
    doc->UpdateAllViews(nullptr, HINT_NEW_IMAGE, nullptr);
    EXPECT_EQ(view->GetScrollPos(SB_HORZ),
              std::min(500, 1000 - view->ScrollArea()->viewport()->width()));
}

TEST_F(ViewerTest, TheHatchStaysWithTheImageWhileScrolling) {
    ASSERT_TRUE(Start());
    // Wholly transparent: the hatch shows through the image too.
    KitImage clear;
    clear.Create(1500, 1200, 8);
    clear.SetTransIndex(0);
    CVantikDemoDoc* doc = Show(clear);
    ASSERT_NE(doc, nullptr);
    ASSERT_GE(doc->m_pImage->GetTransIndex(), 0);
    CVantikDemoView* view = ViewOf(doc);
    const QImage at0 = Grab(view);
    int grey = 0;
    // Counting grey pixels over 16 columns of row 5 checks that there are hatch lines with
    // background between them.
    for (int x = 0; x < 16; ++x) grey += at0.pixel(x, 5) == qRgb(191, 191, 191) ? 1 : 0;
    EXPECT_GT(grey, 0) << "hatch lines visible";
    EXPECT_LT(grey, 16) << "with background between them";
    // After scrolling by (3, 5), each pixel must equal the one 3 right and 5 down in the first
    // grab. That shows the hatch moves with the image instead of staying fixed to the window.
    view->SetScrollPos(SB_HORZ, 3, FALSE);
    view->SetScrollPos(SB_VERT, 5, FALSE);
    const QImage moved = Grab(view);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(moved.pixel(x, y), at0.pixel(x + 3, y + 5)) << x << ", " << y;
        }
    }
}

TEST_F(ViewerTest, TransparentPixelsShowTheBackgroundOnScreen) {
    ASSERT_TRUE(Start());
    CVantikDemoDoc* doc = Show(HalfTransparent(64, 64));
    ASSERT_NE(doc, nullptr);
    const QImage shown = Grab(ViewOf(doc));
    EXPECT_EQ(shown.pixel(40, 10), qRgb(0, 0, 255));
    // Columns 0 to 31 use the transparent red index, so none may show red, while column 40 shows
    // the opaque blue.
    for (int x = 0; x < 32; ++x) EXPECT_NE(shown.pixel(x, 10), qRgb(255, 0, 0));
}

// A 2480 x 3508 page at 300 dpi, printed on a 600 dpi surface, must cover 4960 x 7016 device
// pixels at (100, 100). This holds for the default zoom, for 2.5 and for fit page.
TEST_F(ViewerTest, PrintingDrawsAtPhysicalSize) {
    ASSERT_TRUE(Start());
    CVantikDemoDoc* doc =
        Open(WriteImage(MakeColourImage(8, 8), QStringLiteral("p.bmp"), kKitFormatBmp));
    ASSERT_NE(doc, nullptr);
    KitImage* page = new KitImage;
    page->Create(2480, 3508, 1);
    page->SetXDPI(300);
    page->SetYDPI(300);
    delete doc->m_pImage;
    doc->m_pImage = page;

    doc->UpdateAllViews(nullptr, 0, nullptr);

    // The same printed size whatever the zoom on screen.
    CVantikDemoView* view = ViewOf(doc);
    for (int zoom : {0, 1, 2}) {
        SCOPED_TRACE(zoom);
        if (zoom == 1) view->SetZoom(2.5);
        if (zoom == 2) view->SetZoomMode(CVantikDemoView::ZoomMode::kFitPage);
        PrinterPicture printer(600);
        QPainter painter(&printer);
        CDC dc;
        dc.AttachPainter(&painter, &printer, QRect(0, 0, 4960, 7016), TRUE);
        // The device capability comes from PrinterPicture's metric, which confirms the painter
        // reports the printer resolution.
        EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), 600);
        view->OnPrepareDC(&dc);
        view->OnDraw(&dc);
        painter.end();
        // The recorded picture's bounding rect is the extent of everything drawn.
        EXPECT_EQ(printer.boundingRect(), QRect(100, 100, 4960, 7016));
    }
}

// The image and the sheet are both at 96 dpi, so the 40 x 20 image maps pixel for pixel onto (100,
// 100) to (139, 119). Its transparent left half prints white, the right half blue, and the green
// fill around it stays.
TEST_F(ViewerTest, PrintingTurnsTheTransparentColourWhite) {
    ASSERT_TRUE(Start());
    CVantikDemoDoc* doc = Show(HalfTransparent(40, 20));
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->m_pImage->GetXDPI(), 96);
    QImage sheet(300, 200, QImage::Format_RGB32);
    sheet.setDotsPerMeterX(3780);  // 96 dots per inch: one image pixel per printer pixel
    sheet.setDotsPerMeterY(3780);
    sheet.fill(qRgb(0, 128, 0));
    QPainter painter(&sheet);
    CDC dc;
    dc.AttachPainter(&painter, &sheet, QRect(), TRUE);
    ViewOf(doc)->OnPrepareDC(&dc);
    ViewOf(doc)->OnDraw(&dc);
    painter.end();
    EXPECT_EQ(sheet.pixel(99, 99), qRgb(0, 128, 0)) << "nothing outside the image";
    EXPECT_EQ(sheet.pixel(100, 100), qRgb(255, 255, 255));
    EXPECT_EQ(sheet.pixel(119, 119), qRgb(255, 255, 255));
    EXPECT_EQ(sheet.pixel(120, 100), qRgb(0, 0, 255));
    EXPECT_EQ(sheet.pixel(139, 119), qRgb(0, 0, 255));
    EXPECT_EQ(sheet.pixel(140, 120), qRgb(0, 128, 0));
    // The document's own image keeps its palette.
    EXPECT_EQ(doc->m_pImage->GetPaletteColor(0).red, 255);
    EXPECT_EQ(doc->m_pImage->GetPaletteColor(0).green, 0);
}

// The painter clips to device (10, 5) to (30, 15). With viewport origin (-7, -3), the logical clip
// box becomes (17, 8) to (37, 18), and the fill at logical (20, 10) lands on device (13, 7).
TEST(BufferedDC, CopiesTheClipBoxToTheTargetWhenDone) {
    EnsureQtApplication();
    QImage target(50, 40, QImage::Format_RGB32);
    target.fill(Qt::black);
    QPainter painter(&target);
    CDC dc;
    dc.AttachPainter(&painter, &target, QRect(10, 5, 20, 10), FALSE);
    dc.SetViewportOrg(-7, -3);  // scrolled by (7, 3)
    {
        CBufferedDC buffered(&dc);
        CRect clip;
        buffered.GetClipBox(&clip);
        EXPECT_EQ(clip, CRect(17, 8, 37, 18));
        buffered.FillSolidRect(CRect(20, 10, 22, 12), RGB(255, 0, 0));
        // The buffered context draws into its own buffer and copies it to the target only when it
        // is destroyed at the end of this scope.
        EXPECT_EQ(target.pixel(13, 7), qRgb(0, 0, 0))
            << "nothing reaches the target before the end";
    }
    painter.end();
    EXPECT_EQ(target.pixel(13, 7), qRgb(255, 0, 0));
    // The copy covers the whole clip box, so the unfilled part becomes white, while pixels outside
    // the box stay black.
    EXPECT_EQ(target.pixel(12, 6), qRgb(255, 255, 255))
        << "the rest of the clip box has the background colour";
    EXPECT_EQ(target.pixel(9, 6), qRgb(0, 0, 0)) << "outside the clip box untouched";
}
