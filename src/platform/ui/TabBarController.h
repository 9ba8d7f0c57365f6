#pragma once
// Screens side by side behind a bar of tabs: one shows at a time, the bar selects. The bar
// hides while the selected navigation stack holds a screen that hides the bottom bar.

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/TabBar.h"
#include "platform/ui/ViewController.h"

namespace ui {

class TabBarController;

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    // Whether a tapped tab may be selected; nullopt does not answer (it may).
    virtual std::optional<bool> shouldSelectViewController(TabBarController& tabs, ViewController& screen) {
        return std::nullopt;
    }
    virtual void didSelectViewController(TabBarController& tabs, ViewController& screen) {}
};

class TabBarController : public ViewController {
public:
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return screens_; }
    // Replaces the tabs; the selected screen stays selected when it is still there, else the
    // first tab is. Removing a tab is setting the list without it.
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> screens, bool animated = false);
    size_t selectedIndex() const { return selected_; }
    void setSelectedIndex(size_t index);
    std::shared_ptr<ViewController> selectedViewController() const;
    void setSelectedViewController(const std::shared_ptr<ViewController>& screen);
    const std::shared_ptr<TabBar>& tabBar();
    bool isTabBarHidden() const { return tabBarHidden_; }
    // Shows or hides the bar as the selected stack asks; navigation controllers call it.
    void updateTabBarVisibility();

    void setDelegate(std::weak_ptr<TabBarControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

protected:
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;
    double barHeightBelow(const ViewController& child) const override;

private:
    void showSelected();
    void tapped(size_t index);

    std::vector<std::shared_ptr<ViewController>> screens_;
    size_t selected_ = 0;
    std::shared_ptr<TabBar> bar_;
    bool tabBarHidden_ = false;
    std::weak_ptr<TabBarControllerDelegate> delegate_;
};

}  // namespace ui
