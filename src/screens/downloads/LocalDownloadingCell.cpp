/*
 * Builds the row of one cached download and refreshes it from a VideoCached record. initWithStyle
 * creates the cell and then runs cellsetup, which must follow shared ownership because the info
 * button's action captures a weak pointer from weak_from_this. valueForCell stores the record and
 * derives every shown value through stateFor, episodeText, progressText and progressValue.
 * btnClick later passes the stored record's videoid to the weak delegate. A finished record
 * collapses the state button and hides the progress bar.
 */
#include "screens/downloads/LocalDownloadingCell.h"

#include <cmath>

#include "platform/base/Text.h"
#include "platform/base/Numbers.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/VisualFormat.h"
#include "util/CommonFunction.h"
#include "util/UIView_AutoLayoutView.h"

namespace {

// Missing, NaN or infinite sizes read as 0 bytes; finite ones go through base::Numbers::clamped to
// fit int64_t.
int64_t bytesOf(const std::optional<double>& size) {
    if (!size || !std::isfinite(*size)) return 0;
    return base::Numbers::clamped<int64_t>(*size);
}

}  // namespace

std::shared_ptr<LocalDownloadingCell> LocalDownloadingCell::initWithStyle(ui::TableViewCellStyle style,
                                                                          const std::string& reuseIdentifier) {
    auto cell = std::make_shared<LocalDownloadingCell>(style, reuseIdentifier);
    cell->cellsetup();
    return cell;
}

void LocalDownloadingCell::cellsetup() {
    const auto& content = contentView();

    view_left = newAutoLayoutView<ui::View>();
    content->addSubview(view_left);

    lb_title = newAutoLayoutView<ui::Label>();
    lb_title->setFont(ui::Font::systemFont(15));
    lb_title->setTextColor(ui::Color::grey(68 / 255.0));
    lb_title->setNumberOfLines(1);
    lb_title->setLineBreakMode(ui::LineBreakMode::TruncateMiddle);
    // The width left for the title: 15 + 15 outer margins, the 10-point gap, the state button and
    // the 18-point info button.
    const double maxTitleWidth = ui::Screen::main().bounds().width() - (30 + 10 + kActionWidth + 18);
    lb_title->setPreferredMaxLayoutWidth(maxTitleWidth);
    view_left->addSubview(lb_title);

    btn_info = ui::Button::make(ui::ButtonType::DetailDisclosure);
    btn_info->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The action holds the cell weakly so the button does not keep its own cell alive.
    // weak_from_this is empty unless a shared_ptr already owns the cell, which is why setup runs
    // outside the constructor.
    std::weak_ptr<ui::View> weakSelf = weak_from_this();
    btn_info->addAction(ui::ControlEvent::TouchUpInside, [weakSelf](ui::Control&) {
        // weakSelf is typed as ui::View, hence the cast back to this cell.
        if (auto self = std::static_pointer_cast<LocalDownloadingCell>(weakSelf.lock())) self->btnClick();
    });
    view_left->addSubview(btn_info);

    lb_subtitle = newAutoLayoutView<ui::Label>();
    lb_subtitle->setFont(ui::Font::systemFont(14));
    lb_subtitle->setTextColor(ui::Color::grey(0.4));
    lb_subtitle->setLineBreakMode(ui::LineBreakMode::TruncateMiddle);
    view_left->addSubview(lb_subtitle);

    lb_progress = newAutoLayoutView<ui::Label>();
    lb_progress->setFont(ui::Font::systemFont(12));
    lb_progress->setTextColor(ui::Color::grey(0.4));
    view_left->addSubview(lb_progress);

    pro_progress = newAutoLayoutView<ui::ProgressView>();
    pro_progress->setProgress(0);
    view_left->addSubview(pro_progress);

    btn_action = newAutoLayoutView<VerLayoutButton>();
    // The indicator only shows the state: a tap on it is a tap on the row.
    btn_action->setUserInteractionEnabled(false);
    btn_action->setImage(ui::Image::named("download_downbutton"), ui::ControlStates::Normal);
    btn_action->setTitleColor(ui::Color::grey(0.6), ui::ControlStates::Normal);
    btn_action->titleLabel()->setFont(ui::Font::systemFont(13));
    content->addSubview(btn_action);

    const ui::VisualFormat::Views views = {{"view_left", view_left},     {"lb_title", lb_title},
                                           {"btn_info", btn_info},       {"lb_subtitle", lb_subtitle},
                                           {"lb_progress", lb_progress}, {"pro_progress", pro_progress},
                                           {"btn_action", btn_action}};
    const ui::VisualFormat::Metrics metrics = {{"maxTitle", maxTitleWidth}};
    auto add = [&](const std::shared_ptr<ui::View>& on, const std::string& format, ui::FormatOptions options = 0) {
        on->addConstraints(ui::VisualFormat::constraints(format, options, metrics, views));
    };

    // The edges that depend on the row's size are just below required: the content view is
    // laid out once at no size before the table gives the row its frame.
    add(content, "H:|-15-[view_left]-10-[btn_action]-15@999-|");
    // Kept so valueForCell can set the width to 0 on finished rows, letting view_left take the
    // freed space.
    btnConstraint = ui::LayoutConstraint::make(btn_action, ui::LayoutAttribute::Width, ui::LayoutRelation::Equal,
                                               kActionWidth);
    btn_action->addConstraint(btnConstraint);
    add(content, "V:[btn_action(60)]");
    content->addConstraint(ui::LayoutConstraint::make(btn_action, ui::LayoutAttribute::CenterY,
                                                      ui::LayoutRelation::Equal, content,
                                                      ui::LayoutAttribute::CenterY));
    // Centred with at least the standard spacing above and below: a finished row is shorter
    // than the texts and the bar together.
    add(content, "V:|-(>=4@999)-[view_left]-(>=4@999)-|");
    // view_left is centred like the state button, and its height comes from the stack inside it.
    content->addConstraint(ui::LayoutConstraint::make(view_left, ui::LayoutAttribute::CenterY,
                                                      ui::LayoutRelation::Equal, content,
                                                      ui::LayoutAttribute::CenterY));

    // The info button sits just after the title with bottoms aligned, so a short title pulls the
    // button left with it.
    add(view_left, "H:|[lb_title(<=maxTitle)]-[btn_info(18)]-(>=0)-|", ui::FormatOption::AlignAllBottom);
    add(view_left, "V:[btn_info(18)]");
    // Because the stack is pinned to view_left's top and bottom, 16 + 15 + 13 points plus the bar
    // and standard spacing set view_left's height.
    add(view_left, "V:|[lb_title(16)]-[lb_subtitle(15)]-[lb_progress(13)]-[pro_progress]|",
        ui::FormatOption::AlignAllLeading);
    add(view_left, "H:[lb_subtitle]-(>=0)-|");
    add(view_left, "H:[lb_progress]-(>=0)-|");
    add(view_left, "H:|[pro_progress]|");
}

LocalDownloadingCell::State LocalDownloadingCell::stateFor(bool isDownloading, bool isWaiting) {
    // Paused takes precedence over waiting: a record that is not downloading reads as paused
    // whatever isWaiting holds.
    if (!isDownloading) return {"已暂停", "download_pausebutton"};
    if (isWaiting) return {"正在等待", "download_downbutton"};
    return {"缓存中", "download_downbutton_cur"};
}

std::string LocalDownloadingCell::episodeText(const std::string& numberTitle) {
    // "3" gives "第3集"; any text that isPureInt rejects is shown unchanged.
    if (CommonFunction::isPureInt(numberTitle)) return base::Text::format("第%s集", numberTitle.c_str());
    return numberTitle;
}

std::string LocalDownloadingCell::progressText(int64_t completedsize, int64_t filesize) {
    return CommonFunction::formartFileSize(completedsize) + " / " + CommonFunction::formartFileSize(filesize) + " ";
}

float LocalDownloadingCell::progressValue(double completedsize, double filesize) {
    // Both zero gives 0 instead of 0/0, which would be NaN.
    if (completedsize == 0 && filesize == 0) return 0;
    // A zero total with bytes fetched gives infinity, which the bar holds at full.
    return static_cast<float>(completedsize) / static_cast<float>(filesize);
}

void LocalDownloadingCell::valueForCell(const std::shared_ptr<VideoCached>& video) {
    // Stored before the null check, so a null record also clears what btnClick will use; the
    // labels then keep their previous texts.
    vCached_ = video;
    if (!video) return;

    const bool finished = video->completed;
    // Finished rows collapse the button and hide it and the bar. Unfinished rows restore the full
    // width, which a reused row needs.
    btnConstraint->setConstant(finished ? 0 : kActionWidth);
    btn_action->setHidden(finished);
    pro_progress->setHidden(finished);

    const State state = stateFor(video->isDownloading, video->isWaiting);
    btn_action->setTitle(state.title, ui::ControlStates::Normal);
    btn_action->setImage(ui::Image::named(state.image), ui::ControlStates::Normal);

    lb_title->setText(video->videoTitle.value_or(""));
    lb_subtitle->setText(episodeText(video->numberTitle.value_or("")));

    // Sizes are cleaned once and used for both the text and the bar, so the two always agree.
    const int64_t completed = bytesOf(video->completedsize);
    const int64_t total = bytesOf(video->filesize);
    lb_progress->setText(progressText(completed, total));
    pro_progress->setProgress(progressValue(static_cast<double>(completed), static_cast<double>(total)));
    setNeedsLayout();
}

void LocalDownloadingCell::btnClick() {
    auto delegate = delegate_.lock();
    if (!delegate || !vCached_) return;
    // A record without a videoid still reaches the delegate, as an empty string.
    delegate->didInfoButtonClick(vCached_->videoid.value_or(""));
}
