#pragma once
// One share target of the start-up reply; `shareType` is the key it came under ("weixin").

#include <memory>
#include <optional>
#include <string>

#include "model/ModelRecord.h"

class ShareObj : public ModelRecord<ShareObj> {
public:
    std::optional<std::string> appid;
    std::optional<std::string> secret;
    std::optional<std::string> shareType;

    static const KeyTable<ShareObj>& keyTable();
};
