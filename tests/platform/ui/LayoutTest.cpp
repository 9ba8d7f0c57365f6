// Constraint layout: the visual formats the app's screens use, with their frames checked exactly.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/Slider.h"
#include "platform/ui/VisualFormat.h"

using namespace ui;
using LC = LayoutConstraint;
using LA = LayoutAttribute;
using LR = LayoutRelation;

namespace {

// Builds view trees in code, constrains them with visual-format strings and direct constraints,
// runs layoutIfNeeded and compares the resulting frames to exact points. autoView, add, label and
// lineHeight are the shared setup: each constraint-laid view is created with its autoresizing
// translation off and attached before its constraints are added, since formats that use "|" need a
// superview. The screen tests rebuild app layouts, namely the list row, share sheet, player bars
// and download row. They then change constants, text or frames and lay out again. The last groups
// cover hugging, fitting size, constraint removal and in-place relayout checked against a fresh
// build.
template <class T = View, class... Args>
std::shared_ptr<T> autoView(const std::shared_ptr<View>& parent, Args&&... args) {
    // Extra arguments go to T's constructor; the fitting-size test passes an ImageView its image
    // this way.
    auto v = std::make_shared<T>(std::forward<Args>(args)...);
    // Views that skip this call, such as the hand-laid views in later tests, keep the frames they
    // are given while constraint-laid neighbours follow them; views made here get their frames
    // only from constraints.
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    // A null parent leaves the view detached; every call in this file passes one, because formats
    // using "|" throw when the view has no superview.
    if (parent) parent->addSubview(v);
    return v;
}

void add(const std::shared_ptr<View>& on, const std::string& format, const VisualFormat::Views& views,
         const VisualFormat::Metrics& metrics = {}, FormatOptions options = FormatOption::None) {
    // Parses format with the given options and metrics and installs every resulting constraint on
    // `on`; the library takes options before metrics and views, unlike this helper's argument
    // order.
    on->addConstraints(VisualFormat::constraints(format, options, metrics, views));
}

// The small subtraction keeps float noise from adding a point: a line height of 18.0000001 becomes
// ceil(17.9999991) = 18, not 19, matching the whole-point heights labels get.
double lineHeight(const Font& f) { return std::ceil(f.lineHeight() - 1e-6); }

// Labels get no size constraints in these tests; their frames take their width and height from
// text and font.
std::shared_ptr<Label> label(const std::shared_ptr<View>& parent, const std::string& text, const Font& font) {
    auto l = autoView<Label>(parent);
    l->setText(text);
    l->setFont(font);
    return l;
}

}  // namespace

TEST(VisualFormat, ConnectionsBecomeEdgeConstraintsWithStandardSpacing) {
    // |-[a]-[b(==50)]-|  in a 300-wide box:  20 | a | 8 | b(50) | 20
    auto root = std::make_shared<View>(Rect{0, 0, 300, 100});
    auto a = autoView(root), b = autoView(root);
    add(root, "|-[a]-[b(==50)]-|", {{"a", a}, {"b", b}});
    add(root, "V:|[a]|", {{"a", a}});
    add(root, "V:|-(>=10,<=30)-[b]-(40@500)-|", {{"b", b}});
    root->layoutIfNeeded();
    // a takes what remains of the 300: 300 - 20 - 8 - 50 - 20 = 202, so b starts at 20 + 202 + 8 =
    // 230.
    EXPECT_EQ(a->frame(), Rect(20, 0, 202, 100));
    // b's top is free between 10 and 30; the soft bottom spacing of 40 pulls it up to 30.
    EXPECT_EQ(b->frame().x(), 230);
    EXPECT_EQ(b->frame().width(), 50);
}

TEST(VisualFormat, PredicatesNameMetricsViewsAndPriorities) {
    //  |-5@800-[title(==w)]-10-[dots]|  with w = (375 - 15) × 0.65 in single precision, as the
    //  carousel's caption bar does: the soft 5 beats the dots' wish to hug their 39 points.
    auto bar = std::make_shared<View>(Rect{0, 0, 375, 40});
    auto title = label(bar, "今日推荐", Font::boldSystemFont(15));
    auto dots = autoView<PageControl>(bar);
    dots->setNumberOfPages(3);
    // Computed in float as the caption bar does: (375 - 15) × 0.65 comes to 234, so the title
    // spans 5 to 239.
    const float w = (375.0f - 15) * 0.65f;
    // lb_w is looked up in the metrics map. After the title, the 10 gap puts the dots at 249, and
    // the trailing bar leaves them 375 - 249 = 126 wide.
    add(bar, "|-5@800-[lb_title(==lb_w)]-10-[page_control]|", {{"lb_title", title}, {"page_control", dots}},
        {{"lb_w", w}});
    for (auto& v : {std::static_pointer_cast<View>(title), std::static_pointer_cast<View>(dots)}) {
        // Centring both in the 40-high bar gives the 37-high dots y = 1.5 and the title y = (40 -
        // th) / 2.
        bar->addConstraint(LC::make(v, LA::CenterY, LR::Equal, bar, LA::CenterY));
    }
    bar->layoutIfNeeded();
    const double th = lineHeight(Font::boldSystemFont(15));
    EXPECT_EQ(title->frame(), Rect(5, (40 - th) / 2, 234, th));
    EXPECT_EQ(dots->frame(), Rect(249, 1.5, 126, 37));
}

TEST(VisualFormat, SizesMayReferToOtherViewsAndAlignAllOptionsAlignEdges) {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 200});
    auto a = autoView(root), b = autoView(root), c = autoView(root);
    // b copies a's 60. c must be at least 60 and takes the rest: x 146, width 320 - 10 - 146 =
    // 164. AlignAllTop and AlignAllBottom give b and c a's vertical position, so only a needs a
    // vertical format.
    add(root, "|-10-[a(==60)]-[b(==a)]-[c(>=a)]-10-|", {{"a", a}, {"b", b}, {"c", c}}, {},
        FormatOption::AlignAllTop | FormatOption::AlignAllBottom);
    add(root, "V:|-30-[a(==40)]", {{"a", a}});
    root->layoutIfNeeded();
    EXPECT_EQ(a->frame(), Rect(10, 30, 60, 40));
    EXPECT_EQ(b->frame(), Rect(78, 30, 60, 40));
    EXPECT_EQ(c->frame(), Rect(146, 30, 164, 40));
}

TEST(VisualFormat, LayoutGuidesAreNamedLikeViews) {
    // A guide standing for the bars at the top: 64 high. "V:[topLayoutGuide]-[v]" puts v 8 below it.
    auto root = std::make_shared<View>(Rect{0, 0, 375, 667});
    auto guide = autoView(root), v = autoView(root);
    // Hiding only stops drawing; the guide still takes part in layout, so its 64 height and the 8
    // spacing under it still count.
    guide->setHidden(true);
    add(root, "V:|[topLayoutGuide(==64)]", {{"topLayoutGuide", guide}});
    // A view may appear in several formats; here the guide's bottom plus the standard 8 gives v y
    // = 72.
    add(root, "V:[topLayoutGuide]-[v(==100)]", {{"topLayoutGuide", guide}, {"v", v}});
    add(root, "|[v]|", {{"v", v}});
    root->layoutIfNeeded();
    EXPECT_EQ(v->frame(), Rect(0, 72, 375, 100));
}

TEST(VisualFormat, MistakesAreReported) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto a = autoView(root);
    // loose has no superview, so a "|" next to it has nothing to pin to.
    auto loose = std::make_shared<View>();
    const VisualFormat::Views views{{"a", a}, {"loose", loose}};
    const char* bad[] = {
        "|-[b]-|",           // unknown view
        "|-[a(==width)]",    // unknown metric
        "|-[a]-",            // connection to nothing
        "[a]]",              // trailing text
        "|-(>=8-[a]",        // unclosed predicate list
        "|[loose]",          // bar without a superview
        "H:[a(@500)]",       // priority without a value
    };
    // Every format must throw invalid_argument; the streamed string names the one that failed.
    for (const char* f : bad) {
        EXPECT_THROW(VisualFormat::constraints(f, 0, {}, views), std::invalid_argument) << f;
    }
    // The format is valid on its own; AlignAllLeft aligns along the same horizontal axis the
    // format lays views on, and that combination is rejected.
    EXPECT_THROW(VisualFormat::constraints("|[a]|", FormatOption::AlignAllLeft, {}, views), std::invalid_argument);
}

// The list row: poster, title with rating line and intro under it, all leading-aligned.
//
//   |-15-[poster 60x80]-8-[title .................]-30-|
//                         [评分:(38)][stars(62)]-8-[rating text]-30-|
//                         [intro, two lines, trailing = title's]
TEST(ScreenLayouts, ListRow) {
    auto row = std::make_shared<View>(Rect{0, 0, 375, 100});
    auto poster = autoView<ImageView>(row);
    auto title = label(row, "一个非常非常长的电影标题，长到一行放不下也没关系 (2014)", Font::boldSystemFont(15));
    // Middle truncation keeps the long title on one line, which the expected height h15 relies on.
    title->setLineBreakMode(LineBreakMode::TruncateMiddle);
    title->setPreferredMaxLayoutWidth(375 - 120);
    auto tip = label(row, "评分:", Font::systemFont(14));
    auto stars = autoView(row);
    auto tip2 = label(row, "8.1 (523人评)", Font::systemFont(14));
    auto intro = label(row, "剧情 / 爱情 / 一段很长的简介文字，足够折成两行以上，最多显示两行，多余的部分会被截断", Font::systemFont(14));
    // At most two lines: the expected height rounds two line heights up once, not each line
    // separately.
    intro->setNumberOfLines(2);
    intro->setPreferredMaxLayoutWidth(375 - 120);
    const VisualFormat::Views views{{"img_poster", poster}, {"lb_title", title}, {"lb_rating_tip", tip},
                                    {"starLabel", stars},   {"lb_rating_tip2", tip2}, {"lb_intro", intro}};
    const VisualFormat::Metrics metrics{{"l_space", 15}, {"r_space", 30}, {"poster_w", 60}, {"poster_h", 80}, {"v_space", 10}};
    // Poster from 15 to 75, standard 8 to the title at 83, title width 375 - 30 - 83 = 262.
    add(row, "|-l_space-[img_poster(==poster_w)]-[lb_title]-r_space-|", views, metrics);
    // 10 + 80 + 10 fills the row's 100 height exactly.
    add(row, "V:|-v_space-[img_poster(==poster_h)]-v_space-|", views, metrics);
    // AlignAllLeading puts the rating tip and intro at the title's x of 83. Tops step by 5: the
    // tip at 10 + h15 + 5, the intro at that plus h14 + 5.
    add(row, "V:|-v_space-[lb_title]-5-[lb_rating_tip]-5-[lb_intro]", views, metrics, FormatOption::AlignAllLeading);
    // The format aligns only leading edges; this trailing match gives the intro the title's 262
    // width.
    row->addConstraint(LC::make(intro, LA::Trailing, LR::Equal, title, LA::Trailing));
    // The rating row hangs off the tip: stars at 83 + 38 = 121, rating text at 121 + 62 + 8 = 191
    // and 375 - 30 - 191 = 154 wide; top and bottom alignment give all three the tip's height.
    add(row, "[lb_rating_tip(==38)][starLabel(==62)]-[lb_rating_tip2]-r_space-|", views, metrics,
        FormatOption::AlignAllTop | FormatOption::AlignAllBottom);
    row->layoutIfNeeded();

    const double h15 = lineHeight(Font::boldSystemFont(15)), h14 = lineHeight(Font::systemFont(14));
    EXPECT_EQ(poster->frame(), Rect(15, 10, 60, 80));
    EXPECT_EQ(title->frame(), Rect(83, 10, 262, h15));
    EXPECT_EQ(tip->frame(), Rect(83, 15 + h15, 38, h14));
    EXPECT_EQ(stars->frame(), Rect(121, 15 + h15, 62, h14));
    EXPECT_EQ(tip2->frame(), Rect(191, 15 + h15, 154, h14));
    EXPECT_EQ(intro->frame(), Rect(83, 20 + h15 + h14, 262, std::ceil(2 * Font::systemFont(14).lineHeight() - 1e-6)));
}

// A button with its image above its title, as the share sheet and download rows use it.
class ImageOverTitleButton : public Button {
public:
    // Runs the base layout first so image and title have their natural sizes, then keeps those
    // heights and moves them: the image centred horizontally at the top, the title 8 below it
    // across the full width. In a 65-wide button a 44-point image sits at x = 65 / 2 - 22 = 10.5
    // and the title at y = 44 + 8 = 52.
    void layoutSubviews() override {
        Button::layoutSubviews();
        const double w = bounds().width();
        const double hi = imageView()->frame().height();
        const double ht = titleLabel()->frame().height();
        imageView()->setCenter({w / 2, hi / 2});
        titleLabel()->setFrame({0, hi + 8, w, ht});
        titleLabel()->setTextAlignment(TextAlignment::Center);
    }
};

// Fills points × 2 pixels on each side and tags the image with scale 2, so its size in points is
// `points`: 44 gives an 88-pixel square of 44 points.
std::shared_ptr<Image> solidImage(double points, QColor colour) {
    QImage img(static_cast<int>(points * 2), static_cast<int>(points * 2), QImage::Format_ARGB32_Premultiplied);
    img.fill(colour);
    return makeImage(img, 2.0);
}

TEST(ScreenLayouts, ImageOverTitleButtonPutsTheTitleUnderA44PointImage) {
    auto button = std::make_shared<ImageOverTitleButton>();
    button->setImage(solidImage(44, Qt::green));
    button->setTitle("微信好友");
    button->titleLabel()->setFont(Font::systemFont(13));
    button->setFrame({10, 0, 65, 74});
    button->layoutIfNeeded();
    const double ht = lineHeight(Font::systemFont(13));
    EXPECT_EQ(button->imageView()->frame(), Rect(10.5, 0, 44, 44));
    EXPECT_EQ(button->titleLabel()->frame(), Rect(0, 52, 65, ht));
}

// The share sheet: a panel pinned below the screen, slid in by changing one constant, with
// frame-laid buttons inside a constraint-laid area.
TEST(ScreenLayouts, ShareSheetPanelSlidesInByItsBottomConstant) {
    // Lets the test move the loop's clock with advance(), so animation progress is checked at
    // exact times.
    base::ScopedManualMainLoop loop;
    auto sheet = std::make_shared<View>(Rect{0, 0, 375, 667});
    auto panel = autoView(sheet);
    auto title = label(panel, "分享", Font::systemFont(14));
    auto buttons = autoView(panel);
    auto cancel = autoView<Button>(panel);
    cancel->setTitle("取消");
    const int rows = 1;
    // One row of buttons: 94 × 1 + 85 = 179.
    const double h = 94.0 * rows + 85;
    add(sheet, "|[view_panel]|", {{"view_panel", panel}});
    // Constant h puts the panel's bottom 179 below the sheet's bottom, so the panel starts fully
    // off screen at y = 667; setting the constant to 0 later slides it up to 667 - 179 = 488.
    auto bottom = LC::make(panel, LA::Bottom, LR::Equal, sheet, LA::Bottom, 1, h);
    sheet->addConstraint(bottom);
    sheet->addConstraint(LC::make(panel, LA::Height, LR::Equal, h));
    const VisualFormat::Views views{{"lb_title", title}, {"view_btns", buttons}, {"btn_dismiss", cancel}};
    add(panel, "|[lb_title]|", views);
    // The 40 title and 44 cancel leave view_btns 179 - 84 = 95, from y 40 to 135; leading and
    // trailing alignment give all three the title's full width.
    add(panel, "V:|[lb_title(==lb_height)][view_btns][btn_dismiss(==btn_dismiss_height)]|", views,
        {{"lb_height", 40}, {"btn_dismiss_height", 44}}, FormatOption::AlignAllLeading | FormatOption::AlignAllTrailing);
    std::vector<std::shared_ptr<ImageOverTitleButton>> shareButtons;
    // Share buttons are frame-laid inside the constraint-laid area: each 65 wide, 75 apart,
    // starting at x 10.
    for (int i = 0; i < 2; ++i) {
        auto b = std::make_shared<ImageOverTitleButton>();
        b->setFrame({10.0 + 75 * i, 0, 65, 74});
        buttons->addSubview(b);
        shareButtons.push_back(b);
    }
    sheet->layoutIfNeeded();
    EXPECT_EQ(panel->frame(), Rect(0, 667, 375, 179));
    EXPECT_EQ(buttons->frame(), Rect(0, 40, 375, 95));
    EXPECT_EQ(cancel->frame(), Rect(0, 135, 375, 44));
    EXPECT_EQ(shareButtons[1]->frame(), Rect(85, 0, 65, 74));

    bool done = false;
    // Both the constant change and the relayout run inside the block, so the frame change is the
    // one that gets animated.
    View::animate(0.2, [&] {
        bottom->setConstant(0);
        sheet->layoutIfNeeded();
    }, [&](bool) { done = true; });
    // The model frame is final at once; what is shown moves over 0.2 s of the loop's clock.
    EXPECT_EQ(panel->frame(), Rect(0, 488, 375, 179));
    // Right after the call the shown centre is still the old one: 667 + 179 / 2.
    EXPECT_EQ(panel->presentationCenter().y, 667 + 179 / 2.0);
    loop->advance(0.1);
    // Half the duration gives half the distance, so progress here is linear in time.
    EXPECT_NEAR(panel->presentationCenter().y, (667 + 488) / 2.0 + 179 / 2.0, 0.01);
    EXPECT_FALSE(done);
    loop->advance(0.1);
    EXPECT_TRUE(done);
    EXPECT_EQ(panel->presentationCenter().y, 488 + 179 / 2.0);
    // Converting into the sheet adds the panel's 488 and the area's 40 to the button's 0, giving y
    // 528.
    EXPECT_EQ(shareButtons[0]->convertRect(shareButtons[0]->bounds(), sheet.get()), Rect(10, 528, 65, 74));
}

// The player's bars: a top bar and a bottom bar pinned by constants that hide them, a row of
// jump buttons centred 10 right of the middle, a time row with the progress slider between
// the labels, and the volume slider turned upright by 3π/2 inside a frame-laid volume bar.
TEST(ScreenLayouts, PlayerBarsAndTheUprightVolumeSlider) {
    auto screen = std::make_shared<View>(Rect{0, 0, 375, 667});
    auto nav = autoView(screen);
    auto close = autoView<Button>(nav);
    close->setTitle("关闭");
    auto title = label(nav, "第1集 一个标题", Font::systemFont(17));
    auto definition = autoView<Button>(nav);
    definition->setTitle("高清");
    add(screen, "|[view_nav]|", {{"view_nav", nav}});
    // Constant 0 shows the bar; -64 later moves it fully above the screen.
    auto topCon = LC::make(nav, LA::Top, LR::Equal, screen, LA::Top);
    screen->addConstraint(topCon);
    screen->addConstraint(LC::make(nav, LA::Height, LR::Equal, 64));
    const VisualFormat::Views navViews{{"btn_close", close}, {"lb_title", title}, {"btn_definition", definition}};
    // definition ends at 375 - 20 = 355 and so starts at 313; after close's 50, the title takes
    // 313 - 10 - 50 = 253.
    add(nav, "|[btn_close(==50)][lb_title]-10-[btn_definition(==42)]-20-|", navViews);
    add(nav, "V:[btn_definition(==25)]", navViews);
    for (auto& v : {std::static_pointer_cast<View>(close), std::static_pointer_cast<View>(title),
                    std::static_pointer_cast<View>(definition)}) {
        // Each centre sits 10 below the bar's centre: 64 / 2 + 10 = 42, so the 25-high definition
        // button starts at 29.5.
        nav->addConstraint(LC::make(v, LA::CenterY, LR::Equal, nav, LA::CenterY, 1, 10));
    }

    auto bottomBar = autoView(screen);
    add(screen, "|[view_bottom]|", {{"view_bottom", bottomBar}});
    auto bottomCon = LC::make(bottomBar, LA::Bottom, LR::Equal, screen, LA::Bottom);
    screen->addConstraint(bottomCon);
    screen->addConstraint(LC::make(bottomBar, LA::Height, LR::Equal, 82));
    auto back = autoView<Button>(bottomBar), play = autoView<Button>(bottomBar), fwd = autoView<Button>(bottomBar);
    auto current = label(bottomBar, "--:--:--", Font::systemFont(13));
    auto remaining = label(bottomBar, "--:--:--", Font::systemFont(13));
    auto progress = autoView<Slider>(bottomBar);
    const VisualFormat::Views bar{{"btn_backward", back}, {"btn_play", play},        {"btn_forward", fwd},
                                  {"lb_current", current}, {"lb_remaining", remaining}, {"sl_progress", progress}};
    // Only play's x is fixed, by the CenterX constraint below. back and forward hang 60 from it
    // and take its top and bottom.
    add(bottomBar, "[btn_backward(==31)]-60-[btn_play(==24)]-60-[btn_forward(==31)]", bar, {},
        FormatOption::AlignAllTop | FormatOption::AlignAllBottom);
    // Play's top is 15, so the current-time label starts at 15 + 24 + 10 = 49.
    add(bottomBar, "V:|-15-[btn_play(==24)]-10-[lb_current]", bar);
    // Play's centre is at 187.5 + 10 = 197.5, so play's x is 185.5, back's 185.5 - 60 - 31 = 94.5
    // and forward's 185.5 + 24 + 60 = 269.5.
    bottomBar->addConstraint(LC::make(play, LA::CenterX, LR::Equal, bottomBar, LA::CenterX, 1, 10));
    // The labels are fixed at 70: current at 20, remaining at 375 - 20 - 70 = 285, and the slider
    // between them from 100 to 275. AlignAllCenterY lines up the slider and remaining label with
    // current, whose top comes from the format above.
    add(bottomBar, "|-20-[lb_current(==70)]-10-[sl_progress]-10-[lb_remaining(==70)]-20-|", bar, {},
        FormatOption::AlignAllCenterY);

    // Frame-laid with no constraints, so it and the rotated slider inside keep the frames given.
    auto volumeBar = std::make_shared<View>(Rect{-4, 94, 44, 150});
    screen->addSubview(volumeBar);
    auto volume = std::make_shared<Slider>();
    // The rotation is set before the frame, so the frame set next is the rotated footprint, 30
    // across and 105 tall, while bounds become 105 × 30.
    volume->setTransform(AffineTransform::rotation(4.71238898038469));
    volume->setFrame({7, 8, 30, 105});
    volumeBar->addSubview(volume);

    screen->layoutIfNeeded();
    const double h13 = lineHeight(Font::systemFont(13));
    EXPECT_EQ(nav->frame(), Rect(0, 0, 375, 64));
    EXPECT_EQ(close->frame().x(), 0);
    EXPECT_EQ(close->frame().width(), 50);
    EXPECT_EQ(close->center().y, 42);
    EXPECT_EQ(definition->frame(), Rect(313, 29.5, 42, 25));
    EXPECT_EQ(title->frame().x(), 50);
    EXPECT_EQ(title->frame().width(), 253);

    EXPECT_EQ(bottomBar->frame(), Rect(0, 585, 375, 82));
    EXPECT_EQ(play->frame(), Rect(185.5, 15, 24, 24));
    EXPECT_EQ(back->frame(), Rect(94.5, 15, 31, 24));
    EXPECT_EQ(fwd->frame(), Rect(269.5, 15, 31, 24));
    EXPECT_EQ(current->frame(), Rect(20, 49, 70, h13));
    EXPECT_EQ(remaining->frame(), Rect(285, 49, 70, h13));
    EXPECT_EQ(progress->frame().x(), 100);
    EXPECT_EQ(progress->frame().width(), 175);
    EXPECT_EQ(progress->center().y, current->center().y);

    // Upright: 105 long and 30 across, its value growing upwards.
    EXPECT_EQ(volume->frame(), Rect(7, 8, 30, 105));
    EXPECT_EQ(volume->bounds().size, Size(105, 30));
    EXPECT_EQ(volume->center(), Point(22, 60.5));
    // Point (0, 15) is the left middle of the unrotated bounds, 52.5 left of their centre. Turned
    // by 3π/2 it lands 52.5 below the centre (22, 60.5), at (22, 113), so the minimum end is at
    // the bottom.
    const Point minEnd = volume->convertPoint({0, 15}, volumeBar.get());
    EXPECT_NEAR(minEnd.x, 22, 1e-9);
    EXPECT_NEAR(minEnd.y, 113, 1e-9);

    // Hiding moves both bars off screen by their constants.
    topCon->setConstant(-64);
    // 82 pushes the bar's top to 667; its subviews keep their frames relative to the bar.
    bottomCon->setConstant(82);
    screen->layoutIfNeeded();
    EXPECT_EQ(nav->frame(), Rect(0, -64, 375, 64));
    EXPECT_EQ(bottomBar->frame(), Rect(0, 667, 375, 82));
    EXPECT_EQ(play->frame(), Rect(185.5, 15, 24, 24));
}

// The download row: texts on the left, a 70-wide state indicator on the right whose width
// constraint drops to 0 for finished rows.
//
//   |-15-[view_left ........]-10-[btn_action(70)]-15-|      view_left: standard 20 above and below
//        [title(<=247)]-[info 18x18]   (bottoms aligned)
//        [subtitle 15] - [progress text 13] - [bar, full width]
TEST(ScreenLayouts, DownloadRowWidthConstantChangesAtRunTime) {
    auto cell = std::make_shared<View>(Rect{0, 0, 375, 110});
    auto left = autoView(cell);
    auto action = autoView<Button>(cell);
    auto title = label(left, "短标题", Font::systemFont(15));
    // 375 - 128 = 247, the same cap the maxw metric puts on the title below.
    title->setPreferredMaxLayoutWidth(375 - 128);
    auto info = autoView<Button>(left, ButtonType::DetailDisclosure);
    auto subtitle = label(left, "第12集", Font::systemFont(14));
    auto sizes = label(left, "1.00MB / 2.00MB ", Font::systemFont(12));
    auto bar = autoView<ProgressView>(left);
    const VisualFormat::Views views{{"view_left", left},     {"btn_action", action}, {"lb_title", title},
                                    {"btn_info", info},       {"lb_subtitle", subtitle}, {"lb_progress", sizes},
                                    {"pro_progress", bar}};
    // The action ends 15 from the edge, at x 375 - 15 - 70 = 290; left gets 290 - 10 - 15 = 265.
    add(cell, "|-15-[view_left]-10-[btn_action]-15-|", views);
    // Kept as a handle so its constant can drop to 0 for finished rows.
    auto width = LC::make(action, LA::Width, LR::Equal, 70);
    cell->addConstraint(width);
    // Standard 20 above and below: left is 110 - 40 = 70 high at y 20.
    add(cell, "V:|-[view_left]-|", views);
    add(cell, "V:[btn_action(==60)]", views);
    // 60 high centred in 110 gives y 25.
    cell->addConstraint(LC::make(action, LA::CenterY, LR::Equal, cell, LA::CenterY));
    // The title is at most 247 wide and otherwise natural. Info sits a standard 8 after it with
    // bottoms aligned, so the 18-high info starts 2 above the 16-high title.
    add(left, "|[lb_title(<=maxw)]-[btn_info(==18)]", views, {{"maxw", 375 - 128}}, FormatOption::AlignAllBottom);
    add(left, "V:[btn_info(==18)]", views);
    // Stacked with standard 8 between: subtitle at 24, progress text at 24 + 15 + 8 = 47, bar at
    // 47 + 13 + 8 = 68. The bottom pin leaves the bar 70 - 68 = 2 high.
    add(left, "V:|[lb_title(==16)]-[lb_subtitle(==15)]-[lb_progress(==13)]-[pro_progress]|", views, {},
        FormatOption::AlignAllLeading);
    add(left, "|[pro_progress]|", views);
    cell->layoutIfNeeded();

    // Natural width of the short title, rounded up as the label does.
    const double titleWidth = std::ceil(Font::systemFont(15).widthOfText("短标题") - 1e-6);
    EXPECT_EQ(left->frame(), Rect(15, 20, 265, 70));
    EXPECT_EQ(action->frame(), Rect(290, 25, 70, 60));
    EXPECT_EQ(title->frame(), Rect(0, 0, titleWidth, 16));
    EXPECT_EQ(info->frame(), Rect(titleWidth + 8, -2, 18, 18));
    EXPECT_EQ(subtitle->frame().y(), 24);
    EXPECT_EQ(sizes->frame().y(), 47);
    EXPECT_EQ(bar->frame(), Rect(0, 68, 265, 2));

    // A long title stops at its maximum; a finished row has no indicator.
    title->setText("一个很长很长很长很长很长很长很长很长很长很长很长很长的标题");
    // Width 0 moves the action to 375 - 15 = 360 and widens left to 335; the long title stops at
    // 247, so info lands at 247 + 8 = 255.
    width->setConstant(0);
    cell->layoutIfNeeded();
    EXPECT_EQ(left->frame(), Rect(15, 20, 335, 70));
    EXPECT_EQ(action->frame(), Rect(360, 25, 0, 60));
    EXPECT_EQ(title->frame().width(), 247);
    EXPECT_EQ(info->frame().x(), 255);
    EXPECT_EQ(bar->frame().width(), 335);
}

TEST(ConstraintLayout, FramesInsideConstraintsAndConstraintsInsideFrames) {
    // root (frames) > card (constraints) > plain (frame 10,10,100,50) > inner (constraints, inset 5)
    auto root = std::make_shared<View>(Rect{0, 0, 300, 300});
    auto card = autoView(root);
    add(root, "|-20-[card]-20-|", {{"card", card}});
    add(root, "V:|-40-[card(==200)]", {{"card", card}});
    // plain is frame-laid: its frame is kept, and the constraint-laid views inside and beside it
    // follow it.
    auto plain = std::make_shared<View>(Rect{10, 10, 100, 50});
    card->addSubview(plain);
    auto inner = autoView(plain);
    add(plain, "|-5-[inner]-5-|", {{"inner", inner}});
    add(plain, "V:|-5-[inner]-5-|", {{"inner", inner}});
    auto besidePlain = autoView(card);
    // 4 after plain's trailing edge at 110 puts besidePlain at 114; its height comes from plain
    // through "V:[b(==plain)]".
    card->addConstraint(LC::make(besidePlain, LA::Leading, LR::Equal, plain, LA::Trailing, 1, 4));
    card->addConstraint(LC::make(besidePlain, LA::Top, LR::Equal, plain, LA::Top));
    add(card, "[b(==30)]", {{"b", besidePlain}});
    add(card, "V:[b(==plain)]", {{"b", besidePlain}, {"plain", plain}});
    root->layoutIfNeeded();
    EXPECT_EQ(card->frame(), Rect(20, 40, 260, 200));
    EXPECT_EQ(inner->frame(), Rect(5, 5, 90, 40));
    EXPECT_EQ(besidePlain->frame(), Rect(114, 10, 30, 50));

    // Moving and resizing the hand-laid view by frame carries its constraint-laid neighbours.
    plain->setFrame({0, 100, 200, 20});
    root->layoutIfNeeded();
    EXPECT_EQ(inner->frame(), Rect(5, 5, 190, 10));
    EXPECT_EQ(besidePlain->frame(), Rect(204, 100, 30, 20));
    EXPECT_EQ(inner->convertRect(inner->bounds(), root.get()), Rect(25, 145, 190, 10));
}

TEST(ConstraintLayout, HuggingAndCompressionResistanceDecideWhoStretches) {
    // Two labels in a row that is too wide, then too narrow.
    auto root = std::make_shared<View>(Rect{0, 0, 400, 40});
    auto a = label(root, "左边的文字", Font::systemFont(15));
    auto b = label(root, "右边的文字", Font::systemFont(15));
    add(root, "|[a][b]|", {{"a", a}, {"b", b}});
    const double natural = std::ceil(Font::systemFont(15).widthOfText("左边的文字") - 1e-6);
    // The raised hugging makes a, not b, resist growing, so the 400 row's extra width goes to b.
    a->setContentHuggingPriority(251, LayoutAxis::Horizontal);
    root->layoutIfNeeded();
    EXPECT_EQ(a->frame().width(), natural);
    EXPECT_EQ(b->frame().width(), 400 - natural);

    // Now too narrow, so one label must shrink; the raised compression resistance makes b give
    // way.
    root->setFrame({0, 0, 100, 40});
    a->setContentCompressionResistancePriority(751, LayoutAxis::Horizontal);
    root->layoutIfNeeded();
    EXPECT_EQ(a->frame().width(), natural);
    EXPECT_EQ(b->frame().width(), 100 - natural);
}

TEST(ConstraintLayout, RemovingAViewDropsTheConstraintsThatMentionIt) {
    auto root = std::make_shared<View>(Rect{0, 0, 200, 100});
    auto a = autoView(root), b = autoView(root);
    // a runs from 20 to 70 and b from 78 to 180, so b is 102 wide.
    add(root, "|-[a(==50)]-[b]-|", {{"a", a}, {"b", b}});
    add(root, "V:|[a]|", {{"a", a}});
    add(root, "V:|[b]|", {{"b", b}});
    root->layoutIfNeeded();
    EXPECT_EQ(b->frame(), Rect(78, 0, 102, 100));
    // The constraints naming a go with it, which leaves b with no leading constraint until one is
    // added below.
    a->removeFromSuperview();
    // Left: b's trailing spacing and its two vertical edges.
    EXPECT_EQ(root->constraints().size(), 3u);
    // b now spans 40 to 200 - 20 = 180, so it is 140 wide.
    root->addConstraint(LC::make(b, LA::Leading, LR::Equal, root, LA::Leading, 1, 40));
    root->layoutIfNeeded();
    EXPECT_EQ(b->frame(), Rect(40, 0, 140, 100));
}

TEST(ConstraintLayout, FittingSizeOfAConstraintLaidSubtree) {
    auto card = std::make_shared<View>();
    auto text = label(card, "一行文字", Font::systemFont(15));
    auto icon = autoView<ImageView>(card, solidImage(20, Qt::red));
    // AlignAllCenterY centres the text on the icon, so only the icon needs a vertical chain.
    add(card, "|-12-[icon]-8-[text]-12-|", {{"icon", icon}, {"text", text}}, {}, FormatOption::AlignAllCenterY);
    add(card, "V:|-10-[icon]-10-|", {{"icon", icon}});
    // A zero target asks for the smallest size the constraints allow. The card has no frame, so
    // width sums the fixed spacings, the 20-point icon and the text's natural width, and height is
    // 10 + 20 + 10.
    const Size s = card->systemLayoutSizeFittingSize({0, 0});
    const double tw = std::ceil(Font::systemFont(15).widthOfText("一行文字") - 1e-6);
    EXPECT_EQ(s, Size(12 + 20 + 8 + tw + 12, 40));
}

TEST(ConstraintLayout, MultiplierAndLessOrEqualRelations) {
    auto root = std::make_shared<View>(Rect{0, 0, 300, 200});
    auto a = autoView(root);
    // Width is 0.5 × 300 + 10 = 160. The required height ≤ 0.25 × 160 = 40 beats height 100, which
    // is lowered to DefaultHigh below. Centre y is 1.5 × 100 = 150, so y = 150 - 20 = 130 and x =
    // 150 - 80 = 70.
    root->addConstraints({LC::make(a, LA::Width, LR::Equal, root, LA::Width, 0.5, 10),
                          LC::make(a, LA::Height, LR::LessThanOrEqual, a, LA::Width, 0.25),
                          LC::make(a, LA::Height, LR::Equal, 100),
                          LC::make(a, LA::CenterX, LR::Equal, root, LA::CenterX),
                          LC::make(a, LA::CenterY, LR::Equal, root, LA::CenterY, 1.5)});
    // Index 2 is the height == 100 constraint; this relies on constraints() keeping the order they
    // were added in.
    root->constraints()[2]->setPriority(priority::DefaultHigh);
    root->layoutIfNeeded();
    EXPECT_EQ(a->frame(), Rect(70, 150 - 20, 160, 40));
}

TEST(ConstraintLayout, ChangesLaidOutInPlaceMatchAFreshLayout) {
    // root 320 wide: |-[a(==aw)]-gap-[b]-| with b's text and hugging, a hand-laid c whose frame
    // moves, and d pinned under c. a's width is required but kept at most 250, so a step that
    // asks for more leaves it out. Every step's frames must equal those of a tree built afresh.
    struct Params {
        double aw = 60, gap = 8;
        std::string text = "标题";
        float bHugging = priority::DefaultLow;
        Rect cFrame{10, 60, 100, 30};
        double rootWidth = 320;
    };
    struct Tree {
        std::shared_ptr<View> root, a, c, d;
        std::shared_ptr<Label> b;
        std::shared_ptr<LC> aw, gap;
        // Brings an existing tree to p by changing constants, text, hugging and frames, with the
        // root frame last; nothing is rebuilt.
        void apply(const Params& p) {
            aw->setConstant(p.aw);
            gap->setConstant(p.gap);
            b->setText(p.text);
            b->setContentHuggingPriority(p.bHugging, LayoutAxis::Horizontal);
            c->setFrame(p.cFrame);
            root->setFrame({0, 0, p.rootWidth, 200});
        }
        // Lays out first so the frames reflect the latest changes; the order a, b, c, d matches
        // the fresh tree's.
        std::vector<Rect> frames() {
            root->layoutIfNeeded();
            return {a->frame(), b->frame(), c->frame(), d->frame()};
        }
    };
    auto build = [](const Params& p) {
        Tree t;
        t.root = std::make_shared<View>(Rect{0, 0, p.rootWidth, 200});
        t.a = autoView(t.root);
        t.b = label(t.root, p.text, Font::systemFont(15));
        t.c = std::make_shared<View>(p.cFrame);
        t.root->addSubview(t.c);
        t.d = autoView(t.root);
        // A required cap of 250 on a's width.
        t.root->addConstraint(LC::make(t.a, LA::Width, LR::LessThanOrEqual, 250));
        // Without its required width, a takes what is left rather than an arbitrary share.
        auto weak = LC::make(t.a, LA::Width, LR::Equal, 40);
        weak->setPriority(100);
        t.root->addConstraint(weak);
        // aw and gap are kept so apply() can change their constants in place.
        t.aw = LC::make(t.a, LA::Width, LR::Equal, p.aw);
        t.root->addConstraint(t.aw);
        t.gap = LC::make(t.b, LA::Leading, LR::Equal, t.a, LA::Trailing, 1, p.gap);
        t.root->addConstraint(t.gap);
        add(t.root, "|-[a]", {{"a", t.a}});
        add(t.root, "[b]-|", {{"b", t.b}});
        add(t.root, "V:|-[a(==20)]", {{"a", t.a}});
        add(t.root, "V:|-[b]", {{"b", t.b}});
        // d hangs 4 below the hand-laid c, starts at its leading edge and is half its width, so
        // moving c by frame moves d.
        add(t.root, "V:[c]-4-[d(==10)]", {{"c", t.c}, {"d", t.d}});
        t.root->addConstraint(LC::make(t.d, LA::Leading, LR::Equal, t.c, LA::Leading));
        t.root->addConstraint(LC::make(t.d, LA::Width, LR::Equal, t.c, LA::Width, 0.5));
        t.b->setContentHuggingPriority(p.bHugging, LayoutAxis::Horizontal);
        return t;
    };
    // p changes cumulatively and each step stores a copy, so later steps keep earlier changes; "b
    // hugs harder" still has width 90, gap 30 and the longer text.
    std::vector<std::pair<const char*, Params>> steps;
    Params p;
    steps.push_back({"as built", p});
    p.aw = 120;
    steps.push_back({"a wider", p});
    p.gap = 30;
    steps.push_back({"a wider gap", p});
    p.text = "一个长得多的标题";
    steps.push_back({"b's text grows", p});
    p.cFrame = {40, 100, 160, 20};
    steps.push_back({"c moves and grows", p});
    p.aw = 280;
    steps.push_back({"a asks for more than it may have", p});
    p.aw = 90;
    steps.push_back({"a asks for a width it may have", p});
    p.bHugging = 900;
    steps.push_back({"b hugs harder", p});
    p.rootWidth = 400;
    steps.push_back({"the root widens", p});

    // One tree is carried through every step, while each step also builds a fresh tree from the
    // same params to compare against.
    Tree moving = build(steps.front().second);
    for (const auto& [what, params] : steps) {
        SCOPED_TRACE(what);
        moving.apply(params);
        EXPECT_EQ(moving.frames(), build(params).frames());
    }
}

// A cell's content view is laid out once at zero size, where its edge constraints cannot hold;
// once its table sizes it they must take part again.
TEST(LayoutEngine, AConstraintLeftOutIsTriedAgainWhenSizesChange) {
    // At 0 × 0, the box's 15 + 10 + 30 width and 10 + 80 + 10 height cannot fit, so the first pass
    // must leave some constraints out.
    auto root = std::make_shared<View>(Rect(0, 0, 0, 0));
    auto box = autoView(root);
    add(root, "|-15-[box(>=10)]-30-|", {{"box", box}});
    add(root, "V:|-10-[box(==80)]-10-|", {{"box", box}});
    root->layoutIfNeeded();
    // At 342 × 100 they all fit again: width 342 - 15 - 30 = 297, height 80 at y 10.
    root->setFrame({0, 0, 342, 100});
    root->layoutIfNeeded();
    EXPECT_EQ(box->frame(), Rect(15, 10, 342 - 45, 80));
}
