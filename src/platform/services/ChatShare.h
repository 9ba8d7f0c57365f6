#pragma once
// The chat apps that pages are shared to (WeChat, Weibo): app registration, outgoing web-page
// messages, and the results the chat app sends back through the app's callback address.
//
// There is no chat app here: messages are kept for tests, and a driver makes the callback address
// that the chat app would open (callbackAddress), which the app hands back to handleOpenURL.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace services {

// A response from the chat app. WeChat reports errCode (0 is success); Weibo reports statusCode
// (0 or more is success).
struct ChatResponse {
    enum class Kind { SendMessage, Other };
    Kind kind = Kind::SendMessage;
    int errCode = 0;
    int statusCode = 0;
};

class ChatResponseReceiver {
public:
    virtual ~ChatResponseReceiver() = default;
    virtual void onChatRequest() {}
    virtual void onChatResponse(const std::string& app, const ChatResponse& response) {}
};

struct WebPageMessage {
    int scene = 0;  // 0 a chat, 1 the moments timeline
    std::string pageUrl;
    std::string title;
    std::string description;
    std::string thumbnailJpeg;  // empty when none
};

class ChatShare {
public:
    static ChatShare& wechat();
    static ChatShare& weibo();

    bool registerApp(const std::string& appId);
    std::optional<std::string> registeredAppId() const;
    bool sendWebPage(const WebPageMessage& message);
    std::vector<WebPageMessage> sentMessages() const;

    // The address the chat app would open to report a result.
    std::string callbackAddress(const ChatResponse& response) const;
    // Reads a callback address and tells the receiver; false when it is not one of this app's.
    bool handleOpenURL(const std::string& url, ChatResponseReceiver* receiver);

    void reset();

private:
    explicit ChatShare(std::string name);
    std::string name_;
    mutable std::mutex mutex_;
    std::optional<std::string> appId_;
    std::vector<WebPageMessage> sent_;
};

}  // namespace services
