/*
 * Builds a WeChat web-page message for a chat or the timeline, and reports to the weakly held
 * delegate whether a share came back as sent.
 */
#include "share/ShareManager.h"

bool ShareManager::sendWXPage(int scene, const std::string& url, const std::shared_ptr<ui::Image>& thumbImg,
                              const std::string& title, const std::string& desc) {
    services::WebPageMessage message;
    message.scene = scene;
    message.pageUrl = url;
    message.title = title;
    message.description = desc;
    if (thumbImg) {
        std::string jpeg = thumbImg->jpegData(1.0);
        // A thumbnail over the limit is left out, but the page is still sent.
        if (jpeg.size() <= kMaxThumbBytes) message.thumbnailJpeg = std::move(jpeg);
    }
    return services::ChatShare::wechat().sendWebPage(message);
}

void ShareManager::onChatResponse(const std::string& app, const services::ChatResponse& response) {
    const bool sent = response.kind == services::ChatResponse::Kind::SendMessage;
    bool success = false;
    if (app == "wechat") {
        // Only the answer to a sent message counts.
        if (!sent) return;
        success = response.errCode == 0;
    } else {
        // For other apps, an answer that is not a sent message reports failure, as does a
        // statusCode below 0, such as -1.
        success = sent && response.statusCode >= 0;
    }
    auto delegate = delegate_.lock();
    if (!delegate) return;
    if (success) delegate->shareDidSuccess();
    else delegate->shareDidError();
}
