// VantikDemoDoc.cpp - opening image files, the open dialog, the enable rules,
// Decrease Color Depth, Zones, and saving through the image kit.
#include "VantikDemoDoc.h"

#include "VantikDemo.h"
#include "res/resource.h"

#include "kernel.h"
#include "kit_image.h"
#include "vantik.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <memory>
#include <vector>

IMPLEMENT_DYNCREATE(CVantikDemoDoc)

namespace {

// Rows of the open dialog, in the order shown; patterns in the parentheses.
constexpr const char* kOpenFilters[] = {
    "All Files (*.*)",
    "Windows Bitmap (*.bmp)",
    "JPEG - JFIF Compliant (*.jpg)",
    "Tagged Image Format TIFF (*.tif;*.tiff)",
    "Portable Network Graphics PNG (*.png)",
    "Truevision TARGA TGA (*.tga)",
    "ZSoft Paintbrush (*.pcx)",
    "Kodak Photo CD (*.pcd)",
    "Portable Bitmap (*.pbm)",
    "Portable Graymap (*.pgm)",
    "Portable PixelMap (*.ppm)",
};

CVantikDemoApp* TheApp() {
    // Null when the running application is of another class; callers check for it.
    return dynamic_cast<CVantikDemoApp*>(AfxGetApp());
}

// A new empty document in a new visible window, from the application's template.
CVantikDemoDoc* NewDocumentWindow() {
    CVantikDemoApp* app = TheApp();
    if (!app || !app->m_pDocTemplate) return nullptr;
    // The empty path asks the template for a new untitled document in a visible window rather than
    // reading a file. The result is null when no template exists or it makes another document
    // class.
    return dynamic_cast<CVantikDemoDoc*>(app->m_pDocTemplate->OpenDocumentFile(QString(), TRUE));
}

// Formats offered by Save As: label, extension, kit format; the last only for 1-bit images.
struct SaveFormat {
    const char* label;
    const char* extension;
    int32_t format;
};
constexpr SaveFormat kSaveFormats[] = {
    {"Windows Bitmap (*.bmp)", "bmp", kKitFormatBmp},
    {"Portable Network Graphics PNG (*.png)", "png", kKitFormatPng},
    {"Tagged Image Format TIFF (*.tif;*.tiff)", "tif", kKitFormatTiff},
    {"Portable Bitmap (*.pbm)", "pbm", kKitFormatPnm},
};
// DoPromptFileName drops this many rows from the end of kSaveFormats for images that are not one
// bit deep, so one-bit-only formats must stay last.
constexpr int kOneBitOnlyFormats = 1;  // the last rows of kSaveFormats

// What a failed engine status means to the user.
QString EngineStatusText(int32_t status) {
    // Statuses 1 and 2 get their own wording; any other nonzero status is shown by its number.
    switch (status) {
        case 1:
            return QStringLiteral("Zones: not enough memory to correct the page.");
        case 2:
            return QStringLiteral(
                "Zones: the engine takes one-bit pages only; this page was refused.");
        default:
            return QStringLiteral("Zones: the engine failed with status %1.").arg(status);
    }
}

}  // namespace

ZoneRun RunZones(const KitImage& page, ZoneMode mode, QString* error) {
    const QString noMemory = QStringLiteral("Zones: not enough memory to correct the page.");
    ZoneRun run;
    // Each run gets its own context. Every path after this point calls Vantik_Done once.
    EngineContext* context = Vantik_Init();
    if (!context) {
        *error = noMemory;
        return run;
    }
    // The engine reads the page from a global block. If the copy fails, the context is closed
    // before returning.
    HGLOBAL input = page.CopyToHandle();
    if (!input) {
        Vantik_Done(context);
        *error = noMemory;
        return run;
    }
    // Clean mode and exact mode use different engine entry points; any nonzero status leaves
    // run.page null.
    const int32_t status =
        mode == ZoneMode::kClean ? Vantik_RunClean(context, input) : Vantik_Run(context, input);
    if (status != 0) {
        *error = EngineStatusText(status);
    } else {
        HGLOBAL output = Vantik_GetIZoneImage(context);
        // Unknown format lets the kit take the format from the block it reads.
        run.page = std::make_unique<KitImage>(kKitFormatUnknown);
        run.page->CreateFromHANDLE(output);
        // The page is built from the engine's block before the block is given back.
        Vantik_DestroyIZoneImage(output);
        // A height of 0 marks a read that failed. A null block is reported as lack of memory; a
        // block that was present but unreadable gets its own message.
        if (run.page->GetHeight() == 0) {
            run.page.reset();
            *error =
                output ? QStringLiteral("Zones: the engine's page could not be read.") : noMemory;
        } else {
            // The engine's page carries no resolution: keep the source's, so
            // that the corrected page prints at the same size.
            if (!run.page->HasResolution() && page.HasResolution()) {
                run.page->SetXDPI(page.GetXDPI());
                run.page->SetYDPI(page.GetYDPI());
            }
            // The engine keeps rows mirrored; the block it read stores the
            // bottom row first, so a record's rows come back as picture rows
            // bottom + 1 up to top + 1.
            const int32_t count = Vantik_GetZones(context, nullptr, 0);
            std::vector<int32_t> values(static_cast<size_t>(std::max(count, 0)) * 4);
            if (count > 0) Vantik_GetZones(context, values.data(), count);
            for (int32_t i = 0; i < count; ++i) {
                const int32_t* v = &values[static_cast<size_t>(i) * 4];
                // Traced: a record {10, 20, 40, 5} becomes CRect(10, 6, 40, 21).
                run.zones.emplace_back(v[0], v[3] + 1, v[2], v[1] + 1);
            }
        }
    }
    // The context is closed before the input block is freed, both after a failed status and after
    // success.
    Vantik_Done(context);
    GlobalFree(input);
    return run;
}

FileDialogRequest OpenImageRequest() {
    FileDialogRequest request;
    request.save = false;
    request.title = QStringLiteral("Open image file");
    // The rows are listed in the order of kOpenFilters, so row 0 is All Files.
    for (const char* row : kOpenFilters) request.filters << QString::fromUtf8(row);
    request.selectedFilter = 0;
    return request;
}

void PromptOpenImage() {
    FileDialogRequest request = OpenImageRequest();
    const QString path = AfxRunFileDialog(request);
    // An empty path means the user cancelled.
    if (path.isEmpty()) return;
    if (CWinApp* app = AfxGetApp()) app->OpenDocumentFile(path);
}

int WritableFormatOf(const QString& path, int bpp) {
    // The suffix is compared in lower case: "scan.TIFF" gives the TIFF format, "scan.jpg" gives 0,
    // and "scan.pbm" gives 0 unless bpp is 1.
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("bmp")) return kKitFormatBmp;
    if (extension == QLatin1String("png")) return kKitFormatPng;
    if (extension == QLatin1String("tif") || extension == QLatin1String("tiff"))
        return kKitFormatTiff;
    if (extension == QLatin1String("pbm") && bpp == 1) return kKitFormatPnm;
    return 0;
}

CVantikDemoDoc::CVantikDemoDoc() {
    // Every command is bound to its enable rule here. Read and Read First share OnRead, and both
    // Zones commands share OnUpdateZones.
    OnUpdateCommandUI(ID_FILE_OPEN, &CVantikDemoDoc::OnUpdateAlwaysEnabled);
    OnCommand(ID_FILE_OPEN, &CVantikDemoDoc::OnFileOpen);
    OnUpdateCommandUI(ID_READ, &CVantikDemoDoc::OnUpdateAlwaysEnabled);
    OnCommand(ID_READ, &CVantikDemoDoc::OnRead);
    OnUpdateCommandUI(ID_PREV_PANE, &CVantikDemoDoc::OnUpdateAlwaysEnabled);
    OnUpdateCommandUI(ID_SETTINGS, &CVantikDemoDoc::OnUpdateAlwaysEnabled);
    OnCommand(ID_SETTINGS, &CVantikDemoDoc::OnSettings);
    OnUpdateCommandUI(ID_DECREASE_COLOR_DEPTH, &CVantikDemoDoc::OnUpdateDecreaseColorDepth);
    OnCommand(ID_DECREASE_COLOR_DEPTH, &CVantikDemoDoc::OnDecreaseColorDepth);
    OnUpdateCommandUI(ID_ZONES, &CVantikDemoDoc::OnUpdateZones);
    OnCommand(ID_ZONES, &CVantikDemoDoc::OnZones);
    OnUpdateCommandUI(ID_CLEAN_ZONES, &CVantikDemoDoc::OnUpdateZones);
    OnCommand(ID_CLEAN_ZONES, &CVantikDemoDoc::OnCleanZones);
    OnUpdateCommandUI(ID_PAGE_PREV, &CVantikDemoDoc::OnUpdatePagePrev);
    OnCommand(ID_PAGE_PREV, &CVantikDemoDoc::OnPagePrev);
    OnUpdateCommandUI(ID_PAGE_NEXT, &CVantikDemoDoc::OnUpdatePageNext);
    OnCommand(ID_PAGE_NEXT, &CVantikDemoDoc::OnPageNext);
    OnUpdateCommandUI(ID_READ_FIRST, &CVantikDemoDoc::OnUpdateAlwaysEnabled);
    OnCommand(ID_READ_FIRST, &CVantikDemoDoc::OnRead);
    // Saving writes the image through the kit; without an image there is nothing to save.
    OnUpdateCommandUI(ID_FILE_SAVE, &CVantikDemoDoc::OnUpdateFileSave);
    OnCommand(ID_FILE_SAVE, &CVantikDemoDoc::OnFileSaveImage);
    OnUpdateCommandUI(ID_FILE_SAVE_AS, &CVantikDemoDoc::OnUpdateFileSave);
    OnCommand(ID_FILE_SAVE_AS, &CVantikDemoDoc::OnFileSaveImageAs);
}

CVantikDemoDoc::~CVantikDemoDoc() {
    // Only the raw image pointer needs deleting; m_pOriginal frees itself.
    delete m_pImage;
}

void CVantikDemoDoc::Serialize(CArchive& /*ar*/) {}

BOOL CVantikDemoDoc::OnNewDocument() {
    return CDocument::OnNewDocument();
}

BOOL CVantikDemoDoc::OnOpenDocument(const QString& pathName) {
    // The framework's own open runs first. The image is read only if it succeeds.
    if (!CDocument::OnOpenDocument(pathName)) return FALSE;
    return LoadImageFile(pathName);
}

BOOL CVantikDemoDoc::LoadImageFile(const QString& pathName) {
    {
        // The wait cursor lives only in this block, so it is gone before the last update below.
        CWaitCursor wait;
        // The kit takes a path in the local 8-bit encoding.
        const std::string path = QFile::encodeName(pathName).toStdString();
        const std::string extension = ExtensionOf(path);
        // A name without an extension is refused before the current image is touched.
        if (extension.empty()) return FALSE;
        const int32_t type = ImageTypeFromExtension(extension);
        // The old image is dropped before the new one is read. If reading fails, m_pImage ends
        // null rather than keeping the old page.
        delete m_pImage;
        m_pImage = new KitImage(path, type);
        if (!m_pImage->IsValid()) {
            AfxMessageBox(QString::fromLocal8Bit(m_pImage->GetLastError()), MB_OK);
            delete m_pImage;
            m_pImage = nullptr;
            return FALSE;
        }
        m_sourcePath = path;
        m_sourceFormat = type;
        m_nPage = 0;
        // At least 1, even when the kit reports 0 pages, so the page text and commands treat the
        // file as one page.
        m_nPageCount = std::max<int>(1, m_pImage->GetNumPages());
        // This hint makes the views fit the zoom and size the frame to the new image.
        UpdateAllViews(nullptr, HINT_NEW_IMAGE, nullptr);
    }
    UpdateAllViews(nullptr, 0, nullptr);  // after the wait cursor is gone
    return TRUE;
}

void CVantikDemoDoc::OnFileOpen() {
    PromptOpenImage();
}

void CVantikDemoDoc::OnUpdateAlwaysEnabled(CCmdUI* pCmdUI) {
    pCmdUI->Enable(TRUE);
}

void CVantikDemoDoc::OnRead() {}

void CVantikDemoDoc::OnSettings() {}

void CVantikDemoDoc::OnUpdateDecreaseColorDepth(CCmdUI* pCmdUI) {
    // Decrease Color Depth is offered only for deeper images, Zones only for one-bit ones, the
    // only pages the engine accepts.
    pCmdUI->Enable(m_pImage != nullptr && m_pImage->GetBpp() != 1);
}

void CVantikDemoDoc::OnUpdateZones(CCmdUI* pCmdUI) {
    pCmdUI->Enable(m_pImage != nullptr && m_pImage->GetBpp() == 1);
}

void CVantikDemoDoc::OnDecreaseColorDepth() {
    if (!m_pImage) return;
    CWaitCursor wait;
    // The copy is reduced, not the shown image, and the result goes to a new window. If no window
    // opens, the unique_ptr frees the copy.
    auto copy = std::make_unique<KitImage>(kKitFormatUnknown);
    // The target depth is 1 bit, which makes the result usable by the Zones commands.
    if (!copy->Copy(*m_pImage, true, true, true) || !copy->DecreaseBpp(1, false, nullptr, 0)) {
        AfxMessageBox(QString::fromLocal8Bit(copy->GetLastError()), MB_OK);
        return;
    }
    if (CVantikDemoDoc* doc = NewDocumentWindow()) {
        // The new document takes ownership; it has no source path, so its page commands stay
        // disabled.
        doc->m_pImage = copy.release();
        doc->SetTitle(QStringLiteral("Mono Image"));
        doc->UpdateAllViews(nullptr, HINT_NEW_IMAGE, nullptr);
    }
}

void CVantikDemoDoc::OnZones() {
    MakeZoneImage(ZoneMode::kExact);
}

void CVantikDemoDoc::OnCleanZones() {
    MakeZoneImage(ZoneMode::kClean);
}

void CVantikDemoDoc::MakeZoneImage(ZoneMode mode) {
    if (!m_pImage) return;
    CWaitCursor wait;
    QString error;
    ZoneRun run = RunZones(*m_pImage, mode, &error);
    if (!run.page) {
        AfxMessageBox(error, MB_OK);
        return;
    }
    // The source page is kept so the zone image can show it again. Setting m_pOriginal on the new
    // document is what makes HasZoneRun true there.
    auto original = std::make_unique<KitImage>(*m_pImage);
    if (CVantikDemoDoc* doc = NewDocumentWindow()) {
        doc->m_pImage = run.page.release();
        doc->m_pOriginal = std::move(original);
        doc->m_zones = std::move(run.zones);
        doc->m_zoneMode = mode;
        doc->SetTitle(QStringLiteral("Zone image"));
        doc->UpdateAllViews(nullptr, HINT_NEW_IMAGE, nullptr);
    }
}

void CVantikDemoDoc::OnUpdatePagePrev(CCmdUI* pCmdUI) {
    pCmdUI->Enable(m_pImage != nullptr && m_nPage > 0);
}

void CVantikDemoDoc::OnUpdatePageNext(CCmdUI* pCmdUI) {
    // A document not read from a file has m_nPageCount 0, so Next stays disabled for it.
    pCmdUI->Enable(m_pImage != nullptr && m_nPage + 1 < m_nPageCount);
}

void CVantikDemoDoc::OnPagePrev() {
    if (m_nPage > 0) ShowPage(m_nPage - 1);
}

void CVantikDemoDoc::OnPageNext() {
    if (m_nPage + 1 < m_nPageCount) ShowPage(m_nPage + 1);
}

BOOL CVantikDemoDoc::ShowPage(int page) {
    if (m_sourcePath.empty() || page < 0 || page >= m_nPageCount) return FALSE;
    CWaitCursor wait;
    // The page is read into a separate image first, so a failed read leaves the shown page and
    // m_nPage unchanged.
    auto image = std::make_unique<KitImage>(kKitFormatUnknown);
    if (!image->Load(m_sourcePath.c_str(), m_sourceFormat, page)) {
        AfxMessageBox(QString::fromLocal8Bit(image->GetLastError()), MB_OK);
        return FALSE;
    }
    delete m_pImage;
    m_pImage = image.release();
    m_nPage = page;
    // This hint, unlike a new image, keeps the views' zoom and window size.
    UpdateAllViews(nullptr, HINT_NEW_PAGE, nullptr);
    return TRUE;
}

QString CVantikDemoDoc::ImageInfoText() const {
    if (!m_pImage) return {};
    QString text = QStringLiteral("%1 x %2, %3 bpp, ")
                       .arg(m_pImage->GetWidth())
                       .arg(m_pImage->GetHeight())
                       .arg(m_pImage->GetBpp());
    if (!m_pImage->HasResolution()) return text + QStringLiteral("no resolution");
    // Equal resolutions are shown as one number, "300 dpi"; unequal ones as "300 x 600 dpi".
    if (m_pImage->GetXDPI() == m_pImage->GetYDPI())
        return text + QStringLiteral("%1 dpi").arg(m_pImage->GetXDPI());
    return text + QStringLiteral("%1 x %2 dpi").arg(m_pImage->GetXDPI()).arg(m_pImage->GetYDPI());
}

QString CVantikDemoDoc::PageText() const {
    // Documents with 0 or 1 pages show no page text.
    if (m_nPageCount <= 1) return {};
    return QStringLiteral("Page %1 of %2").arg(m_nPage + 1).arg(m_nPageCount);
}

QString CVantikDemoDoc::ZonesText() const {
    if (!HasZoneRun()) return {};
    const auto count = static_cast<int>(m_zones.size());
    return QStringLiteral("%1 %2, %3 mode")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("zone") : QStringLiteral("zones"))
        .arg(m_zoneMode == ZoneMode::kClean ? QStringLiteral("clean") : QStringLiteral("exact"));
}

void CVantikDemoDoc::OnUpdateFileSave(CCmdUI* pCmdUI) {
    pCmdUI->Enable(m_pImage != nullptr);
}

void CVantikDemoDoc::OnFileSaveImage() {
    if (!m_pImage) return;
    // A file the kit cannot write in its own format, or one page of a
    // multi-page file, is saved under a new name.
    const QString path = GetPathName();
    // DoSave with an empty name asks for a name first; DoFileSave writes under the current name.
    if (path.isEmpty() || m_nPageCount > 1 || WritableFormatOf(path, m_pImage->GetBpp()) == 0) {
        DoSave(QString());
    } else {
        DoFileSave();
    }
}

void CVantikDemoDoc::OnFileSaveImageAs() {
    if (m_pImage) DoSave(QString());
}

BOOL CVantikDemoDoc::DoPromptFileName(QString& fileName) {
    if (!m_pImage) return FALSE;
    FileDialogRequest request;
    request.save = true;
    request.title = QStringLiteral("Save image file");
    std::vector<const SaveFormat*> offered;
    // For an 8-bit image the PBM row is left out, so its dialog shows three rows.
    const int count = static_cast<int>(std::size(kSaveFormats)) -
                      (m_pImage->GetBpp() == 1 ? 0 : kOneBitOnlyFormats);
    for (int i = 0; i < count; ++i) {
        offered.push_back(&kSaveFormats[i]);
        request.filters << QString::fromUtf8(kSaveFormats[i].label);
    }
    // Start with the format of the current name when the kit writes it.
    const int current = WritableFormatOf(fileName, m_pImage->GetBpp());
    for (size_t i = 0; i < offered.size(); ++i) {
        // Each kit format appears in one row at most, so at most one row matches the current name.
        if (offered[i]->format == current) request.selectedFilter = static_cast<int>(i);
    }
    const QFileInfo info(fileName);
    // The suggested name takes the selected row's extension: "/scans/page.tiff" becomes
    // "/scans/page.tif". A name without a base name is passed as it is.
    request.fileName = info.completeBaseName().isEmpty()
                           ? fileName
                           : info.path() + QLatin1Char('/') + info.completeBaseName() +
                                 QLatin1Char('.') +
                                 QString::fromUtf8(offered[request.selectedFilter]->extension);
    QString chosen = AfxRunFileDialog(request);
    if (chosen.isEmpty()) return FALSE;
    // A name whose extension the kit cannot write gets the selected row's extension appended:
    // "notes" with the PNG row becomes "notes.png", and "notes.jpg" becomes "notes.jpg.png". An
    // out-of-range row falls back to row 0.
    if (WritableFormatOf(chosen, m_pImage->GetBpp()) == 0) {
        const int row =
            request.selectedFilter >= 0 && request.selectedFilter < static_cast<int>(offered.size())
                ? request.selectedFilter
                : 0;
        chosen += QLatin1Char('.') + QString::fromUtf8(offered[row]->extension);
    }
    fileName = chosen;
    return TRUE;
}

BOOL CVantikDemoDoc::OnSaveDocument(const QString& pathName) {
    if (!m_pImage) return FALSE;
    // The shown page written over its multi-page file would lose the others.
    if (m_nPageCount > 1 && !m_sourcePath.empty() &&
        QFileInfo(pathName) == QFileInfo(QFile::decodeName(m_sourcePath.c_str()))) {
        AfxMessageBox(QStringLiteral(
                          "%1 holds %2 pages; saving the page shown over it would lose the others. "
                          "Choose another name.")
                          .arg(QFileInfo(pathName).fileName())
                          .arg(m_nPageCount),
                      MB_OK);
        return FALSE;
    }
    const int format = WritableFormatOf(pathName, m_pImage->GetBpp());
    if (format == 0) {
        AfxMessageBox(QStringLiteral("Images cannot be saved in the format of %1.")
                          .arg(QFileInfo(pathName).fileName()),
                      MB_OK);
        return FALSE;
    }
    std::vector<uint8_t> bytes;
    // The image is encoded in memory first, so a failed encode leaves the file on disk untouched.
    if (!m_pImage->Encode(&bytes, format)) {
        AfxMessageBox(QString::fromLocal8Bit(m_pImage->GetLastError()), MB_OK);
        return FALSE;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a write that
    // fails partway keeps the old file.
    QSaveFile file(pathName);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
        AfxMessageBox(QStringLiteral("Cannot save the file %1.").arg(pathName), MB_OK);
        return FALSE;
    }
    // The modified flag is cleared only after the commit succeeded.
    SetModifiedFlag(FALSE);
    return TRUE;
}
