#pragma once
// One ad source of a slot as the backend sends it: which network and format ("id"), the
// network's keys, and how the owner shows it.

#include <cstdint>
#include <optional>
#include <string>

#include "model/ModelRecord.h"

class AdConfig : public ModelRecord<AdConfig> {
public:
    uint64_t adId = 0;
    std::optional<std::string> appkey;
    std::optional<std::string> placeid;
    int64_t count = 0;
    int64_t position = 0;
    bool native = false;
    int64_t close_size = 0;
    bool click_close = false;

    // The close button's side from the backend's `close_size`: 0 (unset), a negative size or
    // one that would hide the ad behind the button gives the default.
    static constexpr float kDefaultCloseSize = 20;
    static constexpr float kMinCloseSize = 10;
    static constexpr float kMaxCloseSize = 60;
    static float closeButtonSize(double size);
    float closeButtonSize() const { return closeButtonSize(static_cast<double>(close_size)); }

    static const KeyTable<AdConfig>& keyTable();
};
