#pragma once
// A settings row with a title and a switch on one line. A change of the switch goes to the
// delegate with the row the cell stands for.

#include <memory>
#include <string>

#include "app/BaseCell.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "screens/library/SettingCellDelegate.h"

class SettingCell : public BaseCell {
public:
    static std::shared_ptr<SettingCell> make(const std::string& reuseIdentifier);

    // Sets the switch without telling the delegate.
    void valueForCell(bool value);
    // The switch's value-changed action.
    void event_change();

    std::shared_ptr<ui::Label> lb_title;
    std::shared_ptr<ui::Switch> view_switch;
    ui::IndexPath indexPath{0, 0};
    std::weak_ptr<SettingCellDelegate> delegate;

    explicit SettingCell(const std::string& reuseIdentifier)
        : BaseCell(ui::TableViewCellStyle::Default, reuseIdentifier) {}

private:
    void cellsetup();
};
