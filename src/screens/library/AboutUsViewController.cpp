/*
 * Builds the about screen in code: a version label with a fixed note, then three titled text
 * blocks, all stacked by constraints below the top layout guide. viewDidLoad runs viewsetup once.
 * The labels are made first, then added to the view, and only then constrained against each other.
 * The app's display name is read once and put into the title and the texts.
 */
#include "screens/library/AboutUsViewController.h"

#include "platform/base/Bundle.h"
#include "platform/base/Settings.h"
#include "platform/ui/Font.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/VisualFormat.h"
#include "util/UIView_AutoLayoutView.h"

namespace {

// Every label goes through this helper, so all of them are auto-layout views with only text and
// font set here.
std::shared_ptr<ui::Label> makeLabel(const std::string& text, const ui::Font& font) {
    auto label = newAutoLayoutView<ui::Label>();
    label->setText(text);
    label->setFont(font);
    return label;
}

}  // namespace

std::string AboutUsViewController::contactEmail() {
    // A stored setting wins; otherwise the built-in fallback address is returned.
    return base::Settings::value("contact_email", "support@reelcache.example");
}

void AboutUsViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    viewsetup();
}

void AboutUsViewController::viewsetup() {
    const std::string name = base::Bundle::displayName();
    setTitle("关于" + name);
    view()->setBackgroundColor(ui::Color::white());

    lb_version = makeLabel("V" + base::Bundle::shortVersion(), ui::Font::boldSystemFont(16));
    lb_version_desc = makeLabel("已是最新版本", ui::Font::boldSystemFont(14));
    lb_version_desc->setTextColor(ui::Color::gray());
    title1 = makeLabel("免责声明", ui::Font::boldSystemFont(14));
    content1 = makeLabel(name +
                             "不提供任何视频内容。APP中所有的视频内容与搜索结果均系通过我们先进的搜索引擎技术从第三方站点"
                             "搜索所得，请勿将其用于任何商业用途。",
                         ui::Font::systemFont(12));
    title2 = makeLabel("关于" + name, ui::Font::boldSystemFont(14));
    content2 = makeLabel(
        name + "是一款专门为iPhone用户打造的集视频搜索、播放为一体的移动互联网视频导航产品。\n\n通过" + name +
            "，用户可以方便快捷地搜索到优酷、乐视、搜狐等各大视频门户网站以及人人影视、圣城家园等多家资源站点的影视资源"
            "。用户可以在搜索结果中选择视频来源站点，并由用户根据自己的网络情况选择播放影视资源。结合为不同需求的用户精心"
            "设计的分类、专题等各项功能，为用户打造全新的视频体验。\n\n" +
            name + "是移动互联网的视频入口。",
        ui::Font::systemFont(12));
    title3 = makeLabel("联系方式:" + contactEmail(), ui::Font::boldSystemFont(14));
    // Body text wraps 20 points inside each screen edge. On a 375-wide screen the two body labels
    // break their lines at 335 points, which matches the 20-point margins given to title1 below.
    const double maxWidth = ui::Screen::main().bounds().width() - 40;
    // Only the two body texts wrap; the titles stay on one line.
    for (const auto& content : {content1, content2}) {
        content->setNumberOfLines(0);
        content->setLineBreakMode(ui::LineBreakMode::WordWrap);
        content->setPreferredMaxLayoutWidth(maxWidth);
    }

    const ui::VisualFormat::Views views = {
        {"top", topLayoutGuide()}, {"lb_version", lb_version}, {"lb_version_desc", lb_version_desc},
        {"title1", title1},        {"content1", content1},     {"title2", title2},
        {"content2", content2},    {"title3", title3}};
    // The top layout guide is in the map only so the formats can name it. It is not a label and is
    // not added as a subview.
    for (const auto& [name_, label] : views) {
        if (name_ != "top") view()->addSubview(label);
    }
    auto add = [&](const std::string& format, ui::FormatOptions options = 0) {
        view()->addConstraints(ui::VisualFormat::constraints(format, options, {}, views));
    };
    // Only title1 is pinned to both margins; the other labels take their width from it.
    add("H:|-20-[title1]-20-|");
    // The note stands on the version's line, to its right.
    add("H:[lb_version]-10-[lb_version_desc]", ui::FormatOption::AlignAllCenterY);
    // One vertical chain puts each label 10 points below the one above, starting at the guide.
    // AlignAllLeading lines up their left edges, so every label starts 20 points in, as title1
    // does.
    add("V:[top]-10-[lb_version]-10-[title1]-10-[content1]-10-[title2]-10-[content2]-10-[title3]",
        ui::FormatOption::AlignAllLeading);
    // Trailing edges follow title1, so the wrapped texts fill the same inset column. lb_version
    // and its note keep their natural widths.
    for (const auto& label : {content1, title2, content2, title3}) {
        view()->addConstraint(ui::LayoutConstraint::make(label, ui::LayoutAttribute::Trailing,
                                                         ui::LayoutRelation::Equal, title1,
                                                         ui::LayoutAttribute::Trailing));
    }
}
