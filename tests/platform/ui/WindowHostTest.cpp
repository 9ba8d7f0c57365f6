// The Qt faces: the main run loop on Qt's event loop, and the window host's input and painting.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <atomic>
#include <thread>

#include "platform/ui/Button.h"
#include "platform/ui/QtRunLoop.h"
#include "platform/ui/WindowHost.h"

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
    EXPECT_EQ(host.qwindow()->size(), QSize(375, 667));

    const QPointF p(120, 110);
    QMouseEvent press(QEvent::MouseButtonPress, p, p, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, p, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(host.qwindow(), &press);
    QCoreApplication::sendEvent(host.qwindow(), &release);
    EXPECT_EQ(presses, 1);

    ASSERT_TRUE(window->setFirstResponder(content));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QCoreApplication::sendEvent(host.qwindow(), &key);
    EXPECT_EQ(content->keys, std::vector<Key>({Key::Left}));

    const QImage shot = host.grab(2);
    EXPECT_EQ(shot.size(), QSize(750, 1334));
    // The window is black where nothing covers it.
    EXPECT_EQ(shot.pixelColor(700, 1300), QColor(Qt::black));
}
