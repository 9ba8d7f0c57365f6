/*
 * Declares the switch control: a fixed-size control whose state and two tint colours are stored
 * here, with its tap handling and drawing in the source file.
 */
#pragma once
// An on/off switch; a tap flips it and sends ValueChanged.

#include "platform/ui/Control.h"

namespace ui {

class Switch : public Control {
public:
    Switch();
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    Color onTintColor() const { return onTint_; }
    void setOnTintColor(const Color& c);
    Color thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(const Color& c);

    // Both size queries ignore their input and report the same fixed 51 by 31 box that draw
    // paints.
    Size intrinsicContentSize() const override { return {51, 31}; }
    Size sizeThatFits(const Size&) const override { return {51, 31}; }
    void draw(Painter& painter, const Rect& rect) override;

protected:
    void endTracking(const Touch* touch, const Event& event) override;

private:
    bool on_ = false;
    Color onTint_{0.30, 0.85, 0.39, 1};
    Color thumbTint_ = Color::white();
};

}  // namespace ui
