/*
 * Layer holds a view's decoration properties and a tree of sublayers. Sublayers are held by
 * shared_ptr and point back through a weak superlayer link. Every setter stores its value and
 * calls setNeedsDisplay, which climbs superlayers to the first layer owned by a view and asks that
 * view to repaint. ShapeLayer adds a path that it fills and strokes in drawInContext.
 */
#include "platform/ui/Layer.h"

#include <algorithm>

#include "platform/ui/Painter.h"
#include "platform/ui/View.h"

namespace ui {

Layer::Layer() = default;
// Clears each sublayer's back link so the sublayers that outlive this layer report no superlayer.
Layer::~Layer() {
    for (auto& s : sublayers_) s->superlayer_.reset();
}

// Climbs until it finds a layer whose owner_ is set; a chain that ends without an owning view
// repaints nothing. `up` keeps each superlayer alive while it is inspected.
void Layer::setNeedsDisplay() {
    const Layer* l = this;
    std::shared_ptr<Layer> up;
    while (!l->owner_) {
        up = l->superlayer_.lock();
        if (!up) return;
        l = up.get();
    }
    l->owner_->setNeedsDisplay();
}

// A view's own layer takes the view's bounds; a free-standing layer uses its frame size at origin
// (0, 0).
Rect Layer::bounds() const {
    if (owner_) return owner_->bounds();
    return {0, 0, frame_.width(), frame_.height()};
}

// Each generated setter stores the value and requests a repaint, without comparing against the old
// value.
#define LAYER_SETTER(Name, field, Type) \
    void Layer::set##Name(Type v) {     \
        field = v;                      \
        setNeedsDisplay();              \
    }
LAYER_SETTER(Frame, frame_, const Rect&)
LAYER_SETTER(BackgroundColor, backgroundColor_, const Color&)
LAYER_SETTER(CornerRadius, cornerRadius_, double)
LAYER_SETTER(BorderWidth, borderWidth_, double)
LAYER_SETTER(BorderColor, borderColor_, const Color&)
LAYER_SETTER(ShadowColor, shadowColor_, const Color&)
LAYER_SETTER(ShadowOffset, shadowOffset_, const Size&)
LAYER_SETTER(ShadowOpacity, shadowOpacity_, double)
LAYER_SETTER(ShadowRadius, shadowRadius_, double)
LAYER_SETTER(MasksToBounds, masksToBounds_, bool)
LAYER_SETTER(Opacity, opacity_, double)
LAYER_SETTER(Hidden, hidden_, bool)
#undef LAYER_SETTER

void Layer::setShadowPath(std::optional<Path> p) {
    shadowPath_ = std::move(p);
    setNeedsDisplay();
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) { insertSublayer(std::move(layer), sublayers_.size()); }

void Layer::insertSublayer(std::shared_ptr<Layer> layer, size_t index) {
    // A null layer or the layer itself is ignored, so a layer can't be made its own child.
    if (!layer || layer.get() == this) return;
    // Detaching first moves a layer that is already in some tree, including this one, instead of
    // listing it twice.
    layer->removeFromSuperlayer();
    // Clamping after the removal means an index past the end appends; e.g. index 5 with two
    // sublayers inserts at 2.
    index = std::min(index, sublayers_.size());
    layer->superlayer_ = weak_from_this();
    sublayers_.insert(sublayers_.begin() + static_cast<long>(index), std::move(layer));
    setNeedsDisplay();
}

void Layer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    // A layer with no live parent has nothing to leave.
    if (!parent) return;
    auto self = shared_from_this();
    auto& list = parent->sublayers_;
    // Erase-remove drops every entry pointing at this layer; `self` keeps it alive until the
    // parent has been told to repaint.
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    superlayer_.reset();
    parent->setNeedsDisplay();
}

void ShapeLayer::setPath(Path p) {
    path_ = std::move(p);
    setNeedsDisplay();
}
void ShapeLayer::setFillColor(const Color& c) {
    fillColor_ = c;
    setNeedsDisplay();
}
void ShapeLayer::setStrokeColor(const Color& c) {
    strokeColor_ = c;
    setNeedsDisplay();
}
void ShapeLayer::setLineWidth(double w) {
    lineWidth_ = w;
    setNeedsDisplay();
}

// An empty path draws nothing. The fill is skipped when its colour is clear, and the stroke needs
// a non-clear colour and a positive width, so by default only the fill is drawn.
void ShapeLayer::drawInContext(Painter& painter) {
    if (path_.isEmpty()) return;
    if (!fillColor_.isClear()) painter.fillPath(path_, fillColor_);
    if (!strokeColor_.isClear() && lineWidth_ > 0) painter.strokePath(path_, lineWidth_, strokeColor_);
}

}  // namespace ui
