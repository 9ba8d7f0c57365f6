// The application object's lifecycle wiring, and the value types whose Qt form sits behind a
// Qt-free header.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <string>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Path.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowHost.h"
#include "platform/ui/WindowHostSurface.h"

using namespace ui;

TEST(Application, FocusChangesMoveTheAppStateAndTellTheLifecycleOnce) {
    SharedApplication::shared().reset();
    std::vector<std::string> heard;
    Application::observe({
        .lastWindowClosed = [&] { heard.push_back("closed"); },
        .didBecomeActive = [&] { heard.push_back("active:" + std::to_string(SharedApplication::shared().isActive())); },
        .willResignActive = [&] { heard.push_back("resign:" + std::to_string(SharedApplication::shared().isActive())); },
    });
    // What the windowing system sends: losing focus twice, then gaining it twice.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(SharedApplication::shared().applicationState(), ApplicationState::Inactive);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(SharedApplication::shared().isActive());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    Application::allWindowsClosed();
    // Resigning is heard while still active, becoming active once the state says so.
    EXPECT_EQ(heard, (std::vector<std::string>{"resign:1", "active:1", "closed"}));

    // A second observe replaces the first without wiring the signals twice.
    int closed = 0;
    Application::observe({.lastWindowClosed = [&] { ++closed; }});
    Application::allWindowsClosed();
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(heard.size(), 3u);
    Application::observe({});
    SharedApplication::shared().reset();
}

// The window manager's close reaches the widget as a close event. Qt's own "last window closed"
// comes only inside its exec, which the app's loop never enters: the host tells the lifecycle
// itself, once no other window stays open.
TEST(Application, ClosingTheLastHostWindowTellsTheLifecycleOnce) {
    base::ScopedManualMainLoop loop;
    int closed = 0;
    Application::observe({.lastWindowClosed = [&] { ++closed; }});
    auto first = std::make_unique<WindowHost>(std::make_shared<Window>(Rect(0, 0, 375, 667)));
    auto second = std::make_unique<WindowHost>(std::make_shared<Window>(Rect(0, 0, 375, 667)));
    first->show();
    second->show();
    ASSERT_TRUE(first->surface().isVisible());

    EXPECT_TRUE(second->surface().close());
    loop->runUntilIdle();
    EXPECT_EQ(closed, 0) << "a window is still open";
    EXPECT_TRUE(first->surface().close());
    loop->runUntilIdle();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(first->surface().isVisible());

    // Hosts the app takes down itself tell nothing more.
    second.reset();
    first.reset();
    loop->runUntilIdle();
    EXPECT_EQ(closed, 1);
    Application::observe({});
    SharedApplication::shared().reset();
}

TEST(ValueTypes, PathCopiesAreIndependentAndAMovedFromPathStaysUsable) {
    Path a = Path::rect({0, 0, 10, 10});
    Path b = a;
    b.addRect({20, 20, 5, 5});
    EXPECT_EQ(a.boundingBox(), Rect(0, 0, 10, 10));
    EXPECT_EQ(b.boundingBox(), Rect(0, 0, 25, 25));
    EXPECT_TRUE(b.contains({22, 22}));
    EXPECT_FALSE(a.contains({22, 22}));

    Path c = std::move(b);
    EXPECT_EQ(c.boundingBox(), Rect(0, 0, 25, 25));
    EXPECT_TRUE(b.isEmpty());  // NOLINT(bugprone-use-after-move): moved-from paths stay valid
    b.moveTo({1, 1});
    b.lineTo({3, 4});
    EXPECT_EQ(b.boundingBox(), Rect(1, 1, 2, 3));
    a = c;
    EXPECT_EQ(qpath(a), qpath(c));
}
