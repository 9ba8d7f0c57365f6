#include "platform/ui/Font.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>

#include "platform/ui/Application.h"

namespace ui {

namespace {
constexpr const char* kSystemName = ".SystemFont";
}

QPaintDevice* Font::measureDevice() {
    Application::ensure();
    static QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    return &device;
}

Font::Font() : Font(kSystemName, 17, false) {}

Font::Font(std::string name, double pointSize, bool bold) : name_(std::move(name)), pointSize_(pointSize), bold_(bold) {
    QString family = Application::systemFontFamily();
    if (name_ != kSystemName) {
        QString wanted = QString::fromStdString(name_);
        const int dash = wanted.indexOf('-');
        if (dash > 0) wanted = wanted.left(dash);
        if (QFontDatabase::families().contains(wanted)) family = wanted;
    }
    qfont_ = QFont(family);
    // Our points are 96-dpi pixels: Qt's points are 4/3 of those.
    qfont_.setPointSizeF(pointSize_ * 0.75);
    qfont_.setBold(bold_);
    qfont_.setHintingPreference(QFont::PreferNoHinting);
    qfont_.setStyleStrategy(QFont::PreferAntialias);
}

Font Font::systemFont(double pointSize) { return Font(kSystemName, pointSize, false); }
Font Font::boldSystemFont(double pointSize) { return Font(kSystemName, pointSize, true); }

Font Font::named(const std::string& name, double pointSize) {
    const bool bold = name.find("-Bold") != std::string::npos || name.find("-Medium") != std::string::npos;
    return Font(name, pointSize, bold);
}

Font Font::withSize(double pointSize) const { return Font(name_, pointSize, bold_); }

double Font::ascender() const { return QFontMetricsF(qfont_, measureDevice()).ascent(); }
double Font::descender() const { return -QFontMetricsF(qfont_, measureDevice()).descent(); }
double Font::lineHeight() const { return QFontMetricsF(qfont_, measureDevice()).height(); }
double Font::capHeight() const { return QFontMetricsF(qfont_, measureDevice()).capHeight(); }

double Font::widthOfText(const std::string& text) const {
    return QFontMetricsF(qfont_, measureDevice()).horizontalAdvance(QString::fromStdString(text));
}

}  // namespace ui
