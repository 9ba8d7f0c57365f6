/*
 * Turns a name, size and weight into a Qt font and measures it. Metrics come from QFontMetricsF on
 * one shared 1x1 image, so no window or screen is needed.
 */
#include "platform/ui/Font.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>

#include "platform/ui/Application.h"
#include "platform/ui/QtBridge.h"

namespace ui {

namespace {
constexpr const char* kSystemName = ".SystemFont";
}

// The application is ensured before the image is first made, because Qt needs it for font work.
// The image is created once and reused.
QPaintDevice* measureDevice() {
    Application::ensure();
    static QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    return &device;
}

Font::Font() : Font(kSystemName, 17, false) {}

Font::Font(std::string name, double pointSize, bool bold) : name_(std::move(name)), pointSize_(pointSize), bold_(bold) {
    QString family = QString::fromStdString(Application::systemFontFamily());
    // Only the part before the first dash is looked up: "Helvetica-Bold" becomes "Helvetica". If
    // that family is not installed, the system family stays.
    if (name_ != kSystemName) {
        QString wanted = QString::fromStdString(name_);
        const int dash = wanted.indexOf('-');
        if (dash > 0) wanted = wanted.left(dash);
        if (QFontDatabase::families().contains(wanted)) family = wanted;
    }
    QFont font(family);
    // Our points are 96-dpi pixels: Qt's points are 4/3 of those.
    font.setPointSizeF(pointSize_ * 0.75);
    font.setBold(bold_);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    // Shared, so copies of a Font use one QFont. Every constructor call builds a fresh one.
    face_ = std::make_shared<const Face>(Face{font});
}

Font Font::systemFont(double pointSize) { return Font(kSystemName, pointSize, false); }
Font Font::boldSystemFont(double pointSize) { return Font(kSystemName, pointSize, true); }

Font Font::named(const std::string& name, double pointSize) {
    // Either text anywhere in the name, not just at the end, asks for bold, "-Medium" included.
    const bool bold = name.find("-Bold") != std::string::npos || name.find("-Medium") != std::string::npos;
    return Font(name, pointSize, bold);
}

Font Font::withSize(double pointSize) const { return Font(name_, pointSize, bold_); }

double Font::ascender() const { return QFontMetricsF(face_->font, measureDevice()).ascent(); }
// Negated so the part below the baseline reads as negative.
double Font::descender() const { return -QFontMetricsF(face_->font, measureDevice()).descent(); }
double Font::lineHeight() const { return QFontMetricsF(face_->font, measureDevice()).height(); }
double Font::capHeight() const { return QFontMetricsF(face_->font, measureDevice()).capHeight(); }

double Font::widthOfText(const std::string& text) const {
    return QFontMetricsF(face_->font, measureDevice()).horizontalAdvance(QString::fromStdString(text));
}

}  // namespace ui
