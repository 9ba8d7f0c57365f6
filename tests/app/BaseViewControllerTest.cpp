/*
 * Checks the shared helpers of BaseViewController on a bare window: the back item, the text
 * overlay and its timing, page-view logging to the two analytics services, the one-button alert
 * and the share buttons, plus the table-cell setup of BaseCell. Each test gets a fresh screen
 * whose view is the window's content, analytics records cleared, and a manual main loop whose
 * clock moves only when a test advances it, so the overlay's two seconds can be stepped through
 * exactly. TearDown dismisses any alert a test left up.
 */
#include <gtest/gtest.h>

#include "app/BaseCell.h"
#include "app/BaseViewController.h"
#include "platform/base/RunLoop.h"
#include "platform/services/Analytics.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Window.h"

class BaseViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Application::ensure();
        window->makeKeyAndVisible();
        window->setContentView(screen->view());
        // Both recorders are cleared so each test counts only its own page views.
        services::Analytics::umeng().clearRecords();
        services::Analytics::google().clearRecords();
    }
    void TearDown() override {
        // Dismissed without animation, so the app-wide list of visible alerts is empty for the
        // next test.
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    }
    // A view counts as on screen only while it has a superview; a null view never does.
    bool onScreen(const std::shared_ptr<ui::View>& view) { return view && view->superview() != nullptr; }

    // Time stands still until a test calls advance, which makes the overlay's timing exact.
    base::ScopedManualMainLoop main;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<BaseViewController> screen = std::make_shared<BaseViewController>();
};

TEST_F(BaseViewControllerTest, BackItemShowsOnlyTheArrow) {
    // The back item is set up by the screen itself; an empty title leaves only the arrow.
    auto back = screen->navigationItem()->backBarButtonItem();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title(), "");
}

TEST_F(BaseViewControllerTest, SecondOverlayReplacesTheFirstAndStaysItsFullTwoSeconds) {
    auto other = std::make_shared<ui::View>(ui::Rect(0, 0, 100, 100));
    screen->view()->addSubview(other);

    // The first overlay goes up at time 0.
    screen->showHud("已收藏", screen->view());
    auto first = screen->hud();
    ASSERT_TRUE(first);
    main->advance(1.0);
    // At time 1 the second overlay replaces the first at once, on a different parent view.
    screen->showHud("已取消收藏", other);
    auto second = screen->hud();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_FALSE(onScreen(first));
    EXPECT_EQ(second->superview(), other);
    EXPECT_EQ(second->labelText(), "已取消收藏");
    EXPECT_EQ(second->mode(), ui::ProgressHudMode::Text);
    // Sized to the screen's view, whatever view it was added to; touches pass through.
    EXPECT_EQ(second->bounds().size, screen->view()->bounds().size);
    EXPECT_FALSE(second->isUserInteractionEnabled());

    // The second overlay went up at time 1, so at 2.9 it still shows and at 3.1 it is hidden: its
    // two seconds count from its own showing, not from the first overlay.
    main->advance(1.9);
    EXPECT_TRUE(second->isShowing());
    main->advance(0.2);
    EXPECT_FALSE(second->isShowing());
    // Once the fade has run, the overlay leaves its parent and the screen no longer holds it.
    main->advance(ui::ProgressHud::kFadeDuration + 0.1);
    EXPECT_FALSE(onScreen(second));
    EXPECT_FALSE(screen->hud());
}

TEST_F(BaseViewControllerTest, PageViewsGoToBothServicesOnEnteringAndOneOnLeaving) {
    // Entering is logged to both services, leaving only to one: two records in one list against
    // one in the other.
    screen->logPageView("Home", true);
    screen->logPageView("Home", false);
    const auto umeng = services::Analytics::umeng().records();
    ASSERT_EQ(umeng.size(), 2u);
    EXPECT_EQ(umeng[0].kind, "pageBegin");
    EXPECT_EQ(umeng[1].kind, "pageEnd");
    EXPECT_EQ(umeng[1].name, "Home");
    const auto google = services::Analytics::google().records();
    ASSERT_EQ(google.size(), 1u);
    EXPECT_EQ(google[0].kind, "screen");
    EXPECT_EQ(google[0].name, "Home");
}

TEST_F(BaseViewControllerTest, OneButtonAlert) {
    screen->showWaring("提示", "缓存失败", "确定");
    const auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "提示");
    EXPECT_EQ(alerts[0]->message(), "缓存失败");
    EXPECT_EQ(alerts[0]->numberOfButtons(), 1);
    // The single button is the cancel button.
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(alerts[0]->cancelButtonIndex()), "确定");
    // Clicking it removes the alert from the visible list.
    alerts[0]->clickButtonAtIndex(0);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(BaseViewControllerTest, ShareButtons) {
    // Friends comes before Moments; the share screen's row numbers 0 and 1 follow this order.
    const auto buttons = screen->shareArray();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->currentTitle(), "微信好友");
    EXPECT_EQ(buttons[1]->currentTitle(), "微信朋友圈");
    for (const auto& b : buttons) {
        EXPECT_FALSE(b->translatesAutoresizingMaskIntoConstraints());
        EXPECT_EQ(b->titleLabel()->font().pointSize(), 13);
        EXPECT_EQ(b->titleColorForState(ui::ControlStates::Normal), ui::Color(0.4, 0.4, 0.4, 1.0));
    }
    // Without a highlighted image the normal one stays when pressed.
    auto plain = BaseViewController::createShareButton("home", std::nullopt, "首页");
    ASSERT_TRUE(plain->imageForState(ui::ControlStates::Normal));
    plain->setHighlighted(true);
    EXPECT_EQ(plain->currentImage(), plain->imageForState(ui::ControlStates::Normal));
    auto both = BaseViewController::createShareButton("home", "home_cur", "首页");
    both->setHighlighted(true);
    EXPECT_NE(both->currentImage(), both->imageForState(ui::ControlStates::Normal));
}

TEST(BaseCell, IsATableCell) {
    ui::Application::ensure();
    // The subtitle style is what gives the cell a detail label.
    BaseCell cell(ui::TableViewCellStyle::Subtitle, "row");
    EXPECT_EQ(cell.reuseIdentifier(), "row");
    EXPECT_TRUE(cell.detailTextLabel());
}
