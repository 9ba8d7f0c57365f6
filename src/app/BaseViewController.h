#pragma once
// The base of the app's screens: an arrow-only back item for the next screen, a one-button
// alert, a short text overlay, page-view reports to both analytics services, and the two WeChat
// share buttons. Every screen calls viewDidLoad() of this class first from its own set-up.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ProgressHud.h"
#include "platform/ui/ViewController.h"
#include "util/VerLayoutButton.h"

class BaseViewController : public ui::ViewController {
public:
    // How long a text overlay stays.
    static constexpr double kHudSeconds = 2.0;

    void viewDidLoad() override;

    // An alert with one cancel button that does nothing but close it.
    void showWaring(const std::string& title, const std::string& message, const std::string& cancelTile);
    // Shows the text over `view` for two seconds; a newer text replaces one still showing.
    void showHud(const std::string& text, const std::shared_ptr<ui::View>& showView);
    // Entering reports a page start to both services; leaving reports the page end to the
    // page-and-event service only.
    void logPageView(const std::string& pageName, bool isEnter);

    // "微信好友" and "微信朋友圈", in that order, for the share sheet's row.
    std::vector<std::shared_ptr<VerLayoutButton>> shareArray();
    static std::shared_ptr<VerLayoutButton> createShareButton(const std::string& imageName,
                                                              const std::optional<std::string>& highlightedName,
                                                              const std::string& title);

    // The overlay showing now, or none.
    const std::shared_ptr<ui::ProgressHud>& hud() const { return hud_; }

private:
    std::shared_ptr<ui::ProgressHud> hud_;
};
