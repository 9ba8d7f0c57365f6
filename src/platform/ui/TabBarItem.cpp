/*
 * Stores one tab's title, images, badge and per-state title colours. Each setter in this file
 * calls the change handler so that the bar showing the item redraws.
 */
#include "platform/ui/TabBarItem.h"

namespace ui {

TabBarItem::TabBarItem(std::string title, std::shared_ptr<Image> image, std::shared_ptr<Image> selectedImage)
    : title_(std::move(title)), image_(std::move(image)), selectedImage_(std::move(selectedImage)) {}

void TabBarItem::setTitle(const std::string& title) {
    title_ = title;
    changed();
}

void TabBarItem::setImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    changed();
}

void TabBarItem::setSelectedImage(std::shared_ptr<Image> image) {
    selectedImage_ = std::move(image);
    changed();
}

void TabBarItem::setBadgeValue(std::optional<std::string> badge) {
    badge_ = std::move(badge);
    changed();
}

std::optional<Color> TabBarItem::titleColorForState(ControlState state) const {
    // Only states set explicitly are found. A missing state gives nullopt, and the bar then falls
    // back to its own colour.
    auto it = titleColors_.find(state);
    if (it != titleColors_.end()) return it->second;
    return std::nullopt;
}

void TabBarItem::setTitleColor(const Color& color, ControlState state) {
    titleColors_[state] = color;
    changed();
}

}  // namespace ui
