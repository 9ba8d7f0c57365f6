/*
 * Runs the sheet in a fixed order. init makes the sheet as a shared object holding its title and a
 * weak link to the view it will cover. viewsetup builds the backdrop, the panel and its buttons,
 * and parks the panel just below the bottom edge. show adds the sheet to that view and slides the
 * panel up, and does nothing while there is no panel, so viewsetup must come first. dismiss slides
 * the panel down, takes the sheet off the screen and gives the delegate its last call. Every
 * handler holds the sheet weakly, so its own buttons and gestures do not keep it alive.
 */
#include "share/CustomUIActivity.h"

#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/VisualFormat.h"
#include "util/CommonFunction.h"
#include "util/UIButton_IndexPath.h"
#include "util/UIView_AutoLayoutView.h"

using ui::LayoutAttribute;
using ui::LayoutConstraint;
using ui::LayoutRelation;

// The sheet is made through make_shared because viewsetup, show and dismiss call shared_from_this,
// which needs a shared owner.
std::shared_ptr<CustomUIActivity> CustomUIActivity::init(std::shared_ptr<ui::View> targetView, const std::string& title) {
    auto sheet = std::make_shared<CustomUIActivity>();
    sheet->targetView_ = targetView;
    sheet->title_ = title;
    sheet->setIdentifier("share_sheet");
    return sheet;
}

void CustomUIActivity::viewsetup(const std::vector<std::vector<std::shared_ptr<ui::Button>>>& items) {
    const ui::Rect screen = ui::Screen::main().bounds();
    setFrame(screen);
    setBackgroundColor(ui::Color(0, 0, 0, 0.5));
    std::weak_ptr<CustomUIActivity> weak = std::static_pointer_cast<CustomUIActivity>(shared_from_this());
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& tap) {
        auto self = weak.lock();
        if (!self || !self->view_panel) return;
        // Only the backdrop closes the sheet; a tap on the panel between buttons does nothing.
        if (!self->view_panel->frame().contains(tap.locationInView(self.get()))) self->dismiss();
    }));

    view_panel = newAutoLayoutView<ui::View>();
    view_panel->setBackgroundColor(ui::Color(1, 1, 1, 0.9));
    lb_title = newAutoLayoutView<ui::Label>();
    lb_title->setText(title_);
    lb_title->setFont(ui::Font::systemFont(14));
    lb_title->setTextColor(ui::Color::grey(0.4));
    lb_title->setTextAlignment(ui::TextAlignment::Center);
    view_btns = newAutoLayoutView<ui::View>();
    btn_dismiss = newAutoLayoutView<ui::Button>();
    btn_dismiss->setTitle("取消");
    btn_dismiss->titleLabel()->setFont(ui::Font::systemFont(15));
    btn_dismiss->setTitleColor(ui::Color::black());
    btn_dismiss->addAction(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->dismiss();
    });
    btn_dismiss->layer().addSublayer(
        CommonFunction::layerBorder(ui::Rect(0, 0, screen.width(), 1), ui::Color::rgb(229, 229, 229)));
    view_panel->addSubview(lb_title);
    view_panel->addSubview(view_btns);
    view_panel->addSubview(btn_dismiss);
    addSubview(view_panel);

    // Empty rows are dropped before the height and the section numbers are worked out. With rows
    // {}, {a, b}, button a is section 0 and the panel is sized for one row.
    items_.clear();
    for (const auto& row : items) {
        if (!row.empty()) items_.push_back(row);
    }
    const double rows = static_cast<double>(items_.size());
    // Each row takes 74 for its buttons and 20 of gap, plus the title, the cancel button and the
    // one-point line: two rows give 94 × 2 + 40 + 44 + 1 = 273.
    panelHeight_ = 74 * rows + 20 * rows + kTitleHeight + kCancelHeight + 1;

    const ui::VisualFormat::Views panelViews{{"view_panel", view_panel}};
    addConstraints(ui::VisualFormat::constraints("|[view_panel]|", 0, {}, panelViews));
    addConstraint(LayoutConstraint::make(view_panel, LayoutAttribute::Height, LayoutRelation::Equal, panelHeight_));
    // The panel's bottom sits panelHeight_ below the sheet's bottom, so the panel starts just out
    // of sight; show sets this constant to 0 and dismiss sets it back.
    panelBottom_ = LayoutConstraint::make(view_panel, LayoutAttribute::Bottom, LayoutRelation::Equal, shared_from_this(),
                                          LayoutAttribute::Bottom, 1.0, panelHeight_);
    addConstraint(panelBottom_);

    const ui::VisualFormat::Views views{{"lb_title", lb_title}, {"view_btns", view_btns}, {"btn_dismiss", btn_dismiss}};
    const ui::VisualFormat::Metrics metrics{{"lb_height", kTitleHeight}, {"btn_dismiss_height", kCancelHeight}};
    view_panel->addConstraints(ui::VisualFormat::constraints("|[lb_title]|", 0, metrics, views));
    // The button area takes whatever height the title and the cancel button leave, and the
    // alignment gives all three the title's full width.
    view_panel->addConstraints(ui::VisualFormat::constraints(
        "V:|[lb_title(==lb_height)][view_btns][btn_dismiss(==btn_dismiss_height)]|",
        ui::FormatOption::AlignAllLeading | ui::FormatOption::AlignAllTrailing, metrics, views));

    for (size_t section = 0; section < items_.size(); ++section) {
        for (size_t row = 0; row < items_[section].size(); ++row) {
            const auto& button = items_[section][row];
            setIndexPath(*button, ui::IndexPath::forRow(static_cast<long>(row), static_cast<long>(section)));
            // The share buttons are placed by frame, not by constraints. The n-th button of a row
            // sits at x = 10 + 75 × n and the row at y = 94 × section, so the third button of the
            // second row is at (160, 94), 65 wide and 74 high.
            button->setTranslatesAutoresizingMaskIntoConstraints(true);
            button->setFrame(ui::Rect(10 + 75.0 * row, kRowHeight * section, 65, 74));
            button->addAction(ui::ControlEvent::TouchUpInside, [weak](ui::Control& sender) {
                if (auto self = weak.lock()) self->btnClick(sender);
            });
            view_btns->addSubview(button);
        }
    }
}

void CustomUIActivity::show() {
    auto target = targetView_.lock();
    if (!target || !view_panel) return;
    target->addSubview(shared_from_this());
    layoutIfNeeded();
    ui::View::animate(kSlideSeconds, [this] {
        panelBottom_->setConstant(0);
        layoutIfNeeded();
    });
}

void CustomUIActivity::dismiss() {
    // dismissing_ is never cleared, so any later call does nothing; a sheet that was never built
    // has no panelBottom_ and is left alone.
    if (dismissing_ || !panelBottom_) return;
    dismissing_ = true;
    std::weak_ptr<CustomUIActivity> weak = std::static_pointer_cast<CustomUIActivity>(shared_from_this());
    ui::View::animate(
        kSlideSeconds,
        [this] {
            panelBottom_->setConstant(panelHeight_);
            layoutIfNeeded();
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            self->removeFromSuperview();
            // Moving the delegate out empties delegate_ before the call, so the sheet has already
            // let go of it when activityDidDismiss runs.
            if (auto delegate = std::move(self->delegate_)) delegate->activityDidDismiss(*self);
        });
}

void CustomUIActivity::btnClick(ui::Control& sender) {
    auto* button = dynamic_cast<ui::Button*>(&sender);
    if (!button || !delegate_) return;
    if (auto path = indexPath(*button)) delegate_->buttonDidClick(*path);
}
