/*
 * Builds the plain views drawn where a network's ad would appear: a banner strip, a dimmed
 * full-size view with a centred card and a close button, and a clear splash cover with a dark band
 * near the bottom. Each outer view carries a fixed identifier that tests can find it by. Tap and
 * close actions are wired only when the caller passes them.
 */
#include "platform/services/AdPlaceholder.h"

#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

namespace services {

namespace {

// The label is centred, and zero lines lets it wrap onto as many lines as its frame holds.
std::shared_ptr<ui::Label> makeLabel(const std::string& text, const ui::Rect& frame, double size, const ui::Color& colour) {
    auto label = std::make_shared<ui::Label>();
    label->setFrame(frame);
    label->setText(text);
    label->setFont(ui::Font::systemFont(size));
    label->setTextColor(colour);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setNumberOfLines(0);
    return label;
}

// An empty action adds no recognizer and leaves interaction as it was; otherwise interaction is
// switched on so the recognizer receives taps.
void onTap(const std::shared_ptr<ui::View>& view, std::function<void()> action) {
    if (!action) return;
    view->setUserInteractionEnabled(true);
    view->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([action](ui::GestureRecognizer&) { action(); }));
}

}  // namespace

std::shared_ptr<ui::View> AdPlaceholder::banner(const ui::Rect& frame, const std::string& text) {
    auto strip = std::make_shared<ui::View>(frame);
    strip->setBackgroundColor(ui::Color::rgb(232, 236, 244));
    strip->setIdentifier("ad_sample_banner");
    // The label's frame is in the strip's own coordinates, so it starts at 0,0 rather than at the
    // frame's origin.
    strip->addSubview(makeLabel(text, ui::Rect(0, 0, frame.width(), frame.height()), 13, ui::Color::rgb(80, 90, 110)));
    return strip;
}

std::shared_ptr<ui::View> AdPlaceholder::card(const ui::Rect& bounds, const std::string& text,
                                              std::function<void()> tap, std::function<void()> close) {
    auto dim = std::make_shared<ui::View>(bounds);
    dim->setBackgroundColor(ui::Color(0, 0, 0, 0.5));
    dim->setIdentifier("ad_sample_interstitial");
    // The card is the shorter side less 40 points, at a 4:3 ratio. On 320×568 bounds it is 280×210
    // and sits at (20, 179).
    const double width = std::min(bounds.width(), bounds.height()) - 40;
    const double height = width * 0.75;
    auto box = std::make_shared<ui::View>(
        ui::Rect((bounds.width() - width) / 2, (bounds.height() - height) / 2, width, height));
    box->setBackgroundColor(ui::Color::rgb(40, 44, 52));
    box->addSubview(makeLabel(text, ui::Rect(10, 0, width - 20, height), 16, ui::Color::white()));
    onTap(box, std::move(tap));
    dim->addSubview(box);
    auto button = ui::Button::make();
    // The button is 30×30, four points inside the card's top-right corner; in the example above it
    // sits at (266, 183). It is added after the card so it lies above it, and a tap on the card
    // runs tap, not close.
    button->setFrame(ui::Rect(box->frame().maxX() - 34, box->frame().y() + 4, 30, 30));
    button->setTitle("×");
    button->setTitleColor(ui::Color::white());
    button->setIdentifier("ad_sample_close");
    if (close) button->addAction(ui::ControlEvent::TouchUpInside, [close](ui::Control&) { close(); });
    dim->addSubview(button);
    return dim;
}

std::shared_ptr<ui::View> AdPlaceholder::splash(const ui::Rect& bounds, const std::string& text, std::function<void()> tap) {
    auto cover = std::make_shared<ui::View>(bounds);
    cover->setIdentifier("ad_sample_splash");
    // The band starts at 62% of the height and is 90 points tall; on a 568-point height its top is
    // about 352. Taps anywhere on the cover count, not only on the band.
    auto band = std::make_shared<ui::View>(ui::Rect(0, bounds.height() * 0.62, bounds.width(), 90));
    band->setBackgroundColor(ui::Color(0.1, 0.1, 0.12, 0.85));
    band->addSubview(makeLabel(text, ui::Rect(10, 0, bounds.width() - 20, 90), 15, ui::Color::white()));
    cover->addSubview(band);
    onTap(cover, std::move(tap));
    return cover;
}

}  // namespace services
