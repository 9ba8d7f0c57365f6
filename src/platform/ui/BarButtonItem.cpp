/*
 * Factory functions build items through the private constructor, each filling only the fields of
 * its kind; trigger runs the stored action when the item is enabled.
 */
#include "platform/ui/BarButtonItem.h"

namespace ui {

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(const std::string& title, BarButtonItemStyle style, Action action) {
    // Built with new rather than make_shared because the constructor is private.
    std::shared_ptr<BarButtonItem> item(new BarButtonItem());
    item->title_ = title;
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::shared_ptr<Image> image, BarButtonItemStyle style, Action action) {
    std::shared_ptr<BarButtonItem> item(new BarButtonItem());
    item->image_ = std::move(image);
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

// Custom-view items get no action, so trigger does nothing for them unless setAction is called.
std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    std::shared_ptr<BarButtonItem> item(new BarButtonItem());
    item->customView_ = std::move(view);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width) {
    std::shared_ptr<BarButtonItem> item(new BarButtonItem());
    item->fixedSpace_ = true;
    item->width_ = width;
    return item;
}

void BarButtonItem::trigger() {
    if (!enabled_ || !action_) return;
    // A strong reference is held while the action runs, so the item outlives it even if the action
    // drops the last other owner; the item must be owned by a shared_ptr.
    auto keep = shared_from_this();
    action_(*this);
}

}  // namespace ui
