/*
 * Builds a table row for one video and fills it from either a video's detail map or a stored
 * favourite. initWithStyle creates the cell and runs cellsetup once, which creates the subviews
 * and pins them with constraints. Both valueForCell entry points reduce their source to the same
 * six values and hand them to fill, which sets every view. ratingText and titleText are pure
 * helpers that fill uses to compose label texts.
 */
#include "screens/detail/ListViewCell.h"

#include "model/VideoInfo.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/Screen.h"
#include "platform/ui/VisualFormat.h"
#include "util/Reply.h"
#include "util/UIView_AutoLayoutView.h"

namespace {

// True only for a value holding non-empty text; a missing value and an empty string both count as
// absent.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

std::shared_ptr<ListViewCell> ListViewCell::initWithStyle(ui::TableViewCellStyle style,
                                                          const std::string& reuseIdentifier) {
    // Setup runs once on the shared instance; a second cellsetup call would add a second set of
    // subviews and constraints to the content view.
    auto cell = std::make_shared<ListViewCell>(style, reuseIdentifier);
    cell->cellsetup();
    return cell;
}

void ListViewCell::cellsetup() {
    using ui::Color;
    using ui::Font;
    setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    const double screenWidth = ui::Screen::main().bounds().width();

    img_poster = newAutoLayoutView<ui::ImageView>();
    img_poster->setContentMode(ui::ContentMode::ScaleAspectFill);
    img_poster->setClipsToBounds(true);

    lb_title = newAutoLayoutView<ui::Label>();
    lb_title->setFont(Font::boldSystemFont(15));
    lb_title->setTextColor(Color::grey(68 / 255.0));
    lb_title->setNumberOfLines(1);
    lb_title->setLineBreakMode(ui::LineBreakMode::TruncateMiddle);
    // On a 375-point screen the title is measured against 255 points; the intro below reuses the
    // same width.
    lb_title->setPreferredMaxLayoutWidth(screenWidth - 120);

    lb_rating_tip = newAutoLayoutView<ui::Label>();
    lb_rating_tip->setFont(Font::systemFont(14));
    lb_rating_tip->setTextColor(Color::grey(0.4));
    lb_rating_tip->setText("评分:");

    starLabel = std::make_shared<StarLabel>();
    // StarLabel is made directly rather than through newAutoLayoutView, so it is switched to
    // constraint layout here instead of keeping its own 62 x 12 frame.
    starLabel->setTranslatesAutoresizingMaskIntoConstraints(false);

    lb_rating_tip2 = newAutoLayoutView<ui::Label>();
    lb_rating_tip2->setFont(Font::systemFont(14));
    lb_rating_tip2->setTextColor(Color::grey(0.6));

    lb_intro = newAutoLayoutView<ui::Label>();
    lb_intro->setFont(Font::systemFont(14));
    lb_intro->setTextColor(Color::grey(0.6));
    lb_intro->setNumberOfLines(2);
    lb_intro->setPreferredMaxLayoutWidth(lb_title->preferredMaxLayoutWidth());

    const auto& content = contentView();
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{img_poster, lb_title, lb_rating_tip,
                                                                             starLabel, lb_rating_tip2, lb_intro}) {
        content->addSubview(view);
    }

    const ui::VisualFormat::Metrics metrics{
        {"l_space", 15}, {"r_space", 30}, {"poster_w", 60}, {"poster_h", 80}, {"v_space", 10}};
    const ui::VisualFormat::Views views{{"img_poster", img_poster},     {"lb_title", lb_title},
                                        {"lb_rating_tip", lb_rating_tip}, {"starLabel", starLabel},
                                        {"lb_rating_tip2", lb_rating_tip2}, {"lb_intro", lb_intro}};
    using ui::VisualFormat;
    namespace F = ui::FormatOption;
    // Row: 15 points, the 60-point poster, standard spacing, the title, then 30 points to the
    // trailing edge.
    content->addConstraints(VisualFormat::constraints("|-l_space-[img_poster(==poster_w)]-[lb_title]-r_space-|",
                                                      F::None, metrics, views));
    // 10 + 80 + 10 gives the 100-point height that customHeightForCell reports, so the two must
    // change together.
    content->addConstraints(VisualFormat::constraints("V:|-v_space-[img_poster(==poster_h)]-v_space-|", F::None,
                                                      metrics, views));
    // The rating tip and the intro share the title's leading edge and are stacked 5 points apart
    // below it.
    content->addConstraints(VisualFormat::constraints("V:|-v_space-[lb_title]-5-[lb_rating_tip]-5-[lb_intro]",
                                                      F::AlignAllLeading, metrics, views));
    content->addConstraint(ui::LayoutConstraint::make(lb_intro, ui::LayoutAttribute::Trailing,
                                                      ui::LayoutRelation::Equal, lb_title,
                                                      ui::LayoutAttribute::Trailing));
    // This chain starts at lb_rating_tip, whose leading edge the stack above sets. The 62-point
    // star width matches StarLabel::kWidth, and all three views share the tip's top and bottom.
    content->addConstraints(
        VisualFormat::constraints("[lb_rating_tip(==38)][starLabel(==62)]-[lb_rating_tip2]-r_space-|",
                                  F::AlignAllTop | F::AlignAllBottom, metrics, views));
}

std::string ListViewCell::ratingText(const std::optional<std::string>& rating,
                                     const std::optional<std::string>& count) {
    // Rating "8.1" with count "523" gives "8.1 (523人评)"; a missing count still keeps the brackets,
    // as "8.1 (人评)".
    if (!present(rating)) return "(暂无评分)";
    return *rating + " (" + count.value_or("") + "人评)";
}

std::string ListViewCell::titleText(const std::optional<std::string>& title, const std::optional<std::string>& year) {
    std::string text = title.value_or("");
    // A missing year becomes a JSON null. The suffix is added only when Reply's integer reading,
    // with default 0, is above 0, so a year Reply reads as 2014 gives "Title (2014)" and "0"
    // leaves the title alone.
    const nlohmann::json yearValue = year ? nlohmann::json(*year) : nlohmann::json();
    if (year && Reply(yearValue).integer(0) > 0) text += " (" + *year + ")";
    return text;
}

void ListViewCell::fill(const std::optional<std::string>& title, const std::optional<std::string>& year,
                        const std::optional<std::string>& poster, const std::string& intro,
                        const std::optional<std::string>& rating, const std::optional<std::string>& ratingCount) {
    lb_title->setText(titleText(title, year));
    ui::ImageLoader::shared().setImageWithURL(img_poster, poster.value_or(""), ui::Image::named("poster_placeholder"),
                                              ui::ImageLoaderOption::RetryFailed);
    lb_intro->setText(intro);
    // The star strip and the rating text read the same rating, so they always describe the same
    // value.
    starLabel->setStar(rating);
    lb_rating_tip2->setText(ratingText(rating, ratingCount));
}

void ListViewCell::valueForCell(const nlohmann::json& video) {
    auto info = VideoInfo::initWithDic(video);
    // A map that initWithDic rejects still fills the row from an empty VideoInfo, so a reused row
    // does not keep the previous video's texts.
    if (!info) info = std::make_shared<VideoInfo>();
    // Non-empty tags take precedence over the intro. The intro is the fallback, and the line is an
    // empty string when both are absent.
    const std::string intro = present(info->tagStr) ? *info->tagStr : info->intro.value_or("");
    fill(info->title, info->year, info->poster, intro, info->rating, info->rating_count);
}

void ListViewCell::valueForCell2(const VideoFavorite& favorite) {
    // Favourites use tags alone; without them the intro line is blank.
    const std::string intro = present(favorite.tagStr) ? *favorite.tagStr : "";
    fill(favorite.title, favorite.year, favorite.poster, intro, favorite.rating, favorite.rating_count);
}
