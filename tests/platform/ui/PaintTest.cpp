// Fonts, images and the painter: a gallery of every control rendered to a PNG, checked on the
// pixels that matter.

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Painter.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/VisualFormat.h"

#include "support/TestSandbox.h"

using namespace ui;
using testing_support::outputPath;

namespace {

// Renders views and images through Painter at scale 2 and checks single pixels, or counts of
// changed pixels in point rectangles. Further tests cover text measurement, line breaking, named
// assets and image encoding. at and inked turn point coordinates into pixels of the rendered
// QImage by multiplying by a scale that defaults to 2, so a render at another scale must pass its
// own. checker supplies a small two-colour tile for pattern colours. The gallery test also writes
// its render to the sandbox output path.
QColor at(const QImage& img, double x, double y, double scale = 2) {
    // Truncates to whole pixels: at scale 2, point 20.5 becomes pixel 41 and 75 becomes 150.
    return img.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale));
}

// Pixels in a rectangle (points) that differ from `background`.
int inked(const QImage& img, Rect r, QColor background, double scale = 2) {
    // A pixel counts when the red, green, blue and alpha differences from background add up to
    // more than 60, so faint antialiasing is ignored. Rows and columns are half-open: {0, 0, 40,
    // 40} at scale 2 covers pixels 0 to 79.
    int n = 0;
    for (int y = static_cast<int>(r.minY() * scale); y < static_cast<int>(r.maxY() * scale); ++y) {
        for (int x = static_cast<int>(r.minX() * scale); x < static_cast<int>(r.maxX() * scale); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) + std::abs(c.alpha() - background.alpha()) > 60) {
                ++n;
            }
        }
    }
    return n;
}

std::shared_ptr<Image> checker() {
    QImage img(8, 8, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 8; ++y) {
        // 4-pixel squares: the top-left quarter is white and the colours alternate from there.
        // Scale 1 makes the 8-pixel tile 8 points.
        for (int x = 0; x < 8; ++x) img.setPixelColor(x, y, ((x / 4 + y / 4) % 2) ? Qt::black : Qt::white);
    }
    return makeImage(img, 1.0);
}

}  // namespace

TEST(Text, ChineseTextMeasuresAndDrawsWithRealGlyphs) {
    const Font f = Font::systemFont(15);
    // The line height exceeds the point size, and the descender lies below the baseline, so it is
    // negative.
    EXPECT_GT(f.lineHeight(), 15);
    EXPECT_LT(f.descender(), 0);
    // Full-width glyphs: four characters are about four ems.
    EXPECT_NEAR(f.widthOfText("微信好友"), 60, 2);
    EXPECT_TRUE(qfont(Font::boldSystemFont(15)).bold());
    // An unknown face falls back to the system font's family.
    EXPECT_EQ(qfont(Font::named("NoSuchFace", 12)).family(), qfont(f).family());

    // Different characters must come out as different shapes, not as the same missing-glyph box.
    auto draw = [](const std::string& text) {
        auto l = std::make_shared<Label>();
        l->setText(text);
        l->setFont(Font::systemFont(30));
        l->setFrame({0, 0, 40, 40});
        // Scale 2 gives an 80 × 80 pixel image of the 40-point label.
        return Painter::render(*l, 2);
    };
    const QImage a = draw("中"), b = draw("文");
    // Against transparency, more than 50 changed pixels shows that a glyph was painted; unequal
    // images show the two characters differ.
    EXPECT_GT(inked(a, {0, 0, 40, 40}, Qt::transparent), 50);
    EXPECT_NE(a, b);
}

TEST(Text, LinesWrapAndTruncateAsAsked) {
    const Font f = Font::systemFont(14);
    const std::string text = "第一部分文字，第二部分文字，第三部分文字，第四部分文字";
    // 100 points wide, at most 2 lines, truncated at the end: the second line ends in an ellipsis
    // (U+2026).
    const auto two = TextLayout::make(text, f, 100, 2, LineBreakMode::TruncateTail);
    ASSERT_EQ(two.lines().size(), 2u);
    EXPECT_TRUE(two.truncated());
    EXPECT_TRUE(two.lines()[1].text.ends_with("\u2026"));
    // One line with middle truncation keeps both ends of the text and fits within 100.
    const auto middle = TextLayout::make(text, f, 100, 1, LineBreakMode::TruncateMiddle);
    ASSERT_EQ(middle.lines().size(), 1u);
    EXPECT_TRUE(middle.lines()[0].text.starts_with("第一"));
    EXPECT_TRUE(middle.lines()[0].text.ends_with("文字"));
    EXPECT_LE(middle.lines()[0].width, 100);
    // 0 lines means no limit, so the whole text wraps into more than three lines without
    // truncation.
    const auto all = TextLayout::make(text, f, 100, 0, LineBreakMode::WordWrap);
    EXPECT_GT(all.lines().size(), 3u);
    EXPECT_FALSE(all.truncated());
    // Width 0 with an explicit newline still gives two lines.
    const auto unlimited = TextLayout::make("a\nbb", f, 0, 0, LineBreakMode::WordWrap);
    EXPECT_EQ(unlimited.lines().size(), 2u);
}

TEST(Images, NamedImagesComeFromTheAssetsFolder) {
    for (const char* name : {"home", "home_cur", "list", "list_cur", "local", "local_cur", "setting", "setting_cur"}) {
        auto img = Image::named(name);
        ASSERT_TRUE(img) << name;
        // 25-point icons at scale 2 are 50 pixels square.
        EXPECT_EQ(img->size(), Size(25, 25)) << name;
        EXPECT_EQ(img->scale(), 2) << name;
    }
    // The .png suffix is optional, and both names give the same object, since shared_ptr equality
    // compares pointers; an unknown name gives null.
    EXPECT_EQ(Image::named("home.png"), Image::named("home"));
    EXPECT_EQ(Image::named("no_such_image"), nullptr);
    // The selected icon is the blue one.
    const QImage cur = qimage(*Image::named("home_cur"));
    // Pixel coordinates within the 50-pixel image.
    const QColor c = cur.pixelColor(32, 26);
    EXPECT_EQ(c.red(), 35);
    EXPECT_EQ(c.green(), 179);
    EXPECT_EQ(c.blue(), 255);
}

TEST(Images, BytesCropResizeAndJpeg) {
    // Left half red, right half (x 150 to 299) blue.
    QImage src(300, 200, QImage::Format_ARGB32_Premultiplied);
    src.fill(Qt::red);
    for (int y = 0; y < 200; ++y) {
        for (int x = 150; x < 300; ++x) src.setPixelColor(x, y, QColor(0, 0, 255));
    }
    // Round trip through PNG bytes; data that is not an image, including an empty string, gives
    // null.
    const auto png = makeImage(src, 1)->pngData();
    auto img = Image::fromData(png);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), Size(300, 200));
    EXPECT_EQ(Image::fromData("not an image"), nullptr);
    EXPECT_EQ(Image::fromData(""), nullptr);

    // The crop starts at x 140: its pixel 5 is source x 145, which is red, and its pixel 50 is
    // source x 190, which is blue.
    auto right = img->cropped({140, 10, 100, 50});
    ASSERT_TRUE(right);
    EXPECT_EQ(right->size(), Size(100, 50));
    EXPECT_EQ(qimage(*right).pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(qimage(*right).pixelColor(50, 5), QColor(0, 0, 255));
    // Crops reaching past the edge are cut to the image, so from (250, 150) only 50 × 50 remain; a
    // crop wholly outside gives null.
    EXPECT_EQ(img->cropped({250, 150, 100, 100})->size(), Size(50, 50));
    EXPECT_EQ(img->cropped({400, 0, 10, 10}), nullptr);

    // The result has scale 1, so its size in points equals the 165 × 110 asked for.
    auto small = img->resized({165, 110});
    EXPECT_EQ(small->size(), Size(165, 110));
    EXPECT_EQ(small->scale(), 1);

    const std::string best = img->jpegData(1.0), worst = img->jpegData(0.1);
    EXPECT_GT(best.size(), worst.size());
    // Both encodings start with the JPEG start-of-image marker.
    EXPECT_EQ(best.substr(0, 2), std::string("\xFF\xD8"));
    auto decoded = Image::fromData(best);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), Size(300, 200));
}

TEST(Painting, ShapeLayersPatternColoursAndClipping) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    // The triangle has corners (0,0), (50,0) and (0,50). Point (10,10) is inside; (40,40) lies
    // past the diagonal x + y = 50 and stays transparent.
    auto tri = ShapeLayer::make();
    tri->setFrame({0, 0, 50, 50});
    Path p;
    p.moveTo({0, 0});
    p.lineTo({50, 0});
    p.lineTo({0, 50});
    p.close();
    tri->setPath(p);
    tri->setFillColor(Color::rgb(0, 200, 0));
    root->layer().addSublayer(tri);
    auto pattern = std::make_shared<View>(Rect{50, 50, 50, 50});
    // The pattern tiles the 8-point checker from the view's origin: local (1,1) is white, (5,1) is
    // black.
    pattern->setBackgroundColor(Color::fromPatternImage(checker()));
    root->addSubview(pattern);
    auto clipper = std::make_shared<View>(Rect{50, 0, 50, 50});
    // big reaches from -100 to 200 in clipper's coordinates; clipping keeps its red inside
    // clipper's 50 × 50.
    clipper->setClipsToBounds(true);
    auto big = std::make_shared<View>(Rect{-100, -100, 300, 300});
    big->setBackgroundColor(Color::rgb(255, 0, 0));
    clipper->addSubview(big);
    root->addSubview(clipper);

    const QImage img = Painter::render(*root, 2);
    EXPECT_EQ(at(img, 10, 10), QColor(0, 200, 0));
    EXPECT_EQ(at(img, 40, 40).alpha(), 0);
    EXPECT_EQ(at(img, 51, 51), QColor(Qt::white));
    EXPECT_EQ(at(img, 55, 51), QColor(Qt::black));
    EXPECT_EQ(at(img, 75, 25), QColor(Qt::red));
    // Point (75, 51) is inside the pattern view, which is opaque.
    EXPECT_EQ(at(img, 75, 75 - 24).alpha(), 255);
    // The clipped child does not spill below its parent.
    EXPECT_EQ(at(img, 75, 45), QColor(Qt::red));
    EXPECT_NE(at(img, 52, 52), QColor(Qt::red));
}

// A gallery: one of each control and a few laid-out rows, written to ui-gallery.png.
TEST(Painting, GalleryOfControlsAndRows) {
    auto screen = std::make_shared<View>(Rect{0, 0, 375, 667});
    // Frame-lays each view on the screen and returns it as a View pointer.
    auto add = [&](std::shared_ptr<View> v, Rect frame) {
        v->setFrame(frame);
        screen->addSubview(v);
        return v;
    };

    // A card with rounded, clipped corners, a shadow-casting card, and a bordered box.
    auto card = add(std::make_shared<View>(), {20, 20, 150, 80});
    card->setBackgroundColor(Color::rgb(35, 179, 255));
    // Radius 16 with clipping makes the corners transparent, as checked at (20.5, 20.5).
    card->layer().setCornerRadius(16);
    card->setClipsToBounds(true);
    auto shadowed = add(std::make_shared<View>(), {200, 20, 150, 80});
    shadowed->setBackgroundColor(Color::white());
    shadowed->layer().setCornerRadius(8);
    shadowed->layer().setShadowColor(Color::black());
    shadowed->layer().setShadowOpacity(0.6);
    shadowed->layer().setShadowOffset({0, 4});
    // Offset 4 down with radius 6 reaches below the card's bottom at 100, as checked at y 103.
    shadowed->layer().setShadowRadius(6);
    auto bordered = add(std::make_shared<View>(), {20, 120, 150, 40});
    // A 3-point border and no background: edge pixels are blue and the inside is transparent.
    bordered->layer().setBorderWidth(3);
    bordered->layer().setBorderColor(Color::rgb(0, 0, 255));
    bordered->layer().setCornerRadius(5);

    auto title = std::make_shared<Label>();
    title->setText("热门电视剧 · 今日更新");
    title->setFont(Font::boldSystemFont(17));
    title->setTextColor(Color::grey(0.267));
    title->setShadowColor(Color::grey(0, 0.4));
    title->setShadowOffset({1, 1});
    add(title, {200, 120, 160, 40});

    auto button = Button::make(ButtonType::System);
    button->setTitle("关闭");
    button->layer().setBorderWidth(0.6);
    button->layer().setBorderColor(Color(0.49, 0.48, 0.49));
    button->layer().setCornerRadius(5);
    add(button, {20, 180, 60, 30});
    auto tab = Button::make();
    tab->setImage(Image::named("home"));
    // With setSelected the tab draws the Selected image, home_cur, which is checked below by its
    // blue.
    tab->setImage(Image::named("home_cur"), ControlStates::Selected);
    tab->setSelected(true);
    add(tab, {100, 180, 40, 40});
    auto info = Button::make(ButtonType::DetailDisclosure);
    add(info, {160, 180, 22, 22});
    auto sw = std::make_shared<Switch>();
    sw->setOn(true);
    add(sw, {200, 180, 51, 31});
    auto seg = std::make_shared<SegmentedControl>(std::vector<std::string>{"流畅", "高清", "原画"});
    seg->setSelectedSegmentIndex(1);
    add(seg, {20, 230, 200, 29});
    auto slider = std::make_shared<Slider>();
    slider->setValue(0.4f);
    slider->setMinimumTrackTintColor(Color::rgb(45, 187, 255));
    add(slider, {20, 270, 200, 31});
    auto upright = std::make_shared<Slider>();
    upright->setValue(0.7f);
    // Turned by 3π/2 before its frame is set, so the frame is the upright 30 × 105 footprint.
    upright->setTransform(AffineTransform::rotation(4.71238898038469));
    add(upright, {300, 230, 30, 105});
    auto dots = std::make_shared<PageControl>();
    dots->setNumberOfPages(4);
    dots->setCurrentPage(1);
    dots->setPageIndicatorTintColor(Color::grey(0.7));
    dots->setCurrentPageIndicatorTintColor(Color::rgb(35, 179, 255));
    add(dots, {20, 310, 100, 37});
    auto bar = std::make_shared<ProgressView>();
    bar->setProgress(0.6f);
    add(bar, {140, 327, 150, 2});
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    spinner->startAnimating();
    add(spinner, {320, 320, 20, 20});

    // A constraint-laid row: poster, title, grey intro.
    auto row = add(std::make_shared<View>(), {0, 360, 375, 100});
    row->setBackgroundColor(Color::white());
    auto poster = std::make_shared<ImageView>(Image::named("list_cur"));
    poster->setContentMode(ContentMode::ScaleAspectFit);
    poster->setBackgroundColor(Color::grey(0.9));
    auto rowTitle = std::make_shared<Label>();
    rowTitle->setText("一部电影的名字 (2014)");
    rowTitle->setFont(Font::boldSystemFont(15));
    auto intro = std::make_shared<Label>();
    intro->setText("剧情 / 爱情 / 一段很长的简介文字，足够折成两行以上，最多显示两行，多余的部分会被截断");
    intro->setFont(Font::systemFont(14));
    intro->setTextColor(Color::grey(0.6));
    intro->setNumberOfLines(2);
    intro->setPreferredMaxLayoutWidth(255);
    for (auto v : std::vector<std::shared_ptr<View>>{poster, rowTitle, intro}) {
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        row->addSubview(v);
    }
    const VisualFormat::Views views{{"p", poster}, {"t", rowTitle}, {"i", intro}};
    // 15 + 60 + 8 puts the title at 83, as checked at the end; the intro shares its leading and
    // trailing edges.
    row->addConstraints(VisualFormat::constraints("|-15-[p(==60)]-[t]-30-|", 0, {}, views));
    row->addConstraints(VisualFormat::constraints("V:|-10-[p(==80)]", 0, {}, views));
    row->addConstraints(VisualFormat::constraints("V:|-10-[t]-10-[i]", FormatOption::AlignAllLeading | FormatOption::AlignAllTrailing, {}, views));

    // Scale 2 doubles the 375 × 667 screen to 750 × 1334 pixels.
    const QImage img = Painter::render(*screen, 2);
    // Saved for inspection; a failed write stops the test before any pixel checks.
    ASSERT_TRUE(img.save(QString::fromStdString(outputPath("ui-gallery.png"))));
    EXPECT_EQ(img.size(), QSize(750, 1334));

    // Rounded corners are transparent; inside is the card's colour.
    EXPECT_EQ(at(img, 20.5, 20.5).alpha(), 0);
    EXPECT_EQ(at(img, 95, 60), QColor(35, 179, 255));
    // The border is blue at the edge and absent inside.
    EXPECT_EQ(at(img, 21, 140), QColor(0, 0, 255));
    EXPECT_EQ(at(img, 95, 140).alpha(), 0);
    // The shadow darkens the area just below its card.
    const QColor below = at(img, 275, 103);
    EXPECT_GT(below.alpha(), 20);
    EXPECT_LT(below.alpha(), 255);
    EXPECT_EQ(at(img, 275, 60), QColor(Qt::white));
    // Text, controls and the laid-out row drew something.
    EXPECT_GT(inked(img, {200, 120, 160, 40}, Qt::transparent), 400);
    EXPECT_GT(inked(img, {20, 180, 60, 30}, Qt::transparent), 100);
    EXPECT_GT(inked(img, {100, 180, 40, 40}, Qt::transparent), 100);
    // A point inside the selected tab icon, showing the same blue as home_cur.
    EXPECT_EQ(at(img, 123.5, 200.5), QColor(35, 179, 255));
    EXPECT_GT(inked(img, {300, 230, 30, 105}, Qt::transparent), 100);
    // The row sits at y 360 on white, so the title near 370 and the intro near 400 are counted
    // against white.
    EXPECT_GT(inked(img, {83, 370, 262, 20}, Qt::white), 200);
    EXPECT_GT(inked(img, {83, 400, 262, 40}, Qt::white), 300);
    EXPECT_EQ(intro->frame().x(), 83);
}
