/*
 * Gathers small helpers used across the app: a local date read back as a phrase of how long ago it
 * was, sizes and durations as short text, network checks, a directory maker, an integer check, a
 * bounded random number, and image and button helpers. parseLocalDate reads each field with
 * readNumber and readChar, checks it against the month lengths and isLeap, then counts days with
 * daysFromCivil. randomNumber uses the source stored by setRandomSource, and arc4random while none
 * is set.
 */
#include "util/CommonFunction.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "pipeline/DownloadKey.h"
#include "platform/base/Clock.h"
#include "platform/base/Files.h"
#include "platform/base/Numbers.h"
#include "platform/base/Text.h"
#include "platform/services/Reachability.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TableView.h"

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day at the very end of the year, so the day of the
    // year needs no leap check; January and February belong to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years of 146097 days, and subtracting 719468 makes 1970-01-01 day zero: y =
    // 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 + 135080 = 719468.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Reads 1 to `maxDigits` digits at `pos`.
bool readNumber(const std::string& s, size_t& pos, size_t maxDigits, int64_t& out) {
    size_t n = 0;
    out = 0;
    // A field may be shorter than its width, so "2024-5-1 8:0:0" is read; no sign is accepted.
    while (pos < s.size() && n < maxDigits && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        out = out * 10 + (s[pos] - '0');
        ++pos;
        ++n;
    }
    return n > 0;
}

bool readChar(const std::string& s, size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

// Seconds since 1970 (UTC) of "yyyy-MM-dd HH:mm:ss" in the device's zone, or nothing.
std::optional<double> parseLocalDate(const std::string& text) {
    size_t pos = 0;
    int64_t y, mo, d, h, mi, s;
    if (!readNumber(text, pos, 4, y) || !readChar(text, pos, '-') || !readNumber(text, pos, 2, mo) ||
        !readChar(text, pos, '-') || !readNumber(text, pos, 2, d) || !readChar(text, pos, ' ') ||
        !readNumber(text, pos, 2, h) || !readChar(text, pos, ':') || !readNumber(text, pos, 2, mi) ||
        !readChar(text, pos, ':') || !readNumber(text, pos, 2, s) || pos != text.size()) {
        return std::nullopt;
    }
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes kDays. February gets 29 days only in a leap year, so
    // "2023-02-29 00:00:00" is refused.
    if (mo < 1 || mo > 12 || d < 1) return std::nullopt;
    const int maxDay = kDays[mo - 1] + (mo == 2 && isLeap(y) ? 1 : 0);
    if (d > maxDay || h > 23 || mi > 59 || s > 59) return std::nullopt;
    const int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    // The offset is subtracted from the wall-clock seconds: with an offset of 28800, "1970-01-01
    // 08:00:00" gives 0.
    return static_cast<double>(days * 86400 + h * 3600 + mi * 60 + s - base::Clock::timeZoneOffset());
}

// The quotient as "%f" prints it, without the decimal point and the decimals.
std::string wholeOf(double quotient) {
    std::string text = base::Text::format("%f", quotient);
    const size_t dot = text.find('.');
    // Cutting at the point truncates toward zero: 2.9 prints as "2.900000" and becomes "2".
    if (dot != std::string::npos) text.erase(dot);
    return text;
}

bool isScannerSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string CommonFunction::m3u8MD5(const std::string& videoId, const std::string& site, const std::string& number) {
    // The episode's key is computed in one place, the download engine's.
    return DownloadKey::of(EpisodeId{.site = site, .videoid = videoId, .number = number}).text();
}

std::string CommonFunction::formartFileSize(int64_t n) {
    // Each step up divides by 1024: 1536 gives "1.50KB" and 1572864 gives "1.50MB". The larger
    // branches first drop, by integer division, the bytes under a whole KB or MB, so 1073741824
    // gives "1.00GB". Negative sizes fall in this first branch.
    if (n <= 1023) return base::Text::format("%.2fB", static_cast<double>(static_cast<float>(n)));
    if (n <= 1048575) return base::Text::format("%.2fKB", static_cast<double>(static_cast<float>(n) / 1024.0f));
    if (n <= 1073741823) {
        return base::Text::format("%.2fMB", static_cast<double>(static_cast<float>(n / 1024) / 1024.0f));
    }
    return base::Text::format("%.2fGB", static_cast<double>(static_cast<float>(n / 1048576) / 1024.0f));
}

std::string CommonFunction::formartFileKBSize(int32_t k) {
    if (k <= 1023) return base::Text::format("%.2fKB", static_cast<double>(static_cast<float>(k)));
    if (k <= 1048575) return base::Text::format("%.2fMB", static_cast<double>(static_cast<float>(k) / 1024.0f));
    // The value is already in KB, so 2048 gives "2.00MB".
    return base::Text::format("%.2fGB", static_cast<double>(static_cast<float>(k / 1024) / 1024.0f));
}

std::string CommonFunction::intervalHuman(double seconds) {
    // Cut towards zero into 32 bits; a value out of that range is held at its end.
    const int32_t s = base::Numbers::clamped<int32_t>(seconds);
    if (s <= 59) return base::Text::format("%d秒", s);
    // 125 seconds gives 2 minutes and 5 seconds; a negative value takes the first branch.
    return base::Text::format("%d分%d秒", s / 60, s % 60);
}

std::string CommonFunction::intervalSinceNow(const std::string& dateText) {
    // Text that does not parse counts as moment 0, so it reads as the days since 1970. A moment in
    // the future makes d negative and gives the first answer.
    const double moment = parseLocalDate(dateText).value_or(0.0);
    const double d = base::Clock::now() - moment;
    if (d < 60) return "刚刚";
    if (d < 3600) return wholeOf(d / 60) + "分钟前";
    // 7200 seconds gives d / 3600 = 2, so two hours.
    if (d < 86400) return wholeOf(d / 3600) + "小时前";
    return wholeOf(d / 86400) + "天前";
}

bool CommonFunction::wifiReachable() {
    return services::Reachability::reachabilityForLocalWiFi()->currentReachabilityStatus() !=
           services::NetworkStatus::NotReachable;
}

bool CommonFunction::internetReachable() {
    return services::Reachability::reachabilityForInternetConnection()->currentReachabilityStatus() !=
           services::NetworkStatus::NotReachable;
}

std::string CommonFunction::createSubDocumentDirectory(const std::string& basePath, const std::string& relativePath) {
    const std::string path = basePath + "/" + relativePath;
    if (!base::Files::isDirectory(path)) base::Files::createDirectories(path);
    return path;
}

bool CommonFunction::isPureInt(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size() && isScannerSpace(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const size_t digitsStart = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
    // A sign alone, or empty text, has no digits and fails. The number of digits is not limited,
    // so no range is checked: " -42\n" passes and "4 2" does not.
    if (pos == digitsStart) return false;
    // The scanner counts only white space as insignificant once the number is read.
    while (pos < text.size() && isScannerSpace(static_cast<unsigned char>(text[pos]))) ++pos;
    return pos == text.size();
}

namespace {
std::function<uint32_t()>& randomSource() {
    static std::function<uint32_t()> source;
    return source;
}
}  // namespace

void CommonFunction::setRandomSource(std::function<uint32_t()> source) { randomSource() = std::move(source); }

int32_t CommonFunction::randomNumber(int32_t from, int32_t to) {
    // An empty range would divide by zero (or wrap): the lower bound is the only sensible answer.
    if (to < from) return from;
    // The span is worked out in 64 bits because the whole int32 range holds 4294967296 values, one
    // more than uint32 can count. For 1 to 6 the span is 6, and random % 6 added to 1 gives 1 to
    // 6.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(to) - from) + 1;
    const uint32_t random = randomSource() ? randomSource()() : arc4random();
    return static_cast<int32_t>(static_cast<int64_t>(from) + static_cast<int64_t>(random % span));
}

std::shared_ptr<ui::Image> CommonFunction::clipImage(const std::shared_ptr<ui::Image>& image,
                                                     const ui::Rect& pixelRect) {
    if (!image) return nullptr;
    return image->cropped(pixelRect);
}

std::shared_ptr<ui::Image> CommonFunction::imageCompress(const std::shared_ptr<ui::Image>& image, float maxSize) {
    if (!image) return nullptr;
    const double w = image->size().width;
    const double h = image->size().height;
    const double m = maxSize;
    // A picture that is not square is scaled only when its shorter side is at least maxSize; it
    // keeps its shape and the shorter side becomes maxSize. With maxSize 100, 400×200 becomes
    // 200×100 and 300×80 comes back as it is. A square is kept when its side is no more than
    // maxSize.
    if ((w > h && h < m) || (h > w && w < m) || (w == h && w <= m)) return image;
    ui::Size target;
    if (w > h) target = {m * w / h, m};
    else if (h > w) target = {m, m * h / w};
    else target = {m, m};
    return image->resized(target, 1.0);
}

std::shared_ptr<ui::Layer> CommonFunction::layerBorder(const ui::Rect& frame, const ui::Color& borderColor) {
    auto layer = ui::Layer::make();
    layer->setFrame(frame);
    layer->setBackgroundColor(borderColor);
    return layer;
}

std::shared_ptr<ui::Button> CommonFunction::navButton(const std::string& title) {
    auto button = ui::Button::make(ui::ButtonType::Custom);
    button->setTitle(title, ui::ControlStates::Normal);
    button->titleLabel()->setFont(ui::Font::systemFont(16));
    button->setTitleColor(navButtonColor(), ui::ControlStates::Normal);
    button->setTitleColor(navButtonColor().withAlpha(0.2), ui::ControlStates::Highlighted);
    return button;
}

void CommonFunction::setExtraCellLineHidden(const std::shared_ptr<ui::TableView>& tableView) {
    if (!tableView) return;
    auto footer = std::make_shared<ui::View>();
    footer->setBackgroundColor(ui::Color::clear());
    tableView->setTableFooterView(footer);
}
