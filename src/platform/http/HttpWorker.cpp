#include "platform/http/HttpWorker.h"

#include "platform/base/RunLoop.h"
#include "platform/http/HttpTransfer.h"

namespace http {

HttpWorker& HttpWorker::shared() {
    // Made after the main loop's globals, so it is destroyed (and joined) before them.
    static HttpWorker worker;
    return worker;
}

HttpWorker::HttpWorker() {
    ensureCurlGlobalInit();
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { run(); });
}

HttpWorker::~HttpWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
    curl_multi_cleanup(multi_);
}

void HttpWorker::add(HttpRequest::Ptr request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(std::move(request));
    }
    curl_multi_wakeup(multi_);
}

void HttpWorker::wake() { curl_multi_wakeup(multi_); }

void HttpWorker::finish(CURL* easy, CURLcode code) {
    auto it = running_.find(easy);
    if (it == running_.end()) return;
    HttpRequest::Ptr request = std::move(it->second);
    running_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    request->transfer().complete(code);
    // The end event also carries the worker's reference to the main thread, so the request
    // (and whatever its callbacks hold) is never released on this thread.
    base::postToMain([request = std::move(request)] { request->deliverEnd(); });
}

void HttpWorker::run() {
    for (;;) {
        std::vector<HttpRequest::Ptr> added;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) break;
            added.swap(pending_);
        }
        for (auto& request : added) {
            CURL* easy = request->transfer().easy;
            running_.emplace(easy, request);
            if (curl_multi_add_handle(multi_, easy) != CURLM_OK) finish(easy, CURLE_FAILED_INIT);
        }
        std::vector<CURL*> cancelled;
        for (auto& [easy, request] : running_) {
            if (request->isCancelled()) cancelled.push_back(easy);
        }
        for (CURL* easy : cancelled) finish(easy, CURLE_ABORTED_BY_CALLBACK);

        int stillRunning = 0;
        curl_multi_perform(multi_, &stillRunning);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
        }
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    for (auto& [easy, request] : running_) curl_multi_remove_handle(multi_, easy);
    running_.clear();
}

}  // namespace http
