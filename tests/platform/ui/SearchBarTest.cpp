// The search bar fed keys by the window, and the ready-made views: pull to refresh, the
// segmented pager and the web-page progress bar.

#include <gtest/gtest.h>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedPager.h"
#include "platform/ui/WebProgressBar.h"
#include "platform/ui/Window.h"
#include "support/TestSandbox.h"

using namespace ui;

namespace {

struct BarLog : SearchBarDelegate {
    std::vector<std::string> calls;
    // Replacements to veto: an exact match answers false, and anything else answers nullopt,
    // leaving the decision to the bar.
    std::vector<std::string> refuse;
    void searchBarTextDidBeginEditing(SearchBar&) override { calls.push_back("begin"); }
    void searchBarTextDidEndEditing(SearchBar&) override { calls.push_back("end"); }
    std::optional<bool> searchBarShouldChangeTextInRange(SearchBar& bar, size_t location, size_t length,
                                                         const std::string& replacement) override {
        // Logged as location, length and replacement, with location and length in UTF-16 units, as
        // the test below shows.
        calls.push_back("should " + std::to_string(location) + "," + std::to_string(length) + " \"" + replacement + "\"");
        for (auto& r : refuse) {
            if (r == replacement) return false;
        }
        return std::nullopt;
    }
    void searchBarTextDidChange(SearchBar&, const std::string& text) override { calls.push_back("changed " + text); }
    void searchBarSearchButtonClicked(SearchBar& bar) override { calls.push_back("search " + bar.text()); }
    void searchBarCancelButtonClicked(SearchBar&) override { calls.push_back("cancel"); }
};

class SearchBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Rect(0, 0, 375, 667));
        window->setContentView(std::make_shared<View>());
        bar = std::make_shared<SearchBar>();
        bar->setFrame({0, 20, 375, 44});
        bar->setDelegate(log);
        window->contentView()->addSubview(bar);
        // Lays out before the tests run so the field rect used for taps is already placed.
        window->layoutIfNeeded();
    }
    // Key::Other carries typed text, and the window delivers it to whichever responder has focus.
    void type(const std::string& text) { window->sendKey({Key::Other, text}); }

    base::ScopedManualMainLoop loop;
    std::shared_ptr<Window> window;
    std::shared_ptr<SearchBar> bar;
    std::shared_ptr<BarLog> log = std::make_shared<BarLog>();
};

TEST_F(SearchBarTest, TypedChineseTextIsOfferedInUtf16Ranges) {
    bar->setPlaceholder("输入关键字,你懂的!");
    // Keys go nowhere until the bar has focus; a tap on the field gives it.
    type("x");
    // Before focus the key is dropped, so the text stays empty and no delegate call is logged
    // ahead of "begin".
    EXPECT_EQ(bar->text(), "");
    // fieldRect is in the bar's own coordinates; converting to nullptr gives the window point that
    // tap expects.
    window->tap(bar->convertPoint(bar->fieldRect().center(), nullptr));
    EXPECT_TRUE(bar->isFirstResponder());

    type("你好");
    // The emoji is one character but two UTF-16 units, so the next insert lands at 2 + 2 = 4, not
    // 3.
    type("😀");
    type("a");
    // The first backspace removes "a" (range 4,1). The second removes both units of the emoji
    // (range 2,2), never half of it.
    window->sendKey({Key::Backspace, ""});
    window->sendKey({Key::Backspace, ""});
    // Return reports the search with the text as it stands.
    window->sendKey({Key::Return, ""});
    EXPECT_EQ(log->calls, (std::vector<std::string>{
                              "begin",
                              "should 0,0 \"你好\"", "changed 你好",
                              "should 2,0 \"😀\"", "changed 你好😀",
                              "should 4,0 \"a\"", "changed 你好😀a",
                              "should 4,1 \"\"", "changed 你好😀",
                              "should 2,2 \"\"", "changed 你好",
                              "search 你好",
                          }));
    // Each of the two remaining CJK characters is one UTF-16 unit.
    EXPECT_EQ(base::Text::utf16Length(bar->text()), 2u);
}

TEST_F(SearchBarTest, ARefusedChangeLeavesTheText) {
    bar->becomeFirstResponder();
    // The vetoed replacement is matched by its exact bytes.
    log->refuse = {"\xE2\x80\x86"};
    type("电影");
    // The delegate answers false, so the bar drops the insert and keeps only the two characters.
    type("\xE2\x80\x86");
    EXPECT_EQ(bar->text(), "电影");
    // Location 0 with length 1 covers the first character; the delegate answers nullopt, so the
    // change goes through.
    EXPECT_TRUE(bar->replaceText(0, 1, "动"));
    EXPECT_EQ(bar->text(), "动影");
    // Ranges past the end are refused, ranges running over the end are cut.
    EXPECT_FALSE(bar->replaceText(3, 0, "x"));
    // Location 1 with length 9 is cut down to the one unit left, which removes the second
    // character.
    EXPECT_TRUE(bar->replaceText(1, 9, ""));
    EXPECT_EQ(bar->text(), "动");
    // Setting the text from code asks nobody.
    log->calls.clear();
    // setText skips both the should-change question and the did-change report.
    bar->setText("动画");
    EXPECT_TRUE(log->calls.empty());
}

TEST_F(SearchBarTest, CancelButtonFollowsFocus) {
    bar->setShowsCancelButton(true);
    auto cancel = bar->cancelButton();
    cancel->setTitle("取消");
    window->layoutIfNeeded();
    EXPECT_TRUE(cancel->isDescendantOf(bar.get()));
    // The button is shown but stays disabled until the bar has focus.
    EXPECT_FALSE(cancel->isEnabled());
    bar->becomeFirstResponder();
    EXPECT_TRUE(cancel->isEnabled());
    // Resigning disables the button again and clears the window's first responder.
    bar->resignFirstResponder();
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(window->firstResponder());
    // Enabled by hand so the tap below can fire it while the bar has no focus.
    cancel->setEnabled(true);
    window->tap(cancel->convertPoint(cancel->bounds().center(), nullptr));
    // begin and end come from the focus changes above; the tap adds only cancel, with no new
    // begin.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"begin", "end", "cancel"}));
}

struct Refreshes {
    int count = 0;
};

TEST(RefreshControlTest, PullOrCodeRefreshesAndTheTimeIsKept) {
    base::ScopedManualMainLoop loop;
    testing_support::TestSandbox sandbox;
    // A fixed clock makes the time stamped at the end of a refresh known in advance; it is cleared
    // at the end of the test.
    base::Clock::setFixedNow(1'700'000'000);
    auto window = std::make_shared<Window>(Rect(0, 0, 375, 667));
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 375, 600));
    scroll->setContentSize({375, 2000});
    window->addSubview(scroll);
    int refreshed = 0;
    // Until a refresh has ended, the control has no last-updated time.
    auto control = RefreshControl::addToScrollView(scroll, [&] { ++refreshed; }, "home_view");
    EXPECT_FALSE(control->lastUpdatedTime());

    // A short pull does nothing; a pull past the header refreshes once released.
    auto pull = [&](double distance) {
        window->sendTouch(TouchPhase::Began, {100, 100});
        // Moves come every 20 points with no frames between them: pull(60) sends three moves,
        // pull(200) sends ten.
        for (double d = 20; d <= distance; d += 20) window->sendTouch(TouchPhase::Moved, {100, 100 + d});
        window->sendTouch(TouchPhase::Ended, {100, 100 + distance});
        // Lets the release and anything it posts run before the checks.
        loop->runUntilIdle();
    };
    pull(60);
    EXPECT_EQ(refreshed, 0);
    // A second lets the short pull bounce back before the next one starts.
    loop->advance(1);
    pull(200);
    EXPECT_EQ(control->state(), RefreshState::Refreshing);
    EXPECT_EQ(control->statusLabel()->text(), "正在刷新数据中...");
    EXPECT_EQ(refreshed, 1);
    loop->advance(1);
    // After the slide, the header's height holds the list open, so the offset rests at -kHeight.
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -RefreshControl::kHeight);
    control->endRefreshing();
    loop->advance(1);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
    // Ending the refresh stamps the fixed now as the last-updated time.
    EXPECT_EQ(control->lastUpdatedTime(), 1'700'000'000.0);

    control->beginRefreshing();
    // The second begin arrives while a refresh is already running and does not call the callback
    // again, so the count goes from 1 to 2, not 3.
    control->beginRefreshing();
    loop->runUntilIdle();
    EXPECT_EQ(refreshed, 2);
    control->endRefreshing();
    // Clears the fixed clock so later tests see real time.
    base::Clock::setFixedNow(std::nullopt);
}

// The reply may come at any moment of the slide that opens the header (a loopback one before its
// first frame): once the refresh has ended the header is closed and stays closed.
TEST(RefreshControlTest, ARefreshThatEndsDuringTheOpeningSlideLeavesTheHeaderClosed) {
    struct Case {
        const char* name;
        double offset;    // where the list stands when the refresh begins
        double endAfter;  // seconds of the slide before the refresh ends
        bool pulled;      // begun by a pull rather than from code
    };
    for (const Case& c : {Case{"at the top, before the first frame", 0, 0, false},
                          Case{"at the top, mid-slide", 0, 0.1, false},
                          Case{"scrolled down, before the first frame", 300, 0, false},
                          Case{"scrolled down, mid-slide", 300, 0.15, false},
                          Case{"after the slide", 0, 0.5, false},
                          Case{"pulled, before the first frame", 0, 0, true},
                          Case{"pulled, mid-slide", 0, 0.1, true}}) {
        SCOPED_TRACE(c.name);
        // Each case builds its own loop, sandbox, window and list, so no state carries from one
        // case to the next.
        base::ScopedManualMainLoop loop;
        testing_support::TestSandbox sandbox;
        auto window = std::make_shared<Window>(Rect(0, 0, 375, 667));
        auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 375, 600));
        scroll->setContentSize({375, 2000});
        window->addSubview(scroll);
        auto control = RefreshControl::addToScrollView(scroll, [] {}, "list_view");
        scroll->setContentOffset({0, c.offset});
        if (c.pulled) {
            window->sendTouch(TouchPhase::Began, {100, 100});
            for (double d = 20; d <= 200; d += 20) window->sendTouch(TouchPhase::Moved, {100, 100 + d});
            window->sendTouch(TouchPhase::Ended, {100, 300});
        } else {
            control->beginRefreshing();
        }
        loop->runUntilIdle();
        ASSERT_TRUE(control->isRefreshing());
        // With endAfter 0, the end comes before any frame of the slide has run.
        if (c.endAfter > 0) loop->advance(c.endAfter);
        control->endRefreshing();
        loop->advance(1);
        // Even the cases that start 300 down end at offset 0, with no header inset left behind.
        EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
        EXPECT_DOUBLE_EQ(scroll->contentInset().top, 0);
        EXPECT_EQ(control->state(), RefreshState::Idle);

        // A later pull still opens it as before.
        control->beginRefreshing();
        loop->advance(1);
        EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -RefreshControl::kHeight);
        control->endRefreshing();
        loop->advance(1);
        EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
    }
}

TEST(SegmentedPagerTest, FixedWidthSegmentsScrollWhenTheyOverflow) {
    base::ScopedManualMainLoop loop;
    auto window = std::make_shared<Window>(Rect(0, 0, 375, 667));
    auto pager = std::make_shared<SegmentedPager>(std::vector<std::string>{"未完成", "已完成"});
    pager->setSegmentWidth(100);
    pager->setFrame({0, 0, 375, 40});
    window->addSubview(pager);
    std::vector<int> changes;
    // Records the index at each ValueChanged; the selections made from code below add nothing to
    // it.
    pager->addAction(ControlEvent::ValueChanged, [&](Control& c) { changes.push_back(static_cast<SegmentedPager&>(c).selectedSegmentIndex()); });
    window->layoutIfNeeded();
    EXPECT_EQ(pager->selectedSegmentIndex(), 0);
    // segmentRect is in the strip's own coordinates, so the second 100-wide segment starts at 100.
    EXPECT_EQ(pager->segmentRect(1), Rect(100, 0, 100, 40));
    // Two segments fit: centred, no scrolling.
    window->tap({375.0 / 2 + 50, 20});
    EXPECT_EQ(changes, (std::vector<int>{1}));
    EXPECT_EQ(pager->scrollView()->contentOffset(), Point(0, 0));

    pager->setTitles({"热门", "最新", "评分", "动作", "喜剧", "爱情", "科幻"});
    window->layoutIfNeeded();
    // Seven titles at 100 each give 700.
    EXPECT_EQ(pager->contentWidth(), 700);
    pager->setSelectedSegmentIndex(6, false);
    // Centring the last segment's middle, 650, would need 650 - 187.5 = 462.5, which is past the
    // end, so the offset is clamped to 700 - 375 = 325.
    EXPECT_EQ(pager->scrollView()->contentOffset(), Point(700 - 375, 0));
    pager->setSelectedSegmentIndex(3, true);
    loop->advance(1);
    // Segment 3 spans 300 to 400; centring its middle, 350, gives 350 - 187.5 = 162.5.
    EXPECT_EQ(pager->scrollView()->contentOffset(), Point(350 - 375.0 / 2, 0));
    // Setting the index from code raised no ValueChanged.
    EXPECT_EQ(changes.size(), 1u);
}

TEST(WebProgressBarTest, GrowsThenFadesAndStartsOver) {
    base::ScopedManualMainLoop loop;
    auto bar = std::make_shared<WebProgressBar>();
    bar->setFrame({0, 64, 300, 2});
    bar->setProgress(0.3f);
    // 0.3 of 300 is 90, compared with a tolerance because the float 0.3 is not exact.
    EXPECT_NEAR(bar->filledRect().width(), 90, 1e-4);
    EXPECT_EQ(bar->alpha(), 1);
    bar->setProgress(2.0f);
    // Progress above 1 fills the bar and no more.
    EXPECT_EQ(bar->filledRect().width(), 300);
    // Just past the delay plus the fade, the bar is transparent and its progress is reset, so the
    // next load starts from empty.
    loop->advance(WebProgressBar::kFadeDelay + WebProgressBar::kFadeDuration + 0.01);
    EXPECT_EQ(bar->alpha(), 0);
    EXPECT_EQ(bar->progress(), 0);
    // A new load during the fade keeps its own progress.
    bar->setProgress(1.0f);
    // 0.5 after 1.0 starts a new load, and the fade begun by reaching 1.0 must neither hide it nor
    // reset it.
    bar->setProgress(0.5f);
    loop->advance(1);
    EXPECT_EQ(bar->progress(), 0.5f);
    EXPECT_EQ(bar->alpha(), 1);
}

}  // namespace

TEST(SegmentedPagerTest, StripeFollowsTheSelectedTitleWithItsInsetsAndHeight) {
    auto pager = std::make_shared<SegmentedPager>(std::vector<std::string>{"1-20", "21-24"});
    pager->setFrame({0, 0, 375, 35});
    pager->setSegmentWidth(100);
    pager->setSelectionIndicatorHeight(2.5);
    // Without insets the stripe spans the whole segment.
    EXPECT_EQ(pager->selectionIndicatorRect(1), Rect(100, 32.5, 100, 2.5));
    pager->setSelectedTitleFont(Font::boldSystemFont(15));
    // Negative side insets widen the stripe around the bold title's text: 10 on the left, 20 on
    // the right.
    pager->setSelectionIndicatorEdgeInsets({0, -10, 0, -20});
    const double text = Font::boldSystemFont(15).widthOfText("21-24");
    const Rect stripe = pager->selectionIndicatorRect(1);
    // Text centred in segment 1 starts at 100 + (100 - text) / 2, and the inset moves the stripe
    // 10 further left.
    EXPECT_DOUBLE_EQ(stripe.minX(), 100 + (100 - text) / 2 - 10);
    EXPECT_DOUBLE_EQ(stripe.width(), text + 30);
    EXPECT_DOUBLE_EQ(stripe.height(), 2.5);
    EXPECT_DOUBLE_EQ(stripe.maxY(), 35);
    // Two titles have no segment 2, so its rect is empty.
    EXPECT_EQ(pager->selectionIndicatorRect(2), Rect());
}
