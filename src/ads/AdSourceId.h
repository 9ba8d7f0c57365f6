#pragma once
// The numeric ad source ids: each fixes a network and a format, and so the loader of a slot.
// Ids outside the table (the launch-splash ids 26, 28, 59 and 69 among them) have no loader.

#include <cstdint>
#include <optional>

enum class AdLoader {
    GoogleBanner,
    InMobiBanner,
    GDTBanner,
    BaiduBanner,
    InMobiInterstitial,
    GoogleInterstitial,
    GDTChaping,
    BaiduInterstitial,
    GDTNative,
    BaiduNative,
    InMobiNative,
};

struct AdSourceId {
    // The InMobi native source that the slot draws as a banner.
    static constexpr uint64_t kInMobiNativeBanner = 64;
    // Launch-splash ids.
    static constexpr int64_t kSplashGDT = 26;
    static constexpr int64_t kSplashCustom = 28;
    static constexpr int64_t kSplashBaidu = 59;
    static constexpr int64_t kSplashInMobi = 69;

    static std::optional<AdLoader> loaderFor(uint64_t id);
};
