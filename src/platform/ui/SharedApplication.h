#pragma once
// The running app as the screens see it: its window and root screen, the icon badge, the
// status bar, the idle timer, whether it is active, and opening addresses in other apps.
//
// Opening an address is a stand-in: nothing leaves the process. An address opens when its
// scheme is "http", "https" or the store's "itms-apps", or was declared installed, and every opened address is kept so
// tests can read it.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/Device.h"

namespace ui {

class ViewController;
class Window;

enum class StatusBarStyle { Default, LightContent };
enum class ApplicationState { Active, Inactive, Background };

class SharedApplication {
public:
    static SharedApplication& shared();

    // --- window and root screen ---
    std::shared_ptr<Window> window() const { return window_; }
    void setWindow(std::shared_ptr<Window> window);
    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    // Puts the screen's view into the window (made when missing) and lets it appear.
    void setRootViewController(std::shared_ptr<ViewController> root);
    // The screen showing on top: the root's presented chain, into navigation and tab tops.
    std::shared_ptr<ViewController> topViewController() const;

    // Turns the device to `orientation` only when the screen on top supports it; returns whether
    // the device now stands that way.
    bool requestOrientation(InterfaceOrientation orientation);

    // --- app state ---
    long applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(long n) { badge_ = n; }
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
    ApplicationState applicationState() const { return state_; }
    void setApplicationState(ApplicationState state) { state_ = state; }
    bool isActive() const { return state_ == ApplicationState::Active; }

    // --- status bar ---
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden);
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle style);
    // 20 points while shown.
    double statusBarHeight() const { return statusBarHidden_ ? 0 : 20; }

    // --- other apps ---
    bool canOpenURL(const std::string& url) const;
    // Opens (records) the address when it can be opened; returns whether it was.
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return opened_; }
    // Schemes of apps taken as installed ("weixin", "sinaweibo", ...).
    void setInstalledSchemes(std::set<std::string> schemes) { schemes_ = std::move(schemes); }

    // Forgets the window, the root, the badge, the opened addresses and the status bar.
    void reset();

private:
    std::shared_ptr<Window> window_;
    std::shared_ptr<ViewController> root_;
    long badge_ = 0;
    bool idleTimerDisabled_ = false;
    ApplicationState state_ = ApplicationState::Active;
    bool statusBarHidden_ = false;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    std::vector<std::string> opened_;
    std::set<std::string> schemes_;
};

}  // namespace ui
