// Alerts, action sheets and the progress overlay, answered by taps in a window on the manual
// run loop.

#include <gtest/gtest.h>

#include "platform/base/RunLoop.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressHud.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

// Records every delegate callback as one string, in call order, so a test can compare the whole
// sequence at once. Each clicked entry carries the title looked up by the reported index and the
// alert's tag, so a wrong index shows up as a wrong title.
struct Answers : AlertViewDelegate, ActionSheetDelegate {
    std::vector<std::string> calls;
    void alertViewClickedButtonAtIndex(AlertView& a, long i) override {
        calls.push_back("clicked " + std::to_string(i) + " " + a.buttonTitleAtIndex(i) + " tag " + std::to_string(a.tag()));
    }
    void alertViewDidDismissWithButtonIndex(AlertView&, long i) override { calls.push_back("dismissed " + std::to_string(i)); }
    void actionSheetClickedButtonAtIndex(ActionSheet& s, long i) override {
        calls.push_back("sheet " + std::to_string(i) + " " + s.buttonTitleAtIndex(i));
    }
};

// Each test gets a fresh 375×667 key window with an empty content view. The shared application is
// reset both before and after, so no window, visible alert or visible sheet carries over from
// another test.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        SharedApplication::shared().reset();
        window = std::make_shared<Window>(Rect(0, 0, 375, 667));
        SharedApplication::shared().setWindow(window);
        // The content view exists before any test runs, so showInView(window->contentView())
        // always has a view to attach the sheet to.
        window->setContentView(std::make_shared<View>());
        window->makeKeyAndVisible();
    }
    void TearDown() override { SharedApplication::shared().reset(); }
    // Taps the centre of a rect given in the view's own coordinates. Converting with a null target
    // gives window coordinates, which Window::tap takes.
    void tapIn(const View& view, Rect r) { window->tap(view.convertPoint(r.center(), nullptr)); }

    // Declared first, so it is destroyed after the window and the delegate. Delayed hides and
    // fades only run when a test advances this loop.
    base::ScopedManualMainLoop loop;
    std::shared_ptr<Window> window;
    // One recorder is shared by every alert and sheet in a test; tests that reuse it across cases
    // must clear calls themselves.
    std::shared_ptr<Answers> answers = std::make_shared<Answers>();
};

TEST_F(DialogTest, AlertButtonsAnswerByIndexWhenTapped) {
    struct Case {
        const char* name;
        std::optional<std::string> cancel;
        std::vector<std::string> others;
        std::vector<std::string> added;
        long tapped;
        std::string expected;
    };
    // Button indices run cancel first, then the constructor's other titles, then the added ones.
    // In "added after others", 取消 is 0, a is 1, b is 2 and c is 3, so tapping 3 reports c. With no
    // cancel title, the added titles start at 0.
    const Case cases[] = {
        {"cancel and one other, side by side", "退出", {"继续播放"}, {}, 1, "clicked 1 继续播放 tag 9"},
        {"cancel tapped", "退出", {"继续播放"}, {}, 0, "clicked 0 退出 tag 9"},
        {"single cancel", "知道了", {}, {}, 0, "clicked 0 知道了 tag 9"},
        {"buttons added from data, stacked", std::nullopt, {}, {"高清", "标清", "流畅"}, 2, "clicked 2 流畅 tag 9"},
        {"cancel last in the stack", "取消", {"a", "b"}, {"c"}, 0, "clicked 0 取消 tag 9"},
        {"added after others", "取消", {"a", "b"}, {"c"}, 3, "clicked 3 c tag 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is shared by all the cases, so the previous case's entries are cleared
        // here.
        answers->calls.clear();
        auto alert = AlertView::make("提示", "系统监测到您处于非WiFi状态，已经暂停播放/下载", answers, c.cancel, c.others);
        for (auto& t : c.added) alert->addButtonWithTitle(t);
        alert->setTag(9);
        alert->show();
        // Exactly one visible alert per case also shows that the previous case's alert really
        // left.
        ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
        EXPECT_TRUE(alert->isDescendantOf(window.get()));
        // The rows of the buttons do not overlap and stay inside the panel.
        for (long i = 0; i < alert->numberOfButtons(); ++i) {
            // A button rect lies wholly inside the panel exactly when its intersection with the
            // panel is the rect itself.
            EXPECT_TRUE(alert->panelRect().intersection(alert->buttonRect(i)) == alert->buttonRect(i));
            for (long j = i + 1; j < alert->numberOfButtons(); ++j) {
                EXPECT_FALSE(alert->buttonRect(i).intersects(alert->buttonRect(j)));
            }
        }
        tapIn(*alert, alert->buttonRect(c.tapped));
        // The click must be reported before the dismissal, and both must carry the tapped index.
        EXPECT_EQ(answers->calls, (std::vector<std::string>{c.expected, "dismissed " + std::to_string(c.tapped)}));
        EXPECT_FALSE(alert->isVisible());
        EXPECT_FALSE(alert->superview());
        EXPECT_TRUE(AlertView::visibleAlerts().empty());
    }
}

TEST_F(DialogTest, AlertIndicesAndDismissFromCode) {
    auto alert = AlertView::make("操作确认", "是否确认移至已完成？", answers, "取消", {"确定"});
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(5), "");
    // With an empty delegate, no cancel title and no other titles, both indices report -1 rather
    // than 0.
    auto plain = AlertView::make("好", "", {}, std::nullopt, {});
    EXPECT_EQ(plain->cancelButtonIndex(), -1);
    EXPECT_EQ(plain->firstOtherButtonIndex(), -1);

    alert->show();
    // A tap on the dimmed background answers nothing.
    window->tap({5, 5});
    EXPECT_TRUE(alert->isVisible());
    // Dismissing from code reports only the dismissal and no click.
    alert->dismissWithClickedButtonIndex(0, true);
    EXPECT_EQ(answers->calls, (std::vector<std::string>{"dismissed 0"}));
    // A gone delegate hears nothing, and the alert still goes.
    auto orphan = AlertView::make("t", "m", std::make_shared<Answers>(), "ok", {});
    orphan->show();
    // This goes through the same click path as a tap. Only the alert leaving the screen is
    // checked.
    orphan->clickButtonAtIndex(0);
    EXPECT_FALSE(orphan->isVisible());
}

TEST_F(DialogTest, ActionSheetOrdersDestructiveOthersAndCancel) {
    // The indices ignore argument order: destructive comes first (0), then the others (1 and 2),
    // and cancel comes last (3).
    auto sheet = ActionSheet::make("请选择操作", answers, "取消", "删除", {"播放", "缓存"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);

    // Built from data: entries, then one added last and marked destructive.
    auto rows = ActionSheet::make("请选择操作", answers, std::nullopt, std::nullopt, {});
    for (auto t : {"播放", "缓存", "播放并缓存"}) rows->addButtonWithTitle(t);
    // When the sheet is built row by row, indices are whatever addButtonWithTitle returns. Here
    // cancel is 3 and destructive is 4, the reverse of the constructed sheet.
    rows->setCancelButtonIndex(rows->addButtonWithTitle("取消"));
    rows->setDestructiveButtonIndex(rows->addButtonWithTitle("移至已完成"));
    rows->showInView(window->contentView());
    ASSERT_EQ(ActionSheet::visibleSheets().size(), 1u);
    // The cancel button sits at the bottom, below the destructive one.
    EXPECT_GT(rows->buttonRect(3).minY(), rows->buttonRect(4).maxY());
    // 667 is the window height set in SetUp.
    EXPECT_LE(rows->buttonRect(3).maxY(), 667);
    tapIn(*rows, rows->buttonRect(4));
    tapIn(*rows, rows->buttonRect(3));  // gone: nothing more
    EXPECT_EQ(answers->calls, (std::vector<std::string>{"sheet 4 移至已完成"}));
    EXPECT_TRUE(ActionSheet::visibleSheets().empty());
}

TEST_F(DialogTest, AlertsAndSheetsOnScreenTogetherEachListOnlyTheirKind) {
    // Counts only willPresentAlertView. Taps on this alert never reach answers, which is why only
    // the sheet's entry appears below.
    struct Presented : AlertViewDelegate {
        int presented = 0;
        void willPresentAlertView(AlertView&) override { ++presented; }
    };
    auto presented = std::make_shared<Presented>();
    auto sheet = ActionSheet::make("", answers, "取消", std::nullopt, {"分享"});
    auto alert = AlertView::make("提示", "", presented, "好", {});
    sheet->showInView(window->contentView());
    alert->show();
    alert->show();  // already up: nothing more
    EXPECT_EQ(presented->presented, 1);
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
    ASSERT_EQ(ActionSheet::visibleSheets().size(), 1u);
    // Each list holds only its own kind, even with both kinds on screen at once.
    EXPECT_EQ(AlertView::visibleAlerts().front(), alert);
    EXPECT_EQ(ActionSheet::visibleSheets().front(), sheet);
    // The alert lies above the sheet and takes the tap.
    tapIn(*alert, alert->buttonRect(0));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(sheet->isVisible());
    // With no destructive button, the single other title takes index 0 and cancel moves to 1.
    tapIn(*sheet, sheet->buttonRect(0));
    EXPECT_EQ(answers->calls, (std::vector<std::string>{"sheet 0 分享"}));
    EXPECT_TRUE(ActionSheet::visibleSheets().empty());
}

// The screens' 2-second text overlay: replaces a visible one and lets touches through.
struct TextOverlayHost {
    std::shared_ptr<ProgressHud> hud;
    // The previous overlay is hidden without animation and released before the new one is made, so
    // this host never has two overlays showing. hide(true, 2.0) then schedules the fade two
    // seconds after the show.
    void showHud(const std::string& text, const std::shared_ptr<View>& view) {
        if (hud) {
            hud->hide(false);
            hud.reset();
        }
        hud = ProgressHud::make(view);
        hud->setMode(ProgressHudMode::Text);
        // Removal on hide is what makes first->superview() empty right after the replacement.
        hud->setRemoveFromSuperViewOnHide(true);
        // Without this, the overlay would swallow taps meant for the button beneath it.
        hud->setUserInteractionEnabled(false);
        view->addSubview(hud);
        hud->setLabelText(text);
        hud->show(true);
        hud->hide(true, 2.0);
    }
};

TEST_F(DialogTest, TextOverlayReplacesTheVisibleOneAndLetsTouchesPass) {
    auto content = window->contentView();
    auto button = Button::make();
    button->setFrame({150, 300, 80, 60});
    int taps = 0;
    button->addAction(ControlEvent::TouchUpInside, [&](Control&) { ++taps; });
    content->addSubview(button);

    TextOverlayHost host;
    host.showHud("已开始缓存", content);
    auto first = host.hud;
    // 1.5 s is short of the first overlay's 2 s hide, so its timer is still pending when it is
    // replaced.
    loop->advance(1.5);
    host.showHud("缓存失败，该资源可能已失效！", content);
    auto second = host.hud;
    EXPECT_FALSE(first->superview());
    EXPECT_FALSE(first->isShowing());
    ASSERT_TRUE(second->superview());
    EXPECT_EQ(second->labelText(), "缓存失败，该资源可能已失效！");

    // (190, 330) is the centre of the button frame {150, 300, 80, 60}: 150 + 40 and 300 + 30.
    window->tap({190, 330});
    EXPECT_EQ(taps, 1);

    // The first overlay's timer, due at 2 s, leaves the second alone; it stays its full 2 s.
    loop->advance(1.0);
    EXPECT_TRUE(second->isShowing());
    // The second overlay has now been up 1.95 s, just short of its own 2 s.
    loop->advance(0.95);
    EXPECT_TRUE(second->isShowing());
    // This brings it to 2.05 s plus a full fade, past both its hide and its fade-out.
    loop->advance(0.1 + ProgressHud::kFadeDuration);
    EXPECT_FALSE(second->isShowing());
    EXPECT_FALSE(second->superview());
}

TEST_F(DialogTest, DimmedMaskWithLabelBlocksTouchesUntilHidden) {
    auto content = window->contentView();
    auto button = Button::make();
    button->setFrame({150, 300, 80, 60});
    int taps = 0;
    button->addAction(ControlEvent::TouchUpInside, [&](Control&) { ++taps; });
    content->addSubview(button);

    auto mask = ProgressHud::make(content);
    mask->setLabelText("启动缓存中");
    // Interaction is left enabled here, unlike the text overlay, so the mask takes the tap that
    // would reach the button.
    mask->setDimBackground(true);
    mask->setRemoveFromSuperViewOnHide(true);
    int hidden = 0;
    mask->setHiddenHandler([&] { ++hidden; });
    content->addSubview(mask);
    mask->show(true);
    EXPECT_TRUE(mask->indicator()->isAnimating());
    // Layout must run before the label frame is read; the check needs its laid-out position.
    window->layoutIfNeeded();
    EXPECT_TRUE(mask->boxRect().contains(mask->label()->frame().center()));
    window->tap({190, 330});
    EXPECT_EQ(taps, 0);

    mask->hide(true);
    // An animated hide keeps the view in place until the fade ends.
    EXPECT_TRUE(mask->superview());
    // The extra 0.01 puts the clock strictly past the fade, so the removal and the hidden handler
    // have run.
    loop->advance(ProgressHud::kFadeDuration + 0.01);
    EXPECT_EQ(hidden, 1);
    EXPECT_FALSE(mask->superview());
    EXPECT_FALSE(mask->indicator()->isAnimating());
    window->tap({190, 330});
    EXPECT_EQ(taps, 1);
}

}  // namespace
