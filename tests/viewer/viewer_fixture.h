// viewer_fixture.h - a running VantikDemo application for tests: Qt on the
// offscreen platform, settings in a temporary folder, message boxes and file
// dialogs answered by the test.
#pragma once

#include "MainFrm.h"
#include "VantikDemo.h"
#include "VantikDemoDoc.h"
#include "VantikDemoView.h"
#include "framework/framework.h"
#include "kit_image.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << "{";
    for (const QString& text : list) *os << " \"" << text.toStdString() << "\"";
    *os << " }";
}

// The test program's main makes the Qt application (viewer_main.cpp).
inline void EnsureQtApplication() {
    ASSERT_NE(QCoreApplication::instance(), nullptr);
}

class ViewerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EnsureQtApplication(); }

    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           m_dir.filePath(QStringLiteral("settings")));
        AfxSetMessageBoxHook([this](const QString& text, UINT) {
            m_messages << text;
            return IDOK;
        });
        m_app = std::make_unique<CVantikDemoApp>();
    }

    void TearDown() override {
        m_app.reset();
        AfxSetMessageBoxHook(nullptr);
        AfxSetFileDialogHook(nullptr);
    }

    // Runs start-up with these arguments; the main window gets a known size.
    bool Start(const QStringList& arguments = {}) {
        m_app->PrepareInstance(arguments);
        const bool started = m_app->InitInstance() != FALSE;
        if (started) MainWindow()->resize(1000, 800);
        Flush();
        return started;
    }

    // Ends this run and starts a new application object (a restart).
    void Restart() {
        m_app.reset();
        m_app = std::make_unique<CVantikDemoApp>();
    }

    // Lets windows that are on their way out go.
    static void Flush() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    CMainFrame* Frame() const { return dynamic_cast<CMainFrame*>(m_app->m_pMainWnd); }
    QMainWindow* MainWindow() const { return Frame()->MainWindow(); }

    QString TempPath(const QString& name) const { return m_dir.filePath(name); }

    // Writes image to name in the temporary folder with the kit; returns the path.
    QString WriteImage(const KitImage& image, const QString& name, int32_t format) const {
        const QString path = TempPath(name);
        EXPECT_TRUE(image.Save(QFile::encodeName(path).constData(), format))
            << image.GetLastError();
        return path;
    }

    CVantikDemoDoc* Open(const QString& path) {
        auto* doc = dynamic_cast<CVantikDemoDoc*>(m_app->OpenDocumentFile(path));
        Flush();
        return doc;
    }

    // A document window showing image (held by the document from here on).
    CVantikDemoDoc* Show(const KitImage& image) {
        auto* doc =
            dynamic_cast<CVantikDemoDoc*>(m_app->m_pDocTemplate->OpenDocumentFile(QString(), TRUE));
        if (!doc) return nullptr;
        doc->m_pImage = new KitImage(image);
        doc->UpdateAllViews(nullptr, 1025, nullptr);
        Flush();
        return doc;
    }

    CVantikDemoDoc* ActiveDocument() const {
        CMDIChildWnd* child = Frame()->MDIGetActive();
        return child ? dynamic_cast<CVantikDemoDoc*>(child->GetActiveDocument()) : nullptr;
    }

    CVantikDemoView* ViewOf(CVantikDemoDoc* doc) const {
        return doc && !doc->Views().empty() ? dynamic_cast<CVantikDemoView*>(doc->Views().front())
                                            : nullptr;
    }

    bool Enabled(UINT id) const {
        CCmdUI state(id);
        Frame()->QueryCommand(&state);
        return state.m_bEnabled;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CVantikDemoApp> m_app;
    QStringList m_messages;
};

// A 24-bit image with a colour gradient.
inline KitImage MakeColourImage(uint32_t width, uint32_t height) {
    KitImage image;
    image.Create(width, height, 24);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = image.GetRow(y);
        for (uint32_t x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uint8_t>(x * 255 / width);
            row[3 * x + 1] = static_cast<uint8_t>(y * 255 / height);
            row[3 * x + 2] = static_cast<uint8_t>((x + y) & 0xFF);
        }
    }
    return image;
}

// A 1-bit image (entry 0 black, 1 white) from '#' (ink) and '.' rows, each
// character scaled to a cell of scale x scale pixels.
inline KitImage MakeBilevelImage(const std::vector<std::string>& rows, uint32_t scale) {
    KitImage image;
    const auto width = static_cast<uint32_t>(rows.front().size()) * scale;
    const auto height = static_cast<uint32_t>(rows.size()) * scale;
    image.Create(width, height, 1);
    image.SetPaletteColor(0, 0, 0, 0);
    image.SetPaletteColor(1, 255, 255, 255);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = image.GetRow(y);
        for (uint32_t x = 0; x < width; ++x) {
            const bool ink = rows[y / scale][x / scale] == '#';
            if (!ink) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return image;
}

// True when both images have the same size, depth, palette and pixel rows.
inline ::testing::AssertionResult SamePixels(const KitImage& a, const KitImage& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() ||
        a.GetBpp() != b.GetBpp()) {
        return ::testing::AssertionFailure()
               << "size " << a.GetWidth() << "x" << a.GetHeight() << "x" << a.GetBpp() << " vs "
               << b.GetWidth() << "x" << b.GetHeight() << "x" << b.GetBpp();
    }
    for (uint32_t y = 0; y < a.GetHeight(); ++y) {
        for (uint32_t x = 0; x < a.GetWidth(); ++x) {
            const KitRgbQuad p = a.GetPixelColor(x, y);
            const KitRgbQuad q = b.GetPixelColor(x, y);
            if (p.red != q.red || p.green != q.green || p.blue != q.blue) {
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") differs";
            }
        }
    }
    return ::testing::AssertionSuccess();
}
