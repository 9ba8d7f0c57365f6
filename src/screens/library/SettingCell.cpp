/*
 * Builds a settings row whose switch reports user changes to the delegate together with the cell's
 * indexPath. make creates the cell and then lays it out. valueForCell only moves the switch, so
 * the screen can refresh it without getting a callback.
 */
#include "screens/library/SettingCell.h"

#include "platform/ui/Font.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/VisualFormat.h"
#include "util/UIView_AutoLayoutView.h"

std::shared_ptr<SettingCell> SettingCell::make(const std::string& reuseIdentifier) {
    auto cell = std::make_shared<SettingCell>(reuseIdentifier);
    // Setup runs after make_shared and not in the constructor, because shared_from_this needs a
    // shared_ptr that already owns the cell.
    cell->cellsetup();
    return cell;
}

void SettingCell::cellsetup() {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    setAccessoryType(ui::TableViewCellAccessoryType::None);
    lb_title = newAutoLayoutView<ui::Label>();
    lb_title->setFont(ui::Font::systemFont(16));
    view_switch = newAutoLayoutView<ui::Switch>();
    // The action holds the cell weakly, so the switch does not keep its own cell alive; once the
    // cell is gone the action does nothing.
    std::weak_ptr<SettingCell> weak = std::static_pointer_cast<SettingCell>(shared_from_this());
    view_switch->addAction(ui::ControlEvent::ValueChanged, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->event_change();
    });

    const auto& content = contentView();
    content->addSubview(lb_title);
    content->addSubview(view_switch);
    // 30 + 60 + 8: the two margins, the switch and the gap beside it.
    const ui::VisualFormat::Metrics metrics = {{"titleWidth", ui::Screen::main().bounds().width() - 98}};
    const ui::VisualFormat::Views views = {{"lb_title", lb_title}, {"view_switch", view_switch}};
    content->addConstraints(ui::VisualFormat::constraints("H:|-15-[lb_title(titleWidth)]-[view_switch(60)]-15-|",
                                                          ui::FormatOption::AlignAllCenterY, metrics, views));
    // AlignAllCenterY lines the switch up with the title; this constraint centres the title, and
    // with it the pair, vertically in the cell.
    content->addConstraint(ui::LayoutConstraint::make(lb_title, ui::LayoutAttribute::CenterY,
                                                      ui::LayoutRelation::Equal, content,
                                                      ui::LayoutAttribute::CenterY));
}

void SettingCell::valueForCell(bool value) { view_switch->setOn(value, false); }

void SettingCell::event_change() {
    // The row reported is whatever indexPath the screen last set on this reused cell; nothing is
    // sent once the delegate is gone.
    if (auto target = delegate.lock()) target->didSwitchChanged(view_switch->isOn(), indexPath);
}
