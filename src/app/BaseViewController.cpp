/*
 * Shared behaviour for the app's screens: the back item set-up, a one-button alert, a timed text
 * overlay kept in hud_, analytics page reports, and the share buttons. showHud is the only method
 * with state. Each call replaces the overlay in hud_, and the overlay's hidden handler clears hud_
 * when it goes by itself.
 */
#include "app/BaseViewController.h"

#include "platform/services/Analytics.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Font.h"
#include "platform/ui/NavigationItem.h"
#include "util/UIView_AutoLayoutView.h"

void BaseViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // The next screen's back button shows the arrow alone.
    navigationItem()->setBackBarButtonItem(ui::BarButtonItem::withTitle("", ui::BarButtonItemStyle::Plain, {}));
}

void BaseViewController::showWaring(const std::string& title, const std::string& message,
                                    const std::string& cancelTile) {
    ui::AlertView::make(title, message, {}, cancelTile)->show();
}

void BaseViewController::showHud(const std::string& text, const std::shared_ptr<ui::View>& showView) {
    // A call while an overlay still shows takes it down at once, without animation, so two texts
    // never stack.
    if (hud_) {
        hud_->hide(false);
        hud_.reset();
    }
    // A null view only clears the current overlay.
    if (!showView) return;
    auto hud = ui::ProgressHud::make(view());
    hud->setMode(ui::ProgressHudMode::Text);
    hud->setRemoveFromSuperViewOnHide(true);
    // The overlay only tells; the screen beneath stays usable.
    hud->setUserInteractionEnabled(false);
    // Weak captures: hud_ owns the overlay and the overlay owns this handler, so strong ones would
    // keep both alive.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    std::weak_ptr<ui::ProgressHud> weakHud = hud;
    hud->setHiddenHandler([weakSelf, weakHud] {
        auto self = std::static_pointer_cast<BaseViewController>(weakSelf.lock());
        // The pointer check keeps an older overlay, hidden late, from clearing a newer one already
        // in hud_.
        if (self && self->hud_ && self->hud_ == weakHud.lock()) self->hud_.reset();
    });
    showView->addSubview(hud);
    hud->setLabelText(text);
    hud->show(true);
    // Shown with animation, then hidden by itself after kHudSeconds, which fires the handler
    // above.
    hud->hide(true, kHudSeconds);
    hud_ = std::move(hud);
}

void BaseViewController::logPageView(const std::string& pageName, bool isEnter) {
    if (isEnter) {
        services::Analytics::umeng().beginLogPageView(pageName);
        services::Analytics::google().sendScreenView(pageName);
    } else {
        services::Analytics::umeng().endLogPageView(pageName);
    }
}

std::vector<std::shared_ptr<VerLayoutButton>> BaseViewController::shareArray() {
    return {
        createShareButton("share_wechat_normal", "share_wechat_highlighted", "微信好友"),
        createShareButton("share_pyq_normal", "share_pyq_highlighted", "微信朋友圈"),
    };
}

std::shared_ptr<VerLayoutButton> BaseViewController::createShareButton(const std::string& imageName,
                                                                       const std::optional<std::string>& highlightedName,
                                                                       const std::string& title) {
    auto button = newAutoLayoutView<VerLayoutButton>();
    button->setImage(ui::Image::named(imageName), ui::ControlStates::Normal);
    // With no highlighted name, only the normal image is set.
    if (highlightedName) button->setImage(ui::Image::named(*highlightedName), ui::ControlStates::Highlighted);
    button->setTitle(title, ui::ControlStates::Normal);
    button->setTitleColor(ui::Color(0.4, 0.4, 0.4, 1.0), ui::ControlStates::Normal);
    button->titleLabel()->setFont(ui::Font::systemFont(13));
    return button;
}
