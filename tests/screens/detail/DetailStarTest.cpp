// The detail screen's favourite star and update bar, and the rating prompt a video can demand.

#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "net/NSString_DES.h"
#include "platform/services/PushService.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SharedApplication.h"
#include "screens/detail/DetailFixture.h"
#include "screens/library/DetailFavorite.h"
#include "screens/library/SettingViewController.h"
#include "store/PListHandle.h"
#include "support/FileSizeLimit.h"

namespace {

class DetailStarTest : public DetailFixture {
protected:
    // Compares the button's current image with the two named star images and returns the name that
    // matches, or an empty name when there is no image or neither matches, so a failing check
    // prints which star was showing.
    static std::string starImage(const DetailViewController& detail) {
        const auto image = detail.btn_favorite->currentImage();
        for (const char* name : {"icon_favorite", "icon_favorite_selecetd"}) {
            if (image && image == ui::Image::named(name)) return name;
        }
        return "";
    }
    // Asks for the visible alerts again on each call, so two calls around a tap can see an alert
    // appear or close.
    std::vector<std::shared_ptr<ui::AlertView>> alerts() { return ui::AlertView::visibleAlerts(); }
};

}  // namespace

// Stores the favourite, then removes it on a second visit. It expects one "add" and one "remove"
// report, in tap order, each with the video id and the app token encrypted under the app's DES
// key.
TEST_F(DetailStarTest, TwoTapsWithAPushTokenKeepThenDropTheEntryAndReportBoth) {
    launch();
    // The push token is delivered before any detail is opened so the app token exists when the
    // star is tapped; idle() lets the delivery reach the delegate.
    services::PushService::shared().deliverToken(std::string("\x0a\x1b\x2c\x3d", 4));
    idle();
    auto app = AppDelegate::shared();
    ASSERT_TRUE(app);
    ASSERT_EQ(app->appToken(), "<0a1b2c3d>");
    // The null year must not stop the detail from loading. The record for video 900 is put there
    // first so the test can show the new favourite goes in front of it and that removing 301
    // leaves it alone.
    backend().setData("detail.php", series("301", {{"year", nullptr}}));
    PListHandle::addObjectToArray("Favorite.plist", nlohmann::json{{"videoId", "900"}, {"title", "旧"}});

    auto detail = openDetail("301");
    EXPECT_FALSE(detail->isCollected());
    EXPECT_EQ(starImage(*detail), "icon_favorite");
    // The first tap both flips the star and writes the record before returning, so the checks
    // below need no waiting.
    tap(detail->btn_favorite.get());
    EXPECT_TRUE(detail->isCollected());
    EXPECT_EQ(starImage(*detail), "icon_favorite_selecetd");
    // The record written for 301 holds exactly these six keys; getAllValues with -1 returns both
    // records here, the new one first.
    const nlohmann::json entry = {{"videoId", "301"}, {"title", "山海情"}, {"poster", "http://127.0.0.1:9/p.jpg"},
                                  {"rating", "9.4"},  {"rating_count", "1200"}, {"tags", "剧情"}};
    EXPECT_EQ(PListHandle::getAllValues("Favorite.plist", -1),
              nlohmann::json::array({entry, {{"videoId", "900"}, {"title", "旧"}}}));

    // Leaving and opening the video again shows it kept.
    firstTab()->popViewControllerAnimated(false);
    idle();
    // A fresh screen reads its starred state from the stored file, not from the closed screen.
    detail = openDetail("301");
    EXPECT_TRUE(detail->isCollected());
    EXPECT_EQ(starImage(*detail), "icon_favorite_selecetd");
    // The second tap removes only the record for 301.
    tap(detail->btn_favorite.get());
    EXPECT_FALSE(detail->isCollected());
    EXPECT_EQ(PListHandle::getAllValues("Favorite.plist", -1), nlohmann::json::array({{{"videoId", "900"}, {"title", "旧"}}}));

    // Reports go out asynchronously, so the test waits until both have reached the backend before
    // reading them.
    ASSERT_TRUE(waitFor([&] { return backend().requestsTo("add_fav_dovenkar.php").size() == 2; }));
    const auto sent = backend().requestsTo("add_fav_dovenkar.php");
    EXPECT_EQ(sent[0]["form"]["a"], "add");
    EXPECT_EQ(sent[1]["form"]["a"], "remove");
    for (const auto& report : sent) {
        EXPECT_EQ(report["form"]["id"], "301");
        // The dt field must decrypt with appDESKey() back to the same token text the delegate
        // holds.
        EXPECT_EQ(decryptUseDESWithkey(report["form"]["dt"].get<std::string>(), appDESKey()).value_or(""), "<0a1b2c3d>");
    }
    // The reports went out on their own client: the screen's detail request key is untouched.
    EXPECT_EQ(detail->comm()->requestKey(), std::optional<std::string>(backend().frontBase() + "detail.php"));
}

// A full disk: the star shows what the file holds, the user is told, and only stored changes
// are reported.
TEST_F(DetailStarTest, AFavouriteThatCouldNotBeStoredLeavesTheStarAsItWasAndIsNotReported) {
    launch();
    services::PushService::shared().deliverToken(std::string("\x0a\x1b\x2c\x3d", 4));
    idle();
    backend().setData("detail.php", series("306"));
    auto detail = openDetail("306");
    // The FileSizeLimit lives only for the tap's scope, so the write made during the tap fails and
    // writes after it succeed again.
    const auto tapOnAFullDisk = [&] {
        testing_support::FileSizeLimit full;
        tap(detail->btn_favorite.get());
    };

    // Waits until any report with the given action has arrived. It does not count them; the size
    // check at the end does that.
    const auto reported = [&](const std::string& action) {
        return waitFor([&] {
            for (const auto& report : backend().requestsTo("add_fav_dovenkar.php")) {
                if (report["form"]["a"] == action) return true;
            }
            return false;
        });
    };

    // Storing fails, so the star stays off, nothing is collected, and the not-saved text is shown.
    tapOnAFullDisk();
    EXPECT_FALSE(detail->isCollected());
    EXPECT_EQ(starImage(*detail), "icon_favorite");
    EXPECT_FALSE(DetailFavorite::isCollected("306"));
    EXPECT_TRUE(findText(DetailViewController::kFavoriteNotSavedText));

    // Each report is waited for: the next tap's report takes the client over.
    tap(detail->btn_favorite.get());
    EXPECT_TRUE(DetailFavorite::isCollected("306"));
    ASSERT_TRUE(reported("add"));
    // With the record stored, removing it on a full disk fails too, so the star stays on and the
    // record stays in the file.
    tapOnAFullDisk();
    EXPECT_TRUE(detail->isCollected());
    EXPECT_EQ(starImage(*detail), "icon_favorite_selecetd");
    EXPECT_TRUE(DetailFavorite::isCollected("306"));
    tap(detail->btn_favorite.get());
    EXPECT_FALSE(DetailFavorite::isCollected("306"));
    ASSERT_TRUE(reported("remove"));

    // After the loop settles, only the two changes that were stored have been reported; neither
    // full-disk tap sent anything.
    idle();
    const auto sent = backend().requestsTo("add_fav_dovenkar.php");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["form"]["a"], "add");
    EXPECT_EQ(sent[1]["form"]["a"], "remove");
}

TEST_F(DetailStarTest, TheUpdateBarShowsForASeriesStillUpdatedAndTogglesTheSameFavourite) {
    // A series marked updated, with updated_to 12 of total 40, gives the bar its full height and
    // fills in the episode counts of its text.
    backend().setData("detail.php", series("302", {{"updated", true}, {"updated_to", 12}, {"total", 40}}));
    auto detail = openDetail("302");
    EXPECT_EQ(detail->updateConstraint, DetailViewController::kUpdateBarHeight);
    EXPECT_TRUE(findText("更新至第12集 / 共40集，\n加入收藏可以收到更新提醒！"));
    ASSERT_TRUE(findText("加入收藏"));
    // Before the favourite is added, the bar's button is this green; after the tap it turns to
    // black at 0.2 alpha.
    EXPECT_EQ(detail->btn_update_favorite->backgroundColor(), ui::Color::rgb(61, 197, 118));
    // The bar sits between the panel and the source row.
    EXPECT_LT(detail->view_info->frame().maxY(), detail->view_update->frame().y());
    EXPECT_LE(detail->view_update->frame().maxY() + 8, detail->view_sources->frame().y());
    savePng("detail_update_bar");
    // The bar's button toggles the same favourite as the star, so the star image and the button's
    // text change together.
    tap(findText("加入收藏"));
    EXPECT_TRUE(detail->isCollected());
    EXPECT_TRUE(findText("取消收藏"));
    EXPECT_EQ(starImage(*detail), "icon_favorite_selecetd");
    EXPECT_EQ(detail->btn_update_favorite->backgroundColor(), ui::Color::black().withAlpha(0.2));
    // Without an app token nothing is reported, the entry is kept all the same.
    idle();
    EXPECT_TRUE(backend().requestsTo("add_fav_dovenkar.php").empty());
    EXPECT_TRUE(DetailFavorite::isCollected("302"));

    // A video that is not being updated has no bar.
    backend().setData("detail.php", series("303"));
    auto other = openDetail("303");
    // With no bar, the height constraint is zero.
    EXPECT_EQ(other->updateConstraint, 0);
    EXPECT_FALSE(findText("加入收藏"));
}

TEST_F(DetailStarTest, ATapBeforeTheReplyChangesNothing) {
    // The single two-second delay on the detail reply makes the tap below land before the screen
    // has any video data.
    backend().fail("detail.php", "slow", {{"seconds", "2"}, {"times", "1"}});
    backend().setData("detail.php", series("304"));
    auto detail = openDetail("304", false);
    tap(detail->btn_favorite.get());
    // A tap without data neither turns the star on nor writes a record.
    EXPECT_FALSE(detail->isCollected());
    EXPECT_EQ(starImage(*detail), "icon_favorite");
    EXPECT_EQ(PListHandle::getAllValues("Favorite.plist", -1), nlohmann::json::array());
    firstTab()->popViewControllerAnimated(false);
    idle();
}

TEST_F(DetailStarTest, TheRatingPromptAsksUntilItsRatingButtonIsUsedAndCancelLeaves) {
    // The title, cancel and ok texts of comment_force_info become the alert's title and its two
    // buttons.
    const nlohmann::json prompt = {{"title", "评分后观看"}, {"cancel", "以后再说"}, {"ok", "去评分"}};
    backend().setData("detail.php", series("305", {{"comment_force", true}, {"comment_force_info", prompt}}));

    // Cancel leaves the screen, every time.
    for (int round = 0; round < 2; ++round) {
        auto detail = openDetail("305");
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_EQ(alerts()[0]->title(), "评分后观看");
        if (round == 0) savePng("detail_rating_prompt");
        tapAlertButton("以后再说");
        // advance(1) lets the button's action run before the check.
        advance(1);
        EXPECT_NE(firstTab()->topViewController(), detail);
    }

    // The rating button opens the review page, keeps the screen and is remembered.
    const size_t opened = ui::SharedApplication::shared().openedURLs().size();
    auto detail = openDetail("305");
    ASSERT_EQ(alerts().size(), 1u);
    tapAlertButton("去评分");
    advance(1);
    EXPECT_EQ(firstTab()->topViewController(), detail);
    ASSERT_EQ(ui::SharedApplication::shared().openedURLs().size(), opened + 1);
    EXPECT_EQ(ui::SharedApplication::shared().openedURLs().back(), SettingViewController::reviewPageURL());
    firstTab()->popViewControllerAnimated(false);
    idle();
    // After the rating button, the prompt is not shown again for this video even though the reply
    // still demands it.
    openDetail("305");
    EXPECT_TRUE(alerts().empty());
}

TEST_F(DetailStarTest, APromptWithoutButtonsOrWithOneIsShownOnlyWhenItCanBeClosed) {
    // Each case gives one comment_force_info shape, the buttons the alert should show, and whether
    // tapping the single button leaves the screen.
    struct Case {
        nlohmann::json info;
        std::vector<std::string> buttons;  // shown buttons; none: no alert
        bool leaves;                       // the one button leaves the screen
    } cases[] = {
        {{{"title", "评分"}}, {}, false},
        {"不是字典", {}, false},
        {{{"title", "评分"}, {"ok", 1}}, {}, false},
        {{{"title", "评分"}, {"ok", "去评分"}}, {"去评分"}, false},
        {{{"title", "评分"}, {"cancel", "走了"}}, {"走了"}, true},
    };
    // n gives each case its own video id ("31" + "0" is "310", then 311, and so on), so nothing
    // kept per video carries from one case to the next.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info.dump());
        const std::string vid = "31" + std::to_string(n++);
        backend().setData("detail.php", series(vid, {{"comment_force", true}, {"comment_force_info", c.info}}));
        auto detail = openDetail(vid);
        // No alert at all when it could not be closed: a title only, info that is not an object,
        // or an ok value that is not text.
        if (c.buttons.empty()) {
            EXPECT_TRUE(alerts().empty());
        } else {
            ASSERT_EQ(alerts().size(), 1u);
            tapAlertButton(c.buttons[0]);
            advance(1);
            EXPECT_TRUE(alerts().empty());
            // Only a cancel button leaves. An ok-only alert keeps the screen, like the rating
            // button above.
            EXPECT_EQ(firstTab()->topViewController() != detail, c.leaves);
        }
        // Closes a screen that stayed, so the next case opens from the tab's root.
        if (firstTab()->topViewController() == detail) {
            firstTab()->popViewControllerAnimated(false);
            idle();
        }
    }
}
