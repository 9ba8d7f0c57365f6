/*
 * Base fallbacks: an empty dictionary, and JSON text parsed into an object.
 */
#include "model/BaseModel.h"

#include "platform/base/Json.h"

nlohmann::json BaseModel::toDictionary() const { return nlohmann::json::object(); }

nlohmann::json BaseModel::objectFromJson(const std::string& text) {
    return base::Json::parseObject(text);
}
