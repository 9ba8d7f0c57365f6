#include "model/BaseModel.h"

nlohmann::json BaseModel::toDictionary() const { return nlohmann::json::object(); }

nlohmann::json BaseModel::objectFromJson(const std::string& text) {
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_object()) return nullptr;
    return value;
}
