/*
 * Shows a Window inside a Qt widget and turns mouse and key input into its touches and keys. The
 * Surface, a top-level PaintedLayer, paints the view tree up to the first native view. Each sync()
 * reparents the native widgets into it in paint order, each followed by a PaintedLayer masked to
 * the painted views after it, which draws the tree from that native view to the next. The window's
 * display handler resizes the surface, repaints it and queues at most one sync at a time.
 */
#include "platform/ui/WindowHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cmath>

#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/NativeViewPrivate.h"
#include "platform/ui/Painter.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/WindowHostSurface.h"

namespace ui {

namespace {

Key keyFor(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Left: return Key::Left;
    case Qt::Key_Right: return Key::Right;
    case Qt::Key_Up: return Key::Up;
    case Qt::Key_Down: return Key::Down;
    case Qt::Key_Return:
    case Qt::Key_Enter: return Key::Return;
    case Qt::Key_Escape: return Key::Escape;
    case Qt::Key_Backspace: return Key::Backspace;
    case Qt::Key_Tab: return Key::Tab;
    case Qt::Key_Space: return Key::Space;
    default: return Key::Other;
    }
}

// Rounds outward so partly covered pixels are included: {1.5, 2.2, 10, 3} spans x 1 to 12 and y 2
// to 6, giving QRect(1, 2, 11, 4).
QRect pixelRect(const Rect& r) {
    const int x0 = static_cast<int>(std::floor(r.minX())), y0 = static_cast<int>(std::floor(r.minY()));
    const int x1 = static_cast<int>(std::ceil(r.maxX())), y1 = static_cast<int>(std::ceil(r.maxY()));
    return {x0, y0, x1 - x0, y1 - y0};
}

// Hidden views, hidden layers and a combined opacity of 0.001 or less count as not shown, and
// walk() skips their whole subtree.
bool shown(const View& v) { return !v.isHidden() && !v.layer().isHidden() && v.alpha() * v.layer().opacity() > 0.001; }

// The visible native views in paint order, and for the stretch after each one the region its
// painted views cover, in window points.
struct Stacking {
    struct Native {
        std::shared_ptr<NativeView> view;
        QRect rect;
        QRegion above;
    };
    std::vector<Native> natives;

    // Walks depth-first in subview order. A native view's own subviews are not walked, and one
    // without a widget is skipped entirely. Painted views after a native view add their unclipped
    // window rect to that native view's region. Views before the first native view add nothing,
    // since the surface itself draws them.
    void walk(View& v) {
        if (!shown(v)) return;
        if (auto* native = dynamic_cast<NativeView*>(&v)) {
            if (native->native().widget) {
                natives.push_back({std::static_pointer_cast<NativeView>(native->shared_from_this()),
                                   pixelRect(v.convertRect(v.bounds(), nullptr)), {}});
            }
            return;
        }
        if (!natives.empty()) natives.back().above += pixelRect(v.convertRect(v.bounds(), nullptr));
        for (const auto& child : v.subviews()) walk(*child);
    }
};

}  // namespace

PaintedLayer::PaintedLayer(Window& window, const double& renderScale, QWidget* parent)
    : QWidget(parent), window_(window), renderScale_(renderScale) {
    setFocusPolicy(Qt::StrongFocus);
}

void PaintedLayer::setSegment(std::weak_ptr<View> from, std::weak_ptr<View> until) {
    // A layer with a from-view draws above that native view; one with none is the surface's base
    // layer.
    above_ = !from.expired();
    from_ = std::move(from);
    until_ = std::move(until);
}

void PaintedLayer::paintEvent(QPaintEvent*) {
    // renderScale_ is shared with the Surface by reference. A value of 0 means use the widget's
    // device pixel ratio, and render() sets it only for the length of one snapshot.
    const double ratio = renderScale_ > 0 ? renderScale_ : devicePixelRatioF();
    const auto from = from_.lock();
    const auto until = until_.lock();
    // A layer above a native view that has gone has nothing of its own left to draw.
    if (above_ && !from) return;
    // Drawn through an image of ours, so fonts meet the 96-dpi device they are sized for. The tree
    // keeps its own size whatever the window system made of the widget: nothing is scaled, so a
    // touch lands on what is drawn under it, and anything beyond the tree stays black.
    const QImage frame = Painter::render(window_, ratio, from.get(), until.get());
    const Rect b = window_.bounds();
    const QRectF tree(0, 0, b.width(), b.height());
    QPainter p(this);
    p.drawImage(tree, frame);
    if (above_) return;
    const QRegion beyond = QRegion(rect()).subtracted(QRegion(tree.toAlignedRect()));
    for (const QRect& r : beyond) p.fillRect(r, Qt::black);
}

bool PaintedLayer::inTree(const QPointF& p) const {
    const Rect b = window_.bounds();
    return p.x() >= 0 && p.y() >= 0 && p.x() < b.width() && p.y() < b.height();
}

void PaintedLayer::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // A painted layer above a native view may cover it with views that let touches through (a
    // transparent overlay): where the tree's own hit test finds the native view, the press and
    // the rest of its gesture go to its widget.
    forwardTo_ = nullptr;
    tracking_ = false;
    if (!inTree(e->position())) return;
    const Point p{e->position().x(), e->position().y()};
    if (auto* native = dynamic_cast<NativeView*>(window_.hitTest(p, nullptr).get())) {
        if (QWidget* w = native->native().widget; w && w->isVisible()) {
            // The widget is a sibling of a layer above it: map through the screen.
            const QPoint inW = w->mapFromGlobal(mapToGlobal(e->position().toPoint()));
            // The deepest child under the point takes the press. Later moves and the release
            // follow it there until the release clears forwardTo_.
            QWidget* target = w->childAt(inW);
            forwardTo_ = target ? target : w;
            forward(e);
            return;
        }
    }
    tracking_ = true;
    window_.sendTouch(TouchPhase::Began, p);
}

void PaintedLayer::mouseMoveEvent(QMouseEvent* e) {
    if (forwardTo_) {
        forward(e);
        return;
    }
    if (tracking_ && (e->buttons() & Qt::LeftButton)) window_.sendTouch(TouchPhase::Moved, {e->position().x(), e->position().y()});
}

void PaintedLayer::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (forwardTo_) {
        forward(e);
        forwardTo_ = nullptr;
        return;
    }
    if (!tracking_) return;
    tracking_ = false;
    window_.sendTouch(TouchPhase::Ended, {e->position().x(), e->position().y()});
}

void PaintedLayer::forward(QMouseEvent* e) {
    const QPointF local = forwardTo_->mapFromGlobal(mapToGlobal(e->position()));
    // The copy keeps the type, buttons and modifiers and changes only the position to the target's
    // coordinates; sendEvent delivers it synchronously.
    QMouseEvent copy(e->type(), local, local, e->globalPosition(), e->button(), e->buttons(), e->modifiers());
    QApplication::sendEvent(forwardTo_, &copy);
}

void PaintedLayer::keyPressEvent(QKeyEvent* e) {
    KeyEvent k;
    k.key = keyFor(e->key());
    k.text = e->text().toStdString();
    k.shift = e->modifiers() & Qt::ShiftModifier;
    k.control = e->modifiers() & Qt::ControlModifier;
    window_.sendKey(k);
}

WindowHost::Surface::Surface(Window& window) : PaintedLayer(window, renderScale_) {
    setWindowTitle(QStringLiteral("app"));
    followWindow();
}

void WindowHost::Surface::followWindow() {
    const Rect b = window_.bounds();
    const QSize size(static_cast<int>(std::ceil(b.width())), static_cast<int>(std::ceil(b.height())));
    // Unchanged or empty sizes are ignored, so repeated display requests do not resize. Sizes are
    // rounded up, so a width of 390.5 gives 391.
    if (size == treeSize_ || size.isEmpty()) return;
    treeSize_ = size;
    // A phone screen is not resized by hand; it turns. The fixed size tells the window manager so,
    // and turning the window changes it.
    setFixedSize(size);
}

WindowHost::Surface::~Surface() { releaseNatives(); }

void WindowHost::Surface::paintEvent(QPaintEvent* e) {
    window_.clearNeedsDisplay();
    PaintedLayer::paintEvent(e);
    // While animations run, each paint schedules another sync about 16 ms later, roughly 60 frames
    // a second, so frames keep coming without display requests.
    if (Animator::hasRunningAnimations()) QTimer::singleShot(16, this, [this] { sync(); });
}

void WindowHost::Surface::closeEvent(QCloseEvent* e) {
    e->accept();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        // Closing this window ends the app only when no other visible top-level window remains;
        // popups, tooltips and splash screens do not count.
        if (w != this && w->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen) return;
    }
    Application::allWindowsClosed();
}

void WindowHost::Surface::scheduleSync() {
    // Coalesces requests: only one zero-delay sync is queued at a time, however many display
    // requests arrive before it runs.
    if (syncQueued_) return;
    syncQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        syncQueued_ = false;
        sync();
    });
}

void WindowHost::Surface::sync() {
    window_.layoutIfNeeded();
    Stacking stacking;
    stacking.walk(window_);
    const auto& natives = stacking.natives;

    // The surface itself draws from the start of the tree up to the first native view, or the
    // whole tree when there is none. layers_ is then trimmed or grown to one layer per native
    // view.
    setSegment({}, natives.empty() ? std::weak_ptr<View>() : natives.front().view);
    while (layers_.size() > natives.size()) layers_.pop_back();
    while (layers_.size() < natives.size()) layers_.push_back(std::make_unique<PaintedLayer>(window_, renderScale_, this));

    std::vector<QPointer<QWidget>> attached;
    for (size_t i = 0; i < natives.size(); ++i) {
        QWidget* w = natives[i].view->native().widget;
        if (w->parentWidget() != this) w->setParent(this);
        w->setGeometry(natives[i].rect);
        w->show();
        // Raising the widget and then its layer, in paint order, gives the stacking native, layer,
        // native, layer. Each layer thus sits above its own native view and below the next one.
        w->raise();
        attached.emplace_back(w);

        PaintedLayer& layer = *layers_[i];
        layer.setSegment(natives[i].view, i + 1 < natives.size() ? natives[i + 1].view : std::weak_ptr<View>());
        layer.setGeometry(rect());
        const QRegion above = natives[i].above.intersected(rect());
        if (above.isEmpty()) {
            layer.hide();
        } else {
            layer.setMask(above);
            layer.show();
            layer.raise();
            layer.update();
        }
    }
    // Widgets attached last time that are no longer visible natives are hidden and unparented, so
    // the surface neither shows them nor deletes them with itself. QPointer entries become null
    // once their widget is destroyed.
    for (auto& w : natives_) {
        if (w && w->parentWidget() == this && std::find(attached.begin(), attached.end(), w) == attached.end()) {
            w->hide();
            w->setParent(nullptr);
        }
    }
    natives_ = std::move(attached);
    update();
}

void WindowHost::Surface::releaseNatives() {
    for (auto& w : natives_) {
        if (!w) continue;
        w->hide();
        w->setParent(nullptr);
    }
    natives_.clear();
}

QImage WindowHost::Surface::render(double scale) {
    sync();
    // The image is the widget size times the scale, so 390 by 844 at scale 3 gives 1170 by 2532
    // pixels. The device pixel ratio is set for drawing, then put back to 1 so callers see plain
    // pixels.
    QImage image(static_cast<int>(std::ceil(width() * scale)), static_cast<int>(std::ceil(height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    renderScale_ = scale;
    QWidget::render(&image);
    renderScale_ = 0;
    image.setDevicePixelRatio(1);
    return image;
}

WindowHost::WindowHost(std::shared_ptr<Window> window) : window_(std::move(window)) {
    Application::ensure();
    surface_ = std::make_unique<Surface>(*window_);
    Surface* s = surface_.get();
    // The handler holds a raw pointer to the surface, which is why the destructor clears it before
    // destroying the surface.
    window_->setDisplayHandler([s] {
        // The window turned (its frame changed with the device's orientation): the widget turns
        // with it at once, so what the window system shows and where touches land agree.
        s->followWindow();
        s->update();
        s->scheduleSync();
    });
}

WindowHost::~WindowHost() {
    window_->setDisplayHandler({});
    surface_.reset();
}

void WindowHost::show() {
    window_->makeKeyAndVisible();
    surface_->show();
    surface_->sync();
}

std::shared_ptr<Image> WindowHost::snapshot(double scale) const {
    return makeImage(surface_->render(scale), scale);
}

bool WindowHost::writePNG(const std::string& path, double scale) const {
    return surface_->render(scale).save(QString::fromStdString(path), "PNG");
}

void WindowHost::syncNativeViews() { surface_->sync(); }

void WindowHost::sendMouse(TouchPhase phase, Point point) {
    surface_->sync();
    const QPointF at(point.x, point.y);
    // The child at the point may be a native widget or a painted layer, and the event is sent
    // straight to it in that widget's coordinates.
    QWidget* target = surface_->childAt(at.toPoint());
    if (!target) target = surface_.get();
    const QPointF local = target->mapFrom(surface_.get(), at);
    const QPointF global = surface_->mapToGlobal(at);
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons = Qt::LeftButton;
    // A move is sent with the left button held, and Cancelled is sent as a release because the
    // mouse has no cancel.
    if (phase == TouchPhase::Began) {
        type = QEvent::MouseButtonPress;
        button = Qt::LeftButton;
    } else if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        type = QEvent::MouseButtonRelease;
        button = Qt::LeftButton;
        buttons = Qt::NoButton;
    }
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void WindowHost::click(Point point) {
    sendMouse(TouchPhase::Began, point);
    sendMouse(TouchPhase::Ended, point);
}

}  // namespace ui
