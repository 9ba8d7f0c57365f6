/*
 * Makes pattern colours and blends two colours channel by channel.
 */
#include "platform/ui/Color.h"

namespace ui {

Color Color::fromPatternImage(std::shared_ptr<const Image> image) {
    Color c{0, 0, 0, 1};
    c.pattern = std::move(image);
    return c;
}

Color Color::mix(const Color& to, double t) const {
    Color c{red + (to.red - red) * t, green + (to.green - green) * t, blue + (to.blue - blue) * t,
            alpha + (to.alpha - alpha) * t};
    // The pattern switches to the target's only once t reaches 1.
    c.pattern = t < 1 ? pattern : to.pattern;
    return c;
}

}  // namespace ui
