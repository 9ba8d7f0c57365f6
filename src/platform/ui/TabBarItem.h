#pragma once
// One tab's face: title, image and selected image, title colour per state, and a badge.
//
// Images in the template or automatic mode are painted in the bar's tint (grey when not
// selected); an image in the original mode keeps its own colours.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace ui {

class TabBarItem {
public:
    TabBarItem(std::string title, std::shared_ptr<Image> image, std::shared_ptr<Image> selectedImage);

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    // The image while selected; the plain image when none is set.
    std::shared_ptr<Image> selectedImage() const { return selectedImage_ ? selectedImage_ : image_; }
    void setSelectedImage(std::shared_ptr<Image> image);
    // The badge text; none removes the badge.
    const std::optional<std::string>& badgeValue() const { return badge_; }
    void setBadgeValue(std::optional<std::string> badge);
    // Title colours for ControlStates::Normal and ControlStates::Selected; none keeps the bar's.
    std::optional<Color> titleColorForState(ControlState state) const;
    void setTitleColor(const Color& color, ControlState state);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // The bar showing the item listens here.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

private:
    void changed() {
        if (changed_) changed_();
    }
    std::string title_;
    std::shared_ptr<Image> image_;
    std::shared_ptr<Image> selectedImage_;
    std::optional<std::string> badge_;
    std::map<ControlState, Color> titleColors_;
    int tag_ = 0;
    std::function<void()> changed_;
};

}  // namespace ui
