// Tests of the viewer as an inspection tool: clean mode, zoom and fitting,
// the zone overlay and the original, pages of multi-page files, dropped
// files and the status bar's image panes.
#include "viewer_fixture.h"

#include "ScaledPicture.h"
#include "res/resource.h"
#include "vantik.h"

#include <QAbstractScrollArea>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Tests that need this page skip themselves when the file is missing.
const QString kSamplePage = QStringLiteral(VANTIK_SOURCE_DIR "/samples/sample-page.tif");

// The grab is what the viewport shows, in screen pixels after zoom and scrolling, so pixel checks
// use window coordinates and not page coordinates.
QImage Grab(CVantikDemoView* view) {
    return view->ScrollArea()->viewport()->grab().toImage();
}

// The engine's result and zones for page in mode, fetched straight from the
// library (the zone boxes in picture rows, as the command tool writes them).
struct LibraryRun {
    // This is the engine's output page, built from the handle the library returns.
    KitImage page;
    // These are the zone boxes converted to the document's rectangles, for direct comparison with
    // GetZones.
    std::vector<CRect> zones;
};

// The mode picks Vantik_RunClean or Vantik_Run; everything else follows the same order as the
// viewer's engine call, plus the zone query.
LibraryRun RunLibrary(const KitImage& page, ZoneMode mode) {
    LibraryRun run;
    EngineContext* context = Vantik_Init();
    HGLOBAL input = page.CopyToHandle();
    EXPECT_EQ(
        mode == ZoneMode::kClean ? Vantik_RunClean(context, input) : Vantik_Run(context, input), 0);
    HGLOBAL output = Vantik_GetIZoneImage(context);
    run.page.CreateFromHANDLE(output);
    Vantik_DestroyIZoneImage(output);
    // The first call, with no buffer, returns the zone count; the vector then holds four values
    // per zone. With no zones it stays empty, and the loop below adds nothing.
    std::vector<int32_t> values(4 * static_cast<size_t>(Vantik_GetZones(context, nullptr, 0)));
    Vantik_GetZones(context, values.data(), static_cast<int32_t>(values.size() / 4));
    for (size_t i = 0; i < values.size(); i += 4) {
        // The four values go in as left, last value plus one, third value, second value plus one;
        // for example 150, 1420, 2331, 1329 become CRect(150, 1330, 2331, 1421).
        run.zones.emplace_back(values[i], values[i + 3] + 1, values[i + 2], values[i + 1] + 1);
    }
    Vantik_Done(context);
    GlobalFree(input);
    return run;
}

// A pixel counts as ink when its colour's red part is 0, which on a black-and-white palette picks
// out the black pixels.
bool Ink(const KitImage& image, uint32_t x, uint32_t y) {
    return image.GetPixelColor(x, y).red == 0;
}

// The top of the sample page: 2480 x 320 pixels holding its title banner.
KitImage SamplePageTop() {
    // On a failed load the test is marked failed and an empty image is returned, so callers get no
    // half-filled page.
    const KitImage page(QFile::encodeName(kSamplePage).toStdString(), kKitFormatTiff);
    KitImage top;
    EXPECT_TRUE(page.IsValid()) << page.GetLastError();
    if (!page.IsValid()) return top;
    // The strip is one-bit at the page's full width, and it takes both palette entries from the
    // page so that ink keeps its colour.
    top.Create(page.GetWidth(), 320, 1);
    top.SetPaletteColor(0, page.GetPaletteColor(0));
    top.SetPaletteColor(1, page.GetPaletteColor(1));
    for (uint32_t y = 0; y < 320; ++y)
        std::memcpy(top.GetRow(y), page.GetRow(100 + y), page.GetEffWidth());
    return top;
}

}  // namespace

// For each command, the zone window must match a direct library run in pixels and zones, keep the
// source's 300 dpi, and keep the source page as its original.
TEST_F(ViewerTest, CleanZonesShowTheLibrarysCleanResult) {
    if (!QFileInfo::exists(kSamplePage)) GTEST_SKIP() << "sample page missing";
    ASSERT_TRUE(Start());
    CVantikDemoDoc* source = Open(kSamplePage);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->m_pImage->GetBpp(), 1);
    // Both commands are offered for one-bit pages only.
    EXPECT_TRUE(Enabled(ID_CLEAN_ZONES));
    // The page is copied before any command runs, so the library run and the final check both use
    // the untouched input.
    const KitImage page = *source->m_pImage;

    struct Case {
        UINT command;
        ZoneMode mode;
        QString status;
        // Zones are listed as the command tool's committed results give them; the check on the
        // next lines requires them to equal the library run as well.
        std::vector<CRect> zones;  // as the command tool's committed results give them
    };
    const Case cases[] = {
        {ID_CLEAN_ZONES,
         ZoneMode::kClean,
         QStringLiteral("2 zones, clean mode - corrected"),
         {CRect(150, 1330, 2331, 1421), CRect(150, 150, 2331, 331)}},
        {ID_ZONES,
         ZoneMode::kExact,
         QStringLiteral("4 zones, exact mode - corrected"),
         {CRect(250, 2244, 1250, 2330), CRect(250, 2001, 1250, 2242), CRect(150, 1331, 2331, 1420),
          CRect(150, 223, 2331, 330)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        // A zone command leaves its own window active, so the source window is made active again
        // before each case.
        dynamic_cast<CMDIChildWnd*>(ViewOf(source)->GetParentFrame())->MDIActivate();
        Flush();
        ASSERT_TRUE(Frame()->SendCommand(c.command));
        Flush();
        CVantikDemoDoc* zones = ActiveDocument();
        ASSERT_NE(zones, source);
        EXPECT_EQ(zones->GetTitle(), QStringLiteral("Zone image"));
        const LibraryRun expected = RunLibrary(page, c.mode);
        EXPECT_TRUE(SamePixels(*zones->m_pImage, expected.page));
        // The engine's page has no resolution of its own: the source's is kept.
        EXPECT_TRUE(zones->m_pImage->HasResolution());
        EXPECT_EQ(zones->m_pImage->GetXDPI(), 300);
        EXPECT_EQ(zones->m_pImage->GetYDPI(), 300);
        EXPECT_EQ(zones->GetZones(), expected.zones);
        EXPECT_EQ(zones->GetZones(), c.zones);
        EXPECT_EQ(zones->GetZoneMode(), c.mode);
        ASSERT_NE(zones->GetOriginal(), nullptr);
        EXPECT_TRUE(SamePixels(*zones->GetOriginal(), page));
        // Status panes are filled during idle processing, so it is called before reading a pane's
        // text.
        Frame()->OnIdleUpdateCmdUI();
        EXPECT_EQ(Frame()->GetInfoText(CMainFrame::kZonesPane), c.status);
        EXPECT_EQ(m_app->m_nWaitCursorCount, 0);
    }
    // The source page is untouched; its window names no zones.
    EXPECT_TRUE(SamePixels(*source->m_pImage, page));
    // An empty zones text means the source window's status names no zones.
    EXPECT_EQ(source->ZonesText(), QString());
}

// The page is cut to its banner strip, and the clean run is expected to give exactly one zone.
TEST_F(ViewerTest, TheOverlayFramesEveryChangedPixelOnePixelWide) {
    if (!QFileInfo::exists(kSamplePage)) GTEST_SKIP() << "sample page missing";
    ASSERT_TRUE(Start());
    CVantikDemoDoc* source = Show(SamplePageTop());
    ASSERT_NE(source, nullptr);
    // Nothing to overlay or flip on a page that no run made.
    EXPECT_FALSE(Enabled(ID_VIEW_SHOW_ZONES));
    EXPECT_FALSE(Enabled(ID_VIEW_SHOW_ORIGINAL));
    EXPECT_FALSE(ViewOf(source)->OnKeyDown(Qt::Key_Space, Qt::NoModifier));

    ASSERT_TRUE(Frame()->SendCommand(ID_CLEAN_ZONES));
    Flush();
    CVantikDemoDoc* doc = ActiveDocument();
    ASSERT_NE(doc, source);
    CVantikDemoView* view = ViewOf(doc);
    ASSERT_EQ(doc->GetZones().size(), 1u) << "the banner is corrected";
    const CRect zone = doc->GetZones().front();

    // Every pixel the run changed lies in a zone.
    const KitImage& before = *doc->GetOriginal();
    const KitImage& after = *doc->m_pImage;
    int changed = 0;
    // Each pixel whose ink differs between the original and the result must lie inside the zone,
    // whose right and bottom edges are exclusive.
    for (uint32_t y = 0; y < after.GetHeight(); ++y) {
        for (uint32_t x = 0; x < after.GetWidth(); ++x) {
            if (Ink(before, x, y) == Ink(after, x, y)) continue;
            ++changed;
            ASSERT_TRUE(static_cast<int>(x) >= zone.left && static_cast<int>(x) < zone.right &&
                        static_cast<int>(y) >= zone.top && static_cast<int>(y) < zone.bottom)
                << x << ", " << y;
        }
    }
    // The count must be above zero; otherwise the loop above would pass without testing anything.
    EXPECT_GT(changed, 0);

    EXPECT_TRUE(Enabled(ID_VIEW_SHOW_ZONES));
    const QImage plain = Grab(view);
    ASSERT_TRUE(Frame()->SendCommand(ID_VIEW_SHOW_ZONES));
    EXPECT_TRUE(view->IsShowingZones());
    // The command's update state reports the overlay as checked while it is shown.
    CCmdUI state(ID_VIEW_SHOW_ZONES);
    Frame()->QueryCommand(&state);
    EXPECT_EQ(state.m_nCheck, 1);

    // At 25 %, 30 % and fitted the boxes are the zones scaled, drawn one
    // pixel wide in red and nowhere else.
    const QRgb red = CVantikDemoView::kZoneColour;
    // A zoom of 0.0 stands for the fitted case; 0.25 and 0.3 are set directly, with the view
    // scrolled to its top left.
    for (double zoom : {0.25, 0.3, 0.0}) {
        SCOPED_TRACE(zoom);
        if (zoom > 0) {
            view->SetZoom(zoom);
            view->ScrollToPosition(CPoint(0, 0));
        } else {
            view->SetZoomMode(CVantikDemoView::ZoomMode::kFitPage);
        }
        Flush();
        const double z = view->GetZoom();
        const std::vector<CRect> boxes = view->ZoneBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        const CRect box = boxes.front();
        // Left and top are rounded down and right and bottom rounded up; the 1e-9 keeps a product
        // such as 150 * 0.3, which may come out just under 45, from being pushed to the wrong
        // integer. For example, 2331 * 0.25 = 582.75 gives a right edge of 583.
        EXPECT_EQ(box.left, static_cast<int>(zone.left * z + 1e-9));
        EXPECT_EQ(box.top, static_cast<int>(zone.top * z + 1e-9));
        EXPECT_EQ(box.right, static_cast<int>(std::ceil(zone.right * z - 1e-9)));
        EXPECT_EQ(box.bottom, static_cast<int>(std::ceil(zone.bottom * z - 1e-9)));
        const QImage shown = Grab(view);
        ASSERT_GE(shown.width(), box.right);
        ASSERT_GE(shown.height(), box.bottom);
        const int midY = (box.top + box.bottom) / 2;
        const int midX = (box.left + box.right) / 2;
        // Each edge pixel at mid-span must be red and the pixel just inside must not, so the frame
        // is exactly one pixel wide.
        EXPECT_EQ(shown.pixel(box.left, midY), red);
        EXPECT_EQ(shown.pixel(box.right - 1, midY), red);
        EXPECT_EQ(shown.pixel(midX, box.top), red);
        EXPECT_EQ(shown.pixel(midX, box.bottom - 1), red);
        EXPECT_NE(shown.pixel(box.left + 1, midY), red);
        EXPECT_NE(shown.pixel(box.right - 2, midY), red);
        EXPECT_NE(shown.pixel(midX, box.top + 1), red);
        int redPixels = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) redPixels += shown.pixel(x, y) == red ? 1 : 0;
        }
        // A one-pixel frame of width W and height H has 2W + 2H - 4 pixels, since each corner is
        // counted once; for a 10 x 5 box that is 26. An equal count means no red appears anywhere
        // else.
        EXPECT_EQ(redPixels, 2 * box.Width() + 2 * box.Height() - 4);
    }

    // Off again: the picture is the plain page.
    view->SetZoomMode(CVantikDemoView::ZoomMode::kFactor);
    view->ScrollToPosition(CPoint(0, 0));
    Flush();
    ASSERT_TRUE(Frame()->SendCommand(ID_VIEW_SHOW_ZONES));
    EXPECT_EQ(Grab(view), plain);

    // Space flips between the corrected page and the original.
    const QPoint inBanner(zone.left + 2, zone.top + 2);
    const QRgb correctedColour = Grab(view).pixel(inBanner);
    // Space is taken by the view on a run's result; it switches to the original image object
    // itself, and the zones pane then reads "original".
    EXPECT_TRUE(view->OnKeyDown(Qt::Key_Space, Qt::NoModifier));
    EXPECT_TRUE(view->IsShowingOriginal());
    EXPECT_EQ(view->ShownImage(), doc->GetOriginal());
    EXPECT_NE(Grab(view).pixel(inBanner), correctedColour);
    Frame()->OnIdleUpdateCmdUI();
    EXPECT_EQ(Frame()->GetInfoText(CMainFrame::kZonesPane),
              QStringLiteral("1 zone, clean mode - original"));
    // The menu command switches back, and the colour at the same point returns to the corrected
    // one.
    ASSERT_TRUE(Frame()->SendCommand(ID_VIEW_SHOW_ORIGINAL));
    EXPECT_EQ(view->ShownImage(), doc->m_pImage);
    EXPECT_EQ(Grab(view).pixel(inBanner), correctedColour);
}

// Zoom steps by quarters. A zoom off the quarter grid goes to the next grid value in the chosen
// direction, so 1.3 becomes 1.5 or 1.25. Out from 0.25 stays 0.25, out from 0.1 stays 0.1, and in
// from 16 stays 16.
TEST_F(ViewerTest, ZoomStepsByAQuarterWithinItsLimits) {
    struct Case {
        double from;
        double in;
        double out;
    };
    const Case cases[] = {
        {1.0, 1.25, 0.75},  {0.25, 0.5, 0.25},   {0.1, 0.25, 0.1},
        {0.375, 0.5, 0.25}, {16.0, 16.0, 15.75}, {1.3, 1.5, 1.25},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(CVantikDemoView::ZoomStep(c.from, true), c.in) << c.from;
        EXPECT_DOUBLE_EQ(CVantikDemoView::ZoomStep(c.from, false), c.out) << c.from;
    }
}

TEST_F(ViewerTest, ZoomAndFitSizeTheScrollAreaAndKeepScrolling) {
    ASSERT_TRUE(Start());
    // Zooming needs an image.
    ASSERT_TRUE(Frame()->SendCommand(ID_FILE_NEW));
    Flush();
    for (UINT id : {ID_VIEW_ZOOM_IN, ID_VIEW_ZOOM_OUT, ID_VIEW_ACTUAL_SIZE, ID_VIEW_FIT_PAGE,
                    ID_VIEW_FIT_WIDTH}) {
        EXPECT_FALSE(Enabled(id)) << id;
    }
    CVantikDemoDoc* doc = Show(MakeColourImage(800, 600));
    ASSERT_NE(doc, nullptr);
    CVantikDemoView* view = ViewOf(doc);
    EXPECT_TRUE(Enabled(ID_VIEW_ZOOM_IN));
    // The total size is the image size times the zoom: 800 x 600 at 1.25 gives 1000 x 750, and two
    // steps out (1.25 to 1.0 to 0.75) give 600 x 450, shown as "75 %".
    EXPECT_EQ(view->GetTotalSize(), CSize(800, 600)) << "a new window shows the image 1:1";

    ASSERT_TRUE(Frame()->SendCommand(ID_VIEW_ZOOM_IN));
    EXPECT_DOUBLE_EQ(view->GetZoom(), 1.25);
    EXPECT_EQ(view->GetTotalSize(), CSize(1000, 750));
    ASSERT_TRUE(Frame()->SendCommand(ID_VIEW_ZOOM_OUT));
    ASSERT_TRUE(Frame()->SendCommand(ID_VIEW_ZOOM_OUT));
    EXPECT_EQ(view->GetTotalSize(), CSize(600, 450));
    Frame()->OnIdleUpdateCmdUI();
    EXPECT_EQ(Frame()->GetInfoText(CMainFrame::kZoomPane), QStringLiteral("75 %"));

    // Ctrl with the wheel: a notch is a step, and the image point under the
    // pointer stays where it was.
    view->SetZoom(2.0);
    view->ScrollToPosition(CPoint(300, 200));
    const CPoint pointer(40, 30);
    // This is the page column under the pointer: (300 + 40) / 2 = 170. After the step it must
    // still lie within one page pixel of the pointer.
    const double imageX = (view->GetScrollPosition().x + pointer.x) / view->GetZoom();
    EXPECT_FALSE(view->OnMouseWheel(120, Qt::NoModifier, pointer))
        << "without Ctrl the wheel scrolls";
    EXPECT_TRUE(view->OnMouseWheel(120, Qt::ControlModifier, pointer));
    EXPECT_DOUBLE_EQ(view->GetZoom(), 2.25);
    EXPECT_NEAR((view->GetScrollPosition().x + pointer.x) / view->GetZoom(), imageX, 1.0);
    // 120 is one notch, so -240 is two steps out, from 2.25 to 1.75.
    EXPECT_TRUE(view->OnMouseWheel(-240, Qt::ControlModifier, pointer));
    EXPECT_DOUBLE_EQ(view->GetZoom(), 1.75);

    // Scrolling at a zoom moves the picture by as many screen pixels.
    view->SetZoom(2.0);
    view->ScrollToPosition(CPoint(0, 0));
    const QImage at0 = Grab(view);
    view->ScrollToPosition(CPoint(6, 4));
    const QImage moved = Grab(view);
    // After scrolling by (6, 4), the shown pixels must equal those of the first grab moved by 6
    // and 4, so scroll positions are in screen pixels and not page pixels.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(moved.pixel(x, y), at0.pixel(x + 6, y + 4)) << x << ", " << y;
    }

    // Fit Page: the whole page, no scroll bars, touching two edges.
    QAbstractScrollArea* area = view->ScrollArea();
    ASSERT_TRUE(Frame()->SendCommand(ID_VIEW_FIT_PAGE));
    const QSize room = area->size();
    // The fit zoom is the smaller of the two room-to-page ratios, so the whole page shows and one
    // side fills the room.
    const double fit = std::min(room.width() / 800.0, room.height() / 600.0);
    EXPECT_DOUBLE_EQ(view->GetZoom(), fit);
    EXPECT_EQ(view->GetTotalSize(), CSize(ScaledLength(800, fit), ScaledLength(600, fit)));
    EXPECT_TRUE(view->GetTotalSize().cx == room.width() ||
                view->GetTotalSize().cy == room.height());
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
    // The fit follows the window.
    CFrameWnd* frame = view->GetParentFrame();
    // After the frame is resized to 300 x 500, the fit zoom is worked out again from the new room,
    // and the picture's width equals the room's.
    frame->SetWindowPos(nullptr, 0, 0, 300, 500, SWP_NOZORDER | SWP_NOMOVE);
    Flush();
    EXPECT_DOUBLE_EQ(view->GetZoom(), std::min(area->width() / 800.0, area->height() / 600.0));
    EXPECT_EQ(view->GetTotalSize().cx, area->width());

    // Fit Width on a tall page: as wide as the room beside the scroll bar.
    CVantikDemoDoc* tall = Show(MakeColourImage(200, 2000));
    CVantikDemoView* tallView = ViewOf(tall);
    ASSERT_TRUE(Frame()->SendCommand(ID_VIEW_FIT_WIDTH));
    QAbstractScrollArea* tallArea = tallView->ScrollArea();
    // A tall page needs a vertical scroll bar, so Fit Width takes the room left beside it: the
    // area's width minus the bar's hinted width.
    const int bar = tallArea->verticalScrollBar()->sizeHint().width();
    EXPECT_EQ(tallView->GetTotalSize().cx, tallArea->width() - bar);
    EXPECT_EQ(tallArea->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(tallArea->verticalScrollBar()->maximum(), 0);
    // Actual Size brings back the 1:1 drawing.
    ASSERT_TRUE(Frame()->SendCommand(ID_VIEW_ACTUAL_SIZE));
    EXPECT_EQ(tallView->GetTotalSize(), CSize(200, 2000));
    // After Actual Size, the command's update state shows it as checked.
    CCmdUI actual(ID_VIEW_ACTUAL_SIZE);
    Frame()->QueryCommand(&actual);
    EXPECT_EQ(actual.m_nCheck, 1);
}

TEST(ScaledPicture, OneBitPagesKeepThinStrokesAndExactPixels) {
    EnsureQtApplication();
    // A one-pixel vertical stroke at x = 37 and a one-pixel dot at (5, 5)
    // on a white 100 x 100 page.
    KitImage page;
    // Palette index 0 is black and index 1 white, and bits are packed with the most significant
    // bit first; each bit set here is white, so only the stroke column and the dot stay black.
    page.Create(100, 100, 1);
    page.SetPaletteColor(0, 0, 0, 0);
    page.SetPaletteColor(1, 255, 255, 255);
    for (uint32_t y = 0; y < 100; ++y) {
        uint8_t* row = page.GetRow(y);
        for (uint32_t x = 0; x < 100; ++x) {
            const bool ink = x == 37 || (x == 5 && y == 5);
            if (!ink) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    // At a tenth the stroke's column is clearly grey, everything else white.
    const QImage tenth = RenderBilevelPart(page, 0.1, QRect(0, 0, 10, 10));
    ASSERT_EQ(tenth.size(), QSize(10, 10));
    for (int x = 0; x < 10; ++x) {
        if (x == 3) {
            EXPECT_LT(qGray(tenth.pixel(x, 7)), 192) << "the stroke stays visible";
        } else if (x != 0) {
            EXPECT_EQ(tenth.pixel(x, 7), qRgb(255, 255, 255)) << x;
        }
    }
    EXPECT_LT(qGray(tenth.pixel(0, 0)), 255) << "a single dot still shows";
    // 1:1 and enlarged: the page's own pixels, only the part asked for.
    const QImage same = RenderBilevelPart(page, 1.0, QRect(30, 0, 20, 10));
    ASSERT_EQ(same.size(), QSize(20, 10));
    EXPECT_EQ(same.pixel(7, 3), qRgb(0, 0, 0));
    EXPECT_EQ(same.pixel(6, 3), qRgb(255, 255, 255));
    // At 2.0 the part starts at scaled column 70, which is page column 35; the stroke at page
    // column 37 covers scaled columns 74 and 75, which are 4 and 5 in the part.
    const QImage doubled = RenderBilevelPart(page, 2.0, QRect(70, 0, 10, 4));
    EXPECT_EQ(doubled.pixel(4, 0), qRgb(0, 0, 0));
    EXPECT_EQ(doubled.pixel(5, 0), qRgb(0, 0, 0));
    EXPECT_EQ(doubled.pixel(3, 0), qRgb(255, 255, 255));
    EXPECT_EQ(doubled.pixel(6, 0), qRgb(255, 255, 255));
    // A part beyond the page is cut off.
    EXPECT_EQ(RenderBilevelPart(page, 1.0, QRect(90, 95, 50, 50)).size(), QSize(10, 5));
    EXPECT_TRUE(RenderBilevelPart(page, 1.0, QRect(100, 0, 5, 5)).isNull());
}

TEST_F(ViewerTest, AVeryLargeOneBitPageShowsAtAnyZoom) {
    ASSERT_TRUE(Start());
    // 20000 x 20000 pixels, white, with a black square at the far corner.
    KitImage page;
    ASSERT_TRUE(page.Create(20000, 20000, 1));
    page.SetPaletteColor(0, 0, 0, 0);
    page.SetPaletteColor(1, 255, 255, 255);
    // Each row takes 2500 bytes at one bit per pixel. From row 19800 on, the row is cleared to
    // black and its first 2475 bytes are set back to white, which leaves black from x = 2475 * 8 =
    // 19800: a 200 x 200 square at the corner.
    for (uint32_t y = 0; y < 20000; ++y) {
        uint8_t* row = page.GetRow(y);
        std::fill(row, row + 2500, y >= 19800 ? 0x00 : 0xFF);
        if (y >= 19800) std::fill(row, row + 2475, 0xFF);  // black from x = 19800
    }
    CVantikDemoDoc* doc = Show(page);
    ASSERT_NE(doc, nullptr);
    CVantikDemoView* view = ViewOf(doc);
    // Scrolled to the far corner, the window's last pixel must be black; at the top left it must
    // be white.
    view->ScrollToPosition(CPoint(20000, 20000));
    QImage shown = Grab(view);
    EXPECT_EQ(shown.pixel(shown.width() - 1, shown.height() - 1), qRgb(0, 0, 0));
    view->ScrollToPosition(CPoint(0, 0));
    shown = Grab(view);
    EXPECT_EQ(shown.pixel(0, 0), qRgb(255, 255, 255));
    view->SetZoomMode(CVantikDemoView::ZoomMode::kFitPage);
    Flush();  // the scroll bars go
    shown = Grab(view);
    const CSize total = view->GetTotalSize();
    // With the page fitted, the picture's last pixel is the black corner and its centre is white.
    EXPECT_EQ(shown.pixel(total.cx - 1, total.cy - 1), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(total.cx / 2, total.cy / 2), qRgb(255, 255, 255));
}

TEST_F(ViewerTest, PagesOfAMultiPageTiffTurnWithPageUpAndDown) {
    ASSERT_TRUE(Start());
    // Three pages of different sizes and resolutions.
    std::vector<KitImage> pages = {MakeBilevelImage({"#..", "..."}, 10),
                                   MakeBilevelImage({".#.", "...", "..."}, 12),
                                   MakeColourImage(50, 40)};
    pages[0].SetXDPI(300);
    pages[0].SetYDPI(300);
    pages[1].SetXDPI(200);
    pages[1].SetYDPI(100);
    const KitImage* list[] = {&pages[0], &pages[1], &pages[2]};
    const QString path = TempPath(QStringLiteral("three.tif"));
    std::string error;
    ASSERT_TRUE(KitSaveTiffPages(list, 3, QFile::encodeName(path).constData(), &error)) << error;

    CVantikDemoDoc* doc = Open(path);
    ASSERT_NE(doc, nullptr);
    CVantikDemoView* view = ViewOf(doc);
    EXPECT_EQ(doc->GetPageCount(), 3);
    struct Expect {
        int page;
        QString pageText;
        QString info;
        bool prev, next;
    };
    // The info text shows the two scales: 3 x 2 cells at 10 give 30 x 20, and 3 x 3 at 12 give 36
    // x 36. Equal resolutions are written once, unequal ones as X x Y, and a missing one as "no
    // resolution".
    const Expect steps[] = {
        {0, QStringLiteral("Page 1 of 3"), QStringLiteral("30 x 20, 1 bpp, 300 dpi"), false, true},
        {1, QStringLiteral("Page 2 of 3"), QStringLiteral("36 x 36, 1 bpp, 200 x 100 dpi"), true,
         true},
        {2, QStringLiteral("Page 3 of 3"), QStringLiteral("50 x 40, 24 bpp, no resolution"), true,
         false},
    };
    view->SetZoom(2.0);
    for (const Expect& e : steps) {
        SCOPED_TRACE(e.page);
        if (e.page > 0) {
            EXPECT_TRUE(view->OnKeyDown(Qt::Key_PageDown, Qt::NoModifier));
        }
        EXPECT_EQ(doc->GetPage(), e.page);
        EXPECT_TRUE(SamePixels(*doc->m_pImage, pages[static_cast<size_t>(e.page)]));
        EXPECT_EQ(Enabled(ID_PAGE_PREV), e.prev);
        EXPECT_EQ(Enabled(ID_PAGE_NEXT), e.next);
        Frame()->OnIdleUpdateCmdUI();
        EXPECT_EQ(Frame()->GetInfoText(CMainFrame::kPagePane), e.pageText);
        EXPECT_EQ(Frame()->GetInfoText(CMainFrame::kImagePane), e.info);
        EXPECT_DOUBLE_EQ(view->GetZoom(), 2.0) << "the zoom stays from page to page";
        // The zoom set before the first page carries over, so each page's total size is twice its
        // own width and height.
        EXPECT_EQ(view->GetTotalSize(),
                  CSize(2 * static_cast<int>(pages[static_cast<size_t>(e.page)].GetWidth()),
                        2 * static_cast<int>(pages[static_cast<size_t>(e.page)].GetHeight())));
    }
    // PageDown on the last page is still taken by the view, but the page stays at 2.
    EXPECT_TRUE(view->OnKeyDown(Qt::Key_PageDown, Qt::NoModifier)) << "at the end it stays";
    EXPECT_EQ(doc->GetPage(), 2);
    ASSERT_TRUE(Frame()->SendCommand(ID_PAGE_PREV));
    EXPECT_EQ(doc->GetPage(), 1);

    // Zones work on the page shown.
    ASSERT_TRUE(Frame()->SendCommand(ID_ZONES));
    Flush();
    CVantikDemoDoc* zones = ActiveDocument();
    ASSERT_NE(zones, doc);
    EXPECT_TRUE(SamePixels(*zones->GetOriginal(), pages[1]));
    EXPECT_EQ(zones->GetPageCount(), 0);
    EXPECT_FALSE(ViewOf(zones)->OnKeyDown(Qt::Key_PageDown, Qt::NoModifier))
        << "a single page scrolls";
    Frame()->OnIdleUpdateCmdUI();
    EXPECT_EQ(Frame()->GetInfoText(CMainFrame::kPagePane), QString());

    // Saving one page never replaces the multi-page file: Save asks for a
    // name, and the file's own name is refused.
    const QByteArray fileBefore = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    int dialogs = 0;
    // The hook answers with the multi-page file's own name; Save must ask once, refuse that name
    // with one message, and leave the file unchanged.
    AfxSetFileDialogHook([&](FileDialogRequest&) {
        ++dialogs;
        return path;
    });
    m_messages.clear();
    // The zone window is active after the run, so the source document is made active again before
    // saving.
    dynamic_cast<CMDIChildWnd*>(view->GetParentFrame())->MDIActivate();
    Flush();
    ASSERT_EQ(ActiveDocument(), doc);
    EXPECT_TRUE(Frame()->SendCommand(ID_FILE_SAVE));
    // The hook is cleared right after use, so no later dialog reaches a closure that holds
    // references to this test's locals.
    AfxSetFileDialogHook(nullptr);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(m_messages.size(), 1);
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), fileBefore);
    after.close();

    // A page that can no longer be read is reported; the shown page stays.
    QFile::resize(path, 200);
    m_messages.clear();
    EXPECT_FALSE(doc->ShowPage(2));
    EXPECT_EQ(m_messages.size(), 1);
    EXPECT_EQ(doc->GetPage(), 1);
    EXPECT_TRUE(SamePixels(*doc->m_pImage, pages[1]));
    EXPECT_EQ(m_app->m_nWaitCursorCount, 0);
}

TEST_F(ViewerTest, FilesDroppedOnTheMainWindowOpen) {
    ASSERT_TRUE(Start());
    const QString first =
        WriteImage(MakeColourImage(30, 20), QStringLiteral("first.png"), kKitFormatPng);
    const QString second = WriteImage(MakeBilevelImage({"#.#.", ".#.#"}, 4),
                                      QStringLiteral("second.bmp"), kKitFormatBmp);
    // The drop is sent as a drag-enter event followed by a drop event to the main window; the
    // return value says whether the drag was accepted.
    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at(MainWindow()->width() / 2, MainWindow()->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(MainWindow(), &enter);
        const bool accepted = enter.isAccepted();
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(MainWindow(), &dropped);
        Flush();
        return accepted;
    };
    // A remote URL is refused at drag-enter and opens no document.
    EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.org/page.png"))}))
        << "only local files";
    EXPECT_TRUE(m_app->Documents().empty());
    // Both local files open in the order they were dropped, and the last one becomes the active
    // document.
    EXPECT_TRUE(drop({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}));
    ASSERT_EQ(m_app->Documents().size(), 2u);
    EXPECT_EQ(m_app->Documents()[0]->GetPathName(), first);
    EXPECT_EQ(m_app->Documents()[1]->GetPathName(), second);
    EXPECT_EQ(ActiveDocument(), m_app->Documents()[1]);
}
