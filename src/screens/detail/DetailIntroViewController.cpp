/*
 * Builds and lays out the intro page's single scrolling column from one VideoInfo. viewDidLoad
 * creates the labels, puts them in the scroll view and fills them through viewValues.
 * layoutContent then sets every frame by hand, top to bottom. It runs after each fill and after
 * each layout pass, so a text change and a size change both end in fresh frames and a content
 * height that ends at the synopsis.
 */
#include "screens/detail/DetailIntroViewController.h"

#include <cmath>

#include "platform/ui/Screen.h"
#include "screens/detail/DetailTexts.h"

namespace {

// Each information line shares this look: 13-point system font in a light grey, one line by
// default.
std::shared_ptr<ui::Label> fieldLabel() {
    auto label = std::make_shared<ui::Label>();
    label->setFont(ui::Font::systemFont(13));
    label->setTextColor(ui::Color::grey(0.6));
    return label;
}

}  // namespace

void DetailIntroViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setTitle("");
    view()->setBackgroundColor(ui::Color::white());
    // Taken from the main screen, so the label wrapping widths below match a full-width column
    // with 20-point margins.
    const double width = ui::Screen::main().bounds().width();

    pager = std::make_shared<ui::ScrollView>();
    pager->setAlwaysBounceVertical(true);
    view()->addSubview(pager);

    lb_title = std::make_shared<ui::Label>();
    lb_title->setFont(ui::Font::boldSystemFont(17));
    lb_title->setTextColor(ui::Color::grey(68 / 255.0));
    // The title and the synopsis wrap at the column width; the seven field labels stay on one line
    // each.
    lb_title->setPreferredMaxLayoutWidth(width - 40);
    view_rating = std::make_shared<ui::View>();
    starLabel = std::make_shared<StarLabel>();
    lb_rating = fieldLabel();
    view_rating->addSubview(starLabel);
    view_rating->addSubview(lb_rating);
    lb_area = fieldLabel();
    lb_year = fieldLabel();
    lb_director = fieldLabel();
    lb_performer = fieldLabel();
    lb_genres = fieldLabel();
    lb_publish = fieldLabel();
    lb_alias = fieldLabel();
    lb_intro = std::make_shared<ui::Label>();
    lb_intro->setFont(ui::Font::systemFont(13));
    lb_intro->setTextColor(ui::Color::grey(0.4));
    lb_intro->setNumberOfLines(0);
    lb_intro->setPreferredMaxLayoutWidth(width - 40);
    // The star row is added as one view, so the stars and the score label move with it.
    for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{
             lb_title, view_rating, lb_area, lb_year, lb_director, lb_performer, lb_genres, lb_publish, lb_alias,
             lb_intro}) {
        pager->addSubview(v);
    }
    // At this point the labels exist but have no frames; viewValues ends in layoutContent, which
    // places them.
    viewValues();
}

void DetailIntroViewController::viewValues() {
    // Without a video every field reads as missing: the title and synopsis are empty, and the
    // field lines show their "暂无信息" texts.
    const VideoInfo empty;
    const VideoInfo& v = videoInfo_ ? *videoInfo_ : empty;
    lb_title->setText(v.title.value_or(""));
    starLabel->setStar(v.rating);
    lb_rating->setText(DetailTexts::rating(v));
    lb_area->setText(DetailTexts::field("地区", v.area));
    lb_year->setText(DetailTexts::field("年份", v.year));
    lb_director->setText(DetailTexts::field("导演", v.director));
    lb_performer->setText(DetailTexts::field("主演", v.performer));
    lb_genres->setText(DetailTexts::field("类型", v.genres));
    lb_publish->setText(DetailTexts::release(v));
    lb_alias->setText(DetailTexts::field("又名", v.alias));
    lb_intro->setText(v.intro.value_or(""));
    // Texts change heights, so the frames are worked out again after each fill.
    layoutContent();
}

void DetailIntroViewController::viewDidLayoutSubviews() {
    BaseViewController::viewDidLayoutSubviews();
    // Keeps frames in step with rotation or a changed top guide, not only with text changes.
    layoutContent();
}

// Title 20 below the top with 20-point margins; then, 2 points apart, the rating row (15 high)
// and the seven field lines; 15 points down the synopsis, whose bottom ends the content.
void DetailIntroViewController::layoutContent() {
    // This can be called before viewDidLoad has built the views; it then does nothing.
    if (!pager) return;
    const ui::Rect bounds = view()->bounds();
    const double top = topLayoutGuideLength();
    const double width = bounds.width() - 40;
    // The scroll view starts below the top guide; its height is clamped at 0 so a guide taller
    // than the view gives no negative height.
    pager->setFrame({0, top, bounds.width(), std::max(0.0, bounds.height() - top)});
    double y = 20;
    // Measured against a tall box so the whole wrapped title fits; ceil keeps fractional heights
    // from clipping the last line.
    const double titleHeight = std::ceil(lb_title->sizeThatFits({width, 1000}).height);
    lb_title->setFrame({20, y, width, titleHeight});
    y += titleHeight + 2;
    view_rating->setFrame({20, y, width, 15});
    // The stars sit 1.5 points down inside the 15-point row, and the score text starts 2 points to
    // their right.
    starLabel->setFrame({0, 1.5, StarLabel::kWidth, StarLabel::kHeight});
    lb_rating->setFrame({StarLabel::kWidth + 2, 0, width - StarLabel::kWidth - 2, 15});
    y += 15 + 2;
    for (const auto& label : {lb_area, lb_year, lb_director, lb_performer, lb_genres, lb_publish, lb_alias}) {
        const double h = std::ceil(label->font().lineHeight());
        label->setFrame({20, y, width, h});
        y += h + 2;
    }
    // The loop has already added 2 after the last line, so 13 more gives a 15-point gap. Example:
    // with a 21-point title and 16-point lines, the rating row is at 43, the lines at 60 to 184,
    // and the synopsis at 199.
    y += 15 - 2;
    // Measured with room for any length: the whole synopsis is shown, and the page scrolls
    // instead.
    const double introHeight = std::ceil(lb_intro->sizeThatFits({width, 100000}).height);
    lb_intro->setFrame({20, y, width, introHeight});
    y += introHeight;
    // The content ends exactly at the synopsis bottom, with no extra margin below.
    pager->setContentSize({bounds.width(), y});
}
