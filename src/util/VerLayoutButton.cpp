/*
 * After the base layout has sized the image view and the title label, the image is centred at the
 * top and the title spans the full width, kTitleGap below it.
 */
#include "util/VerLayoutButton.h"

void VerLayoutButton::layoutSubviews() {
    ui::Button::layoutSubviews();
    const double width = bounds().width();
    const double imageHeight = imageView()->frame().height();
    const double titleHeight = titleLabel()->frame().height();
    imageView()->setCenter({width / 2, imageHeight / 2});
    titleLabel()->setFrame({0, imageHeight + kTitleGap, width, titleHeight});
    titleLabel()->setTextAlignment(ui::TextAlignment::Center);
}
