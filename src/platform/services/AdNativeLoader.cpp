/*
 * Keeps a native loader's filled items and turns a non-array answer into placeholder items shaped
 * like each network's own. Attach, unbind and click calls are recorded in AdNetworks for tests. A
 * click also records a landing address, taken from the content text's landingURL when it has one.
 * Dismissal only sends LandingPageClosed.
 */
#include "platform/services/AdNativeLoader.h"

#include <algorithm>

#include "platform/base/Json.h"
#include "platform/services/AdNetworks.h"

namespace services {

AdNativeLoader::AdNativeLoader(AdNetwork network) : AdObject(network, AdFormat::Native) {}

AdNativeLoader::~AdNativeLoader() = default;

std::string AdNativeLoader::content() const {
    // Only one network has content. It is the first item, returned as is when it is a string and
    // as JSON text otherwise.
    if (network() != AdNetwork::InMobi || items_.empty()) return "";
    const auto& first = items_.front();
    return first.is_string() ? first.get<std::string>() : first.dump();
}

nlohmann::json AdNativeLoader::placeholderItems() const {
    const std::string name = adNetworkName(network());
    nlohmann::json items = nlohmann::json::array();
    if (network() == AdNetwork::InMobi) {
        items.push_back(nlohmann::json{{"screenshots", {{"url", ""}}}, {"landingURL", "sample://landing/InMobi"}}.dump());
        return items;
    }
    // The count comes from the loader's values and defaults to 1. A non-integer counts as 1, and
    // the result is clamped to 1..10, so {"count": 25} gives 10 items and {"count": "3"} gives 1.
    const auto asked = values().value("count", nlohmann::json(1));
    const int count = std::clamp(asked.is_number_integer() ? asked.get<int>() : 1, 1, 10);
    for (int i = 1; i <= count; ++i) {
        const std::string title = name + " 原生广告 " + std::to_string(i) + " · 本地示例";
        if (network() == AdNetwork::GDT) {
            items.push_back({{"title", title}, {"desc", "示例内容，并非来自广告网络"}, {"icon", ""}, {kGdtImageKey, ""}});
        } else {
            items.push_back({{"title", title}, {"text", "示例内容，并非来自广告网络"}, {"iconImageURLString", ""},
                             {"mainImageURLString", ""}, {"materialType", 0}, {"expired", false}});
        }
    }
    return items;
}

void AdNativeLoader::attachAd(const nlohmann::json& item, const std::shared_ptr<ui::View>& view) {
    AdNetworks::shared().record(*this, "attach", item);
    bound_ = view;
}

void AdNativeLoader::unbind() {
    AdNetworks::shared().record(*this, "unbind");
    bound_.reset();
}

void AdNativeLoader::clickAd(const nlohmann::json& item) {
    AdNetworks::shared().record(*this, "click", item);
    std::string landing = "sample://landing/" + std::string(adNetworkName(network()));
    // The default landing address stays unless the content parses as an object with a string
    // landingURL.
    if (network() == AdNetwork::InMobi) {
        const auto parsed = base::Json::parse(content());
        if (parsed.is_object() && parsed.contains("landingURL") && parsed["landingURL"].is_string())
            landing = parsed["landingURL"].get<std::string>();
    }
    AdNetworks::shared().recordAddress("landing", landing);
}

void AdNativeLoader::fill(const nlohmann::json& items) {
    if (state() != State::Loading) return;
    // Any non-array answer, such as the automatic null fill, is replaced by placeholder items.
    items_ = items.is_array() ? items : placeholderItems();
    AdObject::fill(items);
}

void AdNativeLoader::dismiss() { send(AdNotice::LandingPageClosed); }

}  // namespace services
