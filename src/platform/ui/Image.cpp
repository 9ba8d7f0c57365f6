/*
 * Loads, caches, derives and encodes bitmap images through Qt. Named images resolve against one
 * process-wide assets folder and are memoised by name with any extension stripped, including names
 * that found nothing. Raw bytes are sniffed for SVG, which is rendered at the main screen's scale.
 * Other bytes go to Qt's decoder and are converted to premultiplied ARGB32. Derived images either
 * share the bitmap (withScale, withRenderingMode) or draw new pixels (cropped, resized).
 */
#include "platform/ui/Image.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <map>

#include "platform/ui/Application.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/Screen.h"

namespace ui {

namespace {
std::string& assetsDir() {
    // Starts at the build-time APP_ASSETS_DIR until setAssetsDirectory replaces it.
    static std::string dir = APP_ASSETS_DIR;
    return dir;
}
std::map<std::string, std::shared_ptr<Image>>& cache() {
    static std::map<std::string, std::shared_ptr<Image>> c;
    return c;
}

std::shared_ptr<Image> renderSvg(const QByteArray& data, double scale) {
    QSvgRenderer renderer(data);
    if (!renderer.isValid()) return nullptr;
    const QSize points = renderer.defaultSize();
    if (points.isEmpty()) return nullptr;
    // The pixel size is the SVG's point size times the scale, rounded. A 24×24 SVG at scale 3
    // becomes 72×72 pixels, and the Image still reports 24×24 points.
    QImage bitmap(std::lround(points.width() * scale), std::lround(points.height() * scale),
                  QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    QPainter p(&bitmap);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p);
    p.end();
    return makeImage(std::move(bitmap), scale);
}

bool looksLikeSvg(const QByteArray& data) {
    const QByteArray head = data.left(512);
    // The "<svg" tag is looked for only in the first 512 bytes. An XML prolog there lets the tag
    // sit anywhere in the data.
    return head.contains("<svg") || (head.contains("<?xml") && data.contains("<svg"));
}
}  // namespace

Image::Image(std::shared_ptr<const Bitmap> bitmap, double scale)
    : bitmap_(bitmap ? std::move(bitmap) : std::make_shared<const Bitmap>()),
      pixels_{static_cast<double>(bitmap_->image.width()), static_cast<double>(bitmap_->image.height())},
      scale_(scale > 0 ? scale : 1) {}

std::shared_ptr<Image> makeImage(QImage bitmap, double scale) {
    return std::make_shared<Image>(std::make_shared<const Image::Bitmap>(Image::Bitmap{std::move(bitmap)}), scale);
}

void Image::setAssetsDirectory(const std::string& path) {
    assetsDir() = path;
    // Cache keys are names relative to the folder, so entries from the old folder must not answer
    // for the new one.
    cache().clear();
}

std::string Image::assetsDirectory() { return assetsDir(); }

std::shared_ptr<Image> Image::named(const std::string& rawName) {
    if (rawName.empty()) return nullptr;
    Application::ensure();
    std::string name = rawName;
    for (const char* ext : {".png", ".jpg", ".svg"}) {
        const size_t n = std::char_traits<char>::length(ext);
        // "icon.png" and "icon" share one cache key. A name that is only an extension, such as
        // ".png", is kept whole because its length must exceed the extension's.
        if (name.size() > n && name.compare(name.size() - n, n, ext) == 0) name.resize(name.size() - n);
    }
    auto it = cache().find(name);
    if (it != cache().end()) return it->second;
    const std::string base = assetsDir() + "/" + name;
    std::shared_ptr<Image> image;
    if (QFile::exists(QString::fromStdString(base + ".svg"))) {
        QFile f(QString::fromStdString(base + ".svg"));
        // An SVG wins over the bitmaps and is drawn at the main screen's scale. The others are
        // tried in order: @2x PNG at scale 2, then PNG, then JPEG at scale 1.
        if (f.open(QIODevice::ReadOnly)) image = renderSvg(f.readAll(), Screen::main().scale());
    }
    if (!image) image = fromFile(base + "@2x.png", 2.0);
    if (!image) image = fromFile(base + ".png", 1.0);
    if (!image) image = fromFile(base + ".jpg", 1.0);
    // Misses are cached too: screens ask for the same missing name on every row.
    cache()[name] = image;
    return image;
}

std::shared_ptr<Image> Image::fromFile(const std::string& path, double scale) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray data = f.readAll();
    return fromData(std::string(data.constData(), data.size()), scale);
}

std::shared_ptr<Image> Image::fromData(const std::string& bytes, double scale) {
    if (bytes.empty()) return nullptr;
    Application::ensure();
    // fromRawData does not copy, so this view is valid only while `bytes` lives. The SVG path
    // therefore hands renderSvg its own copy.
    const QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (looksLikeSvg(data)) return renderSvg(QByteArray(bytes.data(), bytes.size()), Screen::main().scale());
    QImage bitmap;
    if (!bitmap.loadFromData(data)) return nullptr;
    if (bitmap.isNull()) return nullptr;
    // Every raster image is stored in the same premultiplied format that renderSvg produces.
    return makeImage(bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied), scale);
}

std::shared_ptr<Image> Image::withRenderingMode(ImageRenderingMode mode) const {
    // Shares the pixels and keeps the scale, so only the rendering mode differs.
    auto copy = std::make_shared<Image>(bitmap_, scale_);
    copy->mode_ = mode;
    return copy;
}

std::shared_ptr<Image> Image::withScale(double scale) const {
    auto image = std::make_shared<Image>(bitmap_, scale > 0 ? scale : 1.0);
    image->mode_ = mode_;
    return image;
}

std::shared_ptr<Image> Image::cropped(const Rect& r) const {
    // The origin is floored and the size rounded. {1.6, 0, 10.4, 5} becomes the pixel rectangle
    // {1, 0, 10, 5} before it is clipped to the bitmap.
    const QRect wanted(static_cast<int>(std::floor(r.x())), static_cast<int>(std::floor(r.y())),
                       static_cast<int>(std::lround(r.width())), static_cast<int>(std::lround(r.height())));
    const QRect clipped = wanted.intersected(bitmap_->image.rect());
    if (clipped.isEmpty()) return nullptr;
    return makeImage(bitmap_->image.copy(clipped), 1.0);
}

std::shared_ptr<Image> Image::resized(const Size& points, double scale) const {
    // Each side is at least one pixel. The aspect ratio is not kept, so 40×30 points at scale 2
    // gives exactly 80×60 pixels.
    const int w = std::max(1, static_cast<int>(std::lround(points.width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(points.height * scale)));
    return makeImage(bitmap_->image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), scale);
}

std::string Image::jpegData(double quality) const {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha: flatten on white, as the share thumbnails expect.
    QImage flat(bitmap_->image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, bitmap_->image);
    p.end();
    // The quality is clamped to 0–1 and mapped to Qt's 0–100 scale; 0.8 becomes 80.
    const int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    flat.save(&buffer, "JPG", q);
    return std::string(out.constData(), out.size());
}

std::string Image::pngData() const {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    bitmap_->image.save(&buffer, "PNG");
    return std::string(out.constData(), out.size());
}

}  // namespace ui
