#pragma once
// The bottom share sheet: a dimmed backdrop with a panel that slides up, holding a title, rows
// of share buttons and a "取消" button. A tap on a share button tells the delegate the button's
// index path (row = place in its row, section = the row among the rows that hold buttons); the
// sheet stays. Only the backdrop or "取消" closes it.
//
//   auto sheet = CustomUIActivity::init(navigationController->view(), "分享");
//   sheet->setDelegate(self); sheet->viewsetup({shareArray()}); sheet->show();

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

class CustomUIActivity;

class CustomUIActivityDelegate {
public:
    virtual ~CustomUIActivityDelegate() = default;
    virtual void buttonDidClick(const ui::IndexPath& indexPath) {}
    // The sheet closed and left the screen; it has let go of its delegate.
    virtual void activityDidDismiss(CustomUIActivity& sheet) {}
};

class CustomUIActivity : public ui::View {
public:
    static constexpr double kSlideSeconds = 0.2;
    static constexpr double kRowHeight = 94;
    static constexpr double kTitleHeight = 40;
    static constexpr double kCancelHeight = 44;

    static std::shared_ptr<CustomUIActivity> init(std::shared_ptr<ui::View> targetView, const std::string& title);

    // Held strongly, so the sheet keeps its answerer while it shows; let go once it has closed,
    // so a delegate that keeps its sheet is not kept alive by it.
    void setDelegate(std::shared_ptr<CustomUIActivityDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<CustomUIActivityDelegate>& delegate() const { return delegate_; }
    const std::string& title() const { return title_; }

    // Builds the sheet from rows of buttons; rows without buttons are dropped.
    void viewsetup(const std::vector<std::vector<std::shared_ptr<ui::Button>>>& items);
    void show();
    void dismiss();
    // 94 × rows + 85.
    double panelHeight() const { return panelHeight_; }

    std::shared_ptr<ui::View> view_panel;
    std::shared_ptr<ui::Label> lb_title;
    std::shared_ptr<ui::View> view_btns;
    std::shared_ptr<ui::Button> btn_dismiss;

private:
    void btnClick(ui::Control& sender);

    std::weak_ptr<ui::View> targetView_;
    std::string title_;
    std::vector<std::vector<std::shared_ptr<ui::Button>>> items_;
    std::shared_ptr<CustomUIActivityDelegate> delegate_;
    std::shared_ptr<ui::LayoutConstraint> panelBottom_;
    double panelHeight_ = 0;
    bool dismissing_ = false;
};
