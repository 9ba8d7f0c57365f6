/*
 * Maps a source id to its loader through one switch; several ids share a loader, and any id that
 * is not listed yields nullopt.
 */
#include "ads/AdSourceId.h"

std::optional<AdLoader> AdSourceId::loaderFor(uint64_t id) {
    switch (id) {
        case 5: return AdLoader::GoogleBanner;
        case 12: return AdLoader::InMobiBanner;
        case 21: return AdLoader::GDTBanner;
        case 50: return AdLoader::BaiduBanner;
        case 11: case 30: case 39: case 44: return AdLoader::InMobiInterstitial;
        case 17: case 29: case 36: case 41: return AdLoader::GoogleInterstitial;
        case 22: case 25: case 38: case 43: return AdLoader::GDTChaping;
        case 51: case 52: case 53: case 54: return AdLoader::BaiduInterstitial;
        case 32: case 33: case 34: case 35: case 46: case 47: case 48: case 49: return AdLoader::GDTNative;
        case 55: case 56: case 57: case 58: case 65: case 66: case 67: case 68: return AdLoader::BaiduNative;
        // Id 64 is kInMobiNativeBanner, the native source that the slot shows as a banner.
        case 60: case 61: case 62: case 63: case 64: return AdLoader::InMobiNative;
        // Splash ids such as 26 fall through here and get no loader.
        default: return std::nullopt;
    }
}
