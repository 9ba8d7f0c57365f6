#pragma once
// Rows mixed from the backend's maps and a native loader's ad items, in display order. Every row
// knows whether it is an ad, so a backend map can never pass for one (or the other way round).
//
//   rows.assign(channels);  rows.insertAds(3, items);  if (rows.isAd(i)) loader->clickAd(rows.at(i));

#include <cstddef>
#include <vector>

#include <nlohmann/json.hpp>

class AdMixedRows {
public:
    // The backend's rows alone; ads shown until now go.
    void assign(nlohmann::json maps);
    // The ad items as one run at the index (at the end when the index is past it).
    void insertAds(size_t index, const nlohmann::json& items);
    // Takes a row away; an index out of range does nothing.
    void erase(size_t index);

    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    // Every row's item, as an array in display order.
    const nlohmann::json& items() const { return rows_; }
    // The row's item; null out of range.
    const nlohmann::json& at(size_t index) const;
    bool isAd(size_t index) const { return index < ads_.size() && ads_[index]; }

private:
    nlohmann::json rows_ = nlohmann::json::array();
    std::vector<bool> ads_;
};
