#pragma once
// Shows an image (or its highlighted one) placed by the view's content mode.

#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

class ImageView : public View {
public:
    ImageView() { setUserInteractionEnabled(false); }
    explicit ImageView(std::shared_ptr<Image> image);

    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    std::shared_ptr<Image> highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<Image> image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);

    // Where an image of `imageSize` lands in `bounds` for a content mode.
    static Rect contentRect(ContentMode mode, const Size& imageSize, const Rect& bounds);

    Size intrinsicContentSize() const override;
    Size sizeThatFits(const Size& size) const override;
    void draw(Painter& painter, const Rect& rect) override;

private:
    std::shared_ptr<Image> image_;
    std::shared_ptr<Image> highlightedImage_;
    bool highlighted_ = false;
};

}  // namespace ui
