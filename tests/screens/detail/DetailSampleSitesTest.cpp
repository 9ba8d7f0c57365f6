// The sample catalogue's two sources that only the settings of scripts/run bring to life, cached
// from the detail screen with the real resolver (web engine), downloader and sample backend: a
// source with "redirect" set goes through the backend's resolver endpoint, and a source named in
// "html_sites" has its page read as text.

#include <gtest/gtest.h>

#include "pipeline/DownloadControl.h"
#include "pipeline/SqliteHandle.h"
#include "platform/base/Settings.h"
#include "screens/detail/DetailFixture.h"
#include "support/EnginePump.h"
#include "util/CommonFunction.h"

class DetailSampleSitesTest : public DetailFixture {
protected:
    static void SetUpTestSuite() {
        testing_support::prepareWebEngine();
        DetailFixture::SetUpTestSuite();
    }

    void SetUp() override {
        DetailFixture::SetUp();
        // What scripts/run sets.
        base::Settings::set("resolver_address", backend().backBase() + "m3u8");
        base::Settings::set("html_sites", "zhuying.example");
    }

    void TearDown() override {
        DownloadControl::sharedInstance()->cancelAllDownloads();
        base::Settings::set("resolver_address", std::nullopt);
        base::Settings::set("html_sites", std::nullopt);
        DetailFixture::TearDown();
    }
};

TEST_F(DetailSampleSitesTest, ARedirectSourceCachesThroughTheResolverEndpointAndATextSourceFromItsPageText) {
    struct Case {
        const char* title;
        const char* site;
        const char* episode;
        std::string address;  // what the cache keeps as its playlist address
        bool pageAsText;
    } cases[] = {
        {"云帆视频", "yunfan.example", "20023001", backend().backBase() + "m3u8?o=", false},
        {"竹影TV", "zhuying.example", "20024001", backend().frontBase() + "media/hls/playlist.m3u8", true},
    };
    auto detail = openDetail("2002");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        tap(findText(c.title));
        advance(0.5);
        ASSERT_EQ(detail->currentSite()->site, c.site);
        if (detail->seg_method->selectedSegmentIndex() != 1) {
            const ui::Rect f = detail->seg_method->bounds();
            tapAt(detail->seg_method->convertPoint({f.width() * 0.75, f.height() / 2}, nullptr));
            advance(0.4);
        }
        ASSERT_EQ(detail->seg_method->selectedSegmentIndex(), 1);
        auto* cell = findText("第1集");
        ASSERT_TRUE(cell);
        // The page scrolls the episode clear of the tab bar.
        const ui::Rect frame = cell->convertRect(cell->bounds(), detail->pager.get());
        detail->pager->setContentOffset({0, std::max(0.0, frame.y() - 200)});
        idle();
        tap(cell);
        const std::string key = CommonFunction::m3u8MD5("2002", c.site, "1");
        std::shared_ptr<VideoCached> row;
        // Status 1: every segment stored.
        ASSERT_TRUE(runLive(
            [&] {
                row = SqliteHandle::selectCachedByM3u8Md5(key);
                return row && row->status.value_or(0) == 1;
            },
            60))
            << "the episode was not cached";
        EXPECT_TRUE(row->m3u8Url.value_or("").starts_with(c.address)) << row->m3u8Url.value_or("");
        EXPECT_FALSE(row->isMp4);
        // The playlist's relative lines name segments beside it, also when a redirect led there.
        const auto segments = SqliteHandle::tsByM3u8Md5(key);
        ASSERT_EQ(segments.size(), 3u);
        for (size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].value("url", ""), backend().frontBase() + "media/hls/seg" + std::to_string(i) + ".ts");
        }

        // The page came to the resolver either loaded by the engine (a navigation, with the
        // fetch headers browsers send) or fetched as text by the app.
        int byEngine = 0, asText = 0;
        for (const auto& request : backend().requestsTo("media/web/play.html")) {
            if (request["query"].value("ep", "") != c.episode) continue;
            ++(request["headers"].contains("Sec-Fetch-Mode") ? byEngine : asText);
        }
        EXPECT_EQ(asText > 0, c.pageAsText) << byEngine << " by the engine, " << asText << " as text";
        EXPECT_EQ(byEngine > 0, !c.pageAsText) << byEngine << " by the engine, " << asText << " as text";
    }
}
