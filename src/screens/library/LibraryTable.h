#pragma once
// The table the library's screens fill their view with: under the navigation bar, above the tab
// bar, full width, no separator lines below the last row, the screen as its data source and
// delegate.

#include <memory>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class LibraryTable {
public:
    template <class Screen>
    static std::shared_ptr<ui::TableView> make(const std::shared_ptr<Screen>& screen,
                                               ui::TableViewStyle style = ui::TableViewStyle::Plain) {
        return make(*screen, std::static_pointer_cast<ui::TableViewDataSource>(screen),
                    std::static_pointer_cast<ui::TableViewDelegate>(screen), style);
    }

private:
    static std::shared_ptr<ui::TableView> make(ui::ViewController& screen,
                                               const std::shared_ptr<ui::TableViewDataSource>& dataSource,
                                               const std::shared_ptr<ui::TableViewDelegate>& delegate,
                                               ui::TableViewStyle style);
};
