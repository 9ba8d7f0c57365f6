#pragma once
// A control with a title, an image and a background image per state.
//
// The standard layout puts the image left of the title and centres the pair in the content
// rectangle (bounds minus contentEdgeInsets). Subclasses that want another arrangement call
// Button::layoutSubviews() and then move imageView() and titleLabel() themselves.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

enum class ButtonType { Custom, System, DetailDisclosure, ContactAdd };

class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> make(ButtonType type = ButtonType::Custom);
    ButtonType buttonType() const { return type_; }

    // Per-state values; a state without its own value shows the normal one (selected and
    // highlighted together fall back to selected first).
    void setTitle(const std::string& title, ControlState state = ControlStates::Normal);
    std::optional<std::string> titleForState(ControlState state) const;
    void setTitleColor(const Color& color, ControlState state = ControlStates::Normal);
    Color titleColorForState(ControlState state) const;
    void setImage(std::shared_ptr<Image> image, ControlState state = ControlStates::Normal);
    std::shared_ptr<Image> imageForState(ControlState state) const;
    void setBackgroundImage(std::shared_ptr<Image> image, ControlState state = ControlStates::Normal);
    std::shared_ptr<Image> backgroundImageForState(ControlState state) const;

    std::string currentTitle() const { return titleForState(state()).value_or(""); }
    Color currentTitleColor() const { return titleColorForState(state()); }
    std::shared_ptr<Image> currentImage() const { return imageForState(state()); }
    std::shared_ptr<Image> currentBackgroundImage() const { return backgroundImageForState(state()); }

    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(const EdgeInsets& e);

    Size intrinsicContentSize() const override;
    Size sizeThatFits(const Size& size) const override;
    void layoutSubviews() override;
    void draw(Painter& painter, const Rect& rect) override;

protected:
    void stateDidChange() override;
    void tintColorDidChange() override;

private:
    template <class T>
    static const T* lookup(const std::map<ControlState, T>& map, ControlState state);
    void refresh();
    Size titleSize() const;

    ButtonType type_;
    std::map<ControlState, std::string> titles_;
    std::map<ControlState, Color> titleColors_;
    std::map<ControlState, std::shared_ptr<Image>> images_;
    std::map<ControlState, std::shared_ptr<Image>> backgrounds_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets contentInsets_;
};

}  // namespace ui
