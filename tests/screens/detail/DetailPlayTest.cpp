// What a tap on an episode does by its play method, and the intro page the intro row opens.

#include <gtest/gtest.h>

#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/TabBarController.h"
#include "screens/detail/DetailIntroViewController.h"
#include "player/PlayerViewController.h"
#include "screens/detail/DetailViewController.h"
#include "screens/web/WebViewController.h"
#include "screens/detail/DetailFixture.h"

class DetailPlayTest : public DetailFixture {
protected:
    // Builds a one-episode movie reply whose only episode carries the given play method and page
    // address, so each case differs only in those two values.
    nlohmann::json video(int method, const std::string& vodurl) {
        return {{"id", "9002"},
                {"type", "movie"},
                {"title", "播放方式"},
                {"sites", {"a.example"}},
                {"sitetotitle", {{"a.example", "甲站"}}},
                {"submovies",
                 {{"a.example",
                   nlohmann::json::array({{{"min", 1},
                                           {"max", 1},
                                           {"submovies",
                                            {{{"title", "正片"}, {"number", 1}, {"vod_method", method},
                                              {"vodurl", vodurl}}}}}})}}}};
    }
};

TEST_F(DetailPlayTest, AWebPageEpisodeOpensTheInAppPageAndAnOutsideOneLeavesOnlyForWebAddresses) {
    const std::string page = backend().frontBase() + "media/web/promo.html";
    backend().setData("detail.php", video(1, page));
    auto detail = openDetail("9002");
    tap(findText("正片"));
    advance(1);
    // The web page may be presented from the root or from the detail screen, so both are checked
    // before casting.
    std::shared_ptr<ui::ViewController> shown = ui::SharedApplication::shared().rootViewController()->presentedViewController();
    if (!shown) shown = detail->presentedViewController();
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(shown);
    ASSERT_TRUE(nav);
    auto web = std::dynamic_pointer_cast<WebViewController>(nav->topViewController());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->urlStr(), page);
    // Closing the page and letting the clock run clears the presentation before the outside cases
    // open fresh detail screens.
    web->btn_close_click();
    idle();
    advance(1);

    struct Case {
        std::string url;
        // An empty value means the tap must not hand any address to the system.
        std::optional<std::string> opened;
    } cases[] = {
        {page, page},
        // Opened in the form that was checked: trimmed, a blank encoded.
        {" " + page + "?name=a b ", page + "?name=a%20b"},
        {"tel:10086", std::nullopt},
        {"someapp://play?id=1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // A reference to the application's list, so entries added by the tap show up in the size
        // read afterwards.
        const auto& opened = ui::SharedApplication::shared().openedURLs();
        const size_t before = opened.size();
        backend().setData("detail.php", video(2, c.url));
        auto outside = openDetail("9002");
        tap(findText("正片"));
        // Only the difference counts: earlier cases and tests leave their own addresses in the
        // list.
        ASSERT_EQ(opened.size() - before, c.opened ? 1u : 0u);
        if (c.opened) {
            EXPECT_EQ(opened.back(), *c.opened);
        }
        // Each case pops its detail screen so the next openDetail pushes onto the first tab's root
        // again.
        firstTab()->popViewControllerAnimated(false);
        idle();
    }
}

TEST_F(DetailPlayTest, AResolvedEpisodeWhosePageIsNoWebAddressIsRefusedWithAText) {
    // Each of these is a resolved page that the tap must refuse, leaving the detail screen on top
    // with nothing presented and only a text shown.
    for (const std::string url : {"file:///etc/passwd", "javascript:alert(1)", "", "http://"}) {
        SCOPED_TRACE(url);
        backend().setData("detail.php", video(3, url));
        auto detail = openDetail("9002");
        tap(findText("正片"));
        advance(0.5);
        // Neither a push nor a presentation happened, so the refusal stayed on this screen.
        EXPECT_EQ(firstTab()->topViewController(), detail);
        EXPECT_FALSE(detail->presentedViewController());
        ASSERT_TRUE(detail->hud());
        EXPECT_EQ(detail->hud()->labelText(), PlayerViewController::kOtherSiteText);
        firstTab()->popViewControllerAnimated(false);
        idle();
    }
}

TEST_F(DetailPlayTest, AMethodAboveFourDoesNothing) {
    // Method 5 with an empty address: the tap must produce no presentation, alert or pushed
    // screen.
    backend().setData("detail.php", video(5, ""));
    auto detail = openDetail("9002");
    tap(findText("正片"));
    EXPECT_FALSE(detail->presentedViewController());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    // Two controllers are the first tab's root and the detail screen, so nothing was pushed.
    EXPECT_EQ(firstTab()->viewControllers().size(), 2u);
}

TEST_F(DetailPlayTest, TheIntroRowOpensTheIntroPageWithTheVideo) {
    auto detail = openDetail("2001");
    tap(findId("btn_intro"));
    advance(0.5);
    auto intro = std::dynamic_pointer_cast<DetailIntroViewController>(firstTab()->topViewController());
    ASSERT_TRUE(intro);
    EXPECT_EQ(intro->videoInfo(), detail->videoInfo());
    EXPECT_TRUE(findText("江湖小馆"));
    EXPECT_TRUE(findText("(7.2) 3001人评"));
    EXPECT_TRUE(findText("上映:暂无信息"));
    // Area above year; the synopsis ends the content.
    EXPECT_LT(intro->lb_area->frame().y(), intro->lb_year->frame().y());
    // The pager's content ends exactly at the synopsis label's bottom, with no padding below it.
    EXPECT_DOUBLE_EQ(intro->pager->contentSize().height, intro->lb_intro->frame().maxY());
    savePng("detail_intro");
}

TEST_F(DetailPlayTest, TheIntroPageOfAVideoWithoutRatingOrReleaseDateAndALongSynopsis) {
    // Built by hand without the backend, so the page reads only these fields; the release date and
    // year are left unset.
    auto info = std::make_shared<VideoInfo>();
    info->title = "无评分";
    // An empty rating falls back to the no-rating text rather than a number.
    info->rating = "";
    info->releaseArea = "中国大陆";
    std::string synopsis;
    // 120 repeats make the synopsis taller than the pager, so its content must exceed the visible
    // height and scroll.
    for (int i = 0; i < 120; ++i) synopsis += "很长的简介文字，";
    info->intro = synopsis;
    auto intro = std::make_shared<DetailIntroViewController>();
    intro->setVideoInfo(info);
    show(intro);
    EXPECT_TRUE(findText("(暂无评分)"));
    EXPECT_TRUE(findText("上映:暂无信息"));
    EXPECT_TRUE(findText("年份:暂无信息"));
    EXPECT_GT(intro->pager->contentSize().height, intro->pager->bounds().height());
}
