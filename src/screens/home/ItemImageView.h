#pragma once
// One poster tile of the wall: the picture with a caption band along its bottom.

#include <cstdint>
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class ItemImageView : public ui::ImageView {
public:
    static std::shared_ptr<ItemImageView> initWithFrame(const ui::Rect& frame);

    // The tile's place in its page, from 0.
    int64_t index = 0;
    bool loading = false;
    std::shared_ptr<ui::Label> lb_title;

private:
    void buildLabel();
};
