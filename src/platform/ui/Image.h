#pragma once
// A bitmap with a scale (pixels per point), immutable once made.
//
// Named images come from the assets folder: "name@2x.png", "name.png" or "name.svg" (an SVG
// is drawn at the screen's scale). "name.png" as a name finds the same files.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace ui {

enum class ImageRenderingMode { Automatic, Original, Template };

class Image {
public:
    // The drawing library's form of the pixels (platform/ui/QtBridge.h makes and reads it).
    struct Bitmap;
    Image(std::shared_ptr<const Bitmap> bitmap, double scale);

    // A cached image from the assets folder, or empty when there is none by that name.
    static std::shared_ptr<Image> named(const std::string& name);
    // Decodes PNG, JPEG, GIF or SVG bytes; empty when they are none of those.
    static std::shared_ptr<Image> fromData(const std::string& bytes, double scale = 1.0);
    static std::shared_ptr<Image> fromFile(const std::string& path, double scale = 1.0);
    static void setAssetsDirectory(const std::string& path);
    static std::string assetsDirectory();

    // Size in points.
    Size size() const { return {pixels_.width / scale_, pixels_.height / scale_}; }
    double scale() const { return scale_; }
    const Bitmap& bitmap() const { return *bitmap_; }
    ImageRenderingMode renderingMode() const { return mode_; }
    std::shared_ptr<Image> withRenderingMode(ImageRenderingMode mode) const;

    // The pixels inside `pixelRect` (clamped to the bitmap), as an image of scale 1.
    std::shared_ptr<Image> cropped(const Rect& pixelRect) const;
    // The same pixels at another scale (pixels per point).
    std::shared_ptr<Image> withScale(double scale) const;
    // The image redrawn to `points` at `scale` pixels per point.
    std::shared_ptr<Image> resized(const Size& points, double scale = 1.0) const;
    // JPEG bytes at a quality from 0 to 1.
    std::string jpegData(double quality) const;
    std::string pngData() const;

private:
    std::shared_ptr<const Bitmap> bitmap_;
    Size pixels_;
    double scale_ = 1;
    ImageRenderingMode mode_ = ImageRenderingMode::Automatic;
};

}  // namespace ui
