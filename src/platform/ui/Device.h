#pragma once
// Facts about the device: phone or tablet, system version, orientation, and with them the
// screen's bounds. Tests and a tablet build set them; turning the device turns Screen::main().

#include <cstdint>
#include <string>

#include "platform/ui/Geometry.h"

namespace ui {

enum class UserInterfaceIdiom { Unspecified = -1, Phone = 0, Pad = 1 };
enum class InterfaceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

using InterfaceOrientationMask = uint32_t;
namespace OrientationMask {
constexpr InterfaceOrientationMask Portrait = 1u << 1;
constexpr InterfaceOrientationMask PortraitUpsideDown = 1u << 2;
constexpr InterfaceOrientationMask LandscapeRight = 1u << 3;
constexpr InterfaceOrientationMask LandscapeLeft = 1u << 4;
constexpr InterfaceOrientationMask Landscape = LandscapeLeft | LandscapeRight;
constexpr InterfaceOrientationMask All = Portrait | PortraitUpsideDown | Landscape;
constexpr InterfaceOrientationMask AllButUpsideDown = Portrait | Landscape;
}  // namespace OrientationMask

inline bool orientationInMask(InterfaceOrientation o, InterfaceOrientationMask mask) {
    return o != InterfaceOrientation::Unknown && (mask & (1u << static_cast<int>(o))) != 0;
}
inline bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

class Device {
public:
    static Device& current();

    UserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    void setUserInterfaceIdiom(UserInterfaceIdiom idiom) { idiom_ = idiom; }
    // "8.4" and the like; the app reads it as a float to pick old code paths.
    const std::string& systemVersion() const { return systemVersion_; }
    void setSystemVersion(const std::string& version) { systemVersion_ = version; }
    const std::string& model() const { return model_; }

    InterfaceOrientation orientation() const { return orientation_; }
    // Turns the screen: landscape makes its bounds wider than high, portrait the other way;
    // the key window follows.
    void setOrientation(InterfaceOrientation orientation);

    Rect screenBounds() const;
    double screenScale() const;

    // Back to a portrait phone running the default version.
    void reset();

private:
    UserInterfaceIdiom idiom_ = UserInterfaceIdiom::Phone;
    std::string systemVersion_ = "8.4";
    std::string model_ = "iPhone";
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
};

}  // namespace ui
