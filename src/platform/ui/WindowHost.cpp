#include "platform/ui/WindowHost.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Painter.h"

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
}  // namespace

class WindowHost::Surface : public QRasterWindow {
public:
    explicit Surface(ui::Window& w) : window_(w) {
        const Rect b = w.bounds();
        resize(static_cast<int>(b.width()), static_cast<int>(b.height()));
        setTitle(QStringLiteral("app"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const double ratio = devicePixelRatio();
        // Drawn through an image of ours, so fonts meet the 96-dpi device they are sized for.
        const QImage frame = Painter::render(window_, ratio);
        window_.clearNeedsDisplay();
        QPainter p(this);
        p.drawImage(QRectF(0, 0, width(), height()), frame);
        p.end();
        if (Animator::hasRunningAnimations()) QTimer::singleShot(16, this, [this] { update(); });
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) send(TouchPhase::Began, e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (e->buttons() & Qt::LeftButton) send(TouchPhase::Moved, e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) send(TouchPhase::Ended, e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        KeyEvent k;
        k.key = keyFor(e->key());
        k.text = e->text().toStdString();
        k.shift = e->modifiers() & Qt::ShiftModifier;
        k.control = e->modifiers() & Qt::ControlModifier;
        window_.sendKey(k);
    }

private:
    void send(TouchPhase phase, QMouseEvent* e) {
        const QPointF p = e->position();
        window_.sendTouch(phase, {p.x(), p.y()});
    }
    ui::Window& window_;
};

WindowHost::WindowHost(std::shared_ptr<Window> window) : window_(std::move(window)) {
    Application::ensure();
    surface_ = std::make_unique<Surface>(*window_);
    Surface* s = surface_.get();
    window_->setDisplayHandler([s] { s->update(); });
}

WindowHost::~WindowHost() {
    window_->setDisplayHandler({});
    surface_.reset();
}

void WindowHost::show() {
    window_->makeKeyAndVisible();
    surface_->show();
}

QWindow* WindowHost::qwindow() const { return surface_.get(); }

QImage WindowHost::grab(double scale) const { return Painter::render(*window_, scale); }

}  // namespace ui
