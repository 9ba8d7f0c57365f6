#pragma once
// The start-up notice bar. Colours are six hexadecimal digits; `noticeid` tells notices apart.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/ModelRecord.h"

class Notice : public ModelRecord<Notice> {
public:
    std::optional<std::string> message;
    std::optional<std::string> textcolor;
    std::optional<std::string> bgcolor;
    uint64_t noticeid = 0;

    static const KeyTable<Notice>& keyTable();
};
