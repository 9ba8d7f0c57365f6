#pragma once
// The HTTP client's one worker thread: a libcurl multi handle that drives every asynchronous
// transfer of the process. Made on the first asynchronous start; woken with curl_multi_wakeup.

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "platform/http/HttpRequest.h"

namespace http {

class HttpWorker {
public:
    static HttpWorker& shared();
    ~HttpWorker();

    // Takes a prepared request and keeps it alive until its transfer has ended.
    void add(HttpRequest::Ptr request);
    // Makes the worker look at its transfers again (a request was cancelled).
    void wake();

private:
    HttpWorker();
    void run();
    void finish(CURL* easy, CURLcode code);

    std::mutex mutex_;
    std::vector<HttpRequest::Ptr> pending_;
    bool stopping_ = false;
    CURLM* multi_ = nullptr;
    // Worker thread only.
    std::map<CURL*, HttpRequest::Ptr> running_;
    std::thread thread_;
};

}  // namespace http
