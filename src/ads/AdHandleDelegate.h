#pragma once
// The owner of an ad slot. Every operation is optional; the defaults do nothing.

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/base/Error.h"

class AdHandle;

namespace services {
class AdNativeLoader;
}

class AdHandleDelegate {
public:
    virtual ~AdHandleDelegate() = default;

    // The source list arrived and is not empty (the error is always none). Return true to take
    // it: the owner then calls loadAd itself, when it likes. The default (false) lets the slot
    // load at once.
    virtual bool loadAdConfigCompleted(AdHandle& ad, const std::optional<base::Error>& error) { return false; }
    // A source that is not native (and the InMobi native banner) loaded, or failed (code 999).
    virtual void loadAdCompleted(AdHandle& ad, const std::optional<base::Error>& error) {}
    // A native source loaded (the network's loader and its items or content dictionary) or failed
    // (no loader, null data, code 999).
    virtual void loadNativeAdCompleted(AdHandle& ad, const std::shared_ptr<services::AdNativeLoader>& adObject,
                                       const nlohmann::json& adData, const std::optional<base::Error>& error) {}
    // Sent first on every click report.
    virtual void adViewDidClick(AdHandle& ad) {}
    // An interstitial was closed, or a banner slot was clicked or closed.
    virtual void adViewDidClose(AdHandle& ad) {}
};
