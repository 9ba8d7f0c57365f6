#pragma once
// One item of a collection view: a content view for the item's own views, selection and
// highlight, and the reuse identifier it was registered under.

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace ui {

class CollectionViewCell : public View {
public:
    CollectionViewCell();
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<View>& contentView() const;
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    virtual void prepareForReuse() {}
    void layoutSubviews() override;
    void didMoveToSuperview() override { contentView(); }

private:
    friend class CollectionView;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    bool selected_ = false;
    bool highlighted_ = false;
};

}  // namespace ui
