#include "platform/services/ChatShare.h"

#include <charconv>

#include "platform/base/Log.h"
#include "platform/base/Text.h"

namespace services {

namespace {

// A callback whose code is missing or is not a whole number did not come from a finished share:
// it reads as this code, a failure for both apps.
constexpr int kUnreadableCode = -1;

// from_chars must use up the whole text: "12" gives 12, while "12a", "" or an out-of-range number
// gives none.
std::optional<int> wholeNumber(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || at != end) return std::nullopt;
    return value;
}

}  // namespace

ChatShare::ChatShare(std::string name) : name_(std::move(name)) {}

ChatShare& ChatShare::wechat() {
    static ChatShare instance("wechat");
    return instance;
}

ChatShare& ChatShare::weibo() {
    static ChatShare instance("weibo");
    return instance;
}

bool ChatShare::registerApp(const std::string& appId) {
    std::lock_guard<std::mutex> lock(mutex_);
    appId_ = appId;
    return true;
}

std::optional<std::string> ChatShare::registeredAppId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return appId_;
}

bool ChatShare::sendWebPage(const WebPageMessage& message) {
    base::log("%s share: scene %d %s", name_.c_str(), message.scene, message.pageUrl.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back(message);
    return true;
}

std::vector<WebPageMessage> ChatShare::sentMessages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

std::string ChatShare::callbackAddress(const ChatResponse& response) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string scheme = appId_.value_or(name_);
    return base::Text::format("%s://%s/result?kind=%s&code=%d", scheme.c_str(), name_.c_str(),
                              response.kind == ChatResponse::Kind::SendMessage ? "send" : "other",
                              name_ == "weibo" ? response.statusCode : response.errCode);
}

bool ChatShare::handleOpenURL(const std::string& url, ChatResponseReceiver* receiver) {
    // Only the marker is matched, not the scheme, so any scheme in front of ://name/result? is
    // accepted.
    const std::string marker = "://" + name_ + "/result?";
    const size_t at = url.find(marker);
    if (at == std::string::npos) return false;
    ChatResponse response;
    // Both codes start at the unreadable code, so an address with no code reads as a failure. A
    // missing kind stays SendMessage, and any kind other than "send" becomes Other.
    response.errCode = kUnreadableCode;
    response.statusCode = kUnreadableCode;
    for (const auto& pair : base::Text::split(url.substr(at + marker.size()), "&")) {
        const auto kv = base::Text::split(pair, "=");
        // A pair that does not split into exactly two parts, such as "code" or "a=b=c", is
        // skipped; a repeated key overwrites the earlier one.
        if (kv.size() != 2) continue;
        if (kv[0] == "kind") response.kind = kv[1] == "send" ? ChatResponse::Kind::SendMessage : ChatResponse::Kind::Other;
        if (kv[0] == "code") {
            const int code = wholeNumber(kv[1]).value_or(kUnreadableCode);
            response.errCode = code;
            response.statusCode = code;
        }
    }
    // The address is claimed as handled even when there is no receiver to tell.
    if (receiver) receiver->onChatResponse(name_, response);
    return true;
}

void ChatShare::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    appId_.reset();
    sent_.clear();
}

}  // namespace services
