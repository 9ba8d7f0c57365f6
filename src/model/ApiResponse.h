#pragma once
// One backend reply. The request client sets `requestKey` from the request; 200 in
// `status` is success; `data` is the reply's payload, or the body text of a raw fetch.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/ModelRecord.h"

class ApiResponse : public ModelRecord<ApiResponse> {
public:
    std::optional<std::string> requestKey;
    nlohmann::json data;
    uint64_t status = 0;

    static const KeyTable<ApiResponse>& keyTable();
};
