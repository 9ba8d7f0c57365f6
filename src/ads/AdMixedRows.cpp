/*
 * Keeps rows_ and ads_ equal in length by changing both at the same index each time.
 */
#include "ads/AdMixedRows.h"

#include <algorithm>

void AdMixedRows::assign(nlohmann::json maps) {
    // Input that is not an array gives no rows, and every backend row is flagged as not an ad.
    rows_ = maps.is_array() ? std::move(maps) : nlohmann::json::array();
    ads_.assign(rows_.size(), false);
}

void AdMixedRows::insertAds(size_t index, const nlohmann::json& items) {
    if (!items.is_array()) return;
    size_t at = std::min(index, rows_.size());
    for (const auto& item : items) {
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), item);
        ads_.insert(ads_.begin() + static_cast<std::ptrdiff_t>(at), true);
        // Moving the index keeps the items in order: two items inserted at index 3 land at 3 and
        // 4.
        ++at;
    }
}

void AdMixedRows::erase(size_t index) {
    if (index >= rows_.size()) return;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    ads_.erase(ads_.begin() + static_cast<std::ptrdiff_t>(index));
}

const nlohmann::json& AdMixedRows::at(size_t index) const {
    static const nlohmann::json kNone;
    return index < rows_.size() ? rows_[index] : kNone;
}
