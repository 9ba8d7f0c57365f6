/*
 * A table row's view: the constructor builds a hidden selection background and a content view
 * holding an image view, a text label and, for every style but Default, a detail label. The detail
 * button, custom accessory view, edit control and delete button are made only when first needed.
 * attachParts puts the background, the content view and any of those parts into the cell's own
 * view tree once a shared owner exists. layoutSubviews then narrows the content view from the
 * right for the delete button, accessory view or accessory type, and from the left when editing.
 * draw paints the accessory glyph, the edit circle and the separator.
 */
#include "platform/ui/TableViewCell.h"

#include <algorithm>

#include "platform/ui/Painter.h"

namespace ui {

// Value1 gets a grey, right-aligned 17pt detail label; Subtitle gets a 12pt black one; Value2
// turns the text label into a bold 12pt blue right-aligned title. Default has no detail label, and
// layoutSubviews never touches it for that style.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::white());
    selectedBackground_ = std::make_shared<View>();
    selectedBackground_->setBackgroundColor(Color::grey(0.85));
    selectedBackground_->setHidden(true);
    selectedBackground_->setUserInteractionEnabled(false);
    contentView_ = std::make_shared<View>();
    imageView_ = std::make_shared<ImageView>();
    contentView_->addSubview(imageView_);
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font::systemFont(17));
    contentView_->addSubview(textLabel_);
    if (style != TableViewCellStyle::Default) {
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setFont(Font::systemFont(style == TableViewCellStyle::Subtitle ? 12 : 17));
        detailTextLabel_->setTextColor(style == TableViewCellStyle::Value1 ? Color::grey(0.56) : Color::black());
        if (style == TableViewCellStyle::Value1) detailTextLabel_->setTextAlignment(TextAlignment::Right);
        contentView_->addSubview(detailTextLabel_);
    }
    if (style == TableViewCellStyle::Value2) {
        textLabel_->setFont(Font::boldSystemFont(12));
        textLabel_->setTextColor(Color::systemBlue());
        textLabel_->setTextAlignment(TextAlignment::Right);
    }
}

void TableViewCell::attachParts() const {
    // weak_from_this stays empty until a shared_ptr owns the cell, so this returns early when
    // called from the constructor. Parts are therefore attached lazily, on contentView() or the
    // first layout.
    auto self = std::const_pointer_cast<View>(weak_from_this().lock());
    if (!self) return;
    // Index 0 keeps the selection background beneath everything, with the content view directly
    // above it, so the highlight shows behind the labels.
    if (!selectedBackground_->superview()) self->insertSubview(selectedBackground_, 0);
    if (!contentView_->superview()) self->insertSubviewAbove(contentView_, selectedBackground_.get());
    // Null parts are skipped, and parts that already have a superview are left where they are.
    for (const auto& part : {std::static_pointer_cast<View>(detailButton_), accessoryView_,
                             std::static_pointer_cast<View>(editControl_), std::static_pointer_cast<View>(deleteButton_)}) {
        if (part && !part->superview()) self->addSubview(part);
    }
}

const std::shared_ptr<View>& TableViewCell::contentView() const {
    attachParts();
    return contentView_;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    accessory_ = type;
    // The button is made once and kept. Its action captures the cell weakly, so the button it owns
    // does not keep the cell alive.
    if (type == TableViewCellAccessoryType::DetailDisclosureButton && !detailButton_) {
        detailButton_ = Button::make(ButtonType::DetailDisclosure);
        std::weak_ptr<View> weak = weak_from_this();
        detailButton_->addAction(ControlEvent::TouchUpInside, [weak](Control&) {
            auto self = std::static_pointer_cast<TableViewCell>(weak.lock());
            if (self && self->accessoryTapped_) self->accessoryTapped_();
        });
        addSubview(detailButton_);
    }
    // The button shows only for DetailDisclosureButton with no custom accessory view; a custom
    // view replaces it.
    if (detailButton_) detailButton_->setHidden(type != TableViewCellAccessoryType::DetailDisclosureButton || accessoryView_);
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    // Re-running setAccessoryType after the swap hides the detail button while a view is set and
    // shows it again once the view is cleared.
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) addSubview(accessoryView_);
    setAccessoryType(accessory_);
}

void TableViewCell::setSelected(bool selected, bool animated) {
    selected_ = selected;
    // A highlight shows the background just as selection does, unless the selection style is None.
    const bool show = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    if (show) {
        // Alpha is reset without animation because an earlier fade may have left it at 0.
        View::performWithoutAnimation([this] { selectedBackground_->setAlpha(1); });
        selectedBackground_->setHidden(false);
    } else if (animated && !selectedBackground_->isHidden()) {
        std::weak_ptr<View> weak = selectedBackground_;
        // The completion hides the background only if the cell is still neither selected nor
        // highlighted. A reselect during the fade therefore keeps it visible.
        View::animate(0.3, [this] { selectedBackground_->setAlpha(0); }, [weak, this](bool) {
            auto bg = weak.lock();
            if (bg && !selected_ && !highlighted_) bg->setHidden(true);
        });
    } else {
        selectedBackground_->setHidden(true);
    }
    setNeedsDisplay();
}

void TableViewCell::setHighlighted(bool highlighted) {
    // Reapplies the current selection unanimated, so unhighlighting an unselected cell hides the
    // background at once.
    highlighted_ = highlighted;
    setSelected(selected_, false);
}

void TableViewCell::setEditing(bool editing, bool) {
    if (editing == editing_) return;
    editing_ = editing;
    // Leaving edit mode also dismisses any delete confirmation.
    if (!editing) hideDeleteConfirmation();
    if (editing && !editControl_) {
        editControl_ = Button::make();
        std::weak_ptr<View> weak = weak_from_this();
        editControl_->addAction(ControlEvent::TouchUpInside, [weak](Control&) {
            auto self = std::static_pointer_cast<TableViewCell>(weak.lock());
            if (self && self->editAction_) self->editAction_();
        });
        addSubview(editControl_);
    }
    if (editControl_) editControl_->setHidden(!editing);
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setEditingControlAction(std::function<void()> action) { editAction_ = std::move(action); }

void TableViewCell::showDeleteConfirmation(const std::string& title, std::function<void()> commit) {
    confirming_ = true;
    if (!deleteButton_) {
        deleteButton_ = Button::make();
        deleteButton_->setBackgroundColor(Color::rgb(255, 59, 48));
        deleteButton_->setTitleColor(Color::white());
        addSubview(deleteButton_);
    }
    deleteButton_->setTitle(title);
    // Old actions are cleared so the button runs only the most recent commit callback.
    deleteButton_->removeAllActions();
    deleteButton_->addAction(ControlEvent::TouchUpInside, [commit](Control&) {
        if (commit) commit();
    });
    deleteButton_->setHidden(false);
    setNeedsLayout();
}

void TableViewCell::hideDeleteConfirmation() {
    confirming_ = false;
    if (deleteButton_) deleteButton_->setHidden(true);
    setNeedsLayout();
}

void TableViewCell::setSeparator(bool shown, const Color& color) {
    separator_ = shown;
    separatorColor_ = color;
    setNeedsDisplay();
}

void TableViewCell::layoutSubviews() {
    attachParts();
    const Rect b = bounds();
    selectedBackground_->setFrame(b);
    // Priority for the right edge is delete button, then custom view, then accessory type.
    // Example: width 320 with a 24-wide view gives right = 320 - 15 - 24 = 281, so the view sits
    // at x 281.
    double left = editing_ ? kEditingIndent : 0;
    double right = b.width();
    if (confirming_ && deleteButton_) {
        deleteButton_->setFrame({b.width() - kDeleteButtonWidth, 0, kDeleteButtonWidth, b.height()});
        right -= kDeleteButtonWidth;
    } else if (accessoryView_) {
        const Size s = accessoryView_->frame().size;
        accessoryView_->setFrame({right - 15 - s.width, b.midY() - s.height / 2, s.width, s.height});
        right -= s.width + 15;
    } else if (accessory_ != TableViewCellAccessoryType::None && !editing_) {
        if (detailButton_ && accessory_ == TableViewCellAccessoryType::DetailDisclosureButton) {
            detailButton_->setFrame({right - kAccessoryWidth - 22, b.midY() - 11, 22, 22});
        }
        // The detail button is 22 wide with a 4pt gap, hence the extra 26.
        right -= accessory_ == TableViewCellAccessoryType::DetailDisclosureButton ? kAccessoryWidth + 26 : kAccessoryWidth;
    }
    if (editControl_) editControl_->setFrame({0, 0, kEditingIndent, b.height()});
    contentView_->setFrame({left, 0, std::max(0.0, right - left), b.height()});

    const Rect c = contentView_->bounds();
    // The image is scaled to the content height, keeping its aspect ratio. Example: a 40×60 image
    // in 44 of height becomes h 44 and w 29.3, so the text starts at 15 + 29.3 + 15 = 59.3.
    double x = 15;
    if (auto img = imageView_->image()) {
        const Size s = img->size();
        const double h = std::min(s.height, c.height());
        // A zero-height image gets width 0 rather than dividing by zero.
        const double w = s.height > 0 ? s.width * h / s.height : 0;
        imageView_->setFrame({x, c.midY() - h / 2, w, h});
        x += w + 15;
    } else {
        imageView_->setFrame({});
    }
    // Text keeps a 15pt right margin, and its width is clamped at 0 in narrow cells.
    const double w = std::max(0.0, c.width() - x - 15);
    switch (style_) {
    case TableViewCellStyle::Default:
        textLabel_->setFrame({x, 0, w, c.height()});
        break;
    case TableViewCellStyle::Subtitle: {
        // The two labels are stacked and centred together. Example: th 20 and dh 15 in a height of
        // 44 give top = 22 - 17.5 = 4.5.
        const double th = textLabel_->intrinsicContentSize().height;
        const double dh = detailTextLabel_->intrinsicContentSize().height;
        const double top = c.midY() - (th + dh) / 2;
        textLabel_->setFrame({x, top, w, th});
        detailTextLabel_->setFrame({x, top + th, w, dh});
        break;
    }
    case TableViewCellStyle::Value1:
        // Value1 splits the width evenly between title and detail.
        textLabel_->setFrame({x, 0, w / 2, c.height()});
        detailTextLabel_->setFrame({x + w / 2, 0, w / 2, c.height()});
        break;
    case TableViewCellStyle::Value2:
        // Value2 uses a fixed 76pt title column, with the detail starting 6pt after it.
        textLabel_->setFrame({x, 0, 76, c.height()});
        detailTextLabel_->setFrame({x + 82, 0, std::max(0.0, w - 82), c.height()});
        break;
    }
}

void TableViewCell::draw(Painter& painter, const Rect&) {
    const Rect b = bounds();
    const Color grey = Color::rgb(199, 199, 204);
    const double mid = b.midY();
    // The glyph is drawn only when layout reserved accessory space for the type. Both disclosure
    // types draw the same chevron 15pt in from the right edge.
    if (!editing_ && !confirming_ && !accessoryView_) {
        const double x = b.width() - 15;
        switch (accessory_) {
        case TableViewCellAccessoryType::DisclosureIndicator:
        case TableViewCellAccessoryType::DetailDisclosureButton:
            painter.drawLine({x - 8, mid - 7}, {x - 1, mid}, 2, grey, true);
            painter.drawLine({x - 1, mid}, {x - 8, mid + 7}, 2, grey, true);
            break;
        case TableViewCellAccessoryType::Checkmark:
            painter.drawLine({x - 14, mid}, {x - 9, mid + 5}, 2, tintColor(), true);
            painter.drawLine({x - 9, mid + 5}, {x, mid - 6}, 2, tintColor(), true);
            break;
        case TableViewCellAccessoryType::None:
            break;
        }
    }
    // In edit mode a red circle with a white bar is drawn on the left, vertically centred.
    if (editing_) {
        const Rect circle{9, mid - 11, 22, 22};
        painter.fillEllipse(circle, Color::rgb(255, 59, 48));
        painter.fillRect({14, mid - 1, 12, 2}, Color::white());
    }
    // The separator is a half-point line along the bottom, inset 15pt on the left.
    if (separator_) painter.fillRect({15, b.height() - 0.5, b.width() - 15, 0.5}, separatorColor_);
}

}  // namespace ui
