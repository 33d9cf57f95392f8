// VantikDemoDoc.h - the viewer's document: one image held by the image kit,
// loaded from a file or made by a command (Decrease Color Depth, Zones).
#pragma once

#include "framework/framework.h"

#include <string>

class KitImage;

// Update hint: the document holds a new image.
constexpr LPARAM HINT_NEW_IMAGE = 1025;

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
    // and renames it over pathName once complete.
    BOOL OnSaveDocument(const QString& pathName) override;
    // Asks for a name with the formats the kit can write for this image.
    BOOL DoPromptFileName(QString& fileName) override;

    KitImage* m_pImage = nullptr;  // owned; null without an image

    // Command handlers, public so that tests can run them on a document.
    void OnUpdateDecreaseColorDepth(CCmdUI* pCmdUI);
    void OnDecreaseColorDepth();
    void OnUpdateZones(CCmdUI* pCmdUI);
    void OnZones();

protected:
    BOOL LoadImageFile(const QString& pathName);
    void OnFileOpen();
    void OnUpdateAlwaysEnabled(CCmdUI* pCmdUI);
    void OnRead();
    void OnSettings();
    void OnUpdateFileSave(CCmdUI* pCmdUI);
    void OnFileSaveImage();
    void OnFileSaveImageAs();
};
