// VantikDemoDoc.h - the viewer's document: one image held by the image kit,
// loaded from a file or made by a command (Decrease Color Depth, Zones).
#pragma once

#include "framework/framework.h"

#include <memory>
#include <string>
#include <vector>

class KitImage;

// Update hint: the document holds a new image.
constexpr LPARAM HINT_NEW_IMAGE = 1025;
// Update hint: the document shows another page of its file; views keep
// their zoom and their window's size.
constexpr LPARAM HINT_NEW_PAGE = 1026;

// The engine's two ways of correcting a page.
enum class ZoneMode { kExact, kClean };

// What one engine run made of a page.
struct ZoneRun {
    std::unique_ptr<KitImage> page;  // the corrected page
    std::vector<CRect> zones;  // picture coordinates, top-left origin, right and bottom exclusive
};

// Runs the engine in mode on page (one bit per pixel) the way the Zones
// commands do: its own context, the page copied into a global block. The
// result's page is null on failure, with *error saying why for the user.
ZoneRun RunZones(const KitImage& page, ZoneMode mode, QString* error);

// Shows the open dialog for image files and opens the chosen file through
// the application; nothing happens when the user cancels.
void PromptOpenImage();
// The open dialog's settings: title, filter rows in order, first row selected.
FileDialogRequest OpenImageRequest();
// The kit format number to write for a path, 0 when the kit cannot write that
// file type for an image of bpp bits: bmp, png, tif/tiff, and pbm for 1 bit.
int WritableFormatOf(const QString& path, int bpp);

class CVantikDemoDoc : public CDocument {
    DECLARE_DYNCREATE(CVantikDemoDoc)

  public:
    CVantikDemoDoc();
    ~CVantikDemoDoc() override;

    void Serialize(CArchive& ar) override;
    BOOL OnNewDocument() override;
    BOOL OnOpenDocument(const QString& pathName) override;
    // Writes the image through the kit to a temporary file beside pathName
    // and renames it over pathName once complete. Refuses to write one page
    // of a multi-page file over that file (Save asks for a new name there).
    BOOL OnSaveDocument(const QString& pathName) override;
    // Asks for a name with the formats the kit can write for this image.
    BOOL DoPromptFileName(QString& fileName) override;

    KitImage* m_pImage = nullptr;  // owned; null without an image

    // Command handlers, public so that tests can run them on a document.
    void OnUpdateDecreaseColorDepth(CCmdUI* pCmdUI);
    void OnDecreaseColorDepth();
    void OnUpdateZones(CCmdUI* pCmdUI);
    void OnZones();
    // Zones in clean mode; enabled as Zones is.
    void OnCleanZones();
    void OnUpdatePagePrev(CCmdUI* pCmdUI);
    void OnUpdatePageNext(CCmdUI* pCmdUI);
    void OnPagePrev();
    void OnPageNext();

    // Pages of the file the document was opened from: the one shown (from
    // 0) and how many the file has (0 for a document not read from a file).
    int GetPage() const { return m_nPage; }
    int GetPageCount() const { return m_nPageCount; }
    // Shows page (from 0) of the file: reads it and tells the views. FALSE,
    // with the kit's error shown, when it cannot be read; the shown page stays.
    BOOL ShowPage(int page);

    // A Zone image knows the run that made it: the page it came from, the
    // zones found and the mode. HasZoneRun is false for other documents.
    bool HasZoneRun() const { return m_pOriginal != nullptr; }
    const KitImage* GetOriginal() const { return m_pOriginal.get(); }
    const std::vector<CRect>& GetZones() const { return m_zones; }
    ZoneMode GetZoneMode() const { return m_zoneMode; }

    // Status bar texts: "2480 x 3508, 1 bpp, 300 dpi"; "Page 2 of 3" (empty
    // for single pages); "3 zones, clean mode" (empty without a zone run).
    QString ImageInfoText() const;
    QString PageText() const;
    QString ZonesText() const;

  protected:
    BOOL LoadImageFile(const QString& pathName);
    // Opens a "Zone image" window with the engine's result for the shown page.
    void MakeZoneImage(ZoneMode mode);
    void OnFileOpen();
    void OnUpdateAlwaysEnabled(CCmdUI* pCmdUI);
    void OnRead();
    void OnSettings();
    void OnUpdateFileSave(CCmdUI* pCmdUI);
    void OnFileSaveImage();
    void OnFileSaveImageAs();

  private:
    std::string m_sourcePath;  // the file read, as the kit takes it
    int32_t m_sourceFormat = 0;
    int m_nPage = 0;
    int m_nPageCount = 0;
    std::unique_ptr<KitImage> m_pOriginal;  // a Zone image's page before correction
    std::vector<CRect> m_zones;
    ZoneMode m_zoneMode = ZoneMode::kExact;
};
