#pragma once
// The small triangle under the play/download switch that points at the selected segment. A view
// rather than a free layer, so moving it animates like any view and it goes with its parent.

#include "platform/ui/View.h"

class CornersView : public ui::View {
public:
    explicit CornersView(const ui::Rect& frame) : ui::View(frame) { setUserInteractionEnabled(false); }

    ui::Color storkeColor() const { return storkeColor_; }
    void setStorkeColor(const ui::Color& c) { storkeColor_ = c; setNeedsDisplay(); }
    ui::Color fillColor() const { return fillColor_; }
    void setFillColor(const ui::Color& c) { fillColor_ = c; setNeedsDisplay(); }

    // A filled triangle, apex at the top centre, base along the bottom edge.
    void draw(ui::Painter& painter, const ui::Rect& rect) override;

private:
    ui::Color storkeColor_ = ui::Color::black();
    ui::Color fillColor_ = ui::Color::black();
};
