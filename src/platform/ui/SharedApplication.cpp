/*
 * Implements the process-wide application object, created on the first call to shared(). It owns
 * the window and root controller and records status bar, URL and orientation requests. reset puts
 * every field back to its starting value.
 */
#include "platform/ui/SharedApplication.h"

#include "platform/base/Text.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

SharedApplication& SharedApplication::shared() {
    static SharedApplication app;
    return app;
}

void SharedApplication::setWindow(std::shared_ptr<Window> window) { window_ = std::move(window); }

void SharedApplication::setRootViewController(std::shared_ptr<ViewController> root) {
    // A window is made on demand, even when the root is unchanged.
    if (!window_) window_ = std::make_shared<Window>();
    if (root_ == root) return;
    auto old = root_;
    // Appearance callbacks bracket the swap. The old root begins disappearing and the new one
    // appearing before the content view changes, and both end afterwards. An old root whose view
    // never loaded gets no callbacks.
    if (old && old->isViewLoaded()) old->beginAppearanceTransition(false, false);
    root_ = std::move(root);
    if (root_) {
        auto view = root_->view();
        root_->beginAppearanceTransition(true, false);
        window_->setContentView(view);
    } else {
        window_->setContentView(nullptr);
    }
    if (old && old->isViewLoaded()) old->endAppearanceTransition();
    if (root_) root_->endAppearanceTransition();
}

std::shared_ptr<ViewController> SharedApplication::topViewController() const {
    auto vc = root_;
    while (vc) {
        // Follows presented controllers first, then a navigation stack's top, then a tab's
        // selection, repeating until none applies. Tabs selecting a navigation stack whose top
        // presented a modal yields the modal.
        if (auto presented = vc->presentedViewController()) {
            vc = presented;
        } else if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc); nav && nav->topViewController()) {
            vc = nav->topViewController();
        } else if (auto tabs = std::dynamic_pointer_cast<TabBarController>(vc); tabs && tabs->selectedViewController()) {
            vc = tabs->selectedViewController();
        } else {
            break;
        }
    }
    return vc;
}

void SharedApplication::setStatusBarHidden(bool hidden) {
    // An unchanged value skips the relayout.
    if (hidden == statusBarHidden_) return;
    statusBarHidden_ = hidden;
    // The layout guides of every screen depend on the bar.
    if (window_) {
        window_->setNeedsLayout();
        if (auto content = window_->contentView()) content->setNeedsLayout();
    }
}

void SharedApplication::setStatusBarStyle(StatusBarStyle style) { statusBarStyle_ = style; }

bool SharedApplication::canOpenURL(const std::string& url) const {
    const auto colon = url.find(':');
    // A scheme must precede the colon: "mailto:x" has one, but ":x" and "x" do not. Schemes
    // compare lower-cased, so "HTTPS:" matches.
    if (colon == std::string::npos || colon == 0) return false;
    const std::string scheme = base::Text::toLower(url.substr(0, colon));
    // The store app is part of the system, so its pages always open.
    return scheme == "http" || scheme == "https" || scheme == "itms-apps" || schemes_.count(scheme) > 0;
}

bool SharedApplication::openURL(const std::string& url) {
    if (!canOpenURL(url)) return false;
    // Opening only records the URL in opened_.
    opened_.push_back(url);
    return true;
}

void SharedApplication::reset() {
    root_.reset();
    window_.reset();
    badge_ = 0;
    idleTimerDisabled_ = false;
    state_ = ApplicationState::Active;
    statusBarHidden_ = false;
    statusBarStyle_ = StatusBarStyle::Default;
    opened_.clear();
    schemes_.clear();
}

bool SharedApplication::requestOrientation(InterfaceOrientation orientation) {
    auto& device = Device::current();
    // Being in that orientation already succeeds without consulting any controller. Otherwise the
    // top controller's supported mask decides, and no controller means refusal.
    if (device.orientation() == orientation) return true;
    auto top = topViewController();
    if (!top || !orientationInMask(orientation, top->supportedInterfaceOrientations())) return false;
    device.setOrientation(orientation);
    return true;
}

}  // namespace ui
