// The Qt faces: the main run loop on Qt's event loop, and the window host's input and painting.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <atomic>
#include <thread>

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/NativeViewPrivate.h"
#include "platform/ui/QtRunLoop.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowHost.h"
#include "platform/ui/WindowHostSurface.h"
#include "support/TestSandbox.h"

using namespace ui;

TEST(QtRunLoop, RunsPostedAndDelayedTasksInOrderAndStopsOnQuit) {
    auto loop = std::make_shared<QtRunLoop>();
    std::vector<int> order;
    std::atomic<bool> fromThread{false};
    loop->postDelayed(0.02, [&] { order.push_back(3); });
    loop->postDelayed(0.01, [&] { order.push_back(2); });
    loop->post([&] { order.push_back(1); });
    const auto cancelled = loop->postDelayed(0.015, [&] { order.push_back(99); });
    loop->cancel(cancelled);
    std::thread worker([&] {
        loop->post([&] {
            fromThread = loop->isCurrentThread();
        });
    });
    loop->postDelayed(0.03, [&] { loop->quit(); });
    loop->run();
    worker.join();
    EXPECT_EQ(order, std::vector<int>({1, 2, 3}));
    EXPECT_TRUE(fromThread);
}

TEST(WindowHost, MouseBecomesTouchesAndKeysReachTheFirstResponder) {
    struct KeyTaker : View {
        std::vector<Key> keys;
        bool canBecomeFirstResponder() const override { return true; }
        bool keyPressed(const KeyEvent& k) override {
            keys.push_back(k.key);
            return true;
        }
    };
    auto window = std::make_shared<Window>();
    auto content = std::make_shared<KeyTaker>();
    window->setContentView(content);
    auto button = Button::make(ButtonType::System);
    button->setTitle("确定");
    button->setFrame({100, 100, 80, 40});
    content->addSubview(button);
    int presses = 0;
    button->addAction(ControlEvent::TouchUpInside, [&](Control&) { ++presses; });
    WindowHost host(window);
    host.show();
    EXPECT_EQ(Window::keyWindow(), window);
    QWidget& surface = host.surface();
    EXPECT_EQ(surface.size(), QSize(375, 667));

    const QPointF p(120, 110);
    QMouseEvent press(QEvent::MouseButtonPress, p, p, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, p, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&surface, &press);
    QCoreApplication::sendEvent(&surface, &release);
    EXPECT_EQ(presses, 1);
    host.click({120, 110});
    EXPECT_EQ(presses, 2);

    ASSERT_TRUE(window->setFirstResponder(content));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QCoreApplication::sendEvent(&surface, &key);
    EXPECT_EQ(content->keys, std::vector<Key>({Key::Left}));

    const auto shot = host.snapshot(2);
    ASSERT_TRUE(shot);
    EXPECT_EQ(qimage(*shot).size(), QSize(750, 1334));
    // The window is black where nothing covers it.
    EXPECT_EQ(qimage(*shot).pixelColor(700, 1300), QColor(Qt::black));
}

namespace {

// A native view whose widget is a plain coloured panel that counts the clicks it gets.
struct Panel : QWidget {
    int clicks = 0;
    explicit Panel(QColor c) {
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, c);
        setPalette(pal);
    }
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

std::shared_ptr<NativeView> panelView(QColor c, Panel** panel) {
    Application::ensure();
    auto v = std::make_shared<NativeView>();
    *panel = new Panel(c);
    v->native().setWidget(*panel);
    return v;
}

std::shared_ptr<View> painted(const Rect& frame, const Color& c) {
    auto v = std::make_shared<View>(frame);
    v->setBackgroundColor(c);
    return v;
}

}  // namespace

TEST(WindowHost, NativeViewsFollowTheirViewsFrameVisibilityAndOrder) {
    // +------------------------------+   content: white
    // | [green native 20..220]       |   blue painted strip over the green one (after it in order)
    // |   [red native 120..320]      |   red comes after green, so it lies above it
    // +------------------------------+
    auto window = std::make_shared<Window>();
    auto content = painted({0, 0, 375, 667}, Color::white());
    window->setContentView(content);
    Panel* green = nullptr;
    Panel* red = nullptr;
    auto greenView = panelView(Qt::green, &green);
    auto redView = panelView(Qt::red, &red);
    greenView->setFrame({20, 20, 200, 200});
    redView->setFrame({120, 120, 200, 200});
    content->addSubview(greenView);
    auto strip = painted({0, 60, 375, 20}, Color::rgb(0, 0, 255));
    content->addSubview(strip);
    content->addSubview(redView);
    WindowHost host(window);
    host.show();

    auto pixel = [&](double x, double y) { return qimage(*host.snapshot(2)).pixelColor(int(x * 2), int(y * 2)); };
    EXPECT_EQ(pixel(5, 5), QColor(Qt::white));
    EXPECT_EQ(pixel(60, 150), QColor(Qt::green));
    EXPECT_EQ(pixel(200, 200), QColor(Qt::red));      // the later native view lies above
    EXPECT_EQ(pixel(60, 70), QColor(0, 0, 255));      // a painted view after a native one is drawn over it
    EXPECT_EQ(pixel(300, 70), QColor(0, 0, 255));
    EXPECT_EQ(green->parentWidget(), &host.surface());
    const auto picture = testing_support::outputPath("window_host_native_views.png");
    ASSERT_TRUE(host.writePNG(picture, 2));
    QImage fromFile(QString::fromStdString(picture));
    EXPECT_EQ(fromFile.pixelColor(400, 400), QColor(Qt::red));

    // Clicks reach the native widget under the point, and the window's touches elsewhere.
    auto button = Button::make(ButtonType::System);
    button->setFrame({250, 20, 100, 30});
    int presses = 0;
    button->addAction(ControlEvent::TouchUpInside, [&](Control&) { ++presses; });
    content->addSubview(button);
    host.click({60, 150});
    host.click({200, 200});
    host.click({60, 70});  // the painted strip covers the green panel here
    host.click({300, 35});
    EXPECT_EQ(green->clicks, 1);
    EXPECT_EQ(red->clicks, 1);
    EXPECT_EQ(presses, 1);
    // A transparent overlay that lets touches through covers everything: the panels still take
    // their clicks, and the button its taps.
    struct PassThrough : View {
        std::shared_ptr<View> hitTest(Point p, const Event* e) override {
            auto hit = View::hitTest(p, e);
            return hit.get() == this ? nullptr : hit;
        }
    };
    auto overlay = std::make_shared<PassThrough>();
    overlay->setFrame(window->bounds());
    window->presentOverlay(overlay);
    host.click({200, 200});
    host.click({300, 35});
    EXPECT_EQ(red->clicks, 2);
    EXPECT_EQ(presses, 2);
    overlay->removeFromSuperview();

    // Order: brought to the front, the green view lies above the red one and above the strip.
    content->bringSubviewToFront(greenView.get());
    EXPECT_EQ(pixel(200, 200), QColor(Qt::green));
    EXPECT_EQ(pixel(60, 70), QColor(Qt::green));

    // Frame: the widget follows a moved view, also one moved inside a moved parent.
    greenView->setFrame({0, 400, 100, 100});
    EXPECT_EQ(pixel(50, 450), QColor(Qt::green));
    EXPECT_EQ(pixel(60, 150), QColor(Qt::white));
    EXPECT_EQ(green->geometry(), QRect(0, 400, 100, 100));

    // Visibility: a hidden view, or one under a hidden parent, hides its widget.
    greenView->setHidden(true);
    EXPECT_EQ(pixel(50, 450), QColor(Qt::white));
    EXPECT_FALSE(green->isVisible());
    greenView->setHidden(false);
    content->setHidden(true);
    EXPECT_EQ(pixel(200, 200), QColor(Qt::black));
    content->setHidden(false);

    // A view taken out of the window takes its widget back; the host no longer shows it.
    redView->removeFromSuperview();
    EXPECT_EQ(pixel(200, 200), QColor(Qt::white));
    EXPECT_EQ(red->parentWidget(), nullptr);
    QPointer<QWidget> redWidget(red);
    redView.reset();
    EXPECT_TRUE(redWidget.isNull());
}

TEST(WindowHost, AHostThatGoesGivesTheNativeWidgetsBackToTheirViews) {
    auto window = std::make_shared<Window>();
    Panel* green = nullptr;
    auto view = panelView(Qt::green, &green);
    view->setFrame({0, 0, 100, 100});
    window->setContentView(view);
    QPointer<QWidget> widget(green);
    {
        WindowHost host(window);
        host.show();
        host.syncNativeViews();
        EXPECT_TRUE(widget->isVisible());
    }
    ASSERT_FALSE(widget.isNull());
    EXPECT_EQ(widget->parentWidget(), nullptr);
    EXPECT_FALSE(widget->isVisible());
    // A new host shows it again.
    WindowHost again(window);
    again.show();
    EXPECT_EQ(qimage(*again.snapshot(1)).pixelColor(50, 50), QColor(Qt::green));
}

namespace {

// The device back upright, and the screen a portrait phone, whatever a test did.
struct UprightAfterwards {
    ~UprightAfterwards() {
        Device::current().reset();
        Screen::main().setBounds({0, 0, 375, 667});
    }
};

// A screen that keeps a native panel in its top right corner and a button in its bottom right
// one, whichever way the device is turned.
//   +---------------[panel]+
//   |                      |
//   |             [button] |
//   +----------------------+
struct Corners : View {
    std::shared_ptr<NativeView> panel;
    std::shared_ptr<Button> button;
    Panel* green = nullptr;
    int presses = 0;
    void layoutSubviews() override {
        const Rect b = bounds();
        panel->setFrame({b.width() - 100, 0, 100, 100});
        button->setFrame({b.width() - 90, b.height() - 50, 80, 40});
    }
    // White, a green native panel and a blue button that counts its presses.
    static std::shared_ptr<Corners> make() {
        auto content = std::make_shared<Corners>();
        content->setBackgroundColor(Color::white());
        content->panel = panelView(Qt::green, &content->green);
        content->button = Button::make(ButtonType::Custom);
        content->button->setBackgroundColor(Color::rgb(0, 0, 255));
        Corners* self = content.get();
        content->button->addAction(ControlEvent::TouchUpInside, [self](Control&) { ++self->presses; });
        content->addSubview(content->panel);
        content->addSubview(content->button);
        return content;
    }
};

}  // namespace

TEST(WindowHost, TheWindowTurnsWithTheDeviceAndNothingIsScaled) {
    UprightAfterwards upright;
    auto window = std::make_shared<Window>();
    auto content = Corners::make();
    Panel*& green = content->green;
    int& presses = content->presses;
    window->setContentView(content);
    WindowHost host(window);
    host.show();
    QWidget& surface = host.surface();

    struct Turn {
        InterfaceOrientation orientation;
        QSize size;
    };
    for (const Turn& turn : {Turn{InterfaceOrientation::LandscapeRight, {667, 375}},
                             Turn{InterfaceOrientation::Portrait, {375, 667}}}) {
        SCOPED_TRACE(turn.size.width());
        Device::current().setOrientation(turn.orientation);
        // The widget turns at once, before anything repaints.
        EXPECT_EQ(surface.size(), turn.size);
        host.syncNativeViews();
        EXPECT_EQ(green->geometry(), QRect(turn.size.width() - 100, 0, 100, 100));
        // What the window shows is the tree at its own size: the corners are where the tree has them.
        const QImage shown = qimage(*host.snapshot(1));
        ASSERT_EQ(shown.size(), turn.size);
        const int w = turn.size.width(), h = turn.size.height();
        EXPECT_EQ(shown.pixelColor(w - 50, 50), QColor(Qt::green));
        EXPECT_EQ(shown.pixelColor(w - 50, h - 30), QColor(0, 0, 255));
        EXPECT_EQ(shown.pixelColor(10, h - 10), QColor(Qt::white));
        // A click where the button shows presses it.
        const int before = presses;
        host.click({w - 50.0, h - 30.0});
        EXPECT_EQ(presses, before + 1);
    }
}

TEST(WindowHost, AWindowOfAnotherSizeThanTheTreeShowsItUnscaledFromTheTopLeft) {
    UprightAfterwards upright;
    auto window = std::make_shared<Window>();
    auto content = Corners::make();
    Panel*& green = content->green;
    int& presses = content->presses;
    struct Toucher : View {
        int began = 0;
        void touchesBegan(const TouchSet&, const Event&) override { ++began; }
    };
    auto backdrop = std::make_shared<Toucher>();
    window->setContentView(backdrop);
    backdrop->addSubview(content);
    content->setFrame(window->bounds());
    WindowHost host(window);
    host.show();
    QWidget& surface = host.surface();

    // A window system that ignores the size hints: a user stretched the window, or the window
    // manager kept the old size when the device turned.
    const auto giveSize = [&](QSize size) {
        surface.setMinimumSize(0, 0);
        surface.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        surface.resize(size);
        host.syncNativeViews();
    };
    giveSize({500, 800});
    QImage shown = qimage(*host.snapshot(1));
    ASSERT_EQ(shown.size(), QSize(500, 800));
    EXPECT_EQ(shown.pixelColor(325, 50), QColor(Qt::green));
    EXPECT_EQ(shown.pixelColor(325, 637), QColor(0, 0, 255));
    EXPECT_EQ(shown.pixelColor(450, 700), QColor(Qt::black));
    EXPECT_EQ(green->geometry(), QRect(275, 0, 100, 100));
    host.click({325, 637});
    EXPECT_EQ(presses, 1);
    // Beyond the tree there is nothing to touch.
    const int began = backdrop->began;
    host.click({450, 700});
    EXPECT_EQ(backdrop->began, began);

    // Turned while the window stays upright: the landscape tree is cut, never squeezed.
    Device::current().setOrientation(InterfaceOrientation::LandscapeRight);
    content->setFrame(window->bounds());
    giveSize({375, 667});
    shown = qimage(*host.snapshot(1));
    ASSERT_EQ(shown.size(), QSize(375, 667));
    EXPECT_EQ(shown.pixelColor(10, 10), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(10, 500), QColor(Qt::black));
    EXPECT_EQ(green->geometry(), QRect(567, 0, 100, 100));
    host.click({10, 10});
    EXPECT_EQ(backdrop->began, began + 1);
}
