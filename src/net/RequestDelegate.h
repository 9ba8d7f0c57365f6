#pragma once
// The receiver of a Communication's callbacks. Every operation is optional: the defaults do
// nothing, so a receiver overrides only what it wants. All calls arrive on the main thread.

#include <memory>

#include "platform/http/HttpRequest.h"

class ApiResponse;
class Communication;

class RequestDelegate {
public:
    virtual ~RequestDelegate() = default;

    // A finished request. `response` is empty when the backend's reply could not be decrypted or
    // parsed: treat that as a reply without data.
    virtual void apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                                      const std::shared_ptr<Communication>& communication) {}
    // A transport failure, an empty body, or a reply whose "status" is not 200. `response` is
    // always empty; a parsed reply stays readable in communication->apiRes().
    virtual void apiRequestDidFailed(const std::shared_ptr<ApiResponse>& response,
                                     const std::shared_ptr<Communication>& communication) {}
    // Raw fetches only: the response headers, before the body. Calling
    // communication->cancelRequest() from here stops the transfer and nothing further arrives.
    virtual void apiRequestdidReceiveResponseHeaders(const std::shared_ptr<Communication>& communication,
                                                     const http::HeaderMap& responseHeaders) {}
};
