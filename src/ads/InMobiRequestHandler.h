#pragma once
// Fetches raw splash ads for the InMobi splash cache from the app's backend, on the cache's work
// queue: a synchronous GET without decryption, carrying the advertising id as "ifa"; a reply with
// status 200 feeds the cache with its data.

#include "platform/services/InMobiSplashCache.h"

class InMobiRequestHandler : public services::InMobiSplashRequester {
public:
    void requestSplashData(services::InMobiSplashCache& cache) override;
};
