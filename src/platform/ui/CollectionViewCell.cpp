#include "platform/ui/CollectionViewCell.h"

namespace ui {

CollectionViewCell::CollectionViewCell() {
    contentView_ = std::make_shared<View>();
}

// Joins the cell once the cell is shared (a view being made cannot take subviews yet).
const std::shared_ptr<View>& CollectionViewCell::contentView() const {
    if (!contentView_->superview()) {
        if (auto self = std::const_pointer_cast<View>(weak_from_this().lock())) self->insertSubview(contentView_, 0);
    }
    return contentView_;
}

void CollectionViewCell::layoutSubviews() { contentView()->setFrame(bounds()); }

}  // namespace ui
