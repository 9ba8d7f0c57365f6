/*
 * Lays out a list row with a square icon, a bold title, a two-line description and a two-part ad
 * badge. It then fills the row either from a channel map or from an ad item map. Both fill methods
 * set the badge, so a reused cell does not keep the badge from its previous use. Cells come from
 * initWithStyle, which runs the layout after creating the cell.
 */
#include "screens/lists/CategoryViewCell.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/VisualFormat.h"
#include "util/Reply.h"
#include "util/UIView_AutoLayoutView.h"

std::shared_ptr<CategoryViewCell> CategoryViewCell::initWithStyle(ui::TableViewCellStyle style,
                                                                  const std::string& reuseIdentifier) {
    auto cell = std::make_shared<CategoryViewCell>(style, reuseIdentifier);
    cell->cellsetup();
    return cell;
}

void CategoryViewCell::cellsetup() {
    setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    // The labels take this width as their preferred maximum, so their wrapped height is worked out
    // against it; on a 375-point screen it is 255.
    const double width = ui::Screen::main().bounds().width() - 120;
    img_icon = newAutoLayoutView<ui::ImageView>();
    // The grey background shows in the icon's place while it has no image.
    img_icon->setBackgroundColor(ui::Color::grey(229 / 255.0));
    img_icon->setClipsToBounds(true);
    // Aspect fill with clipping fills the 60-point square and crops whatever overflows.
    img_icon->setContentMode(ui::ContentMode::ScaleAspectFill);
    lb_title = newAutoLayoutView<ui::Label>();
    lb_title->setFont(ui::Font::boldSystemFont(15));
    lb_title->setTextColor(ui::Color::grey(68 / 255.0));
    lb_title->setPreferredMaxLayoutWidth(width);
    lb_desc = newAutoLayoutView<ui::Label>();
    lb_desc->setFont(ui::Font::systemFont(14));
    lb_desc->setTextColor(ui::Color::grey(0.4));
    lb_desc->setNumberOfLines(2);
    lb_desc->setPreferredMaxLayoutWidth(width);
    lb_ad_sign = newAutoLayoutView<ui::Label>();
    lb_ad_sign->setFont(ui::Font::systemFont(12));
    lb_ad_sign->setTextColor(ui::Color::grey(0.6));
    lb_ad_sign->layer().setBorderWidth(0.7);
    lb_ad_sign->layer().setBorderColor(ui::Color::grey(0.6));
    lb_ad_sign->layer().setCornerRadius(3);
    lb_ad_sign->setText("广告");
    lb_ad_sign->setTextAlignment(ui::TextAlignment::Center);
    img_ad_sign = newAutoLayoutView<ui::ImageView>();
    img_ad_sign->setImage(ui::Image::named("icon_ad_sign_gdt"));
    auto content = contentView();
    for (const std::shared_ptr<ui::View>& v : std::vector<std::shared_ptr<ui::View>>{img_icon, lb_title, lb_desc, lb_ad_sign, img_ad_sign}) {
        content->addSubview(v);
    }
    const ui::VisualFormat::Views views{{"img_icon", img_icon}, {"lb_title", lb_title}, {"lb_desc", lb_desc},
                                        {"lb_ad_sign", lb_ad_sign}, {"img_ad_sign", img_ad_sign}};
    const ui::VisualFormat::Metrics metrics{{"l_space", 15}, {"icon_size", 60}, {"v_space", 10}};
    using ui::LayoutAttribute;
    using ui::LayoutRelation;
    // Horizontally: a 15 margin, the 60 icon, a 15 gap, the title filling the rest, a 10 gap, the
    // 35-wide "广告" label and 15 to the edge.
    content->addConstraints(ui::VisualFormat::constraints(
        "|-l_space-[img_icon(==icon_size)]-l_space-[lb_title]-10-[lb_ad_sign(==35)]-15-|", 0, metrics, views));
    // The icon with 10 above and 10 below pins the content to 80 points tall.
    content->addConstraints(ui::VisualFormat::constraints("V:|-v_space-[img_icon(==icon_size)]-v_space-|", 0, metrics, views));
    // Leading and trailing alignment gives the description the same x position and width as the
    // title.
    content->addConstraints(ui::VisualFormat::constraints(
        "V:|-v_space-[lb_title]-2-[lb_desc]-v_space-|",
        ui::FormatOption::AlignAllLeading | ui::FormatOption::AlignAllTrailing, metrics, views));
    // The "广告" label is 18 tall, and its bottom lines up with the title's bottom.
    content->addConstraint(ui::LayoutConstraint::make(lb_ad_sign, LayoutAttribute::Height, LayoutRelation::Equal, 18));
    content->addConstraint(ui::LayoutConstraint::make(lb_ad_sign, LayoutAttribute::Bottom, LayoutRelation::Equal, lb_title,
                                                      LayoutAttribute::Bottom));
    content->addConstraint(ui::LayoutConstraint::make(img_ad_sign, LayoutAttribute::Width, LayoutRelation::Equal, 18));
    content->addConstraint(ui::LayoutConstraint::make(img_ad_sign, LayoutAttribute::Height, LayoutRelation::Equal, 13));
    // The small ad image is 18 by 13. It is bottom aligned with the icon and right aligned with
    // the "广告" label, so it sits near the bottom right, under the label.
    content->addConstraint(ui::LayoutConstraint::make(img_ad_sign, LayoutAttribute::Bottom, LayoutRelation::Equal, img_icon,
                                                      LayoutAttribute::Bottom));
    content->addConstraint(ui::LayoutConstraint::make(img_ad_sign, LayoutAttribute::Trailing, LayoutRelation::Equal,
                                                      lb_ad_sign, LayoutAttribute::Trailing));
    // New cells start without the badge.
    setShowAd(false);
}

void CategoryViewCell::setShowAd(bool showAd) {
    showAd_ = showAd;
    // Both badge parts are shown or hidden together.
    lb_ad_sign->setHidden(!showAd);
    img_ad_sign->setHidden(!showAd);
}

void CategoryViewCell::valueForCell(const nlohmann::json& channel) {
    const Reply map(channel);
    lb_title->setText(map["title"].text());
    auto icon = img_icon;
    // Channels use the "icon_url" and "subtitle" keys, where ad items use "icon" and "desc".
    ui::ImageLoader::shared().setImageWithURL(icon, map["icon_url"].text());
    lb_desc->setText(map["subtitle"].text());
    // Hides the badge that a reused ad cell may still show.
    setShowAd(false);
}

void CategoryViewCell::valueForAdItem(const nlohmann::json& item) {
    const Reply map(item);
    lb_title->setText(map["title"].text());
    lb_desc->setText(map["desc"].text());
    auto icon = img_icon;
    ui::ImageLoader::shared().setImageWithURL(icon, map["icon"].text());
    setShowAd(true);
}
