// widgets.h - the Qt windows behind the framework's window classes. Each
// window owns its framework object and forwards the events that matter.
#pragma once

#include "framework.h"

#include <QAbstractScrollArea>
#include <QMainWindow>
#include <QMdiSubWindow>

#include <memory>

class QTimer;

class MainFrameWidget : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainFrameWidget(CMDIFrameWnd* frame);
    ~MainFrameWidget() override;
    CMDIFrameWnd* Frame() const { return m_frame.get(); }
    // Lock keys as last seen pressed (the platform offers no query).
    bool m_capsLock = false;
    bool m_numLock = false;
    bool m_scrollLock = false;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    std::unique_ptr<CMDIFrameWnd> m_frame;
    QTimer* m_idleTimer = nullptr;
};

class ChildFrameWidget : public QMdiSubWindow {
    Q_OBJECT
  public:
    explicit ChildFrameWidget(CMDIChildWnd* frame);
    ~ChildFrameWidget() override;
    CMDIChildWnd* Frame() const { return m_frame.get(); }
    bool m_closing = false;  // set once the window is on its way out

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    std::unique_ptr<CMDIChildWnd> m_frame;
};

class ViewWidget : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit ViewWidget(CView* view);
    ~ViewWidget() override;
    CView* View() const { return m_view.get(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    std::unique_ptr<CView> m_view;
};
