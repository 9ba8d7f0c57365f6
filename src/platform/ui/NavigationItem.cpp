/*
 * Every setter stores its value and then calls the change handler, so a bar listening on the item
 * rebuilds.
 */
#include "platform/ui/NavigationItem.h"

namespace ui {

void NavigationItem::setTitle(const std::string& title) {
    title_ = title;
    changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view) {
    titleView_ = std::move(view);
    changed();
}

void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
    // Null items are dropped, so the lists hold only real items.
    std::erase(items, nullptr);
    left_ = std::move(items);
    changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    // A null item clears the left list; any other item makes it a list of one.
    setLeftBarButtonItems(item ? std::vector{std::move(item)} : std::vector<std::shared_ptr<BarButtonItem>>{});
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
    std::erase(items, nullptr);
    right_ = std::move(items);
    changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    setRightBarButtonItems(item ? std::vector{std::move(item)} : std::vector<std::shared_ptr<BarButtonItem>>{});
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    back_ = std::move(item);
    changed();
}

// The handler fires even when the value does not change.
void NavigationItem::setHidesBackButton(bool hides) {
    hidesBack_ = hides;
    changed();
}

}  // namespace ui
