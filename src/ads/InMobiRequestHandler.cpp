/*
 * Runs one blocking backend fetch for the splash cache; a transport error, an unreadable reply or
 * a status other than 200 leaves the cache unfed.
 */
#include "ads/InMobiRequestHandler.h"

#include "model/ApiResponse.h"
#include "net/ApiServerConfig.h"
#include "net/Communication.h"
#include "platform/services/AdvertisingId.h"

void InMobiRequestHandler::requestSplashData(services::InMobiSplashCache& cache) {
    auto comm = Communication::init();
    comm->setIsSync(true);
    comm->setNeedDecrypt(false);
    comm->startRequestGet(ApiServerConfig::sharedInstance().API_Inmobi_Splash(), std::nullopt,
                          {{"ifa", services::AdvertisingId::identifier()}});
    const auto& request = comm->getRequest();
    // No request object or a request error ends the fetch without touching the cache.
    if (!request || request->error()) return;
    const auto reply = ApiResponse::initWithJson(request->responseString().value_or(""));
    if (reply && reply->status == 200) cache.feed(reply->data);
}
