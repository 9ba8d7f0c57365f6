#pragma once
// What a view looks like beyond its content: corner radius, border, shadow, and layers of
// its own on top of the content. Every view has one; free-standing layers are added to a
// view's layer as sublayers, with a frame in that view's bounds.

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Path.h"

namespace ui {

class Painter;
class View;

class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer();
    virtual ~Layer();
    static std::shared_ptr<Layer> make() { return std::make_shared<Layer>(); }

    // Free-standing layers only; a view's own layer follows the view.
    Rect frame() const { return frame_; }
    void setFrame(const Rect& frame);
    Rect bounds() const;

    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const Color& c);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w);
    Color borderColor() const { return borderColor_; }
    void setBorderColor(const Color& c);

    Color shadowColor() const { return shadowColor_; }
    void setShadowColor(const Color& c);
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(const Size& s);
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double o);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r);
    // The outline that casts the shadow; the rounded bounds when unset.
    const std::optional<Path>& shadowPath() const { return shadowPath_; }
    void setShadowPath(std::optional<Path> p);

    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m);
    double opacity() const { return opacity_; }
    void setOpacity(double o);
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);

    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, size_t index);
    void removeFromSuperlayer();
    std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }

    // Draws the layer's own content in its bounds (0, 0, width, height); nothing by default.
    virtual void drawInContext(Painter& painter) {}
    // Asks the view that shows this layer to repaint.
    void setNeedsDisplay();
    // The view whose own layer this is, if any.
    View* owningView() const { return owner_; }

private:
    friend class View;
    Rect frame_;
    Color backgroundColor_ = Color::clear();
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    Color shadowColor_ = Color::black();
    Size shadowOffset_{0, -3};
    double shadowOpacity_ = 0;
    double shadowRadius_ = 3;
    std::optional<Path> shadowPath_;
    bool masksToBounds_ = false;
    double opacity_ = 1;
    bool hidden_ = false;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::weak_ptr<Layer> superlayer_;
    View* owner_ = nullptr;
};

// A layer that draws a path: filled, stroked, or both.
class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> make() { return std::make_shared<ShapeLayer>(); }

    const Path& path() const { return path_; }
    void setPath(Path p);
    Color fillColor() const { return fillColor_; }
    void setFillColor(const Color& c);
    Color strokeColor() const { return strokeColor_; }
    void setStrokeColor(const Color& c);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double w);

    void drawInContext(Painter& painter) override;

private:
    Path path_;
    Color fillColor_ = Color::black();
    Color strokeColor_ = Color::clear();
    double lineWidth_ = 1;
};

}  // namespace ui
