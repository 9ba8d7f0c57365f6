#pragma once
// One screen (or the whole app) in a real window of the phone's size, on the manual main loop,
// over the sample backend.
//
//   class HomeTest : public ScreenFixture {};
//   TEST_F(HomeTest, OpensDetail) {
//       backend().setData("index.php", {...});
//       auto home = std::make_shared<HomeViewController>();
//       show(home);                                       // inside a navigation controller
//       ASSERT_TRUE(waitFor([&] { return findText("片名") != nullptr; }));
//       tap(findText("片名"));                             // through the window's touch path
//       savePng("home_after_tap");
//   }
//
// One sample backend serves every test of a suite; each test starts from a reset backend, a
// fresh sandbox, a fresh application object and the network on WiFi.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/WindowHost.h"
#include "support/SampleBackend.h"
#include "support/TestSandbox.h"

class AppDelegate;

namespace ui {
class SearchBar;
class TabBarController;
class View;
class ViewController;
class Window;
}  // namespace ui

class ScreenFixture : public ::testing::Test {
protected:
    // Held by a test that changes the device (its idiom, its orientation): the device is reset
    // when the test ends, however it ends.
    struct DeviceReset {
        ~DeviceReset();
    };

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static testing_support::SampleBackend& backend() { return *backend_; }
    // Stops the suite's backend (its ports stop answering), and starts it again on the same ports
    // so the addresses the app holds reach it again. The next test's set-up restarts it in any case.
    static void stopBackend();
    static void restartBackend();

    // Makes the screen (inside a navigation controller by default) the window's root and runs
    // the loop until idle.
    void show(std::shared_ptr<ui::ViewController> screen, bool inNavigation = true);
    // Launches the whole app (the tab shell) the way main() does.
    void showApp();
    // The window on screen, once show() or showApp() ran.
    std::shared_ptr<ui::Window> window() const;

    // The first visible view (depth first, front to back among overlays last) whose label text,
    // button title or search bar text equals `text`; null when none.
    ui::View* findText(const std::string& text);
    std::vector<ui::View*> findAllText(const std::string& text);
    ui::View* findId(const std::string& identifier);
    // The same, inside one screen's view only (the screen on top, under a modal, and so on).
    ui::View* findText(const std::string& text, const std::shared_ptr<ui::ViewController>& within);
    ui::View* findId(const std::string& identifier, const std::shared_ptr<ui::ViewController>& within);

    // The screen the user sees: through the tab shell's selected tab, a navigation stack's top and
    // every modal presented on them. Null before anything is shown.
    std::shared_ptr<ui::ViewController> topScreen() const;
    // The tab shell, when the window's root is one.
    std::shared_ptr<ui::TabBarController> tabShell() const;
    // The badge the tab at `index` shows ("" for none).
    std::string tabBadge(size_t index) const;
    // Taps the tab at `index` on the shell's tab bar.
    void tapTab(size_t index);

    // Touches through the window's own touch path, the loop run after each step.
    void tap(ui::View* view);
    void tapAt(ui::Point point);
    // Taps the button of that title on the newest alert, through the window; fails when none has it.
    void tapAlertButton(const std::string& title);
    // Moves one finger from `from` to `to` over `seconds` of virtual time.
    void swipe(ui::Point from, ui::Point to, double seconds);
    // Makes the bar the first responder and types the text key by key (one character a key).
    void type(ui::SearchBar* bar, const std::string& text);
    // Presses the keyboard's return key on whatever has the focus (a search bar searches).
    void pressReturn();

    // Runs posted work (HTTP replies) until `done`, for at most `realSeconds` of real time. The
    // bound is only reached when something is wrong, so it is generous: a loopback reply can take
    // seconds while every test program and a build share the machine.
    bool waitFor(std::function<bool()> done, double realSeconds = 30);
    // Runs the app as it runs for a user until `done`, for at most `realSeconds`: Qt's events (the
    // web engine), work posted by other threads (HTTP, the player) and the virtual clock moved
    // along with real time, so timers and polls fire as they would. `done` is asked once a round,
    // and the engine gets at least as long as each asking took (support/LiveWait.h). A `clockRate`
    // above 1 moves the clock that many virtual seconds per real second, so a poll's budget that
    // must run out does so sooner.
    bool runLive(const std::function<bool()>& done, double realSeconds = 30, double clockRate = 1);
    void advance(double seconds);
    void idle();

    // Renders the window to the tests' output folder at two pixels a point; returns the path.
    // Once hostWindow() ran, the picture is the host's, so native views (web pages) are in it.
    std::string savePng(const std::string& name);
    // Shows the window in a native host, as the app does, so native views paint. Made once per test.
    ui::WindowHost& hostWindow();
    // The colour the native host shows at a point of the window, native views included, read
    // straight from a snapshot's pixels at one pixel a point. hostWindow() must have run.
    ui::Color hostPixel(ui::Point point);

    // The loop goes first, while the test's sandbox still stands.
    testing_support::TestSandbox sandbox;
    base::ScopedManualMainLoop main;

private:
    static inline testing_support::SampleBackend* backend_ = nullptr;
    static inline std::string frontPort_, backPort_;
    std::shared_ptr<AppDelegate> app_;
    std::unique_ptr<ui::WindowHost> host_;
};
