#pragma once
// One item of a navigation bar: a text or image button, a view of the screen's own, or a fixed
// gap. The bar makes the button; the item keeps the action.

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

enum class BarButtonItemStyle { Plain, Bordered, Done };
enum class BarButtonSystemItem { FixedSpace, FlexibleSpace };

class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    using Action = std::function<void(BarButtonItem& item)>;

    static std::shared_ptr<BarButtonItem> withTitle(const std::string& title, BarButtonItemStyle style, Action action);
    static std::shared_ptr<BarButtonItem> withImage(std::shared_ptr<Image> image, BarButtonItemStyle style, Action action);
    // The view is shown as it is, at its own size; its controls keep their own actions.
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);
    // A gap of `width` points between its neighbours.
    static std::shared_ptr<BarButtonItem> fixedSpace(double width);

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title) { title_ = title; }
    std::shared_ptr<Image> image() const { return image_; }
    std::shared_ptr<View> customView() const { return customView_; }
    bool isFixedSpace() const { return fixedSpace_; }
    double width() const { return width_; }
    void setWidth(double width) { width_ = width; }
    BarButtonItemStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    std::optional<Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> tint) { tint_ = tint; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    void setAction(Action action) { action_ = std::move(action); }
    // What a tap on the item's button does.
    void trigger();

private:
    BarButtonItem() = default;
    std::string title_;
    std::shared_ptr<Image> image_;
    std::shared_ptr<View> customView_;
    bool fixedSpace_ = false;
    double width_ = 0;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    bool enabled_ = true;
    std::optional<Color> tint_;
    int tag_ = 0;
    Action action_;
};

}  // namespace ui
