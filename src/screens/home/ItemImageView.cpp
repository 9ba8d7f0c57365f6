/*
 * Builds a poster tile: a clipped, aspect-filled image view with a caption label over its bottom
 * edge. The caption is sized from the tile's frame, so setFrame has to run before buildLabel.
 */
#include "screens/home/ItemImageView.h"

std::shared_ptr<ItemImageView> ItemImageView::initWithFrame(const ui::Rect& frame) {
    auto tile = std::make_shared<ItemImageView>();
    tile->setFrame(frame);
    tile->setClipsToBounds(true);
    tile->setContentMode(ui::ContentMode::ScaleAspectFill);
    tile->buildLabel();
    return tile;
}

void ItemImageView::buildLabel() {
    lb_title = std::make_shared<ui::Label>();
    // The band is 35 points tall at the bottom edge. A 100 by 150 tile gets a band starting at y
    // 115, full width, and two lines of bold 14 have to fit in it.
    lb_title->setFrame({0, frame().height() - 35, frame().width(), 35});
    lb_title->setBackgroundColor(ui::Color::grey(0, 0.5));
    lb_title->setTextColor(ui::Color::white());
    lb_title->setFont(ui::Font::boldSystemFont(14));
    lb_title->setNumberOfLines(2);
    lb_title->setPreferredMaxLayoutWidth(frame().width());
    addSubview(lb_title);
}
