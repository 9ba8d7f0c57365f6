// The list row and the star strip: texts from a video map and from a favourite, the coloured
// length of a rating, a reused row, and the row's layout in a real table, saved as a PNG.

#include <gtest/gtest.h>

#include <QImage>

#include "model/VideoFavorite.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Painter.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "screens/detail/ListViewCell.h"
#include "support/TestSandbox.h"

namespace {

// The coloured width is the rating's share of 10 times the 62-point strip, limited to 0..62. For
// example, 7.5 gives 7.5 / 10 × 62 = 46.5 and 12 gives 62.
TEST(StarLabel, ColouredLengthFollowsTheRating) {
    base::ScopedManualMainLoop loop;
    struct Case {
        std::optional<std::string> rating;
        double width;  // coloured points; 0 means the coloured strip is hidden
    } cases[] = {
        {"7.5", 46.5}, {"10", 62}, {"0", 0}, {"", 0}, {std::nullopt, 0}, {"12", 62}, {"-3", 0},
        {"8.1分", 50.22}, {"abc", 0}, {" 5", 31},
        // Hostile ratings from the backend: too small to colour a pixel, beyond float's range,
        // not numbers at all, and a number 20,000 digits long.
        {"0.01", 0}, {"1e-3", 0}, {"0.000001", 0}, {"-0.01", 0}, {"1e39", 62}, {"-1e39", 0}, {"1e400", 0},
        {"nan", 0}, {"inf", 0}, {"9007199254740993", 62}, {std::string(20000, '9'), 0},
    };
    // One strip for all of them, the way a reused row shows one rating after another: each is
    // drawn from the full image again.
    StarLabel star;
    // The leading number is read, so "8.1分" gives 8.1 / 10 × 62 = 50.22 and " 5" gives 31. 0.01
    // gives 0.062 points, too small to draw, so it counts as zero. 1e39 is limited to 62, while
    // 1e400, nan, inf and the 20,000-digit text give zero.
    for (const auto& c : cases) {
        // The trace keeps only the first 20 characters, so the long rating does not flood the
        // output.
        SCOPED_TRACE(c.rating ? c.rating->substr(0, 20) : "(none)");
        star.setStar(c.rating);
        EXPECT_NEAR(star.starWidth(), c.width, 0.01);
        // The coloured layer is hidden exactly when the width is zero. The grey mask shows once
        // any rating has been set, even one that cannot be read.
        EXPECT_EQ(star.topImg()->isHidden(), c.width == 0);
        EXPECT_FALSE(star.maskImg()->isHidden());
        if (c.width > 0) {
            // The coloured image is cut from the full image at a width rounded to the pixel, so it
            // may differ from the exact width by up to half a point.
            EXPECT_NEAR(star.topImg()->image()->size().width, c.width, 0.51);
        }
        // With no image, the check compares 12 with itself; any image present must be 12 high.
        EXPECT_DOUBLE_EQ(star.topImg()->image() ? star.topImg()->image()->size().height : 12, 12);
    }
}

// Before any rating, a new strip shows neither layer but already has the 62 by 12 frame that the
// widths are measured against.
TEST(StarLabel, ShowsNothingBeforeARating) {
    StarLabel star;
    EXPECT_TRUE(star.maskImg()->isHidden());
    EXPECT_TRUE(star.topImg()->isHidden());
    EXPECT_EQ(star.frame().size.width, 62);
    EXPECT_EQ(star.frame().size.height, 12);
}

TEST(ListViewCell, TextsFromAVideoMap) {
    base::ScopedManualMainLoop loop;
    testing_support::TestSandbox sandbox;
    struct Case {
        nlohmann::json video;
        std::string title, rating, intro;
    } cases[] = {
        {{{"title", "江湖小馆"}, {"year", "2014"}, {"rating", "8.1"}, {"rating_count", "523"}, {"tags", "古装"},
          {"intro", "简介"}},
         "江湖小馆 (2014)", "8.1 (523人评)", "古装"},
        {{{"title", "A"}, {"year", "0"}, {"rating", ""}, {"tags", ""}, {"intro", "简介"}}, "A", "(暂无评分)", "简介"},
        {{{"title", "B"}, {"year", ""}, {"intro", "只有简介"}}, "B", "(暂无评分)", "只有简介"},
        {{{"title", "C"}, {"year", 2015}, {"rating", 7}, {"rating_count", 12}}, "C (2015)", "7 (12人评)", ""},
        // Wrong shapes read as missing instead of ending the app.
        {{{"title", {1, 2}}, {"year", {{"x", 1}}}, {"rating", nullptr}, {"tags", 5}}, "", "(暂无评分)", "5"},
        {nlohmann::json("oops"), "", "(暂无评分)", ""},
    };
    // One cell is reused for every case, so each check also proves that no text from the previous
    // video is left over.
    auto cell = ListViewCell::initWithStyle(ui::TableViewCellStyle::Default, "ListCell");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video.dump());
        // A year of "0" or "" is dropped from the title, and the intro is shown only when tags are
        // empty. Numbers for year, rating and tags are read as text, so tags 5 shows "5".
        cell->valueForCell(c.video);
        EXPECT_EQ(cell->lb_title->text(), c.title);
        EXPECT_EQ(cell->lb_rating_tip2->text(), c.rating);
        EXPECT_EQ(cell->lb_intro->text(), c.intro);
        EXPECT_EQ(cell->lb_rating_tip->text(), "评分:");
    }
    // Row height is fixed at 100 for every row.
    EXPECT_EQ(ListViewCell::customHeightForCell(), 100);
    EXPECT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
}

TEST(ListViewCell, AFavouriteKeepsNoIntroAndAReusedRowForgetsThePreviousVideo) {
    base::ScopedManualMainLoop loop;
    testing_support::TestSandbox sandbox;
    auto cell = ListViewCell::initWithStyle(ui::TableViewCellStyle::Default, "ListCell");
    cell->valueForCell({{"title", "旧片"}, {"year", "2001"}, {"rating", "9.5"}, {"rating_count", "10"},
                        {"tags", "旧标签"}});
    // The first video colours the strip, so the strip being hidden after the favourite shows the
    // row was cleared.
    ASSERT_FALSE(cell->starLabel->topImg()->isHidden());

    VideoFavorite favorite;
    favorite.title = "新片";
    favorite.rating = "";
    cell->valueForCell2(favorite);
    EXPECT_EQ(cell->lb_title->text(), "新片");
    EXPECT_EQ(cell->lb_rating_tip2->text(), "(暂无评分)");
    // A favourite carries no intro, so with no tags the intro line stays empty.
    EXPECT_EQ(cell->lb_intro->text(), "");
    EXPECT_TRUE(cell->starLabel->topImg()->isHidden());

    favorite.tagStr = "喜剧";
    favorite.year = "2014";
    favorite.rating = "8.1";
    favorite.rating_count = "523";
    cell->valueForCell2(favorite);
    EXPECT_EQ(cell->lb_title->text(), "新片 (2014)");
    EXPECT_EQ(cell->lb_intro->text(), "喜剧");
    EXPECT_EQ(cell->lb_rating_tip2->text(), "8.1 (523人评)");
}

TEST(ListViewCell, ATinyRatingDrawsTheGreyStripInBothKindsOfRow) {
    base::ScopedManualMainLoop loop;
    testing_support::TestSandbox sandbox;
    auto cell = ListViewCell::initWithStyle(ui::TableViewCellStyle::Default, "ListCell");
    // The rating text keeps the raw value while the strip treats it as zero.
    cell->valueForCell({{"title", "冷门片"}, {"rating", "0.01"}, {"rating_count", "3"}});
    EXPECT_EQ(cell->lb_rating_tip2->text(), "0.01 (3人评)");
    EXPECT_TRUE(cell->starLabel->topImg()->isHidden());
    EXPECT_FALSE(cell->starLabel->maskImg()->isHidden());

    VideoFavorite favorite;
    favorite.title = "冷门片";
    favorite.rating = "1e-3";
    cell->valueForCell2(favorite);
    EXPECT_TRUE(cell->starLabel->topImg()->isHidden());
    EXPECT_FALSE(cell->starLabel->maskImg()->isHidden());
}

// Serves the three videos to the table and gives every row the cell's fixed height.
struct Rows : ui::TableViewDataSource, ui::TableViewDelegate {
    std::vector<nlohmann::json> videos;
    long tableViewNumberOfRowsInSection(ui::TableView&, long) override { return static_cast<long>(videos.size()); }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& t,
                                                                      const ui::IndexPath& p) override {
        // The cast gives null when the table has no reusable cell, and a new cell is made then.
        auto cell = std::dynamic_pointer_cast<ListViewCell>(t.dequeueReusableCellWithIdentifier("ListCell"));
        if (!cell) cell = ListViewCell::initWithStyle(ui::TableViewCellStyle::Default, "ListCell");
        cell->valueForCell(videos[static_cast<size_t>(p.row)]);
        return cell;
    }
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {
        return ListViewCell::customHeightForCell();
    }
};

TEST(ListViewCell, LaysOutInATableAndRenders) {
    base::ScopedManualMainLoop loop;
    testing_support::TestSandbox sandbox;
    // Resets the shared application so a window left by an earlier test cannot take part in layout
    // or the PNG.
    ui::SharedApplication::shared().reset();
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 375, 667));
    ui::SharedApplication::shared().setWindow(window);
    window->makeKeyAndVisible();

    auto rows = std::make_shared<Rows>();
    rows->videos = {
        {{"title", "长河落日"}, {"year", "2008"}, {"rating", "8.6"}, {"rating_count", "2001"}, {"tags", "剧情 / 历史"}},
        {{"title", "一部名字非常非常非常非常非常非常长的电影"}, {"year", "2014"}, {"rating", "7.5"},
         {"rating_count", "88"}, {"intro", "没有标签时显示简介，简介可以很长很长，最多两行，超过的部分会被截断不再显示出来。"}},
        {{"title", "青瓦白墙"}, {"year", ""}, {"rating", ""}},
    };
    auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 375, 667));
    table->setDataSource(rows);
    table->setDelegate(rows);
    window->addSubview(table);
    // Reloading, laying out and running the loop until idle lets the table create its visible
    // cells before row 0 is read.
    table->reloadData();
    window->layoutIfNeeded();
    loop->runUntilIdle();

    auto cell = std::dynamic_pointer_cast<ListViewCell>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    cell->layoutIfNeeded();
    const auto poster = cell->img_poster->frame();
    EXPECT_EQ(poster.origin.x, 15);
    EXPECT_EQ(poster.origin.y, 10);
    EXPECT_EQ(poster.size.width, 60);
    EXPECT_EQ(poster.size.height, 80);
    const auto title = cell->lb_title->frame();
    // The title starts 8 points to the right of the poster's 15 + 60.
    EXPECT_EQ(title.origin.x, 15 + 60 + 8);
    EXPECT_EQ(title.origin.y, 10);
    EXPECT_EQ(title.maxX(), cell->contentView()->bounds().width() - 30);
    EXPECT_EQ(cell->lb_rating_tip2->frame().maxX(), cell->contentView()->bounds().width() - 30);
    const auto tip = cell->lb_rating_tip->frame();
    EXPECT_EQ(tip.origin.x, title.origin.x);
    EXPECT_EQ(tip.size.width, 38);
    EXPECT_NEAR(tip.origin.y, title.maxY() + 5, 0.01);
    const auto star = cell->starLabel->frame();
    EXPECT_EQ(star.origin.x, tip.maxX());
    EXPECT_EQ(star.size.width, 62);
    EXPECT_EQ(star.size.height, tip.size.height);
    // The rating text follows the star strip 8 points after it.
    EXPECT_EQ(cell->lb_rating_tip2->frame().origin.x, star.maxX() + 8);
    const auto intro = cell->lb_intro->frame();
    EXPECT_EQ(intro.origin.x, title.origin.x);
    EXPECT_EQ(intro.maxX(), title.maxX());
    EXPECT_NEAR(intro.origin.y, tip.maxY() + 5, 0.01);

    const std::string path = testing_support::outputPath("list_row.png");
    // Written at scale 2, so the point coordinates below are doubled to find pixels.
    ASSERT_TRUE(ui::Painter::writePNG(*window, path, 2));
    QImage image(QString::fromStdString(path));
    // The coloured strip of 8.6 reaches past the middle of the star strip on the first row.
    const QColor orange = image.pixelColor(static_cast<int>((star.minX() + 40) * 2), static_cast<int>((star.midY()) * 2));
    // The coloured part is told apart by red well above blue.
    EXPECT_GT(orange.red(), orange.blue() + 60);
}

}  // namespace
