#include "screens/detail/StarLabel.h"

#include <algorithm>

#include "platform/ui/Image.h"
#include "util/Reply.h"

StarLabel::StarLabel() { initialize(); }

StarLabel::StarLabel(const ui::Rect& frame) : ui::View(frame) { initialize(); }

void StarLabel::initialize() {
    setBackgroundColor(ui::Color::clear());
    setFrame({0, 0, kWidth, kHeight});
    setUserInteractionEnabled(false);
    maskImg_ = std::make_shared<ui::ImageView>(ui::Image::named("rating_gray"));
    topImg_ = std::make_shared<ui::ImageView>(ui::Image::named("rating"));
    addSubview(maskImg_);
    addSubview(topImg_);
    maskImg_->setHidden(true);
    topImg_->setHidden(true);
}

void StarLabel::setStar(const std::optional<std::string>& star) {
    const nlohmann::json text = star ? nlohmann::json(*star) : nlohmann::json();
    // Held well inside float's range first: anything past the strip draws the whole strip anyway,
    // and a double beyond float's range has no float value to take.
    const double number = std::clamp(Reply(text).number(0), -1000.0, 1000.0);
    const float value = static_cast<float>(number);
    const float w = value * static_cast<float>(kWidth) / 10.0f;
    auto full = ui::Image::named("rating");
    topImg_->setImage(full);
    starWidth_ = 0;
    std::shared_ptr<ui::Image> cut;
    double width = 0;
    if (w > 0 && full) {
        // Cut in the image's own pixels; the cut keeps the image's scale so it stays 12 points high.
        const double scale = full->scale();
        width = std::min<double>(w, full->size().width);
        cut = full->cropped({0, 0, width * scale, kHeight * scale});
    }
    if (cut) {
        topImg_->setImage(cut->withScale(full->scale()));
        topImg_->setHidden(false);
        starWidth_ = width;
    } else {
        // No rating, or one so small that it covers less than a pixel: only the grey strip.
        topImg_->setHidden(true);
    }
    maskImg_->setHidden(false);
    setNeedsLayout();
}

void StarLabel::layoutSubviews() {
    // Each strip keeps its image's own size, at the left edge, centred vertically.
    for (const auto& view : {maskImg_, topImg_}) {
        const ui::Size size = view->image() ? view->image()->size() : ui::Size{0, 0};
        view->setFrame({0, (bounds().height() - size.height) / 2, size.width, size.height});
    }
}
