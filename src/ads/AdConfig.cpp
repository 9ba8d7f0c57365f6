/*
 * Checks the backend's close-button size and maps the backend's JSON keys onto AdConfig's fields,
 * with adId read from the key "id".
 */
#include "ads/AdConfig.h"

#include <cmath>

float AdConfig::closeButtonSize(double size) {
    // NaN and infinities fail isfinite; 0 or 70 gives the default 20, while 10 and 60 are kept.
    if (!std::isfinite(size) || size < kMinCloseSize || size > kMaxCloseSize) return kDefaultCloseSize;
    return static_cast<float>(size);
}

const KeyTable<AdConfig>& AdConfig::keyTable() {
    using K = KeyTable<AdConfig>;
    static const K table{
        K::key("adId", &AdConfig::adId, "id"),
        K::key("appkey", &AdConfig::appkey),
        K::key("placeid", &AdConfig::placeid),
        K::key("count", &AdConfig::count),
        K::key("position", &AdConfig::position),
        K::key("native", &AdConfig::native),
        K::key("close_size", &AdConfig::close_size),
        K::key("click_close", &AdConfig::click_close),
    };
    return table;
}
