#pragma once
// The base of the app's table cells. A cell subclass builds its views once, fills them from a
// record and answers its row height.

#include <string>

#include "platform/ui/TableViewCell.h"

class BaseCell : public ui::TableViewCell {
public:
    explicit BaseCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, std::string reuseIdentifier = {})
        : ui::TableViewCell(style, std::move(reuseIdentifier)) {}
};
