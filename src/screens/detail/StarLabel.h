#pragma once
// The 62 x 12 star strip of a 0 to 10 rating: a coloured strip cut to the rating's length over a
// grey one. A strip without a rating shows nothing.
//
//   auto star = std::make_shared<StarLabel>();   star->setStar("7.5");   // 46.5 of 62 points

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

class StarLabel : public ui::View {
public:
    static constexpr double kWidth = 62;
    static constexpr double kHeight = 12;

    StarLabel();
    explicit StarLabel(const ui::Rect& frame);

    // The rating as decimal text; its leading number counts, anything else reads as 0.
    void setStar(const std::optional<std::string>& star);

    const std::shared_ptr<ui::ImageView>& maskImg() const { return maskImg_; }
    const std::shared_ptr<ui::ImageView>& topImg() const { return topImg_; }
    // The coloured length the last rating gave, in points.
    double starWidth() const { return starWidth_; }

    void layoutSubviews() override;

private:
    void initialize();

    std::shared_ptr<ui::ImageView> maskImg_;
    std::shared_ptr<ui::ImageView> topImg_;
    double starWidth_ = 0;
};
