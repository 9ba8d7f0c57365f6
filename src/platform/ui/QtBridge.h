#pragma once
// The Qt forms behind the UI types: for the platform's own sources and their tests only.
// App code cannot include this (it builds without Qt's headers); it sees the types through
// their Qt-free headers.

#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <memory>

#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Path.h"

class QPaintDevice;

namespace ui {

struct Font::Face {
    // Sized for paint devices at 96 dots per inch (every image the painter uses).
    QFont font;
};

struct Image::Bitmap {
    QImage image;
};

struct Path::Shape {
    QPainterPath path;
};

inline const QFont& qfont(const Font& font) { return font.face().font; }
inline const QImage& qimage(const Image& image) { return image.bitmap().image; }
inline const QPainterPath& qpath(const Path& path) { return path.shape().path; }

// An image of the bitmap at `scale` pixels per point.
std::shared_ptr<Image> makeImage(QImage bitmap, double scale);
// The device text is measured against.
QPaintDevice* measureDevice();

}  // namespace ui
