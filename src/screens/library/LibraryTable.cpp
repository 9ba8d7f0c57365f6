/*
 * Builds a library table and pins it into a screen's view: full width, between the top and bottom
 * layout guides, with the screen's data source and delegate set.
 */
#include "screens/library/LibraryTable.h"

#include "platform/ui/VisualFormat.h"
#include "util/CommonFunction.h"

std::shared_ptr<ui::TableView> LibraryTable::make(ui::ViewController& screen,
                                                  const std::shared_ptr<ui::TableViewDataSource>& dataSource,
                                                  const std::shared_ptr<ui::TableViewDelegate>& delegate,
                                                  ui::TableViewStyle style) {
    // The frame is zero, so constraints alone size the table; that is why autoresizing translation
    // is turned off.
    auto table = std::make_shared<ui::TableView>(ui::Rect{}, style);
    table->setTranslatesAutoresizingMaskIntoConstraints(false);
    table->setDataSource(dataSource);
    table->setDelegate(delegate);
    CommonFunction::setExtraCellLineHidden(table);
    // The table joins the view before the constraints that tie it to the view and the guides are
    // added.
    screen.view()->addSubview(table);
    const ui::VisualFormat::Views views = {
        {"top", screen.topLayoutGuide()}, {"bottom", screen.bottomLayoutGuide()}, {"table", table}};
    screen.view()->addConstraints(ui::VisualFormat::constraints("H:|[table]|", 0, {}, views));
    // With no spacing in the format, the table's top meets the top guide and its bottom meets the
    // bottom guide.
    screen.view()->addConstraints(ui::VisualFormat::constraints("V:[top][table][bottom]", 0, {}, views));
    return table;
}
