#pragma once
// The Qt side of the window host, for platform code and tests only (the app never includes it).
//
// The surface is a widget that paints the tree up to the first native view; each native view's
// widget is a child of the surface at the view's frame, and above each one a painted layer draws
// what comes after it in the tree, masked to those views so input elsewhere reaches the widget.

#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/ui/WindowHost.h"

namespace ui {

class NativeView;

// One stretch of the tree's paint order drawn into a widget; mouse and keys go to the window.
class PaintedLayer : public QWidget {
public:
    PaintedLayer(Window& window, const double& renderScale, QWidget* parent = nullptr);
    void setSegment(std::weak_ptr<View> from, std::weak_ptr<View> until);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

    // Whether a point of the widget lies on the tree (the window system may have made the widget
    // larger than the tree; nothing there takes touches).
    bool inTree(const QPointF& p) const;

    Window& window_;

private:
    void forward(QMouseEvent* e);

    const double& renderScale_;
    QPointer<QWidget> forwardTo_;
    std::weak_ptr<View> from_;
    std::weak_ptr<View> until_;
    bool above_ = false;
    bool tracking_ = false;
};

class WindowHost::Surface : public PaintedLayer {
public:
    explicit Surface(Window& window);
    ~Surface() override;

    // Lays out the tree, then places, shows, hides and stacks the native widgets and the painted
    // layers above them, and repaints.
    void sync();
    // A sync on the next turn of the event loop (repaint requests come mid-change).
    void scheduleSync();
    // Takes the tree's size when it changed (the device turned); the window's widget is resized.
    void followWindow();
    // Gives every borrowed native widget back to its view, hidden.
    void releaseNatives();
    // The whole window, native widgets included, at `scale` pixels per point.
    QImage render(double scale);
    // The painted layers above native views, bottom first (tests).
    const std::vector<std::unique_ptr<PaintedLayer>>& layers() const { return layers_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    // The window manager's close: the window goes, and with the last one the app's loop.
    void closeEvent(QCloseEvent* e) override;

private:
    double renderScale_ = 0;
    QSize treeSize_;
    bool syncQueued_ = false;
    std::vector<std::unique_ptr<PaintedLayer>> layers_;
    std::vector<QPointer<QWidget>> natives_;
};

}  // namespace ui
