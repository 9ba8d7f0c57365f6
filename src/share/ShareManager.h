#pragma once
// Sends a video's web page to a WeChat chat or to the moments timeline, and turns the results
// that WeChat or Weibo send back through the app's callback address into success or failure for
// its delegate.

#include <memory>
#include <string>

#include "platform/services/ChatShare.h"
#include "platform/ui/Image.h"

class ShareManagerDelegate {
public:
    virtual ~ShareManagerDelegate() = default;
    virtual void shareDidSuccess() {}
    virtual void shareDidError() {}
};

class ShareManager : public services::ChatResponseReceiver {
public:
    // Scenes.
    static constexpr int kSceneSession = 0;
    static constexpr int kSceneTimeline = 1;
    // A thumbnail whose JPEG at full quality is longer than this is left out.
    static constexpr size_t kMaxThumbBytes = 31999;

    // The delegate is held weakly: a screen that closed before the result came back gets nothing.
    void setDelegate(std::weak_ptr<ShareManagerDelegate> delegate) { delegate_ = std::move(delegate); }

    bool sendWXPage(int scene, const std::string& url, const std::shared_ptr<ui::Image>& thumbImg,
                    const std::string& title, const std::string& desc);

    void onChatRequest() override {}
    void onChatResponse(const std::string& app, const services::ChatResponse& response) override;

private:
    std::weak_ptr<ShareManagerDelegate> delegate_;
};
