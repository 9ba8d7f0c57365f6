/*
 * Keeps per-state titles, title colours, images and background images in four maps keyed by
 * control state. lookup resolves a state to the nearest value that was set, and refresh pushes the
 * resolved title, colour and image into the child label and image view, then marks size, layout
 * and display dirty. Every setter and the state and tint hooks call refresh, so the children
 * always match the current state. intrinsicContentSize and layoutSubviews place the image and
 * title side by side inside the content insets, and draw paints the background image plus the
 * circle glyph of the two fixed-size types.
 */
#include "platform/ui/Button.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Painter.h"

namespace ui {

Button::Button(ButtonType type) : type_(type) {
    imageView_ = std::make_shared<ImageView>();
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::systemFont(15));
    titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
    titleLabel_->setTextAlignment(TextAlignment::Center);
    // Both children start hidden; refresh shows each once it has a title or an image.
    imageView_->setHidden(true);
    titleLabel_->setHidden(true);
    // Not added until the constructor is over: subviews need a shared owner.
    if (type_ == ButtonType::DetailDisclosure || type_ == ButtonType::ContactAdd) {
        // The two glyph types start at 22 by 22, the size their glyph is drawn for.
        setBounds({0, 0, 22, 22});
    }
}

std::shared_ptr<Button> Button::make(ButtonType type) {
    // refresh runs here, once a shared owner exists, so it can add the subviews.
    auto b = std::make_shared<Button>(type);
    b->refresh();
    return b;
}

template <class T>
const T* Button::lookup(const std::map<ControlState, T>& map, ControlState state) {
    auto find = [&](ControlState s) -> const T* {
        auto it = map.find(s);
        return it == map.end() ? nullptr : &it->second;
    };
    // Fallback order: the exact state, then Selected for selected-and-highlighted, then Disabled,
    // then Selected, then Normal. Example: Disabled|Selected with only Selected and Normal set
    // returns Selected; Highlighted with only Normal set returns Normal.
    if (const T* v = find(state)) return v;
    if ((state & ControlStates::Selected) && (state & ControlStates::Highlighted)) {
        if (const T* v = find(ControlStates::Selected)) return v;
    }
    if (state & ControlStates::Disabled) {
        if (const T* v = find(ControlStates::Disabled)) return v;
    }
    if (state & ControlStates::Selected) {
        if (const T* v = find(ControlStates::Selected)) return v;
    }
    return find(ControlStates::Normal);
}

void Button::setTitle(const std::string& title, ControlState state) {
    titles_[state] = title;
    refresh();
}

std::optional<std::string> Button::titleForState(ControlState state) const {
    if (const auto* v = lookup(titles_, state)) return *v;
    return std::nullopt;
}

void Button::setTitleColor(const Color& color, ControlState state) {
    titleColors_[state] = color;
    refresh();
}

Color Button::titleColorForState(ControlState state) const {
    // An exact entry for the state wins before any system styling.
    if (auto it = titleColors_.find(state); it != titleColors_.end()) return it->second;
    if (type_ == ButtonType::System) {
        // The system look: tinted, faded while pressed, grey while disabled.
        if (state & ControlStates::Disabled) return titleColors_.count(ControlStates::Disabled) ? titleColors_.at(ControlStates::Disabled) : Color::grey(0.5, 0.5);
        // Highlighted is masked off so the pressed colour derives from the unpressed one, falling
        // back to the tint. Example: no colours set and a tint of alpha 1 give the tint at alpha
        // 0.2 while pressed.
        const Color base = lookup(titleColors_, state & ~ControlStates::Highlighted) ? *lookup(titleColors_, state & ~ControlStates::Highlighted) : tintColor();
        return (state & ControlStates::Highlighted) ? base.withAlpha(base.alpha * 0.2) : base;
    }
    if (const auto* v = lookup(titleColors_, state)) return *v;
    // Buttons other than System fall back to white when no state matches.
    return Color::white();
}

void Button::setImage(std::shared_ptr<Image> image, ControlState state) {
    images_[state] = std::move(image);
    refresh();
}

std::shared_ptr<Image> Button::imageForState(ControlState state) const {
    if (const auto* v = lookup(images_, state)) return *v;
    return nullptr;
}

void Button::setBackgroundImage(std::shared_ptr<Image> image, ControlState state) {
    backgrounds_[state] = std::move(image);
    refresh();
}

std::shared_ptr<Image> Button::backgroundImageForState(ControlState state) const {
    if (const auto* v = lookup(backgrounds_, state)) return *v;
    return nullptr;
}

void Button::setContentEdgeInsets(const EdgeInsets& e) {
    contentInsets_ = e;
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void Button::stateDidChange() {
    refresh();
    Control::stateDidChange();
}

void Button::tintColorDidChange() { refresh(); }

void Button::refresh() {
    // Subviews are added on the first refresh that finds a shared owner; weak_from_this is empty
    // during construction and for a Button not held by a shared_ptr.
    if (!titleLabel_->superview() && weak_from_this().lock()) {
        addSubview(imageView_);
        addSubview(titleLabel_);
    }
    const std::string title = currentTitle();
    titleLabel_->setText(title);
    // An empty title hides the label, and titleSize then reports zero, so layout gives the image
    // all the room.
    titleLabel_->setHidden(title.empty());
    titleLabel_->setTextColor(currentTitleColor());
    auto image = currentImage();
    imageView_->setImage(image);
    imageView_->setHidden(!image);
    invalidateIntrinsicContentSize();
    setNeedsLayout();
    setNeedsDisplay();
}

Size Button::titleSize() const {
    if (currentTitle().empty()) return {0, 0};
    return titleLabel_->intrinsicContentSize();
}

Size Button::intrinsicContentSize() const {
    Size s{0, 0};
    if (type_ == ButtonType::DetailDisclosure || type_ == ButtonType::ContactAdd) s = {22, 22};
    const Size t = titleSize();
    auto image = currentImage();
    const Size i = image ? image->size() : Size{0, 0};
    // Example: a 40x18 title and a 20x20 image give 60x20; a larger background image raises either
    // side to its size; insets of 5 all round then make 70x30.
    s.width = std::max(s.width, t.width + i.width);
    s.height = std::max({s.height, t.height, i.height});
    if (auto bg = currentBackgroundImage()) {
        s.width = std::max(s.width, bg->size().width);
        s.height = std::max(s.height, bg->size().height);
    }
    s.width += contentInsets_.left + contentInsets_.right;
    s.height += contentInsets_.top + contentInsets_.bottom;
    return s;
}

Size Button::sizeThatFits(const Size&) const { return intrinsicContentSize(); }

void Button::layoutSubviews() {
    const Rect content = bounds().inset(contentInsets_);
    auto image = currentImage();
    const Size i = image ? image->size() : Size{0, 0};
    Size t = titleSize();
    // The title is cut to the width left after the image, never below zero, so a narrow button
    // truncates the title in the middle rather than overlapping the image.
    t.width = std::max(0.0, std::min(t.width, content.width() - i.width));
    const double total = i.width + t.width;
    // Centred by default: a 100-wide content starting at x 0 with a 60-wide pair puts the pair at
    // 20; Left and Right pin it to the content edge.
    double x = content.midX() - total / 2;
    switch (contentHorizontalAlignment()) {
    case ContentHorizontalAlignment::Left: x = content.minX(); break;
    case ContentHorizontalAlignment::Right: x = content.maxX() - total; break;
    default: break;
    }
    // Each child is aligned vertically on its own height, so image and title may have different
    // tops.
    auto yFor = [&](double h) {
        switch (contentVerticalAlignment()) {
        case ContentVerticalAlignment::Top: return content.minY();
        case ContentVerticalAlignment::Bottom: return content.maxY() - h;
        default: return content.midY() - h / 2;
        }
    };
    imageView_->setFrame({x, yFor(i.height), i.width, i.height});
    titleLabel_->setFrame({x + i.width, yFor(t.height), t.width, t.height});
}

void Button::draw(Painter& painter, const Rect&) {
    if (auto bg = currentBackgroundImage()) painter.drawImage(*bg, bounds());
    if (type_ == ButtonType::DetailDisclosure || type_ == ButtonType::ContactAdd) {
        const Rect b = bounds();
        // The circle is at most 22 across less 2, keeping the 1.2 stroke inside the bounds: a 22
        // by 22 button gets a 20-point circle.
        const double side = std::min({b.width(), b.height(), 22.0}) - 2;
        const Rect circle{b.midX() - side / 2, b.midY() - side / 2, side, side};
        Color tint = tintColor();
        // A pressed glyph fades to a fifth of the tint's alpha, like a highlighted system title.
        if (isHighlighted()) tint = tint.withAlpha(tint.alpha * 0.2);
        painter.strokeEllipse(circle, 1.2, tint);
        const Point c = circle.center();
        // Detail disclosure draws a dot above a vertical bar; contact add draws a plus.
        if (type_ == ButtonType::DetailDisclosure) {
            painter.fillEllipse({c.x - 1, c.y - side * 0.28 - 1, 2, 2}, tint);
            painter.drawLine({c.x, c.y - side * 0.1}, {c.x, c.y + side * 0.28}, 2, tint);
        } else {
            painter.drawLine({c.x - side * 0.25, c.y}, {c.x + side * 0.25, c.y}, 1.5, tint);
            painter.drawLine({c.x, c.y - side * 0.25}, {c.x, c.y + side * 0.25}, 1.5, tint);
        }
    }
}

}  // namespace ui
