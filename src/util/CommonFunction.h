#pragma once
// Small stateless helpers shared by many screens, as class operations.
//
//   texts        download key, byte and kilobyte sizes, durations, relative times
//   network      WiFi and internet reachability, asked at the moment of the call
//   files        folder creation
//   numbers      whole-number test, random number in a range
//   images       clip, shrink, border layer
//   views        navigation-bar text button, hiding a table's extra separator lines

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace ui {
class Button;
class Image;
class Layer;
class TableView;
}  // namespace ui

class CommonFunction {
public:
    // The name of a cached episode: MD5Hash of "videoid_site_number".
    static std::string m3u8MD5(const std::string& videoId, const std::string& site, const std::string& number);

    // "1023.00B", "1.00KB", "1.00MB", "1.00GB".
    static std::string formartFileSize(int64_t bytes);
    // "1023.00KB", "1.50MB", "1.00GB".
    static std::string formartFileKBSize(int32_t kilobytes);
    // "59秒", "62分5秒": no hour unit.
    static std::string intervalHuman(double seconds);
    // "刚刚", "5分钟前", "2小时前", "3天前" for a "yyyy-MM-dd HH:mm:ss" text in the device's zone;
    // a text that is not such a date counts as the start of 1970 (UTC).
    static std::string intervalSinceNow(const std::string& dateText);

    static bool wifiReachable();
    static bool internetReachable();

    // base + "/" + relative, made with its missing parents when no folder is there yet.
    static std::string createSubDocumentDirectory(const std::string& basePath, const std::string& relativePath);

    // One 32-bit integer (leading white space and a sign allowed) and nothing but white space after.
    static bool isPureInt(const std::string& text);
    // A whole number from `from` to `to` inclusive; `from` when the range is empty.
    static int32_t randomNumber(int32_t from, int32_t to);
    // Replaces the system's random generator (none restores it), so a test can pin what a draw gives.
    static void setRandomSource(std::function<uint32_t()> source);

    // The pixels inside `pixelRect`, as an image of scale 1; none for none.
    static std::shared_ptr<ui::Image> clipImage(const std::shared_ptr<ui::Image>& image, const ui::Rect& pixelRect);
    // The image redrawn so its shorter side is `maxSize`, unless that side is already smaller.
    static std::shared_ptr<ui::Image> imageCompress(const std::shared_ptr<ui::Image>& image, float maxSize);
    // A layer of that frame painted in the colour, to be added as a thin line.
    static std::shared_ptr<ui::Layer> layerBorder(const ui::Rect& frame, const ui::Color& borderColor);

    // A plain text button for the navigation bar; the caller sizes and places it.
    static std::shared_ptr<ui::Button> navButton(const std::string& title);
    // An empty clear footer, so no separator lines show below the last row.
    static void setExtraCellLineHidden(const std::shared_ptr<ui::TableView>& tableView);

    // The navigation button's blue.
    static ui::Color navButtonColor() { return ui::Color(0.01, 0.48, 0.98, 1.0); }
};
